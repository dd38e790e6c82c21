// The preset bar's SAVE with its name box and DELETE with its confirmation, and presets shared between instances.

#include "LookAndFeelTestHelpers.h"
#include "PresetBarTestFixture.h"

#include <functional>

// The product's own types.
using kavrel::KavrelProcessor;
using kavrel::UserPresetStore;

using namespace kavrel::test;

//==============================================================================
TEST_F (PresetBarTest, SaveOpensTheNameBoxAndConfirmsForASecond)
{
    // open() builds a new editor on the fixture's processor, and ticks() calls its timerCallback()
    // by hand, so no real time passes here. The interval check is what ties those counted ticks to
    // seconds in the running window.
    auto& e = open();
    ASSERT_EQ (e.getTimerInterval(), 1000 / kavrel::refreshRateHz)
        << "the window's timer should tick at the refresh rate, or the feedback texts last the wrong time";

    click (e.presetBar.savePresetButton);
    ASSERT_TRUE (e.presetBar.presetNameEditor.isVisible()) << "SAVE should open the name box";
    EXPECT_EQ (e.presetBar.presetNameEditor.getBounds(), e.presetBar.presetBox.getBounds())
        << "the name box should cover the preset box";
    EXPECT_EQ (e.presetBar.savePresetButton.getButtonText(), "OK") << "while naming, SAVE should read OK";
    EXPECT_TRUE (e.presetBar.presetNameEditor.hasKeyboardFocus (false)) << "the name box should take the typing";
    EXPECT_EQ (e.presetBar.presetNameEditor.getText(), "My Preset") << "a factory preset should suggest My Preset";
    EXPECT_EQ (e.presetBar.presetNameEditor.getHighlightedText(), "My Preset")
        << "typing should replace the suggestion";
    EXPECT_EQ (e.presetBar.presetNameEditor.getTextToShowWhenEmpty(), "Preset name...");

    // The suggestion is still highlighted, so the inserted text replaces it. Without the highlight
    // the name would contain both texts and the check for Lead's file would fail.
    e.presetBar.presetNameEditor.insertTextAtCaret ("Lead");
    e.presetBar.presetNameEditor.onReturnKey();

    EXPECT_FALSE (e.presetBar.presetNameEditor.isVisible()) << "Return should close the name box";
    EXPECT_TRUE (presetFile ("Lead").existsAsFile()) << "Return should save the preset";
    EXPECT_EQ (e.presetBar.presetBox.getText(), "Lead") << "the new preset should be selected";
    // User items are numbered from 1001, and the fresh folder holds no other user preset, so the
    // new one gets the first number.
    EXPECT_EQ (e.presetBar.presetBox.getSelectedId(), 1001);

    // The test calls the focus callback itself, after the save has already closed the box. This
    // late call must leave the running confirmation alone.
    deliverFocusLoss();

    // The text is checked before the tick, so the last check happens after ticksIn (1.0) - 1 ticks
    // and must still read SAVED!. The tick that follows it completes the second, and the check
    // after the loop expects SAVE.
    for (auto tick = 1; tick <= ticksIn (1.0); ++tick)
    {
        EXPECT_EQ (e.presetBar.savePresetButton.getButtonText(), "SAVED!")
            << "SAVED! should show for one second of ticks, gone at tick " << tick;
        ticks (1);
    }

    EXPECT_EQ (e.presetBar.savePresetButton.getButtonText(), "SAVE") << "after one second SAVE should read SAVE again";
}

