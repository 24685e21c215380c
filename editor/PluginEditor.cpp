#include "PluginEditor.h"

#include "../engine/PluginProcessor.h"

TollivaneAudioProcessorEditor::TollivaneAudioProcessorEditor (TollivaneAudioProcessor& processor)
    : juce::GenericAudioProcessorEditor (processor)
{
}
