#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

namespace tollivane
{
// The Audio-mode frog voice: turns whatever arrives on the input into a croaking voice.
class AudioFrogFX
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset();
    void process (juce::AudioBuffer<float>& buffer,
                  float inputGainDb,
                  float autoLevel,
                  float mix,
                  float warble,
                  float frogAmount,
                  float modWheel,
                  bool modWheelTouched);

    double sampleRate = 44100.0;
    float croakActivity = 0.0f;
};
} // namespace tollivane
