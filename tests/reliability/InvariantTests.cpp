#include "GateInvariants.h"
#include "TestHelpers.h"

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

// The product's own type.
using kavrel::KavrelProcessor;

using namespace kavrel::test;
using kavrel::reliability::InvariantChecker;

namespace
{
constexpr auto notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr auto infinity = std::numeric_limits<double>::infinity();

constexpr double commonSampleRates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };

/** The seeds the randomised runs use; a failure names its seed, and KAVREL_SEED replays one. */
std::vector<juce::int64> seeds (int count)
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("KAVREL_SEED", {});

    if (fromEnvironment.isNotEmpty())
        return { fromEnvironment.getLargeIntValue() };

    std::vector<juce::int64> result;

    for (auto i = 0; i < count; ++i)
        result.push_back (20261231 + 7919 * i);

    return result;
}

/** A block of `numSamples`: 1.0 on channel 0 (so its output is the gain), noise on the others. */
juce::AudioBuffer<float> unityAndNoise (int numChannels, int numSamples, juce::Random& random)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (auto ch = 0; ch < numChannels; ++ch)
        for (auto i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, ch == 0 ? 1.0f : random.nextFloat() * 2.0f - 1.0f);

    return buffer;
}

/** Block sizes as hosts use them: mostly powers of two, sometimes odd, sometimes tiny or huge. */
int randomBlockSize (juce::Random& random)
{
    switch (random.nextInt (6))
    {
        case 0: return 1 + random.nextInt (16);
        case 1: return 1 + random.nextInt (8192);
        default: return 1 << random.nextInt (14);
    }
}

/** A host's transport that the test moves on by hand, as a DAW moves its play position. */
struct Transport
{
    bool playing = true;
    double bpm = 120.0;
    double ppq = 0.0;

    void advance (int numSamples, double sampleRate)
    {
        if (playing && std::isfinite (bpm) && bpm > 0.0)
            ppq += numSamples * bpm / 60.0 / sampleRate;
    }
};

void setNormalised (KavrelProcessor& processor, const juce::String& id, float normalised)
{
    processor.apvts.getParameter (id)->setValueNotifyingHost (normalised);
}
} // namespace

//==============================================================================
/** Long sessions of everything a host and a user do between blocks, with every promise checked
    on every sample: parameter moves, tempo changes, transport starts, stops and loop jumps,
    sample-rate changes, bypass, depth 0 and a play head that comes and goes. */
TEST (GateInvariants, HoldThroughRandomSessions)
{
    for (const auto seed : seeds (200))
    {
        juce::Random random (seed);
        const auto numChannels = 1 + random.nextInt (2);

        const auto firstRate = commonSampleRates[random.nextInt (6)];
        GateRig rig (firstRate, random.nextBool());
        InvariantChecker checker (rig.processor);
        checker.prepare (firstRate, 8192);
        Transport transport;
        std::string lastEvent = "start";

        for (auto block = 0; block < 300; ++block)
        {
            switch (random.nextInt (14))
            {
                case 0:
                case 1:
                case 2:
                {
                    auto* parameter = rig.processor.getParameters()[1 + random.nextInt (23)];
                    // Now and then the kind of value only a careless host writes.
                    const float careless[] = { std::numeric_limits<float>::quiet_NaN(),
                                               std::numeric_limits<float>::infinity(), -1.0f, 2.0f };
                    const auto value = random.nextInt (10) == 0 ? careless[random.nextInt (4)] : random.nextFloat();
                    parameter->setValueNotifyingHost (value);
                    lastEvent =
                        "parameter " + parameter->getName (32).toStdString() + " set to " + std::to_string (value);
                    break;
                }
                case 3:
                {
                    const double tempos[] = { 60.0,       120.0, 128.0, 174.0,    40.0 + random.nextDouble() * 200.0,
                                              notANumber, 0.0,   -90.0, infinity, 1.0e6 };
                    transport.bpm = tempos[random.nextInt (10)];
                    lastEvent = "host tempo " + std::to_string (transport.bpm);
                    break;
                }
                case 4:
                    transport.playing = true;
                    lastEvent = "transport start";
                    break;
                case 5:
                    transport.playing = false;
                    lastEvent = "transport stop";
                    break;
                case 6:
                {
                    const double nonsense[] = { notANumber, infinity, -infinity, 1.0e12 + 0.3, -1.0e15, 1.0e300 };
                    transport.ppq = random.nextInt (8) == 0 ? nonsense[random.nextInt (6)]
                                                            : std::floor (random.nextDouble() * 64.0)
                                                                  - (random.nextBool() ? 0.0 : random.nextDouble());
                    lastEvent = "loop jump to " + std::to_string (transport.ppq);
                    break;
                }
                case 7:
                {
                    const auto rate = commonSampleRates[random.nextInt (6)];
                    checker.prepare (rate, 8192);
                    lastEvent = "sample rate " + std::to_string (rate);
                    break;
                }
                case 8:
                    setNormalised (rig.processor, ParamIDs::bypass, random.nextInt (4) == 0 ? 1.0f : 0.0f);
                    lastEvent = "bypass toggled";
                    break;
                case 9:
                    setNormalised (rig.processor, ParamIDs::depth, random.nextBool() ? 0.0f : random.nextFloat());
                    lastEvent = "depth moved";
                    break;
                case 10:
                    setNormalised (rig.processor, ParamIDs::sync, random.nextBool() ? 1.0f : 0.0f);
                    lastEvent = "sync switched";
                    break;
                case 11:
                    rig.processor.setPlayHead (random.nextBool() ? &rig.playHead : nullptr);
                    lastEvent = "play head attached or removed";
                    break;
                default: break;
            }

            rig.playHead.report (transport.playing, transport.bpm, transport.ppq);

            if (random.nextInt (40) == 0)
                rig.playHead.reportNothing();

            auto buffer = unityAndNoise (numChannels, randomBlockSize (random), random);
            const auto failure = checker.process (buffer);

            ASSERT_EQ (failure, "") << "seed " << seed << ", block " << block << " of " << buffer.getNumSamples()
                                    << " samples after: " << lastEvent;

            transport.advance (buffer.getNumSamples(), checker.sampleRateInUse());
        }
    }
}

