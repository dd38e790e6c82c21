#include "PluginEditor.h"

// The editor's preset bar: the box with the factory and user presets, the arrows that step through
// them, SAVE with its name box and DELETE with its confirmation.

namespace
{
// At 30 ticks a second: the armed DELETE waits 3 s, the refusal and the SAVE confirmation show for 1.5 s and 1 s.
constexpr int deleteConfirmTicksArmed = 90;
constexpr int deleteConfirmTicksRefused = 45;
constexpr int saveFlashTicksSaved = 30;

// Item IDs of the preset box: factory presets from 1, user presets from 1001, so one look at the ID tells them apart.
constexpr int firstUserPresetId = 1001;
constexpr int lastFactoryPresetId = 1000;
} // namespace

//==============================================================================
juce::String KavrelEditor::currentPresetName() const
{
    return processorRef.apvts.state.getProperty (kavrel::presetNameProperty, "Init").toString();
}

void KavrelEditor::refreshPresetList()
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

void KavrelEditor::selectCurrentPresetInBox()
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

void KavrelEditor::followPresetName()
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

void KavrelEditor::handleAsyncUpdate() { selectCurrentPresetInBox(); }

void KavrelEditor::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == kavrel::presetNameProperty)
        followPresetName();
}

void KavrelEditor::valueTreeRedirected (juce::ValueTree&) { followPresetName(); }

void KavrelEditor::applySelectedPreset()
{
    const auto id = presetBox.getSelectedId();

    if (id <= 0)
        return;

    if (id <= lastFactoryPresetId)
        processorRef.presetManager.loadFactory (id - 1);
    else
        userPresetStore.loadUserPreset (presetBox.getText());
}

void KavrelEditor::stepPreset (int delta)
{
    const auto numItems = presetBox.getNumItems();

    if (numItems == 0)
        return;

    const auto index = presetBox.getSelectedItemIndex();
    const auto target = index == -1 ? (delta < 1 ? numItems - 1 : 0) : (index + delta + numItems) % numItems;

    presetBox.setSelectedItemIndex (target, juce::sendNotificationSync);
}

//==============================================================================
void KavrelEditor::onSaveClicked()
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
    followKeyboardFocus();
}

void KavrelEditor::commitSave()
{
    const auto typed = presetNameEditor.getText();
    hideSaveEditor();

    if (!userPresetStore.saveUserPreset (typed))
        return;

    refreshPresetList();
    saveFlashTicks = saveFlashTicksSaved;
    savePresetButton.setButtonText ("SAVED!");
    repaint (presetBarArea);
}

void KavrelEditor::hideSaveEditor()
{
    // Hiding the focused box hands the focus to the window itself, which presses nothing on Return.
    presetNameEditor.setVisible (false);
    savePresetButton.setButtonText ("SAVE");
    followKeyboardFocus();
}

void KavrelEditor::onDeleteClicked()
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
