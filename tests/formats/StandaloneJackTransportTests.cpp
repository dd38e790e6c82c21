#include "formats/StandaloneRig.h"

#include <optional>
#include <vector>

// The standalone program on a JACK server, against a JACK of the test's own.

namespace
{
using namespace kavrel::test::standalone;

/** A JACK server as the program's transport asks it: its frame, whether it rolls, and the bar, beat and
    tick of a timebase master at `masterBpm` in 4/4 (none without one). The master's bar may be set apart
    from the frame, as after a locate by bar, so that a gate that counts frames instead is found out. */
class FakeJack final : public kavrel::JackClock
{
public:
    bool rolling = false;
    double frame = 0.0;
    std::optional<double> masterBpm;
    double masterQuartersAheadOfFrame = 0.0;
    std::vector<bool> rollRequests;

    std::optional<kavrel::JackPosition> query() const noexcept override
    {
        kavrel::JackPosition position;
        position.rolling = rolling;
        position.frame = frame;
        position.frameRate = sampleRate;

        if (masterBpm.has_value())
        {
            const auto quarters = frame * *masterBpm / 60.0 / sampleRate + masterQuartersAheadOfFrame;
            const auto wholeBeats = std::floor (quarters);
            position.hasBarBeatTick = true;
            position.bar = static_cast<int> (wholeBeats / 4.0) + 1;
            position.beat = static_cast<int> (std::fmod (wholeBeats, 4.0)) + 1;
            // JACK's ticks are whole.
            position.tick = std::floor ((quarters - wholeBeats) * position.ticksPerBeat);
            position.beatsPerMinute = *masterBpm;
        }

        return position;
    }

    void requestRolling (bool shouldRoll) noexcept override { rollRequests.push_back (shouldRoll); }
};

/** The program on a JACK server: every cycle the device's callbacks run, the processor on `pieces` blocks
    of it (JUCE's holder cuts a grown period so), and JACK's frame moves on while it rolls. */
struct JackRig : StandaloneRig
{
    JackRig() { transport.setJackClock (&jack); }

    void runCycles (int numCycles, int pieces = 1)
    {
        juce::AudioBuffer<float> input (2, blockSize), output (2, blockSize), transportOutput (2, blockSize * pieces);

        for (int cycle = 0; cycle < numCycles; ++cycle)
        {
            for (int piece = 0; piece < pieces; ++piece)
            {
                for (int ch = 0; ch < 2; ++ch)
                    juce::FloatVectorOperations::fill (input.getWritePointer (ch), 1.0f, blockSize);

                player.audioDeviceIOCallbackWithContext (input.getArrayOfReadPointers(), 2,
                                                         output.getArrayOfWritePointers(), 2, blockSize, {});
                recorded.insert (recorded.end(), output.getReadPointer (0), output.getReadPointer (0) + blockSize);
            }

            transport.audioDeviceIOCallbackWithContext (input.getArrayOfReadPointers(), 2,
                                                        transportOutput.getArrayOfWritePointers(), 2,
                                                        blockSize * pieces, {});

            if (jack.rolling)
                jack.frame += blockSize * pieces;
        }
    }

