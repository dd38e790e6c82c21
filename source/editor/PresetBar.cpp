#include "editor/PresetBar.h"

#include "editor/RefreshRate.h"

#include <initializer_list>

namespace kavrel
{
namespace
{
// How long the buttons' feedback lasts: the armed DELETE waits 3 s, the refusal and the SAVE confirmation show
// for 1.5 s and 1 s.
constexpr int deleteConfirmTicksArmed = kavrel::refreshTicks (3.0);
constexpr int deleteConfirmTicksRefused = kavrel::refreshTicks (1.5);
constexpr int saveFlashTicksSaved = kavrel::refreshTicks (1.0);

// Item IDs of the preset box: factory presets from 1, user presets from 1001, so one look at the ID tells them apart.
constexpr int firstUserPresetId = 1001;
constexpr int lastFactoryPresetId = 1000;
} // namespace

//==============================================================================
PresetBar::PresetBar (KavrelProcessor& p, const SVK::LookAndFeel& lf)
    : processorRef (p), userPresetStore (p.apvts, p.userPresetFolder)
{
    presetBox.setTextWhenNothingSelected (kavrel::customPresetName);
    presetBox.setTooltip (juce::String::fromUTF8 ("Presets de fábrica y de usuario"));
    presetBox.onChange = [this] { applySelectedPreset(); };

    addAndMakeVisible (presetBox);
    addAndMakeVisible (prevPresetButton);
    addAndMakeVisible (nextPresetButton);
    addAndMakeVisible (savePresetButton);
    addAndMakeVisible (deletePresetButton);
    prevPresetButton.setTooltip ("Preset anterior");
    nextPresetButton.setTooltip ("Preset siguiente");
    savePresetButton.setTooltip ("Guardar preset de usuario");
    deletePresetButton.setTooltip ("Borrar preset de usuario");
    prevPresetButton.onClick = [this] { stepPreset (-1); };
    nextPresetButton.onClick = [this] { stepPreset (1); };
    savePresetButton.onClick = [this] { onSaveClicked(); };
    deletePresetButton.onClick = [this] { onDeleteClicked(); };

    // A click on a preset button leaves the keyboard focus where it is: otherwise clicking SAVE
    // while naming would take the focus from the name box, whose loss of focus cancels the save.
    for (auto* button : { &prevPresetButton, &nextPresetButton, &savePresetButton, &deletePresetButton })
        button->setMouseClickGrabsKeyboardFocus (false);

    // Typed in the font the preset box shows its names in, so that the name does not change its look on Return.
    presetNameEditor.setFont (lf.getTextEditorFont (presetNameEditor));
    presetNameEditor.setJustification (juce::Justification::centredLeft);
    // Without a top indent the centred name sits on the line the preset box writes its names on.
    presetNameEditor.setIndents (presetNameEditor.getLeftIndent(), 0);
    presetNameEditor.setSelectAllWhenFocused (true);
    presetNameEditor.setTextToShowWhenEmpty ("Preset name...", SVK::Col::metalDark.withAlpha (0.6f));
    presetNameEditor.setInputRestrictions (40);
    presetNameEditor.onReturnKey = [this] { commitSave(); };
    presetNameEditor.onEscapeKey = [this] { hideSaveEditor(); };
    // The loss of focus arrives through the message queue, after whatever caused it; once the box is
    // closed (a save, Escape) it has nothing left to cancel, and must not reset the SAVED! text.
    presetNameEditor.onFocusLost = [this]
    {
        if (presetNameEditor.isVisible())
            hideSaveEditor();
    };
    addChildComponent (presetNameEditor);

    // Tab runs along the bar left to right; the name box stands in for the preset box while it is open.
    auto focusOrder = 0;

    for (auto* control : std::initializer_list<juce::Component*>{ &prevPresetButton, &presetBox, &nextPresetButton,
                                                                  &savePresetButton, &deletePresetButton })
        control->setExplicitFocusOrder (++focusOrder);

    presetNameEditor.setExplicitFocusOrder (presetBox.getExplicitFocusOrder());

    refreshPresetList();
    processorRef.apvts.state.addListener (this);
}

PresetBar::~PresetBar()
{
    processorRef.apvts.state.removeListener (this);
    cancelPendingUpdate();
}

//==============================================================================
void PresetBar::resized()
{
    auto bar = getLocalBounds();
    deletePresetButton.setBounds (bar.removeFromRight (92));
    bar.removeFromRight (6);
    savePresetButton.setBounds (bar.removeFromRight (72));
    bar.removeFromRight (12);
    prevPresetButton.setBounds (bar.removeFromLeft (34));
    nextPresetButton.setBounds (bar.removeFromRight (34));
    presetBox.setBounds (bar.reduced (6, 0));
    presetNameEditor.setBounds (presetBox.getBounds());
}

void PresetBar::tick()
{
    if (deleteConfirmTicks > 0 && --deleteConfirmTicks == 0)
    {
        deleteArmed = false;
        deletePresetButton.setButtonText ("DELETE");
    }

    if (saveFlashTicks > 0 && --saveFlashTicks == 0)
        savePresetButton.setButtonText ("SAVE");
}

//==============================================================================
juce::String PresetBar::currentPresetName() const
{
    return processorRef.apvts.state.getProperty (kavrel::presetNameProperty, "Init").toString();
}

void PresetBar::refreshPresetList()
{
    presetBox.clear (juce::dontSendNotification);

    presetBox.addSectionHeading ("FACTORY");
    const auto& bank = PresetManager::factory();

    for (size_t i = 0; i < bank.size(); ++i)
        presetBox.addItem (bank[i].name, static_cast<int> (i) + 1);

    const auto userNames = userPresetStore.listUserPresets();

    if (!userNames.isEmpty())
    {
        presetBox.addSeparator();
        presetBox.addSectionHeading ("USER");

        for (auto j = 0; j < userNames.size(); ++j)
            presetBox.addItem (userNames[j], firstUserPresetId + j);
    }

    selectCurrentPresetInBox();
}

void PresetBar::selectCurrentPresetInBox()
{
    const auto name = currentPresetName();

    for (auto i = 0; i < presetBox.getNumItems(); ++i)
    {
        if (presetBox.getItemText (i) == name)
        {
            presetBox.setSelectedItemIndex (i, juce::dontSendNotification);
            return;
        }
    }

    presetBox.setSelectedId (0, juce::dontSendNotification);
}

void PresetBar::followPresetName()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        cancelPendingUpdate();
        selectCurrentPresetInBox();
    }
    else
    {
        // A host may restore its project on a thread of its own: the box is left to the message thread.
        triggerAsyncUpdate();
    }
}

