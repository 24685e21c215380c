#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

// JUCE needs its message manager and singletons for processors, timers and components.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
