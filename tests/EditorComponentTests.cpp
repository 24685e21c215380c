#include "EditorTestHelpers.h"
#include "TestHelpers.h"

#include "editor/Fonts.h"
#include "editor/FrogDisplayComponent.h"
#include "editor/ModeToggleComponent.h"
#include "editor/TollivaneLookAndFeel.h"
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using tollivane::test::hex;
using tollivane::test::knobPoint;
using tollivane::test::paintKnob;
using tollivane::test::pixelHex;
using tollivane::test::pressAt;

namespace
{
constexpr uint32_t transparent = 0x00000000;

// ---------------------------------------------------------------------------------------
// Look-and-feel

// Lets a test swap the knob picture for one whose content it knows.
struct KnobPictureLookAndFeel : tollivane::TollivaneLookAndFeel
{
    explicit KnobPictureLookAndFeel (juce::Image picture) { knobImage = std::move (picture); }
};

// A knob-sized square picture: opaque grey with a red pointer mark at 12 o'clock and a blue
// block in its lower right corner.
juce::Image makeKnobTestPicture()
{
    auto picture = tollivane::test::solidPicture (1254, 1254, juce::Colour (0xFF808080));
    picture.clear ({ 600, 80, 54, 160 }, juce::Colours::red);
    picture.clear ({ 1154, 1154, 100, 100 }, juce::Colours::blue);
    return picture;
}

bool isRed (juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 60 && c.getBlue() < 60 && c.getAlpha() > 200; }

TEST (LookAndFeel, SetsTheSixTableColours)
{
    tollivane::TollivaneLookAndFeel lookAndFeel;

    const std::vector<std::pair<int, uint32_t>> table {
        { juce::ResizableWindow::backgroundColourId, 0xFF202624 },
        { juce::Slider::thumbColourId, 0xFF8BD450 },
        { juce::Slider::trackColourId, 0xFF5D756A },
        { juce::ComboBox::backgroundColourId, 0xFF2B3330 },
        { juce::ComboBox::textColourId, 0xFFFFFFFF },
        { juce::Label::textColourId, 0xFFFFFFFF },
    };

    for (const auto& [id, argb] : table)
        EXPECT_EQ (hex (lookAndFeel.findColour (id).getARGB()), hex (argb)) << "colour id " << id;
}

// The mark sits 35.7 px above the centre in the upright picture; sliderPos 0 turns it 225 degrees
// clockwise (lower left), 0.5 leaves it upright, 1 turns it 495 degrees (lower right).
TEST (LookAndFeel, KnobPictureIsScaledToTheKnobAndTurnedWithTheValue)
{
    KnobPictureLookAndFeel lookAndFeel (makeKnobTestPicture());

    struct Case { float sliderPos; float markDegrees; };
    const std::vector<Case> cases { { 0.0f, 225.0f }, { 0.5f, 0.0f }, { 1.0f, 135.0f } };
    const float otherMarks[] { 225.0f, 0.0f, 135.0f };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sliderPos);
        const auto knob = paintKnob (lookAndFeel, c.sliderPos);

        const auto mark = knobPoint (c.markDegrees, 35.0f);
        EXPECT_TRUE (isRed (knob.getPixelAt (mark.x, mark.y))) << pixelHex (knob, mark.x, mark.y);

        for (auto other : otherMarks)
            if (other != c.markDegrees)
            {
                const auto p = knobPoint (other, 35.0f);
                EXPECT_FALSE (isRed (knob.getPixelAt (p.x, p.y))) << other;
            }
    }

    // Upright, the picture covers exactly the 96 x 96 knob: the blue corner block lands in the
    // knob's lower right corner, 1254 * 96 / 1254 = 96 px wide.
    const auto upright = paintKnob (lookAndFeel, 0.5f);
    EXPECT_EQ (pixelHex (upright, 94, 94), hex (0xFF0000FF));
    EXPECT_EQ (pixelHex (upright, 1, 1), hex (0xFF808080));
    EXPECT_EQ (pixelHex (upright, 86, 86), hex (0xFF808080));

    // A picture smaller than the knob keeps its size, centred.
    KnobPictureLookAndFeel smallPicture (tollivane::test::solidPicture (48, 48, juce::Colours::red));
    const auto small = paintKnob (smallPicture, 0.5f);
    EXPECT_EQ (pixelHex (small, 25, 25), hex (0xFFFF0000));
    EXPECT_EQ (pixelHex (small, 70, 70), hex (0xFFFF0000));
    EXPECT_EQ (pixelHex (small, 22, 48), hex (transparent));
    EXPECT_EQ (pixelHex (small, 73, 48), hex (transparent));
}

