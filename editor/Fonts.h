#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tollivane
{
// The default typeface at the given height and style flags (juce::Font::bold etc.).
// JUCE 8 builds fonts from FontOptions; JUCE 7 has only the height constructor.
inline juce::Font makeFont (float height, int styleFlags = juce::Font::plain)
{
#if JUCE_MAJOR_VERSION >= 8
    juce::Font font (juce::FontOptions (height, styleFlags));
#else
    juce::Font font (height, styleFlags);
#endif

    // JUCE asks for "Italic"/"Bold Italic", but some families (DejaVu Sans, Linux's usual
    // default) name their slanted faces "Oblique", and a style that is not found silently
    // falls back to the upright face.
    const auto style = font.getTypefaceStyle();

    if ((styleFlags & juce::Font::italic) != 0 && style.contains ("Italic"))
    {
        if (auto typeface = font.getTypefacePtr())
        {
            const auto styles = juce::Font::findAllTypefaceStyles (typeface->getName());
            const auto oblique = style.replace ("Italic", "Oblique");

            if (! styles.contains (style, true) && styles.contains (oblique, true))
                font.setTypefaceStyle (oblique);
        }
    }

    return font;
}
} // namespace tollivane
