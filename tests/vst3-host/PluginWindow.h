#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrel::host
{
/** A host's plug-in window: the editor is the content, and the window never owns it. */
class PluginWindow : public juce::DocumentWindow
{
public:
    explicit PluginWindow (juce::AudioProcessorEditor& editor)
        : juce::DocumentWindow ("Kavrel", juce::Colours::black, juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (&editor, true);
        setTopLeftPosition (40, 40);
        setVisible (true);
    }

    void closeButtonPressed() override {}
};
} // namespace kavrel::host