// 100 x 30 button: body (1, 1, 98, 28), dot (9, 9, 14, 12), text from x 28.
TEST (LookAndFeel, ToggleButtonBodyOutlineDotAndText)
{
    struct Case { bool on, highlighted; uint32_t outline, dot; };
    const std::vector<Case> cases {
        { false, false, 0xFF596354, 0xFF2D342C },
        { false, true, 0xFF596354, 0xFF2D342C },
        { true, false, 0xFF8BC34A, 0xFF8BC34A },
        { true, true, 0xFF8BC34A, 0xFF8BC34A },
    };

    tollivane::TollivaneLookAndFeel lookAndFeel;
    juce::ToggleButton button ("Auto Level");
    button.setSize (100, 30);
    constexpr uint32_t body = 0xFF111611;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "on " << c.on << ", highlighted " << c.highlighted);
        button.setToggleState (c.on, juce::dontSendNotification);

        auto canvas = tollivane::test::makeCanvas (100, 30);
        {
            juce::Graphics g (canvas);
            lookAndFeel.drawToggleButton (g, button, c.highlighted, false);
        }

        // The outline straddles the body's edge at x = 1: 2.0 thick covers pixel 0 fully, 1.3 only partly.
        const auto edge = canvas.getPixelAt (0, 15);
        EXPECT_TRUE (tollivane::test::closeTo (edge.withAlpha ((juce::uint8) 0xFF), juce::Colour (c.outline), 2))
            << hex (edge.getARGB());
        if (c.highlighted)
            EXPECT_EQ (edge.getAlpha(), 0xFF);
        else
            EXPECT_NEAR (edge.getAlpha(), 0.65 * 255.0, 6.0);

        EXPECT_EQ (pixelHex (canvas, 5, 15), hex (body));

        // Dot: inside at (11|20, 15) and (16, 10|19); body just outside at x 8 and 23, y 8 and 21.
        for (auto [x, y] : { std::pair { 11, 15 }, { 20, 15 }, { 16, 10 }, { 16, 19 } })
            EXPECT_EQ (pixelHex (canvas, x, y), hex (c.dot)) << x << "," << y;
        for (auto [x, y] : { std::pair { 8, 15 }, { 23, 15 }, { 16, 8 }, { 16, 21 } })
            EXPECT_EQ (pixelHex (canvas, x, y), hex (body)) << x << "," << y;

        // Cream text starting at x 28, whatever the state.
        const auto text = tollivane::test::boundsOfPixelsOtherThan (canvas, { 24, 3, 73, 24 }, juce::Colour (body));
        ASSERT_FALSE (text.isEmpty());
        EXPECT_GE (text.getX(), 28);
        EXPECT_LE (text.getX(), 31);
        bool creamFound = false;
        for (int y = text.getY(); y < text.getBottom(); ++y)
            for (int x = text.getX(); x < text.getRight(); ++x)
                creamFound = creamFound || canvas.getPixelAt (x, y) == juce::Colour (0xFFE9E3CE);
        EXPECT_TRUE (creamFound);
    }
}

TEST (LookAndFeel, TextButtonFillDarkensWhenDownEvenWhileHovered)
{
    tollivane::TollivaneLookAndFeel lookAndFeel;
    juce::TextButton button ("Go");
    button.setSize (100, 30);

    struct Case { bool highlighted, down, on; uint32_t fill, outline; };
    const std::vector<Case> cases {
        { false, false, false, 0xFF406080, 0xFF53604D },
        { true, false, false, 0xFF4E6B89, 0xFF53604D }, // 255 - (255 - c) * 0.9259259, truncated
        { false, true, false, 0xFF334C66, 0xFF53604D }, // c * 0.8, truncated
        { true, true, false, 0xFF334C66, 0xFF53604D },
        { false, false, true, 0xFF406080, 0xFF0D120C },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.highlighted << c.down << c.on);
        button.setToggleState (c.on, juce::dontSendNotification);
        auto canvas = tollivane::test::makeCanvas (100, 30);
        {
            juce::Graphics g (canvas);
            lookAndFeel.drawButtonBackground (g, button, juce::Colour (0xFF406080), c.highlighted, c.down);
        }
        EXPECT_EQ (pixelHex (canvas, 50, 15), hex (c.fill));
        EXPECT_EQ (pixelHex (canvas, 1, 15), hex (c.outline));
    }
}

