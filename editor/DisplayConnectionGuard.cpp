// JUCE's X types (its XWindowSystem and the Display it holds) are visible only with this set.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "DisplayConnectionGuard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD

 #include <dlfcn.h>
 #include <poll.h>
 #include <sys/socket.h>

 #include <atomic>
 #include <mutex>

namespace tollivane
{
namespace
{
using IOErrorHandler = int (*) (::Display*);
using IOErrorExitHandler = void (*) (::Display*, void*);

// The few Xlib functions used here, from the libX11 that JUCE loaded. The per-display exit
// handler came with libX11 1.7: without it a handler cannot keep the process alive.
struct Xlib
{
    void* library = nullptr;
    IOErrorHandler (*setIOErrorHandler) (IOErrorHandler) = nullptr;
    void (*setIOErrorExitHandler) (::Display*, IOErrorExitHandler, void*) = nullptr;
    void (*unlockDisplay) (::Display*) = nullptr;
    int (*connectionNumber) (::Display*) = nullptr;
    int (*sync) (::Display*, int) = nullptr;

    bool load()
    {
        library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);

        if (library == nullptr)
            return false;

        if (bind (setIOErrorHandler, "XSetIOErrorHandler") && bind (setIOErrorExitHandler, "XSetIOErrorExitHandler")
            && bind (unlockDisplay, "XUnlockDisplay") && bind (connectionNumber, "XConnectionNumber")
            && bind (sync, "XSync"))
            return true;

        unload();
        return false;
    }

    void unload()
    {
        if (library != nullptr)
            dlclose (library);

        *this = {};
    }

private:
    template <typename Function>
    bool bind (Function& function, const char* name)
    {
        function = reinterpret_cast<Function> (dlsym (library, name));
        return function != nullptr;
    }
};

// Per library: the Synth and the FX loaded in one process each keep their own.
std::mutex guardMutex;
int guardCount = 0;
Xlib xlib;
bool handlerInstalled = false; // handleIOError is reachable from Xlib's process-wide handler

// Read by the handlers, on whichever thread met the broken connection.
std::atomic<::Display*> guardedDisplay { nullptr };
std::atomic<IOErrorHandler> previousHandler { nullptr };
std::atomic<bool> lost { false };

// Process-wide, so it sees every display's failure: ours returns, so that Xlib goes on to the
// display's exit handler below; any other goes where it went before.
int handleIOError (::Display* display)
{
    if (display != nullptr && display == guardedDisplay.load())
        return 0;

    if (auto* previous = previousHandler.load())
        return previous (display);

    return 0;
}

// Xlib calls this for our display after the handler above, in place of exit(1).
void handleConnectionExit (::Display* display, void*)
{
    lost = true;

    // Xlib took the display's user lock for an exit that never comes: give it back, or JUCE's
    // next XLockDisplay (closing the display at shutdown) waits for ever.
    xlib.unlockDisplay (display);

    // A dead socket stays readable for ever: the message loop must stop polling it.
    juce::LinuxEventLoop::unregisterFdCallback (xlib.connectionNumber (display));
}

// True when the server has closed its end of the connection.
bool socketClosed (int fd)
{
    pollfd descriptor { fd, POLLIN, 0 };

    if (poll (&descriptor, 1, 0) <= 0)
        return false;

    if ((descriptor.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        return true;

    char byte = 0;
    return recv (fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// Keeps this library mapped for the rest of the process, for a handler of ours that stays
// reachable from someone else's.
void pinThisLibrary()
{
    Dl_info info {};

    if (dladdr (&guardCount, &info) != 0 && info.dli_fname != nullptr)
        dlopen (info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}
} // namespace

DisplayConnectionGuard::DisplayConnectionGuard (bool shouldGuard)
{
    if (! shouldGuard)
        return;

    const std::lock_guard<std::mutex> lock (guardMutex);

    if (guardCount > 0)
    {
        ++guardCount;
        holdsGuard = true;
        return;
    }

    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr || (xlib.library == nullptr && ! xlib.load()))
        return;

    lost = false;
    guardedDisplay = display;
    xlib.setIOErrorExitHandler (display, handleConnectionExit, nullptr);

    // Still there when an earlier release found another handler on top of ours.
    if (! handlerInstalled)
    {
        previousHandler = xlib.setIOErrorHandler (handleIOError);
        handlerInstalled = true;
    }

    ++guardCount;
    holdsGuard = true;
}

DisplayConnectionGuard::~DisplayConnectionGuard()
{
    if (! holdsGuard)
        return;

    const std::lock_guard<std::mutex> lock (guardMutex);

    if (--guardCount > 0)
        return;

    auto* display = guardedDisplay.load();

    // JUCE closes the display after this: a connection that died unnoticed would then end the
    // process, so let it fail here, while still guarded. A round trip, since a check for events
    // reads nothing while some are queued.
    if (! lost && socketClosed (xlib.connectionNumber (display)))
        xlib.sync (display, 0);

    xlib.setIOErrorExitHandler (display, nullptr, nullptr);
    guardedDisplay = nullptr;

    auto* current = xlib.setIOErrorHandler (previousHandler.load());

    if (current != handleIOError)
    {
        // Installed over ours, and may hand errors on to it: keep it in place, and keep this
        // library loaded while its handler can be called.
        xlib.setIOErrorHandler (current);
        pinThisLibrary();
        return;
    }

    handlerInstalled = false;
    previousHandler = nullptr;
    xlib.unload();
}

bool DisplayConnectionGuard::connectionLost()
{
    return lost.load();
}
} // namespace tollivane

#else

namespace tollivane
{
DisplayConnectionGuard::DisplayConnectionGuard (bool) {}
DisplayConnectionGuard::~DisplayConnectionGuard() = default;
bool DisplayConnectionGuard::connectionLost() { return false; }
} // namespace tollivane

#endif
