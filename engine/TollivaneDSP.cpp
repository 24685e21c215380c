#include "TollivaneDSP.h"

#include "EngineMath.h"

#include <algorithm>
#include <cmath>

namespace tollivane
{
namespace
{
using Voice = TollivaneDSP::MidiFrogVoice;
using JuceFilterType = juce::dsp::StateVariableTPTFilterType;

constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr float endOfVoiceLevel = 0.0005f;
constexpr float pitchDirtThreshold = 0.001f;
constexpr float quantiserSteps = 30048.389f; // 2^14.875

// The integer nearest to value, halves away from zero: the same bits as std::round, without the
// call. |value| + 0.5 is exact in double except for tiny values, whose sum stays below 1.
inline float nearest (float value) noexcept
{
    const double magnitude = std::abs (static_cast<double> (value));

    // From 2^23 on every float is an integer; NaN stays NaN.
    if (! (magnitude < 8388608.0))
        return value;

    return std::copysign (static_cast<float> (static_cast<int64_t> (magnitude + 0.5)), value);
}

// Each setter recomputes the coefficients (a tan) from cutoff, resonance and rate alone,
// so a value that has not changed needs no second recomputation.
inline void setFilter (Voice::Filter& filter, float cutoff, float resonance)
{
    if (filter.getCutoffFrequency() != cutoff)
        filter.setCutoffFrequency (cutoff);

    if (filter.getResonance() != resonance)
        filter.setResonance (resonance);
}

// What one render call derives from its arguments and the rate.
struct CallConstants
{
    double sampleRate;
    float frogAmount;
    bool pitchDirtOn;
    double glideCoefficient;
    double bendCoefficient;
    float attackCoefficient;
    float heldBrightnessCoefficient;
    float driftCoefficient;
    float wanderCoefficient;
    float burstDecay;
    float transientDecay;
    float driftDepth;
    double pulseStep;
    int wanderHold;
    float sawNorm;
};

// What depends on one voice's velocity; fixed for a call because notes change only between calls.
struct VoiceConstants
{
    float heldBrightnessTarget;
    float releasedBrightnessCoefficient;
    float releaseCoefficient;
    float transientDepth;
};

// One voice's values between the stages of one sample.
struct VoiceSample
{
    float A, B, b, w, r3, r4, z;
};

// The voice step runs in three stages, each over all active voices before the next, so the
// long dependency chains of different voices overlap. Each voice still takes its steps in
// order, and the first stage makes every draw of the generator, voice by voice, in the order
// the sequential step would: drift (r1, r2), wander, r3, r4.

// Control: brightness, frequency, drift, pitch offset, envelope, wander, and the two draws of the
// sound stages.
inline void controlStage (Voice& voice,
                          const CallConstants& c,
                          const VoiceConstants& vc,
                          uint32_t& randomState,
                          double bendFactor,
                          VoiceSample& out)
{
    out.A = voice.attackTransient;
    out.B = voice.croakBurst * c.frogAmount;

    if (! voice.released)
        voice.brightnessTarget = vc.heldBrightnessTarget;

    const float brightnessCoefficient = voice.released ? vc.releasedBrightnessCoefficient
                                                       : c.heldBrightnessCoefficient;
    voice.brightness += (voice.brightnessTarget - voice.brightness) * brightnessCoefficient;
    out.b = juce::jlimit (0.0f, 1.0f, voice.brightness + vc.transientDepth * out.A);

    const double bentTarget = voice.targetFrequency * bendFactor;

    if (voice.gliding)
    {
        voice.frequency += (bentTarget - voice.frequency) * c.glideCoefficient;

        if (std::abs (bentTarget - voice.frequency) < 0.001)
            voice.gliding = false;
    }
    else
    {
        voice.frequency = bentTarget;
    }

    if (voice.driftCountdown <= 0)
    {
        voice.driftTargetCents = nextRandom (randomState) * c.driftDepth;
        const float r2 = nextRandom (randomState);
        const float holdSeconds = 0.08f + 0.22f * (0.5f * r2 + 0.5f);
        voice.driftCountdown = static_cast<int> (static_cast<double> (holdSeconds) * c.sampleRate);
    }

    --voice.driftCountdown;
    voice.driftCents += (voice.driftTargetCents - voice.driftCents) * c.driftCoefficient;

    voice.scoopCents *= c.burstDecay;

    const float cents = c.pitchDirtOn ? voice.scoopCents + (voice.driftCents + voice.detuneCents) : 0.0f;
    // 2^0 is exactly 1: no need to ask for it.
    const double centsFactor = cents != 0.0f ? std::pow (2.0, static_cast<double> (cents) / 1200.0) : 1.0;
    voice.phaseIncrement = voice.frequency * centsFactor * twoPi / c.sampleRate;

    const float envelopeCoefficient = voice.envelopeTarget > voice.envelope ? c.attackCoefficient
                                                                            : vc.releaseCoefficient;
    voice.envelope = juce::jlimit (0.0f, 1.0f, voice.envelope + (voice.envelopeTarget - voice.envelope) * envelopeCoefficient);

    if (voice.wanderCountdown <= 0)
    {
        voice.wanderTarget = nextRandom (randomState);
        voice.wanderCountdown = c.wanderHold;
    }

    --voice.wanderCountdown;
    voice.wander += (voice.wanderTarget - voice.wander) * c.wanderCoefficient;
    out.w = voice.wander;

    out.r3 = nextRandom (randomState);
    out.r4 = nextRandom (randomState);
}

// Sound, first half: the three sources through the croak shaper, the drive and the grit.
inline void shaperStage (const Voice& voice, const CallConstants& c, VoiceSample& in)
{
    const float F = c.frogAmount;
    const float A = in.A;
    const float B = in.B;
    const float w = in.w;

    const float s = static_cast<float> (std::sin (voice.sinePhase));
    const float saw = tanhSingle (1.2f * (2.0f * static_cast<float> (voice.sawPhase / twoPi) - 1.0f)) / c.sawNorm;
    const float throat = static_cast<float> (std::sin (voice.throatPhase))
                         + 0.45f * static_cast<float> (std::sin (2.37 * voice.throatPhase + 0.6));
    const float p = 0.5f + 0.5f * tanhSingle (2.4f * throat);

    float x = tanhSingle ((s + 0.38f + 0.48f * F + 0.0185f * F * w + 0.09f * B * p)
                          * (3.35f + 1.75f * F + 0.34f * F * p + 0.3f * B + 0.2f * F * w));

    x = x < 0.0f ? x * (1.24f + 0.22f * F + 0.1f * B) : x * (0.74f - 0.1f * F);

    x = (x + 0.0025f * s + (0.001f + 0.02f * F + 0.004f * A * (0.6f * F + 0.4f)) * saw)
        * (1.0f + 0.01f * F * w - (0.045f + 0.12f * voice.croakBurst) * F * p);

    const float bias = 0.045f + 0.115f * F + 0.04f * B;
    const float drive = 1.16f + 0.78f * F + 0.0125f + 0.18f * F * p + 0.28f * B
                        + 0.12f * A * (0.6f * F + 0.4f) + 0.1f * F * std::abs (w);
    float y = (tanhSingle ((x + bias) * drive) - 0.72f * tanhSingle (bias * drive)) / tanhSingle (drive);

    y = y >= 0.0f ? y * (0.8f - 0.09f * F) : tanhSingle ((1.3f + 0.52f * F + 0.25f * B) * y);

    in.z = tanhSingle (y + 0.11f * B * (2.0f * p - 1.0f) + 0.03f * B * in.r3);
}

// Sound, second half: filters, formant mix, quantiser, slew limiter and output; then the
// phases and the decays advance. Returns the voice's output.
inline float filterStage (Voice& voice, const CallConstants& c, const VoiceSample& in)
{
    const float F = c.frogAmount;
    const float A = in.A;
    const float B = in.B;
    const float b = in.b;

    auto& filters = voice.filters;
    const float u0 = filters[0].processSample (0, in.z);

    setFilter (filters[1],
               1120.0f + 2500.0f * b + 90.0f * F,
               juce::jlimit (0.55f, 1.45f, 0.62f + 0.24f * F + 0.1f * A * (0.35f * F + 0.45f) + 0.1f * B));
    setFilter (filters[3],
               760.0f + 900.0f * b + 120.0f * F,
               juce::jlimit (1.05f, 3.05f, 1.22f + 1.05f * F + 0.42f * A * (0.35f * F + 0.45f) + 0.18f * B));
    setFilter (filters[5],
               1180.0f + 440.0f * b + 120.0f * F,
               1.2f + 0.72f * F + 0.28f * A * (0.35f * F + 0.45f) + 0.16f * B);

    const float f1 = filters[1].processSample (0, u0);
    const float f3 = filters[3].processSample (0, u0);
    const float f4 = filters[4].processSample (0, u0);
    const float f5 = filters[5].processSample (0, u0);

    const float lowPassWeight = 0.69f + 0.07f * F;
    const float weight3 = juce::jlimit (0.14f, 0.46f, 0.16f + 0.16f * F + 0.12f * A * (0.35f * F + 0.45f) + 0.05f * B);
    const float weight4 = -(0.56f + 0.3f * F);
    const float weight5 = 0.26f + 0.46f * F + 0.06f * b + 0.14f * A * (0.35f * F + 0.45f) + 0.09f * B;
    const float m = tanhSingle ((1.0f - lowPassWeight) * u0 + lowPassWeight * f1 + weight3 * f3 + weight4 * f4 + weight5 * f5)
                    * (0.7f + 0.3f * b);

    const float q = nearest (m * quantiserSteps) / quantiserSteps;
    const float qn = tanhSingle (1.00875f * q + 0.000625f * in.r4);

    voice.slewOutput += juce::jlimit (-0.625f, 0.625f, qn - voice.slewOutput);
    const float o = 0.52f * tanhSingle (filters[2].processSample (0, voice.slewOutput));

    voice.sinePhase += voice.phaseIncrement;
    voice.sawPhase += voice.phaseIncrement;
    voice.throatPhase += c.pulseStep;

    if (voice.sinePhase >= twoPi)
        voice.sinePhase -= twoPi;

    if (voice.sawPhase >= twoPi)
        voice.sawPhase -= twoPi;

    if (voice.throatPhase >= twoPi)
        voice.throatPhase -= twoPi;

    voice.croakBurst *= c.burstDecay;
    voice.attackTransient *= c.transientDecay;

    return o;
}
} // namespace

TollivaneDSP::TollivaneDSP() = default;

void TollivaneDSP::prepare (const juce::dsp::ProcessSpec& processSpec)
{
    sampleRate = processSpec.sampleRate;
    outputSmoother.reset (outputRampSteps (sampleRate));
    outputSmoother.setCurrentAndTargetValue (1.0f);

    audioFrogFX.prepare (processSpec);

    // The voices run their filters on channel 0, which must exist even when the output has none.
    auto filterSpec = processSpec;
    filterSpec.numChannels = std::max (processSpec.numChannels, static_cast<juce::uint32> (1));

    for (auto& voice : voices)
    {
        for (auto& filter : voice.filters)
            filter.prepare (filterSpec);

        voice.filters[0].setType (JuceFilterType::highpass);
        voice.filters[1].setType (JuceFilterType::lowpass);
        voice.filters[2].setType (JuceFilterType::lowpass);
        voice.filters[3].setType (JuceFilterType::bandpass);
        voice.filters[4].setType (JuceFilterType::bandpass);
        voice.filters[5].setType (JuceFilterType::bandpass);
    }

    reset();
}

void TollivaneDSP::reset()
{
    pitchBendSemitones = 0.0;
    pitchBendTargetSemitones = 0.0;
    modWheel = 0.0f;

    audioFrogFX.reset();

    randomState = randomSeed;
    noteHeldFlags.fill (false);

    for (auto& voice : voices)
        resetVoice (voice);

    noteStartCounter = 1;
    modWheelTouched = false;
    lastNoteVelocity.store (0.0f);
    outputSmoother.setCurrentAndTargetValue (1.0f);
}

void TollivaneDSP::resetVoice (MidiFrogVoice& voice)
{
    voice.note = -1;
    voice.velocity = 0.0f;
    voice.frequency = 440.0;
    voice.targetFrequency = 440.0;
    voice.sinePhase = 0.0;
    voice.sawPhase = 1.8;
    voice.phaseIncrement = twoPi * 440.0 / sampleRate;
    voice.throatPhase = 0.0;
    voice.envelope = 0.0f;
    voice.envelopeTarget = 0.0f;
    voice.brightness = 0.0f;
    voice.brightnessTarget = 0.0f;
    voice.attackTransient = 0.0f;
    voice.wander = 0.0f;
    voice.wanderTarget = 0.0f;
    voice.wanderCountdown = 0;
    voice.croakBurst = 0.0f;
    voice.detuneCents = 0.0f;
    voice.driftCents = 0.0f;
    voice.driftTargetCents = 0.0f;
    voice.scoopCents = 0.0f;
    voice.driftCountdown = 0;

    for (auto& filter : voice.filters)
        filter.reset();

    voice.slewOutput = 0.0f;
    voice.active = false;
    voice.released = false;
    voice.gliding = false;
    voice.startOrder = 0;
}

//==============================================================================
void TollivaneDSP::handleMidiMessage (const juce::MidiMessage& message, float glideTimeMs, float pitchDirt)
{
    // Every kind the engine acts on carries two data bytes; a message cut short is not one of them.
    if (message.getRawDataSize() < 3)
        return;

    const auto* data = message.getRawData();
    const int status = data[0] & 0xf0;
    const int data1 = data[1];
    const int data2 = data[2];

    switch (status)
    {
        case 0x90:
            if (data2 != 0)
                noteOn (data1, data2, glideTimeMs, pitchDirt);
            else
                noteOff (data1);
            break;

        case 0x80:
            noteOff (data1);
            break;

        case 0xb0:
            controller (data1, data2);
            break;

        case 0xe0:
            pitchBendTargetSemitones = static_cast<double> (((data2 << 7) | data1) - 8192) * (1.0 / 8192.0) * 12.0;
            break;

        default:
            break;
    }
}

void TollivaneDSP::noteOn (int note, int velocityByte, float glideTimeMs, float pitchDirt)
{
    const bool inTable = note < 128;

    if (inTable && noteHeldFlags[static_cast<size_t> (note)])
    {
        // The same key again while it still sounds: nothing new starts.
        for (const auto& voice : voices)
        {
            if (voice.active && ! voice.released && voice.note == note)
            {
                lastNoteVelocity.store (voice.velocity);
                return;
            }
        }
    }
    else if (inTable)
    {
        noteHeldFlags[static_cast<size_t> (note)] = true;
    }

    auto& voice = chooseVoice();

    const float glide = glideTimeMs < 0.0f ? 0.0f : std::min (glideTimeMs, 120.0f) / 120.0f;
    const bool legato = voice.active && voice.envelope > endOfVoiceLevel;
    const double oldFrequency = voice.frequency;

    resetVoice (voice);

    const float v = static_cast<float> (velocityByte) * (1.0f / 127.0f);
    voice.note = note;
    voice.velocity = v;
    voice.targetFrequency = 440.0 * std::pow (2.0, (note - 69) / 12.0);

    if (legato)
    {
        voice.frequency = oldFrequency;
    }
    else
    {
        const float scoop = 150.0f * std::pow (glide, 0.85f);
        voice.frequency = voice.targetFrequency * std::pow (2.0, pitchBendSemitones / 12.0)
                          * std::pow (2.0, -static_cast<double> (scoop) / 1200.0);
    }

    voice.envelopeTarget = v;
    voice.brightnessTarget = heldBrightnessTarget (v, 0.0f);
    voice.attackTransient = 1.0f;
    voice.croakBurst = 1.0f;
    voice.active = true;
    voice.released = false;
    voice.gliding = glide > 0.001f || legato;
    voice.startOrder = noteStartCounter++;

    const float dirt = juce::jlimit (0.0f, 1.0f, pitchDirt);

    if (dirt > pitchDirtThreshold)
    {
        const float p = std::pow (dirt, 0.65f);
        const float r1 = nextRandom (randomState);
        nextRandom (randomState); // drawn to keep the sequence, not used
        const float r3 = nextRandom (randomState);

        const float magnitude = 0.35f + 0.65f * std::abs (r1);
        voice.detuneCents = 35.0f * p * (r1 < 0.0f ? -magnitude : magnitude);
        voice.scoopCents = r3 * (27.0f * v + 28.0f) * p;
    }

    lastNoteVelocity.store (v);
}

void TollivaneDSP::noteOff (int note)
{
    if (note < 128)
        noteHeldFlags[static_cast<size_t> (note)] = false;

    for (auto& voice : voices)
        if (voice.active && voice.note == note)
            releaseVoice (voice);
}

void TollivaneDSP::controller (int number, int value)
{
    switch (number)
    {
        case 1:
            modWheel = static_cast<float> (value) / 127.0f;
            modWheelTouched = true;

            for (auto& voice : voices)
                if (voice.active && ! voice.released)
                    voice.brightnessTarget = heldBrightnessTarget (voice.velocity, 0.0f);
            break;

        case 120:
            for (auto& voice : voices)
                resetVoice (voice);

            noteHeldFlags.fill (false);
            lastNoteVelocity.store (0.0f);
            break;

        case 121:
            modWheel = 0.0f;
            modWheelTouched = false;
            pitchBendSemitones = 0.0;
            pitchBendTargetSemitones = 0.0;

            for (auto& voice : voices)
                if (voice.active && ! voice.released)
                    voice.brightnessTarget = juce::jlimit (0.0f, 1.0f, 0.45f * voice.velocity + 0.25f);
            break;

        case 123:
            for (auto& voice : voices)
                if (voice.active && ! voice.released)
                    releaseVoice (voice);

            noteHeldFlags.fill (false);
            break;

        default:
            break;
    }
}

TollivaneDSP::MidiFrogVoice& TollivaneDSP::chooseVoice()
{
    for (auto& voice : voices)
        if (! voice.active)
            return voice;

    MidiFrogVoice* quietest = nullptr;

    for (auto& voice : voices)
        if (voice.released && (quietest == nullptr || voice.envelope < quietest->envelope))
            quietest = &voice;

    if (quietest != nullptr)
        return *quietest;

    auto* oldest = &voices[0];

    for (auto& voice : voices)
        if (voice.startOrder < oldest->startOrder)
            oldest = &voice;

    return *oldest;
}

float TollivaneDSP::heldBrightnessTarget (float velocity, float extra) const noexcept
{
    const float base = 0.45f * velocity + 0.25f;
    const float delta = modWheelTouched ? (0.8f * modWheel + 0.15f) - base : 0.0f;
    return juce::jlimit (0.0f, 1.0f, base + extra + delta);
}

void TollivaneDSP::releaseVoice (MidiFrogVoice& voice) noexcept
{
    voice.envelopeTarget = 0.0f;
    voice.brightnessTarget = 0.06f;
    voice.released = true;
    voice.gliding = false;
}

//==============================================================================
void TollivaneDSP::renderSynthBlock (juce::AudioBuffer<float>& buffer,
                                     int startSample,
                                     int numSamples,
                                     float glideTimeMs,
                                     float frogAmount,
                                     float pitchDirt)
{
    if (numSamples <= 0)
        return;

    const double sr = sampleRate;
    const float F = frogAmount;
    const float dirt = juce::jlimit (0.0f, 1.0f, pitchDirt);
    const float glideMs = glideTimeMs < 0.0f ? 0.0f : std::min (glideTimeMs, 120.0f);

    CallConstants c;
    c.sampleRate = sr;
    c.frogAmount = F;
    c.pitchDirtOn = dirt > pitchDirtThreshold;
    c.glideCoefficient = glideMs == 0.0f ? 1.0 : onePoleCoefficient (static_cast<double> (glideMs) * 0.001, sr);
    c.bendCoefficient = onePoleCoefficient (0.015, sr);
    c.attackCoefficient = static_cast<float> (onePoleCoefficient (0.008, sr));
    c.heldBrightnessCoefficient = static_cast<float> (onePoleCoefficient (0.075, sr));
    c.driftCoefficient = static_cast<float> (onePoleCoefficient (0.18, sr));
    c.wanderCoefficient = static_cast<float> (onePoleCoefficient (0.018, sr));
    c.burstDecay = static_cast<float> (decayFactor (0.055, sr));
    c.transientDecay = static_cast<float> (decayFactor (0.085, sr));
    c.driftDepth = 10.0f * std::pow (dirt, 0.65f);
    c.pulseStep = (24.0 * static_cast<double> (F) + 28.0) * twoPi / sr;
    c.wanderHold = static_cast<int> ((1.0f - F) * 96.0f) + 96;
    c.sawNorm = tanhSingle (1.2f);

    std::array<VoiceConstants, numVoices> voiceConstants;

    // Only voices already sounding can sound in this call: notes start between calls.
    for (size_t index = 0; index < voices.size(); ++index)
    {
        auto& voice = voices[index];

        if (! voice.active)
            continue;

        const float v = voice.velocity;
        const float releasedBrightnessMs = juce::jlimit (35.0f, 120.0f, 25.0f * v + 65.0f);
        const float releaseMs = 55.0f * v + 125.0f;

        auto& vc = voiceConstants[index];
        vc.heldBrightnessTarget = heldBrightnessTarget (v, 0.06f * F);
        vc.releasedBrightnessCoefficient = static_cast<float> (onePoleCoefficient (static_cast<double> (releasedBrightnessMs) * 0.001, sr));
        vc.releaseCoefficient = releaseMs > 0.0f ? static_cast<float> (onePoleCoefficient (static_cast<double> (releaseMs) * 0.001, sr))
                                                 : 1.0f;
        vc.transientDepth = juce::jlimit (0.25f, 0.65f, 0.3f * v + 0.25f + 0.1f * F);

        // The high-pass, the fixed formant and the last low-pass never move.
        setFilter (voice.filters[0], 290.0f, 0.62f);
        setFilter (voice.filters[2], 3560.0f, 0.62f);
        setFilter (voice.filters[4], 520.0f, 0.78f);
    }

    std::array<VoiceSample, numVoices> stages;
    std::array<float, numVoices> outputs;
    auto* const* channels = buffer.getArrayOfWritePointers();
    const int numChannels = buffer.getNumChannels();

    for (int i = 0; i < numSamples; ++i)
    {
        pitchBendSemitones += (pitchBendTargetSemitones - pitchBendSemitones) * c.bendCoefficient;
        const double bendFactor = pitchBendSemitones != 0.0 ? std::pow (2.0, pitchBendSemitones / 12.0) : 1.0;

        std::array<size_t, numVoices> active;
        size_t numActive = 0;

        for (size_t index = 0; index < voices.size(); ++index)
            if (voices[index].active)
                active[numActive++] = index;

        for (size_t k = 0; k < numActive; ++k)
            controlStage (voices[active[k]], c, voiceConstants[active[k]], randomState, bendFactor, stages[k]);

        for (size_t k = 0; k < numActive; ++k)
            shaperStage (voices[active[k]], c, stages[k]);

        for (size_t k = 0; k < numActive; ++k)
            outputs[k] = filterStage (voices[active[k]], c, stages[k]);

        float sum = 0.0f;
        float energy = 0.0f;

        for (size_t k = 0; k < numActive; ++k)
        {
            auto& voice = voices[active[k]];
            const float e = voice.envelope;
            sum += e * outputs[k];
            energy += e * e;

            // The voice's last output is in the sum; from the next sample on it is idle.
            if (voice.released && voice.envelope < endOfVoiceLevel)
                resetVoice (voice);
        }

        const float normalisation = energy > 1.0f ? 1.0f / std::sqrt (energy) : 1.0f;
        const float value = sum * normalisation * outputSmoother.getNextValue();

        for (int channel = 0; channel < numChannels; ++channel)
            channels[channel][startSample + i] += value;
    }
}
} // namespace tollivane
