// The guard of a plug-in's X display connection, against real X servers that die: it takes on
// the loss of its own display and its protocol errors only, hands every other display's on to the
// handlers the process had, holds until JUCE has closed its display, and then puts those back.

// JUCE's XWindowSystem, which holds the display the guard looks after.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "PrivateDisplay.h"

#include "editor/DisplayConnectionGuard.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xatom.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>

namespace
{
using tollivane::DisplayConnectionGuard;
using tollivane::testing::PrivateDisplay;

// A host's own handling of lost displays: it notes each and lets Xlib go on to the display's
// exit handler (its own carries on; Xlib's default exits).
std::atomic<::Display*> hostHandlerSaw { nullptr };
std::atomic<int> hostHandlerCalls { 0 };

int hostIOErrorHandler (::Display* display)
{
    hostHandlerSaw = display;
    ++hostHandlerCalls;
    return 0;
}

void hostExitHandler (::Display* display, void*)
{
    XUnlockDisplay (display);
}

std::atomic<::Display*> hostErrorHandlerSaw { nullptr };
std::atomic<int> hostErrorHandlerCalls { 0 };

int hostErrorHandler (::Display* display, XErrorEvent*)
{
    hostErrorHandlerSaw = display;
    ++hostErrorHandlerCalls;
    return 0;
}

int otherIOErrorHandler (::Display*) { return 0; }

// A request the server refuses: JUCE makes such on a display without a window manager, whose
// atoms it then takes as None.
void changePropertyNone (::Display* display)
{
    const unsigned char value = 1;
    XChangeProperty (display, DefaultRootWindow (display), None, XA_STRING, 8, PropModeReplace, &value, 1);
    XSync (display, False);
}

// JUCE's display connection, as a plug-in has it, to an X server of the test's own; the process's
// handler for lost displays is the host's.
class DisplayConnectionGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE (pluginDisplay.name.empty()) << "Xvfb did not start";
        setenv ("DISPLAY", pluginDisplay.name.c_str(), 1);
        juce::XWindowSystem::deleteInstance();
        ours = juce::XWindowSystem::getInstance()->getDisplay();
        ASSERT_NE (ours, nullptr);

        hostHandlerSaw = nullptr;
        hostHandlerCalls = 0;
        hostErrorHandlerSaw = nullptr;
        hostErrorHandlerCalls = 0;
        processHandler = XSetIOErrorHandler (hostIOErrorHandler);
        processErrorHandler = XSetErrorHandler (hostErrorHandler);
    }

    void TearDown() override
    {
        juce::XWindowSystem::deleteInstance();
        XSetIOErrorHandler (processHandler);
        XSetErrorHandler (processErrorHandler);
    }

    PrivateDisplay pluginDisplay;
    ::Display* ours = nullptr;
    XIOErrorHandler processHandler = nullptr;
    XErrorHandler processErrorHandler = nullptr;
};

TEST_F (DisplayConnectionGuardTest, TakesOnlyItsOwnLostDisplayAndHandsTheRestOn)
{
    PrivateDisplay hostDisplay;
    ASSERT_FALSE (hostDisplay.name.empty()) << "Xvfb did not start";
    auto* theirs = XOpenDisplay (hostDisplay.name.c_str());
    ASSERT_NE (theirs, nullptr);
    XSetIOErrorExitHandler (theirs, hostExitHandler, nullptr);

    {
        const DisplayConnectionGuard guard (true);

        hostDisplay.end();
        XSync (theirs, False);
        EXPECT_EQ (hostHandlerSaw.load(), theirs) << "the host's display went elsewhere";
        EXPECT_FALSE (DisplayConnectionGuard::connectionLost());

        pluginDisplay.end();
        XSync (ours, False);
        EXPECT_TRUE (DisplayConnectionGuard::connectionLost());
        EXPECT_EQ (hostHandlerCalls.load(), 1) << "the host's handler was given our display too";

        // Xlib took the display's lock for an exit that never came: another thread, such as the
        // one that closes the display when the plug-in unloads, must still get it.
        auto locked = std::async (std::launch::async, [this] {
            XLockDisplay (ours);
            XUnlockDisplay (ours);
        });
        EXPECT_EQ (locked.wait_for (std::chrono::seconds (10)), std::future_status::ready)
            << "the lost display stays locked";

        // Gone for good: more calls find the connection closed and end nothing.
        XSync (ours, False);
        XPending (ours);
    }

    // JUCE closes the lost display; the handler the process had is then its handler again.
    juce::XWindowSystem::deleteInstance();
    EXPECT_EQ (XSetIOErrorHandler (hostIOErrorHandler), hostIOErrorHandler);
    XCloseDisplay (theirs);
}

