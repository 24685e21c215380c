#pragma once

namespace tollivane
{
// Keeps a plug-in's host running whatever happens to the X display that this library's JUCE
// connected to. Xlib's default answer to a broken connection is exit(1), and to a protocol error
// (which JUCE makes on a display without a window manager) a message and exit(1), on whichever
// thread noticed: in a plug-in that is the host's process, and JUCE installs no handlers there.
//
// The first guard made while the display is open takes that one connection on, and it stays
// taken on until JUCE closes it (Xlib tells us from within XCloseDisplay), however long that is
// after the last guard went. A lost connection is then dropped from the message loop, protocol
// errors are ignored as JUCE's own standalone handler ignores them, and every other display's
// failures and errors still reach the handlers the process had, which are put back when the
// connection closes. Each library (the Synth, the FX) guards its own connection. Nothing here
// runs on the audio thread.
//
// On other platforms, in the standalone application, and where no display is open, a guard does
// nothing.
class DisplayConnectionGuard
{
public:
    explicit DisplayConnectionGuard (bool shouldGuard);
    ~DisplayConnectionGuard() = default;

    // True once the guarded connection was lost: it must not be used again.
    static bool connectionLost();

    DisplayConnectionGuard (const DisplayConnectionGuard&) = delete;
    DisplayConnectionGuard& operator= (const DisplayConnectionGuard&) = delete;
};
} // namespace tollivane
