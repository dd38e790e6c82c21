/*
 * Checks the factory preset bank, first as a plain table and then through a processor that loads
 * presets from it. The loading tests build their own processor, apply a preset by index and read
 * the parameters back, so they cover the path from table to parameter and not just the data. They
 * also pin down what loading must leave alone and how it is reported to a host.
 */
#include "TestHelpers.h"

#include <set>

// The product's own types.
using kavrel::KavrelProcessor;
using kavrel::PresetManager;

using namespace kavrel::test;

namespace
{
/** Counts what a host is told while a preset is applied. */
struct HostNotifications : juce::AudioProcessorListener
{
    // Value changes and gestures are counted apart, so a write made without its begin and end
    // shows up as unequal totals.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestureBegins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestureEnds; }

    int changes = 0, gestureBegins = 0, gestureEnds = 0;
};

// The name is a property of the state tree, not a parameter, so allValues() does not cover it and
// tests compare it separately.
juce::String presetName (KavrelProcessor& processor)
{
    return processor.apvts.state.getProperty ("presetName").toString();
}

// Takes the values as the parameters hold them, without converting to plain units, so two
// snapshots can be compared exactly.
std::vector<float> allValues (KavrelProcessor& processor)
{
    std::vector<float> values;

    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());

    return values;
}
} // namespace

TEST (FactoryBank, HoldsFortyThreeUniquelyNamedPatterns)
{
    const auto& bank = PresetManager::factory();
    ASSERT_EQ (bank.size(), 43u);

    std::set<std::string> names;

    for (const auto& preset : bank)
    {
        // Names go in as strings, so equal text counts as a duplicate even at different addresses.
        // A duplicate would leave the set smaller than 43.
        names.insert (preset.name);
        const auto length = std::strlen (preset.pattern);
        // Patterns may be shorter than the sixteen steps they fill; the next test checks how they
        // are repeated.
        EXPECT_TRUE (length == 8 || length == 12 || length == 15 || length == 16) << preset.name;
        EXPECT_TRUE (preset.rate >= 0 && preset.rate <= 5 && preset.steps >= 2 && preset.steps <= 16) << preset.name;
    }

    EXPECT_EQ (names.size(), 43u);
    EXPECT_STREQ (bank[0].name, "Init (All Open)");
    EXPECT_STREQ (bank[42].name, "Hard Trance Stab");
}

TEST (FactoryBank, PatternsFillAllSixteenStepsByRepeating)
{
    // The steps field is the expected step count, while levels lists all sixteen steps, including
    // those beyond that count.
    struct Case
    {
        int index;
        const char* name;
        float rate, steps, depth, attack, release;
        std::vector<float> levels;
    };

    // Triplet Bounce shows the repeat: it has 12 steps, and its levels 13 to 16 are 1, 0, 1, 1,
    // the same as levels 1 to 4. Gated Pad 1/8 has 8, and its second half equals its first.
    const Case cases[] = {
        { 0, "Init (All Open)", 3, 16, 1.0f, 2.0f, 30.0f, std::vector<float> (16, 1.0f) },
        { 6,
          "Ghost Note Groove",
          3,
          16,
          1.0f,
          2.0f,
          25.0f,
          { 1, 0.35f, 0.65f, 0.35f, 1, 0.35f, 0.65f, 0.35f, 1, 0.35f, 0.65f, 0.35f, 1, 0.35f, 0.65f, 0.35f } },
        { 8, "Gated Pad 1/8", 1, 8, 0.9f, 12.0f, 90.0f, { 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 1 } },
        { 10, "Triplet Bounce", 2, 12, 1.0f, 4.0f, 40.0f, { 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1 } },
        { 20,
          "Psy Rolling Bass",
          4,
          12,
          1.0f,
          1.0f,
          15.0f,
          { 1, 0.65f, 1, 0.65f, 1, 0.65f, 1, 0.65f, 1, 0.65f, 1, 0.65f, 1, 0.65f, 1, 0.65f } },
        { 37,
          "Classic 16th Acentos",
          3,
          16,
          1.0f,
          2.0f,
          25.0f,
          { 1, 0.65f, 0, 1, 0.65f, 0, 1, 0.65f, 0, 1, 0.65f, 0, 1, 0.65f, 0, 1 } },
        { 41, "Reverse Swell Gate", 3, 16, 0.8f, 90.0f, 250.0f, { 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0 } },
    };

    for (const auto& c : cases)
    {
        // A new processor for each case, so a parameter the preset fails to write cannot pass on a
        // value left by the case before.
        KavrelProcessor processor;
        processor.presetManager.loadFactory (c.index);

        EXPECT_EQ (presetName (processor), c.name);
        EXPECT_FLOAT_EQ (plainValue (processor, ParamIDs::rate), c.rate) << c.name;
        EXPECT_FLOAT_EQ (plainValue (processor, ParamIDs::numSteps), c.steps) << c.name;
        EXPECT_NEAR (plainValue (processor, ParamIDs::depth), c.depth, 1.0e-6f) << c.name;
        EXPECT_NEAR (plainValue (processor, ParamIDs::attack), c.attack, 1.0e-4f) << c.name;
        EXPECT_NEAR (plainValue (processor, ParamIDs::release), c.release, 1.0e-4f) << c.name;

        // Step IDs count from 1 and the expected levels from 0, hence the n - 1.
        for (auto n = 1; n <= 16; ++n)
            EXPECT_NEAR (plainValue (processor, ParamIDs::step (n)), c.levels[(size_t) n - 1], 1.0e-6f)
                << c.name << ", step " << n;
    }
}

