#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tollivane
{
// The family of every text in the editor: the platform's default sans-serif face, except on
// Linux. There JUCE's own choice is usually DejaVu Sans, whose tall x-height JUCE rounds up to
// whole pixels at caption sizes, so the stem of an "i" grows into its dot ("Glide" reads
// "Gllde"). Lato keeps the dot apart at those sizes; without it the default face serves.
inline juce::String editorTypefaceName()
{
#if JUCE_LINUX
    static const juce::String name = juce::Font::findAllTypefaceNames().contains ("Lato")
                                         ? juce::String ("Lato")
                                         : juce::Font::getDefaultSansSerifFontName();
    return name;
#else
    return juce::Font::getDefaultSansSerifFontName();
#endif
}

// The editor's typeface at the given height and style flags (juce::Font::bold etc.).
// JUCE 8 builds fonts from FontOptions; JUCE 7 has only the constructors.
inline juce::Font makeFont (float height, int styleFlags = juce::Font::plain)
{
#if JUCE_MAJOR_VERSION >= 8
    juce::Font font (juce::FontOptions (editorTypefaceName(), height, styleFlags));
#else
    juce::Font font (editorTypefaceName(), height, styleFlags);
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
