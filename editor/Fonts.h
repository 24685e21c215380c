#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tollivane
{
// The default typeface at the given height and style flags (juce::Font::bold etc.).
// JUCE 8 builds fonts from FontOptions; JUCE 7 has only the height constructor.
inline juce::Font makeFont (float height, int styleFlags = juce::Font::plain)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height, styleFlags));
#else
    return juce::Font (height, styleFlags);
#endif
}
} // namespace tollivane
