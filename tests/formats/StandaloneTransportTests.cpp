/*
 * Runs the processor block by block with the standalone's transport as its play head and checks
 * which steps the gate plays. The rig feeds a constant 1.0, so a recorded sample is the gate's
 * gain, and a sample's index in `recorded` is its time since the first block. The audio tests set
 * the pattern and tempo, start the device, run blocks and then compare the middle of each step
 * with the alternating pattern. The others call the transport, the tap tempo or the strip directly
 * and need no audio. The order matters where play is pressed between runs, because the grid is
 * then measured from that point in `recorded`.
 */
#include "formats/StandaloneRig.h"

#include <limits>
#include <optional>

namespace
{
using namespace kavrel::test::standalone;

TEST (StandaloneTransport, StoppedTransportHoldsTheGateOpen)
{
    StandaloneRig rig;
    useAlternatingPattern (rig.processor);
    rig.startDevice();
    // One second of audio. Even at 40 BPM, the lowest tempo the transport takes, a step is 18000
    // samples, so the closed second step falls within these 48000 and would show if the gate ran.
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
    // Also sets how long the test runs, since slower grids need more blocks for the same number of
    // steps.
    double expectedGridBpm;
    // What `currentBpm` must hold at the end of the run, which is the tempo the editor shows.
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
    // Three rounds of the sixteen-step pattern, so that a grid slightly off in tempo has time to
    // drift out of its steps.
    constexpr int numSteps = 48;

    StandaloneRig rig;
    useAlternatingPattern (rig.processor);
    kavrel::test::setPlain (rig.processor, ParamIDs::sync, c.manual ? 1.0f : 0.0f);
    kavrel::test::setPlain (rig.processor, ParamIDs::bpm, manualBpm);
    // No strip is attached to this rig, so the transport's tempo and the `bpm` parameter can
    // differ, and a gate that takes the wrong one fails.
    rig.transport.setBpm (c.transportBpm);
    rig.startDevice();

    // Play pressed while the device runs: the next block starts at bar 1. A stopped transport in Manual
    // leaves the pattern running from the first block.
    rig.run (blocksBeforePlay);
    rig.transport.setPlaying (c.play);
    // At 140 BPM a step is 5142.9 samples, so 48 steps need 514.3 blocks: rounded up, plus one
    // spare, 516.
    rig.run (blocksFor (numSteps, c.expectedGridBpm));

    // With play pressed after 10 blocks the grid starts at sample 4800; in Manual with the
    // transport stopped it starts at sample 0.
    expectStepsOfGrid (rig.recorded, c.play ? blocksBeforePlay * blockSize : 0, c.expectedGridBpm, numSteps);
    EXPECT_NEAR (rig.processor.currentBpm.load(), c.expectedShownBpm, 1.0e-3) << "the editor shows the wrong tempo";
}

// 40 and 240 are the ends of the tempo range. Only the stopped Manual row has a grid that differs
// from the transport's tempo.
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

    // 150 blocks are 72000 samples or 1.5 s, which at 140 BPM makes 3.5 quarter notes: the stop
    // below comes in the middle of a bar.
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
    // The grid is measured from the end of this block. Its 480 samples are less than a tenth of a
    // step at 140 BPM, so the mid-step samples stay within their steps even if the pattern already
    // began here.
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
    // The device states 48000 Hz, the rate at which 705 blocks of 480 samples last 7.05 s. No
    // callback runs in this test: `advance` alone moves the position.
    transport.audioDeviceAboutToStart (&device);

    // 7.05 s at 120 BPM: 14.1 quarter notes, in the third beat of bar 4.
    for (int i = 0; i < 705; ++i)
        transport.advance (blockSize);

    const auto position = transport.getPosition();
    ASSERT_TRUE (position.hasValue()) << "the processor sees no host at all";
    EXPECT_TRUE (position->getIsPlaying());
    // The fallbacks here and below are values that the right answer cannot be, so a field the
    // transport leaves unset fails its check.
    EXPECT_EQ (position->getBpm().orFallback (0.0), 120.0);
    EXPECT_NEAR (position->getPpqPosition().orFallback (-1.0), 14.1, 1.0e-9);
    EXPECT_EQ (position->getPpqPositionOfLastBarStart().orFallback (-1.0), 12.0);
    // The bar count starts from zero: 14.1 quarter notes lie past three whole bars (12), so the
    // host's count is 3 where the strip writes BAR 4.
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
    // 3840 samples against a step of 3000. The middle of step 3, sample 7500, lies in the last
    // piece of the second device block, which starts at 3840, still in the closed step 2. Reading
    // the block's start there would close an open step.
    constexpr int deviceBlock = piecesPerBlock * blockSize;
    constexpr double bpm = 240.0;

