#include "EditorTestHelpers.h"
#include "PanelTestHelpers.h"
#include "TestHelpers.h"
#include "editor/ControlsPanel.h"
#include "editor/Fonts.h"
#include "editor/LogoTint.h"
#include "editor/TollivaneLookAndFeel.h"
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace
{
using tollivane::ControlsPanel;
using tollivane::test::closeTo;
using tollivane::test::knobRows;

//==============================================================================
// Logo tint

struct TintCase
{
    const char* what;
    juce::uint8 a, r, g, b;          // stored (premultiplied) source pixel
    juce::uint8 ta, tr, tg, tb;      // expected stored pixel of the copy
};

const TintCase tintCases[] = {
    { "opaque green", 255, 42, 61, 42, 255, 0x8C, 0xC8, 0x4B },
    { "red too close to green", 255, 43, 61, 42, 255, 0xF1, 0xEA, 0xD2 },
    { "blue too close to green", 255, 42, 61, 43, 255, 0xF1, 0xEA, 0xD2 },
    { "green not above 60", 255, 0, 60, 0, 255, 0xF1, 0xEA, 0xD2 },
    { "opaque black", 255, 0, 0, 0, 255, 0xF1, 0xEA, 0xD2 },
    { "transparent pixel kept as stored", 0, 5, 6, 7, 0, 5, 6, 7 },
    { "half-transparent green", 128, 10, 100, 10, 128, 70, 100, 37 },
    { "faint green, stored rounded", 100, 5, 80, 5, 100, 55, 78, 29 },
    { "half-transparent grey", 128, 64, 64, 64, 128, 120, 117, 105 },
};

juce::PixelARGB storedPixel (const juce::Image& image, int x, int y)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    return *reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
}

TEST (LogoTint, RecoloursEachPixelByItsGreenness)
{
    const int n = (int) std::size (tintCases);
    juce::Image source (juce::Image::ARGB, n, 2, true);

    {
        juce::Image::BitmapData data (source, juce::Image::BitmapData::writeOnly);
        for (int i = 0; i < n; ++i)
        {
            const auto& c = tintCases[i];
            reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (i, 1))->setARGB (c.a, c.r, c.g, c.b);
        }
    }

    const auto tinted = tollivane::tintLogo (source);
    ASSERT_TRUE (tinted.isValid());
    EXPECT_EQ (tinted.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (tinted.getBounds(), source.getBounds());

    for (int i = 0; i < n; ++i)
    {
        const auto& c = tintCases[i];
        const auto p = storedPixel (tinted, i, 1);
        EXPECT_EQ (p.getAlpha(), c.ta) << c.what;
        EXPECT_EQ (p.getRed(), c.tr) << c.what;
        EXPECT_EQ (p.getGreen(), c.tg) << c.what;
        EXPECT_EQ (p.getBlue(), c.tb) << c.what;

        // The empty first row stays empty.
        EXPECT_EQ (storedPixel (tinted, i, 0).getNativeARGB(), 0u) << c.what;
    }

    // The source (possibly shared through the image cache) is left alone.
    EXPECT_EQ (storedPixel (source, 0, 1).getGreen(), 61);
}

TEST (LogoTint, KeepsAnOpaqueImageOpaque)
{
    juce::Image source (juce::Image::RGB, 2, 1, true);
    source.setPixelAt (0, 0, juce::Colour (42, 61, 42));
    source.setPixelAt (1, 0, juce::Colour (200, 30, 30));

    const auto tinted = tollivane::tintLogo (source);
    EXPECT_EQ (tinted.getFormat(), juce::Image::RGB);
    EXPECT_EQ (tinted.getPixelAt (0, 0).getARGB(), 0xFF8CC84Bu);
    EXPECT_EQ (tinted.getPixelAt (1, 0).getARGB(), 0xFFF1EAD2u);
}

TEST (LogoTint, InvalidImageGivesInvalidImage)
{
    EXPECT_FALSE (tollivane::tintLogo (juce::Image()).isValid());
}

//==============================================================================
// Fonts