TEST (LookAndFeel, NarrowComboBoxDrawsTheChevronButNoText)
{
    tollivane::TollivaneLookAndFeel lookAndFeel;
    juce::ComboBox box;
    box.addItem ("Swamp", 1);
    box.setSelectedId (1, juce::dontSendNotification);

    for (int width : { 34, 120 })
    {
        SCOPED_TRACE (width);
        box.setSize (width, 24);
        auto canvas = tollivane::test::makeCanvas (width, 24);
        {
            juce::Graphics g (canvas);
            lookAndFeel.drawComboBox (g, width, 24, false, 0, 0, width, 24, box);
        }

        // Chevron about (w - 19, 13): its tip at (w - 19, 16).
        EXPECT_EQ (pixelHex (canvas, width - 19, 15), hex (0xFFE9E3CE));

        // Whatever the text adds, compared with the same box showing no text.
        juce::ComboBox emptyBox;
        emptyBox.setSize (width, 24);
        auto reference = tollivane::test::makeCanvas (width, 24);
        {
            juce::Graphics g (reference);
            lookAndFeel.drawComboBox (g, width, 24, false, 0, 0, width, 24, emptyBox);
        }

        juce::Rectangle<int> text;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < width; ++x)
                if (canvas.getPixelAt (x, y) != reference.getPixelAt (x, y))
                    text = text.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : text.getUnion ({ x, y, 1, 1 });

        if (width <= 34)
            EXPECT_TRUE (text.isEmpty()) << text.toString();
        else
        {
            ASSERT_FALSE (text.isEmpty());
            EXPECT_GE (text.getX(), 10);
            EXPECT_LE (text.getRight(), width - 24);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Mode toggle

// Gestures and value changes as the host sees them, in order.
struct HostRecorder : juce::AudioProcessorListener
{
    std::vector<std::string> events;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float value) override
    {
        events.push_back ("value " + juce::String (value, 1).toStdString());
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { events.push_back ("begin"); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { events.push_back ("end"); }
};

class ModeToggleTest : public ::testing::Test
{
protected:
    ModeToggleTest() { processor.addListener (&host); }
    ~ModeToggleTest() override { processor.removeListener (&host); }

    void setInputMode (float normalised) { inputMode->setValueNotifyingHost (normalised); host.events.clear(); }

    // A switch as the panel sets it up: 100 x 30 and shown, counting its onChange calls and
    // recording its repaint requests.
    std::unique_ptr<tollivane::ModeToggleComponent> makeSwitch()
    {
        auto toggle = std::make_unique<tollivane::ModeToggleComponent> (processor.apvts);
        toggle->onChange = [this] { ++changes; };
        toggle->setSize (100, 30);
        toggle->setVisible (true);
        repaints = &tollivane::test::recordRepaints (*toggle);
        return toggle;
    }

    TollivaneAudioProcessor processor;
    juce::RangedAudioParameter* inputMode = processor.apvts.getParameter ("inputMode");
    HostRecorder host;
    int changes = 0;
    tollivane::test::RepaintRecorder* repaints = nullptr;
};

TEST_F (ModeToggleTest, StartsFromTheParameterAndPollsEvery50ms)
{
    for (auto [value, expectedMode] : { std::pair { 0.0f, 0 }, { 1.0f, 1 } })
    {
        setInputMode (value);
        tollivane::ModeToggleComponent toggle (processor.apvts);
        EXPECT_EQ (toggle.mode, expectedMode);
        EXPECT_TRUE (toggle.isTimerRunning());
        EXPECT_EQ (toggle.getTimerInterval(), 50);
        EXPECT_TRUE (host.events.empty()) << "construction must not write the parameter";
    }
}

// The right half, from the exact middle on, selects MIDI.
TEST_F (ModeToggleTest, PressSelectsTheSegmentUnderTheMouseWithOneGesture)
{
    struct Case { float x; int mode; const char* value; };
    for (const auto& c : { Case { 49.9f, 0, "value 0.0" }, Case { 50.0f, 1, "value 1.0" },
                           Case { 0.0f, 0, "value 0.0" }, Case { 99.5f, 1, "value 1.0" } })
    {
        SCOPED_TRACE (c.x);
        setInputMode (c.mode == 1 ? 0.0f : 1.0f);
        auto toggle = makeSwitch();
        changes = 0;

        toggle->mouseDown (pressAt (*toggle, c.x, 15.0f));

        EXPECT_EQ (toggle->mode, c.mode);
        EXPECT_EQ (changes, 1);
        EXPECT_EQ (host.events, (std::vector<std::string> { "begin", c.value, "end" }));
        EXPECT_EQ (inputMode->getValue(), (float) c.mode);

        // The next poll finds the value it wrote and changes nothing.
        toggle->timerCallback();
        EXPECT_EQ (changes, 1);
    }
}

TEST_F (ModeToggleTest, PressOnTheActiveSegmentStillSendsOneCompleteGesture)
{
    setInputMode (1.0f);
    auto toggle = makeSwitch();

    toggle->mouseDown (pressAt (*toggle, 75.0f, 15.0f));

    EXPECT_EQ (host.events, (std::vector<std::string> { "begin", "value 1.0", "end" }));
    EXPECT_EQ (toggle->mode, 1);
    EXPECT_EQ (changes, 0);
    EXPECT_TRUE (repaints->areas.empty());
}

TEST_F (ModeToggleTest, FollowsAHostChangeOnTheNextTickWithoutWritingBack)
{
    setInputMode (1.0f);
    auto toggle = makeSwitch();
    ASSERT_EQ (toggle->mode, 1);

    // Polls that find the same mode ask for no repaint.
    for (int tick = 0; tick < 20; ++tick)
        toggle->timerCallback();
    EXPECT_TRUE (repaints->areas.empty()) << repaints->areas.size() << " repaints";

    setInputMode (0.0f); // host automation
    EXPECT_EQ (toggle->mode, 1);

    toggle->timerCallback();
    EXPECT_EQ (toggle->mode, 0);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (repaints->areas, (std::vector<juce::Rectangle<int>> { { 0, 0, 100, 30 } }));

    toggle->timerCallback();
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (repaints->areas.size(), 1u);
    EXPECT_TRUE (host.events.empty()) << "the follow step opens no gesture and writes nothing";
}

// At 14 px bold the dot of the "i" in "Audio" must stay clear of its stem, lit or not.
TEST_F (ModeToggleTest, AudioCaptionKeepsTheDotOfItsIApart)
{
    for (int mode : { 0, 1 })
    {
        SCOPED_TRACE (mode == 0 ? "lit" : "unlit");
        setInputMode ((float) mode);
        auto toggle = makeSwitch();
        const auto canvas = tollivane::test::paintComponent (*toggle, 100, 30);

        const juce::Colour fill (mode == 0 ? 0xFF8BC34A : 0xFF151A16);
        const juce::Colour ink (mode == 0 ? 0xFF10140F : 0xFFEFE6CF);
        const auto is = tollivane::test::glyphBoxes (tollivane::makeFont (14.0f, juce::Font::bold), "Audio",
                                                     { 8, 8, 35, 14 }, juce::Justification::centred, 'i');
        ASSERT_EQ (is.size(), 1u);
        EXPECT_TRUE (tollivane::test::dotStandsApart (canvas, is[0], fill, ink)) << is[0].toString();
    }
}

TEST_F (ModeToggleTest, PaintsTheActiveSegmentInGreen)
{
    constexpr uint32_t background = 0xFF0A0D0A;
    constexpr uint32_t activeFill = 0xFF8BC34A, activeOutline = 0xFF10140F;
    constexpr uint32_t idleFill = 0xFF151A16, idleOutline = 0xFF53604D;

    for (int mode : { 0, 1 })
    {
        SCOPED_TRACE (mode);
        setInputMode ((float) mode);
        auto toggle = makeSwitch();
        const auto canvas = tollivane::test::paintComponent (*toggle, 100, 30);

        const auto audioFill = mode == 0 ? activeFill : idleFill, audioOutline = mode == 0 ? activeOutline : idleOutline;
        const auto midiFill = mode == 1 ? activeFill : idleFill, midiOutline = mode == 1 ? activeOutline : idleOutline;

        // Background (1, 1, 98, 28); Audio (3, 3, 45, 24); MIDI (52, 3, 45, 24).
        struct Probe { int x, y; uint32_t colour; };
        const std::vector<Probe> probes {
            { 0, 15, transparent }, { 1, 15, background }, { 20, 1, background }, { 20, 28, background },
            { 49, 15, background }, { 50, 15, background }, { 98, 15, background }, { 75, 28, background },
            { 3, 15, audioOutline }, { 47, 15, audioOutline }, { 20, 3, audioOutline }, { 20, 26, audioOutline },
            { 6, 15, audioFill }, { 20, 5, audioFill }, { 45, 15, audioFill }, { 20, 24, audioFill },
            { 52, 15, midiOutline }, { 96, 15, midiOutline }, { 75, 3, midiOutline }, { 75, 26, midiOutline },
            { 55, 15, midiFill }, { 75, 5, midiFill }, { 94, 15, midiFill }, { 75, 24, midiFill },
        };

        for (const auto& p : probes)
            EXPECT_EQ (pixelHex (canvas, p.x, p.y), hex (p.colour)) << "at " << p.x << "," << p.y;

        // Each caption stays inside its text box, (8, 8, 35, 14) and (57, 8, 35, 14): within the
        // rows of the box, and nothing but fill in the rows above and below it.
        for (auto [dx, fill] : { std::pair { 0, audioFill }, { 49, midiFill } })
        {
            using tollivane::test::boundsOfPixelsOtherThan;
            const auto text = boundsOfPixelsOtherThan (canvas, { 5 + dx, 8, 41, 14 }, juce::Colour (fill));
            ASSERT_FALSE (text.isEmpty());
            EXPECT_TRUE (juce::Rectangle<int> (8 + dx, 8, 35, 14).contains (text)) << text.toString();
            EXPECT_NEAR (text.getCentreX(), 25 + dx, 2);
            EXPECT_TRUE (boundsOfPixelsOtherThan (canvas, { 11 + dx, 5, 30, 3 }, juce::Colour (fill)).isEmpty());
            EXPECT_TRUE (boundsOfPixelsOtherThan (canvas, { 11 + dx, 22, 30, 3 }, juce::Colour (fill)).isEmpty());
        }
    }
}

// A tree whose "inputMode" is a plain float, to reach values a choice parameter never holds,
// and a tree without "inputMode" at all.
struct BareProcessor : juce::AudioProcessor
{
    const juce::String getName() const override { return "bare"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

juce::AudioProcessorValueTreeState::ParameterLayout layoutWith (const char* id, float initial)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, id,
                                                             juce::NormalisableRange<float> (0.0f, 1.0f), initial));
    return layout;
}

TEST (ModeToggle, ExactlyHalfCountsAsMidi)
{
    BareProcessor processor;
    juce::AudioProcessorValueTreeState tree (processor, nullptr, "state", layoutWith ("inputMode", 0.5f));
    auto* parameter = tree.getParameter ("inputMode");

    tollivane::ModeToggleComponent toggle (tree);
    EXPECT_EQ (toggle.mode, 1);

    for (auto [value, expectedMode] : { std::pair { 0.4999f, 0 }, { 0.5f, 1 }, { 0.0f, 0 }, { 0.75f, 1 } })
    {
        parameter->setValueNotifyingHost (value);
        toggle.timerCallback();
        EXPECT_EQ (toggle.mode, expectedMode) << value;
    }
}

TEST (ModeToggle, WithoutTheParameterAPressStillSwitches)
{
    BareProcessor processor;
    juce::AudioProcessorValueTreeState tree (processor, nullptr, "state", layoutWith ("other", 0.0f));
    HostRecorder host;
    processor.addListener (&host);

    tollivane::ModeToggleComponent toggle (tree);
    toggle.setSize (100, 30);
    int changes = 0;
    toggle.onChange = [&] { ++changes; };
    EXPECT_EQ (toggle.mode, 1);

    toggle.timerCallback();
    EXPECT_EQ (toggle.mode, 1);

    toggle.mouseDown (pressAt (toggle, 10.0f, 15.0f));
    EXPECT_EQ (toggle.mode, 0);
    EXPECT_EQ (changes, 1);
    EXPECT_TRUE (host.events.empty());
    EXPECT_EQ (tree.getParameter ("other")->getValue(), 0.0f);

    processor.removeListener (&host);
}

// ---------------------------------------------------------------------------------------
// Frog display

// Reads and sets the animation state, and swaps in pictures of known colours.
struct FrogDisplayProbe : tollivane::FrogDisplayComponent
{
    using FrogDisplayComponent::FrogDisplayComponent;

    float getLevel() const { return level; }
    float getHop() const { return hop; }
    double getPhase() const { return phase; }

    void setState (float newLevel, float newHop, double newPhase)
    {
        level = newLevel;
        hop = newHop;
        phase = newPhase;
    }

    void usePictures (juce::Image idle, juce::Image jump, juce::Image leaf, juce::Image pedal)
    {
        idleImage = std::move (idle);
        jumpImage = std::move (jump);
        lotusLeafImage = std::move (leaf);
        pedalImage = std::move (pedal);
    }
};

class FrogDisplayTest : public ::testing::Test
{
protected:
    void holdNote (float velocity)
    {
        processor.currentInputMode = 1;
        processor.anyNoteHeld = true;
        processor.dsp.lastNoteVelocity = velocity;
    }

    void tick (int times)
    {
        for (int i = 0; i < times; ++i)
            display.timerCallback();
    }

    // The display as the panel shows it: 185 x 230 and visible, its repaint requests recorded.
    tollivane::test::RepaintRecorder& showAndRecordRepaints()
    {
        display.setSize (185, 230);
        display.setVisible (true);
        return tollivane::test::recordRepaints (display);
    }

    TollivaneAudioProcessor processor;
    FrogDisplayProbe display { processor };
};

TEST_F (FrogDisplayTest, StartsAtRestWithA33msTimer)
{
    EXPECT_EQ (display.getLevel(), 0.0f);
    EXPECT_EQ (display.getHop(), 0.0f);
    EXPECT_EQ (display.getPhase(), 0.0);
    EXPECT_TRUE (display.isTimerRunning());
    EXPECT_EQ (display.getTimerInterval(), 33);
}

TEST_F (FrogDisplayTest, FullVelocityNoteRisesOverTwoTicks)
{
    holdNote (1.0f);

    display.timerCallback();
    EXPECT_NEAR (display.getLevel(), 0.48f, 1.0e-6);
    EXPECT_NEAR (display.getPhase(), 0.276f, 1.0e-6);
    EXPECT_NEAR (display.getHop(), 0.12269f, 1.0e-5);

    display.timerCallback();
    EXPECT_NEAR (display.getLevel(), 0.7296f, 1.0e-6);
    EXPECT_NEAR (display.getPhase(), 0.60192f, 1.0e-5);
    EXPECT_NEAR (display.getHop(), 0.29920f, 1.0e-5);
}

// After release the activity falls by 0.7 per tick and snaps to exactly 0 on the eleventh tick,
// taking the hop with it.
TEST_F (FrogDisplayTest, ReleasedNoteFallsToRestOnTheEleventhTick)
{
    holdNote (1.0f);
    for (int i = 0; i < 5; ++i)
        display.timerCallback();
    ASSERT_NEAR (display.getLevel(), 0.96198f, 1.0e-5);

    processor.anyNoteHeld = false;

    const double expected[] { 0.67339, 0.47137, 0.32996, 0.23097, 0.16168, 0.11318, 0.079223, 0.055456, 0.038819, 0.027174 };
    for (int tick = 0; tick < 10; ++tick)
    {
        display.timerCallback();
        EXPECT_NEAR (display.getLevel(), expected[tick], 2.0e-5) << "tick " << tick + 1;
        EXPECT_GT (display.getHop(), 0.0f) << "tick " << tick + 1;
    }

    display.timerCallback();
    EXPECT_EQ (display.getLevel(), 0.0f);
    EXPECT_EQ (display.getHop(), 0.0f);
}

// One tick from rest gives level = 0.48 * target and phase = 0.2 * level + 0.18.
TEST_F (FrogDisplayTest, TargetFollowsNotesInMidiModeAndTheInputInAudioMode)
{
    struct Case { const char* name; int mode; bool held; float velocity, peak, croak, target; };
    const std::vector<Case> cases {
        { "full velocity", 1, true, 1.0f, 0.0f, 0.0f, 1.0f },
        { "velocity 10 lifted to a quarter", 1, true, 10.0f / 127.0f, 0.0f, 0.0f, 0.25f },
        { "velocity 0.6", 1, true, 0.6f, 0.9f, 0.9f, 0.6f },
        { "no note held", 1, false, 1.0f, 0.9f, 0.9f, 0.0f },
        { "any non-zero mode is MIDI", 2, true, 0.6f, 0.0f, 0.0f, 0.6f },
        { "peak 0.1", 0, true, 1.0f, 0.1f, 0.0f, 0.16f },
        { "peak 0.005 is below 0.01", 0, false, 0.0f, 0.005f, 0.0f, 0.0f },
        { "peak 1 limited to 1", 0, false, 0.0f, 1.0f, 0.0f, 1.0f },
        { "croak 0.1", 0, false, 0.0f, 0.0f, 0.1f, 0.45f },
        { "peak and croak", 0, false, 0.0f, 0.05f, 0.1f, 0.53f },
        { "negative raw", 0, false, 0.0f, 0.0f, -0.5f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor.currentInputMode = c.mode;
        processor.anyNoteHeld = c.held;
        processor.dsp.lastNoteVelocity = c.velocity;
        processor.inputPeak = c.peak;
        processor.croakActivity = c.croak;
        display.setState (0.0f, 0.0f, 0.0f);

        display.timerCallback();

        const float level = 0.48f * c.target;
        EXPECT_NEAR (display.getLevel(), level, 1.0e-6);
        EXPECT_NEAR (display.getPhase(), 0.2f * level + 0.18f, 1.0e-6);
    }
}

// At rest the hop falls by 0.55 of its height per tick and snaps to 0 below 0.02.
TEST_F (FrogDisplayTest, HopSettlesAtRest)
{
    processor.currentInputMode = 1;
    processor.anyNoteHeld = false;
    display.setState (0.0f, 0.5f, 0.0f);

    for (double expected : { 0.225, 0.10125, 0.0455625, 0.020503125 })
    {
        display.timerCallback();
        EXPECT_NEAR (display.getHop(), expected, 1.0e-6);
        EXPECT_EQ (display.getLevel(), 0.0f);
    }

    display.timerCallback();
    EXPECT_EQ (display.getHop(), 0.0f);
    EXPECT_NEAR (display.getPhase(), 5 * 0.18f, 1.0e-5);
}

TEST_F (FrogDisplayTest, AsksForNoRepaintWhileTheFrogStandsStill)
{
    auto& repaints = showAndRecordRepaints();

    struct Case { const char* name; int mode; float peak; };
    for (const auto& c : { Case { "MIDI mode, no note", 1, 0.0f }, Case { "Audio mode, silence", 0, 0.0f },
                           Case { "Audio mode, input too quiet to show", 0, 0.005f } })
    {
        processor.currentInputMode = c.mode;
        processor.inputPeak = c.peak;
        tick (100);
        EXPECT_TRUE (repaints.areas.empty()) << c.name << ": " << repaints.areas.size() << " repaints";
    }

    // The oscillation runs on underneath.
    EXPECT_GT (display.getPhase(), 0.0);
}

// From rest a full-velocity note lifts the frog box from (29, 81) to (29, 66) on the first tick:
// the repaint covers the rows of both boxes (rows 66 to 216) and no others.
TEST_F (FrogDisplayTest, RepaintsOnlyTheRowsWhereTheFrogWasAndIs)
{
    auto& repaints = showAndRecordRepaints();
    holdNote (1.0f);
    tick (1);

    juce::RectangleList<int> requested;
    for (const auto& area : repaints.areas)
        requested.add (area);

    EXPECT_TRUE (requested.containsRectangle ({ 0, 66, 185, 151 })) << requested.getBounds().toString();

    for (int y : { 60, 222 })
        EXPECT_FALSE (requested.containsPoint ({ 92, y })) << y;
}

TEST_F (FrogDisplayTest, StopsRepaintingOnceBackAtRest)
{
    auto& repaints = showAndRecordRepaints();
    holdNote (1.0f);
    tick (5);
    processor.anyNoteHeld = false;
    tick (30);
    ASSERT_EQ (display.getHop(), 0.0f);

    repaints.areas.clear();
    tick (100);
    EXPECT_TRUE (repaints.areas.empty()) << repaints.areas.size() << " repaints";
}

// Ten days open (26 million ticks) at rest: the phase still steps by 0.18 a tick, and a held
// note still makes the frog rise and fall.
TEST_F (FrogDisplayTest, KeepsMovingAfterDaysOpen)
{
    tick (10 * 24 * 60 * 60 * 1000 / 33);

    const double before = display.getPhase();
    tick (1);
    EXPECT_NEAR (std::remainder (display.getPhase() - before, juce::MathConstants<double>::twoPi), 0.18, 1.0e-6);

    holdNote (1.0f);
    tick (20);
    float lowest = 1.0f, highest = 0.0f;
    for (int i = 0; i < 60; ++i)
    {
        tick (1);
        lowest = std::min (lowest, display.getHop());
        highest = std::max (highest, display.getHop());
    }
    EXPECT_GT (highest - lowest, 0.2f);
}

// Repainting only the requested areas over the last frame gives, tick after tick, the same
// pixels as painting the whole display afresh: with the shipped pictures, with every picture
// drawn as vectors, and with pictures smaller than their boxes.
TEST_F (FrogDisplayTest, RepaintedAreasLeaveTheSamePixelsAsAFullPaint)
{
    using tollivane::test::solidPicture;
    auto& repaints = showAndRecordRepaints();

    struct Pictures { const char* name; std::function<void()> use; };
    const Pictures variants[] {
        { "shipped pictures", [] {} },
        { "vector drawings", [&] { display.usePictures ({}, {}, {}, {}); } },
        { "small pictures", [&] { display.usePictures (solidPicture (40, 40, juce::Colours::red), solidPicture (60, 50, juce::Colours::blue),
                                                       solidPicture (30, 30, juce::Colours::green), {}); } },
    };

    for (const auto& variant : variants)
    {
        SCOPED_TRACE (variant.name);
        variant.use();
        display.setState (0.0f, 0.0f, 0.0);
        auto screen = tollivane::test::paintComponent (display, 185, 230);
        holdNote (1.0f);

        // Up and hopping, then released back to rest.
        for (int frame = 0; frame < 50; ++frame)
        {
            processor.anyNoteHeld = frame < 25;

            repaints.areas.clear();
            tick (1);

            for (const auto& area : repaints.areas)
            {
                screen.clear (area);
                juce::Graphics g (screen);
                g.reduceClipRegion (area);
                display.paint (g);
            }

            const auto fresh = tollivane::test::paintComponent (display, 185, 230);
            ASSERT_EQ (tollivane::test::countDifferentPixels (screen, fresh), 0) << "frame " << frame;
        }
    }
}

class FrogDisplayPictures : public FrogDisplayTest
{
protected:
    static constexpr uint32_t idle = 0xFFFF0000, jump = 0xFF0000FF, leaf = 0xFF00FF00, pedal = 0xFF606060;

    FrogDisplayPictures()
    {
        using tollivane::test::solidPicture;
        display.usePictures (solidPicture (1254, 1254, juce::Colour (idle)), solidPicture (1254, 1254, juce::Colour (jump)),
                             solidPicture (1254, 1254, juce::Colour (leaf)), solidPicture (20, 30, juce::Colour (pedal)));
    }

    juce::Image paintAt (float level, float hop)
    {
        display.setState (level, hop, 0.0f);
        return tollivane::test::paintComponent (display, 185, 230);
    }
};

TEST_F (FrogDisplayPictures, JumpingPictureOnlyAboveThreePercent)
{
    for (auto [level, colour] : { std::pair { 0.0f, idle }, { 0.03f, idle }, { 0.0301f, jump }, { 1.0f, jump } })
        EXPECT_EQ (pixelHex (paintAt (level, 0.0f), 92, 150), hex (colour)) << level;

    // From the first tick of a held note on.
    holdNote (1.0f);
    display.setState (0.0f, 0.0f, 0.0f);
    display.timerCallback();
    EXPECT_EQ (pixelHex (tollivane::test::paintComponent (display, 185, 230), 92, 150), hex (jump));
}

// In 185 x 230: the pedal fills everything, the 1254 px leaf is drawn 76 x 76 at (54, 142), the
// frog 126 x 126 at (29, 86) over it.
TEST_F (FrogDisplayPictures, PicturesAreFittedIntoTheirBoxes)
{
    const auto canvas = paintAt (0.0f, 0.0f);

    struct Probe { int x, y; uint32_t colour; };
    const std::vector<Probe> probes {
        { 0, 0, pedal }, { 183, 228, pedal }, { 1, 115, pedal }, { 183, 1, pedal },
        { 29, 100, idle }, { 28, 100, pedal }, { 154, 100, idle }, { 155, 100, pedal },
        { 60, 86, idle }, { 60, 85, pedal }, { 60, 211, idle }, { 40, 212, pedal },
        { 54, 214, leaf }, { 53, 214, pedal }, { 129, 214, leaf }, { 130, 214, pedal },
        { 60, 217, leaf }, { 60, 218, pedal }, { 54, 142, idle },
    };

    for (const auto& p : probes)
        EXPECT_EQ (pixelHex (canvas, p.x, p.y), hex (p.colour)) << "at " << p.x << "," << p.y;

    // A picture smaller than its box keeps its size, centred: 40 x 40 at (72, 129).
    display.usePictures (tollivane::test::solidPicture (40, 40, juce::Colour (idle)), {}, {},
                         tollivane::test::solidPicture (20, 30, juce::Colour (pedal)));
    const auto small = paintAt (0.0f, 0.0f);
    for (auto [x, y] : { std::pair { 72, 129 }, { 111, 168 } })
        EXPECT_EQ (pixelHex (small, x, y), hex (idle)) << x << "," << y;
    for (auto [x, y] : { std::pair { 71, 135 }, { 72, 128 }, { 112, 135 } })
        EXPECT_EQ (pixelHex (small, x, y), hex (pedal)) << x << "," << y;
}

// The frog box starts at 81 - 120 * hop, truncated toward zero; the picture 5 px lower.
TEST_F (FrogDisplayPictures, FrogRisesWithTheHop)
{
    struct Case { float hop; int top; };
    for (const auto& c : { Case { 0.0f, 86 }, Case { 0.0125f, 84 }, Case { 0.5f, 26 }, Case { 0.9875f, -32 }, Case { 1.0f, -34 } })
    {
        SCOPED_TRACE (c.hop);
        const auto canvas = paintAt (0.0f, c.hop);
        const int bottom = c.top + 126;

        if (c.top > 0)
        {
            EXPECT_EQ (pixelHex (canvas, 40, c.top), hex (idle));
            EXPECT_EQ (pixelHex (canvas, 40, c.top - 1), hex (pedal));
        }
        EXPECT_EQ (pixelHex (canvas, 40, bottom - 1), hex (idle));
        EXPECT_EQ (pixelHex (canvas, 40, bottom), hex (pedal));
    }
}
} // namespace
