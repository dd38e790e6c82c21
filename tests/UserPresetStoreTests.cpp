#include "TestHelpers.h"
#include "UserPresetStore.h"

using namespace kavrel::test;

namespace
{
/** A processor whose store works in a fresh temporary folder, removed afterwards. */
class UserPresetStoreTest : public ::testing::Test
{
protected:
    // Members are initialised before this body runs, so the store is already built when the folder
    // comes into being.
    UserPresetStoreTest() { folder.createDirectory(); }

    ~UserPresetStoreTest() override { folder.deleteRecursively(); }

    // Gives an empty string when the property has not been set.
    juce::String presetName() const { return processor.apvts.state.getProperty ("presetName").toString(); }

    // Writes a file behind the store's back, so a test can use names and contents that saving
    // would not produce. The caller supplies the extension. The write's result is not checked, so
    // a failure surfaces in the test's later expectations.
    juce::File placeFile (const juce::String& fileName, const juce::String& content) const
    {
        auto file = folder.getChildFile (fileName);
        file.replaceWithText (content);
        return file;
    }

    // The order of these three members matters: the store's initialiser uses the processor's state
    // and the folder, so both must be declared before it. Destruction runs in reverse, so the
    // store goes first.
    const juce::File folder = uniqueTemporaryFolder ("kavrel-presets");
    KavrelProcessor processor;
    UserPresetStore store{ processor.apvts, folder };
};
} // namespace

//==============================================================================
TEST_F (UserPresetStoreTest, SavingCleansTheNameAndKeepsFactoryNamesFree)
{
    struct Case
    {
        const char* typed;
        const char* expectedName;
    };

    const Case cases[] = {
        { "  Lead  ", "Lead" },
        { "Psy Stab", "Psy Stab (User)" }, // a factory name gets the suffix
        { "psy stab", "psy stab" }, // the comparison respects case
        { "Psy Stab (User)", "Psy Stab (User)" }, // no second suffix
        { "My \"big\" lead", "My big lead" },
        { "../../escape/me", "....escapeme" }, // slashes are dropped: the file stays in the folder
        { "a:b;c|d?e*f", "abcdef" },
    };

    // The files pile up in one folder from case to case, which the count after the loop relies on.
    for (const auto& c : cases)
    {
        ASSERT_TRUE (store.saveUserPreset (c.typed)) << c.typed;
        EXPECT_EQ (presetName(), c.expectedName) << c.typed;
        EXPECT_TRUE (folder.getChildFile (juce::String (c.expectedName) + ".kvpreset").existsAsFile()) << c.typed;
    }

    // Seven saves give six files because two cases end up as "Psy Stab (User)". The search is
    // recursive and includes folders, so a stray "escape" directory would also raise the count.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, true).size(), 6)
        << "saving the same name twice replaces the file instead of adding one";
}

TEST_F (UserPresetStoreTest, NamesThatCleanToNothingWriteNothing)
{
    processor.apvts.state.setProperty ("presetName", "Before", nullptr);

    for (const auto* typed : { "", "   ", "\t\n", "\"#@,;:<>*^|?\\/" })
    {
        EXPECT_FALSE (store.saveUserPreset (typed)) << "'" << typed << "'";
        EXPECT_EQ (presetName(), "Before");
    }

    EXPECT_TRUE (store.listUserPresets().isEmpty());
}

TEST_F (UserPresetStoreTest, ASavedFileHoldsEveryParameterAndNoName)
{
    setPlain (processor, ParamIDs::bpm, 133.0f);
    ASSERT_TRUE (store.saveUserPreset ("Mine"));

    const auto xml = juce::parseXML (store.userPresetFile ("Mine"));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMS");
    EXPECT_FALSE (xml->hasAttribute ("presetName")) << "the file name is the preset's name";
    // The number is written out, so a change in how many parameters are saved must be matched
    // here.
    EXPECT_EQ (xml->getNumChildElements(), 24);
    EXPECT_EQ (xml->getChildByAttribute ("id", "bpm")->getDoubleAttribute ("value"), 133.0);
    EXPECT_TRUE (store.userPresetFile ("Mine").loadFileAsString().contains ("\r\n")) << "a readable multi-line file";
}

