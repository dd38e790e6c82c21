/*
 * Pins down the processor's parameters as a host and a saved project see them. One test walks the
 * host's list by index and checks identity, the next looks parameters up by ID and checks ranges,
 * defaults and texts, and the last two convert or set values and read back the result. Each test
 * builds its own processor, so no value carries over. Two scales meet here: getDefaultValue,
 * getText and setValueNotifyingHost work with normalised values from 0 to 1, while the tables and
 * plainValue use plain units.
 */
#include "TestHelpers.h"

// The product's own type.
using kavrel::KavrelProcessor;

using namespace kavrel::test;

namespace
{
// The index must lie inside the list and the entry must be a RangedAudioParameter, since the
// cast's result is dereferenced at once. The cast is needed because the list holds base-class
// pointers, which do not offer paramID.
juce::RangedAudioParameter& parameterAt (KavrelProcessor& processor, int index)
{
    return *dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
}
} // namespace

/** The IDs, their order and the host IDs derived from them are stored in users' projects. */
TEST (Parameters, IdsNamesOrderAndHostIdsNeverChange)
{
    struct Expected
    {
        const char* id;
        const char* name;
        juce::uint32 hostId; // the VST3 parameter ID a host stores: the ID's hash, top bit cleared
    };

    // A row's position is the host index it is compared with. The hash multiplies by 31 and adds
    // the next character code: bpm gives 98, then 98 * 31 + 112 = 3150, then 3150 * 31 + 109 =
    // 97759, which is 0x17ddf. So step1 to step9 get consecutive numbers and step10 jumps.
    const Expected expected[] = {
        { "bypass", "Bypass", 0x2e186ce8 },  { "rate", "Rate", 0x00354ce0 },      { "numSteps", "Steps", 0x0ec27b41 },
        { "depth", "Depth", 0x05b0cac3 },    { "attack", "Attack", 0x2c1eee48 },  { "release", "Release", 0x41012807 },
        { "bpm", "BPM", 0x00017ddf },        { "sync", "Sync", 0x00361a9b },      { "step1", "Step 1", 0x068ad2e5 },
        { "step2", "Step 2", 0x068ad2e6 },   { "step3", "Step 3", 0x068ad2e7 },   { "step4", "Step 4", 0x068ad2e8 },
        { "step5", "Step 5", 0x068ad2e9 },   { "step6", "Step 6", 0x068ad2ea },   { "step7", "Step 7", 0x068ad2eb },
        { "step8", "Step 8", 0x068ad2ec },   { "step9", "Step 9", 0x068ad2ed },   { "step10", "Step 10", 0x4acf89eb },
        { "step11", "Step 11", 0x4acf89ec }, { "step12", "Step 12", 0x4acf89ed }, { "step13", "Step 13", 0x4acf89ee },
        { "step14", "Step 14", 0x4acf89ef }, { "step15", "Step 15", 0x4acf89f0 }, { "step16", "Step 16", 0x4acf89f1 },
    };

    KavrelProcessor processor;
    // This must stop the test: with fewer parameters the loop would run past the list, with more
    // the extra ones would go unchecked.
    ASSERT_EQ (processor.getParameters().size(), 24);

    for (auto i = 0; i < 24; ++i)
    {
        auto& parameter = parameterAt (processor, i);
        EXPECT_EQ (parameter.paramID, expected[i].id) << "host index " << i;
        EXPECT_EQ (parameter.getName (64), expected[i].name) << "host index " << i;
        EXPECT_EQ (parameter.getVersionHint(), 1) << expected[i].id;
        EXPECT_TRUE (parameter.isAutomatable()) << expected[i].id;
        EXPECT_FALSE (parameter.isMetaParameter()) << expected[i].id;
        EXPECT_EQ (static_cast<juce::uint32> (parameter.paramID.hashCode()) & 0x7fffffffu, expected[i].hostId)
            << "the host ID of " << expected[i].id << " moved: saved automation would no longer match";
    }
}

