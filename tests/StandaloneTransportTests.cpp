#include "StandaloneTransport.h"
#include "TestHelpers.h"
#include "TransportStrip.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <cmath>
#include <limits>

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
