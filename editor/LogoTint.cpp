#include "LogoTint.h"

namespace tollivane
{
namespace
{
const juce::Colour logoGreen { 0xFF8CC84B };
const juce::Colour logoCream { 0xFFF1EAD2 };

// Premultiplied storage of one colour channel under alpha a.
juce::uint8 premultipliedChannel (int c, int a) noexcept
{
    return static_cast<juce::uint8> (a == 255 ? c : (c * a + 127) >> 8);
}

template <typename Pixel>
void tintPixels (const juce::Image::BitmapData& source, juce::Image::BitmapData& target)
{
    for (int y = 0; y < source.height; ++y)
    {
        for (int x = 0; x < source.width; ++x)
        {
            auto pixel = *reinterpret_cast<const Pixel*> (source.getPixelPointer (x, y));
            pixel.unpremultiply();
            const int a = pixel.getAlpha();

            if (a == 0)
                continue;

            const int r = pixel.getRed(), g = pixel.getGreen(), b = pixel.getBlue();
            const bool green = g > 60 && r + 18 < g && b + 18 < g;
            const auto tint = green ? logoGreen : logoCream;

            reinterpret_cast<Pixel*> (target.getPixelPointer (x, y))
                ->setARGB (static_cast<juce::uint8> (a),
                           premultipliedChannel (tint.getRed(), a),
                           premultipliedChannel (tint.getGreen(), a),
                           premultipliedChannel (tint.getBlue(), a));
        }
    }
}
} // namespace

juce::Image tintLogo (const juce::Image& logo)
{
    if (! logo.isValid())
        return {};

    auto tinted = logo.createCopy();

    const juce::Image::BitmapData source (logo, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData target (tinted, juce::Image::BitmapData::readWrite);

    if (logo.getFormat() == juce::Image::ARGB)
        tintPixels<juce::PixelARGB> (source, target);
    else if (logo.getFormat() == juce::Image::RGB)
        tintPixels<juce::PixelRGB> (source, target);
    // A single-channel image holds no colour to change.

    return tinted;
}
} // namespace tollivane
