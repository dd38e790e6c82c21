/*
 * Loads the plug-in through Lv2Plugin and checks it from the host's side: what a menu choice
 * stores, which values the choices carry, and how the bypass acts on audio, saved state and
 * messages to the host. The choice tests take their values from the plug-in's own description,
 * send them back as a host would and compare the saved state with a table of labels. The bypass
 * tests share a fixture that sets a gating pattern, plays sines through it and measures the
 * difference. Its plug-in and sample position carry on from one runBlocks call to the next, so the
 * order of calls within a test matters.
 */
#include "HermeticHome.h"
#include "Lv2Host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>

using kavrel::lv2::Lv2Plugin;
using kavrel::lv2::ParameterDescription;

namespace
{
// A parameter's URI is this URI, a colon and the parameter's id, which is how the tests below
// match descriptions and sent messages.
const std::string pluginUri = KAVREL_LV2_URI;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// The variable exists for its initialiser, which registers the environment before the tests start;
// GoogleTest then owns and deletes the object.
const auto* const hermeticHome = ::testing::AddGlobalTestEnvironment (new kavrel::hosts::HermeticHome);

// Matches the whole URI, so an id that is only part of another, such as step1 and step10, cannot
// be confused with it. The result is a copy and outlives the temporary list a caller passes in.
std::optional<ParameterDescription> findParameter (const std::vector<ParameterDescription>& parameters,
                                                   const std::string& id)
{
    for (const auto& parameter : parameters)
        if (parameter.uri == pluginUri + ":" + id)
            return parameter;

    return std::nullopt;
}

//==============================================================================
/** A choice parameter and the labels of its choices in the order the plug-in stores them: what a
    host's menu shows and what a saved project holds are the plug-in's contract with its users. */
struct Enumeration
{
    const char* id;
    std::vector<std::string> labels;
};

// GoogleTest finds this by argument-dependent lookup and prints the id in failures in place of the
// struct's raw bytes.
void PrintTo (const Enumeration& enumeration, std::ostream* os) { *os << enumeration.id; }

// The position of a label is the value the state must hold for it: "1/8T" is entry 2 of rate, so a
// stored 2.0 reads back as "1/8T".
const Enumeration enumerations[] = {
    { "rate", { "1/4", "1/8", "1/8T", "1/16", "1/16T", "1/32" } },
    { "sync", { "Host", "Manual" } },
    { "bypass", { "Off", "On" } },
};

class Lv2Enumeration : public ::testing::TestWithParam<Enumeration>
{
};

// Goes from label to value to stored index and back to a label. If the point labelled "1/16"
// stores 3, labels[3] is "1/16" and the test passes; if it stored 4, the user would get "1/16T"
// and the test fails.
TEST_P (Lv2Enumeration, EachScalePointStoresTheChoiceItIsLabelled)
{
    const auto& enumeration = GetParam();

    Lv2Plugin plugin (pluginUri, sampleRate, blockSize);
    ASSERT_TRUE (plugin.isValid()) << "an LV2 host could not load Kavrel: " << plugin.error();

    const auto parameter = findParameter (plugin.describeParameters(), enumeration.id);
    ASSERT_TRUE (parameter.has_value()) << "an LV2 host finds no parameter \"" << enumeration.id
                                        << "\" among Kavrel's patch:writable parameters";
    // The loop below walks only the points the plug-in describes, so a choice missing from them
    // would go unnoticed without this check.
    ASSERT_EQ (parameter->scalePoints.size(), enumeration.labels.size())
        << "an LV2 host's menu for " << enumeration.id << " shows a different number of choices than Kavrel has";

    std::vector<float> left (blockSize), right (blockSize);

    for (const auto& [label, value] : parameter->scalePoints)
    {
        // What a host sends when the user picks the entry from the menu it built from the scale points.
        plugin.setParameter (enumeration.id, value);
        // A parameter message reaches an LV2 plug-in while it runs, so a block is processed before
        // the state is read. The buffers hold silence, as only the stored value matters here.
        plugin.run (left.data(), right.data(), blockSize, std::optional<kavrel::lv2::HostPosition>(), {});

        const auto chunk = plugin.stateChunk();
        ASSERT_FALSE (chunk.empty()) << "the LV2 saved no state a host could store in its project";
        const auto stored = kavrel::lv2::storedParameter (chunk, enumeration.id);
        ASSERT_TRUE (stored.has_value()) << "the saved state has no " << enumeration.id;

        // Rounds to the nearest index, since a cast alone would turn 2.9999 into 2.
        const auto index = static_cast<long> (std::lround (*stored));
        // The bounds are checked before indexing: rate accepts 0 to 5, and -1 or 6 becomes a text
        // that equals no label, so the comparison fails with the value in its message.
        const auto storedLabel = index >= 0 && index < static_cast<long> (enumeration.labels.size())
                                     ? enumeration.labels[static_cast<size_t> (index)]
                                     : "a value out of range (" + std::to_string (*stored) + ")";

        EXPECT_EQ (storedLabel, label) << "picking \"" << label << "\" for " << enumeration.id
                                       << " in an LV2 host's menu (it sends " << value << ") sets " << storedLabel
                                       << ": the user gets another choice than the one they picked";
    }
}

// The id becomes the end of the test's name, so each id must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P (Choices, Lv2Enumeration, ::testing::ValuesIn (enumerations),
                          [] (const ::testing::TestParamInfo<Enumeration>& paramInfo)
                          { return std::string (paramInfo.param.id); });

