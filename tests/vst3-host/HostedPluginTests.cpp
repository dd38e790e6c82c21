/*
 * Loads the built VST3 bundle through the host code and checks what a host then gets: the scan
 * entry, the parameter list, the bus layouts, the audio and the saved state. Apart from the scan,
 * each test runs on its own instance from the HostInstance fixture, so a value set in one test
 * cannot reach another. The audio tests play a test signal through processInBlocks. The gate test
 * multiplies the same input by gains from a separate model and compares sample by sample, while
 * the bypass test expects the input back unchanged.
 */
#include "HostTestHelpers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace kavrel::test
{
namespace
{
//==============================================================================
TEST (HostScan, FindsOneEffectNamedKavrelBySarvik)
{
    const auto found = host::scanBundle (builtBundle());
    // ASSERT rather than EXPECT, because the test must stop here on an empty scan: getFirst()
    // would return null and the next line dereferences it.
    ASSERT_EQ (found.size(), 1) << "a host's plug-in list would not show exactly one Kavrel";

    const auto& description = *found.getFirst();
    EXPECT_EQ (description.name, "Kavrel") << "the plug-in list shows the wrong name";
    EXPECT_EQ (description.manufacturerName, "Sarvik") << "the plug-in list files Kavrel under the wrong maker";
    EXPECT_EQ (description.version, KAVREL_VERSION) << "the host shows the wrong version";
    EXPECT_TRUE (description.category.contains ("Fx"))
        << "the host files Kavrel under \"" << description.category << "\" instead of the effects";
    EXPECT_FALSE (description.isInstrument) << "the host offers Kavrel on instrument tracks";
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_EQ (description.numInputChannels, 2) << "the host sees no stereo input";
    EXPECT_EQ (description.numOutputChannels, 2) << "the host sees no stereo output";
}

//==============================================================================
struct ExpectedParameter
{
    const char* name;
    const char* text; // what a fresh instance shows: the factory preset "Init (All Open)"
    // The unit is checked apart from the text, so Attack has to read "2.00" with the label "ms",
    // not "2.00 ms".
    const char* label;
};

// The position in this table is the parameter's index in the host's list, so a parameter added,
// removed or moved in the plug-in needs the same change here.
const std::array<ExpectedParameter, 24> hostParameters{ {
    { "Bypass", "Off", "" },    { "Rate", "1/16", "" },       { "Steps", "16", "" },     { "Depth", "1.000", "" },
    { "Attack", "2.00", "ms" }, { "Release", "30.00", "ms" }, { "BPM", "120.0", "" },    { "Sync", "Host", "" },
    { "Step 1", "1.00", "" },   { "Step 2", "1.00", "" },     { "Step 3", "1.00", "" },  { "Step 4", "1.00", "" },
    { "Step 5", "1.00", "" },   { "Step 6", "1.00", "" },     { "Step 7", "1.00", "" },  { "Step 8", "1.00", "" },
    { "Step 9", "1.00", "" },   { "Step 10", "1.00", "" },    { "Step 11", "1.00", "" }, { "Step 12", "1.00", "" },
    { "Step 13", "1.00", "" },  { "Step 14", "1.00", "" },    { "Step 15", "1.00", "" }, { "Step 16", "1.00", "" },
} };

TEST_F (HostInstance, ListsTheParametersInOrderWithTheirFreshValues)
{
    const auto& parameters = plugin->getParameters();
    // The loop below indexes the plug-in's list by the table's size, so a list of another length
    // has to end the test first.
    ASSERT_EQ (parameters.size(), static_cast<int> (hostParameters.size()))
        << "the host's automation list has extra or missing entries";

    for (size_t i = 0; i < hostParameters.size(); ++i)
    {
        const auto& expected = hostParameters[i];
        auto* hosted = parameters[static_cast<int> (i)];
        SCOPED_TRACE (juce::String ("host parameter ") + juce::String (static_cast<int> (i)));

        EXPECT_EQ (hosted->getName (64), expected.name) << "automation lanes are named wrongly or out of order";
        EXPECT_EQ (hosted->getCurrentValueAsText(), expected.text) << "a fresh instance shows the wrong value";
        EXPECT_EQ (hosted->getLabel(), expected.label) << "the host shows the wrong unit";
        EXPECT_TRUE (hosted->isAutomatable()) << "the host cannot automate this parameter";
    }
}

TEST_F (HostInstance, BypassSwitchIsThePluginsOwnBypass)
{
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr) << "the host's bypass switch is not connected to the plug-in";
    // Compares addresses, not values: both must be one parameter object, or the host's switch and
    // the automation lane could disagree. Index 0 relies on Bypass being first in hostParameters.
    EXPECT_EQ (bypass, plugin->getParameters()[0]) << "the host's bypass switch and the plug-in's Bypass differ";
    EXPECT_EQ (bypass->getName (64), "Bypass");
}

TEST_F (HostInstance, ShowsNoProgramListAndNoMidi)
{
    // One program gives the host nothing to switch between, so no program-change parameter exists
    // and a JUCE host lists no programs; the factory patterns live in the editor.
    EXPECT_EQ (plugin->getNumPrograms(), 0) << "the host shows a program list";
    EXPECT_FALSE (plugin->acceptsMidi()) << "the host offers a MIDI input";
    EXPECT_FALSE (plugin->producesMidi()) << "the host offers a MIDI output";
}

//==============================================================================
struct LayoutCase
{
    const char* name;
    juce::AudioChannelSet input;
    juce::AudioChannelSet output;
    bool accepted;
};

TEST_F (HostInstance, AcceptsMatchingMonoAndStereoLayoutsOnly)
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    // The order matters, because the cases share one instance. The two accepted layouts come first
    // and leave the plug-in in stereo/stereo, which is the layout the two refused cases must then
    // find unchanged.
    const std::array<LayoutCase, 4> cases{ {
        { "mono/mono", mono, mono, true },
        { "stereo/stereo", stereo, stereo, true },
        { "mono/stereo", mono, stereo, false },
        { "stereo/mono", stereo, mono, false },
    } };

    for (const auto& layoutCase : cases)
    {
        SCOPED_TRACE (layoutCase.name);

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (layoutCase.input);
        layout.outputBuses.add (layoutCase.output);

        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), layoutCase.accepted)
            << (layoutCase.accepted ? "the host cannot put Kavrel on this track"
                                    : "the host offers a layout Kavrel cannot run");

        // Taken just before the attempt, so that a refusal can be checked for side effects. For
        // "mono/stereo" the plug-in must still report 2 inputs and 2 outputs; a single input would
        // mean the refused layout was applied in part.
        const auto before = plugin->getBusesLayout();
        EXPECT_EQ (plugin->setBusesLayout (layout), layoutCase.accepted);

        const auto& expected = layoutCase.accepted ? layout : before;
        EXPECT_EQ (plugin->getMainBusNumInputChannels(), expected.getMainInputChannels());
        EXPECT_EQ (plugin->getMainBusNumOutputChannels(), expected.getMainOutputChannels())
            << "a refused layout changed the plug-in's channels anyway";
    }
}

