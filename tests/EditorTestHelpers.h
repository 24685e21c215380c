#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace tollivane::test
{
// Offscreen canvas, fully transparent until something is drawn.
inline juce::Image makeCanvas (int width, int height)
{
    return juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
}

// Paints a component (its own paint only) into a fresh canvas of the given size.
inline juce::Image paintComponent (juce::Component& component, int width, int height)
{
    component.setSize (width, height);
    auto canvas = makeCanvas (width, height);
    juce::Graphics g (canvas);
    component.paint (g);
    return canvas;
}

// A picture of one colour, standing in for an embedded image of the same size.
inline juce::Image solidPicture (int width, int height, juce::Colour colour)
{
    auto picture = makeCanvas (width, height);
    picture.clear (picture.getBounds(), colour);
    return picture;
}

inline std::string hex (uint32_t argb)
{
    return juce::String::toHexString ((juce::int64) argb).paddedLeft ('0', 8).toUpperCase().toStdString();
}

// Unpremultiplied ARGB of one pixel, as hex, so failures read like the colours in the code.
inline std::string pixelHex (const juce::Image& image, int x, int y)
{
    return hex (image.getPixelAt (x, y).getARGB());
}

inline bool closeTo (juce::Colour actual, juce::Colour expected, int tolerance)
{
    return std::abs ((int) actual.getRed() - (int) expected.getRed()) <= tolerance
        && std::abs ((int) actual.getGreen() - (int) expected.getGreen()) <= tolerance
        && std::abs ((int) actual.getBlue() - (int) expected.getBlue()) <= tolerance
        && std::abs ((int) actual.getAlpha() - (int) expected.getAlpha()) <= tolerance;
}

// Bounding box of the pixels in a region that differ from a given colour (empty when none do).
inline juce::Rectangle<int> boundsOfPixelsOtherThan (const juce::Image& image, juce::Rectangle<int> region, juce::Colour colour)
{
    juce::Rectangle<int> found;
    bool any = false;

    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
            if (image.getPixelAt (x, y) != colour)
            {
                const juce::Rectangle<int> pixel { x, y, 1, 1 };
                found = any ? found.getUnion (pixel) : pixel;
                any = true;
            }

    return found;
}

// A 96 x 96 knob drawn by a look-and-feel at a slider position, with the slider's default angles.
inline juce::Image paintKnob (juce::LookAndFeel& lookAndFeel, float sliderPos)
{
    juce::Slider slider;
    slider.setSize (96, 96);
    auto canvas = makeCanvas (96, 96);
    juce::Graphics g (canvas);
    const auto angles = slider.getRotaryParameters();
    lookAndFeel.drawRotarySlider (g, 0, 0, 96, 96, sliderPos, angles.startAngleRadians, angles.endAngleRadians, slider);
    return canvas;
}

// The pixel at a radius and clockwise angle (degrees from 12 o'clock) about the knob's centre.
inline juce::Point<int> knobPoint (float degrees, float radius)
{
    const auto a = juce::degreesToRadians (degrees);
    return { (int) std::floor (48.0f + radius * std::sin (a)), (int) std::floor (48.0f - radius * std::cos (a)) };
}

// Pixels that differ between two images of the same size.
inline int countDifferentPixels (const juce::Image& a, const juce::Image& b)
{
    int count = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

    return count;
}

// A left-button press at a point in a component's own coordinates.
inline juce::MouseEvent pressAt (juce::Component& component, float x, float y)
{
    const juce::Point<float> position { x, y };
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 1, false);
}

// Hears every repaint a visible component asks for, in its own coordinates, by standing in for
// its cached image (the framework tells that image about each request).
struct RepaintRecorder : juce::CachedComponentImage
{
    std::vector<juce::Rectangle<int>> areas; // a whole-component request is its local bounds

    explicit RepaintRecorder (juce::Component& c) : component (c) {}

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { areas.push_back (component.getLocalBounds()); return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.push_back (area); return true; }
    void releaseResources() override {}

    juce::Component& component;
};

// Starts recording a component's repaint requests; the component owns the recorder.
inline RepaintRecorder& recordRepaints (juce::Component& component)
{
    auto* recorder = new RepaintRecorder (component);
    component.setCachedComponentImage (recorder);
    recorder->areas.clear(); // the framework repaints a component whose cached image changes
    return *recorder;
}

// The columns of each of the given character's glyphs (less the outermost, which may touch a
// neighbour) when text is fitted into an area on one line.
inline std::vector<juce::Rectangle<int>> glyphBoxes (const juce::Font& font, const juce::String& text,
                                                      juce::Rectangle<int> area, juce::Justification justification,
                                                      juce::juce_wchar character)
{
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, text, (float) area.getX(), (float) area.getY(), (float) area.getWidth(),
                          (float) area.getHeight(), justification, 1);

    std::vector<juce::Rectangle<int>> boxes;

    for (auto& glyph : glyphs)
        if (glyph.getCharacter() == character)
            boxes.push_back (glyph.getBounds().getSmallestIntegerContainer().reduced (1, 0).getIntersection (area));

    return boxes;
}

// How much of the ink a pixel shows over the background: 0 background, 1 ink.
inline float inkCoverage (juce::Colour pixel, juce::Colour background, juce::Colour ink)
{
    const float d[] { (float) ink.getRed() - background.getRed(), (float) ink.getGreen() - background.getGreen(),
                      (float) ink.getBlue() - background.getBlue() };
    const float p[] { (float) pixel.getRed() - background.getRed(), (float) pixel.getGreen() - background.getGreen(),
                      (float) pixel.getBlue() - background.getBlue() };
    return (p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// Whether the dot of an "i" stands apart from its stem: some column of the glyph's box meets,
// from top to bottom, ink (the dot), then a pixel that is mostly background, then ink (the stem).
inline bool dotStandsApart (const juce::Image& image, juce::Rectangle<int> glyphBox, juce::Colour background,
                            juce::Colour ink)
{
    for (int x = glyphBox.getX(); x < glyphBox.getRight(); ++x)
    {
        int stage = 0; // 0: looking for the dot, 1: for the gap, 2: for the stem

        for (int y = glyphBox.getY(); y < glyphBox.getBottom(); ++y)
        {
            const float coverage = inkCoverage (image.getPixelAt (x, y), background, ink);

            if (stage == 0 && coverage >= 0.5f)
                stage = 1;
            else if (stage == 1 && coverage <= 1.0f / 3.0f)
                stage = 2;
            else if (stage == 2 && coverage >= 0.5f)
                return true;
        }
    }

    return false;
}
} // namespace tollivane::test
