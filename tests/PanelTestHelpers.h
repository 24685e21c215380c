#pragma once

#include "TestHelpers.h"
#include "editor/ControlsPanel.h"
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>

namespace tollivane::test
{
// Opens the processor's editor and returns its one child, the controls panel.
inline ControlsPanel* openPanel (TollivaneAudioProcessor& processor, std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    editor.reset (processor.createEditor());
    return editor != nullptr && editor->getNumChildComponents() == 1
               ? dynamic_cast<ControlsPanel*> (editor->getChildComponent (0))
               : nullptr;
}

// Runs the message loop (timers included) until done() holds or three seconds pass.
inline bool pumpMessagesUntil (const std::function<bool()>& done)
{
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 3000;

    while (! done() && juce::Time::getMillisecondCounter() < giveUpAt)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    return done();
}

// What a plug-in build shows: one column of knobs at x = 216 in panel coordinates, no switch.
inline void expectFixedControlSet (const ControlsPanel& panel, bool midi)
{
    struct Row
    {
        const juce::Slider& slider;
        const juce::Label& label;
        const char* caption;
        int captionY; // -1: never shown in this build
    };

    const Row rows[] = {
        { panel.frogSlider, panel.frogLabel, "Frog", 170 },
        { panel.glideSlider, panel.glideLabel, "Glide", midi ? 270 : -1 },
        { panel.dirtSlider, panel.dirtLabel, "Dirt", midi ? 370 : -1 },
        { panel.warpSlider, panel.warpLabel, "Warp", midi ? -1 : 250 },
        { panel.mixSlider, panel.mixLabel, "Mix", midi ? -1 : 330 },
        { panel.inputSlider, panel.inputLabel, "Input", midi ? -1 : 410 },
    };

    for (const auto& row : rows)
    {
        EXPECT_EQ (row.slider.isVisible(), row.captionY >= 0) << row.caption;
        EXPECT_EQ (row.label.isVisible(), row.captionY >= 0) << row.caption << " caption";

        if (row.captionY >= 0)
        {
            EXPECT_EQ (row.label.getBounds(), juce::Rectangle<int> (200, row.captionY, 128, 18)) << row.caption;
            EXPECT_EQ (row.slider.getBounds(), juce::Rectangle<int> (216, row.captionY - 2, 96, 96)) << row.caption;
        }
    }

    EXPECT_FALSE (panel.modeToggle.isVisible());
    EXPECT_EQ (panel.autoLevelButton.isVisible(), ! midi);
    EXPECT_EQ (panel.autoLevelButton.getBounds(), juce::Rectangle<int> (115, 500, 100, 30));
    EXPECT_EQ (panel.frogDisplay.getBounds(), juce::Rectangle<int> (75, 190, 185, 230));
    EXPECT_TRUE (panel.frogDisplay.isVisible());
}

// Opens a plug-in build's editor (midi: the instrument's) with "inputMode" at each of the
// given values in turn, the first set before the editor opens (none given: the build's
// default), as after restoring a state saved by another deliverable. The hidden switch
// follows the parameter; the editor keeps its size and the panel its build's own set.
inline void checkFixedControlSetFollowingHiddenSwitch (bool midi, std::initializer_list<int> inputModes = {})
{
    TollivaneAudioProcessor processor;
    auto mode = inputModes.begin();

    if (mode != inputModes.end())
        setPlainValue (processor, "inputMode", (float) *mode);

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    auto* panel = openPanel (processor, editor);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (editor->getWidth(), 356);
    EXPECT_EQ (editor->getHeight(), 530);
    EXPECT_EQ (panel->modeToggle.mode, mode != inputModes.end() ? *mode : (midi ? 1 : 0));
    expectFixedControlSet (*panel, midi);

    if (mode == inputModes.end())
        return;

    while (++mode != inputModes.end())
    {
        const int next = *mode;
        SCOPED_TRACE (juce::String ("inputMode changed to ") + juce::String (next));
        setPlainValue (processor, "inputMode", (float) next);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return panel->modeToggle.mode == next; }));
        expectFixedControlSet (*panel, midi);
    }
}
} // namespace tollivane::test
