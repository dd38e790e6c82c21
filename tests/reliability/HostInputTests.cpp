#include "TestHelpers.h"

#include <limits>

// The product's own type.
using kavrel::KavrelProcessor;

using namespace kavrel::test;

// Inputs the fuzz targets found (their files are kept in fuzz/corpus/), pinned here as plain cases.
// The damaged texts among them are in StateXmlTests.cpp, tried as a chunk and as a preset file.

namespace
{
void restore (KavrelProcessor& processor, const juce::MemoryBlock& chunk)
{
    processor.setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
}
} // namespace

//==============================================================================
/** The parameter container writes a value back only when a parameter changes, so a child whose
    value was missing or unusable, for a parameter that already had the value it falls back to,
    used to be saved exactly as it came: the project then held a PARAM without a value (or with
    "abc"), and its bytes depended on what the instance had done before. */
TEST (StateRestore, ChildrenWithoutAUsableValueAreSavedWithTheValueInUse)
{
    struct Case
    {
        const char* name;
        const char* xml;
        const char* id;
        float valueBefore; // already the value the child falls back to
    };

    const Case cases[] = {
        { "no value, at the default", R"(<PARAMS presetName="P"><PARAM id="numSteps"/></PARAMS>)", ParamIDs::numSteps,
          16.0f },
        { "out of range, at the limit", R"(<PARAMS presetName="P"><PARAM id="depth" value="7"/></PARAMS>)",
          ParamIDs::depth, 1.0f },
        { "not a number, at zero", R"(<PARAMS presetName="P"><PARAM id="depth" value="abc"/></PARAMS>)",
          ParamIDs::depth, 0.0f },
        { "NaN, at the default", R"(<PARAMS presetName="P"><PARAM id="attack" value="nan"/></PARAMS>)",
          ParamIDs::attack, 2.0f },
        { "empty, at the lowest", R"(<PARAMS presetName="P"><PARAM id="bpm" value=""/></PARAMS>)", ParamIDs::bpm,
          40.0f },
        // JUCE's number reader overflows an int on this exponent (UndefinedBehaviorSanitizer stops
        // there; found by the user preset fuzz target): it counts as no value.
        { "an exponent JUCE overflows on",
          R"(<PARAMS presetName="P"><PARAM id="depth" value="1e9999999999"/></PARAMS>)", ParamIDs::depth, 1.0f },
    };

    for (const auto& c : cases)
    {
        KavrelProcessor processor;
        setPlain (processor, c.id, c.valueBefore);
        saveState (processor); // nothing is left waiting to be written to the tree

        restore (processor, chunkAround (c.xml));
        const auto saved = saveState (processor);

        const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8,
                                                                 static_cast<int> (saved.getSize() - 9)));
        ASSERT_NE (xml, nullptr) << c.name;

        for (auto* child : xml->getChildIterator())
        {
            const auto id = child->getStringAttribute ("id");
            ASSERT_TRUE (child->hasAttribute ("value"))
                << c.name << ": the project would keep " << id << " without a value";
            EXPECT_EQ (static_cast<float> (child->getDoubleAttribute ("value")), plainValue (processor, id))
                << c.name << ": the project would keep another " << id << " than the one playing";
        }

        KavrelProcessor fresh;
        restore (fresh, saved);
        EXPECT_EQ (saveState (fresh), saved) << c.name << ": reopening the project does not give the same state";
    }
}

//==============================================================================
/** A sample rate so small that the clock's step per sample is infinite made the first sample's
    position NaN; NaN is unequal to itself, so the step search never finished its block and the
    host's audio thread hung (found by the host block fuzz target). */
TEST (HostClock, ANonsenseSampleRateStillFinishesEveryBlock)
{
    for (const auto rate : { std::numeric_limits<double>::denorm_min(), 1.0e-310, 1.0e-300 })
    {
        GateRig rig (rate);
        rig.playHead.report (true, 120.0, 1.5);

        for (const auto numSamples : { 1, 2, 64, 2048 })
            for (const auto sample : rig.process (numSamples))
                ASSERT_TRUE (sample >= 0.0f && sample <= 1.0f) << "sample rate " << rate;

        EXPECT_TRUE (rig.step() >= 0 && rig.step() < 16) << "sample rate " << rate;
    }

    float channel[64]{};
    float* channels[] = { channel };
    const float levels[16]{};
    auto gain = 1.0f;
    const auto infinite = std::numeric_limits<double>::infinity();
    kavrel::gate::runGate (channels, 1, 64, { 0.0, infinite, 4.0, 16 }, levels, 1.0f, 0.5f, 0.5f, gain);
    SUCCEED() << "a clock of NaN and infinite positions finishes its block";
}

//==============================================================================
/** A tempo the editor's float cannot hold was published as infinity or 0 BPM (found by the host
    block fuzz target); such a tempo now counts as not reported, like NaN or a negative one. */
TEST (HostClock, ATempoTheDisplayCannotHoldCountsAsNotReported)
{
    struct Case
    {
        double hostBpm;
        float shownBpm;
    };

    const Case cases[] = {
        { 1.0e300, 120.0f },  { std::numeric_limits<double>::max(), 120.0f },        { 3.5e38, 120.0f },
        { 1.0e-300, 120.0f }, { std::numeric_limits<double>::denorm_min(), 120.0f }, { 1.0e-39, 120.0f },
        { 1.0e30, 1.0e30f }, // absurd, but the display can show it
        { 0.001, 0.001f },
    };

    for (const auto& c : cases)
    {
        GateRig rig;
        rig.playHead.report (true, c.hostBpm, 0.0);
        const auto out = rig.process (512);

        EXPECT_FLOAT_EQ (rig.bpm(), c.shownBpm) << "host tempo " << c.hostBpm;
        EXPECT_TRUE (std::isfinite (rig.bpm()) && rig.bpm() > 0.0f) << "host tempo " << c.hostBpm;

        for (const auto sample : out)
            ASSERT_TRUE (sample >= 0.0f && sample <= 1.0f) << "host tempo " << c.hostBpm;
    }
}
