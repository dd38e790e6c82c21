/*
 * Runs the gate kernel and a plain reference loop on the same audio, clock, levels and starting
 * envelope, and demands the same bits back: the last step, the envelope and every sample. A second
 * test takes the step numbering alone to the edges of what a double can hold, and a third starts
 * the envelope at NaN or infinity. The gate works in place and writes the envelope back through
 * its last argument, so each loop gets its own copy of both.
 */
#include "ReferenceGate.h"
#include "TestHelpers.h"

#include <cstring>
#include <limits>

// The JUCE-free per-sample gate on its own, without a processor: its step tracking and envelope
// against the plain per-sample loop, sample for sample.
using namespace kavrel::test;
namespace gate = kavrel::gate;

namespace
{
constexpr auto inf = std::numeric_limits<double>::infinity();
} // namespace

//==============================================================================
/** The fast step tracking against the per-sample floor and modulo, over seeded random settings. */
TEST (GateKernel, ProducesExactlyTheSamplesOfTheStraightforwardLoop)
{
    // All draws below come from this one seeded sequence, so a failing run number leads to the
    // same settings again in the same build. Adding, removing or moving a draw changes the runs
    // after it.
    juce::Random random (20261231);
    const double sampleRates[] = { 1.0, 7.0, 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 };
    const double stepsPerBeat[] = { 1.0, 2.0, 3.0, 4.0, 6.0, 8.0 };

    for (auto run = 0; run < 3000; ++run)
    {
        const auto sampleRate = sampleRates[random.nextInt (9)];
        // Every tenth run goes from almost standing still to about 100000 BPM. With 8 steps per
        // beat at 1 Hz that passes some 13333 steps in one sample, so the tracking cannot count on
        // meeting each step in turn.
        const auto bpm = run % 10 == 0 ? 1.0e-3 + random.nextDouble() * 1.0e5 : 40.0 + random.nextDouble() * 200.0;
        const auto spb = stepsPerBeat[random.nextInt (6)];
        const auto numSteps = 2 + random.nextInt (15);

        // Starts on and near step boundaries, where rounding decides, and far out on the timeline.
        double start = (random.nextDouble() - 0.3) * 64.0;
        switch (run % 5)
        {
            case 1: start = std::floor (start * spb) / spb; break;
            // The last double below a boundary: a start of 2.3 at four steps per beat gives just
            // under 2.25, which is still step 8, not 9.
            case 2: start = std::nextafter (std::floor (start * spb) / spb, -inf); break;
            case 3:
                start = (random.nextBool() ? 1.0 : -1.0) * std::pow (10.0, random.nextInt (13)) + random.nextDouble();
                break;
            // Where doubles stop holding halves, quarters and then odd numbers: 2^50 to 2^54 steps.
            case 4:
                start = (random.nextBool() ? 1.0 : -1.0)
                        * (std::ldexp (1.0, 50 + random.nextInt (5)) + random.nextDouble() * 64.0) / spb;
                break;
            default: break;
        }

        const gate::StepClock clock{ start, bpm / 60.0 / sampleRate, spb, numSteps };
        const auto numSamples = 1 + random.nextInt (run % 7 == 0 ? 8192 : 600);
        const auto numChannels = 1 + random.nextInt (2);

        float levels[16];
        for (auto& level : levels)
            level = random.nextInt (4) == 0 ? 1.0f : random.nextFloat();

        const auto depth = random.nextFloat();
        const auto ca =
            gate::smoothingCoefficient (0.1f + random.nextFloat() * 100.0f, static_cast<float> (sampleRate));
        const auto cr =
            gate::smoothingCoefficient (0.1f + random.nextFloat() * 500.0f, static_cast<float> (sampleRate));
        const auto startGain = random.nextFloat();

        juce::AudioBuffer<float> fast (numChannels, numSamples), reference (numChannels, numSamples);
        for (auto ch = 0; ch < numChannels; ++ch)
            for (auto i = 0; i < numSamples; ++i)
                fast.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
        reference.makeCopyOf (fast);

        auto fastGain = startGain, referenceGain = startGain;
        const auto fastStep = gate::runGate (fast.getArrayOfWritePointers(), numChannels, numSamples, clock, levels,
                                             depth, ca, cr, fastGain);
        const auto referenceStep = referenceGate (reference.getArrayOfWritePointers(), numChannels, numSamples, clock,
                                                  levels, depth, ca, cr, referenceGain);

        ASSERT_EQ (fastStep, referenceStep) << "run " << run;
        ASSERT_EQ (fastGain, referenceGain) << "run " << run;

        // Comparing bytes is stricter than comparing floats: it also tells -0 from 0.
        for (auto ch = 0; ch < numChannels; ++ch)
            ASSERT_EQ (std::memcmp (fast.getReadPointer (ch), reference.getReadPointer (ch),
                                    sizeof (float) * (size_t) numSamples),
                       0)
                << "run " << run << ": start " << start << ", " << numSamples << " samples at " << sampleRate << " Hz";
    }
}

TEST (GateKernel, TheStepIndexIsTheFloorsRemainderEverywhere)
{
    // With one step per beat each value is its own step position. The largest double below 1 must
    // still floor to 0, and -1.0e-300 to -1, which is the last step: 2 of 3, or 15 of 16. Halves
    // exist only below 2^52, so the values around it are the last that need flooring.
    const double values[] = { 0.0,          -0.0,          0.5,           -0.5,          1.0 - 0x1p-53,
                              -1.0e-300,    2147483647.5,  -2147483648.5, 0x1p51 + 0.5,  -0x1p51 - 0.5,
                              4.2e15 + 0.5, -4.2e15 - 0.5, 0x1p52 - 0.5,  -0x1p52 + 0.5, 0x1p52,
                              0x1p53 + 2.0, -0x1p60,       1.0e300,       -1.0e300 };

    for (const auto numSteps : { 3, 16 })
    {
        for (const auto x : values)
        {
            const auto index = gate::patternIndexOf (gate::stepNumberAt (x, 1.0), numSteps);
            ASSERT_TRUE (index >= 0 && index < numSteps) << "step " << index << " of " << numSteps << " at " << x;

            // Below this limit the floor fits a 64-bit integer. For 1.0e300 and its negative only
            // the range of the index is checked.
            if (std::abs (x) < 0x1p62)
            {
                EXPECT_EQ (index, referenceStepIndex (x, 1.0, numSteps))
                    << "the wrong step plays at " << std::hexfloat << x << " with " << numSteps << " steps";
            }
        }
    }
}

TEST (GateKernel, APoisonedEnvelopeRestartsFromTheTarget)
{
    float channel[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
    float* channels[] = { channel };
    const float levels[16] = { 0.25f };
    auto gain = std::numeric_limits<float>::quiet_NaN();

    // Four samples at this tiny increment stay in step 0, whose level at full depth makes the
    // target 0.25. Plain smoothing would carry a NaN from sample to sample for good.
    gate::runGate (channels, 1, 4, { 0.0, 1.0e-5, 4.0, 16 }, levels, 1.0f, 0.5f, 0.5f, gain);

    EXPECT_FLOAT_EQ (gain, 0.25f);
    EXPECT_FLOAT_EQ (channel[0], 0.25f) << "the very next sample plays the step's level";

    gain = std::numeric_limits<float>::infinity();
    gate::runOpen (channels, 1, 4, 0.5f, gain);
    EXPECT_FLOAT_EQ (gain, 1.0f);
}