// The click is split into its press and its release so the focus can be checked between them.
// Saving depends on the name box still being open when the release arrives.
TEST_F (PresetBarTest, ClickingOkSavesAndTheFocusLossItCausesKeepsSaved)
{
    auto& e = open();

    click (e.presetBar.savePresetButton);
    e.presetBar.presetNameEditor.insertTextAtCaret ("Click Saved");

    // Had the press taken the focus, the framework would deliver the name box's loss of focus before
    // the release, closing the box, and the release would open it again instead of saving.
    mouse (e.presetBar.savePresetButton, false);
    mouse (e.presetBar.savePresetButton, true);
    EXPECT_TRUE (e.presetBar.presetNameEditor.hasKeyboardFocus (false))
        << "pressing OK should leave the typing in the name box";
    // The release is what completes the click and saves. The preset file must exist straight
    // afterwards, before any tick or focus callback.
    mouse (e.presetBar.savePresetButton, false);

    EXPECT_TRUE (presetFile ("Click Saved").existsAsFile()) << "a click on OK should save";
    EXPECT_FALSE (e.presetBar.presetNameEditor.isVisible());

    deliverFocusLoss();
    EXPECT_EQ (e.presetBar.savePresetButton.getButtonText(), "SAVED!")
        << "the box closing should not cancel the confirmation";
    // This stops one tick short of the full second. If closing the box had shortened or restarted
    // the confirmation with less time, the button would already read SAVE.
    ticks (ticksIn (1.0) - 1);
    EXPECT_EQ (e.presetBar.savePresetButton.getButtonText(), "SAVED!")
        << "the confirmation should still have its whole second after the box closed";

    // One tick of the confirmation is still left, so this click arrives while the button reads
    // SAVED!. It has to open the box as it would from SAVE, and OK has to replace the confirmation
    // text.
    click (e.presetBar.savePresetButton);
    EXPECT_TRUE (e.presetBar.presetNameEditor.isVisible())
        << "a click while SAVED! shows should open the name box again";
    EXPECT_EQ (e.presetBar.presetNameEditor.getText(), "Click Saved") << "a user preset should suggest its own name";
    EXPECT_EQ (e.presetBar.savePresetButton.getButtonText(), "OK");
}

// Runs the ways of leaving the name box without a usable name through one set of checks. The cases
// share the processor and its folder, so a preset saved by mistake in one case would also make the
// later ones fail.
TEST_F (PresetBarTest, EscapeFocusLossAndUnusableNamesSaveNothing)
{
    struct Case
    {
        const char* what;
        std::function<void (PresetBarTest&, InspectableEditor&)> act;
    };

    const Case cases[] = {
        { "Escape", [] (PresetBarTest&, InspectableEditor& e) { e.presetBar.presetNameEditor.onEscapeKey(); } },
        { "clicking elsewhere",
          [] (PresetBarTest& t, InspectableEditor& e)
          {
              // Moving the focus to another control is not enough here, because the name box's
              // callback has to be called by hand as well.
              e.rateBox.grabKeyboardFocus();
              t.deliverFocusLoss();
          } },
        { "Return on blanks",
          [] (PresetBarTest&, InspectableEditor& e)
          {
              e.presetBar.presetNameEditor.setText ("   ");
              e.presetBar.presetNameEditor.onReturnKey();
          } },
        { "Return on a name of dropped characters",
          [] (PresetBarTest&, InspectableEditor& e)
          {
              // These characters are dropped from a preset's name, so nothing is left to name a
              // file with. The result must match that of the blank name, although the typed text
              // is not blank.
              e.presetBar.presetNameEditor.setText ("/:*?");
              e.presetBar.presetNameEditor.onReturnKey();
          } },
    };

    for (const auto& c : cases)
    {
        auto& e = open();
        click (e.presetBar.savePresetButton);
        ASSERT_TRUE (e.presetBar.presetNameEditor.isVisible());

        c.act (*this, e);
        // For the case of clicking elsewhere this is the second focus loss, after the box has
        // closed. Repeating the callback must neither save nor change the button.
        deliverFocusLoss();

        EXPECT_FALSE (e.presetBar.presetNameEditor.isVisible()) << c.what << " should close the name box";
        EXPECT_EQ (e.presetBar.savePresetButton.getButtonText(), "SAVE") << c.what << " should put SAVE back at rest";
        // A separate store lists the folder itself, so the check does not depend on what the
        // editor's box happens to show.
        EXPECT_TRUE (UserPresetStore (processor.apvts, folder()).listUserPresets().isEmpty())
            << c.what << " should save nothing";
        EXPECT_EQ (presetName(), "Init (All Open)") << c.what << " should leave the preset name";

        // A confirmation started by mistake would time out while naming again and put SAVE over OK.
        click (e.presetBar.savePresetButton);
        ticks (ticksIn (1.0));
        EXPECT_EQ (e.presetBar.savePresetButton.getButtonText(), "OK")
            << c.what << " should not confirm a save, whose time-out resets the button while naming again";
    }
}