TEST (Fonts, BoldItalicGetsASlantedFaceWhereTheFamilyHasOne)
{
    const auto font = tollivane::makeFont (36.0f, juce::Font::bold | juce::Font::italic);
    const auto typeface = font.getTypefacePtr();
    ASSERT_NE (typeface, nullptr);

    const auto slanted = [] (const juce::String& style)
    {
        return style.containsIgnoreCase ("Italic") || style.containsIgnoreCase ("Oblique");
    };

    bool familyHasOne = false;

    for (const auto& style : juce::Font::findAllTypefaceStyles (typeface->getName()))
        familyHasOne = familyHasOne || (style.containsIgnoreCase ("Bold") && slanted (style));

    if (! familyHasOne)
        GTEST_SKIP() << typeface->getName() << " has no bold slanted face installed";

    // The face actually loaded, not just the style name that was asked for.
    EXPECT_TRUE (slanted (typeface->getStyle())) << typeface->getName() << " " << typeface->getStyle();
    EXPECT_TRUE (typeface->getStyle().containsIgnoreCase ("Bold")) << typeface->getStyle();
    EXPECT_TRUE (font.isBold());
    EXPECT_TRUE (font.isItalic());
}

//==============================================================================
// Editor and panel

const juce::Colour segmentGreen { 0xFF8BC34A };

class EditorPanel : public ::testing::Test
{
protected:
    ControlsPanel& openEditor()
    {
        auto* panel = tollivane::test::openPanel (processor, editor);
        EXPECT_NE (panel, nullptr);
        return *panel;
    }

    void setInputMode (int mode)
    {
        processor.apvts.getParameter ("inputMode")->setValueNotifyingHost (mode == 1 ? 1.0f : 0.0f);
    }

    // The standalone shows the switch in both modes, lit on the mode it shows.
    static void expectControlSet (const ControlsPanel& panel, bool midi)
    {
        tollivane::test::expectControlSet (panel, midi, true);
        EXPECT_EQ (panel.modeToggle.mode, midi ? 1 : 0);
    }

    juce::Image snapshot() const
    {
        return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    }

    TollivaneAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

TEST_F (EditorPanel, EditorIsAFixedWindowOntoTheOffsetPanel)
{
    auto& panel = openEditor();

    EXPECT_EQ (editor->getWidth(), 356);
    EXPECT_EQ (editor->getHeight(), 530);
    EXPECT_FALSE (editor->isResizable());
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (-32, -58, 420, 620));
    EXPECT_TRUE (panel.isVisible());

    // The editor's look-and-feel reaches every control of the panel.
    EXPECT_NE (dynamic_cast<tollivane::TollivaneLookAndFeel*> (&panel.frogSlider.getLookAndFeel()), nullptr);
    EXPECT_NE (dynamic_cast<tollivane::TollivaneLookAndFeel*> (&panel.autoLevelButton.getLookAndFeel()), nullptr);

    // The shipped pictures decode, and the logo is recoloured at its own size.
    EXPECT_TRUE (panel.backgroundImage.isValid());
    ASSERT_TRUE (panel.logoImage.isValid());
    EXPECT_EQ (panel.tintedLogoImage.getBounds(), panel.logoImage.getBounds());
}

TEST_F (EditorPanel, OpensWithTheMidiSetByDefault)
{
    const auto& panel = openEditor();
    expectControlSet (panel, true);
    EXPECT_EQ (panel.autoLevelButton.getButtonText(), juce::String ("Auto Level"));

    for (const auto& row : knobRows)
    {
        const auto& slider = panel.*(row.slider);
        EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag) << row.caption;
        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::NoTextBox) << row.caption;
        EXPECT_EQ ((panel.*(row.label)).getJustificationType(), juce::Justification (juce::Justification::centred));
        EXPECT_EQ ((panel.*(row.label)).findColour (juce::Label::textColourId).getARGB(), 0xFFF0EAD6u);
    }
}

TEST_F (EditorPanel, OpenedInAudioModeShowsTheAudioSetAtOnce)
{
    setInputMode (0);
    const auto& panel = openEditor();
    expectControlSet (panel, false);

    // First paint: the switch's "Audio" segment is lit where the layout puts it.
    const auto image = snapshot();
    EXPECT_TRUE (closeTo (image.getPixelAt (108, 425), segmentGreen, 24));
    EXPECT_FALSE (closeTo (image.getPixelAt (158, 425), segmentGreen, 24));
}

