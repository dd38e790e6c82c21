#include "TestHelpers.h"
#include "UserPresetStore.h"

#include <cstring>
#include <limits>
#include <string>

using namespace kavrel::test;

// Inputs the fuzz targets found (their files are kept in fuzz/corpus/), pinned here as plain cases.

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

/** JUCE's UTF-8 reader trusts the length a lead byte announces, so a sequence cut short where the
    text ends took the XML parser past the end of the host's chunk; and it decodes overlong forms
    that its writer then saves as a chunk it refuses to read back (both found by the state chunk
    fuzz target). Text that is not UTF-8 is now refused like any other bad chunk. */
TEST (StateRestore, TextThatIsNotUtf8ChangesNothing)
{
    const char* const texts[] = {
        "<PARAMS presetName=\"a\x12/>\xf0\x9f", // the fuzzer's find: a four-byte sequence cut after two
        "<PARAMS presetName=\"\xf0", "<PARAMS presetName=\"\xe2\x82\"/>",
        "<PARAMS presetName=\"\x80\"><PARAM id=\"depth\" value=\"0.5\"/></PARAMS>",
        "<PARAMS presetName=\"\xff\xfe\"><PARAM id=\"depth\" value=\"0.5\"/></PARAMS>",
        // Overlong forms: JUCE read C1 B2 as 'r' and saved a lone C1, a chunk it then refused.
        "<PARAMS presetName=\"P\"><PAR\xc1\xb2 id=\"bpm\" value=\"100\"/><PARAM id=\"depth\" value=\"0.5\"/></PARAMS>",
        "<PARAMS presetName=\"\xe0\x80\xaf\"><PARAM id=\"depth\" value=\"0.5\"/></PARAMS>",
        "<PARAMS presetName=\"\xed\xa0\x80\"><PARAM id=\"depth\" value=\"0.5\"/></PARAMS>", // a surrogate
        "<PARAMS presetName=\"\xf4\x90\x80\x80\"><PARAM id=\"depth\" value=\"0.5\"/></PARAMS>", // past U+10FFFF
    };

    for (const auto* text : texts)
    {
        KavrelProcessor processor;
        setPlain (processor, ParamIDs::depth, 0.3f);
        const auto before = saveState (processor);

        // The text is the last thing in the buffer, as in a host's chunk cut at its length field.
        juce::MemoryBlock exact;
        exact.append ("VC2!", 4);
        const auto length = static_cast<juce::uint32> (std::strlen (text));
        exact.append (&length, 4);
        exact.append (text, length);

        processor.setStateInformation (exact.getData(), static_cast<int> (exact.getSize()));
        EXPECT_EQ (saveState (processor), before) << "a chunk whose text is not UTF-8 changed the state: "
                                             << juce::String::toHexString (text, static_cast<int> (length));
    }

    KavrelProcessor processor;
    restore (
        processor,
        chunkAround ("<PARAMS presetName=\"Caf\xc3\xa9 \xe2\x82\xac\"><PARAM id=\"depth\" value=\"0.5\"/></PARAMS>"));
    EXPECT_NEAR (plainValue (processor, ParamIDs::depth), 0.5f, 1.0e-6f)
        << "valid UTF-8 beyond ASCII must still restore";
}

/** JUCE's XML parser steps past the end of a text that stops inside a hexadecimal character
    reference, reading beyond the host's chunk (found by the state chunk fuzz target under
    AddressSanitizer). Such a chunk is not a state and changes nothing. */
