#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TollivaneAudioProcessor;

namespace tollivane
{
// The animated frog on its leaf. A 33 ms timer turns what the engine last published into a
// smoothed activity and a hop height, and asks for a repaint of the frog only when what it draws
// has changed; any picture that fails to decode is drawn as vectors.
class FrogDisplayComponent : public juce::Component,
                             public juce::Timer
{
public:
    explicit FrogDisplayComponent (TollivaneAudioProcessor& processor);
    ~FrogDisplayComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // One animation step; runs every 33 ms on the message thread.
    void timerCallback() override;

protected:
    TollivaneAudioProcessor& audioProcessor;

    // Null when the embedded picture does not decode.
    juce::Image idleImage;
    juce::Image jumpImage;
    juce::Image lotusLeafImage;
    juce::Image pedalImage;

    float level = 0.0f; // smoothed activity, 0..1
    float hop = 0.0f;   // hop height, 0..1; the frog rises 120 px at 1
    double phase = 0.0; // hop oscillation in radians, kept within one turn

private:
    // What paint draws of the frog, the only part that moves.
    struct FrogPose
    {
        const juce::Image* picture; // null: the vector frog
        juce::Point<float> position;
        float mouth;                // the level the vector frog opens its mouth to; 0 for a picture

        bool operator== (const FrogPose& other) const noexcept
        {
            return picture == other.picture && position == other.position && mouth == other.mouth;
        }
        bool operator!= (const FrogPose& other) const noexcept { return ! operator== (other); }
    };

    FrogPose currentPose() const;
    juce::Rectangle<int> rowsCoveredBy (const FrogPose& pose) const;

    FrogPose requestedPose {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrogDisplayComponent)
};
} // namespace tollivane
