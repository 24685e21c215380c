#pragma once

#include "../engine/BuildSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tollivane
{
// The "Audio" / "MIDI" switch bound to the "inputMode" parameter. It polls the parameter
// so that host automation and restored states show up without a listener.
class ModeToggleComponent : public juce::Component,
                            public juce::Timer
{
public:
    explicit ModeToggleComponent (juce::AudioProcessorValueTreeState& apvts);
    ~ModeToggleComponent() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    // Called right after every change of mode, never when it stays the same.
    std::function<void()> onChange;

private:
    void followParameter();
    void setMode (int newMode);

    juce::RangedAudioParameter* inputModeParameter = nullptr;

public:
    // build::midiMode or build::audioMode.
    int mode = build::midiMode;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModeToggleComponent)
};
} // namespace tollivane
