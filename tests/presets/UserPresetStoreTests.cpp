/*
 * Runs UserPresetStore against real files and a live processor, then tries kavrel::createFolder
 * under contention and with files in the way. In the first group the fixture gives each test its
 * own folder, processor and store; tests set parameters, call the store, then check the files, the
 * parameter values and the presetName property of the processor's state. Load and delete give no
 * result to check, so that property, often preset to "Before", tells whether they took effect. The
 * later tests use the default preset folder instead, so they open a ScopedConfigHome before asking
 * for its path.
 */
#include "TestHelpers.h"
#include "presets/UserPresetStore.h"

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

// The product's own types.
using kavrel::KavrelProcessor;
using kavrel::UserPresetStore;

using namespace kavrel::test;

namespace
{
/** A processor whose store works in a fresh temporary folder, removed afterwards. */
class UserPresetStoreTest : public ::testing::Test
{
protected:
    // The members are built before this body runs, so the store is constructed while its folder
    // does not exist yet. The check is an EXPECT because GoogleTest's ASSERT macros return from
    // the function, which a constructor does not allow.
    UserPresetStoreTest() { EXPECT_TRUE (kavrel::createFolder (folder)) << folder.getFullPathName(); }

    ~UserPresetStoreTest() override { folder.deleteRecursively(); }

    // Reads the name from the state tree, where the store writes it. A property that was never set
    // reads as an empty string.
    juce::String presetName() const { return processor.apvts.state.getProperty ("presetName").toString(); }

    // Writes past the store, so neither the name is cleaned nor the content checked. Tests use it
    // for files the store itself would not produce.
    juce::File placeFile (const juce::String& fileName, const juce::String& content) const
    {
        auto file = folder.getChildFile (fileName);
        file.replaceWithText (content);
        return file;
    }

    // Declaration order matters here: the store is built from the processor's state and the
    // folder, so it has to come last. It is then also destroyed first.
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
        // Serves both as the expected presetName property and as the file name without its
        // extension.
        const char* expectedName;
    };

    // The cases run in order in one folder, so files pile up. In the path case, dropping the three
    // slashes of "../../escape/me" joins "..", "..", "escape" and "me" into "....escapeme".
    const Case cases[] = {
        { "  Lead  ", "Lead" },
        { "Psy Stab", "Psy Stab (User)" }, // a factory name gets the suffix
        { "psy stab", "psy stab" }, // the comparison respects case
        { "Psy Stab (User)", "Psy Stab (User)" }, // no second suffix
        { "My \"big\" lead", "My big lead" },
        { "../../escape/me", "....escapeme" }, // slashes are dropped: the file stays in the folder
        { "a:b;c|d?e*f", "abcdef" },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (store.saveUserPreset (c.typed)) << c.typed;
        EXPECT_EQ (presetName(), c.expectedName) << c.typed;
        EXPECT_TRUE (folder.getChildFile (juce::String (c.expectedName) + ".kvpreset").existsAsFile()) << c.typed;
    }

    // Seven saves give six files because "Psy Stab" and "Psy Stab (User)" both end as "Psy Stab
    // (User)". The search is recursive and counts folders too, so a stray file or a sub-folder
    // made from a slash would also break the count.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, true).size(), 6)
        << "saving the same name twice replaces the file instead of adding one";
}

TEST_F (UserPresetStoreTest, NamesThatCleanToNothingWriteNothing)
{
    processor.apvts.state.setProperty ("presetName", "Before", nullptr);

    // The last string consists wholly of characters that cleaning removes, so it ends as empty as
    // the blank ones.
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
    // The count is fixed, so a parameter that joins or leaves the saved state needs a change here.
    EXPECT_EQ (xml->getNumChildElements(), 24);
    // A float holds 133 exactly, so the value can be compared without a tolerance.
    EXPECT_EQ (xml->getChildByAttribute ("id", "bpm")->getDoubleAttribute ("value"), 133.0);
    EXPECT_TRUE (store.userPresetFile ("Mine").loadFileAsString().contains ("\r\n")) << "a readable multi-line file";
}

