#pragma once

#include "PluginHost.h"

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

/** A window test's session, driven from JUCE's message loop by a timer: it loads the plug-in, opens its
    editor in a host's window, and in the end closes and unloads them in the order a host does. */
class WindowSession : protected juce::Timer
{
public:
    explicit WindowSession (const juce::File& bundle) : bundleFile (bundle) { startTimer (20); }

    int exitCode = 0;

protected:
    void fail (const juce::String& why)
    {
        std::cout << "FAILED: " << why << "\n";
        exitCode = 1;
        finish();
    }

    virtual void finish()
    {
        stopTimer();
        closeAndUnload();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    void closeAndUnload()
    {
        window.reset();
        editor.reset();
        plugin.reset();
    }

    /** Loads the plug-in; false, having failed the session, when the host cannot. */
    bool load (double sampleRate, int blockSize)
    {
        juce::String error;
        plugin = loadPlugin (bundleFile, sampleRate, blockSize, error);

        if (plugin == nullptr)
            fail ("the host could not load " + bundleFile.getFullPathName() + ": " + error);

        return plugin != nullptr;
    }

    /** Opens the loaded plug-in's editor in a host's window, or fails the session. */
    void openEditor()
    {
        editor.reset (plugin->createEditorIfNeeded());

        if (editor == nullptr)
            return fail ("the plug-in made no editor");

        window = std::make_unique<PluginWindow> (*editor);
    }

    const juce::File bundleFile;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<PluginWindow> window;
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