    FakeJack jack;
};

int cyclesFor (int numSteps, double bpm, int pieces) { return blocksFor (numSteps, bpm) / pieces + 1; }

/** What the gate follows on a JACK server, by what JACK says and the user's choice; the grids start at
    the first sample recorded. */
struct JackCase
{
    const char* name;
    bool follow;
    bool rolling;
    std::optional<double> masterBpm;
    double frame;
    double masterQuartersAheadOfFrame;
    int pieces;
    std::optional<double> expectedGridBpm; // none: the gate holds open
};

class StandaloneTransportOnJack : public testing::TestWithParam<JackCase>
{
};

TEST_P (StandaloneTransportOnJack, GateFollowsWhatJackSays)
{
    const auto& c = GetParam();
    constexpr int numSteps = 32;
    constexpr double ownBpm = 90.0;

    JackRig rig;
    useAlternatingPattern (rig.processor);
    rig.transport.setBpm (ownBpm);
    rig.transport.setFollowsJack (c.follow);
    rig.jack.rolling = c.rolling;
    rig.jack.masterBpm = c.masterBpm;
    rig.jack.frame = c.frame;
    rig.jack.masterQuartersAheadOfFrame = c.masterQuartersAheadOfFrame;
    rig.startDevice();
    rig.runCycles (cyclesFor (numSteps, c.expectedGridBpm.value_or (ownBpm), c.pieces), c.pieces);

    if (c.expectedGridBpm.has_value())
    {
        expectStepsOfGrid (rig.recorded, 0, *c.expectedGridBpm, numSteps);
        EXPECT_NEAR (rig.processor.currentBpm.load(), *c.expectedGridBpm, 1.0e-3) << "the editor shows the wrong tempo";
        return;
    }

    for (size_t i = 0; i < rig.recorded.size(); ++i)
        ASSERT_NEAR (rig.recorded[i], 1.0f, 1.0e-6f) << "sample " << i << ": the gate chops the audio while stopped";

    EXPECT_EQ (rig.processor.currentStep.load(), -1) << "an LED is lit while the transport is stopped";
}

// At 140 BPM a 1/16 step is 5142.9 frames; a master's bar 3 (8 quarters) is a step boundary, frame 1000 is not.
INSTANTIATE_TEST_SUITE_P (
    Cases, StandaloneTransportOnJack,
    testing::Values (
        JackCase{ "StoppedMasterHoldsTheGateOpen", true, false, 140.0, 0.0, 0.0, 1, std::nullopt },
        JackCase{ "RollingMasterAt140GivesItsGrid", true, true, 140.0, 0.0, 0.0, 1, 140.0 },
        JackCase{ "MastersBarLeadsNotTheFrame", true, true, 140.0, 1000.0, 8.0 - 1000.0 * 140.0 / 60.0 / sampleRate, 1,
                  140.0 },
        JackCase{ "MastersTempoLeadsNotTheStrips", true, true, 200.0, 0.0, 0.0, 1, 200.0 },
        JackCase{ "PiecesOfACycleRunOnFromItsStart", true, true, 240.0, 0.0, 0.0, 8, 240.0 },
        JackCase{ "NoMasterRollsAtTheStripsTempo", true, true, std::nullopt, 0.0, 0.0, 1, 90.0 },
        JackCase{ "NoMasterStoppedHoldsTheGateOpen", true, false, std::nullopt, 0.0, 0.0, 1, std::nullopt },
        JackCase{ "TurnedOffFollowsItsOwnStoppedTransport", false, true, 140.0, 0.0, 0.0, 1, std::nullopt }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (StandaloneTransport, PositionFromAMastersWholeTicksComesToTheFrame)
{
    // A locate to a frame between two ticks: each report is up to a tick (10.7 frames) early.
    constexpr double bpm = 140.0;
    constexpr double quartersPerFrame = bpm / 60.0 / sampleRate;
    constexpr double tickFrames = 1.0 / 1920.0 / quartersPerFrame;

    JackRig rig;
    rig.jack.masterBpm = bpm;
    rig.jack.rolling = true;
    rig.jack.frame = 123457.0;
    rig.startDevice();

    auto farthestLater = 0.0;

    for (int cycle = 0; cycle < 200; ++cycle)
    {
        const auto position = rig.transport.getPosition();
        ASSERT_TRUE (position.hasValue());
        const auto framesOff = (*position->getPpqPosition() - rig.jack.frame * quartersPerFrame) / quartersPerFrame;
        ASSERT_LE (std::abs (framesOff), tickFrames) << "cycle " << cycle << ": off by more than a tick";

        if (cycle >= 20)
            farthestLater = std::max (farthestLater, std::abs (framesOff));

        rig.runCycles (1);
    }

    EXPECT_LT (farthestLater, 1.0) << "the gate stays up to a tick (" << tickFrames
                                   << " frames) off the master's grid: users hear its steps late";
}

TEST (StandaloneTransport, PlayRollsAndStopsJacksTransportWhileFollowingIt)
{
    JackRig rig;
    rig.jack.masterBpm = 140.0;

    rig.transport.togglePlaying();
    ASSERT_EQ (rig.jack.rollRequests, std::vector<bool>{ true }) << "PLAY does not roll JACK's transport";
    EXPECT_FALSE (rig.transport.isPlaying()) << "PLAY shows as playing before JACK rolls";

    rig.jack.rolling = true;
    EXPECT_TRUE (rig.transport.isPlaying()) << "the strip does not show JACK's transport rolling";
    rig.transport.togglePlaying();
    EXPECT_EQ (rig.jack.rollRequests, (std::vector<bool>{ true, false })) << "STOP does not stop JACK's transport";

    // Turned off, PLAY plays the program's own transport and leaves JACK's alone.
    rig.transport.setFollowsJack (false);
    EXPECT_FALSE (rig.transport.isPlaying());
    rig.transport.togglePlaying();
    EXPECT_TRUE (rig.transport.isPlaying());
    EXPECT_EQ (rig.jack.rollRequests.size(), 2u) << "PLAY reached JACK although following it is off";
}

TEST (StandaloneTransport, StripShowsItFollowsJack)
{
    JackRig rig;
    rig.transport.setBpm (90.0);
    kavrel::TransportStrip strip{ rig.transport };
    auto* tempoField = tempoFieldOf (strip);
    ASSERT_NE (tempoField, nullptr);

    const auto labelShowing = [&strip] (const juce::String& start) -> juce::Label*
    {
        for (auto* child : strip.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child);
                label != nullptr && label->getText().startsWith (start))
                return label;

        return nullptr;
    };

    // A master's tempo, shown and not typed; its bar and beat.
    rig.jack.masterBpm = 140.0;
    rig.jack.frame = 9.5 * 60.0 / 140.0 * sampleRate;
    strip.refresh();
    EXPECT_EQ (tempoField->getText(), "140.0") << "TEMPO does not show JACK's tempo";
    EXPECT_FALSE (tempoField->isEditableOnSingleClick() || tempoField->isEditableOnDoubleClick())
        << "JACK's tempo can be typed over";
    EXPECT_NE (labelShowing ("JACK  BAR 3  BEAT 2"), nullptr) << "the strip does not show JACK's bar and beat";

    // No master: the strip's own tempo, typed as ever, over JACK's frames.
    rig.jack.masterBpm.reset();
    rig.jack.frame = 4.0 * 60.0 / 90.0 * sampleRate;
    strip.refresh();
    EXPECT_EQ (tempoField->getText(), "90.0");
    EXPECT_TRUE (tempoField->isEditableOnSingleClick()) << "without a master the tempo cannot be typed";
    EXPECT_NE (labelShowing ("JACK  BAR 2  BEAT 1"), nullptr);

    // Turned off: the program's own transport at bar 1.
    rig.transport.setFollowsJack (false);
    strip.refresh();
    EXPECT_NE (labelShowing ("BAR 1  BEAT 1"), nullptr) << "turned off, the strip still shows JACK's position";
}

TEST (StandaloneTransport, JacksPositionInQuarterNotes)
{
    const auto masterAt = [] (int bar, int beat, double tick, double beatsPerBar, double beatType, double bpm)
    {
        kavrel::JackPosition position;
        position.rolling = true;
        position.frameRate = sampleRate;
        position.frame = 96000.0;
        position.hasBarBeatTick = true;
        position.bar = bar;
        position.beat = beat;
        position.tick = tick;
        position.beatsPerBar = beatsPerBar;
        position.beatType = beatType;
        position.beatsPerMinute = bpm;
        return position;
    };
    kavrel::JackPosition noMaster;
    noMaster.rolling = true;
    noMaster.frameRate = sampleRate;
    noMaster.frame = 96000.0;

    const struct
    {
        const char* name;
        kavrel::JackPosition jack;
        double framesIntoCycle, expectedPpq, expectedBpm, expectedBarStart;
    } cases[] = {
        { "4/4, bar 3 beat 2 and a half", masterAt (3, 2, 960.0, 4.0, 4.0, 140.0), 0.0, 9.5, 140.0, 8.0 },
        { "a cycle's later piece runs on at the tempo", masterAt (1, 1, 0.0, 4.0, 4.0, 120.0), 24000.0, 1.0, 120.0,
          0.0 },
        { "6/8 counts eighths: bar 2 beat 4", masterAt (2, 4, 0.0, 6.0, 8.0, 180.0), 0.0, 4.5, 90.0, 3.0 },
        { "3/4, bar 5", masterAt (5, 1, 0.0, 3.0, 4.0, 97.0), 0.0, 12.0, 97.0, 12.0 },
        { "a master's bar 0 counts the frame at its tempo", masterAt (0, 1, 0.0, 4.0, 4.0, 120.0), 0.0, 4.0, 120.0,
          4.0 },
        { "no master counts the frame at the strip's tempo", noMaster, 0.0, 3.0, 90.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        const auto info = StandaloneTransport::positionFromJack (c.jack, c.framesIntoCycle, 90.0, sampleRate);
        EXPECT_NEAR (info.getPpqPosition().orFallback (-1.0), c.expectedPpq, 1.0e-9) << c.name;
        EXPECT_NEAR (info.getBpm().orFallback (-1.0), c.expectedBpm, 1.0e-9) << c.name;
        EXPECT_NEAR (info.getPpqPositionOfLastBarStart().orFallback (-1.0), c.expectedBarStart, 1.0e-9) << c.name;
        EXPECT_TRUE (info.getIsPlaying()) << c.name;
    }
}
} // namespace
