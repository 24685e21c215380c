// The standalone application: JUCE's standalone window and plug-in holder, as JUCE's own
// standalone application runs them, with a settings file that is saved however the application
// is ended (its window closed, SIGINT, SIGTERM, SIGHUP, its X display lost) and that is never
// written over unseen.
#include "SettingsFile.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>
 #include <fcntl.h>
 #include <unistd.h>

struct _XDisplay; // Xlib's Display
#endif

namespace tollivane
{
namespace
{
void tellOnStandardError (const juce::String& message)
{
    std::fprintf (stderr, "Tollivane: %s\n", message.toRawUTF8());
    std::fflush (stderr);
}

juce::File settingsFileLocation()
{
    // JUCE's standalone application's file: ~/.config/Tollivane.settings on Linux.
    juce::PropertiesFile::Options options;
    options.applicationName = juce::CharPointer_UTF8 (JucePlugin_Name);
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
   #if JUCE_LINUX || JUCE_BSD
    options.folderName = "~/.config";
   #endif
    return options.getDefaultFile();
}

// The signal that ended the application, to end the process with once everything is saved.
int endingSignal = 0;

#if JUCE_LINUX || JUCE_BSD
// The ending signals are written to a pipe that the message loop watches: a handler does
// nothing else, since nothing else it could do is safe in a signal handler.
int signalPipe[2] { -1, -1 };
constexpr int endingSignals[] { SIGINT, SIGTERM, SIGHUP };

void noteEndingSignal (int signal)
{
    const auto savedErrno = errno;
    const auto byte = static_cast<unsigned char> (signal);
    [[maybe_unused]] const auto written = ::write (signalPipe[1], &byte, 1);
    errno = savedErrno;
}

// The first signal still waiting in the pipe, if any.
int takeEndingSignal()
{
    unsigned char byte = 0;
    auto first = 0;

    while (signalPipe[0] >= 0 && ::read (signalPipe[0], &byte, 1) == 1)
        if (first == 0)
            first = byte;

    return first;
}

// Xlib calls its I/O error handler when the display's connection breaks, on the thread that
// met it, and ends the process with exit(1) when the handler returns. JUCE's own handler only
// stops the message loop, which never gets to run again. So the settings are saved in the
// handler, and the process ends at once: exit() would run the destructors of static objects
// under the threads that still run, the JACK client's among them, which then leaves a JACK
// server waiting for it.
using IOErrorHandler = int (*) (_XDisplay*);
using SetIOErrorHandler = IOErrorHandler (*) (IOErrorHandler);

SetIOErrorHandler findSetIOErrorHandler()
{
    // The libX11 that JUCE loaded.
    if (auto* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
        return reinterpret_cast<SetIOErrorHandler> (dlsym (library, "XSetIOErrorHandler"));

    return nullptr;
}

IOErrorHandler previousIOErrorHandler = nullptr;
std::function<void()> saveAsTheDisplayGoes;

int handleLostDisplay (_XDisplay* display)
{
    // Only the message thread talks to the display in the application.
    // (The thread first: only the message thread sets and reads saveAsTheDisplayGoes.)
    if (! juce::MessageManager::existsAndIsCurrentThread() || saveAsTheDisplayGoes == nullptr)
        return previousIOErrorHandler != nullptr ? previousIOErrorHandler (display) : 0;

    saveAsTheDisplayGoes();
    std::fflush (nullptr);
    ::_exit (1);
}
#endif

class Application;

class Window : public juce::StandaloneFilterWindow
{
public:
    Window (Application& ownerToUse, const juce::String& title, juce::PropertySet& settings)
        : juce::StandaloneFilterWindow (title,
                                        juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                        &settings, false, juce::String(), nullptr, preferredChannels()),
          owner (ownerToUse)
    {
    }

    void closeButtonPressed() override;

private:
    static juce::Array<PluginInOuts> preferredChannels()
    {
       #ifdef JucePlugin_PreferredChannelConfigurations
        PluginInOuts channels[] = { JucePlugin_PreferredChannelConfigurations };
        return juce::Array<PluginInOuts> (channels, juce::numElementsInArray (channels));
       #else
        return {};
       #endif
    }

    Application& owner;
};

class Application : public juce::JUCEApplication
{
public:
    Application() : settings (settingsFileLocation()) {}

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        const auto problem = settings.load();

        if (problem.isNotEmpty())
            tellOnStandardError (problem);

        watchEndingSignals();
        mainWindow = std::make_unique<Window> (*this, getApplicationName(), settings);
        mainWindow->setVisible (true);
        watchDisplay();

        if (problem.isNotEmpty())
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Settings not read",
                                                    problem, {}, mainWindow.get());
    }

