#pragma once

#include <cmath>

/** The per-sample arithmetic of the step gate, free of JUCE so it can be tested and measured alone. */
namespace kavrel::gate
{
/** Where a block sits on the musical timeline and how the pattern is laid over it. */
struct StepClock
{
    double startBeat = 0.0; // position of the block's first sample, in quarter notes
    double beatsPerSample = 0.0; // > 0
    double stepsPerBeat = 4.0;
    int numSteps = 16; // 2..16
};

/** floor() without a library call on processors that lack a rounding instruction: below 2^52 the
    truncation through a 64-bit integer is exact, and any larger double is already a whole number. */
inline double wholePartOf (double x) noexcept
{
    if (!(std::abs (x) < 4503599627370496.0)) // 2^52
        return x;

    const auto truncated = static_cast<double> (static_cast<long long> (x));
    return truncated > x ? truncated - 1.0 : truncated;
}

/** floor (beat * stepsPerBeat): the number of whole steps since beat 0. */
inline double stepNumberAt (double beat, double stepsPerBeat) noexcept { return wholePartOf (beat * stepsPerBeat); }

/** The pattern index (0..numSteps-1) of a whole step number that an int holds. For 2, 4, 8 and 16
    steps the two's complement mask is the remainder already brought into 0..numSteps-1. */
inline int patternIndexOfWhole (int whole, int numSteps) noexcept
{
    if ((numSteps & (numSteps - 1)) == 0)
        return whole & (numSteps - 1);

    const auto index = whole % numSteps;
    return index < 0 ? index + numSteps : index;
}

/** The pattern index (0..numSteps-1) of a step number. Any double is safe here: positions far beyond
    what an int holds wrap exactly like small ones, and a non-finite one plays the first step. */
inline int patternIndexOf (double stepNumber, int numSteps) noexcept
{
    // Within the range of a 32-bit integer the integer remainder is exact and cheap.
    if (stepNumber > -2147483648.0 && stepNumber < 2147483647.0)
        return patternIndexOfWhole (static_cast<int> (stepNumber), numSteps);

    if (!std::isfinite (stepNumber))
        return 0;

    auto index = std::fmod (stepNumber, static_cast<double> (numSteps));

    if (index < 0.0)
        index += numSteps;

    const auto asInt = static_cast<int> (index);
    return asInt < numSteps ? asInt : 0;
}

/** A step number together with its pattern index. */
struct StepPosition
{
    double number;
    int index;
};

/** The step number (stepNumberAt) of a beat and its pattern index at once. Within the range of a 32-bit integer the
   index comes straight from the truncated integer, so it does not wait for the step number to be converted back: it
   leads to the gain the block starts from. */
inline StepPosition stepPositionAt (double beat, double stepsPerBeat, int numSteps) noexcept
{
    const auto scaled = beat * stepsPerBeat;

    if (scaled > -2147483648.0 && scaled < 2147483647.0)
    {
        const auto truncated = static_cast<int> (scaled);
        const auto whole = static_cast<double> (truncated) > scaled ? truncated - 1 : truncated;
        return { static_cast<double> (whole), patternIndexOfWhole (whole, numSteps) };
    }

    const auto number = wholePartOf (scaled);
    return { number, patternIndexOf (number, numSteps) };
}

/** The gain a step's level asks for: depth scales how far a closed step attenuates. */
inline float stepTarget (float level, float depth) noexcept { return 1.0f - (1.0f - level) * depth; }

/** One-pole coefficient for a time constant in milliseconds, in single precision. */
inline float smoothingCoefficient (float timeMs, float sampleRate) noexcept
{
    return std::exp (-1.0f / (timeMs * 0.001f * sampleRate));
}

/** The coefficient of the last block, kept so that a block whose time constant and sample rate
    did not change skips the exponential. */
class CachedCoefficient
{
public:
    float get (float timeMs, float sampleRate) noexcept
    {
        if (timeMs != lastTimeMs || sampleRate != lastSampleRate)
        {
            lastTimeMs = timeMs;
            lastSampleRate = sampleRate;
            value = smoothingCoefficient (timeMs, sampleRate);
        }

        return value;
    }

private:
    float lastTimeMs = -1.0f, lastSampleRate = -1.0f, value = 0.0f;
};

//==============================================================================
namespace detail
{
/** The beat a sample of the block falls on. */
inline double beatOfSample (const StepClock& clock, int sample) noexcept
{
    return clock.startBeat + sample * clock.beatsPerSample;
}

/** beat * stepsPerBeat of a sample: the step number before its whole part is taken. */
inline double scaledPositionOfSample (const StepClock& clock, int sample) noexcept
{
    return beatOfSample (clock, sample) * clock.stepsPerBeat;
}

inline double stepNumberOfSample (const StepClock& clock, int sample) noexcept
{
    return stepNumberAt (beatOfSample (clock, sample), clock.stepsPerBeat);
}

inline StepPosition stepPositionOfSample (const StepClock& clock, int sample) noexcept
{
    return stepPositionAt (beatOfSample (clock, sample), clock.stepsPerBeat, clock.numSteps);
}

/** The first sample after `first` whose step number differs from `stepNumber`, or numSamples.
    The step number never decreases along a block, so the estimate from the step length is
    confirmed with two exact evaluations and, only when rounding fooled it, found by bisection. */
inline int endOfStep (const StepClock& clock, int first, double stepNumber, int numSamples) noexcept
{
    // NaN, from a clock a nonsense sample rate made infinite, counts as one step like any other:
    // were it unequal to itself, a block ending on it would never reach its end.
    const auto isSameStep = [&] (int sample)
    {
        const auto number = stepNumberOfSample (clock, sample);
        return number == stepNumber || (std::isnan (number) && std::isnan (stepNumber));
    };

    // Most blocks lie inside one step, and one comparison settles that: the scaled position
    // never decreases along the block and is at least stepNumber at `first`, so the last sample
    // is in the same step when its position is below the next whole number. Where stepNumber + 1
    // rounds, it rounds to stepNumber (the comparison fails and the exact evaluation decides) or
    // to the next double above it, below which only stepNumber itself lies.
    if (scaledPositionOfSample (clock, numSamples - 1) < stepNumber + 1.0) [[likely]]
        return numSamples;

    if (isSameStep (numSamples - 1))
        return numSamples;

    const auto estimate =
        std::ceil (((stepNumber + 1.0) / clock.stepsPerBeat - clock.startBeat) / clock.beatsPerSample);

    if (estimate > first && estimate < numSamples) // false for NaN, which goes straight to the search
    {
        const auto guess = static_cast<int> (estimate);

        if (isSameStep (guess - 1) && !isSameStep (guess))
            return guess;
    }

    auto lo = first; // known to be in the step
    auto hi = numSamples - 1; // known to be past it

    while (hi - lo > 1)
    {
        const auto mid = lo + (hi - lo) / 2;
        (isSameStep (mid) ? lo : hi) = mid;
    }

    return hi;
}

template <int numChannels>
inline void multiply (float* const* channels, int begin, int end, float gain) noexcept
{
    for (auto ch = 0; ch < numChannels; ++ch)
    {
        auto* samples = channels[ch];

        for (auto i = begin; i < end; ++i)
            samples[i] *= gain;
    }
}

/** The one-pole envelope over one step: gain = target + (gain - target) * coefficient per sample.
    Three facts keep this exact and short. The envelope never crosses its target within a step, so
    the coefficient chosen on the first sample holds for the whole run (at the target itself both
    give the target). A gain the update leaves where it is stays there, so once two samples in a
    row have the same gain the rest of the run is a plain multiply. And that check is made once per
    pair of samples: a settled gain found a sample late gives the same samples, and a short block
    spends half as many instructions looking for it. */
template <int numChannels>
inline void smoothAndApply (float* const* channels, int begin, int end, float target, float attackCoeff,
                            float releaseCoeff, float& gain) noexcept
{
    auto* const left = channels[0];
    auto* const right = channels[numChannels - 1];
    auto g = gain;
    const auto coeff = g < target ? attackCoeff : releaseCoeff;
    auto i = begin;

    const auto run = [&] (const auto& next) noexcept
    {
        for (; i + 1 < end; i += 2)
        {
            const auto first = next (g);
            const auto second = next (first);
            left[i] *= first;
            left[i + 1] *= second;

            if constexpr (numChannels > 1)
            {
                right[i] *= first;
                right[i + 1] *= second;
            }

            g = second;

            if (second == first)
            {
                i += 2;
                return;
            }
        }

        if (i < end) // the odd sample at the end of the run
        {
            g = next (g);
            left[i] *= g;

            if constexpr (numChannels > 1)
                right[i] *= g;

            ++i;
        }
    };

    // With a zero target the update is exactly g * coeff: the same samples, a shorter chain.
    if (target == 0.0f)
        run ([coeff] (float x) noexcept { return x * coeff; });
    else
        run ([coeff, target] (float x) noexcept { return target + (x - target) * coeff; });

    multiply<numChannels> (channels, i, end, g);
    gain = g;
}
} // namespace detail

/** Gates up to two channels in place; returns the pattern index of the last sample.
    targetOf (index) gives the gain a pattern step asks for (stepTarget of its level and the depth);
    it is asked once each time the block enters a step. A gain that is not finite restarts from the
    first sample's target. */
template <typename TargetOf>
inline int runGateWithTargets (float* const* channels, int numChannels, int numSamples, const StepClock& clock,
                               const TargetOf& targetOf, float attackCoeff, float releaseCoeff, float& gain) noexcept
{
    auto index = 0;

    for (auto first = 0; first < numSamples;)
    {
        const auto position = detail::stepPositionOfSample (clock, first);
        const auto end = detail::endOfStep (clock, first, position.number, numSamples);
        index = position.index;
        const auto target = targetOf (index);

        if (!std::isfinite (gain))
            gain = target;

        if (numChannels > 1)
            detail::smoothAndApply<2> (channels, first, end, target, attackCoeff, releaseCoeff, gain);
        else
            detail::smoothAndApply<1> (channels, first, end, target, attackCoeff, releaseCoeff, gain);

        first = end;
    }

    return index;
}

/** runGateWithTargets over a plain array of numSteps levels. */
inline int runGate (float* const* channels, int numChannels, int numSamples, const StepClock& clock,
                    const float* levels, float depth, float attackCoeff, float releaseCoeff, float& gain) noexcept
{
    return runGateWithTargets (
        channels, numChannels, numSamples, clock,
        [levels, depth] (int index) { return stepTarget (levels[index], depth); }, attackCoeff, releaseCoeff, gain);
}

/** The open gate of a stopped transport: the gain glides to 1 with the release time constant. */
inline void runOpen (float* const* channels, int numChannels, int numSamples, float releaseCoeff, float& gain) noexcept
{
    if (!std::isfinite (gain))
        gain = 1.0f;

    if (numChannels >= 2)
        detail::smoothAndApply<2> (channels, 0, numSamples, 1.0f, releaseCoeff, releaseCoeff, gain);
    else
        detail::smoothAndApply<1> (channels, 0, numSamples, 1.0f, releaseCoeff, releaseCoeff, gain);
}
} // namespace kavrel::gate