TEST_F (EditorPanel, MidiEditorLightsTheMidiSegment)
{
    openEditor();
    const auto image = snapshot();
    EXPECT_TRUE (closeTo (image.getPixelAt (158, 425), segmentGreen, 24));
    EXPECT_FALSE (closeTo (image.getPixelAt (108, 425), segmentGreen, 24));
}

TEST_F (EditorPanel, SwitchingModesSwapsTheKnobColumn)
{
    auto& panel = openEditor();

    // A click on the left half of the switch selects Audio.
    panel.modeToggle.mouseDown (tollivane::test::pressAt (panel.modeToggle, 10.0f, 15.0f));
    expectControlSet (panel, false);
    EXPECT_EQ (tollivane::test::plainValue (processor, "inputMode"), 0.0f);

    // Hidden knobs keep their last place.
    EXPECT_EQ (panel.glideSlider.getBounds(), juce::Rectangle<int> (216, 268, 96, 96));
    EXPECT_EQ (panel.dirtLabel.getBounds(), juce::Rectangle<int> (200, 370, 128, 18));

    // Host automation back to MIDI reaches the panel through the switch's poll.
    setInputMode (1);
    ASSERT_TRUE (tollivane::test::pumpMessagesUntil ([&] { return panel.glideSlider.isVisible(); }));
    expectControlSet (panel, true);
    EXPECT_EQ (panel.warpSlider.getBounds(), juce::Rectangle<int> (216, 248, 96, 96));
}

// Captions are read at 12 px bold, where some faces run the dot of an "i" into its stem.
TEST_F (EditorPanel, CaptionsKeepTheDotOfEachIApart)
{
    const juce::Colour background (0xFF181D19), cream (0xFFF0EAD6);

    for (int mode : { 1, 0 })
    {
        setInputMode (mode);
        auto& panel = openEditor();

        for (const auto& row : knobRows)
        {
            auto& label = panel.*(row.label);

            if (! label.isVisible() || ! label.getText().contains ("i"))
                continue;

            SCOPED_TRACE (label.getText());
            auto canvas = tollivane::test::solidPicture (label.getWidth(), label.getHeight(), background);
            {
                juce::Graphics g (canvas);
                static_cast<juce::Component&> (label).paint (g); // Label hides paint
            }

            const auto is = tollivane::test::glyphBoxes (label.getFont(), label.getText(),
                                                         label.getBorderSize().subtractedFrom (label.getLocalBounds()),
                                                         label.getJustificationType(), 'i');
            ASSERT_EQ (is.size(), 1u);
            EXPECT_TRUE (tollivane::test::dotStandsApart (canvas, is[0], background, cream)) << is[0].toString();
        }
    }
}

TEST_F (EditorPanel, EachControlIsBoundToItsParameter)
{
    auto& panel = openEditor();

    for (const auto& row : knobRows)
    {
        auto& slider = panel.*(row.slider);
        auto* parameter = processor.apvts.getParameter (row.parameterId);
        const auto range = parameter->getNormalisableRange();

        EXPECT_EQ (slider.getMinimum(), range.start) << row.caption;
        EXPECT_EQ (slider.getMaximum(), range.end) << row.caption;

        parameter->setValueNotifyingHost (0.3f);
        EXPECT_FLOAT_EQ ((float) slider.getValue(), parameter->convertFrom0to1 (parameter->getValue())) << row.caption;

        slider.setValue (range.end, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (tollivane::test::plainValue (processor, row.parameterId), range.end) << row.caption;
    }

    auto* autoLevel = processor.apvts.getParameter ("audioAutoLevel");
    autoLevel->setValueNotifyingHost (0.0f);
    EXPECT_FALSE (panel.autoLevelButton.getToggleState());
    panel.autoLevelButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (autoLevel->getValue(), 1.0f);
}

TEST_F (EditorPanel, ClosingAndReopeningKeepsTheParameters)
{
    openEditor();
    tollivane::test::setPlainValue (processor, "frogAmount", 0.6f);
    editor.reset();

    const auto& panel = openEditor();
    EXPECT_NEAR (panel.frogSlider.getValue(), 0.6, 1.0e-3);
    EXPECT_NEAR (tollivane::test::plainValue (processor, "frogAmount"), 0.6f, 1.0e-3f);
}
} // namespace
