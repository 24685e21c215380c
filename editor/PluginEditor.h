#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class TollivaneAudioProcessor;

// Placeholder until the frog editor lands: JUCE's generic parameter editor.
class TollivaneAudioProcessorEditor : public juce::GenericAudioProcessorEditor
{
public:
    explicit TollivaneAudioProcessorEditor (TollivaneAudioProcessor& processor);
};
