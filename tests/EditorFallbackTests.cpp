// Runs in a test program whose embedded pictures do not decode: every picture of the look-and-feel
// and of the frog display is then replaced by its vector drawing.
#include "EditorTestHelpers.h"

#include "editor/FrogDisplayComponent.h"
#include "editor/TollivaneLookAndFeel.h"
#include "engine/PluginProcessor.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using tollivane::test::closeTo;
using tollivane::test::hex;
using tollivane::test::knobPoint;
using tollivane::test::pixelHex;

namespace
{
constexpr uint32_t cream = 0xFFE9E3CE;
constexpr uint32_t valueGreen = 0xFF8BC34A;
constexpr uint32_t trackGrey = 0xFF5B6653;
constexpr uint32_t knobBody = 0xFF2A312B;
constexpr uint32_t innerDisc = 0xFF111611;

TEST (EditorFallback, EmbeddedPicturesDoNotDecode)
{
    EXPECT_FALSE (juce::ImageCache::getFromMemory (BinaryData::knob_png, BinaryData::knob_pngSize).isValid());
    EXPECT_FALSE (juce::ImageCache::getFromMemory (BinaryData::frog_idle_png, BinaryData::frog_idle_pngSize).isValid());
    EXPECT_FALSE (juce::ImageCache::getFromMemory (BinaryData::frog_jump_png, BinaryData::frog_jump_pngSize).isValid());
    EXPECT_FALSE (juce::ImageCache::getFromMemory (BinaryData::lotus_leaf_png, BinaryData::lotus_leaf_pngSize).isValid());
    EXPECT_FALSE (juce::ImageCache::getFromMemory (BinaryData::green_pedal_png, BinaryData::green_pedal_pngSize).isValid());
}

juce::Image paintVectorKnob (float sliderPos)
{
    tollivane::TollivaneLookAndFeel lookAndFeel;
    return tollivane::test::paintKnob (lookAndFeel, sliderPos); // rotary angles 216 and 504 degrees
}

// Vector knob in 96 x 96: body (6, 6, 84, 84), inner disc (16, 16, 64, 64), arcs of radius 37 about
// the centre, the pointer from 30 to 12.36 px out along the value angle.
TEST (EditorFallback, VectorKnobShowsTheValueOnArcAndPointer)
{
    struct Case { float sliderPos; float pointerDegrees; std::vector<float> green, grey; };
    const std::vector<Case> cases {
        { 0.0f, 225.0f, { 220.5f }, { 240.0f, 360.0f, 495.0f } }, // the value arc still spans 216..225
        { 0.5f, 360.0f, { 230.0f, 350.0f }, { 370.0f, 490.0f } },
        { 1.0f, 495.0f, { 230.0f, 360.0f, 490.0f }, { 502.0f } }, // the track runs on to 504
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sliderPos);
        const auto knob = paintVectorKnob (c.sliderPos);

        for (auto degrees : c.green)
        {
            const auto p = knobPoint (degrees, 37.0f);
            EXPECT_EQ (pixelHex (knob, p.x, p.y), hex (valueGreen)) << degrees;
        }
        for (auto degrees : c.grey)
        {
            const auto p = knobPoint (degrees, 37.0f);
            EXPECT_EQ (pixelHex (knob, p.x, p.y), hex (trackGrey)) << degrees;
        }

        // No arc between 504 and 576 (= 216) degrees: the body shows at the bottom.
        const auto gap = knobPoint (180.0f, 37.0f);
        EXPECT_EQ (pixelHex (knob, gap.x, gap.y), hex (knobBody));

        for (auto degrees : { 225.0f, 360.0f, 495.0f })
        {
            const auto p = knobPoint (degrees, 21.0f);
            EXPECT_EQ (pixelHex (knob, p.x, p.y), hex (degrees == c.pointerDegrees ? cream : innerDisc)) << degrees;
        }
    }
}