//==============================================================================
namespace
{
/** One stretch of a rendering: what the host reports during it and what changes at its start. */
struct Segment
{
    bool withPlayHead = true;
    bool playing = true;
    double hostBpm = 0.0; // 0: the host runs at the bpm parameter's tempo

    std::optional<double> jumpTo;
    std::function<void (KavrelProcessor&)> change;
};

struct Rendering
{
    std::vector<float> left, right;
    int lastStep = 0;
};

/** Renders the segments in blocks chosen by `blockSizes`, the host position advancing from the
    sample count as a DAW's does, and returns the output of both channels. */
Rendering render (const std::function<void (KavrelProcessor&)>& setUp, double sampleRate, double startPpq,
                  const std::vector<Segment>& segments, int segmentLength,
                  const std::function<int (int remaining)>& blockSizes)
{
    KavrelProcessor processor;
    setUp (processor);
    FakePlayHead playHead;
    processor.prepareToPlay (sampleRate, segmentLength);

    Rendering out;
    juce::Random noise (99);
    auto segmentPpq = startPpq;
    auto lastBpm = 120.0;

    for (const auto& segment : segments)
    {
        if (segment.change)
            segment.change (processor);

        if (segment.jumpTo.has_value())
            segmentPpq = *segment.jumpTo;

        processor.setPlayHead (segment.withPlayHead ? &playHead : nullptr);
        lastBpm = segment.hostBpm > 0.0 ? segment.hostBpm : static_cast<double> (plainValue (processor, ParamIDs::bpm));

        for (auto done = 0; done < segmentLength;)
        {
            const auto length = std::min (blockSizes (segmentLength - done), segmentLength - done);
            const auto ppq = segmentPpq + (segment.playing ? done * lastBpm / 60.0 / sampleRate : 0.0);
            playHead.report (segment.playing, lastBpm, ppq);

            auto buffer = unityAndNoise (2, length, noise);
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);

            out.left.insert (out.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + length);
            out.right.insert (out.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + length);
            done += length;
        }

        if (segment.playing)
            segmentPpq += segmentLength * lastBpm / 60.0 / sampleRate;
    }

    out.lastStep = processor.currentStep.load();
    processor.setPlayHead (nullptr);
    return out;
}
} // namespace

/** The same session rendered in one block per stretch, in random block sizes and one sample at a
    time gives the same samples: an offline bounce nulls against the real-time one whatever the
    buffer size. Tempos and start positions are off the sample grid: where a step boundary falls
    exactly on a sample (120 BPM at 48 kHz from beat 0), the last bit of the host's position and of
    our own sum decides which step that one sample plays, and the two sums differ by block size. */
