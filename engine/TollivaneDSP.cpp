#include "TollivaneDSP.h"

#include "LaneMath.h"

#include <algorithm>
#include <cmath>

// The voices' lanes travel by value only between functions inlined into one another.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tollivane
{
namespace
{
using Voice = MidiFrogVoice;
using lanes::Doubles;
using lanes::Floats;
using lanes::Ints;

constexpr float endOfVoiceLevel = 0.0005f;
constexpr float pitchDirtThreshold = 0.001f;

// The pitch wheel bends this far either way, whatever the bendAmount parameter says.
constexpr double pitchBendRangeSemitones = 12.0;

// A note-on's velocity byte as a part of its range (the mod wheel divides instead).
float velocityFromByte (int byte) noexcept
{
    return static_cast<float> (byte) * (1.0f / midi::maximumDataValue);
}

double equalTemperedFrequency (int note)
{
    return midi::concertAHz * std::pow (2.0, (note - midi::concertANote) / 12.0);
}

Voice idleVoice (double sampleRate) noexcept
{
    Voice voice;
    voice.sawPhase = 1.8;
    voice.phaseIncrement = twoPi * midi::concertAHz / sampleRate;
    return voice;
}

//==============================================================================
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
    float maximumCutoff;
};

// The pitch bend's follower, which also runs in calls where no voice sounds.
double bendCoefficient (double sr) noexcept
{
    return onePoleCoefficient (0.015, sr);
}

CallConstants callConstants (double sr, float glideTimeMs, float frogAmount, float pitchDirt)
{
    const float F = frogAmount;
    const float d = std::clamp (pitchDirt, 0.0f, 1.0f);
    const float g = clampGlideTimeMs (glideTimeMs);

    CallConstants c;
    c.sampleRate = sr;
    c.frogAmount = F;
    c.pitchDirtOn = d > pitchDirtThreshold;
    c.glideCoefficient = g == 0.0f ? 1.0 : onePoleCoefficient (static_cast<double> (g) * 0.001, sr);
    c.bendCoefficient = bendCoefficient (sr);
    c.attackCoefficient = static_cast<float> (onePoleCoefficient (0.008, sr));
    c.heldBrightnessCoefficient = static_cast<float> (onePoleCoefficient (0.075, sr));
    c.driftCoefficient = static_cast<float> (onePoleCoefficient (0.18, sr));
    c.wanderCoefficient = static_cast<float> (onePoleCoefficient (0.018, sr));
    c.burstDecay = static_cast<float> (decayFactor (0.055, sr));
    c.transientDecay = static_cast<float> (decayFactor (0.085, sr));
    c.driftDepth = 10.0f * std::pow (d, 0.65f);
    c.pulseStep = (24.0 * static_cast<double> (F) + 28.0) * twoPi / sr;
    c.wanderHold = static_cast<int> ((1.0f - F) * 96.0f) + 96;
    c.sawNorm = tanhSingle (1.2f);
    // At 44.1 kHz and above no cutoff of the voice comes near the limit.
    c.maximumCutoff = static_cast<float> (maximumCutoffPerRate * sr);
    return c;
}

//==============================================================================
// The voices run in lanes, one per voice, all eight at once: lane k holds voice k, and lanes of
// idle voices compute values nobody uses. During a call the lanes own what the voices' steps
// change; the voices get it back at its end.
struct FilterLanes
{
    Floats cutoff, resonance;
    FilterCoefficients<Floats> coefficients;
    FilterState<Floats> state;

    TOLLIVANE_LANES FilterResponses<Floats> step (Floats input) noexcept { return state.step (coefficients, input); }
};

// New coefficients for new cutoffs and resonances, computed only when a lane's values changed.
TOLLIVANE_LANES void tuneFilter (FilterLanes& f, Floats cutoff, Floats resonance, const CallConstants& c) noexcept
{
    cutoff = c.maximumCutoff < cutoff ? lanes::splat (c.maximumCutoff) : cutoff;

    const lanes::Ints changed = (cutoff != f.cutoff) | (resonance != f.resonance);

    if (! lanes::any (changed))
        return;

    const auto tuned = FilterCoefficients<Floats>::compute (cutoff, resonance, c.sampleRate);
    auto& current = f.coefficients;

    f.cutoff = changed ? cutoff : f.cutoff;
    f.resonance = changed ? resonance : f.resonance;
    current.g = changed ? tuned.g : current.g;
    current.R2 = changed ? tuned.R2 : current.R2;
    current.h = changed ? tuned.h : current.h;
}

struct VoiceLanes
{
    // Fixed for the call: whether the voice is released, and what depends on its velocity.
    Ints released;
    Floats heldBrightnessTarget, releasedBrightnessCoefficient, releaseCoefficient, transientDepth;
    Floats envelopeTarget, detuneCents;
    Doubles targetFrequency;

    // Control state.
    Floats brightness, brightnessTarget, envelope, attackTransient, croakBurst;
    Floats wander, wanderTarget, driftCents, driftTargetCents, scoopCents;
    Doubles frequency;
    lanes::Mask gliding;
    std::array<int, lanes::count> driftCountdown, wanderCountdown;

    // Sound state.
    Doubles sinePhase, sawPhase, throatPhase, phaseIncrement;
    Floats slewOutput;
    std::array<FilterLanes, 6> filters;

    // This sample's values from the control: the pitch offset in cents, A, B, b, w and two draws.
    Floats cents, A, B, b, w, r3, r4;
};

//==============================================================================
// The random draws, voice by voice in index order, since the voices share one generator: a new
// drift target every 0.08 to 0.30 s, a new wander target every wander hold, and the grit's and
// the quantiser's draws.
TOLLIVANE_LANES void drawRandomValues (VoiceLanes& v,
                                       const std::array<bool, SynthState::numVoices>& sounding,
                                       const CallConstants& c,
                                       uint32_t& randomState)
{
    for (size_t k = 0; k < sounding.size(); ++k)
    {
        if (! sounding[k])
            continue;

        if (v.driftCountdown[k] <= 0)
        {
            const auto [r1, r2] = nextRandomPair (randomState);
            v.driftTargetCents[k] = r1 * c.driftDepth;
            const float holdSeconds = 0.08f + 0.22f * (0.5f * r2 + 0.5f);
            v.driftCountdown[k] = static_cast<int> (static_cast<double> (holdSeconds) * c.sampleRate);
        }

        --v.driftCountdown[k];

        if (v.wanderCountdown[k] <= 0)
        {
            v.wanderTarget[k] = nextRandom (randomState);
            v.wanderCountdown[k] = c.wanderHold;
        }

        --v.wanderCountdown[k];

        const auto [r3, r4] = nextRandomPair (randomState);
        v.r3[k] = r3;
        v.r4[k] = r4;
    }
}

// Control, on all lanes, with the targets just drawn: brightness, frequency, drift, scoop,
// pitch offset, envelope and wander.
TOLLIVANE_LANES void control (VoiceLanes& v, const CallConstants& c, double bendFactor) noexcept
{
    const Floats A = v.attackTransient;

    // Brightness: held voices follow their target, released ones fall to theirs; b adds the attack.
    v.brightnessTarget = v.released != 0 ? v.brightnessTarget : v.heldBrightnessTarget;
    const Floats brightnessCoefficient = v.released != 0 ? v.releasedBrightnessCoefficient
                                                         : lanes::splat (c.heldBrightnessCoefficient);
    v.brightness = follow (v.brightness, v.brightnessTarget, brightnessCoefficient);
    v.b = lanes::clamp (v.brightness + v.transientDepth * A, 0.0f, 1.0f);

    // Frequency, gliding toward the bent target until it is within a thousandth of a hertz.
    const Doubles bentTarget = v.targetFrequency * bendFactor;
    v.frequency = lanes::select (v.gliding, follow (v.frequency, bentTarget, c.glideCoefficient), bentTarget);
    v.gliding = v.gliding & ! (lanes::abs (bentTarget - v.frequency) < 0.001);

    // Drift and scoop, and the pitch offset they make with the detune.
    v.driftCents = follow (v.driftCents, v.driftTargetCents, c.driftCoefficient);
    v.scoopCents *= c.burstDecay;
    v.cents = c.pitchDirtOn ? v.scoopCents + (v.driftCents + v.detuneCents) : lanes::splat (0.0f);

    // Envelope: attack toward the velocity, release toward 0.
    const Floats envelopeCoefficient = v.envelopeTarget > v.envelope ? lanes::splat (c.attackCoefficient) : v.releaseCoefficient;
    v.envelope = lanes::clamp (follow (v.envelope, v.envelopeTarget, envelopeCoefficient), 0.0f, 1.0f);

    v.wander = follow (v.wander, v.wanderTarget, c.wanderCoefficient);

    v.A = A;
    v.B = v.croakBurst * c.frogAmount;
    v.w = v.wander;
}

//==============================================================================
// What the sound of one sample takes from the control: A, B, b, w, the croak burst, two draws,
// the envelope and the three phases before this sample's advance; and which voices sound.
struct SampleLanes
{
    Floats A, B, b, w, croakBurst, r3, r4, envelope, cents;
    Doubles frequency, sinePhase, sawPhase, throatPhase;
    std::array<bool, SynthState::numVoices> sounding;
};

// The voices' tanh: in single precision, within a few ulp; the quantiser's steps are far coarser.
TOLLIVANE_LANES Floats voiceTanh (Floats x) noexcept
{
    return lanes::tanhSingleArithmetic (x);
}

// Sound, on all lanes. A is the attack transient, B the croak burst times F, b the shaped
// brightness, w the wander, p the croak pulse.
struct Sources
{
    Floats s, saw, p;
};

// Sine, soft sawtooth and croak pulse, from the phases before this sample's advance.
TOLLIVANE_LANES Sources sources (const SampleLanes& v, const CallConstants& c) noexcept
{
    const Floats s = lanes::toFloats (lanes::sin (v.sinePhase));
    const Floats saw = voiceTanh (1.2f * (2.0f * lanes::toFloats (v.sawPhase / twoPi) - 1.0f)) / c.sawNorm;
    const Floats throat = lanes::toFloats (lanes::sin (v.throatPhase)) + 0.45f * lanes::toFloats (lanes::sin (2.37 * v.throatPhase + 0.6));
    const Floats p = 0.5f + 0.5f * voiceTanh (2.4f * throat);
    return { s, saw, p };
}

// Croak shaper, asymmetry, saw and pulse depth.
TOLLIVANE_LANES Floats croakShaper (const SampleLanes& v, const Sources& src, float F) noexcept
{
    const Floats A = v.A, B = v.B, w = v.w, s = src.s, p = src.p;

    Floats x = voiceTanh ((s + 0.38f + 0.48f * F + 0.0185f * F * w + 0.09f * B * p)
                            * (3.35f + 1.75f * F + 0.34f * F * p + 0.3f * B + 0.2f * F * w));

    x = x < 0.0f ? x * (1.24f + 0.22f * F + 0.1f * B) : x * (0.74f - 0.1f * F);

    return (x + 0.0025f * s + (0.001f + 0.02f * F + 0.004f * A * (0.6f * F + 0.4f)) * src.saw)
           * (1.0f + 0.01f * F * w - (0.045f + 0.12f * v.croakBurst) * F * p);
}

// Biased drive, second asymmetry.
TOLLIVANE_LANES Floats biasedDrive (const SampleLanes& v, Floats x, Floats p, float F) noexcept
{
    const Floats A = v.A, B = v.B, w = v.w;

    const Floats bias = 0.045f + 0.115f * F + 0.04f * B;
    const Floats drive = 1.16f + 0.78f * F + 0.0125f + 0.18f * F * p + 0.28f * B
                         + 0.12f * A * (0.6f * F + 0.4f) + 0.1f * F * lanes::abs (w);
    const Floats y = (voiceTanh ((x + bias) * drive) - 0.72f * voiceTanh (bias * drive)) / voiceTanh (drive);

    return y >= 0.0f ? y * (0.8f - 0.09f * F) : voiceTanh ((1.3f + 0.52f * F + 0.25f * B) * y);
}

// Grit.
TOLLIVANE_LANES Floats grit (const SampleLanes& v, Floats y, Floats p) noexcept
{
    return voiceTanh (y + 0.11f * v.B * (2.0f * p - 1.0f) + 0.03f * v.B * v.r3);
}

// The moving formants' settings: 1 a low-pass, 3 and 5 band-passes.
TOLLIVANE_LANES void tuneFormants (std::array<FilterLanes, 6>& f, const SampleLanes& v, const CallConstants& c) noexcept
{
    const float F = c.frogAmount;
    const Floats A = v.A, B = v.B, b = v.b;

    tuneFilter (f[1], 1120.0f + 2500.0f * b + 90.0f * F,
                lanes::clamp (0.62f + 0.24f * F + 0.1f * A * (0.35f * F + 0.45f) + 0.1f * B, 0.55f, 1.45f), c);
    tuneFilter (f[3], 760.0f + 900.0f * b + 120.0f * F,
                lanes::clamp (1.22f + 1.05f * F + 0.42f * A * (0.35f * F + 0.45f) + 0.18f * B, 1.05f, 3.05f), c);
    tuneFilter (f[5], 1180.0f + 440.0f * b + 120.0f * F,
                1.2f + 0.72f * F + 0.28f * A * (0.35f * F + 0.45f) + 0.16f * B, c);
}

// The moving formants' coefficients for one sample.
struct FormantTuning
{
    FilterCoefficients<Floats> f1, f3, f5;
};

// The 290 Hz high-pass, the formant bank and its mix, before the mix's tanh.
TOLLIVANE_LANES Floats formants (std::array<FilterLanes, 6>& f, const SampleLanes& v, const FormantTuning& tuning, Floats z,
                                 const CallConstants& c) noexcept
{
    const float F = c.frogAmount;
    const Floats A = v.A, B = v.B, b = v.b;

    const Floats u0 = f[0].step (z).highPass;
    const Floats f1 = f[1].state.step (tuning.f1, u0).lowPass;
    const Floats f3 = f[3].state.step (tuning.f3, u0).bandPass;
    const Floats f4 = f[4].step (u0).bandPass;
    const Floats f5 = f[5].state.step (tuning.f5, u0).bandPass;

    const float lowPassWeight = 0.69f + 0.07f * F;
    const Floats weight3 = lanes::clamp (0.16f + 0.16f * F + 0.12f * A * (0.35f * F + 0.45f) + 0.05f * B, 0.14f, 0.46f);
    const float weight4 = -(0.56f + 0.3f * F);
    const Floats weight5 = 0.26f + 0.46f * F + 0.06f * b + 0.14f * A * (0.35f * F + 0.45f) + 0.09f * B;

    return (1.0f - lowPassWeight) * u0 + lowPassWeight * f1 + weight3 * f3 + weight4 * f4 + weight5 * f5;
}

// The formant mix's tanh, the quantiser and its trace of noise.
TOLLIVANE_LANES Floats quantise (const SampleLanes& v, Floats mix) noexcept
{
    const Floats m = voiceTanh (mix) * (0.7f + 0.3f * v.b);
    const Floats q = lanes::nearest (m * synthQuantiserSteps) / synthQuantiserSteps;
    return voiceTanh (1.00875f * q + 0.000625f * v.r4);
}

TOLLIVANE_LANES Doubles wrapPhase (Doubles phase) noexcept
{
    return lanes::select (phase >= twoPi, phase - twoPi, phase);
}

//==============================================================================
// One lane of each kind of field, read and written.
void put (Floats& field, size_t lane, float value) { field[lane] = value; }
void put (Ints& field, size_t lane, bool value) { field[lane] = value ? -1 : 0; }
void put (Doubles& field, size_t lane, double value) { field.set (lane, value); }
void put (lanes::Mask& field, size_t lane, bool value)
{
    if (lane < 4)
        field.lo[lane] = value ? -1 : 0;
    else
        field.hi[lane - 4] = value ? -1 : 0;
}
void put (std::array<int, lanes::count>& field, size_t lane, int value) { field[lane] = value; }

float take (const Floats& field, size_t lane) { return field[lane]; }
bool take (const Ints& field, size_t lane) { return field[lane] != 0; }
double take (const Doubles& field, size_t lane) { return field.get (lane); }
bool take (const lanes::Mask& field, size_t lane) { return (lane < 4 ? field.lo[lane] : field.hi[lane - 4]) != 0; }
int take (const std::array<int, lanes::count>& field, size_t lane) { return field[lane]; }

// Every member of a voice that the lanes hold during a call, each with its lanes.
template <typename Visit>
void forEachLaneField (VoiceLanes& v, Voice& voice, Visit&& visit)
{
    visit (v.released, voice.released);
    visit (v.envelopeTarget, voice.envelopeTarget);
    visit (v.detuneCents, voice.detuneCents);
    visit (v.targetFrequency, voice.targetFrequency);

    visit (v.brightness, voice.brightness);
    visit (v.brightnessTarget, voice.brightnessTarget);
    visit (v.envelope, voice.envelope);
    visit (v.attackTransient, voice.attackTransient);
    visit (v.croakBurst, voice.croakBurst);
    visit (v.wander, voice.wander);
    visit (v.wanderTarget, voice.wanderTarget);
    visit (v.driftCents, voice.driftCents);
    visit (v.driftTargetCents, voice.driftTargetCents);
    visit (v.scoopCents, voice.scoopCents);
    visit (v.frequency, voice.frequency);
    visit (v.gliding, voice.gliding);
    visit (v.driftCountdown, voice.driftCountdown);
    visit (v.wanderCountdown, voice.wanderCountdown);

    visit (v.sinePhase, voice.sinePhase);
    visit (v.sawPhase, voice.sawPhase);
    visit (v.throatPhase, voice.throatPhase);
    visit (v.phaseIncrement, voice.phaseIncrement);
    visit (v.slewOutput, voice.slewOutput);

    for (size_t i = 0; i < voice.filters.size(); ++i)
    {
        auto& filter = voice.filters[i];
        auto& f = v.filters[i];
        visit (f.cutoff, filter.cutoff);
        visit (f.resonance, filter.resonance);
        visit (f.coefficients.g, filter.coefficients.g);
        visit (f.coefficients.R2, filter.coefficients.R2);
        visit (f.coefficients.h, filter.coefficients.h);
        visit (f.state.s1, filter.state.s1);
        visit (f.state.s2, filter.state.s2);
    }
}

// The lanes take the voices' state at the start of a call and give it back at its end.
void loadLane (VoiceLanes& v, size_t lane, Voice& voice)
{
    forEachLaneField (v, voice, [lane] (auto& field, const auto& value) { put (field, lane, value); });
}

void storeLane (VoiceLanes& v, size_t lane, Voice& voice)
{
    forEachLaneField (v, voice, [lane] (const auto& field, auto& value) { value = take (field, lane); });
}

//==============================================================================
struct Render
{
    TollivaneDSP& engine;
    const CallConstants& c;
    VoiceLanes& lanes;
    std::array<bool, SynthState::numVoices>& sounding;
    float* const* channels;
    int numChannels;
    int startSample;
    int numSamples;
};

// The samples of a call go in runs of up to runLength, stage by stage: first the control of
// every sample of the run in order (the random draws, the envelopes, the voices that end), then
// each stage of the sound for all of the run's samples before the next stage. A stage with state
// (a filter, the slew limiter) still takes the samples in order; the others take them side by
// side, so that the processor overlaps their long chains of arithmetic. Every lane makes the
// operations of the per-sample formula, in its order.
constexpr int runLength = 16;

struct RunLanes
{
    std::array<SampleLanes, runLength> at;
    std::array<Sources, runLength> sources;
    std::array<FormantTuning, runLength> tuning;
    std::array<Floats, runLength> value;
};

// The pitch bend follows its target, once per sample whether or not a voice sounds: a note
// started later reads where it has got to.
inline void followPitchBend (SynthState& engine, double k) noexcept
{
    engine.pitchBendSemitones = follow (engine.pitchBendSemitones, engine.pitchBendTargetSemitones, k);
}

// Control of one sample: pitch bend, random draws, control, what the sound takes, the decays,
// and the voices that end.
TOLLIVANE_LANES void controlSample (const Render& r, SampleLanes& s)
{
    auto& engine = r.engine;
    auto& v = r.lanes;

    followPitchBend (engine, r.c.bendCoefficient);
    const double bendFactor = engine.pitchBendSemitones != 0.0 ? std::pow (2.0, engine.pitchBendSemitones / 12.0) : 1.0;

    drawRandomValues (v, r.sounding, r.c, engine.randomState);
    control (v, r.c, bendFactor);

    s.A = v.A;
    s.B = v.B;
    s.b = v.b;
    s.w = v.w;
    s.croakBurst = v.croakBurst;
    s.r3 = v.r3;
    s.r4 = v.r4;
    s.envelope = v.envelope;
    s.cents = v.cents;
    s.frequency = v.frequency;
    s.sounding = r.sounding;

    v.croakBurst *= r.c.burstDecay;
    v.attackTransient *= r.c.transientDecay;

    // A released voice that has faded ends: this sample is its last, and from the next on it
    // is idle.
    for (size_t k = 0; k < r.sounding.size(); ++k)
    {
        if (r.sounding[k] && v.released[k] != 0 && v.envelope[k] < endOfVoiceLevel)
        {
            engine.resetVoice (engine.voices[k]);
            r.sounding[k] = false;
        }
    }
}

// The phases of one run: the pitch offsets' factors side by side, then the steps.
TOLLIVANE_LANES void advancePhases (const Render& r, RunLanes& run, int length)
{
    auto& v = r.lanes;

    // Phase increment from the frequency and the pitch offset; 2^0 is exactly 1.
    std::array<Doubles, runLength> centsFactor;

    for (int j = 0; j < length; ++j)
    {
        const Doubles cents = lanes::toDoubles (run.at[(size_t) j].cents);
        centsFactor[(size_t) j] = lanes::select (cents != 0.0, lanes::exp2 (cents / 1200.0), lanes::splat (1.0));
    }

    // The three phases advance, each wrapped once.
    for (int j = 0; j < length; ++j)
    {
        auto& s = run.at[(size_t) j];
        v.phaseIncrement = s.frequency * centsFactor[(size_t) j] * twoPi / r.c.sampleRate;
        s.sinePhase = v.sinePhase;
        s.sawPhase = v.sawPhase;
        s.throatPhase = v.throatPhase;
        v.sinePhase = wrapPhase (v.sinePhase + v.phaseIncrement);
        v.sawPhase = wrapPhase (v.sawPhase + v.phaseIncrement);
        v.throatPhase = wrapPhase (v.throatPhase + r.c.pulseStep);
    }
}

// Control of one run, sample by sample, then its phases.
TOLLIVANE_LANES void controlRun (const Render& r, RunLanes& run, int length)
{
    for (int j = 0; j < length; ++j)
        controlSample (r, run.at[(size_t) j]);

    advancePhases (r, run, length);
}

// The sound of one run, stage by stage; leaves each sample's voice outputs in run.value.
TOLLIVANE_LANES void soundRun (const Render& r, RunLanes& run, int length)
{
    auto& v = r.lanes;
    const auto& c = r.c;
    const float F = c.frogAmount;
    const auto n = (size_t) length;

    for (size_t j = 0; j < n; ++j)
        run.sources[j] = sources (run.at[j], c);

    for (size_t j = 0; j < n; ++j)
        run.value[j] = croakShaper (run.at[j], run.sources[j], F);

    for (size_t j = 0; j < n; ++j)
        run.value[j] = biasedDrive (run.at[j], run.value[j], run.sources[j].p, F);

    for (size_t j = 0; j < n; ++j)
        run.value[j] = grit (run.at[j], run.value[j], run.sources[j].p);

    for (size_t j = 0; j < n; ++j)
    {
        tuneFormants (v.filters, run.at[j], c);
        run.tuning[j] = { v.filters[1].coefficients, v.filters[3].coefficients, v.filters[5].coefficients };
    }

    for (size_t j = 0; j < n; ++j)
        run.value[j] = formants (v.filters, run.at[j], run.tuning[j], run.value[j], c);

    for (size_t j = 0; j < n; ++j)
        run.value[j] = quantise (run.at[j], run.value[j]);

    // Slew limiter and the 3560 Hz low-pass, then the last tanh: the voices' outputs.
    for (size_t j = 0; j < n; ++j)
    {
        v.slewOutput += lanes::clamp (run.value[j] - v.slewOutput, -0.625f, 0.625f);
        run.value[j] = v.filters[2].step (v.slewOutput).lowPass;
    }

    for (size_t j = 0; j < n; ++j)
        run.value[j] = 0.52f * voiceTanh (run.value[j]);
}

// The render loop. Compiled twice, for the baseline instruction set and for AVX2: the same
// operations in the same order, so the same bits.
TOLLIVANE_LANES void renderSamples (const Render& r)
{
    auto& engine = r.engine;
    RunLanes run;

    for (int start = 0; start < r.numSamples; start += runLength)
    {
        const int length = std::min (runLength, r.numSamples - start);
        controlRun (r, run, length);
        soundRun (r, run, length);

        for (int j = 0; j < length; ++j)
        {
            const auto& s = run.at[(size_t) j];
            const Floats o = run.value[(size_t) j];
            float sum = 0.0f;
            float energy = 0.0f;

            for (size_t k = 0; k < s.sounding.size(); ++k)
            {
                if (! s.sounding[k])
                    continue;

                const float e = s.envelope[k];
                sum += e * o[k];
                energy += e * e;
            }

            // Normalisation, output ramp, every channel alike.
            const float normalisation = energy > 1.0f ? 1.0f / std::sqrt (energy) : 1.0f;
            const float value = sum * normalisation * engine.outputSmoother.getNextValue();

            for (int channel = 0; channel < r.numChannels; ++channel)
                r.channels[channel][r.startSample + start + j] += value;
        }
    }
}
} // namespace

