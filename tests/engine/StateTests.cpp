/*
 * Checks how the processor saves and restores its state, then what it reports to a host. The state
 * tests save one processor, or build a chunk by hand, pass the bytes to setStateInformation and
 * look at the parameters, the preset name or a second save. Comparing whole saved chunks is the
 * strictest of these checks, since it covers every parameter and the preset name at once. The
 * shell tests cover bus layouts, the fixed answers and the preset folder; the last of them changes
 * an environment variable of the whole process and has to put it back.
 */
#include "TestHelpers.h"

// The product's own types.
using kavrel::KavrelProcessor;
using kavrel::UserPresetStore;

using namespace kavrel::test;

namespace
{
// Skips the 8 header bytes (4 of magic number, 4 of length) and drops the trailing zero, hence the
// 9: a chunk of 109 bytes holds 100 bytes of text. The chunk must have at least those 9 bytes, or
// the unsigned subtraction wraps.
juce::String xmlOf (const juce::MemoryBlock& chunk)
{
    return juce::String::fromUTF8 (static_cast<const char*> (chunk.getData()) + 8,
                                   static_cast<int> (chunk.getSize() - 9));
}

// A state without the property yields an empty string, which is what the "no presetName" case
// below expects.
juce::String presetName (KavrelProcessor& processor)
{
    return processor.apvts.state.getProperty ("presetName").toString();
}
} // namespace

//==============================================================================
TEST (StateChunk, IsTheFrameworksBinaryXmlWithTheParameterTree)
{
    KavrelProcessor processor;
    const auto chunk = saveState (processor);
    const auto* bytes = static_cast<const juce::uint8*> (chunk.getData());

    // Has to hold before the bytes are indexed and before xmlOf subtracts 9 from the size.
    ASSERT_GT (chunk.getSize(), 9u);
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), chunk.getSize() - 9) << "length field";
    EXPECT_EQ (bytes[chunk.getSize() - 1], 0) << "trailing zero";

    const auto text = xmlOf (chunk);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS ")) << text;
    EXPECT_FALSE (text.containsAnyOf ("\r\n")) << "the chunk's XML is a single line";

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMS");
    EXPECT_EQ (xml->getNumAttributes(), 1);
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "Init (All Open)");
    // Stops the test on another count, because the loop below uses the child's position to index
    // the 24 sorted IDs.
    ASSERT_EQ (xml->getNumChildElements(), 24);

    // Children are saved in the text order of their IDs, not in host order, so step10 to step16
    // come before step2. A changed order would change the bytes of every saved project.
    const juce::StringArray sortedIds{
        "attack", "bpm",    "bypass", "depth",  "numSteps", "rate",   "release", "step1",
        "step10", "step11", "step12", "step13", "step14",   "step15", "step16",  "step2",
        "step3",  "step4",  "step5",  "step6",  "step7",    "step8",  "step9",   "sync"
    };
    auto index = 0;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getNumAttributes(), 2);
        EXPECT_EQ (child->getStringAttribute ("id"), sortedIds[index++]);
    }

    EXPECT_EQ (xml->getChildByAttribute ("id", "rate")->getDoubleAttribute ("value"), 3.0)
        << "plain values, not normalised";
    EXPECT_EQ (xml->getChildByAttribute ("id", "attack")->getDoubleAttribute ("value"), 2.0);
}

TEST (StateChunk, RoundTripsBetweenInstances)
{
    KavrelProcessor first;
    // The preset is loaded first so that the four values set after it are the ones saved; a later
    // load could write over them.
    first.presetManager.loadFactory (22);
    setPlain (first, ParamIDs::bypass, 1.0f);
    setPlain (first, ParamIDs::bpm, 133.3f);
    setPlain (first, ParamIDs::sync, 1.0f);
    setPlain (first, "step7", 0.42f);
    const auto chunk = saveState (first);

    KavrelProcessor second;
    second.setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));

    // Compares for exact equality on purpose: 133.3 and 0.42 have no exact binary form, so a value
    // rounded on its way through the text would show here.
    for (auto i = 0; i < 24; ++i)
        EXPECT_EQ (second.getParameters()[i]->getValue(), first.getParameters()[i]->getValue())
            << "parameter " << i << " was not restored";

    EXPECT_EQ (presetName (second), "Psy Bass Groove");
    EXPECT_EQ (saveState (second), chunk) << "the restored instance saves the same bytes";
}