    void shutdown() override
    {
        // Saved while the plug-in and its device still run, then once more for anything they
        // change on their way out.
        saveSettings();
        stopWatchingDisplay();
        mainWindow = nullptr;
        saveSettings();
        stopWatchingEndingSignals();
    }

    void systemRequestedQuit() override
    {
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

    // The window's close button: saved while the window is still there to say that it failed.
    void closeRequested()
    {
        if (failureShown)
            return;

        if (saveSettings())
        {
            quit();
            return;
        }

        failureShown = true;
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Settings not saved",
                                                lastFailure, "Quit", mainWindow.get(),
                                                juce::ModalCallbackFunction::create ([] (int) { quit(); }));
    }

private:
    // The latest values of the window, the device and the plug-in, as JUCE's window and plug-in
    // holder store them.
    void collectSettings()
    {
        if (mainWindow == nullptr)
            return;

        if (auto* holder = mainWindow->getPluginHolder())
        {
            holder->savePluginState();
            holder->saveAudioDeviceState();
        }

        settings.setValue ("windowX", mainWindow->getX());
        settings.setValue ("windowY", mainWindow->getY());
    }

    bool saveSettings()
    {
        collectSettings();
        const auto saved = settings.saveIfNeeded();

        if (saved.wasOk())
            return true;

        // Said once, however often the same save fails.
        if (saved.getErrorMessage() != lastFailure)
        {
            lastFailure = saved.getErrorMessage();
            tellOnStandardError (lastFailure);
        }

        return false;
    }

    void watchEndingSignals()
    {
       #if JUCE_LINUX || JUCE_BSD
        if (::pipe2 (signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        {
            tellOnStandardError ("cannot watch for signals: " + juce::String (std::strerror (errno)));
            return;
        }

        juce::LinuxEventLoop::registerFdCallback (signalPipe[0], [this] (int)
        {
            if (const auto signal = takeEndingSignal(); signal != 0 && endingSignal == 0)
                endingSignal = signal;

            systemRequestedQuit();
        });

        // Each handler acts once: the same signal again ends the process as it would have.
        struct sigaction action {};
        action.sa_handler = noteEndingSignal;
        sigemptyset (&action.sa_mask);
        action.sa_flags = static_cast<int> (SA_RESTART | SA_RESETHAND);

        for (const auto signal : endingSignals)
            sigaction (signal, &action, nullptr);
       #endif
    }

    void stopWatchingEndingSignals()
    {
       #if JUCE_LINUX || JUCE_BSD
        // The handlers stay until the process ends: a signal from now on is kept in the pipe.
        if (signalPipe[0] >= 0)
            juce::LinuxEventLoop::unregisterFdCallback (signalPipe[0]);
       #endif
    }

    void watchDisplay()
    {
       #if JUCE_LINUX || JUCE_BSD
        const auto setHandler = findSetIOErrorHandler();

        if (setHandler == nullptr)
            return;

        saveAsTheDisplayGoes = [this] { saveSettings(); };
        previousIOErrorHandler = setHandler (handleLostDisplay);
       #endif
    }

    void stopWatchingDisplay()
    {
       #if JUCE_LINUX || JUCE_BSD
        saveAsTheDisplayGoes = nullptr;
       #endif
    }

    SettingsFile settings;
    std::unique_ptr<Window> mainWindow;
    juce::String lastFailure;
    bool failureShown = false;
};

void Window::closeButtonPressed()
{
    owner.closeRequested();
}

// Ends the process with the signal that ended the application, now that it has saved.
void endAsSignalled()
{
   #if JUCE_LINUX || JUCE_BSD
    if (endingSignal == 0)
        endingSignal = takeEndingSignal();
   #endif

    // Ctrl+C has always ended the application with status 0, as JUCE's standalone does.
    if (endingSignal == SIGTERM || endingSignal == SIGHUP)
    {
        std::signal (endingSignal, SIG_DFL);
        std::raise (endingSignal);
    }
}
} // namespace
} // namespace tollivane

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new tollivane::Application(); }

int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    const auto status = juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
    tollivane::endAsSignalled();
    return status;
}