    StandaloneRig rig;
    useAlternatingPattern (rig.processor);
    rig.transport.setBpm (bpm);
    rig.transport.setPlaying (true);
    rig.startDevice();

    // 32 steps give 201 pieces, and 201 / 8 cuts down to 25. The added block brings it to 26, or
    // 99840 samples, enough for the 96000 that the steps take.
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
            // Only the player's output is recorded here; unlike `run`, this loop does not add the
            // transport's output.
            rig.recorded.insert (rig.recorded.end(), output.getReadPointer (0), output.getReadPointer (0) + blockSize);
        }

        // Called once for all eight pieces and after them, so the transport learns the length of
        // the device block only when the processor has already played it.
        rig.transport.audioDeviceIOCallbackWithContext (input.getArrayOfReadPointers(), 2,
                                                        transportOutput.getArrayOfWritePointers(), 2, deviceBlock, {});
    }

    // Playing when the device starts: bar 1 is the first piece.
    expectStepsOfGrid (rig.recorded, 0, bpm, 32);
}

TEST (StandaloneTransport, TempoTypedInTheStripRunsManualSync)
{
    constexpr int numSteps = 48;

    StripOnRig standalone;
    auto& rig = standalone.rig;
    useAlternatingPattern (rig.processor);
    kavrel::test::setPlain (rig.processor, ParamIDs::sync, 1.0f);

    auto* tempoField = tempoFieldOf (standalone.strip);
    ASSERT_NE (tempoField, nullptr) << "the strip has no tempo field to type into";
    // The synchronous notification runs the label's listeners before `setText` returns, so the
    // parameter can be checked on the next lines without a message loop.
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
    // Makes sure the typed tempo was taken; otherwise the field could still show 100.0 from before
    // and the check after loading would prove nothing.
    EXPECT_EQ (tempoField->getText(), "150.4");
    rig.processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    // Nothing calls `refresh` in between: the change of the parameter itself has to reach the
    // field and the transport.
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
    // The parameter moves in tenths, so 123.46 becomes 123.5, and the field is rewritten to match.
    EXPECT_FLOAT_EQ (kavrel::test::plainValue (rig.processor, ParamIDs::bpm), 123.5f);
    // Compared with the parameter's float widened to double, not with a typed decimal, because the
    // two can differ in the last digits.
    EXPECT_DOUBLE_EQ (rig.transport.getBpm(),
                      static_cast<double> (kavrel::test::plainValue (rig.processor, ParamIDs::bpm)));
    EXPECT_EQ (tempoField->getText(), "123.5");

    // Text without a number changes neither.
    tempoField->setText ("fast", juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (kavrel::test::plainValue (rig.processor, ParamIDs::bpm), 123.5f);
    EXPECT_EQ (tempoField->getText(), "123.5");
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
        // The 133 set before lies inside the range and at neither end, so a refused value (NaN,
        // infinity) can be told from one moved to 40 or 240.
        transport.setBpm (c.typed);
        EXPECT_EQ (transport.getBpm(), c.expected) << "a tempo of " << c.typed << " is taken as " << transport.getBpm();
    }
}

TEST (StandaloneTransport, TapTempoFollowsTheTaps)
{
    // Intervals are averaged, not tempos: 400 and 600 ms average 500 ms, so 120 BPM, where
    // averaging 150 and 100 BPM would give 125. In the six-tap case the first interval of 1000 ms
    // must drop out, as all five would average 600 ms and give 100 BPM.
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

        // Each tap overwrites the result, so only the answer to the last one is checked. After the
        // 2500 ms pause the tap at 3000 counts as a first tap, and the one at 3250 gives 250 ms,
        // or 240 BPM.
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
    // Beats are rounded down and both numbers start at one: 401 quarter notes are 100 whole bars
    // and one beat, hence bar 101, beat 2. A negative or NaN position shows the start.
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