TEST (GateInvariants, OutputDoesNotDependOnTheBlockSize)
{
    const auto setDepth = [] (float depth)
    { return [depth] (KavrelProcessor& p) { setPlain (p, ParamIDs::depth, depth); }; };
    const auto newPattern = [] (KavrelProcessor& p)
    {
        setPattern (p, levelsOf ("#-.+#..#"));
        setPlain (p, ParamIDs::attack, 7.5f);
        setPlain (p, ParamIDs::release, 0.4f);
    };

    struct Case
    {
        const char* name;
        bool manual;
        std::vector<Segment> segments;
    };

    const Case cases[] = {
        { "host playing, a parameter change, a tempo change",
          false,
          { { true, true, 131.7, {}, {} }, { true, true, 131.7, {}, newPattern }, { true, true, 97.05, {}, {} } } },
        { "no play head",
          false,
          { { false, false, 0.0, {}, {} },
            { false, false, 0.0, {}, newPattern },
            { false, false, 0.0, {}, [] (KavrelProcessor& p) { setPlain (p, ParamIDs::bpm, 83.3f); } } } },
        // Manual sync plays at the host's tempo while it plays, then on at the bpm parameter's.
        { "manual sync after the host stops",
          true,
          { { true, true, 131.7, {}, {} }, { true, false, 131.7, {}, {} }, { true, false, 131.7, {}, newPattern } } },
        { "host sync: stop opens the gate, start after a loop jump",
          false,
          { { true, true, 122.9, {}, {} }, { true, false, 122.9, {}, {} }, { true, true, 122.9, 1.37, {} } } },
        { "depth 0 and back",
          false,
          { { true, true, 109.1, {}, setDepth (0.0f) },
            { true, true, 109.1, {}, setDepth (0.8f) },
            { true, false, 109.1, {}, setDepth (0.0f) } } },
    };

    for (const auto& c : cases)
    {
        for (const auto seed : seeds (4))
        {
            juce::Random random (seed);
            const auto sampleRate = commonSampleRates[random.nextInt (6)];
            const auto startPpq = random.nextDouble() * 16.0 - 2.0;
            const auto levels = [&random]
            {
                std::vector<float> l;
                for (auto n = 0; n < 16; ++n)
                    l.push_back (random.nextFloat());
                return l;
            }();
            const auto rate = static_cast<float> (random.nextInt (6));
            const auto numSteps = static_cast<float> (2 + random.nextInt (15));
            const auto bpm = 40.0f + random.nextFloat() * 200.0f;
            const auto attack = 0.1f + random.nextFloat() * 20.0f;
            const auto release = 0.1f + random.nextFloat() * 60.0f;

            const auto setUp = [&] (KavrelProcessor& p)
            {
                setPattern (p, levels);
                setPlain (p, ParamIDs::rate, rate);
                setPlain (p, ParamIDs::numSteps, numSteps);
                setPlain (p, ParamIDs::attack, attack);
                setPlain (p, ParamIDs::release, release);
                setPlain (p, ParamIDs::bpm, bpm);
                setPlain (p, ParamIDs::sync, c.manual ? 1.0f : 0.0f);
            };

            constexpr auto segmentLength = 12000;
            const auto whole = render (setUp, sampleRate, startPpq, c.segments, segmentLength,
                                       [] (int remaining) { return remaining; });

            juce::Random splits (seed + 1);
            const std::pair<const char*, std::function<int (int)>> splitters[] = {
                { "random block sizes", [&splits] (int) { return randomBlockSize (splits); } },
                { "blocks of 1 sample", [] (int) { return 1; } },
                { "blocks of 441 samples", [] (int) { return 441; } },
            };

            for (const auto& [splitName, splitter] : splitters)
            {
                const auto split = render (setUp, sampleRate, startPpq, c.segments, segmentLength, splitter);

                for (size_t i = 0; i < whole.left.size(); ++i)
                {
                    ASSERT_EQ (split.left[i], whole.left[i]) << c.name << ", seed " << seed << ", " << splitName
                                                             << ": sample " << i << " of the gain differs";
                    ASSERT_EQ (split.right[i], whole.right[i])
                        << c.name << ", seed " << seed << ", " << splitName << ": sample " << i;
                }

                EXPECT_EQ (split.lastStep, whole.lastStep) << c.name << ", seed " << seed << ", " << splitName;
            }
        }
    }
}
