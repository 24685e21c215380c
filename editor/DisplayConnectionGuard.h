#pragma once

namespace tollivane
{
// Keeps a plug-in's host running when the X display that this library's JUCE connected to goes
// away. Xlib's default answer to a broken connection is exit(1) on whichever thread noticed,
// which in a plug-in is the host's process, and JUCE installs no handler of its own there.
//
// While a guard lives, a lost connection to that one display is taken over: the message loop
// stops watching its socket and nothing else in this library is told to exit. Every other
// display's failures still reach whatever handler the process had before. Guards are counted
// per library: the first one installs, the last one puts back what it found. Nothing here runs
// on the audio thread.
//
// On other platforms, in the standalone application, and where no display is open, a guard does
// nothing.
class DisplayConnectionGuard
{
public:
    explicit DisplayConnectionGuard (bool shouldGuard);
    ~DisplayConnectionGuard();

    // True once the guarded connection was lost: it must not be used again.
    static bool connectionLost();

    DisplayConnectionGuard (const DisplayConnectionGuard&) = delete;
    DisplayConnectionGuard& operator= (const DisplayConnectionGuard&) = delete;

private:
    [[maybe_unused]] bool holdsGuard = false;
};
} // namespace tollivane
