/*
 * Exercises the editor's preset bar from outside: clicks go through a test window, while name-box
 * callbacks and timer ticks are called directly, so no message loop or real time is involved.
 * Results are read from the preset box, the buttons, the presetName property of the processor's
 * state and the preset files on disk. That property links the parts: loading and saving set it,
 * and the box selects the item whose text matches it. Tests that need a particular starting state
 * arrange the processor and the folder first, then open the editor.
 */
#include "EditorTestHelpers.h"
#include "LookAndFeelTestHelpers.h"

#include <functional>
#include <thread>

using namespace kavrel::test;

namespace
{
/** A processor in a fresh preset folder, with its editor opened on demand, as a host opens it. */
class PresetBarTest : public ::testing::Test
{
public:
    // The editor refers to the processor and is a child of the window, so it goes while both still
    // exist.
    ~PresetBarTest() override { editor.reset(); }

    // A second call builds the new editor while the old one still exists, then destroys the old
    // one. References returned by an earlier call dangle from then on, so tests that open twice
    // take a new reference.
    InspectableEditor& open()
    {
        editor = std::make_unique<InspectableEditor> (processor);
        window.addAndMakeVisible (*editor);
        return *editor;
    }

    /** Writes a user preset of the current setting, as SAVE would, without an editor. */
    void saveUserPreset (const juce::String& name)
    {
        // Saving also makes the name the current presetName. Tests rely on this: after
        // saveUserPreset ("Lead") a new editor selects Lead without a call to setPresetName.
        UserPresetStore (processor.apvts, folder()).saveUserPreset (name);
    }

    juce::File folder() const { return processor.userPresetFolder; }
    // The name is used as given, so "Lead" looks for Lead.kvpreset. It suits only names that the
    // store writes unchanged, not those it shortens or extends.
    juce::File presetFile (const juce::String& name) const { return folder().getChildFile (name + ".kvpreset"); }
    // A missing property gives an empty string, so it can't be told here from an empty name.
    juce::String presetName() const { return processor.apvts.state.getProperty ("presetName").toString(); }
    // Changes the name alone and leaves the parameters as they are. That is enough to test the
    // selection, since the box goes by the name and not by the sound.
    void setPresetName (const juce::String& name) { processor.apvts.state.setProperty ("presetName", name, nullptr); }

    // Sends one half of a click, the press or the release, so that a test can look at the state in
    // between.
    void mouse (juce::Component& component, bool down) { window.mouse (window.centreOf (component), down); }
    void click (juce::Component& component) { window.click (component); }

    // Advances the button time-outs by count instead of by clock, which keeps the tests exact and
    // fast. Thirty ticks stand for one second. An editor must be open.
    void ticks (int count)
    {
        for (auto i = 0; i < count; ++i)
            editor->timerCallback();
    }

    /** What the framework delivers from its message queue after the name box has lost the focus. */
    void deliverFocusLoss() { editor->presetNameEditor.onFocusLost(); }

    // Declared ahead of the processor so that it is in force when the processor is constructed and
    // still there when the processor is destroyed, as members are built in order and destroyed in
    // reverse.
    ScopedConfigHome configHome;
    KavrelProcessor processor;
    RecordingWindow window{ 820, 540 };
    std::unique_ptr<InspectableEditor> editor;
};

/** The pop-up menu's entries in order: "[heading]", "---" for a separator, or "text #id". */
juce::StringArray menuEntries (juce::ComboBox& box)
{
    juce::StringArray entries;

    // The iterator stays on the top level of the menu, so the entries of a submenu would not be
    // listed.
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

// Derives the expected entries from the bank itself. An item's id is its index plus one, because a
// ComboBox uses id 0 for "nothing selected": Offbeat Pump at index 2 becomes "Offbeat Pump #3".
juce::StringArray factoryEntries()
{
    juce::StringArray entries{ "[FACTORY]" };
    const auto& bank = PresetManager::factory();

    for (size_t i = 0; i < bank.size(); ++i)
        entries.add (juce::String (bank[i].name) + " #" + juce::String (static_cast<int> (i) + 1));

    return entries;
}

// Compares with case and returns a zero-based bank index, so callers add 1 to get an item id. An
// unknown name gives -1, which that addition turns into 0, the id of no selection.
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
        // The inner scope ends this reference before the second open() below destroys the editor
        // it refers to.
        auto& e = open();
        EXPECT_EQ (menuEntries (e.presetBox), factoryEntries())
            << "without user presets the box should list the 43 factory presets under FACTORY, and nothing else";
        EXPECT_EQ (e.presetBox.getText(), "Init (All Open)") << "a new instance should show its starting preset";
        EXPECT_EQ (e.presetBox.getSelectedId(), 1);
    }

