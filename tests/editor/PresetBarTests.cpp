// The preset bar's list: what it holds, which item it selects, and the arrows and picks that apply a preset.

#include "PresetBarTestFixture.h"

#include <functional>
#include <thread>

// The product's own types.
using kavrel::KavrelProcessor;
using kavrel::PresetManager;
using kavrel::UserPresetStore;

using namespace kavrel::test;

namespace
{
/** The pop-up menu's entries in order: "[heading]", "---" for a separator, or "text #id". */
juce::StringArray menuEntries (juce::ComboBox& box)
{
    // The menu is read directly because the box's own item count and item texts leave out headings
    // and separators, whose place matters here.
    juce::StringArray entries;

    // The iterator starts before the first entry, so next() must succeed before getItem() may be
    // used. It stays at the top level and does not enter submenus.
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();

        if (item.isSeparator)
            entries.add ("---");
        else if (item.isSectionHeader)
            entries.add ("[" + item.text + "]");
        else
            entries.add (item.text + " #" + juce::String (item.itemID));
    }

    return entries;
}

// Builds the expected list from the bank itself. An item's id is its index plus one, because a
// combo box reserves id 0 for no selection; the preset at index 2 therefore ends in #3.
juce::StringArray factoryEntries()
{
    juce::StringArray entries{ "[FACTORY]" };
    const auto& bank = PresetManager::factory();

    for (size_t i = 0; i < bank.size(); ++i)
        entries.add (juce::String (bank[i].name) + " #" + juce::String (static_cast<int> (i) + 1));

    return entries;
}

// The comparison is exact, including case. A name absent from the bank gives -1, which callers
// adding one for an item id turn into 0, the id for nothing selected.
int factoryIndexOf (const char* name)
{
    const auto& bank = PresetManager::factory();

    for (size_t i = 0; i < bank.size(); ++i)
        if (juce::String (bank[i].name) == name)
            return static_cast<int> (i);

    return -1;
}
} // namespace

//==============================================================================
TEST_F (PresetBarTest, ListsTheFactoryBankAndThenTheUserPresets)
{
    {
        // The inner scope ends this reference before open() is called again, which destroys the
        // editor it refers to.
        auto& e = open();
        EXPECT_EQ (menuEntries (e.presetBar.presetBox), factoryEntries())
            << "without user presets the box should list the 43 factory presets under FACTORY, and nothing else";
        EXPECT_EQ (e.presetBar.presetBox.getText(), "Init (All Open)")
            << "a new instance should show its starting preset";
        EXPECT_EQ (e.presetBar.presetBox.getSelectedId(), 1);
    }

    // The names are saved out of order and mix cases and numbers. Plain character order would put
    // Banana before apple and preset 10 before preset 9; natural order does the opposite in both.
    for (const auto* name : { "preset 10", "Banana", "preset 9", "apple" })
        saveUserPreset (name);

    auto expected = factoryEntries();
    expected.addArray ({ "---", "[USER]", "apple #1001", "Banana #1002", "preset 9 #1003", "preset 10 #1004" });

    auto& e = open();
    EXPECT_EQ (menuEntries (e.presetBar.presetBox), expected)
        << "user presets should follow a separator and a USER heading, in natural order, numbered from 1001";
    // The 43 factory presets and 4 user presets make 47 items, while the menu has 50 entries with
    // its two headings and the separator.
    EXPECT_EQ (e.presetBar.presetBox.getNumItems(), 47) << "headings and the separator are not items";
    EXPECT_EQ (e.presetBar.presetBox.getItemText (43), "apple") << "user items count on after the factory items";
}

