#pragma once

#include "editor/LookAndFeel.h"

namespace kavrel
{
//==============================================================================
/** The maker's look for the standalone program's own parts, around the editor: the Options bar and its
    menu, the audio settings dialog and the banner that says the input is muted. The program makes it
    the default look, so that every window it opens reads as one product. */
class StandaloneLookAndFeel final : public SVK::LookAndFeel
{
public:
    StandaloneLookAndFeel();

    void drawMenuBarBackground (juce::Graphics&, int width, int height, bool isMouseOverBar,
                                juce::MenuBarComponent&) override;
    void drawMenuBarItem (juce::Graphics&, int width, int height, int itemIndex, const juce::String& itemText,
                          bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar, juce::MenuBarComponent&) override;
    juce::Font getMenuBarFont (juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;
    int getMenuBarItemWidth (juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;

    /** The menu bar's menus open inside the window. A menu in a window of its own is closed by the
        window manager's every report that the main window moved, and JUCE moves the window each
        time it paints it after a few seconds without painting: a first click on Options would
        then often do nothing. */
    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options&) override;

    /** Tick boxes (the dialog's input and output lists, its switches) in the boxes' face, ticked in gold. */
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool isMouseOverButton, bool isButtonDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isMouseOverButton, bool isButtonDown) override;

    /** The banner above the editor while the input is muted: dark, with a gold line along its foot. */
    void drawInputMutedBanner (juce::Graphics&, juce::Rectangle<int> area) const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneLookAndFeel)
};
} // namespace kavrel