    // Saved out of order and in mixed case to tell natural order from plain order. A plain
    // character sort would put Banana before apple and "preset 10" before "preset 9".
    for (const auto* name : { "preset 10", "Banana", "preset 9", "apple" })
        saveUserPreset (name);

    auto expected = factoryEntries();
    expected.addArray ({ "---", "[USER]", "apple #1001", "Banana #1002", "preset 9 #1003", "preset 10 #1004" });

    auto& e = open();
    EXPECT_EQ (menuEntries (e.presetBox), expected)
        << "user presets should follow a separator and a USER heading, in natural order, numbered from 1001";
    // 43 factory presets plus the 4 saved above.
    EXPECT_EQ (e.presetBox.getNumItems(), 47) << "headings and the separator are not items";
    // Item positions count from zero, so the factory items take 0 to 42 and the first user item is
    // 43, although its id is 1001.
    EXPECT_EQ (e.presetBox.getItemText (43), "apple") << "user items count on after the factory items";
}

TEST_F (PresetBarTest, SelectsTheItemNamedByThePresetName)
{
    struct Case
    {
        const char* what;
        std::function<void (PresetBarTest&)> arrange;
        // 0 for no selection, index plus one for a factory preset, 1001 upwards for user presets.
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
              // "Custom" is also the text for a setting of no preset. With a user preset of that
              // name in the list the real item wins and gives 1001, where the earlier case without
              // the file gives 0.
              t.saveUserPreset ("Custom");
              t.setPresetName ("Custom");
          },
          1001 },
        { "a hand-made user file with a factory name",
          [] (PresetBarTest& t)
          {
              // Written past the store, which would have added "(User)" to a factory name. Two
              // items now have the same text, and the factory one must be selected.
              t.presetFile ("Psy Stab").replaceWithText ("<PARAMS/>");
              t.setPresetName ("Psy Stab");
          },
          factoryIndexOf ("Psy Stab") + 1 },
        { "a name that differs in case only", [] (PresetBarTest& t) { t.setPresetName ("offbeat pump"); }, 0 },
    };

    for (const auto& c : cases)
    {
        // Removes the files of the previous case, which would otherwise stay in the list. The
        // folder itself goes too, so it has to be created again before a case can write to it.
        folder().deleteRecursively();
        ASSERT_TRUE (kavrel::createFolder (folder()));
        // Gives each case the same starting name, also after a case that renamed the setting or
        // removed the property.
        processor.presetManager.loadFactory (0);
        c.arrange (*this);

        auto& e = open();
        EXPECT_EQ (e.presetBox.getSelectedId(), c.selectedId)
            << "opening the editor on " << c.what << " selects wrongly";

        // Id 0 has no item behind it, so the word Custom comes from the box's placeholder text and
        // not from an entry.
        if (c.selectedId == 0)
        {
            EXPECT_EQ (e.presetBox.getTextWhenNothingSelected(), "Custom") << c.what << " should read Custom";
        }
    }
}