TEST (StateChunk, RestoreRules)
{
    struct Case
    {
        const char* name;
        juce::String xml;
        float expectedDepth; // depth is 0.3 before the restore
        const char* expectedPresetName;
    };

    // Pastes the value in unescaped, so it must not contain quotes or other XML syntax.
    const auto param = [] (const char* id, const char* value)
    { return juce::String ("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>"; };

    // The two expectations together tell the outcomes apart. Depth 0.3 with "Before" means the
    // chunk was refused as a whole; 0.3 with a new name means it was taken but had nothing for
    // depth. A depth of 1.0 is the default when the value is missing or not finite, and the upper
    // limit when 7 is clamped; for this parameter both are the same number.
    const Case cases[] = {
        { "a full chunk", "<PARAMS presetName=\"Mine\">" + param ("depth", "0.6") + param ("bpm", "100") + "</PARAMS>",
          0.6f, "Mine" },
        { "a lower-case root", "<params presetName=\"Lower\">" + param ("depth", "0.7") + "</params>", 0.7f, "Lower" },
        { "another root", "<STATE presetName=\"X\">" + param ("depth", "0.7") + "</STATE>", 0.3f, "Before" },
        { "no child for depth", "<PARAMS presetName=\"P\">" + param ("bpm", "100") + "</PARAMS>", 0.3f, "P" },
        { "depth without value", "<PARAMS presetName=\"P\"><PARAM id=\"depth\"/></PARAMS>", 1.0f, "P" },
        { "depth not a number", "<PARAMS presetName=\"P\">" + param ("depth", "nan") + "</PARAMS>", 1.0f, "P" },
        { "depth infinite", "<PARAMS presetName=\"P\">" + param ("depth", "inf") + "</PARAMS>", 1.0f, "P" },
        { "depth overflowing", "<PARAMS presetName=\"P\">" + param ("depth", "1e999") + "</PARAMS>", 1.0f, "P" },
        { "depth out of range", "<PARAMS presetName=\"P\">" + param ("depth", "7") + "</PARAMS>", 1.0f, "P" },
        { "an unknown id", "<PARAMS presetName=\"P\">" + param ("wobble", "1") + "</PARAMS>", 0.3f, "P" },
        { "no presetName", "<PARAMS>" + param ("depth", "0.5") + "</PARAMS>", 0.5f, "" },
        { "not XML", "this is not xml <<", 0.3f, "Before" },
    };

    for (const auto& c : cases)
    {
        KavrelProcessor processor;
        setPlain (processor, ParamIDs::depth, 0.3f);
        processor.apvts.state.setProperty ("presetName", "Before", nullptr);

        const auto chunk = chunkAround (c.xml);
        processor.setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));

        EXPECT_NEAR (plainValue (processor, ParamIDs::depth), c.expectedDepth, 1.0e-6f) << c.name;
        EXPECT_EQ (presetName (processor), c.expectedPresetName) << c.name;

        // Runs one block of silence after the restore. Silence is enough to reveal a bad gain,
        // because zero times NaN or infinity is NaN, and the last sample is read so that the whole
        // block has been processed.
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        EXPECT_TRUE (std::isfinite (buffer.getSample (0, 255))) << c.name;
    }
}

TEST (StateChunk, AMissingChildKeepsItsValueAndGetsSavedAgain)
{
    KavrelProcessor processor;
    setPlain (processor, ParamIDs::depth, 0.3f);
    const auto chunk = chunkAround ("<PARAMS presetName=\"P\"><PARAM id=\"bpm\" value=\"100\"/></PARAMS>");
    processor.setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));

    const auto xml = juce::parseXML (xmlOf (saveState (processor)));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), 24) << "every parameter is saved after a partial restore";
    // The attribute is read as a double, so it is narrowed to float before it is compared with the
    // float that was set.
    EXPECT_FLOAT_EQ (static_cast<float> (xml->getChildByAttribute ("id", "depth")->getDoubleAttribute ("value")), 0.3f);
}

