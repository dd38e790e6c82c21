#pragma once

#include "engine/GateKernel.h"

#include <cmath>

namespace kavrel::test
{
/** The gate written the plain way: a floor and a modulo for every sample. The engine's
    faster step tracking must produce exactly these samples. */
inline int referenceStepIndex (double beat, double stepsPerBeat, int numSteps)
{
    const auto x = static_cast<long long> (std::floor (beat * stepsPerBeat));
    auto index = x % numSteps;

    if (index < 0)
        index += numSteps;

    return static_cast<int> (index);
}

inline int referenceGate (float* const* channels, int numChannels, int numSamples, const gate::StepClock& clock,
                          const float* levels, float depth, float attackCoeff, float releaseCoeff, float& gain)
{
    auto index = 0;

    for (auto i = 0; i < numSamples; ++i)
    {
        const auto beat = clock.startBeat + i * clock.beatsPerSample;
        index = referenceStepIndex (beat, clock.stepsPerBeat, clock.numSteps);
        const auto target = 1.0f - (1.0f - levels[index]) * depth;
        const auto coefficient = gain < target ? attackCoeff : releaseCoeff;
        gain = target + (gain - target) * coefficient;

        channels[0][i] *= gain;

        if (numChannels > 1)
            channels[1][i] *= gain;
    }

    return index;
}
} // namespace kavrel::test
