#pragma once

#include <juce_graphics/juce_graphics.h>

// Colours and rectangles shared by several parts of the editor.
namespace tollivane::style
{
inline const juce::Colour green { 0xFF8BC34A };        // lit segment, "on" lamp and outline, knob value arc, logo swash
inline const juce::Colour paleCream { 0xFFEFE6CF };    // text of an unlit segment or text button
inline const juce::Colour mutedOutline { 0xFF53604D }; // outline of an unlit segment or text button

// The panel is larger than the editor and offset, so that the editor shows exactly this
// rectangle of it (panel coordinates); the pedal background fills it.
inline const juce::Rectangle<int> visibleArea { 32, 58, 356, 530 };
inline const juce::Rectangle<int> panelBounds { -visibleArea.getX(), -visibleArea.getY(), 420, 620 };
} // namespace tollivane::style
