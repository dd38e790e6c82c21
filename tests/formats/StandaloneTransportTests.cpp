#include "TestHelpers.h"
#include "formats/StandaloneTransport.h"
#include "formats/TransportStrip.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace
{
using kavrel::StandaloneTransport;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480;

//==============================================================================
/** An audio device that only states its format: the test runs its callbacks itself. */
class SilentDevice final : public juce::AudioIODevice
{
public:
    // What the device states as its block size, which a JACK server's new period changes.
    int bufferSize = blockSize;

    SilentDevice() : juce::AudioIODevice ("Test", "Test") {}

    juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override { return { "L", "R" }; }
    juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 3; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
};

//==============================================================================
/** The standalone program's audio path: JUCE's player runs the processor, then the transport runs as the
    device manager's second callback, whose output the manager adds to the player's. Fed with DC, so that
    the output is the gate's gain. */
struct StandaloneRig
{
    StandaloneRig()
    {
        processor.setPlayHead (&transport);
        player.setProcessor (&processor);
    }

    ~StandaloneRig()
    {
        player.setProcessor (nullptr);
        processor.setPlayHead (nullptr);
    }

    void startDevice()
    {
        player.audioDeviceAboutToStart (&device);
        transport.audioDeviceAboutToStart (&device);
    }

    /** Runs `numBlocks` device callbacks and appends channel 0 of what the device was handed. */
    void run (int numBlocks)
    {
        juce::AudioBuffer<float> input (2, blockSize), output (2, blockSize), transportOutput (2, blockSize);

        for (int block = 0; block < numBlocks; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (input.getWritePointer (ch), 1.0f, blockSize);

            const juce::AudioIODeviceCallbackContext context{};
            player.audioDeviceIOCallbackWithContext (input.getArrayOfReadPointers(), 2,
                                                     output.getArrayOfWritePointers(), 2, blockSize, context);
            transportOutput.clear();
            transportOutput.setSample (0, 0, 0.5f); // the transport must leave its outputs silent
            transport.audioDeviceIOCallbackWithContext (
                input.getArrayOfReadPointers(), 2, transportOutput.getArrayOfWritePointers(), 2, blockSize, context);
            output.addFrom (0, 0, transportOutput, 0, 0, blockSize);

            recorded.insert (recorded.end(), output.getReadPointer (0), output.getReadPointer (0) + blockSize);
        }
    }

    KavrelProcessor processor;
    StandaloneTransport transport;
    juce::AudioProcessorPlayer player;
    SilentDevice device;
    std::vector<float> recorded;
};

/** Sixteen steps, every other one closed, at full depth and with the quickest envelope: the gain in the
    middle of a step tells which step plays. */
void useAlternatingPattern (KavrelProcessor& processor)
{
    kavrel::test::setPattern (processor, kavrel::test::levelsOf ("#.#.#.#.#.#.#.#."));
    kavrel::test::setPlain (processor, ParamIDs::depth, 1.0f);
    kavrel::test::setPlain (processor, ParamIDs::attack, kavrel::attackRange.minimum);
    kavrel::test::setPlain (processor, ParamIDs::release, kavrel::releaseRange.minimum);
}

double samplesPerStep (double bpm) { return sampleRate * 60.0 / bpm / 4.0; }

/** Enough blocks to hold `numSteps` 1/16 steps at `bpm`. */
int blocksFor (int numSteps, double bpm)
{
    return static_cast<int> (std::ceil (numSteps * samplesPerStep (bpm) / blockSize)) + 1;
}

/** Checks the middle of each of `numSteps` 1/16 steps of a grid at `bpm` that starts at `startSample`. */
void expectStepsOfGrid (const std::vector<float>& recorded, size_t startSample, double bpm, int numSteps)
{
    for (int step = 0; step < numSteps; ++step)
    {
        const auto middle = startSample + static_cast<size_t> ((step + 0.5) * samplesPerStep (bpm));
        ASSERT_LT (middle, recorded.size());
        const auto expected = step % 2 == 0 ? 1.0f : 0.0f;
        EXPECT_NEAR (recorded[middle], expected, 0.01f)
            << "step " << step + 1 << " of the " << bpm << " BPM grid is "
            << (expected > 0.5f ? "closed but should be open" : "open but should be closed")
            << ": the gate does not follow the standalone's transport";
    }
}

//==============================================================================
TEST (StandaloneTransport, StoppedTransportHoldsTheGateOpen)
{
    StandaloneRig rig;
    useAlternatingPattern (rig.processor);
    rig.startDevice();
    rig.run (100);

    for (size_t i = 0; i < rig.recorded.size(); ++i)
        ASSERT_NEAR (rig.recorded[i], 1.0f, 1.0e-6f)
            << "sample " << i << ": the gate chops the audio although the standalone's transport is stopped";

    EXPECT_EQ (rig.processor.currentStep.load(), -1) << "an LED is lit while the transport is stopped";
}

/** Where the tempo comes from: the transport while it plays, in either sync; in Manual the `bpm` parameter
    while the transport is stopped. */
struct SyncCase
{
    const char* name;
    bool manual;
    bool play;
    double transportBpm;
    double expectedGridBpm;
    double expectedShownBpm;
};

class StandaloneTransportSync : public testing::TestWithParam<SyncCase>
{
};

TEST_P (StandaloneTransportSync, GateStepsOnTheGridOfTheTempoInForce)
{
    const auto& c = GetParam();
    constexpr float manualBpm = 90.0f;
    constexpr int blocksBeforePlay = 10;
    constexpr int numSteps = 48;

    StandaloneRig rig;
    useAlternatingPattern (rig.processor);
    kavrel::test::setPlain (rig.processor, ParamIDs::sync, c.manual ? 1.0f : 0.0f);
    kavrel::test::setPlain (rig.processor, ParamIDs::bpm, manualBpm);
    rig.transport.setBpm (c.transportBpm);
    rig.startDevice();

    // Play pressed while the device runs: the next block starts at bar 1. A stopped transport in Manual
    // leaves the pattern running from the first block.
    rig.run (blocksBeforePlay);
    rig.transport.setPlaying (c.play);
    rig.run (blocksFor (numSteps, c.expectedGridBpm));

    expectStepsOfGrid (rig.recorded, c.play ? blocksBeforePlay * blockSize : 0, c.expectedGridBpm, numSteps);
    EXPECT_NEAR (rig.processor.currentBpm.load(), c.expectedShownBpm, 1.0e-3) << "the editor shows the wrong tempo";
}

INSTANTIATE_TEST_SUITE_P (Tempos, StandaloneTransportSync,
                          testing::Values (SyncCase{ "HostPlayingAt140", false, true, 140.0, 140.0, 140.0 },
                                           SyncCase{ "HostPlayingAt40", false, true, 40.0, 40.0, 40.0 },
                                           SyncCase{ "HostPlayingAt240", false, true, 240.0, 240.0, 240.0 },
                                           SyncCase{ "ManualStoppedRunsAtItsOwn90", true, false, 140.0, 90.0, 90.0 },
                                           SyncCase{ "ManualPlayingFollowsTheTransport", true, true, 140.0, 140.0,
                                                     140.0 }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (StandaloneTransport, StopGoesBackToBarOneAndOpensTheGate)
{
    StandaloneRig rig;
    useAlternatingPattern (rig.processor);
    rig.transport.setBpm (140.0);
    rig.transport.setPlaying (true);
    rig.startDevice();
    rig.run (150);

    EXPECT_NEAR (rig.transport.getPpqPosition(), 150.0 * blockSize * 140.0 / 60.0 / sampleRate, 1.0e-9)
        << "the position does not count the blocks played at the tempo";

    rig.transport.setPlaying (false);
    rig.run (1);
    EXPECT_EQ (rig.transport.getPpqPosition(), 0.0) << "stop does not go back to bar 1";

    const auto stoppedFrom = rig.recorded.size();
    rig.run (200);
    // The release (30 ms) has long ended by the last block.
    EXPECT_NEAR (rig.recorded.back(), 1.0f, 1.0e-4f) << "the gate stays chopped after the transport stopped";
    EXPECT_EQ (rig.processor.currentStep.load(), -1) << "an LED stays lit after the transport stopped";

    // Playing again starts at bar 1: the first steps of the grid from the block after the press.
    rig.transport.setPlaying (true);
    rig.run (1);
    const auto restartedAt = rig.recorded.size();
    rig.run (blocksFor (16, 140.0));
    expectStepsOfGrid (rig.recorded, restartedAt, 140.0, 16);
    EXPECT_GT (restartedAt, stoppedFrom);
}

TEST (StandaloneTransport, ReportsPositionAndTempoAsAHostWould)
{
    StandaloneTransport transport;
    SilentDevice device;
    transport.setBpm (120.0);
    transport.setPlaying (true);
    transport.audioDeviceAboutToStart (&device);

    // 7.05 s at 120 BPM: 14.1 quarter notes, in the third beat of bar 4.
    for (int i = 0; i < 705; ++i)
        transport.advance (blockSize);

    const auto position = transport.getPosition();
    ASSERT_TRUE (position.hasValue()) << "the processor sees no host at all";
    EXPECT_TRUE (position->getIsPlaying());
    EXPECT_EQ (position->getBpm().orFallback (0.0), 120.0);
    EXPECT_NEAR (position->getPpqPosition().orFallback (-1.0), 14.1, 1.0e-9);
    EXPECT_EQ (position->getPpqPositionOfLastBarStart().orFallback (-1.0), 12.0);
    EXPECT_EQ (position->getBarCount().orFallback (-1), 3);
    EXPECT_EQ (position->getTimeInSamples().orFallback (-1), 705 * blockSize);
    EXPECT_NEAR (position->getTimeInSeconds().orFallback (-1.0), 7.05, 1.0e-9);
    const auto signature = position->getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature{ 0, 0 });
    EXPECT_EQ (signature.numerator, 4);
    EXPECT_EQ (signature.denominator, 4);
    EXPECT_EQ (kavrel::TransportStrip::positionText (transport.getPpqPosition()), "BAR 4  BEAT 3")
        << "the strip shows the wrong bar or beat";
}

TEST (StandaloneTransport, GateStaysOnTheGridWhenTheDevicesBlocksAreCutIntoPieces)
{
    // JUCE's standalone holder runs the processor on pieces of the block size the device started with: a
    // JACK or PipeWire period grown eightfold reaches the processor as eight pieces per device block. At
    // 240 BPM a device block then spans more than one step, so a piece that read the position the block
    // started at would play the wrong step.
    constexpr int piecesPerBlock = 8;
    constexpr int deviceBlock = piecesPerBlock * blockSize;
    constexpr double bpm = 240.0;

    StandaloneRig rig;
    useAlternatingPattern (rig.processor);
    rig.transport.setBpm (bpm);
    rig.transport.setPlaying (true);
    rig.startDevice();

    const auto numDeviceBlocks = blocksFor (32, bpm) / piecesPerBlock + 1;
    juce::AudioBuffer<float> input (2, blockSize), output (2, blockSize), transportOutput (2, deviceBlock);

    for (int block = 0; block < numDeviceBlocks; ++block)
    {
        for (int piece = 0; piece < piecesPerBlock; ++piece)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (input.getWritePointer (ch), 1.0f, blockSize);

            rig.player.audioDeviceIOCallbackWithContext (input.getArrayOfReadPointers(), 2,
                                                         output.getArrayOfWritePointers(), 2, blockSize, {});
            rig.recorded.insert (rig.recorded.end(), output.getReadPointer (0), output.getReadPointer (0) + blockSize);
        }

        rig.transport.audioDeviceIOCallbackWithContext (input.getArrayOfReadPointers(), 2,
                                                        transportOutput.getArrayOfWritePointers(), 2, deviceBlock, {});
    }

    // Playing when the device starts: bar 1 is the first piece.
    expectStepsOfGrid (rig.recorded, 0, bpm, 32);
}

//==============================================================================
/** The strip's tempo field, the one label a user can type into. */
juce::Label* tempoFieldOf (kavrel::TransportStrip& strip)
{
    for (auto* child : strip.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->isEditableOnSingleClick())
            return label;

    return nullptr;
}

/** The strip as the standalone window sets it up: its tempo is the processor's `bpm` parameter. */
struct StripOnRig
{
    StripOnRig() { strip.attachToTempo (rig.processor.apvts.getParameter (ParamIDs::bpm)); }

    StandaloneRig rig;
    kavrel::TransportStrip strip{ rig.transport };
};

TEST (StandaloneTransport, TempoTypedInTheStripRunsManualSync)
{
    constexpr int numSteps = 48;

    StripOnRig standalone;
    auto& rig = standalone.rig;
    useAlternatingPattern (rig.processor);
    kavrel::test::setPlain (rig.processor, ParamIDs::sync, 1.0f);

    auto* tempoField = tempoFieldOf (standalone.strip);
    ASSERT_NE (tempoField, nullptr) << "the strip has no tempo field to type into";
    tempoField->setText ("90", juce::sendNotificationSync);

    EXPECT_FLOAT_EQ (kavrel::test::plainValue (rig.processor, ParamIDs::bpm), 90.0f)
        << "TEMPO does not set the bpm parameter that Manual runs on";
    EXPECT_EQ (rig.transport.getBpm(), 90.0);

    // The transport stays stopped: Manual runs on from the first block at the bpm parameter.
    rig.startDevice();
    rig.run (blocksFor (numSteps, 90.0));
    expectStepsOfGrid (rig.recorded, 0, 90.0, numSteps);
    EXPECT_NEAR (rig.processor.currentBpm.load(), 90.0f, 1.0e-3) << "the editor shows the wrong tempo";
}

TEST (StandaloneTransport, StripShowsTheTempoOfARestoredState)
{
    StripOnRig standalone;
    auto& rig = standalone.rig;
    auto* tempoField = tempoFieldOf (standalone.strip);
    ASSERT_NE (tempoField, nullptr);

    kavrel::test::setPlain (rig.processor, ParamIDs::bpm, 100.0f);
    const auto saved = kavrel::test::saveState (rig.processor);

    // Typed in between, then the saved state is loaded again (Options, "Load a saved state...").
    tempoField->setText ("150.4", juce::sendNotificationSync);
    EXPECT_EQ (tempoField->getText(), "150.4");
    rig.processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    EXPECT_EQ (tempoField->getText(), "100.0") << "TEMPO does not show the restored bpm parameter";
    EXPECT_EQ (rig.transport.getBpm(), 100.0) << "the transport does not run at the restored tempo";
}

TEST (StandaloneTransport, StripTempoTakesTheParametersSteps)
{
    StripOnRig standalone;
    auto& rig = standalone.rig;
    auto* tempoField = tempoFieldOf (standalone.strip);
    ASSERT_NE (tempoField, nullptr);

    // One tempo: the transport runs at exactly what the parameter holds and the strip shows.
    tempoField->setText ("123.46", juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (kavrel::test::plainValue (rig.processor, ParamIDs::bpm), 123.5f);
    EXPECT_DOUBLE_EQ (rig.transport.getBpm(),
                      static_cast<double> (kavrel::test::plainValue (rig.processor, ParamIDs::bpm)));
    EXPECT_EQ (tempoField->getText(), "123.5");

    // Text without a number changes neither.
    tempoField->setText ("fast", juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (kavrel::test::plainValue (rig.processor, ParamIDs::bpm), 123.5f);
    EXPECT_EQ (tempoField->getText(), "123.5");
}

//==============================================================================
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

//==============================================================================
TEST (StandaloneTransport, TempoStaysWithinFortyToTwoHundredForty)
{
    const struct
    {
        double typed, expected;
    } cases[] = {
        { 140.0, 140.0 },
        { 96.5, 96.5 },
        { 10.0, 40.0 },
        { 0.0, 40.0 },
        { 300.0, 240.0 },
        { std::numeric_limits<double>::quiet_NaN(), 133.0 },
        { std::numeric_limits<double>::infinity(), 133.0 },
    };

    for (const auto& c : cases)
    {
        StandaloneTransport transport;
        transport.setBpm (133.0);
        transport.setBpm (c.typed);
        EXPECT_EQ (transport.getBpm(), c.expected) << "a tempo of " << c.typed << " is taken as " << transport.getBpm();
    }
}

TEST (StandaloneTransport, TapTempoFollowsTheTaps)
{
    const struct
    {
        const char* name;
        std::vector<double> tapTimesMs;
        std::optional<double> expected;
    } cases[] = {
        { "one tap gives no tempo yet", { 1000.0 }, std::nullopt },
        { "taps half a second apart", { 0.0, 500.0, 1000.0, 1500.0 }, 120.0 },
        { "the last four intervals count", { 0.0, 1000.0, 1500.0, 2000.0, 2500.0, 3000.0 }, 120.0 },
        { "uneven taps average out", { 0.0, 400.0, 1000.0 }, 120.0 },
        { "a long pause starts again", { 0.0, 500.0, 3000.0 }, std::nullopt },
        { "after a pause the new run counts", { 0.0, 500.0, 3000.0, 3250.0 }, 240.0 },
        { "a tap back in time starts again", { 1000.0, 500.0 }, std::nullopt },
    };

    for (const auto& c : cases)
    {
        kavrel::TapTempo tapTempo;
        std::optional<double> bpm;

        for (const auto time : c.tapTimesMs)
            bpm = tapTempo.tap (time);

        ASSERT_EQ (bpm.has_value(), c.expected.has_value()) << c.name;

        if (c.expected.has_value())
        {
            EXPECT_NEAR (*bpm, *c.expected, 1.0e-9) << c.name << ": tapping sets the wrong tempo";
        }
    }
}

TEST (StandaloneTransport, StripShowsBarAndBeatFromOne)
{
    const struct
    {
        double ppq;
        const char* expected;
    } cases[] = {
        { 0.0, "BAR 1  BEAT 1" },  { 0.99, "BAR 1  BEAT 1" },          { 1.0, "BAR 1  BEAT 2" },
        { 3.5, "BAR 1  BEAT 4" },  { 4.0, "BAR 2  BEAT 1" },           { 401.0, "BAR 101  BEAT 2" },
        { -3.0, "BAR 1  BEAT 1" }, { std::nan (""), "BAR 1  BEAT 1" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (kavrel::TransportStrip::positionText (c.ppq), c.expected) << "at " << c.ppq << " quarter notes";
    }
}
} // namespace
