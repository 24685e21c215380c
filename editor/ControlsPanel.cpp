#include "ControlsPanel.h"

#include "Fonts.h"

#include "../engine/BuildSettings.h"
#include "../engine/PluginProcessor.h"

#include <BinaryData.h>

namespace tollivane
{
namespace
{
constexpr juce::uint32 logoGreen = 0xFF8CC84B;
constexpr juce::uint32 logoCream = 0xFFF1EAD2;
constexpr juce::uint32 captionColour = 0xFFF0EAD6;

// Premultiplied storage of one colour channel under alpha a.
juce::uint8 premultipliedChannel (int c, int a) noexcept
{
    return static_cast<juce::uint8> (a == 255 ? c : (c * a + 127) >> 8);
}

template <typename Pixel>
void tintPixels (const juce::Image::BitmapData& source, juce::Image::BitmapData& target)
{
    for (int y = 0; y < source.height; ++y)
    {
        for (int x = 0; x < source.width; ++x)
        {
            auto pixel = *reinterpret_cast<const Pixel*> (source.getPixelPointer (x, y));
            pixel.unpremultiply();
            const int a = pixel.getAlpha();

            if (a == 0)
                continue;

            const int r = pixel.getRed(), g = pixel.getGreen(), b = pixel.getBlue();
            const bool green = g > 60 && r + 18 < g && b + 18 < g;
            const juce::Colour tint (green ? logoGreen : logoCream);

            reinterpret_cast<Pixel*> (target.getPixelPointer (x, y))
                ->setARGB (static_cast<juce::uint8> (a),
                           premultipliedChannel (tint.getRed(), a),
                           premultipliedChannel (tint.getGreen(), a),
                           premultipliedChannel (tint.getBlue(), a));
        }
    }
}

// The two builds with a fixed mode show one control set whatever the toggle says.
bool showsMidiControls (const ModeToggleComponent& toggle)
{
    if constexpr (build::isInstrument)
        return true;
    else if constexpr (build::isEffect)
        return false;
    else
        return toggle.mode == 1;
}

void placeKnob (juce::Label& label, juce::Slider& slider, int captionY)
{
    label.setJustificationType (juce::Justification::centred);
    label.setBounds (200, captionY, 128, 18);
    slider.setBounds (216, captionY - 2, 96, 96);
}
} // namespace

juce::Image tintLogo (const juce::Image& logo)
{
    if (! logo.isValid())
        return {};

    auto tinted = logo.createCopy();

    const juce::Image::BitmapData source (logo, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData target (tinted, juce::Image::BitmapData::readWrite);

    if (logo.getFormat() == juce::Image::ARGB)
        tintPixels<juce::PixelARGB> (source, target);
    else if (logo.getFormat() == juce::Image::RGB)
        tintPixels<juce::PixelRGB> (source, target);
    // A single-channel image holds no colour to change.

    return tinted;
}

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
    auto& apvts = audioProcessor.apvts;

    frogAttachment = std::make_unique<SliderAttachment> (apvts, "frogAmount", frogSlider);
    glideAttachment = std::make_unique<SliderAttachment> (apvts, "glideTimeMs", glideSlider);
    dirtAttachment = std::make_unique<SliderAttachment> (apvts, "pitchDirt", dirtSlider);
    inputAttachment = std::make_unique<SliderAttachment> (apvts, "audioInputGainDb", inputSlider);
    autoLevelAttachment = std::make_unique<ButtonAttachment> (apvts, "audioAutoLevel", autoLevelButton);
    mixAttachment = std::make_unique<SliderAttachment> (apvts, "audioMix", mixSlider);
    warpAttachment = std::make_unique<SliderAttachment> (apvts, "audioWarble", warpSlider);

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
    label.setColour (juce::Label::textColourId, juce::Colour (captionColour));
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
        g.drawImage (backgroundImage, juce::Rectangle<float> (32.0f, 58.0f, 356.0f, 530.0f),
                     juce::RectanglePlacement::stretchToFit);
    }
    else
    {
        g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x7A)));
        g.fillRoundedRectangle (32.0f, 62.0f, 356.0f, 530.0f, 22.0f);
        g.setColour (juce::Colour (0xFF181D19));
        g.fillRoundedRectangle (32.0f, 58.0f, 356.0f, 530.0f, 22.0f);
        g.setColour (juce::Colour (0xFF263126));
        g.drawRoundedRectangle (33.0f, 59.0f, 354.0f, 528.0f, 21.0f, 2.0f);
        g.setColour (juce::Colour (0xFF070806));
        g.drawRoundedRectangle (39.0f, 65.0f, 342.0f, 516.0f, 16.0f, 1.2f);
    }

    g.setOpacity (1.0f);

    if (tintedLogoImage.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageWithin (tintedLogoImage, 90, 110, 230, 60,
                           juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    }
    else
    {
        g.setColour (juce::Colour (0xFFF0EAD6));
        g.setFont (makeFont (36.0f, juce::Font::bold | juce::Font::italic));
        g.drawFittedText ("Tollivane", juce::Rectangle<int> (90, 110, 230, 60),
                          juce::Justification::centredLeft, 1, 0.0f);

        juce::Path swash;
        swash.startNewSubPath (96.0f, 162.0f);
        swash.cubicTo (170.0f, 168.0f, 250.0f, 152.0f, 302.0f, 161.0f);
        g.setColour (juce::Colour (0xEB8BC34A));
        g.strokePath (swash, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}
} // namespace tollivane
