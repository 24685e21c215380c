#pragma once

#include "EngineMath.h"
#include "StateVariableFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>

namespace tollivane
{
// First-order DC blocker, y[n] = x[n] - x[n-1] + pole y[n-1]: a zero at 0 Hz and a pole just
// inside it, so that a constant goes and everything above the lowest few hertz passes.
struct DcBlocker
{
    float previousInput = 0.0f;
    float previousOutput = 0.0f;

    // The pole that puts the -3 dB point at cornerHz exactly.
    static float pole (double cornerHz, double sampleRate) noexcept;

    float process (float x, float pole) noexcept
    {
        const auto y = x - previousInput + pole * previousOutput;
        previousInput = x;
        previousOutput = y;
        return y;
    }
};

// What the frog voice remembers from one sample to the next, besides the contents of its
// filters and delay line. A default-constructed one is the state after a reset.
struct FrogVoiceState
{
    float croakActivity = 0.0f;        // smoothed croak activity, 0..1, shown by the frog
    float referenceLevel = 0.08f;      // slowly adapting detector reference level, 0.02..1
    float detectorMeanSquare = 0.0f;   // of the detector band (12 ms)
    float detectorEnvelope = 0.0f;     // saturated detector band, 3 ms up, 30 ms down
    float detectorSlowEnvelope = 0.0f; // the same, 100 ms
    float previousCroakActivity = 0.0f;
    float autoLevelGainDb = 0.0f;      // -18..24 dB
    float cachedAutoGainDb = 0.0f;     // the automatic gain that cachedAutoGain was taken from
    float cachedAutoGain = 1.0f;       // 10^(cachedAutoGainDb / 20)
    float gainedPeakFollower = 0.0f;   // input peak after the Input gain (180 ms)
    float presence = 0.0f;             // gate follower, 0..1
    float voiceAmount = 0.0f;          // how much voice colouring, 0..1 (25 ms)
    float croakPulse = 0.0f;           // peak-held onset pulse, 145 ms decay
    float croakPulseFast = 0.0f;       // peak-held onset pulse, 50 ms decay
    float dryMeanSquare = 0.0f;        // limiter, dry input (80 ms)
    float wetMeanSquare = 0.0f;        // limiter, processed signal (80 ms)
    float limiterGain = 1.0f;          // 0.5011872..1
    float croakDepth = 0.0f;           // activity scaled by presence, 0..1
    float onset = 0.0f;                // fast minus slow detector envelope, 0..1
    float wobble = 0.0f;               // random delay wobble, ms
    float wobbleTarget = 0.0f;         // ms
    float warpPull = 0.0f;             // burst envelope that shortens the delay
    int32_t wobbleCountdown = 0;       // samples until the next wobble target
    float drift = 0.0f;                // random delay drift, -1..1
    float driftTarget = 0.0f;
    float warpPush = 0.0f;             // burst envelope that lengthens the delay
    int32_t driftCountdown = 0;        // samples until the next drift target
    int32_t delayWriteIndex = 0;
    double lfoPhase = 0.0;             // sine wobble, radians, 0..2 pi
    uint32_t randomState = randomSeed;
    bool autoLevelPrimed = false;      // false: the next ungated sample sets the gain at once
    std::array<DcBlocker, 2> wetDcBlockers {}; // element 0 for channel 0, 1 for the others
};

// The Audio-mode frog voice: turns whatever arrives on the input into a croaking voice.
class AudioFrogFX : public FrogVoiceState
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

    // The instruction set the render loop runs on; either gives the same bits.
    lanes::InstructionSet instructionSet = lanes::chosenInstructionSet();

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

    // The saturator's bias leaves a constant on the processed signal, even in silence; a high-pass
    // this low takes it out, just before the output soft clip, and keeps the bias's harmonics.
    static constexpr double wetDcBlockerCornerHz = 5.0;
    float wetDcBlockerPole = 1.0f; // set by prepare

private:
    struct BlockConstants;
    struct Run;

    // Where the warped sample is read: between two neighbouring samples of the delay line.
    struct DelayTap
    {
        int index0 = 0, index1 = 0;
        float fraction = 0.0f;
    };

    // What every channel's voice chain takes from the shared stages for one sample.
    struct SampleSettings
    {
        float autoGain, presenceFactor;              // input level
        DelayTap tap;                                // Warp
        int writeIndex;                              // where this sample enters the delay line
        float pulse, fastPulse, voice;               // the control values A, B and V
        float drive, bias;                           // the asymmetric saturator
        float level, formant3Weight, formant4Weight; // the formant mix
        float outGain;                               // output ramp
    };

    float followAutoLevel (float peak, const BlockConstants& block) noexcept;
    float followPresence (float peak, float autoGain, const BlockConstants& block) noexcept;
    float followDetector (const float* const* channels, int numChannels, int i, float autoGain,
                          float presenceFactor, const BlockConstants& block) noexcept;
    float followCroakActivity (float rms, float presenceFactor, const BlockConstants& block) noexcept;
    void raiseCroakPulses (float activityRise, const BlockConstants& block) noexcept;
    void followWarpBursts (const BlockConstants& block) noexcept;
    double advanceLfo (const BlockConstants& block) noexcept;
    double warpDelaySamples (float frog, float warpShape, float sine) const noexcept;
    DelayTap advanceWarp (float sine, const BlockConstants& block) noexcept;
    void shapeForThisSample (SampleSettings& settings, const BlockConstants& block) noexcept;
    void followSharedStages (SampleSettings& settings, const float* const* channels, int numChannels, int i,
                             float sine, const BlockConstants& block) noexcept;
    void configureFixedFilters (const BlockConstants& block) noexcept;

    float limitAndMix (float x, float wet, float outGain, const BlockConstants& block) noexcept;
};
} // namespace tollivane
