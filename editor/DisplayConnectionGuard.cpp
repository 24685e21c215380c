// JUCE's X types (its XWindowSystem and the Display it holds) are visible only with this set.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "DisplayConnectionGuard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD

 #include <dlfcn.h>

 #include <atomic>
 #include <mutex>

namespace tollivane
{
namespace
{
using IOErrorHandler = int (*) (::Display*);
using IOErrorExitHandler = void (*) (::Display*, void*);
using ErrorHandler = int (*) (::Display*, XErrorEvent*);
using CloseDisplayHook = int (*) (::Display*, XExtCodes*);

// The few Xlib functions used here, from the libX11 that JUCE loaded. The per-display exit
// handler came with libX11 1.7: without it a handler cannot keep the process alive.
struct Xlib
{
    void* library = nullptr;
    IOErrorHandler (*setIOErrorHandler) (IOErrorHandler) = nullptr;
    void (*setIOErrorExitHandler) (::Display*, IOErrorExitHandler, void*) = nullptr;
    ErrorHandler (*setErrorHandler) (ErrorHandler) = nullptr;
    XExtCodes* (*addExtension) (::Display*) = nullptr;
    CloseDisplayHook (*setCloseDisplay) (::Display*, int, CloseDisplayHook) = nullptr;
    void (*unlockDisplay) (::Display*) = nullptr;
    int (*connectionNumber) (::Display*) = nullptr;
    unsigned long (*nextRequest) (::Display*) = nullptr;
    unsigned long (*lastKnownRequestProcessed) (::Display*) = nullptr;
    int (*sync) (::Display*, int) = nullptr;

    bool load()
    {
        library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);

        if (library == nullptr)
            return false;

        if (bind (setIOErrorHandler, "XSetIOErrorHandler") && bind (setIOErrorExitHandler, "XSetIOErrorExitHandler")
            && bind (setErrorHandler, "XSetErrorHandler") && bind (addExtension, "XAddExtension")
            && bind (setCloseDisplay, "XESetCloseDisplay") && bind (unlockDisplay, "XUnlockDisplay")
            && bind (connectionNumber, "XConnectionNumber") && bind (nextRequest, "XNextRequest")
            && bind (lastKnownRequestProcessed, "XLastKnownRequestProcessed") && bind (sync, "XSync"))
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
Xlib xlib;
int closeHookExtension = 0;
// Reachable from Xlib's process-wide handlers. Each stays in the chain, and this library loaded,
// when someone installed a handler over ours that may still hand calls on to it.
bool ioHandlerInChain = false;
bool errorHandlerInChain = false;

// Read by the handlers, on whichever thread met the error.
std::atomic<::Display*> guardedDisplay { nullptr };
std::atomic<IOErrorHandler> previousIOHandler { nullptr };
std::atomic<ErrorHandler> previousErrorHandler { nullptr };
std::atomic<bool> lost { false };

// Process-wide, so it sees every display's failure: ours returns, so that Xlib goes on to the
// display's exit handler below; any other goes where it went before.
int handleIOError (::Display* display)
{
    if (display != nullptr && display == guardedDisplay.load())
        return 0;

    if (auto* previous = previousIOHandler.load())
        return previous (display);

    return 0;
}

// Process-wide too. Ours are ignored: JUCE asks for window-manager atoms that a bare server lacks.
int handleProtocolError (::Display* display, XErrorEvent* event)
{
    if (display != nullptr && display == guardedDisplay.load())
        return 0;

    if (auto* previous = previousErrorHandler.load())
        return previous (display, event);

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

// Keeps this library mapped for the rest of the process, for a handler of ours that stays
// reachable from someone else's.
void pinThisLibrary()
{
    Dl_info info {};

    if (dladdr (&guardMutex, &info) != 0 && info.dli_fname != nullptr)
        dlopen (info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

// Puts back the handler we found, unless someone installed one over ours since; returns whether
// ours stays in the chain.
template <typename Handler>
bool restore (Handler (*set) (Handler), Handler ours, std::atomic<Handler>& previous)
{
    auto* current = set (previous.load());

    if (current == ours)
    {
        previous = nullptr;
        return false;
    }

    set (current);
    return true;
}

// Hands the display back to Xlib's own handling; called with guardMutex held.
void release (::Display* display)
{
    if (display == nullptr)
        return;

    xlib.setCloseDisplay (display, closeHookExtension, nullptr);
    xlib.setIOErrorExitHandler (display, nullptr, nullptr);
    guardedDisplay = nullptr;

    ioHandlerInChain = restore (xlib.setIOErrorHandler, &handleIOError, previousIOHandler);
    errorHandlerInChain = restore (xlib.setErrorHandler, &handleProtocolError, previousErrorHandler);

    if (ioHandlerInChain || errorHandlerInChain)
    {
        pinThisLibrary();
        return;
    }

    xlib.unload();
}

// Called from within XCloseDisplay, once Xlib has sent and synced all but the close: nothing
// after this speaks to the server, unless a close hook called after ours makes a request.
int handleDisplayClosing (::Display* display, XExtCodes*)
{
    // A hook that ran before ours may have made requests: let them meet the server while guarded.
    if (! lost && xlib.nextRequest (display) - 1 != xlib.lastKnownRequestProcessed (display))
        xlib.sync (display, True);

    const std::lock_guard<std::mutex> lock (guardMutex);

    if (display == guardedDisplay.load())
        release (display);

    return 0;
}

// A library unloaded while its display is still open (a host that never let JUCE shut down)
// leaves no hook or handler of its own behind where it can help it.
struct UnloadedWithDisplayOpen
{
    ~UnloadedWithDisplayOpen()
    {
        const std::lock_guard<std::mutex> lock (guardMutex);
        release (guardedDisplay.load());
    }
} unloadedWithDisplayOpen;
} // namespace

DisplayConnectionGuard::DisplayConnectionGuard (bool shouldGuard)
{
    if (! shouldGuard)
        return;

    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return;

    // The display's own lock before ours, as in XCloseDisplay's call of our hook.
    const juce::XWindowSystemUtilities::ScopedXLock displayLock;
    const std::lock_guard<std::mutex> lock (guardMutex);

    // Taken on already; another open display of ours is not JUCE's (it keeps one) and stays as it is.
    if (guardedDisplay.load() != nullptr)
        return;

    if (xlib.library == nullptr && ! xlib.load())
        return;

    auto* codes = xlib.addExtension (display);

    if (codes == nullptr)
    {
        if (! ioHandlerInChain && ! errorHandlerInChain)
            xlib.unload();

        return;
    }

    closeHookExtension = codes->extension;
    xlib.setCloseDisplay (display, closeHookExtension, handleDisplayClosing);

    lost = false;
    guardedDisplay = display;
    xlib.setIOErrorExitHandler (display, handleConnectionExit, nullptr);

    // Still in the chain when an earlier release found another handler on top of ours.
    if (! ioHandlerInChain)
    {
        previousIOHandler = xlib.setIOErrorHandler (handleIOError);
        ioHandlerInChain = true;
    }

    if (! errorHandlerInChain)
    {
        previousErrorHandler = xlib.setErrorHandler (handleProtocolError);
        errorHandlerInChain = true;
    }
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
bool DisplayConnectionGuard::connectionLost() { return false; }
} // namespace tollivane

#endif