TEST (StateChunk, DamagedChunksChangeNothing)
{
    KavrelProcessor reference;
    const auto good = saveState (reference);

    // Works on a copy, so each damaged chunk differs from the good one only by its own change and
    // the good one stays usable for the final comparison.
    const auto corrupt = [&] (auto&& change)
    {
        auto chunk = good;
        change (chunk);
        return chunk;
    };

    // "five bytes" ends inside the length field, while "header only" has a complete header and no
    // text. "truncated text" keeps a header that announces more than is there, but what gets it
    // refused is the XML cut in half: the next test shows that a length that is too large does not
    // matter when the text is whole.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "empty", juce::MemoryBlock() },
        { "header only", juce::MemoryBlock (good.getData(), 8) },
        { "five bytes", juce::MemoryBlock (good.getData(), 5) },
        { "wrong magic", corrupt ([] (juce::MemoryBlock& c) { static_cast<char*> (c.getData())[0] = 'X'; }) },
        { "length zero",
          corrupt ([] (juce::MemoryBlock& c) { std::memset (static_cast<char*> (c.getData()) + 4, 0, 4); }) },
        { "truncated text", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
    };

    for (const auto& [name, chunk] : cases)
    {
        KavrelProcessor processor;
        setPlain (processor, ParamIDs::depth, 0.3f);
        // Taken after depth is changed, so the comparison expects 0.3 to survive and not merely
        // the state of a new instance.
        const auto before = saveState (processor);

        processor.setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
        EXPECT_EQ (saveState (processor), before) << name;
    }

    KavrelProcessor processor;
    // A null pointer must be ignored whatever size comes with it. The comparison with the
    // reference chunk works because two untouched instances save the same bytes.
    processor.setStateInformation (nullptr, 0);
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (saveState (processor), good);
}

TEST (StateChunk, AnOversizedLengthFieldReadsWhatIsThere)
{
    KavrelProcessor first;
    setPlain (first, ParamIDs::depth, 0.25f);
    auto chunk = saveState (first);
    // Nearly 4 GiB when read as unsigned and -16 when read as a signed int, so the loader has to
    // limit it to the bytes it was really given under either reading.
    const juce::uint32 huge = 0xfffffff0u;
    std::memcpy (static_cast<char*> (chunk.getData()) + 4, &huge, 4);

    KavrelProcessor second;
    second.setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
    EXPECT_NEAR (plainValue (second, ParamIDs::depth), 0.25f, 1.0e-6f);
}

//==============================================================================
TEST (ProcessorShell, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;

    struct Case
    {
        Set input, output;
        bool supported;
    };

    // Equal sets are not enough: 5.1 to 5.1 and disabled to disabled match and are still refused.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },          { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },       { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },   { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::disabled(), false },
    };

    KavrelProcessor processor;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.supported)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }

    // Differs from disabled buses: here the bus lists themselves are empty, so there is no first
    // entry to look at.
    juce::AudioProcessor::BusesLayout withoutBuses;
    EXPECT_FALSE (processor.checkBusesLayoutSupported (withoutBuses));
}

TEST (ProcessorShell, AnswersTheHostsSmallQuestions)
{
    KavrelProcessor processor;
    EXPECT_EQ (processor.getName(), "Kavrel");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_TRUE (processor.hasEditor());
    // Compares pointers: the host's bypass has to be the very parameter that is automated and
    // saved, not a second one with the same name.
    EXPECT_EQ (processor.getBypassParameter(), processor.apvts.getParameter ("bypass"));
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    // Both are read before any block has been processed, so these are the starting values.
    EXPECT_EQ (processor.currentStep.load(), 0);
    EXPECT_FLOAT_EQ (processor.currentBpm.load(), 120.0f);

    processor.setCurrentProgram (0);
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getProgramName (0), "Default");
}

TEST (ProcessorShell, ThePresetFolderLivesUnderTheUsersConfigFolder)
{
    const auto previous = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    // Only picks an unused name. Nothing exists at that path yet, so the processor has to create
    // the whole chain of folders below it.
    const juce::TemporaryFile temporary;
    const auto configHome = temporary.getFile();

    // Must be set before the processor is constructed, since the folder is checked straight after
    // construction with no other call in between.
    setenv ("XDG_CONFIG_HOME", configHome.getFullPathName().toRawUTF8(), 1);
    {
        KavrelProcessor processor;
        EXPECT_EQ (processor.userPresetFolder, configHome.getChildFile ("Sarvik/Kavrel/Presets"));
        EXPECT_TRUE (processor.userPresetFolder.isDirectory()) << "the folder is created with its parents";
    }

    setenv ("XDG_CONFIG_HOME", "relative/path", 1);
    EXPECT_EQ (UserPresetStore::userApplicationDataFolder(),
               juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config"))
        << "a relative XDG_CONFIG_HOME is ignored";

    // The environment is shared by the whole test process, so a leftover relative path would
    // affect the processors that later tests construct.
    setenv ("XDG_CONFIG_HOME", previous.toRawUTF8(), 1);
    configHome.deleteRecursively();
}