TEST_F (UserPresetStoreTest, SaveAndLoadRoundTripEveryParameter)
{
    // The factory preset goes first, so that it cannot overwrite the three values set by hand
    // after it.
    processor.presetManager.loadFactory (22);
    setPlain (processor, ParamIDs::bypass, 1.0f);
    setPlain (processor, ParamIDs::bpm, 97.5f);
    setPlain (processor, ParamIDs::sync, 1.0f);
    ASSERT_TRUE (store.saveUserPreset ("Groove"));

    // These are normalised values from 0 to 1, kept in the processor's parameter order so that the
    // index alone pairs them up after the load.
    std::vector<float> saved;
    for (auto* parameter : processor.getParameters())
        saved.push_back (parameter->getValue());

    // Moves the parameters away from the saved setting; otherwise a load that did nothing would
    // pass.
    processor.presetManager.loadFactory (0);
    store.loadUserPreset ("Groove");

    for (size_t i = 0; i < saved.size(); ++i)
        EXPECT_EQ (processor.getParameters()[(int) i]->getValue(), saved[i]) << "parameter " << i;

    EXPECT_EQ (presetName(), "Groove");
}

//==============================================================================
TEST_F (UserPresetStoreTest, ListingIsNaturalAndOnlyOfPresetFilesInTheFolder)
{
    // Created out of order on purpose. "Apple" and "apple" are two files only where the file
    // system respects case; elsewhere the second would replace the first and the list would be
    // shorter. Natural order compares the numbers as numbers, so 9 comes before 10.
    for (const auto* name : { "preset 10", "preset 9", "Banana", "apple", "Apple", ".hidden" })
        placeFile (juce::String (name) + ".kvpreset", "<PARAMS/>");

    placeFile ("notes.txt", "x");
    placeFile ("upper.KVPRESET", "<PARAMS/>");
    ASSERT_TRUE (kavrel::createFolder (folder.getChildFile ("sub")));
    // A valid extension one level down shows that the listing does not descend into sub-folders.
    folder.getChildFile ("sub/inner.kvpreset").replaceWithText ("<PARAMS/>");
    // A folder with the preset extension shows that the extension alone is not enough: the entry
    // must be a file.
    ASSERT_TRUE (kavrel::createFolder (folder.getChildFile ("folder.kvpreset")));

    // The framework's wildcard ignores case, so upper.KVPRESET is listed too (like a#b below, it
    // cannot be loaded by its listed name on a case-sensitive file system).
    EXPECT_EQ (store.listUserPresets(),
               (juce::StringArray{ ".hidden", "Apple", "apple", "Banana", "preset 9", "preset 10", "upper" }))
        << "natural order, case-distinct files kept, sub-folders and other files ignored: "
        << store.listUserPresets().joinIntoString (" | ");
}

// With case ignored, "Apple" ties with "apple" and "APPLE pie" with "apple Pie". Without a second
// rule the order within each pair would be left to the folder's own; the expected list settles it
// with the capital first.
TEST_F (UserPresetStoreTest, NamesThatDifferOnlyInCaseAreListedInOneOrderWhateverTheFolderGives)
{
    // File systems list a folder in creation order, its reverse or hash order: the menu must not
    // change with it.
    const juce::StringArray expected{ "Apple", "apple", "APPLE pie", "apple Pie" };

    // The second order is the exact reverse of the first, so a tie left to creation order would
    // come out differently in one of the two passes.
    for (const auto& order : { juce::StringArray{ "apple", "Apple", "apple Pie", "APPLE pie" },
                               juce::StringArray{ "APPLE pie", "apple Pie", "Apple", "apple" } })
    {
        // Clears the previous pass, so that all four files are really created anew in this pass's
        // order.
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
            file.deleteFile();

        for (const auto& name : order)
            placeFile (name + ".kvpreset", "<PARAMS/>");

        EXPECT_EQ (store.listUserPresets(), expected)
            << "created as " << order.joinIntoString (" | ") << ", listed as "
            << store.listUserPresets().joinIntoString (" | ") << ": the preset menu would differ between machines";
    }
}

