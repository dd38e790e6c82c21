#pragma once

#include "engine/PluginProcessor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

/** The promises the gate makes whatever the host does, checked block by block. Shared by the
    randomised tests and the fuzz targets, so that both hold the engine to the same rules. */
namespace kavrel::reliability
{
/** The raw values the engine reads, looked up once, so that a block costs no string lookups. */
struct EngineHandles
{
    explicit EngineHandles (const KavrelProcessor& processor)
    {
        auto& apvts = processor.apvts;
        bypass = apvts.getRawParameterValue (ParamIDs::bypass);
        numSteps = apvts.getRawParameterValue (ParamIDs::numSteps);
        depth = apvts.getRawParameterValue (ParamIDs::depth);
        attack = apvts.getRawParameterValue (ParamIDs::attack);
        release = apvts.getRawParameterValue (ParamIDs::release);

        for (auto n = 1; n <= 16; ++n)
        {
            const auto id = ParamIDs::step (n);
            levels[n - 1] = apvts.getRawParameterValue (id);
            levelDefaults[n - 1] = apvts.getParameter (id)->getDefaultValue(); // 0..1 is the plain range too
        }
    }

    std::atomic<float>* bypass = nullptr;
    std::atomic<float>* numSteps = nullptr;
    std::atomic<float>* depth = nullptr;
    std::atomic<float>* attack = nullptr;
    std::atomic<float>* release = nullptr;
    std::atomic<float>* levels[16]{};
    float levelDefaults[16]{};
};

/** The plain values the engine plays with: a raw value it cannot use counts as its default,
    as the engine itself treats it. Worked out here from the parameter rules, not from the engine. */
struct EngineView
{
    bool bypassed = false;
    int numSteps = 16;
    float depth = 1.0f;
    float attackMs = 2.0f;
    float releaseMs = 30.0f;
    float levels[16]{};

    static float usable (std::atomic<float>* raw, float lowest, float highest, float fallback)
    {
        const auto value = raw->load();
        return std::isnan (value) ? fallback : std::clamp (value, lowest, highest);
    }

    static EngineView of (const EngineHandles& raw)
    {
        EngineView view;
        view.bypassed = raw.bypass->load() >= 0.5f;

        const auto steps = raw.numSteps->load();
        view.numSteps = steps >= 2.0f ? (steps <= 16.0f ? static_cast<int> (steps) : 16) : 2;

        view.depth = usable (raw.depth, 0.0f, 1.0f, 1.0f);
        view.attackMs = usable (raw.attack, 0.1f, 100.0f, 2.0f);
        view.releaseMs = usable (raw.release, 0.1f, 500.0f, 30.0f);

        for (auto k = 0; k < 16; ++k)
            view.levels[k] = usable (raw.levels[k], 0.0f, 1.0f, raw.levelDefaults[k]);

        return view;
    }
};

/** Runs blocks through a processor and reports the first broken promise, in words a user would
    recognise. Channel 0 must carry 1.0, so that its output is the envelope itself; further
    channels carry any finite signal. */
class InvariantChecker
{
public:
    explicit InvariantChecker (KavrelProcessor& processorToCheck) : processor (processorToCheck), handles (processor) {}

    /** Prepares the processor; the envelope restarts fully open, as the product defines. */
    void prepare (double newSampleRate, int maximumBlockSize)
    {
        processor.prepareToPlay (newSampleRate, maximumBlockSize);

        if (std::isfinite (newSampleRate) && newSampleRate > 0.0)
            sampleRate = newSampleRate;

        gain = 1.0f;
    }

