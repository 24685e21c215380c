#include "AudioFrogFX.h"

#include <algorithm>
#include <cmath>

namespace tollivane
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

inline float clampf (float value, float low, float high) noexcept
{
    return std::min (std::max (value, low), high);
}

inline float follow (float value, float target, float k) noexcept
{
    return value + (target - value) * k;
}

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
} // namespace

void AudioFrogFX::prepare (const juce::dsp::ProcessSpec& processSpec)
{
    sampleRate = processSpec.sampleRate;

    // The filters and the delay line need a real rate; without one, process leaves audio alone.
    const bool usableRate = std::isfinite (sampleRate) && sampleRate > 0.0;

    outputSmoother.reset (usableRate ? outputRampSteps (sampleRate) : 0);
    outputSmoother.setCurrentAndTargetValue (1.0f);

    delayBuffer.setSize (2, usableRate ? static_cast<int> (std::ceil (0.04 * sampleRate)) + 4 : 0);

    if (usableRate)
    {
        using Type = FilterType;

        const std::pair<FilterPair*, Type> filters[] = {
            { &bodyHighPass, Type::highPass },    { &throatLowPass, Type::lowPass },
            { &detectorHighPass, Type::highPass }, { &detectorLowPass, Type::lowPass },
            { &formant1, Type::lowPass },          { &formant2, Type::bandPass },
            { &formant3, Type::bandPass },         { &formant4, Type::bandPass },
            { &outputLowPass, Type::lowPass },
        };

        for (const auto& [pair, type] : filters)
        {
            for (auto& filter : *pair)
            {
                filter.prepare (sampleRate);
                filter.setType (type);
            }
        }
    }

    reset();
}

void AudioFrogFX::reset()
{
    croakActivity = 0.0f;
    referenceLevel = 0.08f;
    detectorMeanSquare = 0.0f;
    detectorEnvelope = 0.0f;
    detectorSlowEnvelope = 0.0f;
    previousCroakActivity = 0.0f;
    autoLevelGainDb = 0.0f;
    gainedPeakFollower = 0.0f;
    presence = 0.0f;
    voiceAmount = 0.0f;
    croakPulse = 0.0f;
    croakPulseFast = 0.0f;
    dryMeanSquare = 0.0f;
    wetMeanSquare = 0.0f;
    limiterGain = 1.0f;
    croakDepth = 0.0f;
    onset = 0.0f;
    wobble = 0.0f;
    wobbleTarget = 0.0f;
    warpPull = 0.0f;
    wobbleCountdown = 0;
    drift = 0.0f;
    driftTarget = 0.0f;
    warpPush = 0.0f;
    driftCountdown = 0;
    delayWriteIndex = 0;
    lfoPhase = 0.0;
    randomState = randomSeed;
    autoLevelPrimed = false;

    for (auto* pair : { &bodyHighPass, &throatLowPass, &detectorHighPass, &detectorLowPass, &formant1,
                        &formant2, &formant3, &formant4, &outputLowPass })
        for (auto& filter : *pair)
            filter.reset();

    delayBuffer.clear();
    outputSmoother.setCurrentAndTargetValue (1.0f);
}