TEST_F (UserPresetStoreTest, SaveAndLoadRoundTripEveryParameter)
{
    // The factory preset goes first so that it cannot overwrite the three values set by hand
    // below.
    processor.presetManager.loadFactory (22);
    setPlain (processor, ParamIDs::bypass, 1.0f);
    setPlain (processor, ParamIDs::bpm, 97.5f);
    setPlain (processor, ParamIDs::sync, 1.0f);
    ASSERT_TRUE (store.saveUserPreset ("Groove"));

    // Holds normalised values in the processor's parameter order; the check below pairs them by
    // index and expects exact equality.
    std::vector<float> saved;
    for (auto* parameter : processor.getParameters())
        saved.push_back (parameter->getValue());

    // Moves the parameters away from the saved setting, so that a load that did nothing would be
    // noticed.
    processor.presetManager.loadFactory (0);
    store.loadUserPreset ("Groove");

    for (size_t i = 0; i < saved.size(); ++i)
        EXPECT_EQ (processor.getParameters()[(int) i]->getValue(), saved[i]) << "parameter " << i;

    EXPECT_EQ (presetName(), "Groove");
}

//==============================================================================
TEST_F (UserPresetStoreTest, ListingIsNaturalAndOnlyOfPresetFilesInTheFolder)
{
    // Created out of order, so the sorted result must come from the store. "apple" and "Apple"
    // need a case-sensitive file system to exist side by side.
    for (const auto* name : { "preset 10", "preset 9", "Banana", "apple", "Apple", ".hidden" })
        placeFile (juce::String (name) + ".kvpreset", "<PARAMS/>");

    placeFile ("notes.txt", "x");
    placeFile ("upper.KVPRESET", "<PARAMS/>");
    folder.getChildFile ("sub").createDirectory();
    folder.getChildFile ("sub/inner.kvpreset").replaceWithText ("<PARAMS/>");
    folder.getChildFile ("folder.kvpreset").createDirectory();

    // The framework's wildcard ignores case, so upper.KVPRESET is listed too (like a#b below, it
    // cannot be loaded by its listed name on a case-sensitive file system).
    EXPECT_EQ (store.listUserPresets(),
               (juce::StringArray{ ".hidden", "apple", "Apple", "Banana", "preset 9", "preset 10", "upper" }))
        << "natural order, case-distinct files kept, sub-folders and other files ignored: "
        << store.listUserPresets().joinIntoString (" | ");
}

TEST_F (UserPresetStoreTest, AMissingFolderListsNothingAndCannotBeSavedInto)
{
    folder.deleteRecursively();
    processor.apvts.state.setProperty ("presetName", "Before", nullptr);

    EXPECT_TRUE (store.listUserPresets().isEmpty());
    // Saving is expected to fail here rather than create the folder again.
    EXPECT_FALSE (store.saveUserPreset ("Lost"));
    EXPECT_EQ (presetName(), "Before") << "a failed save keeps the name";

    // A folder path that runs through a file cannot be written even by root.
    folder.replaceWithText ("not a folder");
    EXPECT_FALSE (store.saveUserPreset ("Lost"));
    EXPECT_EQ (presetName(), "Before");
    folder.deleteFile();
}

