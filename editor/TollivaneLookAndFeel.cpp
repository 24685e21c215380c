#include "TollivaneLookAndFeel.h"

#include "EditorStyle.h"
#include "Fonts.h"

#include <BinaryData.h>

#include <algorithm>

namespace tollivane
{
namespace
{
using style::green;
const juce::Colour cream { 0xFFE9E3CE };
const juce::Colour darkFill { 0xFF111611 };
const juce::Colour idleOutline { 0xFF596354 }; // toggle button off, combo box without focus

// The local bounds reduced by 1 on every side, never negative in size.
juce::Rectangle<float> innerBounds (int w, int h)
{
    return { 1.0f, 1.0f, std::max ((float) w - 2.0f, 0.0f), std::max ((float) h - 2.0f, 0.0f) };
}

juce::PathStrokeType roundStroke (float thickness)
{
    return juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}
} // namespace

TollivaneLookAndFeel::TollivaneLookAndFeel()
{
    knobImage = juce::ImageCache::getFromMemory (BinaryData::knob_png, BinaryData::knob_pngSize);

    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0xFF202624));
    setColour (juce::Slider::thumbColourId, juce::Colour (0xFF8BD450));
    setColour (juce::Slider::trackColourId, juce::Colour (0xFF5D756A));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xFF2B3330));
    setColour (juce::ComboBox::textColourId, juce::Colours::white);
    setColour (juce::Label::textColourId, juce::Colours::white);
}

TollivaneLookAndFeel::~TollivaneLookAndFeel() = default;

void TollivaneLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                 const juce::Colour& backgroundColour,
                                                 bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto w = button.getWidth();
    const auto h = button.getHeight();
    const auto b = innerBounds (w, h);
    const bool on = button.getToggleState();

    g.setColour (juce::Colour (0x61000000));
    g.fillRoundedRectangle (b.translated (1.0f, 2.0f), 7.0f);

    // Pressing wins over hovering.
    auto fill = backgroundColour;
    if (shouldDrawButtonAsDown)
        fill = backgroundColour.darker (0.25f);
    else if (shouldDrawButtonAsHighlighted)
        fill = backgroundColour.brighter (0.08f);

    g.setColour (fill);
    g.fillRoundedRectangle (b, 7.0f);

    g.setColour (on ? juce::Colour (0xFF0D120C) : style::mutedOutline);
    g.drawRoundedRectangle ({ 1.5f, 1.5f, std::max ((float) w - 3.0f, 0.0f), std::max ((float) h - 3.0f, 0.0f) },
                            7.0f, on ? 2.0f : 1.2f);
}

void TollivaneLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto w = button.getWidth();
    const auto h = button.getHeight();

    g.setColour (button.getToggleState() ? juce::Colour (0xFF11170F) : style::paleCream);
    g.setFont (makeFont (14.0f, juce::Font::bold));
    g.drawFittedText (button.getButtonText(), { 6, 1, std::max (w - 12, 0), std::max (h - 2, 0) },
                      juce::Justification::centred, 1);
}

void TollivaneLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                             bool shouldDrawButtonAsHighlighted, bool)
{
    const auto w = button.getWidth();
    const auto h = button.getHeight();
    const auto b = innerBounds (w, h);
    const bool on = button.getToggleState();

    g.setColour (darkFill);
    g.fillRoundedRectangle (b, 8.0f);

    g.setColour (on ? green : idleOutline);
    g.drawRoundedRectangle (b, 8.0f, shouldDrawButtonAsHighlighted ? 2.0f : 1.3f);

    const auto stripWidth = std::min (30.0f, b.getWidth());
    const juce::Rectangle<float> dot { b.getX() + 8.0f, b.getY() + 8.0f,
                                       std::max (stripWidth - 16.0f, 0.0f), std::max (b.getHeight() - 16.0f, 0.0f) };
    g.setColour (on ? green : juce::Colour (0xFF2D342C));
    g.fillEllipse (dot);

    g.setColour (cream);
    g.setFont (makeFont (13.0f, juce::Font::bold));
    g.drawFittedText (button.getButtonText(), { 28, 0, std::max (w - 28, 0), h },
                      juce::Justification::centredLeft, 1);
}

void TollivaneLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool,
                                         int, int, int, int, juce::ComboBox& box)
{
    const auto b = innerBounds (width, height);

    g.setColour (darkFill);
    g.fillRoundedRectangle (b, 8.0f);

    // Only the box's own focus counts, not a focused child.
    g.setColour (box.hasKeyboardFocus (false) ? green : idleOutline);
    g.drawRoundedRectangle (b, 8.0f, 1.5f);

    const juce::Point<float> c { b.getRight() - 18.0f, b.getCentreY() + 1.0f };
    juce::Path chevron;
    chevron.startNewSubPath (c.x - 5.0f, c.y - 3.0f);
    chevron.lineTo (c.x, c.y + 3.0f);
    chevron.lineTo (c.x + 5.0f, c.y - 3.0f);
    g.setColour (cream);
    g.strokePath (chevron, roundStroke (2.0f));

    // A box 34 px wide or less leaves no room for text: drawFittedText then draws nothing.
    g.setFont (makeFont (14.0f, juce::Font::bold));
    g.drawFittedText (box.getText(), { 10, 0, width - 34, height }, juce::Justification::centredLeft, 1);
}

void TollivaneLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                             float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    const bool hasPicture = knobImage.isValid();
    const float inset = hasPicture ? 0.0f : 6.0f;

    const juce::Rectangle<float> area { (float) x + inset, (float) y + inset,
                                        std::max ((float) width - 2.0f * inset, 0.0f),
                                        std::max ((float) height - 2.0f * inset, 0.0f) };
    const juce::Point<float> centre { area.getX() + area.getWidth() * 0.5f, area.getY() + area.getHeight() * 0.5f };

    // 225 degrees clockwise from 12 o'clock at the bottom of the range, upright in the middle,
    // whatever rotary angles the slider has.
    const float angle = (sliderPos * 270.0f + 225.0f) * 0.017453292f;

    if (hasPicture)
    {
        g.setOpacity (1.0f);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

        juce::Graphics::ScopedSaveState state (g);
        g.addTransform (juce::AffineTransform::rotation (angle, centre.x, centre.y));
        g.drawImageWithin (knobImage, (int) area.getX(), (int) area.getY(), (int) area.getWidth(), (int) area.getHeight(),
                           juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
        return;
    }

    const float r = std::min (area.getWidth(), area.getHeight()) * 0.5f;

    g.setColour (juce::Colour (0x80000000));
    g.fillEllipse (area.translated (2.0f, 3.0f));

    g.setColour (juce::Colour (0xFF2A312B));
    g.fillEllipse (area);

    g.setColour (juce::Colour (0xFF101410));
    g.drawEllipse (area, 3.0f);

    const auto inner = area.reduced (10.0f);
    g.setColour (darkFill);
    g.fillEllipse (inner);

    g.setColour (juce::Colour (0xFF3F4A3A));
    g.drawEllipse (inner, 2.0f);

    juce::Path track;
    track.addCentredArc (centre.x, centre.y, r - 5.0f, r - 5.0f, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (juce::Colour (0xFF5B6653));
    g.strokePath (track, roundStroke (4.0f));

    // Deliberately not from 225 degrees like the pointer: the value arc starts at the slider's own
    // start angle (216 by default), so a short stub of it shows even at the bottom of the range.
    juce::Path valueArc;
    valueArc.addCentredArc (centre.x, centre.y, r - 5.0f, r - 5.0f, 0.0f, rotaryStartAngle, angle, true);
    g.setColour (green);
    g.strokePath (valueArc, roundStroke (4.0f));

    juce::Path pointer;
    pointer.addRoundedRectangle (-2.0f, 12.0f - r, 4.0f, r * 0.42f, 2.0f);
    g.setColour (cream);
    g.fillPath (pointer, juce::AffineTransform::rotation (angle).translated (centre.x, centre.y));
}
} // namespace tollivane