TEST (Lv2Parameters, EveryScalePointIsAPlainValueWithinTheRange)
{
    Lv2Plugin plugin (pluginUri, sampleRate, blockSize);
    ASSERT_TRUE (plugin.isValid()) << "an LV2 host could not load Kavrel: " << plugin.error();

    const auto parameters = plugin.describeParameters();
    ASSERT_EQ (parameters.size(), 24u) << "an LV2 host does not find Kavrel's 24 parameters in its bundle";
    auto enumerationsFound = 0;

    for (const auto& parameter : parameters)
    {
        if (parameter.scalePoints.empty())
            continue;

        ++enumerationsFound;
        EXPECT_TRUE (parameter.enumeration) << parameter.uri << " has scale points but is not an lv2:enumeration";
        // Stops the test here because the loop below dereferences both limits.
        ASSERT_TRUE (parameter.minimum.has_value() && parameter.maximum.has_value())
            << parameter.uri << " has no lv2:minimum or lv2:maximum: a host cannot draw its control";

        for (const auto& [label, value] : parameter.scalePoints)
        {
            EXPECT_TRUE (value >= *parameter.minimum && value <= *parameter.maximum)
                << parameter.uri << ": the choice \"" << label << "\" is at " << value << ", outside "
                << *parameter.minimum << ".." << *parameter.maximum
                << ": a host's menu shows a choice its control cannot reach";

            // A choice is stored as its whole-number index: a fraction lands on a neighbouring choice.
            EXPECT_EQ (value, std::round (value)) << parameter.uri << ": the choice \"" << label << "\" is at " << value
                                                  << ", not a whole number: the plug-in stores it as another choice";
        }
    }

    // Only the number is checked here; Lv2Enumeration fails unless each of the three named
    // parameters has its scale points.
    EXPECT_EQ (enumerationsFound, 3) << "an LV2 host shows menus for other parameters than bypass, rate and sync";
}

//==============================================================================
/** A gate running on its own clock with a pattern that closes every other step, fed a signal that
    shows whether a block passed untouched. */