TEST (Parameters, DefaultsRangesTextsAndLabels)
{
    struct Expected
    {
        const char* id;
        float minimum, maximum, defaultValue;
        const char* defaultText;
        const char* label;
    };

    const Expected expected[] = {
        { "bypass", 0.0f, 1.0f, 0.0f, "Off", "" },      { "rate", 0.0f, 5.0f, 3.0f, "1/16", "" },
        { "numSteps", 2.0f, 16.0f, 16.0f, "16", "" },   { "depth", 0.0f, 1.0f, 1.0f, "1.000", "" },
        { "attack", 0.1f, 100.0f, 2.0f, "2.00", "ms" }, { "release", 0.1f, 500.0f, 30.0f, "30.00", "ms" },
        { "bpm", 40.0f, 240.0f, 120.0f, "120.0", "" },  { "sync", 0.0f, 1.0f, 0.0f, "Host", "" },
        { "step1", 0.0f, 1.0f, 1.0f, "1.00", "" },      { "step2", 0.0f, 1.0f, 0.0f, "0.00", "" },
        { "step6", 0.0f, 1.0f, 1.0f, "1.00", "" },      { "step7", 0.0f, 1.0f, 0.0f, "0.00", "" },
        { "step15", 0.0f, 1.0f, 0.0f, "0.00", "" },     { "step16", 0.0f, 1.0f, 1.0f, "1.00", "" },
    };

    KavrelProcessor processor;

    for (const auto& e : expected)
    {
        auto* parameter = processor.apvts.getParameter (e.id);
        ASSERT_NE (parameter, nullptr) << e.id;
        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, e.minimum) << e.id;
        EXPECT_FLOAT_EQ (range.end, e.maximum) << e.id;
        // The default comes back normalised, so it is converted before the comparison: numSteps
        // reports 1.0, the top of 2 to 16, which converts to 16.
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getDefaultValue()), e.defaultValue) << e.id;
        EXPECT_EQ (parameter->getText (parameter->getDefaultValue(), 32), e.defaultText) << e.id;
        EXPECT_EQ (parameter->getLabel(), e.label) << e.id;
    }

    EXPECT_EQ (processor.apvts.getParameter ("Numsteps"), nullptr) << "IDs are case sensitive";
    EXPECT_EQ (processor.apvts.getParameter ("step0"), nullptr);
    EXPECT_EQ (processor.apvts.getParameter ("step17"), nullptr);
}

TEST (Parameters, SkewedTimesAndWholeStepCounts)
{
    KavrelProcessor processor;
    auto* attack = processor.apvts.getParameter (ParamIDs::attack);
    auto* release = processor.apvts.getParameter (ParamIDs::release);
    auto* steps = processor.apvts.getParameter (ParamIDs::numSteps);

    // The midpoints fit a skew of 0.4: 0.5 to the power 1 / 0.4 is about 0.1768, and 0.1 + 99.9 *
    // 0.1768 is about 17.76 ms, far below the linear middle of about 50.
    EXPECT_NEAR (attack->convertFrom0to1 (0.5f), 17.76f, 0.005f);
    EXPECT_NEAR (release->convertFrom0to1 (0.5f), 88.47f, 0.005f);
    EXPECT_NEAR (attack->getDefaultValue(), 0.205f, 0.001f);
    EXPECT_NEAR (release->getDefaultValue(), 0.324f, 0.001f);

    steps->setValueNotifyingHost (steps->convertTo0to1 (7.6f));
    EXPECT_FLOAT_EQ (plainValue (processor, ParamIDs::numSteps), 8.0f) << "the step count only takes whole numbers";
    // A value past the end is held at the maximum of 16.
    steps->setValueNotifyingHost (steps->convertTo0to1 (40.0f));
    EXPECT_FLOAT_EQ (plainValue (processor, ParamIDs::numSteps), 16.0f);
}

TEST (Parameters, ANewInstancePlaysThePresetNotTheDefaults)
{
    KavrelProcessor processor;
    EXPECT_FLOAT_EQ (plainValue (processor, "step2"), 1.0f) << "a new instance starts on Init (All Open)";

    auto* step2 = processor.apvts.getParameter ("step2");
    // The default is already normalised, so it goes in without convertTo0to1.
    step2->setValueNotifyingHost (step2->getDefaultValue());
    EXPECT_FLOAT_EQ (plainValue (processor, "step2"), 0.0f) << "a host's reset to default uses the table default";
}
