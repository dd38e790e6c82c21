// The standalone program's application: JUCE's plug-in holder and window, decorated by the window
// manager, with one way out that saves the settings whether the user closes the window, the window
// manager closes it, or the session sends SIGTERM or SIGINT.
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

// After JUCE's headers: Xlib's macros (KeyPress, None, Bool...) would clash with JUCE's names.
#include <X11/Xlib.h>

namespace
{
enum OptionsMenuItem
{
    audioSettingsItem = 1,
    saveStateItem,
    loadStateItem,
    resetStateItem
};

// The signal handler only knows the pipe's write end; one pipe serves the one application.
int quitPipe[2] = { -1, -1 };

void writeQuitRequest (int)
{
    // Only async-signal-safe calls here; the byte wakes the message thread, which does the rest.
    const auto savedErrno = errno;
    const char request = 1;
    [[maybe_unused]] const auto written = ::write (quitPipe[1], &request, 1);
    errno = savedErrno;
}

//==============================================================================
/** A connection of our own to the X server, on which the window manager's close protocol is known.

    JUCE only looks these atoms up, without creating them, when it first connects. On a server where
    no window manager has run yet (the program was started before it, or alongside it) the window
    would then not take part in the protocol, and the window manager's close would cut the
    connection and end the program before anything is saved. The connection stays open because a
    server that loses its last client resets and forgets its atoms.
*/
class CloseProtocolAtoms
{
public:
    CloseProtocolAtoms() : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;

        for (const auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING" })
            XInternAtom (display, name, False);
    }

    ~CloseProtocolAtoms()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

private:
    ::Display* display;

    JUCE_DECLARE_NON_COPYABLE (CloseProtocolAtoms)
};

//==============================================================================
/** Turns SIGTERM and SIGINT into a call on the message thread, for as long as it lives. */
class QuitSignals
{
public:
    explicit QuitSignals (std::function<void()> onQuitRequested) : onQuit (std::move (onQuitRequested))
    {
        if (::pipe2 (quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;

        // Replaces JUCE's own SIGINT handler, which stops the message loop without saving the
        // plug-in's state.
        struct sigaction action = {};
        action.sa_handler = writeQuitRequest;
        action.sa_flags = SA_RESTART;
        sigemptyset (&action.sa_mask);

        for (size_t i = 0; i < handledSignals.size(); ++i)
            sigaction (handledSignals[i], &action, &previousActions[i]);

        juce::LinuxEventLoop::registerFdCallback (quitPipe[0], [this] (int fd) { drainAndQuit (fd); });
    }

    ~QuitSignals()
    {
        if (quitPipe[0] < 0)
            return;

        for (size_t i = 0; i < handledSignals.size(); ++i)
            sigaction (handledSignals[i], &previousActions[i], nullptr);

        juce::LinuxEventLoop::unregisterFdCallback (quitPipe[0]);
        ::close (quitPipe[0]);
        ::close (quitPipe[1]);
        quitPipe[0] = quitPipe[1] = -1;
    }

private:
    void drainAndQuit (int fd)
    {
        char requests[16];
        while (::read (fd, requests, sizeof (requests)) > 0)
        {
        }

        onQuit();
    }

    static constexpr std::array<int, 2> handledSignals{ SIGTERM, SIGINT };

    std::function<void()> onQuit;
    std::array<struct sigaction, handledSignals.size()> previousActions{};

    JUCE_DECLARE_NON_COPYABLE (QuitSignals)
};

//==============================================================================
/** JUCE's standalone window under the window manager's own title bar, its options in a menu bar. */
class StandaloneWindow final : public juce::StandaloneFilterWindow, private juce::MenuBarModel
{
public:
    StandaloneWindow (const juce::String& title, juce::Colour background, juce::PropertySet* settings)
        : StandaloneFilterWindow (title, background, settings, false)
    {
        // JUCE's title bar carries the Options button; a native one has no room for it, so the
        // same menu moves to a menu bar. The editor keeps its size; the window fits around it.
        const auto editorArea = getContentComponent()->getBounds();
        setUsingNativeTitleBar (true);
        setMenuBar (this);
        setContentComponentSize (editorArea.getWidth(), editorArea.getHeight());
    }

    ~StandaloneWindow() override { setMenuBar (nullptr); }

    /** Every close through the window manager (title bar button, Alt+F4, taskbar) ends here. */
    void closeButtonPressed() override
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    }

private:
    juce::StringArray getMenuBarNames() override { return { TRANS ("Options") }; }

    juce::PopupMenu getMenuForIndex (int, const juce::String&) override
    {
        juce::PopupMenu menu;
        menu.addItem (audioSettingsItem, TRANS ("Audio/MIDI Settings..."));
        menu.addSeparator();
        menu.addItem (saveStateItem, TRANS ("Save current state..."));
        menu.addItem (loadStateItem, TRANS ("Load a saved state..."));
        menu.addSeparator();
        menu.addItem (resetStateItem, TRANS ("Reset to default state"));
        return menu;
    }

    void menuItemSelected (int itemId, int) override { handleMenuResult (itemId); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneWindow)
};

//==============================================================================
/** The application: settings in JUCE's usual file, one window, and a quit that saves first. */
class StandaloneApp final : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // Before the window, so that a signal sent while the audio devices open is not lost.
        quitSignals = std::make_unique<QuitSignals> ([this] { systemRequestedQuit(); });

        const auto background =
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        mainWindow =
            std::make_unique<StandaloneWindow> (getApplicationName(), background, appProperties.getUserSettings());
        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        // Destroying the window puts its position and the device setup into the settings.
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        // An open dialog refers to the device manager the window owns: close it before the window goes.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit();
                                         });
            return;
        }

        quit();
    }

private:
    // Constructed before JUCE opens its own connection, which the first look at the desktop does.
    CloseProtocolAtoms closeProtocolAtoms;
    juce::ApplicationProperties appProperties;
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<StandaloneWindow> mainWindow;
};
} // namespace

START_JUCE_APPLICATION (StandaloneApp)
