#pragma once

#include "EngineMath.h"
#include "StateVariableFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>

namespace tollivane
{
// The Audio-mode frog voice: turns whatever arrives on the input into a croaking voice.
class AudioFrogFX
{
public:
    using Filter = StateVariableFilter;

    // Element 0 serves channel 0, element 1 every other channel.
    using FilterPair = std::array<Filter, 2>;

    void prepare (const juce::dsp::ProcessSpec& processSpec);
    void reset();

    // Runs every sample of every channel through the effect, in place. Until it has been
    // prepared with a usable sample rate (finite and above zero) the buffer is left as it is.
    void process (juce::AudioBuffer<float>& buffer,
                  float inputGainDb,
                  float autoLevel,
                  float mix,
                  float warble,
                  float frogAmount,
                  float modWheel,
                  bool modWheelTouched);

    // Length of the Warp delay, in samples, for the current modulation state.
    double warpDelaySamples (float frog, float warpShape) const noexcept;

    double sampleRate = 44100.0;
    float croakActivity = 0.0f;
    float referenceLevel = 0.08f;
    float detectorMeanSquare = 0.0f;
    float detectorEnvelope = 0.0f;
    float detectorSlowEnvelope = 0.0f;
    float previousCroakActivity = 0.0f;
    float autoLevelGainDb = 0.0f;
    float gainedPeakFollower = 0.0f;
    float presence = 0.0f;
    float voiceAmount = 0.0f;
    float croakPulse = 0.0f;
    float croakPulseFast = 0.0f;
    float dryMeanSquare = 0.0f;
    float wetMeanSquare = 0.0f;
    float limiterGain = 1.0f;
    float croakDepth = 0.0f;
    float onset = 0.0f;
    float wobble = 0.0f;
    float wobbleTarget = 0.0f;
    float warpPull = 0.0f;
    int32_t wobbleCountdown = 0;
    float drift = 0.0f;
    float driftTarget = 0.0f;
    float warpPush = 0.0f;
    int32_t driftCountdown = 0;
    int32_t delayWriteIndex = 0;
    double lfoPhase = 0.0;
    uint32_t randomState = randomSeed;
    bool autoLevelPrimed = false;
    FilterPair bodyHighPass;
    FilterPair throatLowPass;
    FilterPair detectorHighPass;
    FilterPair detectorLowPass;
    FilterPair formant1;
    FilterPair formant2;
    FilterPair formant3;
    FilterPair formant4;
    FilterPair outputLowPass;
    juce::AudioBuffer<float> delayBuffer;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputSmoother;
};
} // namespace tollivane