// insertTextAtCaret passes through the editor's input filter as typing and pasting do, while
// setText bypasses it. The 50 characters arrive in one go, so the limit has to cut the text to 40
// instead of refusing it whole.
TEST_F (PresetBarTest, NameBoxTakesFortyCharacters)
{
    auto& e = open();
    click (e.presetBar.savePresetButton);
    e.presetBar.presetNameEditor.insertTextAtCaret (juce::String::repeatedString ("x", 50));
    EXPECT_EQ (e.presetBar.presetNameEditor.getText().length(), 40) << "typing should stop at 40 characters";
}

// Compares pixels: the same name is drawn first by the preset box and then by the name box, and
// the bounds of the light text in the two images must agree. Matching fonts alone would not reveal
// a different indent or baseline.
TEST_F (PresetBarTest, TheNameIsTypedInThePresetBoxsFontAndPlace)
{
    auto& e = open();
    ASSERT_EQ (e.presetBar.presetBox.getText(), "Init (All Open)");

    // Light, neutral text: neither the gold of the caret and the outline nor the dark face.
    const auto isText = [] (juce::Colour c)
    { return c.getRed() > 0xa0 && c.getBlue() > 0xa0 && std::abs (c.getRed() - c.getBlue()) < 0x30; };
    // Trimming 3 pixels from each side keeps the outline out of the image. The area is measured
    // once from the preset box and serves both images, because the name box covers the same
    // bounds.
    const auto area = e.boundsInEditor (e.presetBar.presetBox).reduced (3);
    // Each call renders the editor anew, so the result follows its current state. A pixel with red
    // 210 and blue 190 counts as text, since both exceed 160 and differ by less than 48; red 210
    // with blue 60 does not.
    const auto textShown = [&] { return inkBounds (e.render().getClippedImage (area), isText); };

    const auto inBox = textShown();
    click (e.presetBar.savePresetButton);
    ASSERT_TRUE (e.presetBar.presetNameEditor.isVisible());
    // The name must be the one the preset box showed, or the widths could not be compared.
    e.presetBar.presetNameEditor.setText ("Init (All Open)", false);
    // An empty range removes the highlight from the suggestion, whose colours could otherwise
    // disturb the search for light text pixels.
    e.presetBar.presetNameEditor.setHighlightedRegion ({});
    const auto typed = textShown();

    juce::Label boxText;
    EXPECT_EQ (e.presetBar.presetNameEditor.getFont(), e.getLookAndFeel().getLabelFont (boxText))
        << "the name should be typed in the font the preset box shows its names in";
    ASSERT_FALSE (inBox.isEmpty());
    ASSERT_FALSE (typed.isEmpty()) << "the typed name should show in the name box";
    // One pixel of tolerance absorbs rounding and smoothing at an edge. The width is allowed two,
    // as its left and right edges may each be off by one.
    EXPECT_NEAR (typed.getX(), inBox.getX(), 1) << "the typed name should start where the box's name starts";
    EXPECT_NEAR (typed.getY(), inBox.getY(), 1) << "the typed name should sit on the line of the box's name";
    EXPECT_NEAR (typed.getWidth(), inBox.getWidth(), 2) << "the typed name should be as wide as the box's";
    EXPECT_NEAR (typed.getHeight(), inBox.getHeight(), 1) << "the typed name should be as tall as the box's";
}

// Saves under a name the factory bank already uses. The box selects by name, so two items with the
// same text could not be told apart, and the user copy gets a suffix.
TEST_F (PresetBarTest, SavingUnderAFactoryNameAddsUser)
{
    auto& e = open();
    click (e.presetBar.savePresetButton);
    e.presetBar.presetNameEditor.setText ("Offbeat Pump");
    e.presetBar.presetNameEditor.onReturnKey();

    EXPECT_EQ (e.presetBar.presetBox.getText(), "Offbeat Pump (User)")
        << "the saved copy should be told apart from the factory";
    EXPECT_EQ (e.presetBar.presetBox.getSelectedId(), 1001);
    // Item positions count from 0 while ids count from 1, so position 2 is the factory preset with
    // id 3.
    EXPECT_EQ (e.presetBar.presetBox.getItemText (2), "Offbeat Pump")
        << "the factory preset should keep its name and place";
}