TEST_F (DisplayConnectionGuardTest, IgnoresOnlyItsOwnDisplaysProtocolErrors)
{
    PrivateDisplay hostDisplay;
    ASSERT_FALSE (hostDisplay.name.empty()) << "Xvfb did not start";
    auto* theirs = XOpenDisplay (hostDisplay.name.c_str());
    ASSERT_NE (theirs, nullptr);

    {
        const DisplayConnectionGuard guard (true);

        changePropertyNone (ours);
        EXPECT_EQ (hostErrorHandlerCalls.load(), 0) << "the host's handler was given our display's error";

        changePropertyNone (theirs);
        EXPECT_EQ (hostErrorHandlerSaw.load(), theirs) << "the host's display's error went elsewhere";
        EXPECT_EQ (hostErrorHandlerCalls.load(), 1);
    }

    // Still ours after the last guard, until the display closes.
    changePropertyNone (ours);
    EXPECT_EQ (hostErrorHandlerCalls.load(), 1);

    juce::XWindowSystem::deleteInstance();
    EXPECT_EQ (XSetErrorHandler (hostErrorHandler), hostErrorHandler);
    XCloseDisplay (theirs);
}

// The plug-ins go before JUCE closes their display; it is there, in XSync and XCloseDisplay, that
// a display lost meanwhile is met. Without the guard, Xlib's default exit ends this test.
TEST_F (DisplayConnectionGuardTest, ALossAfterTheLastGuardIsTakenOnWhileJuceClosesTheDisplay)
{
    {
        const DisplayConnectionGuard guard (true);
    }

    pluginDisplay.end();
    juce::XWindowSystem::deleteInstance();

    EXPECT_TRUE (DisplayConnectionGuard::connectionLost());
    EXPECT_EQ (hostHandlerCalls.load(), 0);
    EXPECT_EQ (XSetIOErrorHandler (hostIOErrorHandler), hostIOErrorHandler);
}

// The standalone application's: JUCE's own handling stays, and it quits when its display goes.
TEST_F (DisplayConnectionGuardTest, DoesNothingWhenNotAskedTo)
{
    const DisplayConnectionGuard guard (false);
    EXPECT_EQ (XSetIOErrorHandler (hostIOErrorHandler), hostIOErrorHandler);
    EXPECT_EQ (XSetErrorHandler (hostErrorHandler), hostErrorHandler);
}

// After a close, nothing points at the freed display: the next connection JUCE opens, perhaps at
// the same address, is taken on afresh. A handler installed over ours meanwhile stays in place
// (and keeps ours in its chain for the rest of the process: this test comes last).
TEST_F (DisplayConnectionGuardTest, TakesOnTheNextConnectionAndLeavesAHandlerInstalledOverOurs)
{
    {
        const DisplayConnectionGuard guard (true);
    }

    juce::XWindowSystem::deleteInstance();
    auto* next = juce::XWindowSystem::getInstance()->getDisplay();
    ASSERT_NE (next, nullptr);

    {
        const DisplayConnectionGuard guard (true);
        EXPECT_FALSE (DisplayConnectionGuard::connectionLost());
    }

    changePropertyNone (next);
    EXPECT_EQ (hostErrorHandlerCalls.load(), 0) << "the next connection is not guarded";

    XSetIOErrorHandler (otherIOErrorHandler);
    juce::XWindowSystem::deleteInstance();
    EXPECT_EQ (XSetIOErrorHandler (hostIOErrorHandler), otherIOErrorHandler);
    EXPECT_EQ (XSetErrorHandler (hostErrorHandler), hostErrorHandler);
}
} // namespace
