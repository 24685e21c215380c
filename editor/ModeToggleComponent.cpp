#include "ModeToggleComponent.h"

#include "EditorStyle.h"
#include "Fonts.h"

#include "../engine/BuildSettings.h"
#include "../engine/PluginParameters.h"

#include <algorithm>
#include <cmath>

namespace tollivane
{
namespace
{
const juce::Colour litInk { 0xFF10140F }; // outline and text of the lit segment

void drawSegment (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, bool active)
{
    g.setColour (active ? style::green : juce::Colour (0xFF151A16));
    g.fillRoundedRectangle (area, 7.0f);

    g.setColour (active ? litInk : style::mutedOutline);
    g.drawRoundedRectangle (area.reduced (0.5f), 7.0f, active ? 2.0f : 1.2f);

    // Nearest whole pixels, halves to even, then a 5 px margin.
    const auto nearest = [] (float v) { return (int) std::nearbyint (v); };
    const int tx = nearest (area.getX());
    const int ty = nearest (area.getY());
    const int tw = nearest (area.getWidth());
    const int th = nearest (area.getHeight());
    const juce::Rectangle<int> textArea { tx + 5, ty + 5, std::max (tw - 10, 0), std::max (th - 10, 0) };

    g.setColour (active ? litInk : style::paleCream);
    g.setFont (makeFont (14.0f, juce::Font::bold));
    g.drawFittedText (text, textArea, juce::Justification::centred, 1);
}
} // namespace

ModeToggleComponent::ModeToggleComponent (juce::AudioProcessorValueTreeState& apvts)
{
    inputModeParameter = apvts.getParameter (parameters::ids::inputMode);

    if (inputModeParameter != nullptr)
        followParameter();

    startTimer (50);
}

ModeToggleComponent::~ModeToggleComponent()
{
    stopTimer();
}

void ModeToggleComponent::setMode (int newMode)
{
    if (newMode == mode)
        return;

    mode = newMode;
    repaint();

    if (onChange)
        onChange();
}

void ModeToggleComponent::timerCallback()
{
    followParameter();
}

void ModeToggleComponent::followParameter()
{
    if (inputModeParameter == nullptr)
        return;

    // A NaN fails the comparison and reads as Audio.
    setMode (inputModeParameter->getValue() >= 0.5f ? build::midiMode : build::audioMode);
}

void ModeToggleComponent::mouseDown (const juce::MouseEvent& event)
{
    // The right half, from the exact middle on, is MIDI.
    const int pressed = event.position.x >= (float) getWidth() * 0.5f ? build::midiMode : build::audioMode;

    // Every press is one complete gesture, even on the active segment.
    if (inputModeParameter != nullptr)
    {
        inputModeParameter->beginChangeGesture();
        inputModeParameter->setValueNotifyingHost (pressed == build::midiMode ? 1.0f : 0.0f);
        inputModeParameter->endChangeGesture();
    }

    setMode (pressed);
}

void ModeToggleComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const juce::Rectangle<float> r { 1.0f, 1.0f, std::max (w - 2.0f, 0.0f), std::max (h - 2.0f, 0.0f) };

    g.setColour (juce::Colour (0xFF0A0D0A));
    g.fillRoundedRectangle (r, 9.0f);

    const float half = r.getWidth() * 0.5f;
    const float segmentHeight = std::max (r.getHeight() - 4.0f, 0.0f);

    drawSegment (g, { 3.0f, 3.0f, std::max (half - 4.0f, 0.0f), segmentHeight }, "Audio", mode == build::audioMode);
    drawSegment (g, { 3.0f + half, 3.0f, std::max (r.getWidth() - half - 4.0f, 0.0f), segmentHeight }, "MIDI", mode == build::midiMode);
}
} // namespace tollivane