TEST (StateRestore, TextCutInsideACharacterReferenceChangesNothing)
{
    const char* const texts[] = {
        "<PARAMS presetName=\"P\"><PAR;&amp;&#x1", // the fuzzer's find, cut where its length field ends
        "<PARAMS presetName=\"&#x",
        "<PARAMS presetName=\"P\">&#x10",
        "<PARAMS presetName=\"P\">&#",
        "<PARAMS presetName=\"P\">&",
    };

    for (const auto* text : texts)
    {
        KavrelProcessor processor;
        setPlain (processor, ParamIDs::depth, 0.3f);
        const auto before = saveState (processor);

        // The text is the last thing in the buffer, as in a host's chunk cut at its length field.
        const auto length = static_cast<juce::uint32> (std::strlen (text));
        juce::HeapBlock<char> exact (8 + length);
        const auto lengthField = juce::ByteOrder::swapIfBigEndian (length);
        std::memcpy (exact.get(), "VC2!", 4);
        std::memcpy (exact.get() + 4, &lengthField, 4);
        std::memcpy (exact.get() + 8, text, length);

        processor.setStateInformation (exact.get(), static_cast<int> (8 + length));
        EXPECT_EQ (saveState (processor), before) << text;
    }

    KavrelProcessor processor;
    restore (processor, chunkAround (R"(<PARAMS presetName="&#x41;&#66;"><PARAM id="depth" value="0.5"/></PARAMS>)"));
    EXPECT_EQ (processor.apvts.state.getProperty ("presetName").toString(), "AB")
        << "whole character references still work";
}

/** JUCE's XML parser loops for ever on a processing instruction followed by text inside an
    element, so eight bytes (an element, an empty instruction, a letter) froze the host's message
    thread (found by the user preset fuzz target, which loads through the same parser). Only the
    XML declaration may open a state. */
TEST (StateRestore, AProcessingInstructionInsideChangesNothing)
{
    const char* const texts[] = {
        "<PARAMS><?\?>N</PARAMS>", // "?\?" so that no compiler reads a trigraph
        "<PARAMS presetName=\"P\"><?x?>N<PARAM id=\"depth\" value=\"0.5\"/></PARAMS>",
        "<PARAMS presetName=\"P\"><PARAM id=\"depth\" value=\"0.5\"/><?x?>\n</PARAMS>",
        "<PARAMS presetName=\"P\"><PARAM id=\"depth\" value=\"0.5\"/></PARAMS><?x?>",
    };

    for (const auto* text : texts)
    {
        KavrelProcessor processor;
        setPlain (processor, ParamIDs::depth, 0.3f);
        const auto before = saveState (processor);
        restore (processor, chunkAround (text));
        EXPECT_EQ (saveState (processor), before) << text;
    }

    KavrelProcessor processor;
    restore (processor, chunkAround ("\n <?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PARAMS presetName=\"P\"><PARAM "
                                     "id=\"depth\" value=\"0.5\"/></PARAMS>"));
    EXPECT_NEAR (plainValue (processor, ParamIDs::depth), 0.5f, 1.0e-6f)
        << "the XML declaration must still open a state";
}

/** Found by hand beside the fuzz targets, whose inputs stay small: JUCE's XML parser recurses once
    per level, so 50 000 nested elements (150 kB) overflowed the stack and took the host down. A
    chunk attempting that, or carrying the entities that could build it, now changes nothing. */
TEST (StateRestore, StructureTooDeepOrLargeToParseChangesNothing)
{
    const auto nested = [] (int depth)
    {
        std::string xml ("<PARAMS presetName=\"Deep\"><PARAM id=\"depth\" value=\"0.5\"/>");
        for (auto i = 0; i < depth; ++i)
            xml += "<a>";
        for (auto i = 0; i < depth; ++i)
            xml += "</a>";
        return xml + "</PARAMS>";
    };

    struct Case
    {
        const char* name;
        std::string xml;
        bool restores;
    };

    const Case cases[] = {
        { "50 000 levels", nested (50000), false },
        { "2 000 levels", nested (2000), false },
        { "a few levels of unknown children", nested (8), true },
        { "entities that build elements",
          "<?xml version=\"1.0\"?><!DOCTYPE PARAMS [<!ENTITY e \"<a><a/></a>\">]><PARAMS presetName=\"Deep\">&e;<PARAM "
          "id=\"depth\" value=\"0.5\"/></PARAMS>",
          false },
    };

    for (const auto& c : cases)
    {
        KavrelProcessor processor;
        setPlain (processor, ParamIDs::depth, 0.3f);
        restore (processor, chunkAround (c.xml.c_str()));
        EXPECT_NEAR (plainValue (processor, ParamIDs::depth), c.restores ? 0.5f : 0.3f, 1.0e-6f) << c.name;
    }
}

/** A duplicated attribute is not XML; JUCE keeps both, the parameter played the first and the saved
    project kept the last, so reopening it changed the tempo (found by the state chunk fuzz target). */
TEST (StateRestore, AnAttributeNamedTwiceChangesNothing)
{
    const char* const texts[] = {
        R"(<PARAMS presetName="P"><PARAM id="bpm" value="120.0" value="1.0"/></PARAMS>)",
        R"(<PARAMS presetName="P" presetName="Q"><PARAM id="depth" value="0.5"/></PARAMS>)",
        R"(<PARAMS presetName="P"><PARAM id="depth" id="bpm" value="0.5"/></PARAMS>)",
    };

    for (const auto* text : texts)
    {
        KavrelProcessor processor;
        setPlain (processor, ParamIDs::depth, 0.3f);
        const auto before = saveState (processor);
        restore (processor, chunkAround (text));
        EXPECT_EQ (saveState (processor), before) << text;
    }
}

//==============================================================================
/** A user preset file goes through the same parser as a host's chunk, and had the same faults: a
    file cut inside a UTF-8 sequence read past its end (found by the user preset fuzz target under
    AddressSanitizer), one nested 50 000 deep overflowed the stack. A damaged file changes nothing. */
TEST (UserPresetLoad, DamagedFilesChangeNothing)
{
    const auto folder =
        kavrel::test::uniqueTemporaryFolder ("kavrel-presets");
    ASSERT_TRUE (folder.createDirectory());

    std::string deep ("<PARAMS><PARAM id=\"depth\" value=\"0.5\"/>");
    for (auto i = 0; i < 50000; ++i)
        deep += "<a>";

    struct Case
    {
        const char* name;
        std::string content;
        bool loads;
    };

    const Case cases[] = {
        { "as saved",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PARAMS>\n  <PARAM id=\"depth\" value=\"0.5\"/>\n</PARAMS>\n",
          true },
        { "with a byte order mark", "\xef\xbb\xbf<PARAMS><PARAM id=\"depth\" value=\"0.5\"/></PARAMS>", true },
        { "cut inside a UTF-8 sequence", "<PARAMS presetName=\"\xf0\x9f", false },
        { "cut inside a character reference", "<PARAMS><PARAM id=\"depth\" value=\"0.5\"/>&#x1", false },
        { "not UTF-8", "<PARAMS><PARAM id=\"depth\" value=\"0.5\" x=\"\xc1\xb2\"/></PARAMS>", false },
        { "an attribute named twice", "<PARAMS><PARAM id=\"depth\" value=\"0.5\" value=\"0.9\"/></PARAMS>", false },
        { "nested 50 000 deep", deep, false },
        { "a processing instruction before text", "<P><?\?>N", false },
        { "an exponent JUCE overflows on", "<PARAMS><PARAM id=\"depth\" value=\"5e-4294967296\"/></PARAMS>", false },
    };

    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile ("Damaged.kvpreset");
        ASSERT_TRUE (file.replaceWithData (c.content.data(), c.content.size()));

        KavrelProcessor processor;
        setPlain (processor, ParamIDs::depth, 0.3f);
        UserPresetStore store (processor.apvts, folder);
        store.loadUserPreset ("Damaged");

        EXPECT_NEAR (plainValue (processor, ParamIDs::depth), c.loads ? 0.5f : 0.3f, 1.0e-6f) << c.name;
    }

    folder.deleteRecursively();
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
