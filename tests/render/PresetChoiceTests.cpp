/*
 * Runs the renderer against a private folder of user presets and checks which preset it picks,
 * what it tells the user and which exit code a script gets. A helper saves real presets through
 * the product's own store and hands out file paths, so that tests can also plant damaged files.
 * The table cases share one set of good, clashing and damaged presets, built afresh for each case.
 * Further tests read the preset listing, and compare a render without a preset with its input,
 * sample by sample.
 */
#include "RenderTestHelpers.h"
#include "TestHelpers.h"
#include "presets/UserPresetStore.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The product's own types.
using kavrel::KavrelProcessor;
using kavrel::PresetManager;
using kavrel::UserPresetStore;

namespace
{
using namespace kavrel::render::test;

/** A preset folder of the test's own: XDG_CONFIG_HOME points into a folder of its own, where the
    processor, the store and the renderer all look. It holds good, clashing and damaged presets. */
class UserPresetFolder
{
public:
    UserPresetFolder() { EXPECT_TRUE (kavrel::createFolder (folder)); }

    /** Factory preset `index` saved as the user preset `name`, whatever the name: the store would
        add " (User)" to a factory name, but a file copied in by hand keeps the name it has. */
    juce::File save (int index, const juce::String& name) const
    {
        // The preset is saved under a neutral name that the store leaves alone, then moved to the
        // wanted one. The move also frees the neutral name for the next call.
        KavrelProcessor processor;
        processor.presetManager.loadFactory (index);
        UserPresetStore store{ processor.apvts, processor.userPresetFolder };
        EXPECT_TRUE (store.saveUserPreset ("saved for the test"));
        const auto file = fileOf (name);
        EXPECT_TRUE (store.userPresetFile ("saved for the test").moveFileTo (file));
        return file;
    }

    // Only builds the path and touches no file, so it also serves to plant damaged files.
    juce::File fileOf (const juce::String& name) const
    {
        return folder.getChildFile (name + UserPresetStore::fileExtension);
    }

