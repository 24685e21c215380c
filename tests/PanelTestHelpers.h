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

// The six knobs, their captions and parameters, and where each mode puts its caption.
struct KnobRow
{
    juce::Slider ControlsPanel::*slider;
    juce::Label ControlsPanel::*label;
    const char* caption;
    const char* parameterId;
    int midiCaptionY;  // -1: hidden in MIDI mode
    int audioCaptionY; // -1: hidden in Audio mode
};

inline const KnobRow knobRows[] = {
    { &ControlsPanel::frogSlider, &ControlsPanel::frogLabel, "Frog", "frogAmount", 170, 170 },
    { &ControlsPanel::glideSlider, &ControlsPanel::glideLabel, "Glide", "glideTimeMs", 270, -1 },
    { &ControlsPanel::dirtSlider, &ControlsPanel::dirtLabel, "Dirt", "pitchDirt", 370, -1 },
    { &ControlsPanel::warpSlider, &ControlsPanel::warpLabel, "Warp", "audioWarble", -1, 250 },
    { &ControlsPanel::mixSlider, &ControlsPanel::mixLabel, "Mix", "audioMix", -1, 330 },
    { &ControlsPanel::inputSlider, &ControlsPanel::inputLabel, "Input", "audioInputGainDb", -1, 410 },
};

// What the panel shows for one control set: one column of knobs at x = 216 in panel
// coordinates, each under its caption; the mode switch only where the build has one.
inline void expectControlSet (const ControlsPanel& panel, bool midi, bool switchShown)
{
    const auto set = midi ? "MIDI set" : "Audio set";

    for (const auto& row : knobRows)
    {
        const auto& slider = panel.*(row.slider);
        const auto& label = panel.*(row.label);
        const int captionY = midi ? row.midiCaptionY : row.audioCaptionY;

        EXPECT_EQ (slider.isVisible(), captionY >= 0) << row.caption << " in the " << set;
        EXPECT_EQ (label.isVisible(), captionY >= 0) << row.caption << " caption in the " << set;
        EXPECT_EQ (label.getText(), juce::String (row.caption));

        if (captionY >= 0)
        {
            EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (200, captionY, 128, 18)) << row.caption;
            EXPECT_EQ (slider.getBounds(), juce::Rectangle<int> (216, captionY - 2, 96, 96)) << row.caption;
        }
    }

    EXPECT_EQ (panel.modeToggle.isVisible(), switchShown);
    EXPECT_EQ (panel.autoLevelButton.isVisible(), ! midi) << set;
    EXPECT_EQ (panel.frogDisplay.getBounds(), juce::Rectangle<int> (75, 190, 185, 230));
    EXPECT_TRUE (panel.frogDisplay.isVisible());
    EXPECT_EQ (panel.modeToggle.getBounds(), juce::Rectangle<int> (115, 460, 100, 30));
    EXPECT_EQ (panel.autoLevelButton.getBounds(), juce::Rectangle<int> (115, 500, 100, 30));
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
    expectControlSet (*panel, midi, false);

    if (mode == inputModes.end())
        return;

    while (++mode != inputModes.end())
    {
        const int next = *mode;
        SCOPED_TRACE (juce::String ("inputMode changed to ") + juce::String (next));
        setPlainValue (processor, "inputMode", (float) next);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return panel->modeToggle.mode == next; }));
        expectControlSet (*panel, midi, false);
    }
}
} // namespace tollivane::test