TEST_F (PresetBarTest, FollowsThePresetNameOfAStateTheHostRestores)
{
    // Saved before the loop so that each editor opened below lists Lead and can select it when a
    // restored state names it.
    saveUserPreset ("Lead");

    /** The chunk a host saved from an instance set up by `arrange`. */
    const auto savedState = [] (const std::function<void (KavrelProcessor&)>& arrange)
    {
        // A processor of its own makes the chunk, so arranging it does not touch the state of the
        // processor under test. It finds Lead because instances share one preset folder.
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
        // Starts each case from the first factory preset, so the box has to change to pass: the
        // previous case may have left the very name that this one restores.
        processor.presetManager.loadFactory (0);
        auto& e = open();
        ASSERT_EQ (e.presetBox.getText(), "Init (All Open)");
        const auto chunk = savedState (c.arrange);
        // Holds the chunk by reference. This works on the other thread too, because that thread is
        // joined before the chunk goes out of scope.
        const auto restore = [this, &chunk] { processor.setStateInformation (chunk.getData(), (int) chunk.getSize()); };

        if (c.onAnotherThread)
        {
            // Joining at once means the restore has finished before the checks run. The test's own
            // thread has handled no messages meanwhile, so the box must still show the old name
            // with the update pending.
            std::thread (restore).join();
            EXPECT_EQ (e.presetBox.getText(), "Init (All Open)")
                << c.what << ": the box should be left to the message thread, never changed from the host's";
            EXPECT_TRUE (e.isUpdatePending()) << c.what << ": the box should be told on the message thread";
            // What the message thread does when it gets to the message.
            e.handleUpdateNowIfNeeded();
        }
        else
        {
            // On the message thread the box must be up to date when the call returns; no pending
            // update is run for it here.
            restore();
        }

        if (c.shown != nullptr)
        {
            EXPECT_EQ (e.presetBox.getText(), c.shown) << c.what << ": the box should show the restored preset";
        }
        else
        {
            EXPECT_EQ (e.presetBox.getSelectedId(), 0) << c.what << ": the box should select nothing";
            EXPECT_EQ (e.presetBox.getTextWhenNothingSelected(), "Custom") << c.what << " should read Custom";
        }
    }
}

TEST_F (PresetBarTest, ArrowsStepThroughTheListWrappingAtBothEnds)
{
    struct Case
    {
        const char* what;
        bool withUserPresets;
        // With no selection, > is expected to land on the first item and < on the last.
        const char* from; // nullptr: nothing selected
        bool forward;
        const char* to;
    };

    // The user presets take ids 1001 and 1002 after the last factory id, 43. Stepping from Hard
    // Trance Stab to alpha therefore has to go by position in the list, as adding 1 to the id
    // would find no item.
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

        // Has to come after the saves, which leave presetName on "zeta", and before open(), which
        // selects by it. Custom matches no item here, as the folder holds at most alpha and zeta.
        setPresetName (c.from != nullptr ? c.from : "Custom");
        auto& e = open();
        click (c.forward ? e.nextPresetButton : e.prevPresetButton);

        EXPECT_EQ (e.presetBox.getText(), c.to) << c.what << " shows the wrong preset";
        // The box and the state are checked separately, since the box could move on without the
        // preset being loaded.
        EXPECT_EQ (presetName(), c.to) << c.what << " should apply the preset it lands on";
    }
}