//==============================================================================
TEST_F (PresetBarTest, DeleteRefusesFactoryPresetsForOneAndAHalfSeconds)
{
    auto& e = open();
    click (e.presetBar.deletePresetButton);

    EXPECT_EQ (e.presetBar.deletePresetButton.getButtonText(), "USER ONLY") << "a factory preset cannot be deleted";
    EXPECT_FALSE (e.presetBar.isDeleteArmed());
    // One tick before the limit the refusal must still show, and the single tick after it must
    // clear it. Together the two checks pin the duration to the exact tick.
    ticks (ticksIn (1.5) - 1);
    EXPECT_EQ (e.presetBar.deletePresetButton.getButtonText(), "USER ONLY") << "the refusal should show for 1.5 s";
    ticks (1);
    EXPECT_EQ (e.presetBar.deletePresetButton.getButtonText(), "DELETE") << "after 1.5 s DELETE should read DELETE";
    EXPECT_EQ (presetName(), "Init (All Open)");
}

// Follows a deletion through the file, the button, the list and the processor. The depth is set
// before saving so that the last check can tell whether deleting touched the parameters.
TEST_F (PresetBarTest, DeleteAsksOnceAndDeletesOnTheSecondClick)
{
    setPlain (processor, ParamIDs::depth, 0.42f);
    saveUserPreset ("Doomed");
    auto& e = open();

    click (e.presetBar.deletePresetButton);
    EXPECT_EQ (e.presetBar.deletePresetButton.getButtonText(), "SURE?")
        << "the first click should ask for confirmation";
    EXPECT_TRUE (e.presetBar.isDeleteArmed());
    EXPECT_TRUE (presetFile ("Doomed").existsAsFile()) << "the first click must not delete";

    // The second click comes on the last tick before the question expires, which shows that the
    // whole three seconds can be used to confirm.
    ticks (ticksIn (3.0) - 1);
    click (e.presetBar.deletePresetButton);

    EXPECT_FALSE (presetFile ("Doomed").existsAsFile()) << "a second click within 3 s should delete the file";
    EXPECT_EQ (e.presetBar.deletePresetButton.getButtonText(), "DELETE");
    EXPECT_FALSE (e.presetBar.isDeleteArmed());
    EXPECT_EQ (presetName(), "Custom") << "the setting no longer belongs to a preset";
    // Id 0 means that no item is selected; the box then falls back to its text for an empty
    // selection.
    EXPECT_EQ (e.presetBar.presetBox.getSelectedId(), 0) << "the box should read Custom";
    // The count is back to the 43 factory presets, from 44 with the deleted one.
    EXPECT_EQ (e.presetBar.presetBox.getNumItems(), 43) << "the deleted preset should leave the list";
    EXPECT_FLOAT_EQ (plainValue (processor, ParamIDs::depth), 0.42f) << "deleting should keep the sound as it is";
}

TEST_F (PresetBarTest, AnUnconfirmedDeleteDisarmsAfterThreeSeconds)
{
    saveUserPreset ("Kept");
    auto& e = open();

    click (e.presetBar.deletePresetButton);
    ticks (ticksIn (3.0) - 1);
    EXPECT_EQ (e.presetBar.deletePresetButton.getButtonText(), "SURE?") << "the question should stand for 3 s";
    ticks (1);
    EXPECT_EQ (e.presetBar.deletePresetButton.getButtonText(), "DELETE") << "after 3 s DELETE should read DELETE again";
    EXPECT_FALSE (e.presetBar.isDeleteArmed());

    // Once the question has expired, this counts as a first click again. It arms DELETE anew and
    // leaves the file in place.
    click (e.presetBar.deletePresetButton);
    EXPECT_TRUE (presetFile ("Kept").existsAsFile()) << "a click after the time-out should only ask again";
    EXPECT_EQ (e.presetBar.deletePresetButton.getButtonText(), "SURE?");
}