//==============================================================================
struct AudioCase
{
    const char* name;
    // In quarter-note beats; it may be negative, for a host that rolls in ahead of beat zero.
    double startPpq;
    // At most hostBlockSize, since that is the maximum the gate test announces in prepareToPlay.
    int blockSize;
    int numChannels;
    float depth;
    float closedLevel; // of the even steps; the odd ones stay fully open
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in AudioCase's namespace.
// Without it a failing case is printed as raw bytes instead of its name.
void PrintTo (const AudioCase& audioCase, std::ostream* os) { *os << audioCase.name; }

// The gate as its rules state it, one sample at a time, written independently of the engine's
// step tracking. It runs on the very positions the host reported, block by block.
constexpr double gateBpm = 120.0;
constexpr double gateStepsPerBeat = 4.0; // "1/16"
// The gate test does not set Rate, Steps, Attack or Release, so these constants must equal the
// fresh values listed in hostParameters. If a default changes there, change it here too.
constexpr int gateNumSteps = 16;
constexpr float gateAttackMs = 2.0f;
constexpr float gateReleaseMs = 30.0f;
constexpr int gateNumSamples = 48000; // two beats: 6000 samples a step

// Maps a beat to a zero-based step. floor and the final correction matter before beat zero, where
// a cast alone rounds towards zero and % keeps the minus sign: beat -0.6 gives -2.4, floored to
// -3, and -3 + 16 is step 13.
int referenceStepIndex (double beat)
{
    auto index = static_cast<long long> (std::floor (beat * gateStepsPerBeat)) % gateNumSteps;
    return static_cast<int> (index < 0 ? index + gateNumSteps : index);
}

// Returns one gain per sample, shared by all channels. The gain follows its target through a
// one-pole smoother and starts fully open, so a case that begins on a closed step, such as beat
// 1.3 (index 5), expects the plug-in to fade from 1.0 as well.
std::vector<float> referenceGains (const AudioCase& audioCase)
{
    const auto sampleRate = static_cast<float> (hostSampleRate);
    // The share of the remaining distance kept per sample. An attack of 2 ms is 96 samples, so the
    // factor is exp(-1/96), about 0.9896, and after 96 samples about 37 % of the distance is left.
    const auto attackCoeff = std::exp (-1.0f / (gateAttackMs * 0.001f * sampleRate));
    const auto releaseCoeff = std::exp (-1.0f / (gateReleaseMs * 0.001f * sampleRate));
    const auto beatsPerSample = gateBpm / 60.0 / hostSampleRate;

    host::HostTransport transport (hostSampleRate, gateBpm, audioCase.startPpq);
    std::vector<float> gains;
    auto gain = 1.0f;

    for (auto blockStart = 0; blockStart < gateNumSamples; blockStart += audioCase.blockSize)
    {
        // The last block is cut short when the size does not divide the total: 144 blocks of 333
        // make 47952 samples, which leaves 48.
        const auto length = juce::jmin (audioCase.blockSize, gateNumSamples - blockStart);
        const auto blockPpq = transport.ppqPosition();

        for (auto i = 0; i < length; ++i)
        {
            const auto index = referenceStepIndex (blockPpq + i * beatsPerSample);
            // Indices count from 0 and the host's names from 1, so the odd indices here are "Step
            // 2", "Step 4" and so on, the ones the test closes.
            const auto level = index % 2 == 0 ? 1.0f : audioCase.closedLevel;
            // Depth scales how far a step pulls the gain down from 1.0. A level of 0.35 at depth
            // 0.5 gives 1 - 0.65 * 0.5 = 0.675; at depth 1.0 the target is the level itself.
            const auto target = 1.0f - (1.0f - level) * audioCase.depth;
            const auto coeff = gain < target ? attackCoeff : releaseCoeff;
            gain = target + (gain - target) * coeff;
            gains.push_back (gain);
        }

        transport.advance (length);
    }

    return gains;
}

/** A different tone on each channel, so that a swapped or duplicated channel shows. */
juce::AudioBuffer<float> testSignal (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> signal (numChannels, numSamples);

    for (auto ch = 0; ch < numChannels; ++ch)
    {
        // The left channel is 440 Hz at 0.8, the right one 330 Hz at 0.6.
        const auto amplitude = 0.8 - 0.2 * ch;
        const auto radiansPerSample = juce::MathConstants<double>::twoPi * (440.0 - 110.0 * ch) / hostSampleRate;

        for (auto i = 0; i < numSamples; ++i)
            signal.setSample (ch, i, static_cast<float> (amplitude * std::sin (radiansPerSample * i)));
    }

    return signal;
}

// Joins the fixture's fresh instance with a case from the table, so SetUp loads the plug-in anew
// for each AudioCase.
class HostGate : public HostInstance, public ::testing::WithParamInterface<AudioCase>
{
};

TEST_P (HostGate, MatchesTheGateRulesSampleForSample)
{
    const auto& audioCase = GetParam();
    const auto layout = audioCase.numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    ASSERT_TRUE (plugin->setBusesLayout (juce::AudioProcessor::BusesLayout{ { layout }, { layout } }));

    // Set the way a user types into the host's fields, so the values land on the parameters' grids.
    const auto type = [this] (const juce::String& name, float value, int decimals)
    {
        auto& hosted = parameter (name);
        hosted.setValue (hosted.getValueForText (juce::String (value, decimals)));
    };

    type ("Depth", audioCase.depth, 3);

    for (auto n = 2; n <= gateNumSteps; n += 2)
        type ("Step " + juce::String (n), audioCase.closedLevel, 2);

    plugin->prepareToPlay (hostSampleRate, hostBlockSize);

    const auto input = testSignal (audioCase.numChannels, gateNumSamples);
    // processInBlocks works in place, so the untouched input is kept for the comparison.
    auto output = input;
    // Start, tempo and block size must match those in referenceGains, so that both sides step
    // through the same block positions.
    host::HostTransport transport (hostSampleRate, gateBpm, audioCase.startPpq);
    host::processInBlocks (*plugin, output, transport, audioCase.blockSize);
    plugin->releaseResources();

    const auto gains = referenceGains (audioCase);
    // Leaves room for float rounding but not for a late step: the first release sample alone moves
    // the gain by about 0.0007.
    constexpr float tolerance = 1.0e-6f;

    for (auto ch = 0; ch < audioCase.numChannels; ++ch)
    {
        for (auto i = 0; i < gateNumSamples; ++i)
        {
            const auto expected = input.getSample (ch, i) * gains[static_cast<size_t> (i)];
            const auto actual = output.getSample (ch, i);

            // Written as a negated <= so that a NaN in the output fails too; a plain > would let
            // it through.
            if (!(std::abs (actual - expected) <= tolerance))
            {
                // FAIL returns from the test, so only the first wrong sample is reported instead
                // of thousands that follow from it.
                FAIL() << "channel " << ch << ", sample " << i << " (beat "
                       << audioCase.startPpq + i * gateBpm / 60.0 / hostSampleRate << "): the host hears " << actual
                       << " where the gate's rules give " << expected;
            }
        }
    }
}

// The positions and sizes put step changes inside blocks. From beat 3.6 the pattern wraps at beat
// 4, after 9600 samples, in the middle of a 1000-sample block; from -0.6 beat zero comes after
// 14400 samples, inside a block of 333.
const AudioCase audioCases[]{
    { "BarStartInPowerOfTwoBlocks", 0.0, 512, 2, 1.0f, 0.0f },
    { "AcrossThePatternEndInOddBlocks", 3.6, 1000, 2, 1.0f, 0.0f },
    { "PreRollBeforeBeatZero", -0.6, 333, 2, 1.0f, 0.0f },
    { "MonoTrackMidBar", 1.3, 480, 1, 1.0f, 0.0f },
    { "GhostNotesAtHalfDepthInFullBlocks", 12.0, hostBlockSize, 2, 0.5f, 0.35f },
};

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P (HostAudio, HostGate, ::testing::ValuesIn (audioCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (HostInstance, BypassedTrackPlaysUntouched)
{
    // Every step closed, so that anything short of a true bypass would silence the track.
    for (auto n = 1; n <= gateNumSteps; ++n)
        parameter ("Step " + juce::String (n)).setValue (0.0f);

    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr) << "the host has no bypass switch to turn on";
    bypass->setValue (1.0f);
    plugin->prepareToPlay (hostSampleRate, hostBlockSize);

    const auto input = testSignal (2, gateNumSamples);
    auto output = input;
    host::HostTransport transport (hostSampleRate, gateBpm, 0.0);
    host::processInBlocks (*plugin, output, transport, hostBlockSize);
    plugin->releaseResources();

    // Compared exactly, without the gate test's tolerance: a bypassed track must not change a
    // sample even by rounding.
    for (auto ch = 0; ch < 2; ++ch)
        EXPECT_TRUE (std::equal (input.getReadPointer (ch), input.getReadPointer (ch) + gateNumSamples,
                                 output.getReadPointer (ch)))
            << "with the host's bypass on, channel " << ch << " is still gated";
}

//==============================================================================
/** A setting far from the fresh one, typed in as a user types values into a host's fields. */
const std::array<std::pair<const char*, const char*>, 9> changedSetting{ {
    { "Rate", "1/8T" },
    { "Steps", "9" },
    { "Depth", "0.250" },
    { "Attack", "7.50" },
    { "Release", "120.00" },
    { "BPM", "93.5" },
    { "Sync", "Manual" },
    { "Step 3", "0.00" },
    { "Step 16", "0.35" },
} };

TEST_F (HostInstance, StateRestoresIntoAFreshInstance)
{
    for (const auto& [name, text] : changedSetting)
    {
        auto& hosted = parameter (name);
        hosted.setValue (hosted.getValueForText (text));
        // The text must come back just as typed, so the table has to use the plug-in's own format:
        // "0.250" for Depth, not "0.25". It also proves the change took effect before anything is
        // saved.
        ASSERT_EQ (hosted.getCurrentValueAsText(), text) << name << " does not take the value a user types";
    }

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    ASSERT_GT (saved.getSize(), 0u) << "the host saves nothing for Kavrel in its project";

    // A second instance, because the first already holds the changed values and would pass even if
    // restoring did nothing.
    auto restored = load();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    const auto& original = plugin->getParameters();
    const auto& reloaded = restored->getParameters();
    ASSERT_EQ (reloaded.size(), original.size());

    for (auto i = 0; i < original.size(); ++i)
    {
        SCOPED_TRACE (original[i]->getName (64));
        EXPECT_NEAR (reloaded[i]->getValue(), original[i]->getValue(), 1.0e-6f)
            << "a reopened project sounds different";
        EXPECT_EQ (reloaded[i]->getCurrentValueAsText(), original[i]->getCurrentValueAsText())
            << "a reopened project shows a different setting";
    }

    juce::MemoryBlock resaved;
    restored->getStateInformation (resaved);
    // Compares the two blocks byte for byte, so the saved state may hold nothing that differs from
    // one save to the next.
    EXPECT_EQ (resaved, saved) << "saving a reopened project changes it although nothing was touched";
}
} // namespace
} // namespace kavrel::test