TEST_F (PresetBarTest, PickingAPresetAppliesItOnceAndOnlyWhenItChanges)
{
    // Stores 5 steps in the file. Gated Pad 1/8 later sets 8, so when 5 comes back at the end it
    // can only have come from loading this preset.
    setPlain (processor, ParamIDs::numSteps, 5.0f);
    saveUserPreset ("Five");
    processor.presetManager.loadFactory (0);
    auto& e = open();

    // The synchronous notification runs the box's change handler inside this call, so the result
    // can be checked on the next line.
    e.presetBox.setSelectedId (factoryIndexOf ("Gated Pad 1/8") + 1, juce::sendNotificationSync);
    EXPECT_EQ (plainValue (processor, ParamIDs::numSteps), 8.0f) << "picking Gated Pad 1/8 should set 8 steps";
    EXPECT_EQ (presetName(), "Gated Pad 1/8");

    // Stands for a tweak by hand. Loading Gated Pad 1/8 again would put the preset's own depth in
    // its place, which is how a repeated load would show.
    setPlain (processor, ParamIDs::depth, 0.3f);
    e.presetBox.setSelectedId (factoryIndexOf ("Gated Pad 1/8") + 1, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (plainValue (processor, ParamIDs::depth), 0.3f)
        << "picking the preset already selected should not overwrite the user's tweaks";

    e.presetBox.setSelectedId (1001, juce::sendNotificationSync);
    EXPECT_EQ (plainValue (processor, ParamIDs::numSteps), 5.0f) << "picking a user preset should load its file";
    EXPECT_EQ (presetName(), "Five");
}

//==============================================================================
TEST_F (PresetBarTest, SaveOpensTheNameBoxAndConfirmsForThirtyTicks)
{
    auto& e = open();

    click (e.savePresetButton);
    ASSERT_TRUE (e.presetNameEditor.isVisible()) << "SAVE should open the name box";
    EXPECT_EQ (e.presetNameEditor.getBounds(), e.presetBox.getBounds()) << "the name box should cover the preset box";
    EXPECT_EQ (e.savePresetButton.getButtonText(), "OK") << "while naming, SAVE should read OK";
    EXPECT_TRUE (e.presetNameEditor.hasKeyboardFocus (false)) << "the name box should take the typing";
    EXPECT_EQ (e.presetNameEditor.getText(), "My Preset") << "a factory preset should suggest My Preset";
    EXPECT_EQ (e.presetNameEditor.getHighlightedText(), "My Preset") << "typing should replace the suggestion";
    EXPECT_EQ (e.presetNameEditor.getTextToShowWhenEmpty(), "Preset name...");

    // The suggestion is highlighted, so the insertion replaces it and the name becomes Lead, not
    // "My PresetLead".
    e.presetNameEditor.insertTextAtCaret ("Lead");
    e.presetNameEditor.onReturnKey();

    EXPECT_FALSE (e.presetNameEditor.isVisible()) << "Return should close the name box";
    EXPECT_TRUE (presetFile ("Lead").existsAsFile()) << "Return should save the preset";
    EXPECT_EQ (e.presetBox.getText(), "Lead") << "the new preset should be selected";
    EXPECT_EQ (e.presetBox.getSelectedId(), 1001);

    // The loss of focus arrives after the save has closed the box. It must be ignored then, or it
    // would end the confirmation early.
    deliverFocusLoss();

    // The text is checked before each tick: the first pass sees 0 ticks elapsed and the last sees
    // 29. The 30th tick then brings SAVE back.
    for (auto tick = 1; tick <= 30; ++tick)
    {
        EXPECT_EQ (e.savePresetButton.getButtonText(), "SAVED!") << "SAVED! should show for 30 ticks, gone at " << tick;
        ticks (1);
    }

    EXPECT_EQ (e.savePresetButton.getButtonText(), "SAVE") << "after one second SAVE should read SAVE again";
}

TEST_F (PresetBarTest, ClickingOkSavesAndTheFocusLossItCausesKeepsSaved)
{
    auto& e = open();

    click (e.savePresetButton);
    e.presetNameEditor.insertTextAtCaret ("Click Saved");

    // Had the press taken the focus, the framework would deliver the name box's loss of focus before
    // the release, closing the box, and the release would open it again instead of saving.
    mouse (e.savePresetButton, false);
    // Pressed and released separately so that the keyboard focus can be checked while the button
    // is down.
    mouse (e.savePresetButton, true);
    EXPECT_TRUE (e.presetNameEditor.hasKeyboardFocus (false)) << "pressing OK should leave the typing in the name box";
    mouse (e.savePresetButton, false);

    EXPECT_TRUE (presetFile ("Click Saved").existsAsFile()) << "a click on OK should save";
    EXPECT_FALSE (e.presetNameEditor.isVisible());

    deliverFocusLoss();
    EXPECT_EQ (e.savePresetButton.getButtonText(), "SAVED!") << "the box closing should not cancel the confirmation";
    // No tick has run since the save, so the full count must still be there after the loss of
    // focus.
    EXPECT_EQ (e.saveFlashTicks, 30);

    // The button has three states, and a click during SAVED! must act as it does at rest: it opens
    // the box and does not save again.
    click (e.savePresetButton);
    EXPECT_TRUE (e.presetNameEditor.isVisible()) << "a click while SAVED! shows should open the name box again";
    EXPECT_EQ (e.presetNameEditor.getText(), "Click Saved") << "a user preset should suggest its own name";
    EXPECT_EQ (e.savePresetButton.getButtonText(), "OK");
}

TEST_F (PresetBarTest, EscapeFocusLossAndUnusableNamesSaveNothing)
{
    struct Case
    {
        const char* what;
        std::function<void (PresetBarTest&, InspectableEditor&)> act;
    };

    const Case cases[] = {
        { "Escape", [] (PresetBarTest&, InspectableEditor& e) { e.presetNameEditor.onEscapeKey(); } },
        { "clicking elsewhere",
          [] (PresetBarTest& t, InspectableEditor& e)
          {
              // Moves the focus for real, but the name box would hear of it through the message
              // queue, which doesn't run here, so the callback is made by hand.
              e.rateBox.grabKeyboardFocus();
              t.deliverFocusLoss();
          } },
        { "Return on blanks",
          [] (PresetBarTest&, InspectableEditor& e)
          {
              e.presetNameEditor.setText ("   ");
              e.presetNameEditor.onReturnKey();
          } },
        { "Return on a name of dropped characters",
          [] (PresetBarTest&, InspectableEditor& e)
          {
              // None of these characters is kept in a preset name, so nothing is left to save
              // under, just as with blanks.
              e.presetNameEditor.setText ("/:*?");
              e.presetNameEditor.onReturnKey();
          } },
    };

    for (const auto& c : cases)
    {
        auto& e = open();
        click (e.savePresetButton);
        ASSERT_TRUE (e.presetNameEditor.isVisible());

        c.act (*this, e);
        // Closing the box costs it the focus, so the callback follows the other ways out as well.
        // After "clicking elsewhere" it is a second call and must change nothing.
        deliverFocusLoss();

        EXPECT_FALSE (e.presetNameEditor.isVisible()) << c.what << " should close the name box";
        EXPECT_EQ (e.savePresetButton.getButtonText(), "SAVE") << c.what << " should put SAVE back at rest";
        EXPECT_EQ (e.saveFlashTicks, 0) << c.what << " should not confirm a save";
        // Asks a new store, so the answer comes from the folder and not from the list in the
        // editor.
        EXPECT_TRUE (UserPresetStore (processor.apvts, folder()).listUserPresets().isEmpty())
            << c.what << " should save nothing";
        EXPECT_EQ (presetName(), "Init (All Open)") << c.what << " should leave the preset name";
    }
}

TEST_F (PresetBarTest, NameBoxTakesFortyCharacters)
{
    auto& e = open();
    click (e.savePresetButton);
    // Inserting at the caret obeys the editor's input limit as typing does, whereas
    // TextEditor::setText bypasses it. The highlighted suggestion is replaced and takes up no
    // room, so 40 of the 50 characters fit.
    e.presetNameEditor.insertTextAtCaret (juce::String::repeatedString ("x", 50));
    EXPECT_EQ (e.presetNameEditor.getText().length(), 40) << "typing should stop at 40 characters";
}

TEST_F (PresetBarTest, TheNameIsTypedInThePresetBoxsFontAndPlace)
{
    auto& e = open();
    ASSERT_EQ (e.presetBox.getText(), "Init (All Open)");

    // Light, neutral text: neither the gold of the caret and the outline nor the dark face.
    const auto isText = [] (juce::Colour c)
    { return c.getRed() > 0xa0 && c.getBlue() > 0xa0 && std::abs (c.getRed() - c.getBlue()) < 0x30; };
    // Leaves out 3 pixels on each side, where the outline is. The name box covers the preset box
    // exactly, so one area serves both pictures and their coordinates can be compared.
    const auto area = e.presetBox.getBounds().reduced (3);
    // Renders the editor anew at each call, so the same lambda measures the preset box first and
    // the name box later.
    const auto textShown = [&] { return inkBounds (e.render().getClippedImage (area), isText); };

    const auto inBox = textShown();
    click (e.savePresetButton);
    ASSERT_TRUE (e.presetNameEditor.isVisible());
    e.presetNameEditor.setText ("Init (All Open)", false);
    // Clears any selection, whose highlight could change the colours that isText looks for.
    e.presetNameEditor.setHighlightedRegion ({});
    const auto typed = textShown();

    // Only an argument: the look-and-feel's getLabelFont wants a label to answer for.
    juce::Label boxText;
    EXPECT_EQ (e.presetNameEditor.getFont(), e.getLookAndFeel().getLabelFont (boxText))
        << "the name should be typed in the font the preset box shows its names in";
    // Two empty rectangles would agree in place and size, so the comparisons below mean something
    // only once both texts have been found.
    ASSERT_FALSE (inBox.isEmpty());
    ASSERT_FALSE (typed.isEmpty()) << "the typed name should show in the name box";
    EXPECT_NEAR (typed.getX(), inBox.getX(), 1) << "the typed name should start where the box's name starts";
    EXPECT_NEAR (typed.getY(), inBox.getY(), 1) << "the typed name should sit on the line of the box's name";
    EXPECT_NEAR (typed.getWidth(), inBox.getWidth(), 2) << "the typed name should be as wide as the box's";
    EXPECT_NEAR (typed.getHeight(), inBox.getHeight(), 1) << "the typed name should be as tall as the box's";
}

TEST_F (PresetBarTest, SavingUnderAFactoryNameAddsUser)
{
    auto& e = open();
    click (e.savePresetButton);
    e.presetNameEditor.setText ("Offbeat Pump");
    e.presetNameEditor.onReturnKey();

    EXPECT_EQ (e.presetBox.getText(), "Offbeat Pump (User)") << "the saved copy should be told apart from the factory";
    EXPECT_EQ (e.presetBox.getSelectedId(), 1001);
    // Position 2 is the third item, the one with id 3.
    EXPECT_EQ (e.presetBox.getItemText (2), "Offbeat Pump") << "the factory preset should keep its name and place";
}

//==============================================================================
TEST_F (PresetBarTest, DeleteRefusesFactoryPresetsForFortyFiveTicks)
{
    auto& e = open();
    click (e.deletePresetButton);

    EXPECT_EQ (e.deletePresetButton.getButtonText(), "USER ONLY") << "a factory preset cannot be deleted";
    EXPECT_FALSE (e.deleteArmed);
    // 44 ticks and then 1 test both sides of the limit of 45, which is 1.5 seconds at 30 ticks a
    // second.
    ticks (44);
    EXPECT_EQ (e.deletePresetButton.getButtonText(), "USER ONLY") << "the refusal should show for 1.5 s";
    ticks (1);
    EXPECT_EQ (e.deletePresetButton.getButtonText(), "DELETE") << "after 45 ticks DELETE should read DELETE";
    EXPECT_EQ (presetName(), "Init (All Open)");
}

TEST_F (PresetBarTest, DeleteAsksOnceAndDeletesOnTheSecondClick)
{
    // Set before saving and compared again after the deletion, to show that only the file and the
    // name go while the parameters stay.
    setPlain (processor, ParamIDs::depth, 0.42f);
    saveUserPreset ("Doomed");
    auto& e = open();

    click (e.deletePresetButton);
    EXPECT_EQ (e.deletePresetButton.getButtonText(), "SURE?") << "the first click should ask for confirmation";
    EXPECT_TRUE (e.deleteArmed);
    EXPECT_TRUE (presetFile ("Doomed").existsAsFile()) << "the first click must not delete";

    // One tick short of the 90 after which the question lapses, so this is the last moment at
    // which a second click still confirms.
    ticks (89);
    click (e.deletePresetButton);

    EXPECT_FALSE (presetFile ("Doomed").existsAsFile()) << "a second click within 3 s should delete the file";
    EXPECT_EQ (e.deletePresetButton.getButtonText(), "DELETE");
    EXPECT_FALSE (e.deleteArmed);
    EXPECT_EQ (presetName(), "Custom") << "the setting no longer belongs to a preset";
    EXPECT_EQ (e.presetBox.getSelectedId(), 0) << "the box should read Custom";
    EXPECT_EQ (e.presetBox.getNumItems(), 43) << "the deleted preset should leave the list";
    EXPECT_FLOAT_EQ (plainValue (processor, ParamIDs::depth), 0.42f) << "deleting should keep the sound as it is";
}

TEST_F (PresetBarTest, AnUnconfirmedDeleteDisarmsAfterNinetyTicks)
{
    saveUserPreset ("Kept");
    auto& e = open();

    click (e.deletePresetButton);
    ticks (89);
    EXPECT_EQ (e.deletePresetButton.getButtonText(), "SURE?") << "the question should stand for 3 s";
    ticks (1);
    EXPECT_EQ (e.deletePresetButton.getButtonText(), "DELETE") << "after 3 s DELETE should read DELETE again";
    EXPECT_FALSE (e.deleteArmed);

    // The lapse must start the sequence over: this is the second click in all, but it counts as a
    // first one.
    click (e.deletePresetButton);
    EXPECT_TRUE (presetFile ("Kept").existsAsFile()) << "a click after the time-out should only ask again";
    EXPECT_EQ (e.deletePresetButton.getButtonText(), "SURE?");
}

TEST_F (PresetBarTest, AnArmedDeleteOnlyDeletesThePresetItWasArmedOn)
{
    saveUserPreset ("First");
    saveUserPreset ("Second");
    auto& e = open();

    // The later save left Second as the current preset, so First has to be picked before DELETE
    // can be armed on it.
    e.presetBox.setSelectedId (1001, juce::sendNotificationSync);
    ASSERT_EQ (presetName(), "First");
    click (e.deletePresetButton);
    ASSERT_TRUE (e.deleteArmed);

    // Changes the preset between the two clicks. If arming were not tied to the preset, the next
    // click would delete Second without having asked.
    e.presetBox.setSelectedId (1002, juce::sendNotificationSync);
    ASSERT_EQ (presetName(), "Second");
    click (e.deletePresetButton);

    EXPECT_TRUE (presetFile ("First").existsAsFile()) << "moving on to another preset should not delete the first";
    EXPECT_TRUE (presetFile ("Second").existsAsFile()) << "the click on the new preset should only ask";
    EXPECT_EQ (e.deletePresetButton.getButtonText(), "SURE?");
    EXPECT_EQ (e.deleteConfirmTicks, 90) << "asking about the new preset gives it its own 3 s";

    click (e.deletePresetButton);
    EXPECT_FALSE (presetFile ("Second").existsAsFile()) << "confirming should delete the preset asked about";
    EXPECT_TRUE (presetFile ("First").existsAsFile());

    // Second is gone, so 1001 is still First. Moving from there to a factory preset must turn the
    // second click into a refusal instead of a confirmation.
    e.presetBox.setSelectedId (1001, juce::sendNotificationSync);
    click (e.deletePresetButton);
    e.presetBox.setSelectedId (1, juce::sendNotificationSync);
    click (e.deletePresetButton);
    EXPECT_EQ (e.deletePresetButton.getButtonText(), "USER ONLY") << "armed, then on a factory preset: refused";
    EXPECT_FALSE (e.deleteArmed);
    EXPECT_TRUE (presetFile ("First").existsAsFile());
}

TEST_F (PresetBarTest, AUserPresetCalledCustomIsSelectedAfterRandomAndCanBeDeleted)
{
    saveUserPreset ("Custom");
    // Saving left the name on Custom. Loading a factory preset moves it away, so that it is RANDOM
    // that brings Custom back.
    processor.presetManager.loadFactory (0);
    auto& e = open();

    click (e.randomButton);
    EXPECT_EQ (e.presetBox.getText(), "Custom") << "the user item called Custom should show after RANDOM";
    EXPECT_EQ (e.presetBox.getSelectedId(), 1001);

    click (e.deletePresetButton);
    EXPECT_EQ (e.deletePresetButton.getButtonText(), "SURE?") << "DELETE should offer to delete the Custom preset";
}

//==============================================================================
TEST_F (PresetBarTest, ASavedPresetReachesASecondInstanceWhichCanDeleteIt)
{
    auto& first = open();
    setPlain (processor, ParamIDs::numSteps, 7.0f);
    setPlain (processor, ParamIDs::depth, 0.6f);
    click (first.savePresetButton);
    first.presetNameEditor.setText ("Shared");
    first.presetNameEditor.onReturnKey();
    ASSERT_EQ (presetName(), "Shared");

    KavrelProcessor other;
    ASSERT_EQ (other.userPresetFolder, processor.userPresetFolder) << "instances should share one preset folder";
    // Declared after its processor and so destroyed before it when the test ends.
    InspectableEditor second (other);
    // Added last, it lies in front of the first editor, so the clicks sent through the window
    // reach it.
    window.addAndMakeVisible (second);

    ASSERT_EQ (second.presetBox.getNumItems(), 44) << "the second instance should list the first one's preset";
    EXPECT_EQ (second.presetBox.getItemText (43), "Shared");

    second.presetBox.setSelectedId (1001, juce::sendNotificationSync);
    EXPECT_EQ (plainValue (other, ParamIDs::numSteps), 7.0f) << "loading there should bring the saved steps";
    EXPECT_FLOAT_EQ (plainValue (other, ParamIDs::depth), 0.6f) << "and the saved depth";

    // The first click arms and the second confirms. No ticks run in between, so the question
    // cannot lapse.
    click (second.deletePresetButton);
    click (second.deletePresetButton);
    EXPECT_FALSE (presetFile ("Shared").existsAsFile()) << "the second instance should delete it";
    EXPECT_EQ (plainValue (other, ParamIDs::numSteps), 7.0f) << "deleting keeps the loaded setting";

    // Replaces the first editor, so the reference `first` must not be used from here on.
    auto& reopened = open();
    EXPECT_EQ (reopened.presetBox.getNumItems(), 43) << "the first instance should no longer list it";
    // The deletion ran in the other processor, so this one's presetName still reads Shared. With
    // the file gone no item matches it.
    EXPECT_EQ (reopened.presetBox.getSelectedId(), 0) << "its setting, Shared, now belongs to no listed preset";
}

TEST_F (PresetBarTest, ReturnAfterTheNameBoxClosesPressesNoButton)
{
    struct Case
    {
        const char* what;
        std::function<void (PresetBarTest&, InspectableEditor&)> close;
        const char* presetAfter;
    };

    const Case cases[] = {
        { "a save by Return", [] (PresetBarTest&, InspectableEditor& e) { e.presetNameEditor.onReturnKey(); }, "Lead" },
        { "a save by OK", [] (PresetBarTest& t, InspectableEditor& e) { t.click (e.savePresetButton); }, "Lead" },
        { "Escape", [] (PresetBarTest&, InspectableEditor& e) { e.presetNameEditor.onEscapeKey(); },
          "Init (All Open)" },
    };

    for (const auto& c : cases)
    {
        // Earlier cases leave presetName on Lead, and the Escape case can only show that nothing
        // was saved if it starts from the factory preset.
        processor.presetManager.loadFactory (0);
        auto& e = open();
        click (e.savePresetButton);
        e.presetNameEditor.setText ("Lead", false);
        c.close (*this, e);
        deliverFocusLoss();
        ASSERT_FALSE (e.presetNameEditor.isVisible()) << c.what << " should close the name box";

        // The cast gives null both when another kind of component has the focus and when nothing
        // has it; either is fine, as only a button would react to Return.
        EXPECT_EQ (dynamic_cast<juce::Button*> (juce::Component::getCurrentlyFocusedComponent()), nullptr)
            << "after " << c.what << " a button keeps the keyboard focus, so the next Return presses it";

        // The key goes to the window and on to whatever has the focus. An arrow button left with
        // the focus would step the preset, which the checks below would notice.
        for (auto press = 0; press < 3; ++press)
            window.press (key (juce::KeyPress::returnKey));

        EXPECT_EQ (presetName(), c.presetAfter) << "Return after " << c.what << " should leave the preset as it is";
        EXPECT_EQ (e.presetBox.getText(), c.presetAfter) << "Return after " << c.what << " moved the preset box";
        EXPECT_FALSE (e.presetNameEditor.isVisible()) << "Return after " << c.what << " should not open the name box";
    }
}