//==============================================================================
TEST_F (UserPresetStoreTest, LoadingIsLenientAboutWhatItApplies)
{
    struct Case
    {
        const char* name;
        const char* content;
        float expectedDepth; // depth is 0.3 before loading
        float expectedBpm; // bpm is 120 before loading
        const char* expectedPresetName;
    };

    // Entries are matched by their id attribute among the root's direct children, whatever the
    // tags are called. Unusable values are skipped one by one, but "loud" reads as 0 and 1e300 is
    // limited to 240. A file that parses gives its name to the state even if no value was applied;
    // the malformed one leaves "Before".
    const Case cases[] = {
        { "plain", R"(<PARAMS><PARAM id="depth" value="0.6"/><PARAM id="bpm" value="90"/></PARAMS>)", 0.6f, 90.0f,
          "plain" },
        { "foreign root", R"(<SOMETHING><X id="depth" value="0.7"/></SOMETHING>)", 0.7f, 120.0f, "foreign root" },
        { "no depth", R"(<PARAMS><PARAM id="bpm" value="100"/></PARAMS>)", 0.3f, 100.0f, "no depth" },
        { "depth without value", R"(<PARAMS><PARAM id="depth"/></PARAMS>)", 0.3f, 120.0f, "depth without value" },
        { "text value", R"(<PARAMS><PARAM id="depth" value="loud"/></PARAMS>)", 0.0f, 120.0f, "text value" },
        { "not finite", R"(<PARAMS><PARAM id="depth" value="nan"/><PARAM id="bpm" value="inf"/></PARAMS>)", 0.3f,
          120.0f, "not finite" },
        { "too large", R"(<PARAMS><PARAM id="bpm" value="1e300"/></PARAMS>)", 0.3f, 240.0f, "too large" },
        { "an exponent JUCE overflows on", R"(<PARAMS><PARAM id="depth" value="5e-4294967296"/></PARAMS>)", 0.3f,
          120.0f, "an exponent JUCE overflows on" },
        { "nested only", R"(<PARAMS><G><PARAM id="depth" value="0.9"/></G></PARAMS>)", 0.3f, 120.0f, "nested only" },
        { "unknown id", R"(<PARAMS><PARAM id="wobble" value="1"/></PARAMS>)", 0.3f, 120.0f, "unknown id" },
        { "malformed", R"(<PARAMS><PARAM id="depth" value="0.9")", 0.3f, 120.0f, "Before" },
    };

    for (const auto& c : cases)
    {
        // Reset for each case, as the processor is shared: the 0.6 and 90 loaded by "plain" would
        // otherwise carry over into later cases.
        setPlain (processor, ParamIDs::depth, 0.3f);
        setPlain (processor, ParamIDs::bpm, 120.0f);
        processor.apvts.state.setProperty ("presetName", "Before", nullptr);
        placeFile (juce::String (c.name) + ".kvpreset", c.content);

        store.loadUserPreset (c.name);

        EXPECT_NEAR (plainValue (processor, ParamIDs::depth), c.expectedDepth, 1.0e-6f) << c.name;
        // Looser than the depth check because floats near 240 lie about 0.000015 apart.
        EXPECT_NEAR (plainValue (processor, ParamIDs::bpm), c.expectedBpm, 1.0e-4f) << c.name;
        EXPECT_EQ (presetName(), c.expectedPresetName) << c.name;
    }
}

TEST_F (UserPresetStoreTest, AMissingFileChangesNothing)
{
    processor.apvts.state.setProperty ("presetName", "Before", nullptr);
    store.loadUserPreset ("nowhere");
    EXPECT_EQ (presetName(), "Before");
}

TEST_F (UserPresetStoreTest, AHandPlacedUncleanNameListsButCannotBeLoadedOrDeleted)
{
    // Placed directly, since saving under this name would drop the '#'.
    const auto handPlaced = placeFile ("a#b.kvpreset", R"(<PARAMS><PARAM id="depth" value="0.6"/></PARAMS>)");
    setPlain (processor, ParamIDs::depth, 0.3f);
    processor.apvts.state.setProperty ("presetName", "Before", nullptr);

    EXPECT_TRUE (store.listUserPresets().contains ("a#b"));

    store.loadUserPreset ("a#b");
    EXPECT_NEAR (plainValue (processor, ParamIDs::depth), 0.3f, 1.0e-6f) << "the store looks for ab.kvpreset";
    EXPECT_EQ (presetName(), "Before");

    // Deleting cleans the name in the same way, so it aims at ab.kvpreset and the placed file
    // survives.
    store.deleteUserPreset ("a#b");
    EXPECT_TRUE (handPlaced.existsAsFile());
}

TEST_F (UserPresetStoreTest, DeletingRemovesTheFileAndLeavesTheSettingAsCustom)
{
    setPlain (processor, ParamIDs::depth, 0.45f);
    ASSERT_TRUE (store.saveUserPreset ("Doomed"));

    // The deleted preset is the one in force, so its name gives way to "Custom" while the
    // parameters stay put.
    store.deleteUserPreset ("Doomed");
    EXPECT_FALSE (store.userPresetFile ("Doomed").exists());
    EXPECT_EQ (presetName(), "Custom");
    EXPECT_NEAR (plainValue (processor, ParamIDs::depth), 0.45f, 1.0e-6f) << "deleting keeps the sound";

    store.deleteUserPreset ("never saved");
    EXPECT_EQ (presetName(), "Custom");
}

TEST_F (UserPresetStoreTest, TwoInstancesShareTheFolder)
{
    KavrelProcessor other;
    // Built before the save, so the listing below must pick up a file that appeared later.
    UserPresetStore otherStore{ other.apvts, folder };

    setPlain (processor, ParamIDs::depth, 0.55f);
    ASSERT_TRUE (store.saveUserPreset ("Shared"));
    EXPECT_TRUE (otherStore.listUserPresets().contains ("Shared"));

    otherStore.loadUserPreset ("Shared");
    EXPECT_NEAR (plainValue (other, ParamIDs::depth), 0.55f, 1.0e-6f);
}
