#pragma once

#include "TestHelpers.h"
#include "formats/StandaloneTransport.h"
#include "formats/TransportStrip.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <cmath>
#include <vector>

/** The standalone program's audio path, run block by block by the transport's suites. */
namespace kavrel::test::standalone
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
inline void useAlternatingPattern (KavrelProcessor& processor)
{
    kavrel::test::setPattern (processor, kavrel::test::levelsOf ("#.#.#.#.#.#.#.#."));
    kavrel::test::setPlain (processor, ParamIDs::depth, 1.0f);
    kavrel::test::setPlain (processor, ParamIDs::attack, kavrel::attackRange.minimum);
    kavrel::test::setPlain (processor, ParamIDs::release, kavrel::releaseRange.minimum);
}

inline double samplesPerStep (double bpm) { return sampleRate * 60.0 / bpm / 4.0; }

/** Enough blocks to hold `numSteps` 1/16 steps at `bpm`. */
inline int blocksFor (int numSteps, double bpm)
{
    return static_cast<int> (std::ceil (numSteps * samplesPerStep (bpm) / blockSize)) + 1;
}

/** Checks the middle of each of `numSteps` 1/16 steps of a grid at `bpm` that starts at `startSample`. */
inline void expectStepsOfGrid (const std::vector<float>& recorded, size_t startSample, double bpm, int numSteps)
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
/** The strip's tempo field, the one label a user can type into. */
inline juce::Label* tempoFieldOf (kavrel::TransportStrip& strip)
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
} // namespace kavrel::test::standalone