double AudioFrogFX::warpDelaySamples (float frog, float warpShape) const noexcept
{
    const auto wp = warpShape;
    const auto m1 = clampf (onset + 0.35f * warpPush, 0.0f, 1.0f);
    const auto m2 = clampf (0.04f + 0.18f * croakDepth, 0.0f, 1.0f);
    const auto sine = static_cast<float> (std::sin (lfoPhase + 0.37));

    const auto offsetMs = clampf (wobble * (0.12f + 0.88f * m2)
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

void AudioFrogFX::process (juce::AudioBuffer<float>& buffer,
                           float inputGainDb,
                           float autoLevel,
                           float mixAmount,
                           float warble,
                           float frogAmount,
                           float modWheel,
                           bool modWheelTouched)
{
    const int delayLength = delayBuffer.getNumSamples();

    // Not prepared with a usable rate: no delay line, no filters to run; the audio passes untouched.
    if (delayLength < 4 || delayBuffer.getNumChannels() < 2)
        return;

    outputSmoother.setTargetValue (outputGainTarget);

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    if (numSamples <= 0)
        return;

    auto* const* channels = buffer.getArrayOfWritePointers();
    float* const delayLines[] = { delayBuffer.getWritePointer (0), delayBuffer.getWritePointer (1) };

    const auto sr = sampleRate;
    const float gain = std::pow (10.0f, clampf (inputGainDb, -18.0f, 24.0f) / 20.0f);
    const float mix = clampf (mixAmount, 0.0f, 1.0f);
    const float w = clampf (warble, 0.0f, 1.0f);
    const float wp = std::pow (w, 0.6f);
    const float frog = frogAmount;
    const float modTerm = modWheelTouched ? clampf (modWheel, 0.0f, 1.0f) * 0.25f : 0.0f;
    const bool autoLevelOn = autoLevel > 0.5f;
    const bool warpOn = w > 0.001f;

    const float kPeak = smoothing (0.18, sr);
    const float kLevelDown = smoothing (0.07, sr);
    const float kLevelUp = smoothing (4.0, sr);
    const float kPresenceUp = smoothing (0.006, sr);
    const float kPresenceDown = smoothing (0.12, sr);
    const float kDetector = smoothing (0.012, sr);
    const float kEnvelopeUp = smoothing (0.003, sr);
    const float kEnvelopeDown = smoothing (0.03, sr);
    const float kSlowEnvelope = smoothing (0.1, sr);
    const float kReference = smoothing (1.2, sr);
    const float kCroakUp = smoothing (0.01, sr);
    const float kCroakDown = smoothing (0.14, sr);
    const float kVoice = smoothing (0.025, sr);
    const float kLimiterMeans = smoothing (0.08, sr);
    const float kLimiterDown = smoothing (0.2, sr);
    const float kLimiterUp = smoothing (0.85, sr);
    const float pulseDecay = decay (0.145, sr);
    const float pulseFastDecay = decay (0.05, sr);
    const float quietWobbleDecay = decay (0.12, sr);

    const auto pushDecay = static_cast<float> (std::exp (-1.0 / ((0.05 * w + 0.04) * sr)));
    const auto pullDecay = static_cast<float> (std::exp (-1.0 / ((0.055 * w + 0.07) * sr)));
    const auto kDrift = smoothing (0.035 * w + 0.07, sr);
    const auto kWobble = smoothing (0.018 * w + 0.022, sr);

    // Below about 11 Hz one step of the sine would pass a whole turn; keep the phase within one.
    auto lfoIncrement = (7.0 + 4.0 * frog) * twoPi / sr;

    if (! (lfoIncrement < twoPi))
        lfoIncrement = std::isfinite (lfoIncrement) ? std::fmod (lfoIncrement, twoPi) : 0.0;

    // The fixed filters hold the same settings for the whole block.
    const auto maxCutoff = static_cast<float> (0.49 * sr);
    configure (detectorHighPass, 95.0f, 0.62f, maxCutoff);
    configure (detectorLowPass, 2200.0f, 0.62f, maxCutoff);
    configure (throatLowPass, 280.0f + 50.0f * (1.0f - frog), 0.58f, maxCutoff);
    configure (bodyHighPass, 360.0f + 120.0f * frog, 0.62f, maxCutoff);
    configure (formant2, 520.0f, 0.7f, maxCutoff);
    configure (outputLowPass, 4562.5f, 0.62f, maxCutoff);

    const float inputDrive = 0.95f + 0.2f * frog;
    const float positiveScale = 0.86f - 0.1f * frog;
    const float negativeDrive = 1.22f + 0.46f * frog;
    const float formant2Mix = 0.18f + 0.24f * frog;
    const float throatMix = 0.78f - 0.22f * frog;

    for (int i = 0; i < numSamples; ++i)
    {
        float peak = 0.0f;

        for (int c = 0; c < numChannels; ++c)
            peak = std::max (peak, std::abs (channels[c][i] * gain));

        gainedPeakFollower = follow (gainedPeakFollower, peak, kPeak);

        if (autoLevelOn)
        {
            if (20.0f * std::log10 (std::max (1.0e-6f, peak)) > -60.0f)
            {
                const auto levelDb = std::max (-100.0f, 20.0f * std::log10 (std::max (1.0e-6f, std::max (peak, gainedPeakFollower))));
                const auto target = clampf (-16.0f - levelDb, -18.0f, 24.0f);

                if (! autoLevelPrimed)
                {
                    autoLevelGainDb = target;
                    autoLevelPrimed = true;
                }
                else
                {
                    autoLevelGainDb = follow (autoLevelGainDb, target, target < autoLevelGainDb ? kLevelDown : kLevelUp);
                }
            }
            else
            {
                // Gated: a boost fades out, a cut is held for when the signal returns.
                autoLevelPrimed = false;
                autoLevelGainDb = follow (autoLevelGainDb, std::min (0.0f, autoLevelGainDb), kLevelDown);
            }
        }
        else
        {
            autoLevelPrimed = false;
            autoLevelGainDb = follow (autoLevelGainDb, 0.0f, kLevelDown);
        }

        const float autoGain = std::pow (10.0f, autoLevelGainDb / 20.0f);

        const auto presenceDb = std::max (-100.0f, 20.0f * std::log10 (std::max (1.0e-6f, peak * autoGain)));
        const auto presenceTarget = presenceDb > -52.0f ? 1.0f : 0.0f;
        presence = follow (presence, presenceTarget, presenceTarget > presence ? kPresenceUp : kPresenceDown);
        const float presenceFactor = 0.08f + 0.92f * presence;

        float detector = 0.0f;

        for (int c = 0; c < numChannels; ++c)
        {
            const size_t W = c == 0 ? 0 : 1;
            const auto band = detectorLowPass[W].processSample (detectorHighPass[W].processSample (channels[c][i] * gain * autoGain));
            detector = std::max (detector, 13.335215f * std::abs (band));
        }

        detectorMeanSquare = follow (detectorMeanSquare, detector * detector, kDetector);
        const auto saturated = clampf (std::tanh (detector), 0.0f, 1.0f);
        detectorEnvelope = follow (detectorEnvelope, saturated, saturated > detectorEnvelope ? kEnvelopeUp : kEnvelopeDown);
        const auto rms = std::sqrt (std::max (0.0f, detectorMeanSquare));
        detectorSlowEnvelope = follow (detectorSlowEnvelope, saturated, kSlowEnvelope);
        onset = clampf ((detectorEnvelope - detectorSlowEnvelope) * presenceFactor, 0.0f, 1.0f);

        if (rms > 0.006f && presence > 0.35f)
            referenceLevel = clampf (referenceLevel + (rms - referenceLevel) * kReference, 0.02f, 1.0f);

        auto ratio = clampf (rms / std::max (0.02f, referenceLevel), 0.0f, 2.0f);
        ratio = ratio / (ratio + 0.55f);
        const auto activity = clampf (presenceFactor * ratio, 0.0f, 1.0f);
        croakActivity = clampf (follow (croakActivity, activity, activity > croakActivity ? kCroakUp : kCroakDown), 0.0f, 1.0f);
        const auto delta = croakActivity - previousCroakActivity;
        previousCroakActivity = croakActivity;

        if (onset > 0.006f)
        {
            const auto v = onset * (1.55f * frog + 0.1f) * 1.15f;
            croakPulse = std::max (croakPulse, clampf (0.82f * v, 0.0f, 1.0f));
            croakPulseFast = std::max (croakPulseFast, clampf (1.25f * v, 0.0f, 1.0f));
        }
        else if (delta > 0.01f)
        {
            croakPulse = std::min (1.0f, croakPulse + delta * (1.8f * frog + 0.2f));
        }

        croakPulse *= pulseDecay;
        croakPulseFast *= pulseFastDecay;

        croakDepth = clampf ((0.85f * croakActivity + 0.15f) * presence, 0.0f, 1.0f);

        if (warpOn && onset > 0.006f)
        {
            const auto u = nextRandom (randomState);
            const auto burst = clampf (2.2f * onset, 0.0f, 1.0f) * (0.78f + 0.22f * unipolar (u)) * wp;
            warpPush = std::max (warpPush, burst);
            warpPull = std::max (warpPull, (0.12f * frog + 0.18f) * burst);
        }

        warpPush *= pushDecay;
        warpPull *= pullDecay;

        if (presence < 0.12f)
        {
            warpPush *= 0.92f;
            warpPull *= 0.92f;
            wobble *= quietWobbleDecay;
            wobbleTarget *= quietWobbleDecay;
        }

        voiceAmount = follow (voiceAmount, clampf (1.15f * croakActivity + 0.05f + 0.08f * frog + modTerm, 0.0f, 1.0f), kVoice);

        const float outGain = outputSmoother.getNextValue();

        // The modulation runs once per sample (with channel 0); every channel reads the same delay.
        int read0 = 0, read1 = 0;
        float readFraction = 0.0f;

        if (warpOn && numChannels > 0)
        {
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
                wobbleTarget = u4 * 0.34f * wp;
            }

            --driftCountdown;
            --wobbleCountdown;

            drift = follow (drift, driftTarget, kDrift);
            wobble = follow (wobble, wobbleTarget * croakDepth, kWobble);

            lfoPhase += lfoIncrement;

            if (lfoPhase >= twoPi)
                lfoPhase -= twoPi;

            // delay <= N - 3, so one turn of the ring brings the position back into range.
            auto position = delayWriteIndex - warpDelaySamples (frog, wp);

            if (position < 0.0)
                position += delayLength;

            const auto whole = static_cast<int> (position);
            readFraction = static_cast<float> (position - whole);
            read0 = whole % delayLength;
            read1 = (read0 + 1) % delayLength;
        }

        const auto A = clampf (croakPulse, 0.0f, 1.0f) * (0.1f + 0.9f * frog);
        const auto B = clampf (croakPulseFast, 0.0f, 1.0f) * (0.08f + 0.92f * frog);
        const auto V = clampf (voiceAmount + 0.34f * A + 0.3f * B, 0.0f, 1.0f);

        const auto formant1Cutoff = 1050.0f + 2050.0f * V + 260.0f * frog + 260.0f * A + 220.0f * B;
        const auto formant1Resonance = 0.7f + 0.36f * frog + 0.12f * A + 0.08f * B;
        const auto formant3Cutoff = 1300.0f + 520.0f * V + 110.0f * frog + 180.0f * A + 120.0f * B;
        const auto formant3Resonance = 1.25f + 0.98f * frog + 0.32f * V + 0.18f * A + 0.12f * B;
        const auto formant4Cutoff = 660.0f + 260.0f * V + 80.0f * frog + 100.0f * A;
        const auto formant4Resonance = 1.05f + 0.78f * frog + 0.18f * (1.0f - V) + 0.1f * A;

        const auto drive = 1.2f + 2.35f * frog + 0.42f * V + 0.64f * A + 0.46f * B;
        const auto bias = 0.035f + 0.155f * frog + 0.035f * V + 0.04f * A + 0.03f * B;
        const auto biasOffset = 0.68f * std::tanh (bias * drive);

        const auto level = 0.2f + 0.92f * frog + 0.36f * V + 0.58f * A + 0.34f * B;
        const auto c3 = (0.22f + 1.08f * V) * (0.2f + 1.08f * frog) + 0.62f * A + 0.42f * B;
        const auto c4 = (0.28f + 1.05f * (1.0f - V)) * (0.2f + 0.52f * frog) + 0.18f * A;

        // The voice-shaping chain for `count` channels from `firstChannel` on, whose state indexes
        // are firstState, firstState + 1: stage by stage, so that the two channels' independent
        // chains overlap in the processor. Only the limiter joins the channels, and it runs after.
        auto shape = [&] (int firstChannel, size_t firstState, size_t count, float* wet)
        {
            float y[2], lp[2], s[2], q[2];

            for (size_t k = 0; k < count; ++k)
            {
                auto* const delayLine = delayLines[firstState + k];
                const auto x = channels[firstChannel + (int) k][i];
                const auto t = std::tanh (presenceFactor * x * gain * autoGain * inputDrive);
                delayLine[delayWriteIndex] = t;
                y[k] = warpOn ? delayLine[read0] + (delayLine[read1] - delayLine[read0]) * readFraction : t;
            }

            for (size_t k = 0; k < count; ++k)
            {
                const auto W = firstState + k;
                lp[k] = throatLowPass[W].processSample (y[k]);
                const auto hp = bodyHighPass[W].processSample (y[k]);

                // Asymmetric saturator; the bias leaves a small offset even in silence.
                s[k] = std::tanh ((hp + bias) * drive) - biasOffset;
            }

            for (size_t k = 0; k < count; ++k)
                s[k] = s[k] >= 0.0f ? s[k] * positiveScale : std::tanh (s[k] * negativeDrive);

            for (size_t k = 0; k < count; ++k)
            {
                const auto W = firstState + k;
                const auto f1 = formant1[W].processSample (s[k]);
                const auto f2 = formant2[W].processSample (s[k]);
                const auto f3 = formant3[W].processSample (s[k]);
                const auto f4 = formant4[W].processSample (s[k]);
                q[k] = std::tanh (0.34f * s[k] + 0.48f * f1 - formant2Mix * f2 + c3 * f3 + c4 * f4) * level + lp[k] * throatMix;
            }

            for (size_t k = 0; k < count; ++k)
            {
                // 2^15.125 steps per unit.
                const auto z = std::tanh (std::round (q[k] * 35733.758f) / 35733.758f * 1.0125f);
                wet[k] = std::tanh (1.3335215f * outputLowPass[firstState + k].processSample (z));
            }
        };

        // Limiter (shared by all channels, in channel order) and the dry/wet output of one channel.
        auto limitAndMix = [&] (int c, float wet)
        {
            const auto x = channels[c][i];
            dryMeanSquare = follow (dryMeanSquare, x * x, kLimiterMeans);
            wetMeanSquare = follow (wetMeanSquare, wet * wet, kLimiterMeans);
            const auto dryRms = std::sqrt (std::max (0.0f, dryMeanSquare));
            const auto wetRms = std::sqrt (std::max (0.0f, wetMeanSquare));

            // Keep the processed signal within +3 dB of the dry one, pulling down by 6 dB at most.
            const auto limiterTarget = dryRms > 0.001f && wetRms > 1.4125376f * dryRms
                                           ? clampf (1.4125376f * dryRms / std::max (1.0e-6f, wetRms), 0.5011872f, 1.0f)
                                           : 1.0f;
            limiterGain = follow (limiterGain, limiterTarget, limiterGain > limiterTarget ? kLimiterDown : kLimiterUp);

            channels[c][i] = (wet * limiterGain * mix + x * (1.0f - mix)) * outGain;
        };

        configure (formant1, formant1Cutoff, formant1Resonance, maxCutoff);
        configure (formant3, formant3Cutoff, formant3Resonance, maxCutoff);
        configure (formant4, formant4Cutoff, formant4Resonance, maxCutoff);

        const auto paired = std::min (numChannels, 2);
        float wet[2];
        shape (0, 0, (size_t) paired, wet);

        for (int c = 0; c < paired; ++c)
            limitAndMix (c, wet[c]);

        // Further channels share channel 1's state, so each runs after the one before.
        for (int c = 2; c < numChannels; ++c)
        {
            shape (c, 1, 1, wet);
            limitAndMix (c, wet[0]);
        }

        delayWriteIndex = (delayWriteIndex + 1) % delayLength;
    }
}
} // namespace tollivane
