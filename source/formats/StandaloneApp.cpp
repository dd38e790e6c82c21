// The standalone program's application: JUCE's plug-in holder and window, decorated by the window
// manager, with a transport of its own above the editor, and one way out that saves the settings
// whether the user closes the window, the window manager closes it, or the session sends SIGTERM or
// SIGINT.

// Xlib's declarations come with JUCE's (which also keeps Xlib's macros off its own names): the window's
// size hints go through JUCE's own connection to the X server.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "engine/PluginProcessor.h"
#include "formats/InputMutedBanner.h"
#include "formats/JackTransport.h"
#include "formats/StandaloneCommandLine.h"
#include "formats/StandaloneLook.h"
#include "formats/StandaloneTransport.h"
#include "formats/TransportStrip.h"
#include "presets/UserPresetStore.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace
{
enum OptionsMenuItem
{
    audioSettingsItem = 1,
    saveStateItem,
    loadStateItem,
    resetStateItem
};

const juce::String transportBpmKey{ "transportBpm" };
const juce::String followJackKey{ "followJackTransport" };

/** Where the program keeps its settings: with the rest of the product's files. */
juce::File settingsFolder()
{
    return kavrel::UserPresetStore::userApplicationDataFolder().getChildFile ("Sarvik").getChildFile ("Kavrel");
}

/** Moves the settings file earlier versions kept straight in ~/.config to the settings folder, once:
    a file already in the settings folder is newer and stays. */
void moveOldSettingsFile (const juce::File& settingsFile)
{
    const auto oldFile = juce::File ("~/.config").getChildFile ("Kavrel.settings");

    if (!oldFile.existsAsFile() || settingsFile.exists())
        return;

    if (settingsFile.getParentDirectory().isDirectory())
        oldFile.moveFileTo (settingsFile);
}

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
/** Gives the window its size as both its smallest and its largest, so that the window manager offers
    neither resizing nor maximising. JUCE writes these hints, but each of its moves of the window
    replaces them with a plain position and size: this runs after those, on JUCE's connection so that
    it comes after them. */
void keepSizeFixed (juce::ComponentPeer& peer)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (display == nullptr)
        return;

    const auto scale = peer.getPlatformScaleFactor();
    const auto bounds = peer.getBounds();

    XSizeHints hints = {};
    hints.flags = PMinSize | PMaxSize | USPosition | USSize;
    hints.x = juce::roundToInt (bounds.getX() * scale);
    hints.y = juce::roundToInt (bounds.getY() * scale);
    hints.width = hints.min_width = hints.max_width = juce::roundToInt (bounds.getWidth() * scale);
    hints.height = hints.min_height = hints.max_height = juce::roundToInt (bounds.getHeight() * scale);

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    XSetWMNormalHints (display, static_cast<::Window> (reinterpret_cast<uintptr_t> (peer.getNativeHandle())), &hints);
}

/** Puts the window's title where today's window managers and tools (wmctrl, taskbars, pagers) read it:
    JUCE only writes the older WM_NAME, in a form they skip. */
void publishTitle (juce::ComponentPeer& peer, const juce::String& title)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (display == nullptr)
        return;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto window = static_cast<::Window> (reinterpret_cast<uintptr_t> (peer.getNativeHandle()));
    const auto utf8 = XInternAtom (display, "UTF8_STRING", False);
    const auto* text = reinterpret_cast<const unsigned char*> (title.toRawUTF8());
    const auto length = static_cast<int> (title.getNumBytesAsUTF8());

    for (const auto* name : { "_NET_WM_NAME", "_NET_WM_ICON_NAME" })
        XChangeProperty (display, window, XInternAtom (display, name, False), utf8, 8, PropModeReplace, text, length);
}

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
/** JUCE's standalone window under the window manager's own title bar, its options in a menu bar, and
    the transport strip between the menu bar and the editor. Its size is fixed. */