//==============================================================================
TollivaneDSP::TollivaneDSP() = default;

void TollivaneDSP::prepare (const juce::dsp::ProcessSpec& processSpec)
{
    sampleRate = processSpec.sampleRate;
    outputSmoother.reset (isUsableSampleRate (sampleRate) ? outputRampSteps (sampleRate) : 0);
    outputSmoother.setCurrentAndTargetValue (1.0f);

    audioFrogFX.prepare (processSpec);

    reset();
}

void TollivaneDSP::reset()
{
    audioFrogFX.reset();

    static_cast<SynthState&> (*this) = SynthState {};

    for (auto& voice : voices)
        resetVoice (voice);

    lastNoteVelocity.store (0.0f);
    outputSmoother.setCurrentAndTargetValue (1.0f);
}

void TollivaneDSP::resetVoice (MidiFrogVoice& voice)
{
    voice = idleVoice (sampleRate);
}

//==============================================================================
void TollivaneDSP::handleMidiEvent (const midi::Event& event, float glideTimeMs, float pitchDirt)
{
    using Kind = midi::Event::Kind;

    switch (event.kind)
    {
        case Kind::noteOn: noteOn (event.number, event.value, glideTimeMs, pitchDirt); break;
        case Kind::noteOff: noteOff (event.number); break;
        case Kind::controller: controller (event.number, event.value); break;

        case Kind::pitchWheel:
            pitchBendTargetSemitones = static_cast<double> (event.value - midi::pitchWheelCentre)
                                       * (1.0 / midi::pitchWheelCentre) * pitchBendRangeSemitones;
            break;

        case Kind::none: break;
    }
}

