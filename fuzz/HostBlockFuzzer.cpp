#include "FuzzSupport.h"
#include "GateInvariants.h"
#include "SteadyTransport.h"

#include <juce_events/juce_events.h>

#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/asan_interface.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

// The product's own type.
using kavrel::KavrelProcessor;

using namespace kavrel::fuzz;

namespace
{
/** A double a host might send: ordinary, odd or plain nonsense. */
double hostDouble (FuzzedDataProvider& bytes)
{
    constexpr double specials[] = { 0.0,
                                    -0.0,
                                    1.0,
                                    120.0,
                                    44100.0,
                                    48000.0,
                                    3.9,
                                    -0.3,
                                    1.0e12,
                                    -1.0e15,
                                    1.0e300,
                                    std::numeric_limits<double>::max(),
                                    std::numeric_limits<double>::lowest(),
                                    std::numeric_limits<double>::min(),
                                    std::numeric_limits<double>::denorm_min(),
                                    std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity(),
                                    std::numeric_limits<double>::quiet_NaN() };

    if (bytes.ConsumeBool())
        return bytes.PickValueInArray (specials);

    return bytes.ConsumeFloatingPoint<double>();
}

/** A normalised value a host might write through setValue, out of range and NaN included. */
float hostValue (FuzzedDataProvider& bytes)
{
    constexpr float specials[] = { 0.0f,
                                   1.0f,
                                   0.5f,
                                   -1.0f,
                                   2.0f,
                                   1.0e30f,
                                   std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(),
                                   std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::denorm_min() };

    if (bytes.ConsumeBool())
        return bytes.PickValueInArray (specials);

    return bytes.ConsumeProbability<float>();
}

void writeParameters (KavrelProcessor& processor, FuzzedDataProvider& bytes)
{
    const auto& parameters = processor.getParameters();
    const auto count = bytes.ConsumeIntegralInRange (0, 4);

    for (auto i = 0; i < count; ++i)
    {
        auto* parameter = parameters[bytes.ConsumeIntegralInRange (0, parameters.size() - 1)];
        const auto value = hostValue (bytes);

        switch (bytes.ConsumeIntegralInRange (0, 2))
        {
            case 0: parameter->setValueNotifyingHost (value); break;
            case 1: parameter->setValue (value); break; // a host that tells no one
            default:
                parameter->setValue (value); // the VST3 wrapper's way
                parameter->sendValueChangedMessageToListeners (value);
                break;
        }
    }
}

/** The play head reports whatever the fuzzer's bytes say, nonsense included. */
void reportPosition (kavrel::tools::SteadyTransport& playHead, FuzzedDataProvider& bytes)
{
    if (bytes.ConsumeIntegralInRange (0, 7) == 0)
    {
        playHead.reportNothing();
        return;
    }

    const auto playing = bytes.ConsumeBool();
    const auto bpm = bytes.ConsumeBool() ? std::optional (hostDouble (bytes)) : std::nullopt;
    const auto ppq = bytes.ConsumeBool() ? std::optional (hostDouble (bytes)) : std::nullopt;
    playHead.report (playing, bpm, ppq);
}

/** The audio a host hands over, in storage kept for the whole run: each channel is exactly the
    block long to AddressSanitizer, with a poisoned gap behind it, so a read or write past the
    block is caught as it would be in a buffer of its own (and one channel cannot reach the next). */
class HostAudio
{
public:
    static constexpr int maxChannels = 3, maxSamples = 2048, stride = maxSamples + 16;

    HostAudio()
    {
        for (auto ch = 0; ch < maxChannels; ++ch)
            channels[ch] = storage.data() + ch * stride;

        juce::Random random (20261101);

        for (auto& sample : noise)
            sample = random.nextFloat() * 2.0e4f - 1.0e4f;
    }

    /** Where in the noise the next input starts, so that inputs of different sizes hear different noise. */
    void startNoiseAt (size_t position) noexcept { noiseStart = static_cast<int> (position % noiseLength); }

    /** Channel 0 at 1.0, so that its output is the gain; further channels carry loud noise, read on
        from where the last block stopped. The noise is made once for the run: drawing it afresh for
        every sample took a tenth of each input's time. */
    juce::AudioBuffer<float> hostSignal (int numChannels, int numSamples)
    {
        ASAN_POISON_MEMORY_REGION (storage.data(), storage.size() * sizeof (float));

        for (auto ch = 0; ch < numChannels; ++ch)
            ASAN_UNPOISON_MEMORY_REGION (channels[ch], static_cast<size_t> (numSamples) * sizeof (float));

        if (numChannels > 0)
            juce::FloatVectorOperations::fill (channels[0], 1.0f, numSamples);

        for (auto ch = 1; ch < numChannels; ++ch)
        {
            juce::FloatVectorOperations::copy (channels[ch], noise.data() + noiseStart, numSamples);
            noiseStart = (noiseStart + numSamples) % noiseLength;
        }

        return { channels, numChannels, numSamples };
    }

private:
    // Longer than a block, so that a block's noise may start anywhere in it.
    static constexpr int noiseLength = 4 * maxSamples;

    std::vector<float> storage = std::vector<float> (static_cast<size_t> (maxChannels * stride));
    std::vector<float> noise = std::vector<float> (static_cast<size_t> (noiseLength + maxSamples));
    float* channels[maxChannels]{};
    int noiseStart = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    FuzzedDataProvider bytes (data, size);

    // Every input meets the processor as a new instance would be, and the checker as a new one
    // would be: prepared at the rate a new instance runs at, the envelope fully open. Both are kept
    // for the run, since the checker looks up the engine's values by ID when it is made.
    static auto& instance = *new RunProcessor();
    static const auto newInstance = instance.makeReference (instance.save());
    static auto& checker = *new kavrel::reliability::InvariantChecker (instance.processor);
    static auto& audio = *new HostAudio();

    instance.bringBack (newInstance);
    checker.prepare (44100.0, 4096);
    auto& processor = instance.processor;

    kavrel::tools::SteadyTransport playHead;

    const auto numChannels = bytes.ConsumeIntegralInRange (1, HostAudio::maxChannels);
    checker.prepare (hostDouble (bytes), 4096);

    audio.startNoiseAt (size);

    for (auto block = 0; block < 32 && bytes.remaining_bytes() > 0; ++block)
    {
        writeParameters (processor, bytes);

        if (bytes.ConsumeIntegralInRange (0, 15) == 0)
            checker.prepare (hostDouble (bytes), 4096);

        processor.setPlayHead (bytes.ConsumeIntegralInRange (0, 7) == 0 ? nullptr : &playHead);
        reportPosition (playHead, bytes);

        const auto channels = bytes.ConsumeIntegralInRange (0, 15) == 0 ? 0 : numChannels;
        const auto numSamples = bytes.ConsumeIntegralInRange (0, HostAudio::maxSamples);
        auto buffer = audio.hostSignal (channels, numSamples);

        const auto failure = checker.process (buffer);

        if (!failure.empty())
        {
            std::fprintf (stderr, "host block fuzzer: block %d of %d samples: %s\n", block, numSamples,
                          failure.c_str());
            std::abort();
        }
    }

    processor.setPlayHead (nullptr);
    return 0;
}