class Lv2Bypass : public ::testing::Test
{
protected:
    // A fatal failure here keeps GoogleTest from running the test body, so no test plays audio
    // through a plug-in that did not load.
    void SetUp() override
    {
        ASSERT_TRUE (plugin.isValid()) << "an LV2 host could not load Kavrel: " << plugin.error();
        // Entry 1 of sync is "Manual", so the gate runs although runBlocks passes no host
        // position.
        plugin.setParameter ("sync", 1.0f);
        plugin.setParameter ("bpm", 140.0f);
        // Entry 3 of rate is "1/16": at 140 BPM that lasts 48000 * 60 / 140 / 4, about 5143
        // samples or ten blocks.
        plugin.setParameter ("rate", 3.0f);
        plugin.setParameter ("numSteps", 4.0f);
        plugin.setParameter ("depth", 1.0f);
        plugin.setParameter ("attack", 0.1f);
        plugin.setParameter ("release", 0.1f);

        for (auto n = 1; n <= 16; ++n)
            plugin.setParameter ("step" + std::to_string (n), n % 2 == 1 ? 1.0f : 0.0f);
    }

    /** How some blocks came out: the largest change to the signal, the samples the gate closed, and
        the blocks in which the plug-in told the host about its bypass parameter. */
    struct Blocks
    {
        float largestChange = 0.0f;
        long closedSamples = 0;
        // Counts blocks, not messages: several bypass messages in one block add one.
        int blocksSendingBypass = 0;
    };

    // Plays count blocks and sums up how they differ from their input. The position advances with
    // each block and is kept between calls, so the sines run on without a jump.
    Blocks runBlocks (int count)
    {
        Blocks result;

        for (auto b = 0; b < count; ++b, samplesPlayed += blockSize)
        {
            std::vector<float> left (blockSize), right (blockSize);

            for (auto i = 0; i < blockSize; ++i)
            {
                const auto t = static_cast<double> (samplesPlayed + i) / sampleRate;
                // The channels differ in frequency and level, so swapped or mixed channels would
                // also show up as a change.
                left[static_cast<size_t> (i)] = static_cast<float> (0.5 * std::sin (2.0 * M_PI * 220.0 * t));
                right[static_cast<size_t> (i)] = static_cast<float> (0.4 * std::sin (2.0 * M_PI * 331.0 * t));
            }

            // The plug-in writes its output over its input, so the input is copied first for the
            // comparison.
            const auto inLeft = left, inRight = right;
            plugin.run (left.data(), right.data(), blockSize, std::optional<kavrel::lv2::HostPosition>(), {});

            for (size_t i = 0; i < static_cast<size_t> (blockSize); ++i)
            {
                result.largestChange = std::max (
                    { result.largestChange, std::abs (left[i] - inLeft[i]), std::abs (right[i] - inRight[i]) });

                // Quiet input is left out, because near a zero crossing the output is small even
                // with the gate open. An input of 0.4 counts as closed when the output is below
                // 0.02.
                if (std::abs (inLeft[i]) > 0.1f && std::abs (left[i]) < 0.05f * std::abs (inLeft[i]))
                    ++result.closedSamples;
            }

            for (const auto& sent : plugin.parametersSentInLastBlock())
                if (sent.uri == pluginUri + ":bypass")
                {
                    ++result.blocksSendingBypass;
                    break;
                }
        }

        return result;
    }

    // Empty when the state has no bypass, which then compares unequal to either expected value.
    std::optional<float> storedBypass() { return kavrel::lv2::storedParameter (plugin.stateChunk(), "bypass"); }

    // GoogleTest builds a new fixture for each test, so no bypass or position carries over from
    // another test.
    Lv2Plugin plugin{ pluginUri, sampleRate, blockSize };
    long samplesPlayed = 0;

    // A block after a change of the bypass may fade between the gated and the dry signal.
    static constexpr int fadeBlocks = 1;
    // About two seconds: every closed step of the pattern many times over.
    static constexpr int manyBlocks = 200;
};