// Guards against a confirmation carrying over when the selection changes between the two clicks.
// It covers a move to another user preset and a move to a factory preset.
TEST_F (PresetBarTest, AnArmedDeleteOnlyDeletesThePresetItWasArmedOn)
{
    saveUserPreset ("First");
    saveUserPreset ("Second");
    auto& e = open();

    // The synchronous notification applies the preset before the call returns, so the processor's
    // preset name can be checked on the next line.
    e.presetBar.presetBox.setSelectedId (1001, juce::sendNotificationSync);
    ASSERT_EQ (presetName(), "First");
    click (e.presetBar.deletePresetButton);
    ASSERT_TRUE (e.presetBar.isDeleteArmed());
    // Two of the three seconds are used up before the selection changes. Had the second question
    // inherited the remaining one, it would expire during the almost three seconds of ticks
    // further down.
    ticks (ticksIn (2.0));

    e.presetBar.presetBox.setSelectedId (1002, juce::sendNotificationSync);
    ASSERT_EQ (presetName(), "Second");
    click (e.presetBar.deletePresetButton);

    EXPECT_TRUE (presetFile ("First").existsAsFile()) << "moving on to another preset should not delete the first";
    EXPECT_TRUE (presetFile ("Second").existsAsFile()) << "the click on the new preset should only ask";
    EXPECT_EQ (e.presetBar.deletePresetButton.getButtonText(), "SURE?");
    ticks (ticksIn (3.0) - 1);
    EXPECT_EQ (e.presetBar.deletePresetButton.getButtonText(), "SURE?")
        << "asking about the new preset gives it its own 3 s, not what was left of the first one's";

    click (e.presetBar.deletePresetButton);
    EXPECT_FALSE (presetFile ("Second").existsAsFile()) << "confirming should delete the preset asked about";
    EXPECT_TRUE (presetFile ("First").existsAsFile());

    // With Second deleted, First is the one user preset left and still has id 1001. DELETE is
    // armed on it, then the selection moves to factory id 1, where the next click must be refused.
    e.presetBar.presetBox.setSelectedId (1001, juce::sendNotificationSync);
    click (e.presetBar.deletePresetButton);
    e.presetBar.presetBox.setSelectedId (1, juce::sendNotificationSync);
    click (e.presetBar.deletePresetButton);
    EXPECT_EQ (e.presetBar.deletePresetButton.getButtonText(), "USER ONLY")
        << "armed, then on a factory preset: refused";
    EXPECT_FALSE (e.presetBar.isDeleteArmed());
    EXPECT_TRUE (presetFile ("First").existsAsFile());
}

// Custom is also the name given to a setting that belongs to no preset. A user preset may carry
// that name too, and then the matching item is selected instead of nothing.
TEST_F (PresetBarTest, AUserPresetCalledCustomIsSelectedAfterRandomAndCanBeDeleted)
{
    saveUserPreset ("Custom");
    // Saving left Custom as the current preset, so the test moves away first. Otherwise the item
    // would be selected before RANDOM was clicked and the check would prove nothing.
    processor.presetManager.loadFactory (0);
    auto& e = open();

    click (e.randomButton);
    EXPECT_EQ (e.presetBar.presetBox.getText(), "Custom") << "the user item called Custom should show after RANDOM";
    EXPECT_EQ (e.presetBar.presetBox.getSelectedId(), 1001);

    click (e.presetBar.deletePresetButton);
    EXPECT_EQ (e.presetBar.deletePresetButton.getButtonText(), "SURE?")
        << "DELETE should offer to delete the Custom preset";
}

