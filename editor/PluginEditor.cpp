#include "PluginEditor.h"

#include "EditorStyle.h"

#include "../engine/PluginProcessor.h"

TollivaneAudioProcessorEditor::TollivaneAudioProcessorEditor (TollivaneAudioProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      controlsPanel (processorToEdit)
{
    setLookAndFeel (&editorLookAndFeel);
    setSize (tollivane::style::visibleArea.getWidth(), tollivane::style::visibleArea.getHeight());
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
    // The panel's visible area starts at the editor's top-left corner.
    controlsPanel.setBounds (tollivane::style::panelBounds);
}
