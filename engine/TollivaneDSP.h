#pragma once

#include "AudioFrogFX.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>

namespace tollivane
{
// The eight-voice frog synthesiser, with the Audio-mode effect held alongside it.
class TollivaneDSP
{
public:
    TollivaneDSP();

    // Sets the rate and the output ramp, prepares the effect and the voice filters, then resets.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset();
    void handleMidiMessage (const juce::MidiMessage& message, float glideTimeMs, float pitchDirt);
    void renderSynthBlock (juce::AudioBuffer<float>& buffer,
                           int startSample,
                           int numSamples,
                           float glideTimeMs,
                           float frogAmount,
                           float pitchDirt);

    double sampleRate = 44100.0;
    float modWheel = 0.0f;
    bool modWheelTouched = false;
    std::atomic<float> lastNoteVelocity { 0.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputSmoother;
    AudioFrogFX audioFrogFX;
};
} // namespace tollivane
