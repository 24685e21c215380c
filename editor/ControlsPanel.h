#pragma once

#include "FrogDisplayComponent.h"
#include "ModeToggleComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class TollivaneAudioProcessor;

namespace tollivane
{
// Everything the editor shows. It is larger than the editor and offset, so that the editor
// shows only its style::visibleArea.
class ControlsPanel : public juce::Component
{
public:
    explicit ControlsPanel (TollivaneAudioProcessor& processor);
    ~ControlsPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void configureSlider (juce::Slider& slider, juce::Label& label, const juce::String& text);
    void updateModeControls();

    // Public so that the build tests can see what each deliverable shows.
    TollivaneAudioProcessor& audioProcessor;

    juce::Image logoImage;
    juce::Image tintedLogoImage;
    juce::Image backgroundImage;

    FrogDisplayComponent frogDisplay;
    ModeToggleComponent modeToggle;

    juce::Slider frogSlider;
    juce::Label frogLabel;
    juce::Slider dirtSlider;
    juce::Label dirtLabel;
    juce::Slider glideSlider;
    juce::Label glideLabel;
    juce::Slider inputSlider;
    juce::Label inputLabel;
    juce::ToggleButton autoLevelButton;
    juce::Slider mixSlider;
    juce::Label mixLabel;
    juce::Slider warpSlider;
    juce::Label warpLabel;

    // Declared after the controls, so they are destroyed before what they bind.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> frogAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> dirtAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> glideAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> inputAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> autoLevelAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> mixAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> warpAttachment;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlsPanel)
};
} // namespace tollivane
