#include "PluginEditor.h"

#include "../engine/PluginProcessor.h"

TollivaneAudioProcessorEditor::TollivaneAudioProcessorEditor (TollivaneAudioProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      controlsPanel (processorToEdit)
{
    setLookAndFeel (&editorLookAndFeel);
    setSize (356, 530);
    addAndMakeVisible (controlsPanel);
}

TollivaneAudioProcessorEditor::~TollivaneAudioProcessorEditor()
{
    setLookAndFeel (nullptr);
}

void TollivaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void TollivaneAudioProcessorEditor::resized()
{
    // The panel's point (32, 58) is the editor's top-left corner.
    controlsPanel.setBounds (-32, -58, 420, 620);
}