void PresetBar::handleAsyncUpdate() { selectCurrentPresetInBox(); }

void PresetBar::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == kavrel::presetNameProperty)
        followPresetName();
}

void PresetBar::valueTreeRedirected (juce::ValueTree&) { followPresetName(); }

void PresetBar::applySelectedPreset()
{
    const auto id = presetBox.getSelectedId();

    if (id <= 0)
        return;

    if (id <= lastFactoryPresetId)
        processorRef.presetManager.loadFactory (id - 1);
    else
        userPresetStore.loadUserPreset (presetBox.getText());
}

void PresetBar::stepPreset (int delta)
{
    const auto numItems = presetBox.getNumItems();

    if (numItems == 0)
        return;

    const auto index = presetBox.getSelectedItemIndex();
    const auto target = index == -1 ? (delta < 1 ? numItems - 1 : 0) : (index + delta + numItems) % numItems;

    presetBox.setSelectedItemIndex (target, juce::sendNotificationSync);
}

//==============================================================================
void PresetBar::onSaveClicked()
{
    if (presetNameEditor.isVisible())
    {
        commitSave();
        return;
    }

    const auto name = currentPresetName();
    presetNameEditor.setBounds (presetBox.getBounds());
    // Naming a user preset again suggests its own name, so that Return overwrites it.
    presetNameEditor.setText (userPresetStore.userPresetFile (name).existsAsFile() ? name : "My Preset", false);
    presetNameEditor.setVisible (true);
    presetNameEditor.toFront (true);
    presetNameEditor.grabKeyboardFocus();
    presetNameEditor.selectAll();
    savePresetButton.setButtonText ("OK");

    if (onFocusMoved != nullptr)
        onFocusMoved();
}

void PresetBar::commitSave()
{
    const auto typed = presetNameEditor.getText();
    hideSaveEditor();

    if (!userPresetStore.saveUserPreset (typed))
        return;

    refreshPresetList();
    saveFlashTicks = saveFlashTicksSaved;
    savePresetButton.setButtonText ("SAVED!");
    repaint();
}

void PresetBar::hideSaveEditor()
{
    // The focus goes to the window itself, which presses nothing on Return; left to the bar, it would
    // pass to the bar's first button.
    if (presetNameEditor.hasKeyboardFocus (true))
        if (auto* window = findKeyboardFocusContainer())
            window->grabKeyboardFocus();

    presetNameEditor.setVisible (false);
    savePresetButton.setButtonText ("SAVE");

    if (onFocusMoved != nullptr)
        onFocusMoved();
}

void PresetBar::onDeleteClicked()
{
    const auto name = currentPresetName();

    if (!userPresetStore.userPresetFile (name).existsAsFile())
    {
        deletePresetButton.setButtonText ("USER ONLY");
        deleteArmed = false;
        deleteConfirmTicks = deleteConfirmTicksRefused;
        return;
    }

    // Armed on another preset (the user moved on before confirming), the click starts afresh.
    if (deleteArmed && name == deleteArmedPresetName)
    {
        userPresetStore.deleteUserPreset (name);
        deleteArmed = false;
        deleteConfirmTicks = 0;
        deletePresetButton.setButtonText ("DELETE");
        refreshPresetList();
        return;
    }

    deleteArmed = true;
    deleteArmedPresetName = name;
    deleteConfirmTicks = deleteConfirmTicksArmed;
    deletePresetButton.setButtonText ("SURE?");
}
} // namespace kavrel
