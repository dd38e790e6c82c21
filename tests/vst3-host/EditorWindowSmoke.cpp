// Opens the built plug-in's editor in a real desktop window, as a DAW does, lets it run for a moment
// with the transport rolling, closes it and unloads the plug-in. Run under a display (xvfb-run):
// kavrel-editor-smoke <bundle>
//
// Prints what it saw and "exit code N"; any failure is a non-zero code with the reason above it.

#include "PluginWindow.h"

#include <iostream>
#include <memory>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** Drives the session from the message loop: open, run, close, unload, then stop the loop. */
class Session : public kavrel::host::WindowSession
{
public:
    using WindowSession::WindowSession;

private:
    void timerCallback() override
    {
        ++ticks;

        if (plugin == nullptr)
        {
            open();
            return;
        }

        // The audio runs between the editor's refresh ticks, so that it shows a moving step.
        juce::AudioBuffer<float> audio (2, blockSize * 2);
        audio.clear();
        kavrel::host::processInBlocks (*plugin, audio, *transport, blockSize);

        if (ticks < 50)
            return;

        if (!editor->isShowing())
            return fail ("the editor is not showing in its window");

        const auto width = editor->getWidth();
        const auto height = editor->getHeight();
        std::cout << "Editor window: " << width << " x " << height
                  << (editor->isResizable() ? ", resizable" : ", fixed size") << ", shown for " << ticks << " ticks\n";

        if (width != 820 || height != 540 || editor->isResizable())
            return fail ("the window should be fixed at 820 x 540");

        closeAndUnload();

        // Every window the session made is gone once the host has closed and unloaded the plug-in.
        const auto leftOver = juce::Desktop::getInstance().getNumComponents();
        std::cout << "Closed and unloaded; windows left on the desktop: " << leftOver << "\n";

        if (leftOver != 0)
            return fail ("closing the editor left a window behind");

        finish();
    }

    void open()
    {
        if (!load (sampleRate, blockSize))
            return;

        if (!plugin->hasEditor())
            return fail ("the plug-in says it has no editor");

        transport = std::make_unique<kavrel::host::HostTransport> (sampleRate, 120.0, 0.0);
        openEditor();
    }

    int ticks = 0;
    std::unique_ptr<kavrel::host::HostTransport> transport;
};
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cout << "usage: kavrel-editor-smoke <bundle>\nexit code 2\n";
        return 2;
    }

    return kavrel::host::runWindowSession ([argv] (const juce::File& here)
                                           { return std::make_unique<Session> (here.getChildFile (argv[1])); });
}