TEST (FactoryBank, IndicesOutsideTheBankChangeNothing)
{
    KavrelProcessor processor;
    // A known preset is loaded and then edited, so that any reload or fallback would show:
    // reloading preset 12 would undo the edited depth, and another preset would change the name.
    processor.presetManager.loadFactory (12);
    setPlain (processor, ParamIDs::depth, 0.42f);
    const auto before = allValues (processor);

    // The last valid index is 42, so -1 and 43 are the nearest misses on either side; the integer
    // limits cover the extremes.
    for (const auto index : { -1, 43, 44, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
    {
        processor.presetManager.loadFactory (index);
        EXPECT_EQ (allValues (processor), before) << "index " << index;
        EXPECT_EQ (presetName (processor), "Uplifting Sidechain") << "index " << index;
    }
}

TEST (FactoryBank, PresetsForceHostSyncAndLeaveTempoAndBypassAlone)
{
    KavrelProcessor processor;
    // Sync starts at the opposite of the expected 0, so the check passes only if loading writes
    // it. Tempo and bypass get values that a preset writing them would be likely to disturb.
    setPlain (processor, ParamIDs::sync, 1.0f);
    setPlain (processor, ParamIDs::bpm, 97.5f);
    setPlain (processor, ParamIDs::bypass, 1.0f);

    processor.presetManager.loadFactory (24);

    EXPECT_FLOAT_EQ (plainValue (processor, ParamIDs::sync), 0.0f) << "every factory preset follows the host";
    EXPECT_FLOAT_EQ (plainValue (processor, ParamIDs::bpm), 97.5f) << "the manual tempo is the user's";
    EXPECT_FLOAT_EQ (plainValue (processor, ParamIDs::bypass), 1.0f) << "a preset never switches bypass";
}

TEST (FactoryBank, EveryApplicationIsTwentyTwoHostGestures)
{
    KavrelProcessor processor;
    HostNotifications notifications;
    processor.addListener (&notifications);

    // The 22 are the sixteen step levels plus rate, step count, depth, attack, release and sync.
    processor.presetManager.loadFactory (3);
    EXPECT_EQ (notifications.gestureBegins, 22);
    EXPECT_EQ (notifications.gestureEnds, 22);
    EXPECT_EQ (notifications.changes, 22);

    // No value differs this time, yet the total must go from 22 to 44, so loading may not skip
    // parameters that already match.
    processor.presetManager.loadFactory (3);
    EXPECT_EQ (notifications.gestureBegins, 44) << "re-applying the current preset writes everything again";
    EXPECT_EQ (presetName (processor), "Uplifting Chop");

    // The listener is a local that is destroyed before the processor, so it is taken off first.
    processor.removeListener (&notifications);
}
