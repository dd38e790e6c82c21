#pragma once

#include "editor/LookAndFeel.h"
#include "engine/PluginProcessor.h"
#include "presets/UserPresetStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrel
{
//==============================================================================
/** The preset bar: the box with the factory and user presets, the arrows that step through them, SAVE
    with the name box it opens over the preset box, and DELETE with its confirming second click.

    The box follows the preset name whoever changes it; the buttons' feedback texts time out with the
    window's refresh ticks. */
class PresetBar : public juce::Component, public juce::AsyncUpdater, private juce::ValueTree::Listener
{
public:
    /** The name box types in the look-and-feel's box font. */
    PresetBar (KavrelProcessor&, const SVK::LookAndFeel&);
    ~PresetBar() override;

    void resized() override;

    /** One refresh tick of the window: the SAVED!, SURE? and USER ONLY texts count down. */
    void tick();

    /** Rebuilds the list of presets and selects the current one. */
    void refreshPresetList();
    /** Selects the item named by the preset name, or nothing ("Custom"), applying nothing. */
    void selectCurrentPresetInBox();
    /** Moves the selection by `delta` items, wrapping round at both ends, and applies the preset it lands on. */
    void stepPreset (int delta);
    /** Opens the name box, or saves when it is open already. */
    void onSaveClicked();
    /** Saves under the name typed into the name box. */
    void commitSave();
    /** Closes the name box without saving. */
    void hideSaveEditor();
    /** The first click on a user preset asks, the second one deletes it; factory presets are refused. */
    void onDeleteClicked();

    /** Whether DELETE waits for its confirming click. */
    bool isDeleteArmed() const noexcept { return deleteArmed; }

    /** Called when the bar has moved the keyboard focus itself: the name box opened or closed. */
    std::function<void()> onFocusMoved;

    //==============================================================================
    // The controls, in their order from the bottom up; the name box covers the preset box when shown.
    juce::ComboBox presetBox;
    juce::TextButton prevPresetButton{ "<" }, nextPresetButton{ ">" };
    juce::TextButton savePresetButton{ "SAVE" }, deletePresetButton{ "DELETE" };
    juce::TextEditor presetNameEditor;

private:
    /** The preset the parameters last came from ("Init" on a tree that names none). */
    juce::String currentPresetName() const;
    void applySelectedPreset();

    /** The box follows the preset name on the message thread, whichever thread changed it. */
    void followPresetName();
    void handleAsyncUpdate() override;
    // The box follows the preset name and a whole new tree, as a host's restore brings; the parameters' own
    // values reach the controls through their attachments.
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeRedirected (juce::ValueTree&) override;

    KavrelProcessor& processorRef;
    UserPresetStore userPresetStore;

    int deleteConfirmTicks = 0;
    bool deleteArmed = false;
    int saveFlashTicks = 0;
    /** The preset an armed DELETE was armed on: the confirming click deletes only that one. */
    juce::String deleteArmedPresetName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
} // namespace kavrel
