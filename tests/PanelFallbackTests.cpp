// Built against pictures that do not decode: the panel draws its own pedal and title.
#include "EditorTestHelpers.h"
#include "PanelTestHelpers.h"
#include "editor/ControlsPanel.h"
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
juce::String describe (juce::Colour c)
{
    return juce::String (c.getRed()) + "," + juce::String (c.getGreen()) + "," + juce::String (c.getBlue());
}

bool colourNear (juce::Colour actual, juce::uint32 expected, int tolerance)
{
    return tollivane::test::closeTo (actual, juce::Colour (expected), tolerance);
}

int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::uint32 colour, int tolerance)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += colourNear (image.getPixelAt (x, y), colour, tolerance) ? 1 : 0;

    return count;
}

class PanelFallback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        panel = tollivane::test::openPanel (processor, editor);
        ASSERT_NE (panel, nullptr);
        image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    }

    TollivaneAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    tollivane::ControlsPanel* panel = nullptr;
    juce::Image image;
};

// Editor coordinates throughout: the panel's (32, 58) is the editor's (0, 0).
struct Probe
{
    const char* what;
    int x, y;
    juce::uint32 colour;
};

TEST_F (PanelFallback, VectorPedalWithItsShadowBelow)
{
    ASSERT_FALSE (panel->backgroundImage.isValid());

    const Probe probes[] = {
        { "body", 12, 300, 0xFF181D19 },
        { "outer rim", 0, 300, 0xFF263126 },
        { "panel fill beyond the top-left corner", 8, 2, 0xFF101310 },
        { "shadow beyond the bottom-left corner", 8, 527, 0xFF080A08 },
        { "panel fill beyond the rounded shadow", 1, 529, 0xFF101310 },
        { "panel fill beyond the top-right corner", 347, 2, 0xFF101310 },
        { "shadow beyond the bottom-right corner", 347, 527, 0xFF080A08 },
    };

    for (const auto& p : probes)
    {
        const auto actual = image.getPixelAt (p.x, p.y);
        EXPECT_TRUE (colourNear (actual, p.colour, 3)) << p.what << ": " << describe (actual);
    }

    // The inner groove, 7 px in, is darker than the body around it.
    EXPECT_LT (image.getPixelAt (7, 300).getGreen(), image.getPixelAt (12, 300).getGreen() - 6);
}

TEST_F (PanelFallback, TextLogoAndSwashInTheLogoBox)
{
    ASSERT_FALSE (panel->logoImage.isValid());
    ASSERT_FALSE (panel->tintedLogoImage.isValid());

    constexpr juce::uint32 cream = 0xFFF0EAD6;
    const juce::Rectangle<int> logoBox (58, 52, 230, 60);

    // Left-justified title: cream lettering in the left part of the box, none above it.
    EXPECT_GT (countNear (image, logoBox.withWidth (90), cream, 40), 100);
    EXPECT_GT (countNear (image, logoBox.withWidth (16), cream, 40), 10);
    EXPECT_EQ (countNear (image, { 0, 0, 356, 50 }, cream, 40), 0);

    // The swash: its start, its middle and its end, green over the pedal body.
    for (const auto& point : { juce::Point<int> (65, 104), juce::Point<int> (175, 102), juce::Point<int> (268, 103) })
    {
        const auto actual = image.getPixelAt (point.x, point.y);
        EXPECT_TRUE (colourNear (actual, 0xFF82B646, 30)) << point.toString() << ": " << describe (actual);
    }

    // Below the swash the body shows again.
    EXPECT_TRUE (colourNear (image.getPixelAt (175, 108), 0xFF181D19, 6));
}
} // namespace