void TollivaneDSP::noteOn (int note, int velocityByte, float glideTimeMs, float pitchDirt)
{
    if (repeatsSoundingNote (note))
        return;

    const float velocity = velocityFromByte (velocityByte);
    auto& voice = chooseVoice();

    startVoice (voice, note, velocity, clampGlideTimeMs (glideTimeMs) / maximumGlideTimeMs);
    addPitchDirt (voice, velocity, pitchDirt);
    lastNoteVelocity.store (velocity);
}

// Marks the note held. The same key again while it still sounds on a held voice starts
// nothing: that voice's velocity is the one shown.
bool TollivaneDSP::repeatsSoundingNote (int note)
{
    if (! midi::isTableNote (note))
        return false;

    auto& held = noteHeldFlags[static_cast<size_t> (note)];

    if (! held)
    {
        held = true;
        return false;
    }

    for (const auto& voice : voices)
    {
        if (voice.active && ! voice.released && voice.note == note)
        {
            lastNoteVelocity.store (voice.velocity);
            return true;
        }
    }

    // Its voice was taken by another note: it starts again.
    return false;
}

// A voice that still sounds hands its pitch on to the new note (legato); otherwise the note
// scoops up to its bent pitch from below, further the longer the glide.
void TollivaneDSP::startVoice (MidiFrogVoice& voice, int note, float velocity, float glide)
{
    const bool legato = voice.active && voice.envelope > endOfVoiceLevel;
    const double oldFrequency = voice.frequency;

    resetVoice (voice);

    voice.note = note;
    voice.velocity = velocity;
    voice.targetFrequency = equalTemperedFrequency (note);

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

    voice.envelopeTarget = velocity;
    voice.brightnessTarget = heldBrightnessTarget (velocity, 0.0f);
    voice.attackTransient = 1.0f;
    voice.croakBurst = 1.0f;
    voice.active = true;
    voice.released = false;
    voice.gliding = glide > 0.001f || legato;
    voice.startOrder = noteStartCounter++;
}