    /** Processes `buffer` in place and checks it; returns an empty string when all is well. */
    std::string process (juce::AudioBuffer<float>& buffer)
    {
        const auto view = EngineView::of (handles);
        const auto stepBefore = processor.currentStep.load();
        const auto bpmBefore = processor.currentBpm.load();

        if (buffer.getNumChannels() > 0)
        {
            const auto* first = buffer.getReadPointer (0);
            auto allOnes = true;

            for (auto i = 0; i < buffer.getNumSamples(); ++i)
                allOnes &= first[i] == 1.0f;

            if (!allOnes)
                return "the checker needs channel 0 at 1.0, so that its output is the gain";
        }

        input.setSize (buffer.getNumChannels(), buffer.getNumSamples(), false, false, true);

        for (auto ch = 0; ch < buffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::copy (input.getWritePointer (ch), buffer.getReadPointer (ch),
                                               buffer.getNumSamples());

        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        const auto numChannels = buffer.getNumChannels();
        const auto numSamples = buffer.getNumSamples();

        if (numChannels == 0 || numSamples == 0 || view.bypassed || view.depth <= 0.0001f)
        {
            for (auto ch = 0; ch < numChannels; ++ch)
                if (std::memcmp (buffer.getReadPointer (ch), input.getReadPointer (ch),
                                 sizeof (float) * static_cast<size_t> (numSamples))
                    != 0)
                    return view.bypassed ? "bypass changed the audio"
                                         : "a transparent block (depth 0) changed the audio";

            if (view.bypassed || numChannels == 0 || numSamples == 0)
            {
                if (processor.currentStep.load() != stepBefore)
                    return "a bypassed or empty block moved the step display";

                if (processor.currentBpm.load() != bpmBefore)
                    return "a bypassed or empty block changed the tempo display";

                return {};
            }

            return checkStep (view);
        }

        // The engine's coefficients, from the same single-precision formula, so the bound is tight.
        const auto rate = static_cast<float> (sampleRate);
        const auto slowest = std::min (gate::smoothingCoefficient (view.attackMs, rate),
                                       gate::smoothingCoefficient (view.releaseMs, rate));

        // One smoother step moves the gain by (target - gain) * (1 - coefficient) at most; the
        // target is a step's level under the depth, or 1 for the open gate. The farthest of them
        // from any gain is the highest or the lowest, so those two are all a sample needs.
        auto highest = 1.0f, lowest = 1.0f;

        for (auto k = 0; k < view.numSteps; ++k)
        {
            const auto target = gate::stepTarget (view.levels[k], view.depth);
            highest = std::max (highest, target);
            lowest = std::min (lowest, target);
        }

        const auto* gains = buffer.getReadPointer (0);
        const auto* const* ins = input.getArrayOfReadPointers();
        const auto* const* outs = buffer.getArrayOfReadPointers();

        // Nearly every block keeps every promise: a plain scan settles that, and only a block
        // that breaks one is walked sample by sample to say where and how.
        if (keepsPromises (ins, outs, numChannels, numSamples, highest, lowest, slowest))
        {
            gain = gains[numSamples - 1];
            return checkStep (view);
        }

        for (auto i = 0; i < numSamples; ++i)
        {
            const auto g = gains[i];

            if (!std::isfinite (g))
                return "non-finite output for finite input at sample " + std::to_string (i);

            if (g < 0.0f || g > 1.0f)
                return "the gain left 0..1 at sample " + std::to_string (i) + ": " + std::to_string (g);

            for (auto ch = 1; ch < numChannels; ++ch)
            {
                const auto in = ins[ch][i], out = outs[ch][i];

                if (!std::isfinite (out) || std::abs (out) > std::abs (in))
                    return "channel " + std::to_string (ch) + " got louder than its input at sample "
                           + std::to_string (i) + ": " + std::to_string (in) + " -> " + std::to_string (out);

                // The engine flushes denormals to zero, so products below the smallest normal may differ.
                if (std::abs (out - (ch < 2 ? in * g : in)) > std::numeric_limits<float>::min())
                    return "channel " + std::to_string (ch) + " was not gated with channel 0's gain at sample "
                           + std::to_string (i);
            }

            const auto farthest = std::max (highest - gain, gain - lowest);
            const auto allowed = farthest * (1.0f - slowest) + 1.0e-6f;

            if (std::abs (g - gain) > allowed)
                return "the gain jumped from " + std::to_string (gain) + " to " + std::to_string (g) + " at sample "
                       + std::to_string (i) + " (the envelope allows " + std::to_string (allowed) + ")";

            gain = g;
        }

        return checkStep (view);
    }

    double sampleRateInUse() const noexcept { return sampleRate; }

private:
    /** Whether no sample breaks a promise the walk in process() words: the same conditions,
        gathered without a branch so that the loops vectorise. */
    bool keepsPromises (const float* const* ins, const float* const* outs, int numChannels, int numSamples,
                        float highest, float lowest, float slowest) const
    {
        const auto* gains = outs[0];
        auto keeps = true;

        for (auto i = 0; i < numSamples; ++i)
        {
            const auto g = gains[i], previous = i == 0 ? gain : gains[i - 1];
            const auto allowed = std::max (highest - previous, previous - lowest) * (1.0f - slowest) + 1.0e-6f;
            keeps &= std::isfinite (g);
            keeps &= g >= 0.0f;
            keeps &= g <= 1.0f;
            keeps &= !(std::abs (g - previous) > allowed);
        }

        for (auto ch = 1; ch < numChannels; ++ch)
        {
            const auto gated = ch < 2;

            for (auto i = 0; i < numSamples; ++i)
            {
                const auto in = ins[ch][i], out = outs[ch][i];
                keeps &= std::isfinite (out);
                keeps &= !(std::abs (out) > std::abs (in));
                keeps &= !(std::abs (out - (gated ? in * gains[i] : in)) > std::numeric_limits<float>::min());
            }
        }

        return keeps;
    }

    std::string checkStep (const EngineView& view) const
    {
        const auto step = processor.currentStep.load();

        if (step < -1 || step >= view.numSteps)
            return "the step display shows step " + std::to_string (step) + " of " + std::to_string (view.numSteps);

        const auto bpm = processor.currentBpm.load();

        if (!std::isfinite (bpm) || bpm <= 0.0f)
            return "the tempo display shows " + std::to_string (bpm);

        return {};
    }

    KavrelProcessor& processor;
    const EngineHandles handles;
    juce::AudioBuffer<float> input;
    double sampleRate = 44100.0;
    float gain = 1.0f;
};
} // namespace kavrel::reliability
