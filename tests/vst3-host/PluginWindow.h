#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <memory>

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

/** Runs a session made by `makeSession` on JUCE's message loop until it stops the loop, then prints
    and returns its exit code, as the window tests' programs report it. */
template <typename MakeSession>
int runWindowSession (MakeSession&& makeSession)
{
    auto exitCode = 0;

    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        const auto session = makeSession (juce::File::getCurrentWorkingDirectory());
        juce::MessageManager::getInstance()->runDispatchLoop();
        exitCode = session->exitCode;
    }

    std::cout << "exit code " << exitCode << "\n";
    return exitCode;
}
} // namespace kavrel::host