TEST_F (UserPresetStoreTest, AMissingFolderListsNothingAndCannotBeSavedInto)
{
    folder.deleteRecursively();
    processor.apvts.state.setProperty ("presetName", "Before", nullptr);

    // The store still holds the path of the deleted folder. Listing must take that as an empty
    // list, and the save below must fail instead of bringing the folder back.
    EXPECT_TRUE (store.listUserPresets().isEmpty());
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
    // One preset file and what loading it must leave behind. The name is also the file's name
    // without its extension.
    struct Case
    {
        const char* name;
        const char* content;
        float expectedDepth; // depth is 0.3 before loading
        float expectedBpm; // bpm is 120 before loading
        // Stays "Before" only for the file that cannot be parsed. A file that parses gives its
        // name even when none of its values is applied.
        const char* expectedPresetName;
    };

    // Only the id and value of the root's direct children count; the tag names do not. A missing
    // value leaves the parameter alone, while text such as "loud" reads as 0. Values that are not
    // finite are skipped, but 1e300 is finite as a double and ends at the limit of 240.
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
        // Each case changes the same processor, so the starting values are restored before every
        // load.
        setPlain (processor, ParamIDs::depth, 0.3f);
        setPlain (processor, ParamIDs::bpm, 120.0f);
        processor.apvts.state.setProperty ("presetName", "Before", nullptr);
        placeFile (juce::String (c.name) + ".kvpreset", c.content);

        store.loadUserPreset (c.name);

        EXPECT_NEAR (plainValue (processor, ParamIDs::depth), c.expectedDepth, 1.0e-6f) << c.name;
        // The tolerance is wider than for depth because neighbouring floats near 120 are about
        // 7.6e-6 apart, so 1e-6 would demand an exact match.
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

// Listing reports file names as they stand, but load and delete clean the name they are given
// first. "a#b" therefore becomes "ab", for which there is no file.
TEST_F (UserPresetStoreTest, AHandPlacedUncleanNameListsButCannotBeLoadedOrDeleted)
{
    const auto handPlaced = placeFile ("a#b.kvpreset", R"(<PARAMS><PARAM id="depth" value="0.6"/></PARAMS>)");
    // Differs from the 0.6 in the file, so an unwanted load would show.
    setPlain (processor, ParamIDs::depth, 0.3f);
    processor.apvts.state.setProperty ("presetName", "Before", nullptr);

    EXPECT_TRUE (store.listUserPresets().contains ("a#b"));

    store.loadUserPreset ("a#b");
    EXPECT_NEAR (plainValue (processor, ParamIDs::depth), 0.3f, 1.0e-6f) << "the store looks for ab.kvpreset";
    EXPECT_EQ (presetName(), "Before");

    store.deleteUserPreset ("a#b");
    EXPECT_TRUE (handPlaced.existsAsFile());
}

TEST_F (UserPresetStoreTest, DeletingRemovesTheFileAndLeavesTheSettingAsCustom)
{
    setPlain (processor, ParamIDs::depth, 0.45f);
    ASSERT_TRUE (store.saveUserPreset ("Doomed"));

    store.deleteUserPreset ("Doomed");
    EXPECT_FALSE (store.userPresetFile ("Doomed").exists());
    EXPECT_EQ (presetName(), "Custom");
    EXPECT_NEAR (plainValue (processor, ParamIDs::depth), 0.45f, 1.0e-6f) << "deleting keeps the sound";

    // A name without a file must be harmless to delete.
    store.deleteUserPreset ("never saved");
    EXPECT_EQ (presetName(), "Custom");
}

// The second store exists before the save and still sees the new file, so a list cached at
// construction would fail here.
TEST_F (UserPresetStoreTest, TwoInstancesShareTheFolder)
{
    KavrelProcessor other;
    UserPresetStore otherStore{ other.apvts, folder };

    setPlain (processor, ParamIDs::depth, 0.55f);
    ASSERT_TRUE (store.saveUserPreset ("Shared"));
    EXPECT_TRUE (otherStore.listUserPresets().contains ("Shared"));

    otherStore.loadUserPreset ("Shared");
    EXPECT_NEAR (plainValue (other, ParamIDs::depth), 0.55f, 1.0e-6f);
}

//==============================================================================
/** Instances that start together (a host's scanner and its session, two programs, tests run as
    parallel processes) make the same folders at the same moment. Threads that all make new nested
    folders at once in a fresh configuration home meet on the file system as such processes do. */
class CreateFolderTest : public ::testing::Test
{
protected:
    /** Makes each folder on a thread of its own, all released at once. Returns how many makers
        reported their folder as made and found it there. */
    static int madeTogether (const std::vector<juce::File>& folders)
    {
        // Counts one arrival for each thread. The last to arrive releases them all; with fewer
        // threads than the count, they would wait for ever.
        std::latch start (static_cast<std::ptrdiff_t> (folders.size()));
        std::atomic<int> made{ 0 };

        {
            // The inner scope is needed: leaving it destroys the jthreads, which joins them. Only
            // then is the count final, and the latch and counter the threads refer to are still
            // alive.
            std::vector<std::jthread> threads;

            for (const auto& folder : folders)
                threads.emplace_back (
                    [&start, &made, folder]
                    {
                        start.arrive_and_wait();

                        // Both halves are needed: a maker counts only if the call reports success
                        // and the folder is there at that moment.
                        if (kavrel::createFolder (folder) && folder.isDirectory())
                            ++made;
                    });
        }

        return made.load();
    }
};

TEST_F (CreateFolderTest, EveryoneMakingTheSameNewFoldersAtOnceSucceeds)
{
    // A collision depends on timing, so one round could pass by luck. Each round gets a fresh
    // configuration home, because folders that already exist leave nothing to race for.
    constexpr int rounds = 100;
    constexpr int makersPerFolder = 4;

    for (auto round = 0; round < rounds; ++round)
    {
        // Instances make the preset folder while the standalone program makes its settings folder,
        // the preset folder's parent; neither is there yet.
        ScopedConfigHome configHome;
        const auto presets = UserPresetStore::defaultFolder();
        const auto settings = presets.getParentDirectory();
        std::vector<juce::File> folders;

        // Adds one maker for each of the two folders per turn: 4 turns give 8 threads, all needing
        // the same missing parents.
        for (auto i = 0; i < makersPerFolder; ++i)
            folders.insert (folders.end(), { presets, settings });

        ASSERT_EQ (madeTogether (folders), static_cast<int> (folders.size()))
            << "round " << round << ": a program started beside another found no folder for its presets or settings";
        ASSERT_TRUE (presets.isDirectory()) << "round " << round << ": no preset folder, so saving a preset fails";
    }
}

TEST_F (CreateFolderTest, AFileInTheWayFailsAndStaysAsItWas)
{
    struct Case
    {
        const char* what;
        // 0 puts the file at the preset folder's own path, 2 at its grandparent's.
        int levelsAboveThePresetFolder;
    };

    const Case cases[] = {
        { "a file where a parent should be", 2 },
        { "a file where the folder should be", 0 },
    };

    for (const auto& c : cases)
    {
        ScopedConfigHome configHome;
        const auto presets = UserPresetStore::defaultFolder();
        auto file = presets;

        for (auto level = 0; level < c.levelsAboveThePresetFolder; ++level)
            file = file.getParentDirectory();

        // The folders above the blocked spot must exist, or the file could not be written there.
        ASSERT_TRUE (kavrel::createFolder (file.getParentDirectory())) << c.what;
        ASSERT_TRUE (file.replaceWithText ("not a folder")) << c.what;

        EXPECT_FALSE (kavrel::createFolder (presets)) << c.what << " must be reported, not taken for a folder";
        EXPECT_EQ (file.loadFileAsString(), "not a folder") << c.what << ": the user's file was changed";
    }
}

// Uses no fixture because the file must be in the way before the processor is constructed; a
// fixture's processor would already exist when the test body starts.
TEST (UserPresetFolder, AnInstanceWhoseFolderIsBlockedStillRunsAndCannotSave)
{
    ScopedConfigHome configHome;
    const auto blocking = configHome.folder.getChildFile ("Sarvik");
    ASSERT_TRUE (blocking.replaceWithText ("not a folder"));

    KavrelProcessor processor;
    processor.apvts.state.setProperty ("presetName", "Before", nullptr);
    // Takes the folder from the processor, so the test covers the path a real instance settled on,
    // not one chosen here.
    UserPresetStore store{ processor.apvts, processor.userPresetFolder };

    EXPECT_FALSE (processor.userPresetFolder.isDirectory());
    EXPECT_FALSE (store.saveUserPreset ("Lost")) << "a save into a folder that cannot exist must say it failed";
    EXPECT_EQ (processor.apvts.state.getProperty ("presetName").toString(), "Before") << "a failed save keeps the name";
    EXPECT_EQ (blocking.loadFileAsString(), "not a folder") << "the file in the way was changed";
}
