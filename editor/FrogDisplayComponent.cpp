#include "FrogDisplayComponent.h"

#include "DisplayConnectionGuard.h"

#include "../engine/BuildSettings.h"
#include "../engine/PluginProcessor.h"

#include <BinaryData.h>

#include <algorithm>
#include <cmath>

namespace tollivane
{
namespace
{
constexpr float leafWidth = 158.0f;
constexpr float leafHeight = 76.0f;
constexpr float frogWidth = 126.0f;
constexpr float frogHeight = 136.0f;
constexpr float hopRange = 120.0f;
constexpr float jumpThreshold = 0.03f;

// Drawn centred in the whole-pixel box, reduced to fit but never enlarged.
void drawPictureInBox (juce::Graphics& g, const juce::Image& image, float x, float y, float w, float h)
{
    g.drawImageWithin (image, (int) x, (int) y, (int) w, (int) h,
                       juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
}

void drawVectorLilyPad (juce::Graphics& g, float lx, float ly)
{
    juce::Path pad;
    pad.startNewSubPath (87.0f, 38.0f);
    pad.cubicTo (158.0f, 6.0f, 160.0f, 70.0f, 95.0f, 68.0f);
    pad.cubicTo (-2.0f, 70.0f, -2.0f, 10.0f, 71.0f, 8.0f);
    pad.cubicTo (99.0f, 6.0f, 138.0f, 16.0f, 87.0f, 38.0f);
    pad.closeSubPath();
    pad.applyTransform (juce::AffineTransform::translation (lx, ly));

    g.setColour (juce::Colour (0xFF050705));
    g.fillPath (pad, juce::AffineTransform::translation (2.5f, 3.0f));

    g.setColour (juce::Colour (0xFF6F8D37));
    g.fillPath (pad);

    g.setColour (juce::Colour (0x6B9FB75B));
    g.strokePath (pad, juce::PathStrokeType (2.0f));

    g.setColour (juce::Colour (0x337B3A20));
    g.drawLine (lx + 53.0f, ly + 42.0f, lx + 97.0f, ly + 33.0f, 1.2f);
}

void drawVectorFrog (juce::Graphics& g, float fx, float fy, float level)
{
    // The mouth opens with the activity.
    const float m = juce::jlimit (0.0f, 1.0f, level * 0.82f + 0.18f);
    const float open = 10.0f + 22.0f * m;

    juce::Path body;
    body.startNewSubPath (38.0f, 34.0f);
    body.cubicTo (22.0f, 50.0f, 24.0f, 86.0f, 32.0f, 106.0f);
    body.lineTo (88.0f, 108.0f);
    body.cubicTo (104.0f, 88.0f, 104.0f, 58.0f, 92.0f, 40.0f);
    body.cubicTo (80.0f, 24.0f, 52.0f, 20.0f, 38.0f, 34.0f);
    body.closeSubPath();

    juce::Path eyes;
    eyes.addEllipse (34.0f, 18.0f, 34.0f, 36.0f);
    eyes.addEllipse (62.0f, 18.0f, 34.0f, 36.0f);

    juce::Path mouth;
    mouth.startNewSubPath (88.0f, 42.0f);
    mouth.lineTo (122.0f, 48.0f);
    mouth.lineTo (92.0f, 56.0f + 0.15f * open);
    mouth.lineTo (116.0f, 65.0f + open);
    mouth.lineTo (88.0f, 75.0f + 0.2f * open);
    mouth.closeSubPath();

    juce::Path frog (body);
    frog.addPath (eyes);
    frog.addPath (mouth);
    frog.applyTransform (juce::AffineTransform::translation (fx, fy));

    g.setColour (juce::Colour (0xAD000000));
    g.fillPath (frog, juce::AffineTransform::translation (3.0f, 4.0f));

    g.setColour (juce::Colour (0xFFD0D8A2));
    g.fillPath (frog);

    g.setColour (juce::Colour (0xFF0C0F0D));
    g.strokePath (frog, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour (juce::Colour (0x6695A069));
    g.drawLine (fx + 38.0f, fy + 64.0f, fx + 30.0f, fy + 94.0f, 3.0f);
    g.drawLine (fx + 76.0f, fy + 104.0f, fx + 84.0f, fy + 124.0f, 4.0f);
    g.drawLine (fx + 48.0f, fy + 104.0f, fx + 40.0f, fy + 122.0f, 4.0f);

    g.setColour (juce::Colours::black);
    g.fillEllipse (fx + 48.0f, fy + 34.0f, 6.0f, 4.0f);
    g.fillEllipse (fx + 76.0f, fy + 34.0f, 6.0f, 4.0f);
}
} // namespace

FrogDisplayComponent::FrogDisplayComponent (TollivaneAudioProcessor& processor)
    : audioProcessor (processor)
{
    idleImage = juce::ImageCache::getFromMemory (BinaryData::frog_idle_png, BinaryData::frog_idle_pngSize);
    jumpImage = juce::ImageCache::getFromMemory (BinaryData::frog_jump_png, BinaryData::frog_jump_pngSize);
    lotusLeafImage = juce::ImageCache::getFromMemory (BinaryData::lotus_leaf_png, BinaryData::lotus_leaf_pngSize);
    pedalImage = juce::ImageCache::getFromMemory (BinaryData::green_pedal_png, BinaryData::green_pedal_pngSize);

    startTimer (33);
}

FrogDisplayComponent::~FrogDisplayComponent() = default;

void FrogDisplayComponent::timerCallback()
{
    // With its X display gone nobody sees a frame: stop rather than paint for no one.
    if (DisplayConnectionGuard::connectionLost())
    {
        stopTimer();
        return;
    }

    float target = 0.0f;

    if (audioProcessor.currentInputMode.load (std::memory_order_relaxed) != build::audioMode)
    {
        // A held note always shows at least a quarter of the activity.
        if (audioProcessor.anyNoteHeld.load())
        {
            const float v = audioProcessor.dsp.lastNoteVelocity.load();
            target = v < 0.25f ? 0.25f : std::min (v, 1.0f);
        }
    }
    else
    {
        const float raw = 1.6f * audioProcessor.inputPeak.load() + 4.5f * audioProcessor.croakActivity.load();
        target = raw < 0.0f ? 0.0f : std::min (raw, 1.0f);

        if (target < 0.01f)
            target = 0.0f;
    }

    level += (target - level) * (target > level ? 0.48f : 0.30f);

    if (level < 0.02f && target < 0.001f)
        level = 0.0f;

    // Only the sine reads the phase, so it is kept within one turn: a phase that only grew would
    // round its steps ever coarser and, after about a week open, stop the frog.
    phase = std::fmod (phase + (double) (0.2f * level + 0.18f), juce::MathConstants<double>::twoPi);

    const float goal = (std::max ((float) std::sin (phase), 0.0f) * 0.45f + 0.55f) * level;
    hop += (goal - hop) * (goal > hop ? 0.38f : 0.55f);

    if (hop < 0.02f && level <= 0.0f)
        hop = 0.0f;

    // Only the frog moves: repaint the rows where it was and where it is now, and nothing while it
    // stands still. The display is not opaque, so every repainted pixel costs the panel under it too.
    const auto pose = currentPose();

    if (pose != requestedPose)
    {
        repaint (rowsCoveredBy (requestedPose));
        repaint (rowsCoveredBy (pose));
        requestedPose = pose;
    }
}

void FrogDisplayComponent::resized()
{
    // A new size repaints everything anyway.
    requestedPose = currentPose();
}

FrogDisplayComponent::FrogPose FrogDisplayComponent::currentPose() const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // At rest the frog's box ends 75 px below the top of the leaf box.
    const float fx = w * 0.5f - 63.0f;
    const float fy = (h - 88.0f) - frogHeight + 75.0f - hopRange * hop;

    const auto& picture = level > jumpThreshold ? jumpImage : idleImage;

    // A picture lands on whole pixels and does not change with the level.
    if (picture.isValid())
        return { &picture, { (float) (int) fx, (float) (int) fy }, 0.0f };

    return { nullptr, { fx, fy }, level };
}

juce::Rectangle<int> FrogDisplayComponent::rowsCoveredBy (const FrogPose& pose) const
{
    // Whole rows of the display: how a scaled picture's pixels round depends on where each
    // painted run of a row starts and ends, so rows repainted whole come out exactly as in a
    // repaint of the whole display. The margin holds the vector frog's outline and shadow.
    const auto top = (int) std::floor (pose.position.y - 2.0f);
    const auto bottom = (int) std::ceil (pose.position.y + frogHeight + 2.0f);
    return { 0, top, getWidth(), bottom - top };
}

void FrogDisplayComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    if (pedalImage.isValid())
    {
        g.setOpacity (1.0f);
        // Stays in force for the leaf and frog pictures below.
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (pedalImage, { 0.0f, 0.0f, w, h }, juce::RectanglePlacement::stretchToFit);
    }
    else
    {
        g.setColour (juce::Colour (0xFF242B23));
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 16.0f);
    }

    g.setOpacity (1.0f);

    const float lx = w * 0.5f - 79.0f;
    const float ly = h - 88.0f;

    if (lotusLeafImage.isValid())
        drawPictureInBox (g, lotusLeafImage, lx, ly, leafWidth, leafHeight);
    else
        drawVectorLilyPad (g, lx, ly);

    g.setOpacity (1.0f);
    const auto pose = currentPose();

    if (pose.picture != nullptr)
        drawPictureInBox (g, *pose.picture, pose.position.x, pose.position.y, frogWidth, frogHeight);
    else
        drawVectorFrog (g, pose.position.x, pose.position.y, pose.mouth);

    if (! pedalImage.isValid())
    {
        g.setColour (juce::Colour (0xD16E875D));
        g.drawRoundedRectangle (1.0f, 1.0f, std::max (w - 2.0f, 0.0f), std::max (h - 2.0f, 0.0f), 15.0f, 1.6f);
    }
}
} // namespace tollivane
