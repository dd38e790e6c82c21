#include "TestHelpers.h"
#include "engine/StateXml.h"
#include "presets/UserPresetStore.h"

#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <utility>

// The product's own types.
using kavrel::KavrelProcessor;
using kavrel::UserPresetStore;

using namespace kavrel::test;

// A host's state chunk and a user preset file are read by one loader, so every damaged text is
// tried both ways. Several cases are inputs the fuzz targets found (their files are kept in
// fuzz/corpus/), pinned here as plain cases.

namespace
{
juce::MemoryBlock bytesOf (const std::string& text) { return { text.data(), text.size() }; }

/** A chunk whose text is the last thing in the buffer, as a host's chunk cut at its length field:
    reading a byte too far runs off the host's memory. */
juce::MemoryBlock chunkEndingWithItsText (const std::string& text)
{
    juce::MemoryBlock chunk;
    juce::MemoryOutputStream out (chunk, false);
    out.writeInt (static_cast<int> (kavrel::stateChunkMagicNumber));
    out.writeInt (static_cast<int> (text.size()));
    out.write (text.data(), text.size());
    return chunk;
}

std::string nested (int levels)
{
    std::string xml (R"(<PARAMS presetName="Deep"><PARAM id="depth" value="0.5"/>)");

    for (auto i = 0; i < levels; ++i)
        xml += "<a>";

    for (auto i = 0; i < levels; ++i)
        xml += "</a>";

    return xml + "</PARAMS>";
}

/** A state of `numElements` elements in all: every parameter, with a depth of 0.5, and children
    for none. Every parameter is there so that the state saves again without growing. */
std::string withElements (int numElements)
{
    std::string xml (R"(<PARAMS presetName="Many"><PARAM id="depth" value="0.5"/>)");
    auto elements = 2;

    const std::pair<const char*, const char*> others[] = { { ParamIDs::bypass, "0" },    { ParamIDs::rate, "3" },
                                                           { ParamIDs::numSteps, "16" }, { ParamIDs::attack, "2" },
                                                           { ParamIDs::release, "30" },  { ParamIDs::bpm, "100" },
                                                           { ParamIDs::sync, "0" } };

    for (const auto& [id, value] : others)
    {
        xml += std::string (R"(<PARAM id=")") + id + R"(" value=")" + value + R"("/>)";
        ++elements;
    }

    for (auto n = 1; n <= ParamIDs::numStepParams; ++n, ++elements)
        xml += std::string (R"(<PARAM id=")") + ParamIDs::step (n).toStdString() + R"(" value="1"/>)";

    for (; elements < numElements; ++elements)
        xml += "<X/>";

    return xml + "</PARAMS>";
}

/** A processor at depth 0.3 named "Before", with a preset folder of its own. */
class LoaderTest : public ::testing::Test
{
protected:
    LoaderTest() { EXPECT_TRUE (kavrel::createFolder (folder)) << folder.getFullPathName(); }
    ~LoaderTest() override { folder.deleteRecursively(); }

    void reset()
    {
        setPlain (processor, ParamIDs::depth, 0.3f);
        processor.apvts.state.setProperty (kavrel::presetNameProperty, "Before", nullptr);
    }

    void restore (const juce::MemoryBlock& chunk)
    {
        processor.setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
    }

    void loadPresetFile (const std::string& content)
    {
        ASSERT_TRUE (store.userPresetFile ("Loaded").replaceWithData (content.data(), content.size()));
        store.loadUserPreset ("Loaded");
    }

    juce::String presetName() const
    {
        return processor.apvts.state.getProperty (kavrel::presetNameProperty).toString();
    }

    const juce::File folder = uniqueTemporaryFolder ("kavrel-presets");
    KavrelProcessor processor;
    UserPresetStore store{ processor.apvts, folder };
};

struct TextCase
{
    const char* name;
    std::string text;
};

/** Texts that must change nothing, whether a host restores them or they are a preset file. Where
    the text could be read at all, it holds a depth of 0.5, so a loader that took it would show. */
const TextCase damagedTexts[] = {
    { "an empty text", "" },
    { "white space only", " \n\t" },
    { "not XML", "this is not xml <<" },
    { "an element cut short", R"(<PARAMS><PARAM id="depth" value="0.5")" },
    { "a root never closed", R"(<PARAMS presetName="P"><PARAM id="depth" value="0.5"/>)" },
    { "a root cut inside a reference", R"(<PARAMS><PARAM id="depth" value="0.5"/>&#x1)" },
    { "text after the root", R"(<PARAMS><PARAM id="depth" value="0.5"/></PARAMS>junk)" },
    { "a second root", R"(<PARAMS><PARAM id="depth" value="0.5"/></PARAMS><PARAMS/>)" },

    // JUCE's UTF-8 reader trusted the length a lead byte announces, so a sequence cut short where
    // the text ends took its parser past the end of the chunk (found by the state chunk target).
    { "a four-byte sequence cut after two", "<PARAMS presetName=\"a\x12/>\xf0\x9f" },
    { "a lead byte at the end", "<PARAMS presetName=\"\xf0" },
    { "a three-byte sequence cut short", "<PARAMS presetName=\"\xe2\x82\"/>" },
    { "a lone continuation byte", "<PARAMS presetName=\"\x80\"><PARAM id=\"depth\" value=\"0.5\"/></PARAMS>" },
    { "bytes UTF-8 never uses", "<PARAMS presetName=\"\xff\xfe\"><PARAM id=\"depth\" value=\"0.5\"/></PARAMS>" },
    // JUCE decoded overlong forms (C1 B2 as 'r') and then saved a chunk it refused to read back.
    { "an overlong form in a name",
      "<PARAMS presetName=\"P\"><PAR\xc1\xb2 id=\"bpm\" value=\"100\"/><PARAM id=\"depth\" value=\"0.5\"/></PARAMS>" },
    { "an overlong three-byte form",
      "<PARAMS presetName=\"\xe0\x80\xaf\"><PARAM id=\"depth\" value=\"0.5\"/></PARAMS>" },
    { "a surrogate", "<PARAMS presetName=\"\xed\xa0\x80\"><PARAM id=\"depth\" value=\"0.5\"/></PARAMS>" },
    { "a code point past U+10FFFF",
      "<PARAMS presetName=\"\xf4\x90\x80\x80\"><PARAM id=\"depth\" value=\"0.5\"/></PARAMS>" },
    { "Latin-1 text declared as such",
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><PARAMS presetName=\"Caf\xe9\"><PARAM id=\"depth\" "
      "value=\"0.5\"/></PARAMS>" },
    { "UTF-16 with its byte order mark", std::string ("\xff\xfe<\0P\0/\0>\0", 10) },
    { "a control character", "<PARAMS presetName=\"a\x01\"><PARAM id=\"depth\" value=\"0.5\"/></PARAMS>" },
    { "a reference to a character XML forbids",
      R"(<PARAMS presetName="&#1;"><PARAM id="depth" value="0.5"/></PARAMS>)" },

    // JUCE's parser stepped past the end of a text that stops inside a character reference.
    { "cut inside a reference, as the fuzzer found it", R"(<PARAMS presetName="P"><PAR;&amp;&#x1)" },
    { "cut after &#x", R"(<PARAMS presetName="&#x)" },
    { "cut inside a hexadecimal reference", R"(<PARAMS presetName="P">&#x10)" },
    { "cut after &#", R"(<PARAMS presetName="P">&#)" },
    { "cut after &", R"(<PARAMS presetName="P">&)" },
    { "an entity nobody declared", R"(<PARAMS presetName="&e;"><PARAM id="depth" value="0.5"/></PARAMS>)" },

    // The entities of a document type can build elements the text does not show, grow a short
    // text into gigabytes, or read files: any document type is refused.
    { "entities that build elements",
      "<?xml version=\"1.0\"?><!DOCTYPE PARAMS [<!ENTITY e \"<a><a/></a>\">]><PARAMS presetName=\"Deep\">&e;"
      "<PARAM id=\"depth\" value=\"0.5\"/></PARAMS>" },
    { "entities that multiply",
      "<!DOCTYPE P [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><PARAMS presetName=\"&c;\"><PARAM id=\"depth\" "
      "value=\"0.5\"/></PARAMS>" },
    { "an external entity",
      "<!DOCTYPE P [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><PARAMS presetName=\"&x;\"><PARAM id=\"depth\" "
      "value=\"0.5\"/></PARAMS>" },
    { "a bare document type", R"(<!DOCTYPE PARAMS><PARAMS><PARAM id="depth" value="0.5"/></PARAMS>)" },

    // JUCE kept both copies of an attribute named twice: the parameter played the first and the
    // saved project kept the last, so reopening it changed the tempo (found by the state chunk target).
    { "a value named twice", R"(<PARAMS presetName="P"><PARAM id="bpm" value="120.0" value="1.0"/></PARAMS>)" },
    { "a root attribute named twice",
      R"(<PARAMS presetName="P" presetName="Q"><PARAM id="depth" value="0.5"/></PARAMS>)" },
    { "an id named twice", R"(<PARAMS presetName="P"><PARAM id="depth" id="bpm" value="0.5"/></PARAMS>)" },

    // JUCE's parser recursed once per level, so 50 000 nested elements overflowed the host's stack.
    { "50 000 levels", nested (50000) },
    { "2 000 levels", nested (2000) },
    // JUCE's parser looped for ever on a processing instruction followed by text inside an element,
    // which froze the host (found by the user preset target). No state holds one.
    { "a processing instruction before text",
      R"(<PARAMS presetName="P"><?x?>N<PARAM id="depth" value="0.5"/></PARAMS>)" },
    { "an empty processing instruction",
      R"(<PARAMS presetName="P"><?x ?>N<?y?><PARAM id="depth" value="0.5"/></PARAMS>)" },
    { "a processing instruction after the root",
      "<PARAMS presetName=\"P\"><PARAM id=\"depth\" value=\"0.5\"/></PARAMS>\n<?x?>\n" },

    // A zero byte is no XML character; only the terminator JUCE writes may end a chunk's text.
    { "a zero byte in a name",
      std::string (R"(<PARAMS presetName="a)") + '\0' + R"(b"><PARAM id="depth" value="0.5"/></PARAMS>)" },
    { "a zero byte before more text",
      std::string (R"(<PARAMS><PARAM id="depth" value="0.5"/></PARAMS>)") + '\0' + "<X/>" },
};

/** Texts that must load either way: the chunk restores depth 0.5 and the preset name given; the
    preset file sets depth 0.5 and is named after the file. */
struct LoadingCase
{
    const char* name;
    std::string text;
    const char* chunkPresetName;
};

const LoadingCase loadingTexts[] = {
    { "as JUCE writes it",
      R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMS presetName="P"><PARAM id="depth" value="0.5"/></PARAMS>)",
      "P" },
    { "as a preset file is saved",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PARAMS presetName=\"P\">\r\n  <PARAM id=\"depth\" "
      "value=\"0.5\"/>\r\n</PARAMS>\r\n",
      "P" },
    { "a byte order mark", "\xef\xbb\xbf<PARAMS presetName=\"P\"><PARAM id=\"depth\" value=\"0.5\"/></PARAMS>", "P" },
    { "white space before the declaration",
      "\n <?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PARAMS presetName=\"P\"><PARAM id=\"depth\" "
      "value=\"0.5\"/></PARAMS>",
      "P" },
    { "a lower-case root", R"(<params presetName="P"><PARAM id="depth" value="0.5"/></params>)", "P" },
    { "UTF-8 beyond ASCII",
      "<PARAMS presetName=\"Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5\"><PARAM id=\"depth\" value=\"0.5\"/></PARAMS>",
      "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5" },
    { "character references", R"(<PARAMS presetName="&#x41;&#66;&amp;&lt;"><PARAM id="depth" value="0.5"/></PARAMS>)",
      "AB&<" },
    { "comments, text and a CDATA section",
      R"(<!-- a --><PARAMS presetName="P">text<!-- <PARAM id="bpm" value="60"/> --><![CDATA[<PARAM id="bpm" value="60"/>]]><PARAM id="depth" value="0.5"/></PARAMS>)",
      "P" },
    { "unknown children and deeper levels",
      R"(<PARAMS presetName="P"><G><PARAM id="bpm" value="60"/></G><PARAM id="depth" value="0.5" extra="1"><PARAM id="bpm" value="70"/></PARAM></PARAMS>)",
      "P" },
    { "a few levels of unknown children", nested (8), "Deep" },
    // Linear however many children a damaged state holds: every one is kept, and saved again.
    { "a hundred thousand children", withElements (100000), "Many" },
};
} // namespace

//==============================================================================
TEST_F (LoaderTest, DamagedTextChangesNothingAsAChunkOrAsAPresetFile)
{
    for (const auto& c : damagedTexts)
    {
        reset();
        const auto before = saveState (processor);

        restore (chunkAround (bytesOf (c.text)));
        EXPECT_EQ (saveState (processor), before)
            << "restoring a project whose state is " << c.name << " changed the plug-in's settings";

        restore (chunkEndingWithItsText (c.text));
        EXPECT_EQ (saveState (processor), before)
            << "restoring a project whose state is " << c.name << ", with nothing after the text, changed the settings";

        loadPresetFile (c.text);
        EXPECT_EQ (saveState (processor), before)
            << "loading a preset file that is " << c.name << " changed the settings or the preset name";
    }
}

TEST_F (LoaderTest, WellFormedTextLoadsBothWays)
{
    for (const auto& c : loadingTexts)
    {
        reset();
        setPlain (processor, ParamIDs::bpm, 100.0f);
        restore (chunkAround (bytesOf (c.text)));
        EXPECT_NEAR (plainValue (processor, ParamIDs::depth), 0.5f, 1.0e-6f)
            << "a project whose state has " << c.name << " did not restore its depth";
        EXPECT_EQ (presetName(), juce::String::fromUTF8 (c.chunkPresetName))
            << "a project whose state has " << c.name << " shows another preset name";
        EXPECT_NEAR (plainValue (processor, ParamIDs::bpm), 100.0f, 1.0e-4f)
            << "a project whose state has " << c.name << " took a tempo from outside the root's children";

        const auto saved = saveState (processor);
        KavrelProcessor fresh;
        fresh.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        EXPECT_EQ (saveState (fresh), saved)
            << "a project whose state had " << c.name << " does not reopen as it was saved";

        reset();
        setPlain (processor, ParamIDs::bpm, 100.0f);
        loadPresetFile (c.text);
        EXPECT_NEAR (plainValue (processor, ParamIDs::depth), 0.5f, 1.0e-6f)
            << "a preset file with " << c.name << " did not set the depth";
        EXPECT_EQ (presetName(), "Loaded") << "a preset file with " << c.name << " is not named after its file";
        EXPECT_NEAR (plainValue (processor, ParamIDs::bpm), 100.0f, 1.0e-4f)
            << "a preset file with " << c.name << " took a tempo from outside the root's children";
    }
}

TEST_F (LoaderTest, TheTerminatorJuceWritesMayEndAChunksText)
{
    const std::string text (R"(<PARAMS presetName="P"><PARAM id="depth" value="0.5"/></PARAMS>)");

    for (const auto zeros : { 1, 2, 8 })
    {
        reset();
        restore (chunkEndingWithItsText (text + std::string (static_cast<size_t> (zeros), '\0')));
        EXPECT_NEAR (plainValue (processor, ParamIDs::depth), 0.5f, 1.0e-6f)
            << "a chunk whose length takes in " << zeros << " zero bytes after its text did not restore";
    }

    reset();
    loadPresetFile (text + '\0');
    EXPECT_EQ (presetName(), "Before") << "a preset file with a zero byte is not XML, yet it loaded";
}

//==============================================================================
/** What the loader hands on: the root and its children with their attributes, nothing else. */
TEST (StateXml, KeepsTheRootAndItsChildrenOnly)
{
    const std::string text (
        R"(<R a="1" b="x y">text<C id="one" value="2" z="3"><D id="deep" value="4"/></C><!-- c --><E/></R>)");
    const auto xml = kavrel::parseParameterXml (text.data(), static_cast<int> (text.size()));
    ASSERT_NE (xml, nullptr);

    EXPECT_EQ (xml->getTagName(), "R");
    EXPECT_EQ (xml->getNumAttributes(), 2);
    EXPECT_EQ (xml->getStringAttribute ("b"), "x y");
    ASSERT_EQ (xml->getNumChildElements(), 2) << "text and comments are no children";

    const auto* first = xml->getChildElement (0);
    EXPECT_EQ (first->getTagName(), "C");
    EXPECT_EQ (first->getAttributeName (0), "id");
    EXPECT_EQ (first->getAttributeName (1), "value");
    EXPECT_EQ (first->getAttributeName (2), "z") << "attributes keep their order, so a saved state keeps its bytes";
    EXPECT_EQ (first->getDoubleAttribute ("value"), 2.0);
    EXPECT_EQ (first->getNumChildElements(), 0) << "nothing below the root's children is read, so none is kept";
    EXPECT_EQ (xml->getChildElement (1)->getTagName(), "E");
}

/** A value reads as JUCE reads one, except that a number that is not finite or does not fit a
    double counts as none: it must never reach the gate, and JUCE's own reader overflowed an int
    on long exponents (UndefinedBehaviorSanitizer stopped there; found by the user preset target). */
TEST (StateXml, ValuesAreFiniteNumbersOrAbsent)
{
    struct Case
    {
        const char* value;
        std::optional<double> expected;
    };

    const Case cases[] = {
        { "0.5", 0.5 },
        { "  0.25", 0.25 },
        { "+0.5", 0.5 },
        { "-0.5", -0.5 },
        { ".5", 0.5 },
        { "0.5dB", 0.5 },
        { "1e", 1.0 },
        { "2e+2", 200.0 },
        { "1e300", 1.0e300 },
        { "133.30000305175781", 133.30000305175781 },
        { "loud", 0.0 },
        { "", 0.0 },
        { "-", 0.0 },
        { "+-1", 0.0 },
        { "--1", 0.0 },
        { "0x10", 0.0 },
        { "in", 0.0 },
        { "1e-310", 0.0 }, // below the normal range, which JUCE reads as 0 only sometimes
        { "nan", std::nullopt },
        { "-NaN", std::nullopt },
        { "inf", std::nullopt },
        { "-Infinity", std::nullopt },
        { "1e999", std::nullopt },
        { "-1e999", std::nullopt },
        { "1e9999999999", std::nullopt },
        { "5e-4294967296", std::nullopt },
        { "1e-400", std::nullopt },
    };

    for (const auto& c : cases)
    {
        const auto text = juce::String (R"(<P><C id="depth" value=")") + c.value + R"("/></P>)";
        const auto xml = kavrel::parseParameterXml (text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8()));
        ASSERT_NE (xml, nullptr) << c.value;
        const auto* child = xml->getChildElement (0);

        if (!c.expected.has_value())
        {
            EXPECT_FALSE (child->hasAttribute ("value")) << "a value of '" << c.value << "' would reach the gate";
            continue;
        }

        ASSERT_TRUE (child->hasAttribute ("value")) << "a value of '" << c.value << "' was lost";
        EXPECT_EQ (child->getDoubleAttribute ("value"), *c.expected)
            << "a value of '" << c.value << "' is read wrongly";
    }
}

/** The loader rewrites every value for JUCE to read; the text must read back as the same double,
    or a state would change a little each time a project is reopened. */
TEST (StateXml, RewrittenValuesReadBackExactly)
{
    const double values[] = { 0.6000000238418579,
                              1.0 / 3.0,
                              0.00012345678901234567, // 20 digits after the point in its shortest fixed form
                              123456789012345680000.0,
                              std::numeric_limits<double>::min(),
                              std::numeric_limits<double>::max(),
                              -std::numeric_limits<double>::max(),
                              16.0 };

    for (const auto value : values)
    {
        char number[40];
        std::snprintf (number, sizeof (number), "%.17g", value);
        const auto text = juce::String (R"(<P><C value=")") + juce::String (number) + R"("/></P>)";
        const auto xml = kavrel::parseParameterXml (text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8()));
        ASSERT_NE (xml, nullptr) << number;
        EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("value").getDoubleValue(), value)
            << number << " came back as " << xml->getChildElement (0)->getStringAttribute ("value");
    }
}