    // Must stay above folder: members are initialised in the order they are declared, and
    // defaultFolder() has to run once the configuration home has been redirected.
    kavrel::test::ScopedConfigHome configHome;
    Scratch scratch;
    const juce::File folder = UserPresetStore::defaultFolder();
};

// The good user presets in these tests are copies of this one, so its times show which preset was
// used: "Offbeat Pump" prints attack 3 ms and release 60 ms from the factory, 0.5 ms and 8 ms from
// the user's file.
constexpr int psyKickChop = 23; // opens on the first sixteenth of every bar, attack 0.5 ms, release 8 ms

//==============================================================================
struct PresetCase
{
    const char* name;
    const char* arguments; // "{presets}" is the user preset folder
    int exitCode;
    const char* shown; // in what the program printed
    // nullptr means that warnings are not checked, not that there must be none; a row that wants
    // silence puts "kavrel-render:" in never.
    const char* warning = nullptr; // on stderr, the render going on
    // Compared as it stands: "{presets}" is not filled in here, unlike in shown and warning.
    const char* never = nullptr; // must not be printed
};

// The exit codes follow one rule: 0 when a preset was applied, 1 when the chosen preset's file is
// damaged, 2 when the request itself is wrong, as with an unknown name, a blank one or two options
// that exclude each other.
const PresetCase presetCases[] = {
    { "UserPresetByPreset", "--preset Kick", 0, "with Kick, 1/16, 16 steps, 120.0 BPM, depth 1, attack 0.5 ms", nullptr,
      "kavrel-render:" },
    { "UserPresetByUserPreset", "--user-preset Kick", 0, "with Kick, 1/16, 16 steps", nullptr, "kavrel-render:" },
    { "FactoryPresetWithoutClashSaysNothing", "--preset \"Hard Stab\"", 0, "with Hard Stab,", nullptr,
      "kavrel-render:" },
    { "FactoryNameWinsAndSaysSo", "--preset \"Offbeat Pump\"", 0,
      "with Offbeat Pump, 1/16, 16 steps, 120.0 BPM, depth 1, attack 3 ms, release 60 ms",
      "--preset 'Offbeat Pump' is the factory preset 2 'Offbeat Pump'; for your preset of that name "
      "({presets}/Offbeat Pump.kvpreset) use --user-preset 'Offbeat Pump'" },
    { "FactoryNameInOtherCaseWinsAndSaysSo", "--preset \"offbeat pump\"", 0, "attack 3 ms, release 60 ms",
      "--preset 'offbeat pump' is the factory preset 2 'Offbeat Pump'; for your preset of that name "
      "({presets}/offbeat pump.kvpreset) use --user-preset 'offbeat pump'" },
    { "UserPresetWithAFactoryName", "--user-preset \"Offbeat Pump\"", 0,
      "with Offbeat Pump, 1/16, 16 steps, 120.0 BPM, depth 1, attack 0.5 ms, release 8 ms", nullptr, "kavrel-render:" },
    { "FactoryNumberWinsAndSaysSo", "--preset 5", 0, "with Rolling Bass 16ths,",
      "--preset '5' is the factory preset 5 'Rolling Bass 16ths'; for your preset of that name ({presets}/5.kvpreset) "
      "use --user-preset '5'" },
    { "UserPresetNamedAsANumber", "--user-preset 5", 0, "with 5, 1/16, 16 steps, 120.0 BPM, depth 1, attack 0.5 ms" },
    { "NumberPastTheBankFindsTheUserPreset", "--preset 99", 0, "with 99, 1/16" },
    { "CutShort", "--preset Broken", 1,
      "user preset 'Broken' is damaged (it is cut short or is not a Kavrel preset): "
      "{presets}/Broken.kvpreset",
      nullptr, "unknown preset" },
    { "CutShortByUserPreset", "--user-preset Broken", 1, "user preset 'Broken' is damaged", nullptr, "no user preset" },
    { "RandomBytes", "--preset Noise", 1,
      "user preset 'Noise' is damaged (it is cut short or is not a Kavrel preset): "
      "{presets}/Noise.kvpreset",
      nullptr, "unknown preset" },
    { "EmptyFile", "--preset Empty", 1, "user preset 'Empty' is damaged (it is empty): {presets}/Empty.kvpreset",
      nullptr, "unknown preset" },
    { "FactoryNameWinsOverADamagedOneAndSaysSo", "--preset \"Psy Stab\"", 0, "with Psy Stab,",
      "--preset 'Psy Stab' is the factory preset 24 'Psy Stab'; your preset of that name is damaged (it is cut "
      "short or is not a Kavrel preset): {presets}/Psy Stab.kvpreset",
      "--user-preset" },
    { "DamagedWithAFactoryNameByUserPreset", "--user-preset \"Psy Stab\"", 1, "user preset 'Psy Stab' is damaged",
      nullptr, "no user preset" },
    { "AnotherProgramsXml", "--preset Foreign", 1, "user preset 'Foreign' is damaged", nullptr, "unknown preset" },
    { "UnknownName", "--preset \"My Pad\"", 2, "unknown preset 'My Pad': not a factory preset nor a user preset" },
    { "UnknownUserPreset", "--user-preset \"My Pad\"", 2, "no user preset 'My Pad' in {presets} (--list-presets" },
    { "UserPresetIsNotAFactoryOne", "--user-preset \"Hard Stab\"", 2, "no user preset 'Hard Stab' in {presets}" },
    { "EmptyName", "--preset \"\"", 2, "--preset: needs a name, not an empty text" },
    { "BlankUserPresetName", "--user-preset \" \"", 2, "--user-preset: needs a name, not an empty text" },
    { "BothWays", "--preset 3 --user-preset Kick", 2, "--preset excludes --user-preset" },
};

class PresetChoice : public ::testing::TestWithParam<PresetCase>
{
protected:
    void SetUp() override
    {
        presets.save (psyKickChop, "Kick");
        presets.save (psyKickChop, "Offbeat Pump");
        // Differs from the line above in case only, so the two are separate files just where the
        // file system tells case apart. The warning for "offbeat pump" has to name this file's
        // path.
        presets.save (psyKickChop, "offbeat pump");
        // As a number, 5 is also a factory index and the factory preset wins; 99 lies past the
        // bank, so the user's file is found.
        presets.save (psyKickChop, "5");
        presets.save (psyKickChop, "99");

        // The bytes of a valid preset are kept in memory, since the file they come from is
        // overwritten with its own first half. The same half goes under a factory name, for a
        // clash with a damaged file.
        juce::MemoryBlock whole;
        ASSERT_TRUE (presets.save (psyKickChop, "Broken").loadFileAsData (whole));
        presets.fileOf ("Broken").replaceWithData (whole.getData(), whole.getSize() / 2);
        presets.fileOf ("Psy Stab").replaceWithData (whole.getData(), whole.getSize() / 2);

        juce::MemoryBlock noise (512);
        // The fixed seed gives the same bytes on every run, so a failure can be repeated.
        juce::Random (21).fillBitsRandomly (noise.getData(), noise.getSize());
        presets.fileOf ("Noise").replaceWithData (noise.getData(), noise.getSize());
        // A file of no bytes is reported as "it is empty", apart from the message for one that is
        // cut short.
        presets.fileOf ("Empty").create();
        // Readable markup with a foreign root: being well formed is not enough to count as a
        // preset.
        presets.fileOf ("Foreign").replaceWithText ("<html><body>not a preset</body></html>");
    }

