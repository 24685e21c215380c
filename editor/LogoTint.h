#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tollivane
{
// Recoloured copy of the logo: clearly green pixels become light green, every other
// non-transparent pixel cream; alpha, size and pixel format are kept.
juce::Image tintLogo (const juce::Image& logo);
} // namespace tollivane
