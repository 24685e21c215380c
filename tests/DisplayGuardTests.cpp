// The guard of a plug-in's X display connection, against real X servers that die: it takes on
// the loss of its own display only, hands every other display's on to the handler the process
// had, and puts that handler back when it goes.

// JUCE's XWindowSystem, which holds the display the guard looks after.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "PrivateDisplay.h"

#include "editor/DisplayConnectionGuard.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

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
        processHandler = XSetIOErrorHandler (hostIOErrorHandler);
    }

    void TearDown() override
    {
        juce::XWindowSystem::deleteInstance();
        XSetIOErrorHandler (processHandler);
    }

    PrivateDisplay pluginDisplay;
    ::Display* ours = nullptr;
    XIOErrorHandler processHandler = nullptr;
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

    // The handler the process had is its handler again.
    EXPECT_EQ (XSetIOErrorHandler (hostIOErrorHandler), hostIOErrorHandler);
    XCloseDisplay (theirs);
}

TEST_F (DisplayConnectionGuardTest, ALossNobodyNoticedIsTakenOnBeforeTheGuardGoes)
{
    {
        const DisplayConnectionGuard guard (true);
        pluginDisplay.end();
    }

    // JUCE's closing of the display comes after the guard: had the loss not been taken on, the
    // process's handler would hear of it, and Xlib's default exit would follow.
    EXPECT_TRUE (DisplayConnectionGuard::connectionLost());
    XSync (ours, False);
    EXPECT_EQ (hostHandlerCalls.load(), 0);
}

// The standalone application's: JUCE's own handling stays, and it quits when its display goes.
TEST_F (DisplayConnectionGuardTest, DoesNothingWhenNotAskedTo)
{
    const DisplayConnectionGuard guard (false);
    EXPECT_EQ (XSetIOErrorHandler (hostIOErrorHandler), hostIOErrorHandler);
}
} // namespace
