#include "AudioFrogFX.h"

#include "LaneMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The lanes travel by value only between functions inlined into one another.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tollivane
{
namespace
{
inline float unipolar (float u) noexcept
{
    return u * 0.5f + 0.5f;
}

inline float smoothing (double seconds, double sampleRate) noexcept
{
    return static_cast<float> (onePoleCoefficient (seconds, sampleRate));
}

inline float decay (double seconds, double sampleRate) noexcept
{
    return static_cast<float> (decayFactor (seconds, sampleRate));
}

// Channel 0 has state of its own; every other channel shares the second.
inline size_t stateIndex (int channel) noexcept
{
    return channel == 0 ? 0 : 1;
}

// The smallest float whose level, 20 log10 of it, is above levelDb: so that comparing a level
// with a threshold takes one comparison of the linear value, with the same outcome (the
// logarithm only rises with its argument).
float smallestAbove (float levelDb) noexcept
{
    const auto above = [levelDb] (float value) { return 20.0f * std::log10 (value) > levelDb; };
    auto value = std::pow (10.0f, levelDb / 20.0f);

    while (above (value))
        value = std::nextafter (value, 0.0f);

    while (! above (value))
        value = std::nextafter (value, 1.0f);

    return value;
}

const float gateOpenPeak = smallestAbove (-60.0f);
const float presentLevel = smallestAbove (-52.0f);

// The detector band's RMS above which the reference level follows it; the same figure as
// onsetThreshold, but a level, not an onset.
constexpr float referenceFollowRms = 0.006f;

// One step around a ring of `length`, or one turn back into it.
inline int wrap (int index, int length) noexcept
{
    return index >= length ? index - length : index;
}

inline float gainedPeak (const float* const* channels, int numChannels, int i, float gain) noexcept
{
    float peak = 0.0f;

    for (int c = 0; c < numChannels; ++c)
        peak = std::max (peak, std::abs (channels[c][i] * gain));

    return peak;
}

// Cutoffs are held below Nyquist (which only matters below about 9.3 kHz): past it the
// filter's tangent turns negative and the filter runs away.
inline void configure (AudioFrogFX::Filter& filter, float cutoff, float resonance, float maxCutoff) noexcept
{
    filter.setCutoffAndResonance (std::min (cutoff, maxCutoff), resonance);
}

// Both elements of a pair always hold the same settings: one computes them for both.
inline void configure (AudioFrogFX::FilterPair& pair, float cutoff, float resonance, float maxCutoff) noexcept
{
    configure (pair[0], cutoff, resonance, maxCutoff);
    pair[1].copySettingsFrom (pair[0]);
}

struct FilterSlot
{
    AudioFrogFX::FilterPair AudioFrogFX::*pair;
    FilterType type;
};

const FilterSlot filterSlots[] = {
    { &AudioFrogFX::bodyHighPass, FilterType::highPass },    { &AudioFrogFX::throatLowPass, FilterType::lowPass },
    { &AudioFrogFX::detectorHighPass, FilterType::highPass }, { &AudioFrogFX::detectorLowPass, FilterType::lowPass },
    { &AudioFrogFX::formant1, FilterType::lowPass },          { &AudioFrogFX::formant2, FilterType::bandPass },
    { &AudioFrogFX::formant3, FilterType::bandPass },         { &AudioFrogFX::formant4, FilterType::bandPass },
    { &AudioFrogFX::outputLowPass, FilterType::lowPass },
};
} // namespace

// Everything that stays the same for a whole call of process.
struct AudioFrogFX::BlockConstants
{
    // The controls, clamped to their ranges (Frog is kept in range by its parameter).
    float gain;      // Input, linear
    float mix;
    float warp;      // Warp amount, 0..1
    float warpShape; // warp^0.6
    float frog;
    float modTerm;   // the mod wheel's push on the voice amount
    bool autoLevelOn;
    bool warpOn;

    // One-pole coefficients k(tau) and per-sample decays e(tau).
    float kPeak, kLevelDown, kLevelUp, kPresenceUp, kPresenceDown;
    float kDetector, kEnvelopeUp, kEnvelopeDown, kSlowEnvelope, kReference, kCroakUp, kCroakDown;
    float kVoice, kLimiterMeans, kLimiterDown, kLimiterUp;
    float pulseDecay, pulseFastDecay, quietWobbleDecay;

    // Warp modulation.
    float pushDecay, pullDecay, kDrift, kWobble;
    double lfoIncrement;
    float* delayLines[2];
    int delayLength;

    // Voice shaping, the parts that follow Frog alone.
    float maxCutoff, inputDrive, positiveScale, negativeDrive, formant2Mix, throatMix;

    BlockConstants (AudioFrogFX& fx, float inputGainDb, float autoLevel, float mixAmount, float warble,
                    float frogAmount, float modWheel, bool modWheelTouched) noexcept
        : gain (std::pow (10.0f, std::clamp (inputGainDb, -18.0f, 24.0f) / 20.0f)),
          mix (std::clamp (mixAmount, 0.0f, 1.0f)),
          warp (std::clamp (warble, 0.0f, 1.0f)),
          warpShape (std::pow (warp, 0.6f)),
          frog (frogAmount),
          modTerm (modWheelTouched ? std::clamp (modWheel, 0.0f, 1.0f) * 0.25f : 0.0f),
          autoLevelOn (autoLevel > 0.5f),
          warpOn (warp > 0.001f)
    {
        const auto sr = fx.sampleRate;
        kPeak = smoothing (0.18, sr);
        kLevelDown = smoothing (0.07, sr);
        kLevelUp = smoothing (4.0, sr);
        kPresenceUp = smoothing (0.006, sr);
        kPresenceDown = smoothing (0.12, sr);
        kDetector = smoothing (0.012, sr);
        kEnvelopeUp = smoothing (0.003, sr);
        kEnvelopeDown = smoothing (0.03, sr);
        kSlowEnvelope = smoothing (0.1, sr);
        kReference = smoothing (1.2, sr);
        kCroakUp = smoothing (0.01, sr);
        kCroakDown = smoothing (0.14, sr);
        kVoice = smoothing (0.025, sr);
        kLimiterMeans = smoothing (0.08, sr);
        kLimiterDown = smoothing (0.2, sr);
        kLimiterUp = smoothing (0.85, sr);
        pulseDecay = decay (0.145, sr);
        pulseFastDecay = decay (0.05, sr);
        quietWobbleDecay = decay (0.12, sr);

        pushDecay = decay (0.05 * warp + 0.04, sr);
        pullDecay = decay (0.055 * warp + 0.07, sr);
        kDrift = smoothing (0.035 * warp + 0.07, sr);
        kWobble = smoothing (0.018 * warp + 0.022, sr);

        // Below about 11 Hz one step of the sine would pass a whole turn; keep the phase within one.
        lfoIncrement = (7.0 + 4.0 * frog) * twoPi / sr;

        if (! (lfoIncrement < twoPi))
            lfoIncrement = std::isfinite (lfoIncrement) ? std::fmod (lfoIncrement, twoPi) : 0.0;

        delayLines[0] = fx.delayBuffer.getWritePointer (0);
        delayLines[1] = fx.delayBuffer.getWritePointer (1);
        delayLength = fx.delayBuffer.getNumSamples();

        maxCutoff = static_cast<float> (maximumCutoffPerRate * sr);
        inputDrive = 0.95f + 0.2f * frog;
        positiveScale = 0.86f - 0.1f * frog;
        negativeDrive = 1.22f + 0.46f * frog;
        formant2Mix = 0.18f + 0.24f * frog;
        throatMix = 0.78f - 0.22f * frog;
    }
};

// The shared stages of a run of samples go first, then those samples' voice chains, stage by
// stage: each stage takes every channel and sample of the run before the next stage begins. A
// stage's state (a filter, a delay line, the limiter) still sees them in the order of the
// sample loop, sample by sample and channel by channel, while the stages' tanh and the moving
// formants' coefficients are taken in lanes, for eight at once.
//
// The voice chain of one channel sample x, in order (frog, gain and the settings of the sample
// as in shapeForThisSample):
//   drive       t = tanh(presenceFactor * x * gain * autoGain * (0.95 + 0.2 frog)), into the delay line
//   delay tap   y = the delay line at the Warp's position, linearly interpolated (t when Warp is off)
//   filters     lp = throatLowPass(y), hp = bodyHighPass(y)
//   saturator   s = tanh((hp + bias) * drive) - 0.68 tanh(bias * drive),
//               then s * (0.86 - 0.1 frog) where s >= 0, else tanh(s * (1.22 + 0.46 frog))
//   formants    q = tanh(0.34 s + 0.48 f1(s) - (0.18 + 0.24 frog) f2(s) + c3 f3(s) + c4 f4(s)) * level
//                   + lp * (0.78 - 0.22 frog)
//   quantiser   z = tanh(round(q * steps) / steps * 1.0125), steps = 2^15.125
//   output      wet = tanh(1.3335215 * dcBlocker(outputLowPass(z))), the saturator's constant
//               taken out (first-order high-pass, 5 Hz) before +2.5 dB into the soft clip, so
//               that the clip bounds what comes out and silence still gives silence
//   limiter     one gain for all channels, keeping wet within +3 dB of the dry input
//   mix         out = (wet * limiterGain * mix + x * (1 - mix)) * outGain
// Each stage's array below holds the stage's argument until its tanh turns it into the result.
struct AudioFrogFX::Run
{
    static constexpr int maxLength = 32; // samples; a multiple of the lanes
    static constexpr int capacity = 64;  // channel samples; a multiple of the lanes
    static constexpr int width = static_cast<int> (lanes::count);

    // Formants 1, 3 and 4 move with every sample: their settings, formant by formant.
    static constexpr int numMoving = 3;
    using MovingArray = std::array<float, numMoving * maxLength>;

    AudioFrogFX& fx;
    const BlockConstants& block;

    std::array<SampleSettings, maxLength> samples {};
    std::array<double, maxLength> lfoPhase {};  // the sine wobble's phase plus warpSinePhaseOffset
    std::array<float, maxLength> sine {};       // its sine
    std::array<float, maxLength> biasOffset {}; // the saturator's offset, 0.68 tanh(bias drive)
    MovingArray cutoff {}, resonance {}, g {}, R2 {}, h {};

    // One element per channel sample, in the order of the sample loop.
    int count = 0;
    std::array<int, capacity> sample {}, channel {};
    std::array<float, capacity> dry {};       // x, the input as it arrived
    std::array<float, capacity> driven {};    // t
    std::array<float, capacity> throat {};    // lp
    std::array<float, capacity> saturated {}; // s
    std::array<float, capacity> voiced {};    // q, the formants' blend and the throat
    std::array<float, capacity> quantised {}; // z
    std::array<float, capacity> wet {};       // the processed signal, before the limiter

    Run (AudioFrogFX& effect, const BlockConstants& constants) noexcept : fx (effect), block (constants) {}

    static int roundUpToLanes (int length) noexcept { return (length + width - 1) / width * width; }

    template <size_t size>
    TOLLIVANE_LANES static void tanhAll (std::array<float, size>& values, int length) noexcept
    {
        for (int i = 0; i < length; i += width)
            lanes::store (&values[(size_t) i], lanes::tanh (lanes::load (&values[(size_t) i])));
    }

    const SampleSettings& settingsOf (int e) const noexcept { return samples[(size_t) sample[(size_t) e]]; }

    TOLLIVANE_LANES void process (float* const* channels, int numChannels, int numSamples) noexcept
    {
        // As many samples as fit the elements, at least one.
        const int runLength = std::clamp (capacity / std::max (1, numChannels), 1, maxLength);

        for (int start = 0; start < numSamples; start += runLength)
        {
            const int length = std::min (runLength, numSamples - start);

            // The sine wobble's phases step on their own: their sines are taken first, in lanes.
            if (block.warpOn && numChannels > 0)
            {
                for (int k = 0; k < length; ++k)
                    lfoPhase[(size_t) k] = fx.advanceLfo (block) + warpSinePhaseOffset;

                for (int k = 0; k < length; k += width)
                    lanes::store (&sine[(size_t) k], lanes::toFloats (lanes::sin (lanes::load (&lfoPhase[(size_t) k]))));
            }

            for (int k = 0; k < length; ++k)
                fx.followSharedStages (samples[(size_t) k], channels, numChannels, start + k, sine[(size_t) k], block);

            finishSettings (length);
            const int elements = length * numChannels;

            for (int first = 0; first < elements; first += capacity)
            {
                count = std::min (capacity, elements - first);

                for (int e = 0; e < count; ++e)
                {
                    sample[(size_t) e] = (first + e) / numChannels;
                    channel[(size_t) e] = (first + e) % numChannels;
                    dry[(size_t) e] = channels[channel[(size_t) e]][start + sample[(size_t) e]];
                }

                driveAndDelay();
                saturate();
                formantsAndQuantiser();
                outputStages (channels, start);
            }

            // The formants end on the last sample's settings, with or without channels to run.
            setFormants (length - 1);
        }
    }

    // The saturator's offset and the moving formants' settings and coefficients of every sample.
    TOLLIVANE_LANES void finishSettings (int length) noexcept
    {
        const auto frog = block.frog;

        for (int k = 0; k < length; ++k)
        {
            const auto& s = samples[(size_t) k];
            biasOffset[(size_t) k] = s.bias * s.drive;

            const auto pulse = s.pulse, fastPulse = s.fastPulse, voice = s.voice;
            const float cutoffs[numMoving] = { 1050.0f + 2050.0f * voice + 260.0f * frog + 260.0f * pulse + 220.0f * fastPulse,
                                               1300.0f + 520.0f * voice + 110.0f * frog + 180.0f * pulse + 120.0f * fastPulse,
                                               660.0f + 260.0f * voice + 80.0f * frog + 100.0f * pulse };
            const float resonances[numMoving] = { 0.7f + 0.36f * frog + 0.12f * pulse + 0.08f * fastPulse,
                                                  1.25f + 0.98f * frog + 0.32f * voice + 0.18f * pulse + 0.12f * fastPulse,
                                                  1.05f + 0.78f * frog + 0.18f * (1.0f - voice) + 0.1f * pulse };

            for (int m = 0; m < numMoving; ++m)
            {
                const auto j = (size_t) (m * maxLength + k);
                cutoff[j] = std::min (cutoffs[m], block.maxCutoff);
                resonance[j] = resonances[m];
            }
        }

        const int laneLength = roundUpToLanes (length);

        for (int k = 0; k < laneLength; k += width)
            lanes::store (&biasOffset[(size_t) k], 0.68f * lanes::tanh (lanes::load (&biasOffset[(size_t) k])));

        for (int m = 0; m < numMoving; ++m)
        {
            for (int k = 0; k < laneLength; k += width)
            {
                const auto j = (size_t) (m * maxLength + k);
                const auto c = FilterCoefficients<lanes::Floats>::compute (lanes::load (&cutoff[j]), lanes::load (&resonance[j]), fx.sampleRate);
                lanes::store (&g[j], c.g);
                lanes::store (&R2[j], c.R2);
                lanes::store (&h[j], c.h);
            }
        }
    }

    void setFormants (int k) noexcept
    {
        FilterPair* const moving[numMoving] = { &fx.formant1, &fx.formant3, &fx.formant4 };

        for (int m = 0; m < numMoving; ++m)
        {
            const auto j = (size_t) (m * maxLength + k);

            for (auto& filter : *moving[m])
                filter.setCutoffAndResonance (cutoff[j], resonance[j], { g[j], R2[j], h[j] });
        }
    }

    // The input drive, through the delay line to the Warp tap, then the throat and body filters.
    TOLLIVANE_LANES void driveAndDelay() noexcept
    {
        for (int e = 0; e < count; ++e)
        {
            const auto& s = settingsOf (e);
            driven[(size_t) e] = s.presenceFactor * dry[(size_t) e] * block.gain * s.autoGain * block.inputDrive;
        }

        tanhAll (driven, count);

        for (int e = 0; e < count; ++e)
        {
            const auto& s = settingsOf (e);
            const auto W = stateIndex (channel[(size_t) e]);
            auto* const delayLine = block.delayLines[W];
            const auto t = driven[(size_t) e];
            delayLine[s.writeIndex] = t;

            const auto& tap = s.tap;
            const auto y = block.warpOn ? delayLine[tap.index0] + (delayLine[tap.index1] - delayLine[tap.index0]) * tap.fraction : t;
            throat[(size_t) e] = fx.throatLowPass[W].processAll (y).lowPass;
            saturated[(size_t) e] = (fx.bodyHighPass[W].processAll (y).highPass + s.bias) * s.drive;
        }
    }

    // Asymmetric saturator of the body; the bias leaves a small offset, even in silence, that
    // the DC blocker takes out just before the output soft clip.
    TOLLIVANE_LANES void saturate() noexcept
    {
        tanhAll (saturated, count);

        for (int e = 0; e < count; ++e)
            saturated[(size_t) e] -= biasOffset[(size_t) sample[(size_t) e]];

        for (int e = 0; e < count; e += width)
        {
            const auto s = lanes::load (&saturated[(size_t) e]);
            lanes::store (&saturated[(size_t) e], s >= 0.0f ? s * block.positiveScale : lanes::tanh (s * block.negativeDrive));
        }
    }

    TOLLIVANE_LANES void formantsAndQuantiser() noexcept
    {
        int configured = -1;

        for (int e = 0; e < count; ++e)
        {
            if (sample[(size_t) e] != configured)
            {
                configured = sample[(size_t) e];
                setFormants (configured);
            }

            const auto& s = settingsOf (e);
            const auto W = stateIndex (channel[(size_t) e]);
            const auto x = saturated[(size_t) e];
            const auto f1 = fx.formant1[W].processAll (x).lowPass;
            const auto f2 = fx.formant2[W].processAll (x).bandPass;
            const auto f3 = fx.formant3[W].processAll (x).bandPass;
            const auto f4 = fx.formant4[W].processAll (x).bandPass;
            voiced[(size_t) e] = 0.34f * x + 0.48f * f1 - block.formant2Mix * f2 + s.formant3Weight * f3 + s.formant4Weight * f4;
        }

        tanhAll (voiced, count);

        for (int e = 0; e < count; ++e)
        {
            const auto& s = settingsOf (e);
            voiced[(size_t) e] = voiced[(size_t) e] * s.level + throat[(size_t) e] * block.throatMix;
            quantised[(size_t) e] = lanes::nearest (voiced[(size_t) e] * effectQuantiserSteps) / effectQuantiserSteps * 1.0125f;
        }

        tanhAll (quantised, count);
    }

    // The output low-pass, the DC blocker and the soft clip, then the limiter and the mix. The
    // blocker goes inside the clip: after it, a high-pass would let the steps of a clipped,
    // lopsided signal overshoot the clip's bound.
    TOLLIVANE_LANES void outputStages (float* const* channels, int start) noexcept
    {
        const auto pole = fx.wetDcBlockerPole;

        for (int e = 0; e < count; ++e)
        {
            const auto W = stateIndex (channel[(size_t) e]);
            const auto lowPassed = fx.outputLowPass[W].processAll (quantised[(size_t) e]).lowPass;
            wet[(size_t) e] = 1.3335215f * fx.wetDcBlockers[W].process (lowPassed, pole);
        }

        tanhAll (wet, count);

        for (int e = 0; e < count; ++e)
            channels[channel[(size_t) e]][start + sample[(size_t) e]] = fx.limitAndMix (dry[(size_t) e], wet[(size_t) e], settingsOf (e).outGain, block);
    }
};

void AudioFrogFX::prepare (const juce::dsp::ProcessSpec& processSpec)
{
    sampleRate = processSpec.sampleRate;

    // The filters and the delay line need a real rate; without one, process leaves audio alone.
    const bool usableRate = isUsableSampleRate (sampleRate);

    outputSmoother.reset (usableRate ? outputRampSteps (sampleRate) : 0);
    outputSmoother.setCurrentAndTargetValue (1.0f);

    delayBuffer.setSize (2, usableRate ? static_cast<int> (std::ceil (0.04 * sampleRate)) + 4 : 0);

    if (usableRate)
    {
        wetDcBlockerPole = DcBlocker::pole (wetDcBlockerCornerHz, sampleRate);

        for (const auto& slot : filterSlots)
        {
            for (auto& filter : this->*slot.pair)
            {
                filter.prepare (sampleRate);
                filter.setType (slot.type);
            }
        }
    }

    reset();
}

void AudioFrogFX::reset()
{
    static_cast<FrogVoiceState&> (*this) = FrogVoiceState {};

    for (const auto& slot : filterSlots)
        for (auto& filter : this->*slot.pair)
            filter.reset();

    delayBuffer.clear();
    outputSmoother.setCurrentAndTargetValue (1.0f);
}

// |1 - z^-1| / |1 - p z^-1| = 1 / sqrt 2 at w = 2 pi fc / sr gives p = c - sqrt((1 - c)(3 - c)),
// c = cos w; 1 - c is taken as 2 sin^2(w / 2), which keeps its digits for corners this low.
float DcBlocker::pole (double cornerHz, double sampleRate) noexcept
{
    const auto halfSine = std::sin (juce::MathConstants<double>::pi * cornerHz / sampleRate);
    const auto oneMinusCosine = 2.0 * halfSine * halfSine;
    return static_cast<float> (1.0 - oneMinusCosine - std::sqrt (oneMinusCosine * (2.0 + oneMinusCosine)));
}

double AudioFrogFX::warpDelaySamples (float frog, float warpShape) const noexcept
{
    return warpDelaySamples (frog, warpShape, static_cast<float> (std::sin (lfoPhase + warpSinePhaseOffset)));
}

// The same, with the sine of the phase taken beforehand (in lanes, for a run of samples).
double AudioFrogFX::warpDelaySamples (float frog, float warpShape, float sine) const noexcept
{
    const auto wp = warpShape;
    const auto m1 = std::clamp (onset + 0.35f * warpPush, 0.0f, 1.0f);
    const auto m2 = std::clamp (0.04f + 0.18f * croakDepth, 0.0f, 1.0f);

    const auto offsetMs = std::clamp (wobble * (0.12f + 0.88f * m2)
                                          + drift * m2 * (0.03f + 0.34f * wp) * (1.0f + 0.08f * frog)
                                          + warpPush * m1 * (0.9f + 8.2f * wp) * (1.0f + 0.2f * frog)
                                          - warpPull * (0.18f + 1.8f * wp) * (1.0f + 0.12f * frog)
                                          + sine * croakDepth * 0.006f * wp,
                                      -5.5f,
                                      6.5f);

    const auto delay = (offsetMs + 8.0f + 2.0f * frog) * 0.001 * sampleRate;
    const auto longest = static_cast<double> (delayBuffer.getNumSamples() - 3);

    // At least one sample, so the sample written this step is never the one read.
    return std::max (1.0, std::min (delay, longest));
}

// Input level: the automatic gain for this sample (linear), from the peak after the Input gain.
float AudioFrogFX::followAutoLevel (float peak, const BlockConstants& block) noexcept
{
    gainedPeakFollower = follow (gainedPeakFollower, peak, block.kPeak);

    if (! block.autoLevelOn)
    {
        autoLevelPrimed = false;
        autoLevelGainDb = follow (autoLevelGainDb, 0.0f, block.kLevelDown);
    }
    else if (peak >= gateOpenPeak) // above -60 dB
    {
        const auto levelDb = std::max (-100.0f, 20.0f * std::log10 (std::max (1.0e-6f, std::max (peak, gainedPeakFollower))));
        const auto target = std::clamp (-16.0f - levelDb, -18.0f, 24.0f);

        if (! autoLevelPrimed)
            autoLevelGainDb = target;
        else
            autoLevelGainDb = follow (autoLevelGainDb, target, target < autoLevelGainDb ? block.kLevelDown : block.kLevelUp);

        autoLevelPrimed = true;
    }
    else
    {
        // Gated: a boost fades out, a cut is held for when the signal returns.
        autoLevelPrimed = false;
        autoLevelGainDb = follow (autoLevelGainDb, std::min (0.0f, autoLevelGainDb), block.kLevelDown);
    }

    // The gain rests between movements: its power of ten is taken only when it moves.
    if (autoLevelGainDb != cachedAutoGainDb)
    {
        cachedAutoGainDb = autoLevelGainDb;
        cachedAutoGain = std::pow (10.0f, autoLevelGainDb / 20.0f);
    }

    return cachedAutoGain;
}

// The presence gate; returns the factor that scales the processed signal, 0.08..1.
float AudioFrogFX::followPresence (float peak, float autoGain, const BlockConstants& block) noexcept
{
    const auto target = peak * autoGain >= presentLevel ? 1.0f : 0.0f; // above -52 dB
    presence = follow (presence, target, target > presence ? block.kPresenceUp : block.kPresenceDown);
    return 0.08f + 0.92f * presence;
}

// The 95 Hz to 2.2 kHz detector band with its envelopes and the onset; returns the band's RMS.
float AudioFrogFX::followDetector (const float* const* channels, int numChannels, int i, float autoGain,
                                   float presenceFactor, const BlockConstants& block) noexcept
{
    float detector = 0.0f;

    for (int c = 0; c < numChannels; ++c)
    {
        const auto W = stateIndex (c);
        const auto band = detectorLowPass[W].processSample (detectorHighPass[W].processSample (channels[c][i] * block.gain * autoGain));
        detector = std::max (detector, 13.335215f * std::abs (band)); // +22.5 dB
    }

    detectorMeanSquare = follow (detectorMeanSquare, detector * detector, block.kDetector);
    const auto saturated = std::clamp (tanhSingle (detector), 0.0f, 1.0f);
    detectorEnvelope = follow (detectorEnvelope, saturated, saturated > detectorEnvelope ? block.kEnvelopeUp : block.kEnvelopeDown);
    const auto rms = std::sqrt (std::max (0.0f, detectorMeanSquare));
    detectorSlowEnvelope = follow (detectorSlowEnvelope, saturated, block.kSlowEnvelope);
    onset = std::clamp ((detectorEnvelope - detectorSlowEnvelope) * presenceFactor, 0.0f, 1.0f);
    return rms;
}

// The croak activity against the adapting reference level; returns how much it rose.
float AudioFrogFX::followCroakActivity (float rms, float presenceFactor, const BlockConstants& block) noexcept
{
    if (rms > referenceFollowRms && presence > 0.35f)
        referenceLevel = std::clamp (referenceLevel + (rms - referenceLevel) * block.kReference, 0.02f, 1.0f);

    auto ratio = std::clamp (rms / std::max (0.02f, referenceLevel), 0.0f, 2.0f);
    ratio = ratio / (ratio + 0.55f);
    const auto activity = std::clamp (presenceFactor * ratio, 0.0f, 1.0f);
    croakActivity = std::clamp (follow (croakActivity, activity, activity > croakActivity ? block.kCroakUp : block.kCroakDown), 0.0f, 1.0f);

    const auto rise = croakActivity - previousCroakActivity;
    previousCroakActivity = croakActivity;
    return rise;
}

void AudioFrogFX::raiseCroakPulses (float activityRise, const BlockConstants& block) noexcept
{
    const auto frog = block.frog;

    if (onset > onsetThreshold)
    {
        const auto v = onset * (1.55f * frog + 0.1f) * 1.15f;
        croakPulse = std::max (croakPulse, std::clamp (0.82f * v, 0.0f, 1.0f));
        croakPulseFast = std::max (croakPulseFast, std::clamp (1.25f * v, 0.0f, 1.0f));
    }
    else if (activityRise > 0.01f)
    {
        croakPulse = std::min (1.0f, croakPulse + activityRise * (1.8f * frog + 0.2f));
    }

    croakPulse *= block.pulseDecay;
    croakPulseFast *= block.pulseFastDecay;
}

// Onsets raise bursts that push and pull the Warp delay; in quiet the bursts and wobble die away.
void AudioFrogFX::followWarpBursts (const BlockConstants& block) noexcept
{
    if (block.warpOn && onset > onsetThreshold)
    {
        const auto u = nextRandom (randomState);
        const auto burst = std::clamp (2.2f * onset, 0.0f, 1.0f) * (0.78f + 0.22f * unipolar (u)) * block.warpShape;
        warpPush = std::max (warpPush, burst);
        warpPull = std::max (warpPull, (0.12f * block.frog + 0.18f) * burst);
    }

    warpPush *= block.pushDecay;
    warpPull *= block.pullDecay;

    if (presence < 0.12f)
    {
        warpPush *= 0.92f;
        warpPull *= 0.92f;
        wobble *= block.quietWobbleDecay;
        wobbleTarget *= block.quietWobbleDecay;
    }
}

// The sine wobble's phase, one step on.
double AudioFrogFX::advanceLfo (const BlockConstants& block) noexcept
{
    lfoPhase += block.lfoIncrement;

    if (lfoPhase >= twoPi)
        lfoPhase -= twoPi;

    return lfoPhase;
}

// One step of the random drift and wobble segments; returns where to read the delay.
AudioFrogFX::DelayTap AudioFrogFX::advanceWarp (float sine, const BlockConstants& block) noexcept
{
    const auto sr = sampleRate;

    if (driftCountdown <= 0)
    {
        const auto [u1, u2] = nextRandomPair (randomState);
        driftTarget = u1;
        driftCountdown = static_cast<int32_t> ((0.055 + 0.235 * unipolar (u2)) * sr);
    }

    if (wobbleCountdown <= 0)
    {
        const auto [u3, u4] = nextRandomPair (randomState);
        wobbleCountdown = static_cast<int32_t> ((0.12 + 0.23 * unipolar (u3)) * sr);
        wobbleTarget = u4 * 0.34f * block.warpShape;
    }

    --driftCountdown;
    --wobbleCountdown;

    drift = follow (drift, driftTarget, block.kDrift);
    wobble = follow (wobble, wobbleTarget * croakDepth, block.kWobble);

    // delay <= N - 3, so one turn of the ring brings the position back into range.
    auto position = delayWriteIndex - warpDelaySamples (block.frog, block.warpShape, sine);

    if (position < 0.0)
        position += block.delayLength;

    const auto whole = static_cast<int> (position);
    DelayTap tap;
    tap.fraction = static_cast<float> (position - whole);
    tap.index0 = wrap (whole, block.delayLength);
    tap.index1 = wrap (tap.index0 + 1, block.delayLength);
    return tap;
}

// The pulses and the voice amount colour the saturator and move three of the formants.
void AudioFrogFX::shapeForThisSample (SampleSettings& settings, const BlockConstants& block) noexcept
{
    const auto frog = block.frog;
    const auto pulse = std::clamp (croakPulse, 0.0f, 1.0f) * (0.1f + 0.9f * frog);              // A
    const auto fastPulse = std::clamp (croakPulseFast, 0.0f, 1.0f) * (0.08f + 0.92f * frog);    // B
    const auto voice = std::clamp (voiceAmount + 0.34f * pulse + 0.3f * fastPulse, 0.0f, 1.0f); // V

    settings.pulse = pulse;
    settings.fastPulse = fastPulse;
    settings.voice = voice;
    settings.drive = 1.2f + 2.35f * frog + 0.42f * voice + 0.64f * pulse + 0.46f * fastPulse;
    settings.bias = 0.035f + 0.155f * frog + 0.035f * voice + 0.04f * pulse + 0.03f * fastPulse;
    settings.level = 0.2f + 0.92f * frog + 0.36f * voice + 0.58f * pulse + 0.34f * fastPulse;
    settings.formant3Weight = (0.22f + 1.08f * voice) * (0.2f + 1.08f * frog) + 0.62f * pulse + 0.42f * fastPulse;
    settings.formant4Weight = (0.28f + 1.05f * (1.0f - voice)) * (0.2f + 0.52f * frog) + 0.18f * pulse;
}

// The limiter (one state for all channels, updated in channel order) and the dry/wet output.
TOLLIVANE_LANES float AudioFrogFX::limitAndMix (float x, float wet, float outGain, const BlockConstants& block) noexcept
{
    dryMeanSquare = follow (dryMeanSquare, x * x, block.kLimiterMeans);
    wetMeanSquare = follow (wetMeanSquare, wet * wet, block.kLimiterMeans);
    const auto dryRms = std::sqrt (std::max (0.0f, dryMeanSquare));
    const auto wetRms = std::sqrt (std::max (0.0f, wetMeanSquare));

    // Keep the processed signal within +3 dB of the dry one, pulling down by 6 dB at most.
    const auto target = dryRms > 0.001f && wetRms > 1.4125376f * dryRms
                            ? std::clamp (1.4125376f * dryRms / std::max (1.0e-6f, wetRms), 0.5011872f, 1.0f)
                            : 1.0f;
    limiterGain = follow (limiterGain, target, limiterGain > target ? block.kLimiterDown : block.kLimiterUp);

    return (wet * limiterGain * block.mix + x * (1.0f - block.mix)) * outGain;
}

// Everything of one sample that all channels share: input level, detector, pulses, Warp
// modulation and the voice-shaping settings. sine is that of the Warp's sine wobble.
void AudioFrogFX::followSharedStages (SampleSettings& settings, const float* const* channels, int numChannels, int i,
                                      float sine, const BlockConstants& block) noexcept
{
    const auto peak = gainedPeak (channels, numChannels, i, block.gain);
    settings.autoGain = followAutoLevel (peak, block);
    settings.presenceFactor = followPresence (peak, settings.autoGain, block);
    const auto rms = followDetector (channels, numChannels, i, settings.autoGain, settings.presenceFactor, block);
    raiseCroakPulses (followCroakActivity (rms, settings.presenceFactor, block), block);
    croakDepth = std::clamp ((0.85f * croakActivity + 0.15f) * presence, 0.0f, 1.0f);
    followWarpBursts (block);
    voiceAmount = follow (voiceAmount, std::clamp (1.15f * croakActivity + 0.05f + 0.08f * block.frog + block.modTerm, 0.0f, 1.0f), block.kVoice);

    settings.outGain = outputSmoother.getNextValue();
    settings.tap = block.warpOn && numChannels > 0 ? advanceWarp (sine, block) : DelayTap {};
    shapeForThisSample (settings, block);

    settings.writeIndex = delayWriteIndex;
    delayWriteIndex = wrap (delayWriteIndex + 1, block.delayLength);
}

void AudioFrogFX::configureFixedFilters (const BlockConstants& block) noexcept
{
    const auto frog = block.frog;
    configure (detectorHighPass, 95.0f, 0.62f, block.maxCutoff);
    configure (detectorLowPass, 2200.0f, 0.62f, block.maxCutoff);
    configure (throatLowPass, 280.0f + 50.0f * (1.0f - frog), 0.58f, block.maxCutoff);
    configure (bodyHighPass, 360.0f + 120.0f * frog, 0.62f, block.maxCutoff);
    configure (formant2, 520.0f, 0.7f, block.maxCutoff);
    configure (outputLowPass, 4562.5f, 0.62f, block.maxCutoff);
}

void AudioFrogFX::process (juce::AudioBuffer<float>& buffer,
                           float inputGainDb,
                           float autoLevel,
                           float mix,
                           float warble,
                           float frogAmount,
                           float modWheel,
                           bool modWheelTouched)
{
    // Not prepared with a usable rate: no delay line, no filters to run; the audio passes untouched.
    if (delayBuffer.getNumSamples() < 4 || delayBuffer.getNumChannels() < 2)
        return;

    outputSmoother.setTargetValue (outputGainTarget);

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    if (numSamples <= 0)
        return;

    const BlockConstants block (*this, inputGainDb, autoLevel, mix, warble, frogAmount, modWheel, modWheelTouched);
    configureFixedFilters (block);
    auto* const* channels = buffer.getArrayOfWritePointers();
    silenceNonFinite (channels, numChannels, numSamples);

    lanes::run (instructionSet, [&] () TOLLIVANE_LOOP { Run (*this, block).process (channels, numChannels, numSamples); });
}
} // namespace tollivane