//==============================================================================
TEST_F (PresetBarTest, ASavedPresetReachesASecondInstanceWhichCanDeleteIt)
{
    auto& first = open();
    // These values go into the saved preset and are read back from the other processor, which
    // shows that the file carries the parameters and not just a name.
    setPlain (processor, ParamIDs::numSteps, 7.0f);
    setPlain (processor, ParamIDs::depth, 0.6f);
    click (first.presetBar.savePresetButton);
    first.presetBar.presetNameEditor.setText ("Shared");
    first.presetBar.presetNameEditor.onReturnKey();
    ASSERT_EQ (presetName(), "Shared");

    KavrelProcessor other;
    ASSERT_EQ (other.userPresetFolder, processor.userPresetFolder) << "instances should share one preset folder";
    // The second editor is declared after its processor so that it is destroyed before it. It is
    // also opened after the save, so the list it builds can include the new preset.
    InspectableEditor second (other);
    window.addAndMakeVisible (second);

    ASSERT_EQ (second.presetBar.presetBox.getNumItems(), 44)
        << "the second instance should list the first one's preset";
    // Position 43 is the first after the 43 factory items, which occupy positions 0 to 42.
    EXPECT_EQ (second.presetBar.presetBox.getItemText (43), "Shared");

    second.presetBar.presetBox.setSelectedId (1001, juce::sendNotificationSync);
    EXPECT_EQ (plainValue (other, ParamIDs::numSteps), 7.0f) << "loading there should bring the saved steps";
    EXPECT_FLOAT_EQ (plainValue (other, ParamIDs::depth), 0.6f) << "and the saved depth";

    // The first click arms DELETE and the second confirms it, with no ticks in between.
    click (second.presetBar.deletePresetButton);
    click (second.presetBar.deletePresetButton);
    EXPECT_FALSE (presetFile ("Shared").existsAsFile()) << "the second instance should delete it";
    EXPECT_EQ (plainValue (other, ParamIDs::numSteps), 7.0f) << "deleting keeps the loaded setting";

    // open() replaces the fixture's editor, so the reference called first must not be used from
    // here on. The new editor reads the folder again and finds the preset gone.
    auto& reopened = open();
    EXPECT_EQ (reopened.presetBar.presetBox.getNumItems(), 43) << "the first instance should no longer list it";
    EXPECT_EQ (reopened.presetBar.presetBox.getSelectedId(), 0)
        << "its setting, Shared, now belongs to no listed preset";
}

// Closing the name box moves the keyboard focus. If it landed on a button, the next Return would
// press that button, so the test closes the box in three ways and then presses Return.
TEST_F (PresetBarTest, ReturnAfterTheNameBoxClosesPressesNoButton)
{
    struct Case
    {
        const char* what;
        std::function<void (PresetBarTest&, InspectableEditor&)> close;
        const char* presetAfter;
    };

    const Case cases[] = {
        { "a save by Return", [] (PresetBarTest&, InspectableEditor& e) { e.presetBar.presetNameEditor.onReturnKey(); },
          "Lead" },
        { "a save by OK", [] (PresetBarTest& t, InspectableEditor& e) { t.click (e.presetBar.savePresetButton); },
          "Lead" },
        { "Escape", [] (PresetBarTest&, InspectableEditor& e) { e.presetBar.presetNameEditor.onEscapeKey(); },
          "Init (All Open)" },
    };

    for (const auto& c : cases)
    {
        // Earlier cases leave Lead as the current preset, and the Escape case expects the starting
        // one. The folder is not cleared, so the save by OK finds Lead's file already there.
        processor.presetManager.loadFactory (0);
        auto& e = open();
        click (e.presetBar.savePresetButton);
        e.presetBar.presetNameEditor.setText ("Lead", false);
        c.close (*this, e);
        deliverFocusLoss();
        ASSERT_FALSE (e.presetBar.presetNameEditor.isVisible()) << c.what << " should close the name box";

        // The cast also gives null when nothing has the focus, so both no focus and focus on
        // something other than a button pass.
        EXPECT_EQ (dynamic_cast<juce::Button*> (juce::Component::getCurrentlyFocusedComponent()), nullptr)
            << "after " << c.what << " a button keeps the keyboard focus, so the next Return presses it";

        // These presses go through the window to whichever component has the focus, unlike the
        // direct onReturnKey() calls in the cases above.
        for (auto press = 0; press < 3; ++press)
            window.press (key (juce::KeyPress::returnKey));

        EXPECT_EQ (presetName(), c.presetAfter) << "Return after " << c.what << " should leave the preset as it is";
        EXPECT_EQ (e.presetBar.presetBox.getText(), c.presetAfter)
            << "Return after " << c.what << " moved the preset box";
        EXPECT_FALSE (e.presetBar.presetNameEditor.isVisible())
            << "Return after " << c.what << " should not open the name box";
    }
}
