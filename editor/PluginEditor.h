#pragma once

#include "ControlsPanel.h"
#include "TollivaneLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

class TollivaneAudioProcessor;

// The window content: a fixed-size view onto part of the controls panel.
class TollivaneAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit TollivaneAudioProcessorEditor (TollivaneAudioProcessor& processorToEdit);
    ~TollivaneAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    // The look-and-feel must outlive the panel that draws with it.
    tollivane::TollivaneLookAndFeel editorLookAndFeel;
    tollivane::ControlsPanel controlsPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TollivaneAudioProcessorEditor)
};
