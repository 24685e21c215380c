#include "ControlsPanel.h"

#include "EditorStyle.h"
#include "Fonts.h"
#include "LogoTint.h"

#include "../engine/BuildSettings.h"
#include "../engine/PluginParameters.h"
#include "../engine/PluginProcessor.h"

#include <BinaryData.h>

namespace tollivane
{
namespace
{
const juce::Colour captionCream { 0xFFF0EAD6 }; // also the drawn title
const juce::Rectangle<int> logoBox { 90, 110, 230, 60 };

// The two builds with a fixed mode show one control set whatever the toggle says.
bool showsMidiControls (const ModeToggleComponent& toggle)
{
    if constexpr (build::isInstrument)
        return true;
    else if constexpr (build::isEffect)
        return false;
    else
        return toggle.mode == build::midiMode;
}

void placeKnob (juce::Label& label, juce::Slider& slider, int captionY)
{
    label.setJustificationType (juce::Justification::centred);
    label.setBounds (200, captionY, 128, 18);
    slider.setBounds (216, captionY - 2, 96, 96);
}
} // namespace

//==============================================================================
ControlsPanel::ControlsPanel (TollivaneAudioProcessor& processor)
    : audioProcessor (processor),
      frogDisplay (processor),
      modeToggle (processor.apvts)
{
    logoImage = juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize);

    if (logoImage.isValid())
        tintedLogoImage = tintLogo (logoImage);

    backgroundImage = juce::ImageCache::getFromMemory (BinaryData::black_pedal_png, BinaryData::black_pedal_pngSize);

    addAndMakeVisible (frogDisplay);
    addAndMakeVisible (modeToggle);

    configureSlider (frogSlider, frogLabel, "Frog");
    configureSlider (warpSlider, warpLabel, "Warp");
    configureSlider (mixSlider, mixLabel, "Mix");
    configureSlider (inputSlider, inputLabel, "Input");
    configureSlider (glideSlider, glideLabel, "Glide");
    configureSlider (dirtSlider, dirtLabel, "Dirt");

    autoLevelButton.setButtonText ("Auto Level");
    addAndMakeVisible (autoLevelButton);

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    namespace ids = parameters::ids;
    auto& apvts = audioProcessor.apvts;

    frogAttachment = std::make_unique<SliderAttachment> (apvts, ids::frogAmount, frogSlider);
    glideAttachment = std::make_unique<SliderAttachment> (apvts, ids::glideTimeMs, glideSlider);
    dirtAttachment = std::make_unique<SliderAttachment> (apvts, ids::pitchDirt, dirtSlider);
    inputAttachment = std::make_unique<SliderAttachment> (apvts, ids::audioInputGainDb, inputSlider);
    autoLevelAttachment = std::make_unique<ButtonAttachment> (apvts, ids::audioAutoLevel, autoLevelButton);
    mixAttachment = std::make_unique<SliderAttachment> (apvts, ids::audioMix, mixSlider);
    warpAttachment = std::make_unique<SliderAttachment> (apvts, ids::audioWarble, warpSlider);

    modeToggle.onChange = [this] { updateModeControls(); };

    updateModeControls();
}

ControlsPanel::~ControlsPanel() = default;

void ControlsPanel::configureSlider (juce::Slider& slider, juce::Label& label, const juce::String& text)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setPopupDisplayEnabled (false, false, nullptr);
    addAndMakeVisible (slider);

    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, captionCream);
    label.setFont (makeFont (12.0f, juce::Font::bold));
    addAndMakeVisible (label);
}

void ControlsPanel::updateModeControls()
{
    const bool midi = showsMidiControls (modeToggle);

    frogSlider.setVisible (true);
    frogLabel.setVisible (true);

    for (auto* c : { static_cast<juce::Component*> (&glideSlider), static_cast<juce::Component*> (&glideLabel),
                     static_cast<juce::Component*> (&dirtSlider), static_cast<juce::Component*> (&dirtLabel) })
        c->setVisible (midi);

    for (auto* c : { static_cast<juce::Component*> (&inputSlider), static_cast<juce::Component*> (&inputLabel),
                     static_cast<juce::Component*> (&mixSlider), static_cast<juce::Component*> (&mixLabel),
                     static_cast<juce::Component*> (&warpSlider), static_cast<juce::Component*> (&warpLabel) })
        c->setVisible (! midi);

    // The plug-ins have one mode each, so there is nothing to switch.
    modeToggle.setVisible (build::isStandalone);
    autoLevelButton.setVisible (! midi);

    resized();
}

void ControlsPanel::resized()
{
    // Fixed coordinates: the panel's size never changes the layout.
    frogDisplay.setBounds (75, 190, 185, 230);
    modeToggle.setBounds (115, 460, 100, 30);
    autoLevelButton.setBounds (115, 500, 100, 30);

    placeKnob (frogLabel, frogSlider, 170);

    // The other set keeps its last bounds while hidden.
    if (showsMidiControls (modeToggle))
    {
        placeKnob (glideLabel, glideSlider, 270);
        placeKnob (dirtLabel, dirtSlider, 370);
    }
    else
    {
        placeKnob (warpLabel, warpSlider, 250);
        placeKnob (mixLabel, mixSlider, 330);
        placeKnob (inputLabel, inputSlider, 410);
    }
}

void ControlsPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF101310));

    if (backgroundImage.isValid())
    {
        g.setOpacity (1.0f);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (backgroundImage, style::visibleArea.toFloat(), juce::RectanglePlacement::stretchToFit);
    }
    else
    {
        // The vector pedal, with its shadow 4 px lower.
        const auto pedal = style::visibleArea.toFloat();
        g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x7A)));
        g.fillRoundedRectangle (pedal.translated (0.0f, 4.0f), 22.0f);
        g.setColour (juce::Colour (0xFF181D19));
        g.fillRoundedRectangle (pedal, 22.0f);
        g.setColour (juce::Colour (0xFF263126));
        g.drawRoundedRectangle (pedal.reduced (1.0f), 21.0f, 2.0f);
        g.setColour (juce::Colour (0xFF070806));
        g.drawRoundedRectangle (pedal.reduced (7.0f), 16.0f, 1.2f);
    }

    g.setOpacity (1.0f);

    if (tintedLogoImage.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageWithin (tintedLogoImage, logoBox.getX(), logoBox.getY(), logoBox.getWidth(), logoBox.getHeight(),
                           juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    }
    else
    {
        g.setColour (captionCream);
        g.setFont (makeFont (36.0f, juce::Font::bold | juce::Font::italic));
        g.drawFittedText ("Tollivane", logoBox, juce::Justification::centredLeft, 1, 0.0f);

        juce::Path swash;
        swash.startNewSubPath (96.0f, 162.0f);
        swash.cubicTo (170.0f, 168.0f, 250.0f, 152.0f, 302.0f, 161.0f);
        g.setColour (style::green.withAlpha (static_cast<juce::uint8> (0xEB)));
        g.strokePath (swash, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}
} // namespace tollivane