// Each case prepares the folder and the preset name before the editor opens, so this tests the
// selection made on opening, not the one that follows a later change.
TEST_F (PresetBarTest, SelectsTheItemNamedByThePresetName)
{
    struct Case
    {
        const char* what;
        std::function<void (PresetBarTest&)> arrange;
        int selectedId;
    };

    const Case cases[] = {
        { "a factory preset", [] (PresetBarTest& t) { t.setPresetName ("Offbeat Pump"); }, 3 },
        { "a user preset", [] (PresetBarTest& t) { t.saveUserPreset ("Lead"); }, 1001 },
        { "a setting of no preset", [] (PresetBarTest& t) { t.setPresetName ("Custom"); }, 0 },
        { "a state without a preset name",
          [] (PresetBarTest& t) { t.processor.apvts.state.removeProperty ("presetName", nullptr); }, 0 },
        { "a user preset called Custom",
          [] (PresetBarTest& t)
          {
              t.saveUserPreset ("Custom");
              t.setPresetName ("Custom");
          },
          1001 },
        { "a hand-made user file with a factory name",
          [] (PresetBarTest& t)
          {
              // The file is written directly because saving under a factory name from the name box
              // adds a suffix. With two items of the same name, the factory one must be selected.
              t.presetFile ("Psy Stab").replaceWithText ("<PARAMS/>");
              t.setPresetName ("Psy Stab");
          },
          factoryIndexOf ("Psy Stab") + 1 },
        { "a name that differs in case only", [] (PresetBarTest& t) { t.setPresetName ("offbeat pump"); }, 0 },
    };

    for (const auto& c : cases)
    {
        // Files from an earlier case would add user items to the next one's list, so the folder is
        // emptied and made again. Loading the first factory preset then resets the preset name,
        // including after the case that removed it.
        folder().deleteRecursively();
        ASSERT_TRUE (kavrel::createFolder (folder()));
        processor.presetManager.loadFactory (0);
        c.arrange (*this);

        auto& e = open();
        EXPECT_EQ (e.presetBar.presetBox.getSelectedId(), c.selectedId)
            << "opening the editor on " << c.what << " selects wrongly";

        if (c.selectedId == 0)
        {
            EXPECT_EQ (e.presetBar.presetBox.getTextWhenNothingSelected(), "Custom") << c.what << " should read Custom";
        }
    }
}

TEST_F (PresetBarTest, FollowsThePresetNameOfAStateTheHostRestores)
{
    saveUserPreset ("Lead");

    /** The chunk a host saved from an instance set up by `arrange`. */
    const auto savedState = [] (const std::function<void (KavrelProcessor&)>& arrange)
    {
        // A separate instance produces the chunk, so the processor under test keeps its own
        // setting until the restore. Instances share the preset folder, which is how this one can
        // load Lead.
        KavrelProcessor saved;
        arrange (saved);
        return saveState (saved);
    };

    struct Case
    {
        const char* what;
        std::function<void (KavrelProcessor&)> arrange;
        bool onAnotherThread;
        const char* shown; // nullptr: nothing selected, the box reads Custom
    };

    const Case cases[] = {
        { "a project saved on Offbeat Pump",
          [] (KavrelProcessor& p) { p.presetManager.loadFactory (factoryIndexOf ("Offbeat Pump")); }, false,
          "Offbeat Pump" },
        { "a project saved on Offbeat Pump, restored on the host's own thread",
          [] (KavrelProcessor& p) { p.presetManager.loadFactory (factoryIndexOf ("Offbeat Pump")); }, true,
          "Offbeat Pump" },
        { "a project saved on a user preset",
          [] (KavrelProcessor& p) { UserPresetStore (p.apvts, p.userPresetFolder).loadUserPreset ("Lead"); }, false,
          "Lead" },
        { "a project saved after RANDOM",
          [] (KavrelProcessor& p) { p.apvts.state.setProperty ("presetName", "Custom", nullptr); }, true, nullptr },
        { "a project that names no preset",
          [] (KavrelProcessor& p) { p.apvts.state.removeProperty ("presetName", nullptr); }, false, nullptr },
    };

    for (const auto& c : cases)
    {
        // The previous case left its restored name behind. Starting from the first preset again
        // ensures that a box that did not react cannot pass by still showing the right text.
        processor.presetManager.loadFactory (0);
        auto& e = open();
        ASSERT_EQ (e.presetBar.presetBox.getText(), "Init (All Open)");
        const auto chunk = savedState (c.arrange);
        const auto restore = [this, &chunk] { processor.setStateInformation (chunk.getData(), (int) chunk.getSize()); };

        if (c.onAnotherThread)
        {
            // Joining at once ends the restore before the checks, and keeps chunk, captured by
            // reference, alive while it is used. The message thread dispatches nothing meanwhile,
            // so the box must still show the old preset with an update pending.
            std::thread (restore).join();
            EXPECT_EQ (e.presetBar.presetBox.getText(), "Init (All Open)")
                << c.what << ": the box should be left to the message thread, never changed from the host's";
            EXPECT_TRUE (e.presetBar.isUpdatePending()) << c.what << ": the box should be told on the message thread";
            // What the message thread does when it gets to the message.
            e.presetBar.handleUpdateNowIfNeeded();
        }
        else
        {
            // On the message thread no pending update is run by hand, so the box must already be
            // right when the restore returns.
            restore();
        }

        if (c.shown != nullptr)
        {
            EXPECT_EQ (e.presetBar.presetBox.getText(), c.shown)
                << c.what << ": the box should show the restored preset";
        }
        else
        {
            EXPECT_EQ (e.presetBar.presetBox.getSelectedId(), 0) << c.what << ": the box should select nothing";
            EXPECT_EQ (e.presetBar.presetBox.getTextWhenNothingSelected(), "Custom") << c.what << " should read Custom";
        }
    }
}