// A fixed detune and a start scoop, both random; no draw at all without pitch dirt.
void TollivaneDSP::addPitchDirt (MidiFrogVoice& voice, float velocity, float pitchDirt)
{
    const float dirt = std::clamp (pitchDirt, 0.0f, 1.0f);

    if (dirt <= pitchDirtThreshold)
        return;

    const float p = std::pow (dirt, 0.65f);
    const float r1 = nextRandom (randomState);
    nextRandom (randomState); // drawn to keep the sequence, not used
    const float r3 = nextRandom (randomState);

    const float magnitude = 0.35f + 0.65f * std::abs (r1);
    voice.detuneCents = 35.0f * p * (r1 < 0.0f ? -magnitude : magnitude);
    voice.scoopCents = r3 * (27.0f * velocity + 28.0f) * p;
}

void TollivaneDSP::noteOff (int note)
{
    if (midi::isTableNote (note))
        noteHeldFlags[static_cast<size_t> (note)] = false;

    for (auto& voice : voices)
        if (voice.active && voice.note == note)
            releaseVoice (voice);
}

void TollivaneDSP::controller (int number, int value)
{
    switch (number)
    {
        case midi::modWheelController:
            modWheel = static_cast<float> (value) / midi::maximumDataValue;
            modWheelTouched = true;

            for (auto& voice : voices)
                if (voice.active && ! voice.released)
                    voice.brightnessTarget = heldBrightnessTarget (voice.velocity, 0.0f);
            break;

        case midi::allSoundOffController:
            for (auto& voice : voices)
                resetVoice (voice);

            noteHeldFlags.fill (false);
            lastNoteVelocity.store (0.0f);
            break;

        case midi::resetAllControllersController:
            modWheel = 0.0f;
            modWheelTouched = false;
            pitchBendSemitones = 0.0;
            pitchBendTargetSemitones = 0.0;

            for (auto& voice : voices)
                if (voice.active && ! voice.released)
                    voice.brightnessTarget = std::clamp (0.45f * voice.velocity + 0.25f, 0.0f, 1.0f);
            break;

        case midi::allNotesOffController:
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
    return std::clamp (base + extra + delta, 0.0f, 1.0f);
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
    if (numSamples <= 0 || ! isUsableSampleRate (sampleRate))
        return;

    const double sr = sampleRate;

    // No voice sounds, and none can start before the call ends: the lanes would add silence.
    // Only what a later note reads moves on, sample by sample as in the lanes.
    if (shortSilentCalls && std::none_of (voices.begin(), voices.end(), [] (const auto& voice) { return voice.active; }))
    {
        const double k = bendCoefficient (sr);

        for (int i = 0; i < numSamples; ++i)
        {
            followPitchBend (*this, k);
            outputSmoother.getNextValue();
        }

        return;
    }

    const auto c = callConstants (sr, glideTimeMs, frogAmount, pitchDirt);

    // Only voices already sounding can sound in this call: notes start between calls.
    std::array<bool, numVoices> sounding {};
    VoiceLanes voiceLanes {};

    for (size_t k = 0; k < voices.size(); ++k)
    {
        auto& voice = voices[k];
        sounding[k] = voice.active;

        if (! voice.active)
            continue;

        loadLane (voiceLanes, k, voice);

        // What depends on the voice's velocity.
        const float v = voice.velocity;
        const float releasedBrightnessMs = std::clamp (25.0f * v + 65.0f, 35.0f, 120.0f);
        const float releaseMs = 55.0f * v + 125.0f;

        voiceLanes.heldBrightnessTarget[k] = heldBrightnessTarget (v, 0.06f * frogAmount);
        voiceLanes.releasedBrightnessCoefficient[k] = static_cast<float> (onePoleCoefficient (static_cast<double> (releasedBrightnessMs) * 0.001, sr));
        voiceLanes.releaseCoefficient[k] = releaseMs > 0.0f ? static_cast<float> (onePoleCoefficient (static_cast<double> (releaseMs) * 0.001, sr))
                                                            : 1.0f;
        voiceLanes.transientDepth[k] = std::clamp (0.3f * v + 0.25f + 0.1f * frogAmount, 0.25f, 0.65f);
    }

    // The high-pass, the fixed formant and the last low-pass never move.
    tuneFilter (voiceLanes.filters[0], lanes::splat (290.0f), lanes::splat (0.62f), c);
    tuneFilter (voiceLanes.filters[2], lanes::splat (3560.0f), lanes::splat (0.62f), c);
    tuneFilter (voiceLanes.filters[4], lanes::splat (520.0f), lanes::splat (0.78f), c);

    const Render render { *this, c, voiceLanes, sounding,
                          buffer.getArrayOfWritePointers(), buffer.getNumChannels(), startSample, numSamples };

    lanes::run (instructionSet, [&render] () TOLLIVANE_LOOP { renderSamples (render); });

    for (size_t k = 0; k < voices.size(); ++k)
        if (sounding[k])
            storeLane (voiceLanes, k, voices[k]);
}
} // namespace tollivane