class StandaloneWindow final : public juce::StandaloneFilterWindow, private juce::MenuBarModel
{
public:
    StandaloneWindow (const juce::String& title, juce::Colour background, juce::PropertySet* settings)
        : StandaloneFilterWindow (title, background, settings, false)
    {
        // The processor follows the transport as its host and moves it on by every block it runs; the
        // device tells the transport its sample rate.
        followTransport();

        // The strip's tempo last shown is the one tempo: it goes into the `bpm` parameter too.
        if (settings != nullptr)
            if (const auto saved = settings->getValue (transportBpmKey); saved.containsAnyOf ("0123456789"))
                strip.setTempo (saved.getDoubleValue());

        getDeviceManager().addAudioCallback (&transport);

        // On a JACK server the transport follows JACK's, unless the user turned that off.
        transport.setJackClock (&jackTransport);
        transport.setFollowsJack (settings == nullptr || settings->getBoolValue (followJackKey, true));
        getDeviceManager().addAudioCallback (&jackTransport);

        // JUCE's title bar carries the Options button; a native one has no room for it, so the
        // same menu moves to a menu bar. The editor keeps its size; the window fits around it and
        // the strip.
        const auto editorArea = getContentComponent()->getBounds();
        setUsingNativeTitleBar (true);
        setMenuBar (this);
        Component::addAndMakeVisible (strip);
        setContentComponentSize (editorArea.getWidth(), editorArea.getHeight());

        if (auto* peer = getPeer())
            publishTitle (*peer, getName());

        if (auto* content = getContentComponent())
            inputMutedBanner.cover (*content);

        // JUCE has put the window where the settings say it was closed.
        placement.keep (getPosition());
    }

    ~StandaloneWindow() override
    {
        // No block may run on a processor whose play head is gone.
        pluginHolder->stopPlaying();
        getDeviceManager().removeAudioCallback (&transport);
        getDeviceManager().removeAudioCallback (&jackTransport);

        if (auto* processor = getAudioProcessor())
            processor->setPlayHead (nullptr);

        strip.attachToTempo (nullptr);
        setMenuBar (nullptr);
    }

    /** Puts what the next start restores of the transport into the settings: its tempo, and whether it
        follows JACK's. */
    void saveTransportSettings()
    {
        if (auto* settings = pluginHolder->settings.get())
        {
            settings->setValue (transportBpmKey, transport.getBpm());
            settings->setValue (followJackKey, transport.followsJack());
        }
    }

    /** Every close through the window manager (title bar button, Alt+F4, taskbar) ends here. */
    void closeButtonPressed() override
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    }

    /** The space bar plays and stops wherever it reaches the window: a text field that has the focus
        takes it as a character first. */
    bool keyPressed (const juce::KeyPress& key) override
    {
        if (key == juce::KeyPress::spaceKey)
        {
            transport.togglePlaying();
            strip.refresh();
            return true;
        }

        return StandaloneFilterWindow::keyPressed (key);
    }

    juce::BorderSize<int> getContentComponentBorder() override
    {
        auto border = StandaloneFilterWindow::getContentComponentBorder();
        border.setTop (border.getTop() + kavrel::TransportStrip::height);
        return border;
    }

    void resized() override
    {
        StandaloneFilterWindow::resized();

        const auto border = getContentComponentBorder();
        strip.setBounds (border.getLeft(), border.getTop() - kavrel::TransportStrip::height,
                         getWidth() - border.getLeftAndRight(), kavrel::TransportStrip::height);

        if (auto* peer = getPeer())
            keepSizeFixed (*peer);
    }

    void moved() override
    {
        StandaloneFilterWindow::moved();

        if (auto* peer = getPeer())
            keepSizeFixed (*peer);
    }

    void paint (juce::Graphics& g) override
    {
        StandaloneFilterWindow::paint (g);

        // A new native window moves itself once more, unannounced, just before its first picture.
        if (auto* peer = getPeer(); peer != nullptr && peer->getNativeHandle() != windowWithFixedSize)
        {
            keepSizeFixed (*peer);
            publishTitle (*peer, getName());
            windowWithFixedSize = peer->getNativeHandle();
        }
    }