TEST_F (Lv2Bypass, TheEnabledPortBypassesAndTheSavedStateSaysSo)
{
    // Twenty blocks are 10240 samples, close to two 1/16 steps, enough to meet a closed one. A
    // gate that never closed would also leave the audio unchanged and look bypassed.
    ASSERT_GT (runBlocks (20).closedSamples, 0) << "the pattern did not gate: nothing below shows a bypass";

    plugin.setEnabledPort (0.0f);
    // The result is dropped on purpose: a fade in this block would break the exact comparison with
    // zero that follows.
    runBlocks (fadeBlocks);
    EXPECT_EQ (runBlocks (manyBlocks).largestChange, 0.0f)
        << "with the host's bypass switch (lv2:enabled 0) on, the audio still changes: the plug-in does not bypass";
    EXPECT_EQ (storedBypass(), std::optional<float> (1.0f))
        << "the project saved while the host bypasses the plug-in does not say bypassed";

    plugin.setEnabledPort (1.0f);
    runBlocks (fadeBlocks);
    EXPECT_GT (runBlocks (manyBlocks).closedSamples, 0)
        << "switching the host's bypass off again (lv2:enabled 1) does not bring the gate back";
    EXPECT_EQ (storedBypass(), std::optional<float> (0.0f))
        << "the project saved after the host's bypass was switched off still says bypassed";
}

// The host's port keeps its value of 1 through all these blocks, so a plug-in that copied the port
// into its bypass on every run would undo the parameter and fail here.
TEST_F (Lv2Bypass, APatchSetOfBypassHoldsWhileTheEnabledPortStaysOn)
{
    ASSERT_GT (runBlocks (20).closedSamples, 0) << "the pattern did not gate: nothing below shows a bypass";

    // The host's own switch stays on (lv2:enabled 1); the plug-in's Bypass parameter is switched on.
    plugin.setParameter ("bypass", 1.0f);
    runBlocks (fadeBlocks);
    EXPECT_EQ (runBlocks (manyBlocks).largestChange, 0.0f)
        << "after the Bypass parameter was switched on from the host's parameter list, the audio is still gated: "
           "the enabled port overrides it";
    EXPECT_EQ (storedBypass(), std::optional<float> (1.0f))
        << "the Bypass parameter switched on from the host does not stay on: the saved project says not bypassed";

    plugin.setParameter ("bypass", 0.0f);
    runBlocks (fadeBlocks);
    EXPECT_GT (runBlocks (manyBlocks).closedSamples, 0)
        << "switching the Bypass parameter off from the host does not bring the gate back";
    EXPECT_EQ (storedBypass(), std::optional<float> (0.0f)) << "the Bypass parameter switched off still saves as on";
}

// No block is skipped after a change, so messages sent around it are counted too. The limits of 2
// and 3 in 200 blocks leave room for those, while a message in every block would give 200.
TEST_F (Lv2Bypass, TheBypassIsToldToTheHostOnlyWhenItChanges)
{
    // A few messages around each change are fine; one in every block floods the host's automation.
    const auto steady = runBlocks (manyBlocks);
    plugin.setEnabledPort (0.0f);
    const auto bypassed = runBlocks (manyBlocks);
    plugin.setEnabledPort (1.0f);
    const auto back = runBlocks (manyBlocks);

    EXPECT_LE (steady.blocksSendingBypass, 2)
        << "the plug-in sent its bypass to the host in " << steady.blocksSendingBypass << " of " << manyBlocks
        << " blocks while nothing changed: the host records automation the user never made";
    EXPECT_LE (bypassed.blocksSendingBypass, 3) << "after the host bypassed the plug-in, it sent its bypass back in "
                                                << bypassed.blocksSendingBypass << " of " << manyBlocks << " blocks";
    EXPECT_LE (back.blocksSendingBypass, 3)
        << "after the host's bypass was switched off, the plug-in sent its bypass back in " << back.blocksSendingBypass
        << " of " << manyBlocks << " blocks";
}
} // namespace