    // The folder's path is known only at run time, so the table holds a placeholder for it.
    juce::String filled (const char* pattern) const
    {
        return juce::String (pattern).replace ("{presets}", presets.folder.getFullPathName());
    }

    UserPresetFolder presets;
};

TEST_P (PresetChoice, UsesThePresetItSaysAndReportsWhatIsWrong)
{
    const auto& c = GetParam();
    juce::StringArray arguments{ "-o", (presets.scratch / "out.wav").getFullPathName() };
    arguments.addArray (argumentsOf (c.arguments));

    const auto outcome = runWith (arguments);
    // The table does not say on which stream a text appears, so shown and never are searched in
    // both; a warning has to be on stderr.
    const auto printed = outcome.out + outcome.err;

    EXPECT_EQ (outcome.code, c.exitCode) << "kavrel-render " << c.arguments << " tells a script the wrong thing:\n"
                                         << printed;
    EXPECT_NE (printed.find (filled (c.shown).toStdString()), std::string::npos)
        << "kavrel-render " << c.arguments << " does not say '" << filled (c.shown) << "':\n"
        << printed;

    if (c.warning != nullptr)
    {
        EXPECT_NE (outcome.err.find ("kavrel-render: " + filled (c.warning).toStdString()), std::string::npos)
            << "the user is not told that another preset of that name exists and how to reach it:\n"
            << outcome.err;
    }

    if (c.never != nullptr)
    {
        EXPECT_EQ (printed.find (c.never), std::string::npos)
            << "kavrel-render " << c.arguments << " says '" << c.never << "', which is wrong here:\n"
            << printed;
    }

    // One comparison covers both directions: a file must exist after code 0 and must not after
    // another code. The scratch folder is new for each case, so no earlier output can be mistaken
    // for this one.
    EXPECT_EQ ((presets.scratch / "out.wav").existsAsFile(), c.exitCode == 0)
        << "a preset that could not be applied still gave an output, or a good one gave none";
}

INSTANTIATE_TEST_SUITE_P (Table, PresetChoice, ::testing::ValuesIn (presetCases), nameOf<PresetCase>);

//==============================================================================
TEST (PresetListing, ShowsEveryFactoryPresetAndTheUsersOwn)
{
    UserPresetFolder presets;
    presets.save (psyKickChop, "Kick");
    // Shares its name with a factory preset, so the listing has to add the note about
    // --user-preset.
    presets.save (psyKickChop, "Hard Stab");
    presets.fileOf ("Broken").replaceWithText ("<PARAMS><PARAM id=\"rate\"");

    // No output file is needed to ask for the names.
    const auto outcome = runWith ({ "--list-presets" });
    ASSERT_EQ (outcome.code, 0) << outcome.err;
    EXPECT_TRUE (outcome.err.empty()) << outcome.err;

    const auto lines = juce::StringArray::fromLines (juce::String (outcome.out));
    const auto& bank = PresetManager::factory();
    const auto rates = kavrel::rateLabels();

    for (size_t i = 0; i < bank.size(); ++i)
    {
        const auto line = lines[static_cast<int> (i) + 1];
        // Names contain spaces, so the name is swapped for one word before the line is split.
        // "Rolling Bass 16ths" would otherwise give three words. Dropping the empty strings takes
        // out the padding between columns, so the check does not depend on their widths.
        auto words = juce::StringArray::fromTokens (line.replace (juce::String (bank[i].name), "NAME"), " ", "");
        words.removeEmptyStrings();
        const auto expected = juce::String (static_cast<int> (i)) + " NAME " + rates[bank[i].rate] + " "
                              + juce::String (bank[i].steps) + " steps";
        EXPECT_EQ (words.joinIntoString (" "), expected)
            << "the listing does not give factory preset " << i << " as '" << i << " " << bank[i].name << " "
            << rates[bank[i].rate] << " " << bank[i].steps << " steps': " << line;
    }

    const auto rest = lines.joinIntoString ("\n", static_cast<int> (bank.size()) + 1);
    EXPECT_TRUE (rest.contains ("User presets in " + presets.folder.getFullPathName())) << rest;
    // The line break straight after the name requires that a plain preset carries no note.
    EXPECT_TRUE (rest.contains ("\n      Kick\n")) << "a user preset is not listed:\n" << rest;
    EXPECT_TRUE (rest.contains ("      Hard Stab  (--user-preset only: --preset 'Hard Stab' is a factory preset)"))
        << "the listing does not say how to reach a user preset with a factory name:\n"
        << rest;
    EXPECT_TRUE (rest.contains ("      Broken  (damaged)")) << "a damaged user preset is not marked:\n" << rest;
}

TEST (PresetListing, SaysWhenThereAreNoUserPresets)
{
    // The constructor has created the folder, so this is the case of an empty folder, not of one
    // that does not exist.
    UserPresetFolder presets;
    const auto outcome = runWith ({ "--list-presets" });
    ASSERT_EQ (outcome.code, 0) << outcome.err;
    EXPECT_NE (outcome.out.find ("User presets in " + presets.folder.getFullPathName().toStdString() + " "),
               std::string::npos)
        << outcome.out;
    EXPECT_NE (outcome.out.find ("NAME): none\n"), std::string::npos) << "an empty folder lists nothing:\n"
                                                                      << outcome.out;
}

//==============================================================================
TEST (PresetDefault, WithoutAPresetTheAudioPassesThroughUnchanged)
{
    // --help and the manual page promise this of "Init (All Open)", whatever the single values say.
    UserPresetFolder presets;
    const auto input = presets.scratch / "in.wav";
    const auto source = shortSignal (1.0, 2);
    writeWav (input, source.samples, source.sampleRate);

    // The second round changes rate, step count, depth and tempo together; while every step is
    // open, none of them may alter a sample.
    for (const auto* values : { "", "--rate 1/8T --steps 12 --depth 0.8 --bpm 97" })
    {
        juce::StringArray arguments{ input.getFullPathName(), "-o", (presets.scratch / "out.wav").getFullPathName(),
                                     "-q" };
        arguments.addArray (argumentsOf (values));

        const auto outcome = runWith (arguments);
        ASSERT_EQ (outcome.code, 0) << outcome.err;
        const auto output = readAudio (presets.scratch / "out.wav");
        // Ends the test before the loops below, which index the output by the input's length.
        ASSERT_EQ (output.samples.getNumSamples(), source.samples.getNumSamples());

        // Counting the differences gives one message with their number, where a check per sample
        // could print thousands. Exact comparison works because a WAV without --bits is written as
        // 32-bit float.
        auto changed = 0;

        for (auto ch = 0; ch < 2; ++ch)
            for (auto i = 0; i < source.samples.getNumSamples(); ++i)
                changed += output.samples.getSample (ch, i) != source.samples.getSample (ch, i) ? 1 : 0;

        EXPECT_EQ (changed, 0) << "without --preset (" << values << ") the render changed " << changed
                               << " samples of the audio";
    }

    const auto help = runWith ({ "--help" });
    EXPECT_NE (help.out.find ("Without --preset or --state\nthe pattern is \"Init (All Open)\", every step open: the "
                              "audio passes through unchanged."),
               std::string::npos)
        << help.out;
}
} // namespace