private:
    /** Makes the transport the processor's play head, between two of its blocks (the device's player
        puts a play head of its own in for a block when the processor has none), and the processor's
        `bpm` parameter the strip's tempo. */
    void followTransport()
    {
        if (auto* processor = getAudioProcessor())
        {
            {
                const juce::ScopedLock lock (processor->getCallbackLock());
                processor->setPlayHead (&transport);
            }

            if (auto* kavrelProcessor = dynamic_cast<kavrel::KavrelProcessor*> (processor))
                strip.attachToTempo (kavrelProcessor->apvts.getParameter (ParamIDs::bpm));
        }
    }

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

    void menuItemSelected (int itemId, int) override
    {
        // The strip lets go of the processor a reset deletes.
        if (itemId == resetStateItem)
            strip.attachToTempo (nullptr);

        handleMenuResult (itemId);

        // A reset makes a new processor, and a new content component around its editor.
        if (itemId == resetStateItem)
        {
            followTransport();

            if (auto* content = getContentComponent())
                inputMutedBanner.cover (*content);
        }
    }

    //==============================================================================
    /** Brings a new window back to where it was meant to open once the window manager has framed it.

        JUCE puts the window's own corner where the last one's was, but a window manager that does
        not know the window yet may put the outer corner of its frame there, and JUCE only subtracts
        the frame from positions it sets after the window manager has told it the frame's size. So
        the window would reopen a title bar lower and a border to the right at each start. Once the
        frame is known, a move to the place meant puts the window itself there; the keeper looks
        a few times, then leaves the window to the user. */
    class PlacementKeeper final : private juce::Timer
    {
    public:
        explicit PlacementKeeper (juce::Component& windowToPlace) : window (windowToPlace) {}

        void keep (juce::Point<int> position)
        {
            meant = position;
            ticksLeft = maxTicks;
            ticksInPlace = 0;
            startTimer (tickMs);
        }

    private:
        void timerCallback() override
        {
            if (--ticksLeft <= 0)
            {
                stopTimer();
                return;
            }

            auto* peer = window.getPeer();
            const auto frame =
                peer != nullptr ? peer->getFrameSizeIfPresent() : juce::ComponentPeer::OptionalBorderSize{};

            if (!frame || (frame->getTopAndBottom() == 0 && frame->getLeftAndRight() == 0))
                return;

            if (window.getPosition() != meant)
            {
                ticksInPlace = 0;
                window.setTopLeftPosition (meant);
            }
            else if (++ticksInPlace >= ticksToSettle)
            {
                stopTimer();
            }
        }

        static constexpr int tickMs = 50, maxTicks = 60, ticksToSettle = 4;

        juce::Component& window;
        juce::Point<int> meant;
        int ticksLeft = 0, ticksInPlace = 0;
    };

    kavrel::JackTransport jackTransport{ juce::CharPointer_UTF8 (JucePlugin_Name) };
    kavrel::StandaloneTransport transport;
    kavrel::TransportStrip strip{ transport };
    PlacementKeeper placement{ *this };
    kavrel::InputMutedBanner inputMutedBanner{ [this] { pluginHolder->showAudioSettingsDialog(); } };
    void* windowWithFixedSize = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneWindow)
};

//==============================================================================
/** The application: settings in the product's folder, one window, and a quit that saves first. */
class StandaloneApp final : public juce::JUCEApplication
{
public:
    StandaloneApp() = default;

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // --help and --version answer in the terminal, as Linux programs do, and open nothing.
        if (const auto exitCode = kavrel::answerCommandLine (getCommandLineParameterArray(), std::cout, std::cerr))
        {
            setApplicationReturnValue (*exitCode);
            quit();
            return;
        }

        useSettingsFolder();
        juce::LookAndFeel::setDefaultLookAndFeel (&look);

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
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
        {
            mainWindow->saveTransportSettings();
            mainWindow->pluginHolder->savePluginState();
        }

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
    /** Keeps the settings in the product's folder. */
    void useSettingsFolder()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Standalone";
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = settingsFolder().getFullPathName();

        // Made here and not by the first save: JUCE's save gives up when another program (a second
        // one, a host with the plug-in) makes one of the parents at the same moment.
        kavrel::createFolder (settingsFolder());
        moveOldSettingsFile (options.getDefaultFile());
        appProperties.setStorageParameters (options);
    }

    // Constructed before JUCE opens its own connection, which the first look at the desktop does.
    CloseProtocolAtoms closeProtocolAtoms;
    juce::ApplicationProperties appProperties;
    std::unique_ptr<QuitSignals> quitSignals;
    // Every window of the program draws through it; it outlives them.
    kavrel::StandaloneLookAndFeel look;
    std::unique_ptr<StandaloneWindow> mainWindow;
};
} // namespace

START_JUCE_APPLICATION (StandaloneApp)