TEST (EditorFallback, VectorKnobIsInsetBySixWithItsShadowBelow)
{
    const auto knob = paintVectorKnob (0.5f);

    EXPECT_EQ (pixelHex (knob, 48, 3), hex (0x00000000));
    EXPECT_EQ (pixelHex (knob, 48, 5), hex (0xFF101410)); // outline, 3 px wide about y = 6
    EXPECT_EQ (pixelHex (knob, 3, 48), hex (0x00000000));

    // The half-transparent shadow, (8, 9, 84, 84), shows below the body's outline (which ends at 91.5).
    const auto shadow = knob.getPixelAt (48, 92);
    EXPECT_EQ (shadow.getRed(), 0);
    EXPECT_GE (shadow.getAlpha(), 0x68);
    EXPECT_LE (shadow.getAlpha(), 0x80);
    EXPECT_EQ (pixelHex (knob, 48, 94), hex (0x00000000));
}

// ---------------------------------------------------------------------------------------
// Frog display

struct FrogDisplayProbe : tollivane::FrogDisplayComponent
{
    using FrogDisplayComponent::FrogDisplayComponent;

    juce::Image paintAt (float newLevel, float newHop)
    {
        level = newLevel;
        hop = newHop;
        return tollivane::test::paintComponent (*this, 185, 230);
    }
};

class FrogDisplayFallback : public ::testing::Test
{
protected:
    TollivaneAudioProcessor processor;
    FrogDisplayProbe display { processor };
};

constexpr uint32_t plainBackground = 0xFF242B23;

// In 185 x 230 at rest: leaf box at (13.5, 142), frog box at (29.5, 81).
TEST_F (FrogDisplayFallback, PlainBackgroundWithItsFrame)
{
    const auto canvas = display.paintAt (0.0f, 0.0f);

    EXPECT_EQ (pixelHex (canvas, 92, 10), hex (plainBackground));
    EXPECT_EQ (pixelHex (canvas, 4, 115), hex (plainBackground));
    EXPECT_LT (canvas.getPixelAt (0, 0).getAlpha(), 0x20); // corner 16

    // The frame, 1.6 thick about x = 1, lightens the edge.
    const auto frame = canvas.getPixelAt (1, 115);
    EXPECT_GT (frame.getGreen(), 0x50);
    EXPECT_GT (canvas.getPixelAt (92, 1).getGreen(), 0x50);
    EXPECT_GT (canvas.getPixelAt (183, 115).getGreen(), 0x50);
}

TEST_F (FrogDisplayFallback, VectorLilyPadUnderTheFrog)
{
    const auto canvas = display.paintAt (0.0f, 0.0f);

    // Pad fill left of the frog, relative (35, 55) in the leaf box.
    EXPECT_EQ (pixelHex (canvas, 48, 197), hex (0xFF6F8D37));
    // Right lobe, relative (125, 40).
    EXPECT_EQ (pixelHex (canvas, 138, 182), hex (0xFF6F8D37));
    // Left of the pad, relative (10, 40), only the background.
    EXPECT_EQ (pixelHex (canvas, 23, 182), hex (plainBackground));
}

TEST_F (FrogDisplayFallback, VectorFrogOpensItsMouthWithTheLevel)
{
    constexpr uint32_t skin = 0xFFD0D8A2;

    for (float level : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (level);
        const auto canvas = display.paintAt (level, 0.0f);

        EXPECT_EQ (pixelHex (canvas, 89, 161), hex (skin));          // body, relative (60, 80)
        EXPECT_EQ (pixelHex (canvas, 80, 103), hex (skin));          // top of the left eye, relative (51, 22)
        EXPECT_EQ (pixelHex (canvas, 80, 117), hex (0xFF000000));    // left pupil (48, 34, 6, 4)
        EXPECT_EQ (pixelHex (canvas, 108, 117), hex (0xFF000000));   // right pupil (76, 34, 6, 4)

        // Relative (104, 87): inside the mouth only once the lower jaw has dropped.
        if (level > 0.5f)
            EXPECT_EQ (pixelHex (canvas, 133, 168), hex (skin));
        else
            EXPECT_EQ (pixelHex (canvas, 133, 168), hex (plainBackground));
    }
}

TEST_F (FrogDisplayFallback, VectorFrogRisesWithTheHop)
{
    // Body point relative (60, 80): at y 161 at rest, 120 px higher at hop 1.
    const auto raised = display.paintAt (0.5f, 1.0f);
    EXPECT_EQ (pixelHex (raised, 89, 41), hex (0xFFD0D8A2));
    EXPECT_NE (pixelHex (raised, 89, 161), hex (0xFFD0D8A2));
}
} // namespace
