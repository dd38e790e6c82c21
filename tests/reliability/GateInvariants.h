#pragma once

#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

/** The promises the gate makes whatever the host does, checked block by block. Shared by the
    randomised tests and the fuzz targets, so that both hold the engine to the same rules. */
namespace kavrel::reliability
{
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

    static EngineView of (const KavrelProcessor& processor)
    {
        auto& apvts = processor.apvts;
        EngineView view;
        view.bypassed = apvts.getRawParameterValue (ParamIDs::bypass)->load() >= 0.5f;

        const auto steps = apvts.getRawParameterValue (ParamIDs::numSteps)->load();
        view.numSteps = steps >= 2.0f ? (steps <= 16.0f ? static_cast<int> (steps) : 16) : 2;

        view.depth = usable (apvts.getRawParameterValue (ParamIDs::depth), 0.0f, 1.0f, 1.0f);
        view.attackMs = usable (apvts.getRawParameterValue (ParamIDs::attack), 0.1f, 100.0f, 2.0f);
        view.releaseMs = usable (apvts.getRawParameterValue (ParamIDs::release), 0.1f, 500.0f, 30.0f);

        for (auto n = 1; n <= 16; ++n)
        {
            const auto id = ParamIDs::step (n);
            const auto fallback = apvts.getParameter (id)->getDefaultValue(); // 0..1 is the plain range too
            view.levels[n - 1] = usable (apvts.getRawParameterValue (id), 0.0f, 1.0f, fallback);
        }

        return view;
    }
};

/** Runs blocks through a processor and reports the first broken promise, in words a user would
    recognise. Channel 0 must carry 1.0, so that its output is the envelope itself; further
    channels carry any finite signal. */
class InvariantChecker
{
public:
    explicit InvariantChecker (KavrelProcessor& processorToCheck) : processor (processorToCheck) {}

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
        const auto view = EngineView::of (processor);
        const auto stepBefore = processor.currentStep.load();
        const auto bpmBefore = processor.currentBpm.load();

        for (auto i = 0; i < buffer.getNumSamples() && buffer.getNumChannels() > 0; ++i)
            if (buffer.getSample (0, i) != 1.0f)
                return "the checker needs channel 0 at 1.0, so that its output is the gain";

        input.makeCopyOf (buffer, true);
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

        for (auto i = 0; i < numSamples; ++i)
        {
            const auto g = buffer.getSample (0, i);

            if (!std::isfinite (g))
                return "non-finite output for finite input at sample " + std::to_string (i);

            if (g < 0.0f || g > 1.0f)
                return "the gain left 0..1 at sample " + std::to_string (i) + ": " + std::to_string (g);

            for (auto ch = 1; ch < numChannels; ++ch)
            {
                const auto in = input.getSample (ch, i), out = buffer.getSample (ch, i);

                if (!std::isfinite (out) || std::abs (out) > std::abs (in))
                    return "channel " + std::to_string (ch) + " got louder than its input at sample "
                           + std::to_string (i) + ": " + std::to_string (in) + " -> " + std::to_string (out);

                // The engine flushes denormals to zero, so products below the smallest normal may differ.
                if (std::abs (out - (ch < 2 ? in * g : in)) > std::numeric_limits<float>::min())
                    return "channel " + std::to_string (ch) + " was not gated with channel 0's gain at sample "
                           + std::to_string (i);
            }

            // One smoother step moves the gain by (target - gain) * (1 - coefficient) at most; the
            // target is a step's level under the depth, or 1 for the open gate.
            auto farthest = std::abs (1.0f - gain);

            for (auto k = 0; k < view.numSteps; ++k)
                farthest = std::max (farthest, std::abs (gate::stepTarget (view.levels[k], view.depth) - gain));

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
    juce::AudioBuffer<float> input;
    double sampleRate = 44100.0;
    float gain = 1.0f;
};
} // namespace kavrel::reliability