// The list is treated as a ring of factory presets followed by any user presets. The arrows must
// both move the selection and apply the preset they reach.
TEST_F (PresetBarTest, ArrowsStepThroughTheListWrappingAtBothEnds)
{
    struct Case
    {
        const char* what;
        bool withUserPresets;
        const char* from; // nullptr: nothing selected
        bool forward;
        const char* to;
    };

    // Stepping has to follow positions, not ids: from the last factory preset, id 43, the next
    // item is alpha with id 1001. With nothing selected, > starts at the first item and < at the
    // last.
    const Case cases[] = {
        { "> from the first", false, "Init (All Open)", true, "Classic Trance 16th" },
        { "< from the first, factory only", false, "Init (All Open)", false, "Hard Trance Stab" },
        { "> from the last, factory only", false, "Hard Trance Stab", true, "Init (All Open)" },
        { "< from the first, with user presets", true, "Init (All Open)", false, "zeta" },
        { "> from the last factory preset, with user presets", true, "Hard Trance Stab", true, "alpha" },
        { "> from the last user preset", true, "zeta", true, "Init (All Open)" },
        { "> with nothing selected", true, nullptr, true, "Init (All Open)" },
        { "< with nothing selected", true, nullptr, false, "zeta" },
    };

    for (const auto& c : cases)
    {
        folder().deleteRecursively();
        ASSERT_TRUE (kavrel::createFolder (folder()));
        processor.presetManager.loadFactory (0);

        if (c.withUserPresets)
        {
            setPlain (processor, ParamIDs::numSteps, 5.0f);
            saveUserPreset ("alpha");
            saveUserPreset ("zeta");
        }

        // This changes the name alone and must come before open(), which selects the item by that
        // name. For the null cases Custom matches no item, as neither user preset is called that.
        setPresetName (c.from != nullptr ? c.from : "Custom");
        auto& e = open();
        click (c.forward ? e.presetBar.nextPresetButton : e.presetBar.prevPresetButton);

        EXPECT_EQ (e.presetBar.presetBox.getText(), c.to) << c.what << " shows the wrong preset";
        EXPECT_EQ (presetName(), c.to) << c.what << " should apply the preset it lands on";
    }
}

// Five steps are stored in the user preset before the processor moves back to the first factory
// preset, so picking Five later has to read them from its file.
TEST_F (PresetBarTest, PickingAPresetAppliesItOnceAndOnlyWhenItChanges)
{
    setPlain (processor, ParamIDs::numSteps, 5.0f);
    saveUserPreset ("Five");
    processor.presetManager.loadFactory (0);
    auto& e = open();

    e.presetBar.presetBox.setSelectedId (factoryIndexOf ("Gated Pad 1/8") + 1, juce::sendNotificationSync);
    EXPECT_EQ (plainValue (processor, ParamIDs::numSteps), 8.0f) << "picking Gated Pad 1/8 should set 8 steps";
    EXPECT_EQ (presetName(), "Gated Pad 1/8");

    // A tweak leaves the preset name as it is. Selecting the same id again is no change for the
    // combo box, so no notification follows and the depth of 0.3 survives.
    setPlain (processor, ParamIDs::depth, 0.3f);
    e.presetBar.presetBox.setSelectedId (factoryIndexOf ("Gated Pad 1/8") + 1, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (plainValue (processor, ParamIDs::depth), 0.3f)
        << "picking the preset already selected should not overwrite the user's tweaks";

    // The steps stand at 8 from the factory preset, so reading 5 here shows that the user file was
    // loaded and not just its name selected.
    e.presetBar.presetBox.setSelectedId (1001, juce::sendNotificationSync);
    EXPECT_EQ (plainValue (processor, ParamIDs::numSteps), 5.0f) << "picking a user preset should load its file";
    EXPECT_EQ (presetName(), "Five");
}
