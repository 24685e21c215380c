#include "EffectRenders.h"
#include "engine/AudioFrogFX.h"
#include "engine/LaneMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

// The lanes are inlined into their callers; here they run on the baseline instruction set.
#pragma GCC diagnostic ignored "-Wpsabi"

using tollivane::AudioFrogFX;

namespace
{
constexpr double rate = 48000.0;
constexpr float minusThreeDb = 0.70794576f;
constexpr float limiterFloor = 0.5011872f;

// The controls at their defaults unless a test sets them.
using Settings = tollivane::test::EffectControls;

void prepare (AudioFrogFX& fx, double sampleRate = rate, juce::uint32 channels = 2)
{
    fx.prepare ({ sampleRate, 512, channels });
}

int samples (double seconds, double sampleRate = rate)
{
    return static_cast<int> (seconds * sampleRate);
}

double harmonicBuzz (double t)
{
    double value = 0.0;

    for (int harmonic = 1; harmonic <= 8; ++harmonic)
        value += std::sin (juce::MathConstants<double>::twoPi * 130.0 * harmonic * t) / harmonic;

    return value / 1.9;
}

// A 130 Hz buzz in 180 ms syllables with 5 ms attacks, 300 ms apart: sharp, repeated onsets.
std::vector<float> voice (int numSamples, float amplitude, double sampleRate = rate)
{
    std::vector<float> signal ((size_t) numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = i / sampleRate;
        const auto inSyllable = std::fmod (t, 0.3);
        const auto envelope = inSyllable < 0.18 ? std::min (1.0, inSyllable / 0.005) * std::sqrt (1.0 - inSyllable / 0.18) : 0.0;
        signal[(size_t) i] = static_cast<float> (amplitude * envelope * harmonicBuzz (t));
    }

    return signal;
}

// The same buzz without pauses: a steady level.
std::vector<float> buzz (int numSamples, float amplitude)
{
    std::vector<float> signal ((size_t) numSamples);

    for (int i = 0; i < numSamples; ++i)
        signal[(size_t) i] = static_cast<float> (amplitude * harmonicBuzz (i / rate));

    return signal;
}

// A square wave: every sample has the same magnitude.
std::vector<float> square (int numSamples, float amplitude, int halfPeriod = 240)
{
    std::vector<float> signal ((size_t) numSamples);

    for (int i = 0; i < numSamples; ++i)
        signal[(size_t) i] = (i / halfPeriod) % 2 == 0 ? amplitude : -amplitude;

    return signal;
}

std::vector<float> silence (int numSamples)
{
    return std::vector<float> ((size_t) numSamples, 0.0f);
}

juce::AudioBuffer<float> makeBuffer (const std::vector<float>& signal, int channels = 2)
{
    juce::AudioBuffer<float> buffer (channels, (int) signal.size());

    for (int c = 0; c < channels; ++c)
        buffer.copyFrom (c, 0, signal.data(), (int) signal.size());

    return buffer;
}

void process (AudioFrogFX& fx, juce::AudioBuffer<float>& block, const Settings& s)
{
    fx.process (block, s.inputGainDb, s.autoLevel, s.mix, s.warble, s.frog, s.modWheel, s.modWheelTouched);
}

// Runs the whole buffer through the effect in blocks, in place.
void run (AudioFrogFX& fx, juce::AudioBuffer<float>& audio, const Settings& s = {}, int blockSize = 512)
{
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const auto length = std::min (blockSize, audio.getNumSamples() - start);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, length);
        process (fx, block, s);
    }
}

juce::AudioBuffer<float> runSignal (AudioFrogFX& fx, const std::vector<float>& signal, const Settings& s = {}, int channels = 2)
{
    auto audio = makeBuffer (signal, channels);
    run (fx, audio, s);
    return audio;
}

bool allFinite (const juce::AudioBuffer<float>& audio)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (! std::isfinite (audio.getSample (c, i)))
                return false;

    return true;
}

bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}

double rmsDb (const float* data, int start, int end)
{
    double sum = 0.0;

    for (int i = start; i < end; ++i)
        sum += (double) data[i] * data[i];

    return 10.0 * std::log10 (sum / (end - start));
}

const std::vector<AudioFrogFX::FilterPair AudioFrogFX::*>& filterPairs()
{
    static const std::vector<AudioFrogFX::FilterPair AudioFrogFX::*> pairs {
        &AudioFrogFX::bodyHighPass, &AudioFrogFX::throatLowPass, &AudioFrogFX::detectorHighPass,
        &AudioFrogFX::detectorLowPass, &AudioFrogFX::formant1, &AudioFrogFX::formant2,
        &AudioFrogFX::formant3, &AudioFrogFX::formant4, &AudioFrogFX::outputLowPass
    };
    return pairs;
}

// A filter's response to zeros and then an impulse, taken on a copy: it shows the state
// (the first outputs are all zero exactly when the state is clear) without changing it.
std::vector<float> probe (AudioFrogFX::Filter filter)
{
    return { filter.processSample (0.0f), filter.processSample (0.0f), filter.processSample (1.0f), filter.processSample (0.0f) };
}

bool stateIsClear (const AudioFrogFX::Filter& filter)
{
    const auto response = probe (filter);
    return response[0] == 0.0f && response[1] == 0.0f;
}

bool stateIsFinite (const AudioFrogFX& fx)
{
    const float values[] = { fx.croakActivity, fx.referenceLevel, fx.detectorMeanSquare, fx.detectorEnvelope,
                             fx.detectorSlowEnvelope, fx.previousCroakActivity, fx.autoLevelGainDb,
                             fx.gainedPeakFollower, fx.presence, fx.voiceAmount, fx.croakPulse, fx.croakPulseFast,
                             fx.dryMeanSquare, fx.wetMeanSquare, fx.limiterGain, fx.croakDepth, fx.onset,
                             fx.wobble, fx.wobbleTarget, fx.warpPull, fx.drift, fx.driftTarget, fx.warpPush,
                             static_cast<float> (fx.lfoPhase), fx.outputSmoother.getCurrentValue() };

    for (auto v : values)
        if (! std::isfinite (v))
            return false;

    for (const auto& blocker : fx.wetDcBlockers)
        if (! std::isfinite (blocker.previousInput) || ! std::isfinite (blocker.previousOutput))
            return false;

    for (auto member : filterPairs())
        for (const auto& filter : fx.*member)
            for (auto v : probe (filter))
                if (! std::isfinite (v))
                    return false;

    return allFinite (fx.delayBuffer);
}
} // namespace

TEST (FrogVoiceEffect, PrepareSizesTheDelayLineAndStartsAtUnity)
{
    const std::pair<double, int> cases[] = { { 44100.0, 1768 }, { 48000.0, 1924 }, { 96000.0, 3844 }, { 22050.0, 886 } };

    for (const auto& [sampleRate, length] : cases)
    {
        AudioFrogFX fx;
        prepare (fx, sampleRate);
        EXPECT_EQ (fx.delayBuffer.getNumChannels(), 2) << sampleRate;
        EXPECT_EQ (fx.delayBuffer.getNumSamples(), length) << sampleRate;
        EXPECT_EQ (fx.outputSmoother.getCurrentValue(), 1.0f) << sampleRate;
        EXPECT_FALSE (fx.outputSmoother.isSmoothing()) << sampleRate;
        EXPECT_EQ (fx.randomState, tollivane::randomSeed) << sampleRate;
    }
}

TEST (FrogVoiceEffect, SilenceLetsEverythingDecay)
{
    AudioFrogFX fx;
    prepare (fx);
    runSignal (fx, voice (samples (1.0), 0.5f));
    ASSERT_GT (fx.presence, 0.5f);
    ASSERT_GT (fx.croakActivity, 0.05f);

    // Long enough for the limiter, too, to recover (850 ms).
    const auto out = runSignal (fx, silence (samples (6.0)));

    EXPECT_TRUE (allFinite (out));
    EXPECT_LT (fx.presence, 1.0e-4f);
    EXPECT_LT (fx.croakActivity, 1.0e-4f);
    EXPECT_LT (fx.onset, 1.0e-4f);
    EXPECT_LT (fx.croakPulse, 1.0e-4f);
    EXPECT_LT (fx.croakPulseFast, 1.0e-4f);
    EXPECT_LT (fx.warpPush, 1.0e-4f);
    EXPECT_LT (fx.warpPull, 1.0e-4f);
    EXPECT_LT (std::abs (fx.wobble), 1.0e-4f);
}

// The saturator's bias, 0.32 tanh(bias drive) with nothing coming in, used to stay on the output
// for good (0.0018 at Frog 0, 0.11 at Frog 1, Mix 0.85). A second after the tail of a voice, and
// from a reset, silence in must give silence out.
TEST (FrogVoiceEffect, SilenceInGivesSilenceOutASecondAfterTheTail)
{
    const auto minus100Db = std::pow (10.0, -100.0 / 20.0);

    for (const double sampleRate : { 44100.0, 96000.0 })
    {
        for (const float frog : { 0.0f, 0.5f, 1.0f })
        {
            for (const float mix : { 0.0f, 0.85f, 1.0f })
            {
                for (const bool afterVoice : { true, false })
                {
                    SCOPED_TRACE (testing::Message() << sampleRate << " Hz, Frog " << frog << ", Mix " << mix
                                                     << (afterVoice ? ", after a voice" : ", from a reset"));
                    Settings s;
                    s.frog = frog;
                    s.mix = mix;
                    s.warble = 1.0f;

                    // One second of voice, a second for its tail to die away, then the second measured.
                    auto signal = afterVoice ? voice (samples (1.0, sampleRate), 0.5f, sampleRate) : std::vector<float> {};
                    signal.resize (signal.size() + (size_t) samples (2.0, sampleRate), 0.0f);
                    const auto measuredFrom = signal.size();
                    signal.resize (measuredFrom + (size_t) samples (1.0, sampleRate), 0.0f);

                    AudioFrogFX fx;
                    prepare (fx, sampleRate);
                    const auto out = runSignal (fx, signal, s);

                    for (int c = 0; c < out.getNumChannels(); ++c)
                    {
                        double sum = 0.0, peak = 0.0;

                        for (auto i = (int) measuredFrom; i < out.getNumSamples(); ++i)
                        {
                            sum += out.getSample (c, i);
                            peak = std::max (peak, (double) std::abs (out.getSample (c, i)));
                        }

                        EXPECT_LT (std::abs (sum / (out.getNumSamples() - (int) measuredFrom)), minus100Db) << "channel " << c;
                        EXPECT_LT (peak, minus100Db) << "channel " << c;
                    }
                }
            }
        }
    }
}

// The blocker's -3 dB point is 5 Hz; the low voice range passes within a third of a dB. Measured
// as the RMS ratio over one second of a settled sine (a whole number of periods).
TEST (FrogVoiceEffect, WetDcBlockerRemovesAConstantAndPassesTheLowVoiceRange)
{
    const std::pair<double, double> responseDb[] = { { 5.0, -3.0103 }, { 20.0, -0.2608 }, { 40.0, -0.0646 }, { 100.0, -0.0080 } };

    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto pole = tollivane::DcBlocker::pole (AudioFrogFX::wetDcBlockerCornerHz, sampleRate);
        const int second = samples (1.0, sampleRate);

        for (const auto& [hz, expectedDb] : responseDb)
        {
            tollivane::DcBlocker blocker;
            double in = 0.0, out = 0.0;

            for (int i = 0; i < 3 * second; ++i)
            {
                const auto x = static_cast<float> (0.5 * std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate));
                const auto y = blocker.process (x, pole);

                if (i >= 2 * second)
                {
                    in += (double) x * x;
                    out += (double) y * y;
                }
            }

            EXPECT_NEAR (10.0 * std::log10 (out / in), expectedDb, 0.005) << sampleRate << " Hz rate, " << hz << " Hz";
        }

        // A constant, as the saturator's offset is, is gone within a second.
        tollivane::DcBlocker blocker;
        float y = 1.0f;

        for (int i = 0; i < second; ++i)
            y = blocker.process (0.1f, pole);

        EXPECT_LT (std::abs (y), 1.0e-7f) << sampleRate;
    }
}

// The soft clip's tanh is bounded by 1 (its +2.5 dB drive is inside it and bounds nothing), the
// limiter only pulls down, and at Mix 1 no dry is added: the output ramp's -3 dB is the ceiling.
// During the first 20 ms the ramp starts from unity, and so does the ceiling.
TEST (FrogVoiceEffect, HotInputsAtFullMixStayBelowTheSoftClipsCeiling)
{
    constexpr float softClipBound = 1.0f;
    constexpr float largestLimiterGain = 1.0f;
    constexpr float ceiling = softClipBound * largestLimiterGain * tollivane::outputGainTarget;
    constexpr float rampCeiling = softClipBound * largestLimiterGain * 1.0f;

    const int length = samples (1.5);

    // Full-scale buzz in 120 ms bursts, 180 ms apart, switched on and off without a ramp.
    const auto gatedBuzz = [length]
    {
        auto v = buzz (length, 1.0f);
        for (int i = 0; i < length; ++i)
            if (i % samples (0.3) >= samples (0.12))
                v[(size_t) i] = 0.0f;
        return v;
    }();

    // White noise four times over full scale, clipped.
    const auto clippedNoise = [length]
    {
        tollivane::test::TestRandom random { 0x5eed5eedull };
        std::vector<float> v ((size_t) length);
        for (auto& x : v)
            x = static_cast<float> (std::clamp (4.0 * random.between (-1.0, 1.0), -1.0, 1.0));
        return v;
    }();

    const std::pair<const char*, std::vector<float>> signals[] = {
        { "square 10 Hz", square (length, 1.0f, samples (0.05)) },
        { "square 25 Hz", square (length, 1.0f, samples (0.02)) },
        { "square 60 Hz", square (length, 1.0f, 400) },
        { "gated buzz", gatedBuzz },
        { "clipped noise", clippedNoise },
    };

    const int rampEnd = tollivane::outputRampSteps (rate) - 1;

    for (const auto& [name, signal] : signals)
    {
        for (const float inputGainDb : { 0.0f, 24.0f })
        {
            for (const float frog : { 0.0f, 1.0f })
            {
                for (const float autoLevel : { 0.0f, 1.0f })
                {
                    SCOPED_TRACE (testing::Message() << name << ", Input " << inputGainDb << " dB, Frog " << frog << ", Auto Level " << autoLevel);
                    Settings s;
                    s.mix = 1.0f;
                    s.inputGainDb = inputGainDb;
                    s.frog = frog;
                    s.autoLevel = autoLevel;

                    AudioFrogFX fx;
                    prepare (fx);
                    const auto out = runSignal (fx, signal, s);

                    EXPECT_LE (out.getMagnitude (0, rampEnd), rampCeiling);
                    EXPECT_LE (out.getMagnitude (rampEnd, out.getNumSamples() - rampEnd), ceiling);
                }
            }
        }
    }
}

TEST (FrogVoiceEffect, AutoLevelJumpsOnTheFirstSignalAndHoldsACutThroughSilence)
{
    struct Case
    {
        float amplitude;
        float expectedDb; // -16 dB minus the peak level, within -18..24 dB
    };

    const Case cases[] = {
        { 0.1f, 4.0f },
        { 0.5f, -9.9794f },
        { 0.9f, -15.0849f },
        { 0.002f, 24.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.amplitude);
        AudioFrogFX fx;
        prepare (fx);
        runSignal (fx, silence (samples (0.5)));
        EXPECT_EQ (fx.autoLevelGainDb, 0.0f);
        EXPECT_FALSE (fx.autoLevelPrimed);

        auto signal = makeBuffer (square (samples (0.5), c.amplitude));
        juce::AudioBuffer<float> first (signal.getArrayOfWritePointers(), 2, 0, 1);
        process (fx, first, {});
        EXPECT_NEAR (fx.autoLevelGainDb, c.expectedDb, 1.0e-3f);
        EXPECT_TRUE (fx.autoLevelPrimed);

        juce::AudioBuffer<float> rest (signal.getArrayOfWritePointers(), 2, 1, signal.getNumSamples() - 1);
        run (fx, rest);
        EXPECT_NEAR (fx.autoLevelGainDb, c.expectedDb, 1.0e-3f);

        const auto beforeSilence = fx.autoLevelGainDb;
        runSignal (fx, silence (samples (1.0)));
        EXPECT_FALSE (fx.autoLevelPrimed);

        if (beforeSilence > 0.0f)
            EXPECT_NEAR (fx.autoLevelGainDb, 0.0f, 1.0e-4f);
        else
            EXPECT_EQ (fx.autoLevelGainDb, beforeSilence);

        // Unprimed again: the returning signal (-26 dB peak) sets its gain at once.
        runSignal (fx, square (1, 0.05f));
        EXPECT_NEAR (fx.autoLevelGainDb, 10.0206f, 1.0e-3f);
    }
}

TEST (FrogVoiceEffect, PrimedAutoLevelTurnsDownInSeventyMillisecondsAndUpSlowly)
{
    AudioFrogFX fx;
    prepare (fx);
    runSignal (fx, square (samples (0.2), 0.1f));
    ASSERT_NEAR (fx.autoLevelGainDb, 4.0f, 1.0e-3f);

    // Down from +4 toward -9.98 dB: one time constant later, 1/e of the way remains.
    runSignal (fx, square (samples (0.07), 0.5f));
    EXPECT_NEAR (fx.autoLevelGainDb, -9.9794f + 13.9794f * std::exp (-1.0f), 0.02f);

    // A float follower stops within about 2e-3 dB of its target.
    runSignal (fx, square (samples (1.0), 0.5f));
    ASSERT_NEAR (fx.autoLevelGainDb, -9.9794f, 2.0e-3f);

    // Up toward +4 dB with 4 s: after one second it has covered only a small part of the way.
    runSignal (fx, square (samples (1.0), 0.1f));
    EXPECT_GT (fx.autoLevelGainDb, -9.9f);
    EXPECT_LT (fx.autoLevelGainDb, -6.0f);
}

TEST (FrogVoiceEffect, AutoLevelOffGlidesToZeroDbAndTheGateStillWorks)
{
    for (const float amplitude : { 0.1f, 0.5f })
    {
        SCOPED_TRACE (amplitude);
        AudioFrogFX fx;
        prepare (fx);
        runSignal (fx, square (samples (0.2), amplitude));
        const auto primedGain = fx.autoLevelGainDb;
        ASSERT_GT (std::abs (primedGain), 3.0f);

        Settings off;
        off.autoLevel = 0.0f;
        runSignal (fx, square (samples (0.07), amplitude), off);
        EXPECT_FALSE (fx.autoLevelPrimed);
        EXPECT_NEAR (fx.autoLevelGainDb, primedGain * std::exp (-1.0f), 0.01f);

        runSignal (fx, square (samples (1.0), amplitude), off);
        EXPECT_NEAR (fx.autoLevelGainDb, 0.0f, 1.0e-4f);
        EXPECT_GT (fx.presence, 0.99f);

        runSignal (fx, silence (samples (1.0)), off);
        EXPECT_LT (fx.presence, 0.01f);
    }
}

TEST (FrogVoiceEffect, MixZeroGivesTheDryInputAtMinusThreeDbAfterTheRamp)
{
    const int rampSteps = 960; // 20 ms at 48 kHz

    for (const float inputGainDb : { -18.0f, 0.0f, 24.0f })
    {
        for (const float autoLevel : { 0.0f, 1.0f })
        {
            SCOPED_TRACE (testing::Message() << "input " << inputGainDb << " dB, auto level " << autoLevel);
            AudioFrogFX fx;
            prepare (fx);
            Settings s;
            s.mix = 0.0f;
            s.inputGainDb = inputGainDb;
            s.autoLevel = autoLevel;
            const auto in = voice (samples (0.5), 0.5f);
            const auto out = runSignal (fx, in, s);

            for (int c = 0; c < 2; ++c)
            {
                for (int i = 0; i < out.getNumSamples(); ++i)
                {
                    const auto x = in[(size_t) i];

                    if (i >= rampSteps - 1)
                        ASSERT_EQ (out.getSample (c, i), x * minusThreeDb) << i;
                    else
                        ASSERT_NEAR (out.getSample (c, i), x * (1.0f - (1.0f - minusThreeDb) * (float) (i + 1) / rampSteps), 1.0e-6f) << i;
                }
            }

            // The effect still ran.
            EXPECT_GT (fx.croakActivity, 0.0f);
        }
    }
}

TEST (FrogVoiceEffect, WarpAtOrBelowOneThousandthReadsNoDelay)
{
    struct Case
    {
        float warp;
        bool readsDelay;
    };

    const Case cases[] = { { 0.0f, false }, { 0.001f, false }, { -0.5f, false }, { 0.0011f, true }, { 0.25f, true } };
    const auto in = voice (samples (1.0), 0.5f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.warp);
        Settings s;
        s.warble = c.warp;
        s.frog = 0.6f;

        AudioFrogFX clean;
        prepare (clean);
        const auto reference = runSignal (clean, in, s);

        // The same run over a delay line full of junk: only a reading delay can tell.
        AudioFrogFX junk;
        prepare (junk);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (junk.delayBuffer.getWritePointer (ch), 0.5f, junk.delayBuffer.getNumSamples());

        const auto out = runSignal (junk, in, s);
        EXPECT_EQ (sameBits (reference, out), ! c.readsDelay);

        if (! c.readsDelay)
        {
            EXPECT_EQ (clean.randomState, tollivane::randomSeed);
            EXPECT_EQ (clean.driftCountdown, 0);
            EXPECT_EQ (clean.wobbleCountdown, 0);
            EXPECT_EQ (clean.lfoPhase, 0.0);
            EXPECT_EQ (clean.drift, 0.0f);
            EXPECT_EQ (clean.warpPush, 0.0f);
            EXPECT_EQ (clean.warpPull, 0.0f);
        }
        else
        {
            EXPECT_NE (clean.randomState, tollivane::randomSeed);
        }
    }
}

TEST (FrogVoiceEffect, WarpDelayIsHeldWithinItsBounds)
{
    AudioFrogFX fx;
    prepare (fx);
    const auto n = fx.delayBuffer.getNumSamples();
    const auto msToSamples = [] (double ms) { return ms * 0.001 * rate; };

    struct Case
    {
        const char* name;
        float onset, warpPush, warpPull, frog;
        double expected;
    };

    // Offset clamped to -5.5..+6.5 ms around 8 + 2 frog ms; delay limited to 1..N-3 samples.
    const Case cases[] = {
        { "resting", 0.0f, 0.0f, 0.0f, 1.0f, msToSamples (10.0) },
        { "full push", 1.0f, 1.0f, 0.0f, 1.0f, msToSamples (16.5) },
        { "pull past the clamp", 0.0f, 0.0f, 5.0f, 1.0f, msToSamples (4.5) },
        { "longer than the line", 1.0f, 1.0f, 0.0f, 20.0f, (double) (n - 3) },
        { "shorter than a sample", 0.0f, 0.0f, 5.0f, -4.0f, 1.0 },
    };

    for (const auto& c : cases)
    {
        fx.onset = c.onset;
        fx.warpPush = c.warpPush;
        fx.warpPull = c.warpPull;
        EXPECT_NEAR (fx.warpDelaySamples (c.frog, 1.0f), c.expected, 1.0e-3) << c.name;
    }

    // Warp 1 with strong onsets, sample by sample: the bursts pin the offset at +6.5 ms, no further.
    fx.reset();
    Settings s;
    s.warble = 1.0f;
    s.frog = 1.0f;
    auto audio = makeBuffer (voice (samples (2.0), 0.5f));
    double shortest = 1.0e9, longest = 0.0;

    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, i, 1);
        process (fx, block, s);
        const auto delay = fx.warpDelaySamples (s.frog, 1.0f);
        shortest = std::min (shortest, delay);
        longest = std::max (longest, delay);
        ASSERT_GE (fx.lfoPhase, 0.0);
        ASSERT_LT (fx.lfoPhase, juce::MathConstants<double>::twoPi);
        ASSERT_LT (fx.delayWriteIndex, n);
    }

    EXPECT_NEAR (longest, msToSamples (16.5), 1.0e-3);
    EXPECT_GE (shortest, msToSamples (4.5) - 1.0e-3);
    EXPECT_TRUE (allFinite (audio));
    EXPECT_TRUE (stateIsFinite (fx));
}

TEST (FrogVoiceEffect, LimiterHoldsTheProcessedSignalToThreeDbOverTheDry)
{
    struct Case
    {
        const char* name;
        float inputGainDb, amplitude;
        enum { held, floored, untouched } expect;
    };

    const Case cases[] = {
        { "slightly loud", 6.0f, 0.05f, Case::held },
        { "loud", 6.0f, 0.02f, Case::held },
        { "far too loud", 24.0f, 0.005f, Case::floored },
        { "quieter than dry", 0.0f, 0.3f, Case::untouched },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AudioFrogFX fx;
        prepare (fx);
        Settings s;
        s.autoLevel = 0.0f;
        s.mix = 1.0f;
        s.inputGainDb = c.inputGainDb;

        const auto in = buzz (samples (4.0), c.amplitude);
        auto audio = makeBuffer (in);

        for (int start = 0; start < audio.getNumSamples(); start += 512)
        {
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, std::min (512, audio.getNumSamples() - start));
            process (fx, block, s);
            ASSERT_GE (fx.limiterGain, limiterFloor);
            ASSERT_LE (fx.limiterGain, 1.0f);
        }

        // Output level over the input, with the -3 dB output gain taken out.
        const auto overDryDb = rmsDb (audio.getReadPointer (0), samples (3.0), samples (4.0))
                             - rmsDb (in.data(), samples (3.0), samples (4.0)) - 20.0 * std::log10 (minusThreeDb);

        switch (c.expect)
        {
            case Case::held:
                EXPECT_GT (fx.limiterGain, limiterFloor + 0.01f);
                EXPECT_LT (fx.limiterGain, 0.99f);
                EXPECT_NEAR (overDryDb, 3.0, 0.3);
                break;
            case Case::floored:
                EXPECT_NEAR (fx.limiterGain, limiterFloor, 1.0e-3f);
                EXPECT_GT (overDryDb, 6.0);
                break;
            case Case::untouched:
                EXPECT_NEAR (fx.limiterGain, 1.0f, 1.0e-4f);
                EXPECT_LT (overDryDb, 0.0);
                break;
        }
    }
}

TEST (FrogVoiceEffect, StereoChannelsKeepTheirOwnStateAndMonoUsesOnlyTheFirst)
{
    const auto in = voice (samples (0.5), 0.5f);
    Settings s;
    s.warble = 0.5f;
    s.frog = 0.5f;

    {
        SCOPED_TRACE ("mono");
        AudioFrogFX fx;
        prepare (fx);
        runSignal (fx, in, s, 1);

        for (auto member : filterPairs())
        {
            EXPECT_FALSE (stateIsClear ((fx.*member)[0]));
            EXPECT_TRUE (stateIsClear ((fx.*member)[1]));
        }

        EXPECT_GT (fx.delayBuffer.getMagnitude (0, 0, fx.delayBuffer.getNumSamples()), 0.0f);
        EXPECT_EQ (fx.delayBuffer.getMagnitude (1, 0, fx.delayBuffer.getNumSamples()), 0.0f);
    }

    {
        SCOPED_TRACE ("stereo, equal channels");
        AudioFrogFX fx;
        prepare (fx);
        runSignal (fx, in, s, 2);

        for (auto member : filterPairs())
        {
            EXPECT_FALSE (stateIsClear ((fx.*member)[1]));
            EXPECT_EQ (probe ((fx.*member)[0]), probe ((fx.*member)[1]));
        }

        const auto n = (size_t) fx.delayBuffer.getNumSamples();
        EXPECT_EQ (std::memcmp (fx.delayBuffer.getReadPointer (0), fx.delayBuffer.getReadPointer (1), n * sizeof (float)), 0);
    }

    {
        SCOPED_TRACE ("a third channel runs through channel 1's state");
        const auto runChannels = [&] (int channels)
        {
            auto audio = makeBuffer (silence ((int) in.size()), channels);
            audio.copyFrom (0, 0, in.data(), (int) in.size());
            auto fx = std::make_unique<AudioFrogFX>();
            prepare (*fx);
            run (*fx, audio, s);
            EXPECT_TRUE (allFinite (audio));
            return fx;
        };

        // Channel 0 carries the voice, the others are silent, so channel 0's state is the same
        // either way, while the silent channels still drive the formants through the saturator's bias.
        const auto stereo = runChannels (2);
        const auto three = runChannels (3);
        EXPECT_EQ (three->delayBuffer.getNumChannels(), 2);

        for (auto member : filterPairs())
            EXPECT_EQ (probe ((*three.*member)[0]), probe ((*stereo.*member)[0]));

        for (auto member : { &AudioFrogFX::formant1, &AudioFrogFX::formant2, &AudioFrogFX::formant3,
                             &AudioFrogFX::formant4, &AudioFrogFX::outputLowPass })
            EXPECT_NE (probe ((*three.*member)[1]), probe ((*stereo.*member)[1]));
    }
}

// The moving formants take coefficients computed eight at a time: a filter given them must
// answer an impulse with the bits of a filter that computed its own, over the formants' cutoffs
// (every 2048th float from 600 Hz to 4 kHz) at common and odd rates.
TEST (FrogVoiceEffect, FormantCoefficientsFromLanesAreTheFiltersOwn)
{
    const double rates[] = { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    const float resonances[] = { 0.7f, 1.18f, 2.91f };
    long differing = 0, compared = 0;

    for (const auto sampleRate : rates)
    {
        uint32_t bits, last;
        const float low = 600.0f, high = 4000.0f;
        std::memcpy (&bits, &low, sizeof bits);
        std::memcpy (&last, &high, sizeof last);

        for (; bits <= last; bits += 2048 * tollivane::lanes::count)
        {
            tollivane::lanes::Floats cutoffs {};

            for (uint32_t lane = 0; lane < tollivane::lanes::count; ++lane)
            {
                const auto laneBits = bits + 2048 * lane;
                float cutoff;
                std::memcpy (&cutoff, &laneBits, sizeof laneBits);
                cutoffs[lane] = std::min (cutoff, static_cast<float> (0.49 * sampleRate));
            }

            for (const auto resonance : resonances)
            {
                const auto c = tollivane::FilterCoefficients<tollivane::lanes::Floats>::compute (cutoffs, tollivane::lanes::splat (resonance), sampleRate);

                for (size_t lane = 0; lane < tollivane::lanes::count; ++lane)
                {
                    AudioFrogFX::Filter own, given;
                    own.prepare (sampleRate);
                    given.prepare (sampleRate);
                    own.setCutoffAndResonance (cutoffs[lane], resonance);
                    given.setCutoffAndResonance (cutoffs[lane], resonance, { c.g[lane], c.R2[lane], c.h[lane] });

                    for (const auto input : { 1.0f, 0.0f, 0.0f })
                    {
                        const auto a = own.processAll (input), b = given.processAll (input);
                        differing += a.lowPass != b.lowPass || a.bandPass != b.bandPass || a.highPass != b.highPass ? 1 : 0;
                        ++compared;
                    }
                }
            }
        }
    }

    EXPECT_GT (compared, 100000);
    EXPECT_EQ (differing, 0);
}

TEST (FrogVoiceEffect, ModWheelRaisesTheVoiceAmountByAQuarterOfItsValue)
{
    struct Case
    {
        float modWheel;
        bool touched;
        float modTerm;
    };

    const Case cases[] = { { 1.0f, true, 0.25f }, { 1.0f, false, 0.0f }, { 0.4f, true, 0.1f }, { 3.0f, true, 0.25f }, { -1.0f, true, 0.0f } };

    for (const auto& c : cases)
    {
        AudioFrogFX fx;
        prepare (fx);
        Settings s;
        s.frog = 0.5f;
        s.modWheel = c.modWheel;
        s.modWheelTouched = c.touched;
        runSignal (fx, silence (samples (1.0)), s);

        // In silence the croak activity is 0, so the target is 0.05 + 0.08 frog + the mod term.
        EXPECT_NEAR (fx.voiceAmount, 0.09f + c.modTerm, 3.0e-5f) << c.modWheel << (c.touched ? " touched" : " untouched");
    }
}

TEST (FrogVoiceEffect, DoubleRandomStepEqualsTwoSingleSteps)
{
    for (const uint32_t seed : { tollivane::randomSeed, 0u, 1u, 0x80000000u, 0xffffffffu, 0xdeadbeefu })
    {
        auto paired = seed;
        auto single = seed;

        for (int step = 0; step < 1000; ++step)
        {
            const auto [first, second] = tollivane::nextRandomPair (paired);
            const auto expectedFirst = tollivane::nextRandom (single);
            const auto expectedSecond = tollivane::nextRandom (single);
            ASSERT_EQ (paired, single) << seed << " step " << step;
            ASSERT_EQ (first, expectedFirst);
            ASSERT_EQ (second, expectedSecond);
        }
    }
}

TEST (FrogVoiceEffect, SameInputFromAResetGivesTheSameBits)
{
    auto in = makeBuffer (voice (samples (2.0), 0.4f));
    in.applyGain (1, 0, in.getNumSamples(), 0.6f);
    Settings s;
    s.warble = 1.0f;
    s.frog = 0.7f;

    const auto runFrom = [&] (AudioFrogFX& fx, int blockSize)
    {
        juce::AudioBuffer<float> audio (in);
        run (fx, audio, s, blockSize);
        return audio;
    };

    AudioFrogFX fx;
    prepare (fx);
    const auto first = runFrom (fx, 512);

    fx.reset();
    EXPECT_TRUE (sameBits (runFrom (fx, 512), first)) << "after reset";

    fx.reset();
    EXPECT_TRUE (sameBits (runFrom (fx, 97), first)) << "other block size";

    AudioFrogFX fresh;
    prepare (fresh);
    EXPECT_TRUE (sameBits (runFrom (fresh, 512), first)) << "fresh instance";
}

TEST (FrogVoiceEffect, NoNanOrInfinityForSilenceAndFullScaleSquares)
{
    struct Signal
    {
        const char* name;
        std::vector<float> samples;
    };

    const Signal signals[] = {
        { "silence", silence (24000) },
        { "full-scale square, 100 Hz", square (24000, 1.0f, 240) },
        { "full-scale square, every sample", square (24000, 1.0f, 1) },
        { "full-scale bursts", [] { auto v = square (24000, 1.0f, 24); for (size_t i = 0; i < v.size(); ++i) if ((i / 4800) % 2) v[i] = 0.0f; return v; }() },
    };

    Settings extreme;
    extreme.inputGainDb = 24.0f;
    extreme.mix = 1.0f;
    extreme.warble = 1.0f;
    extreme.frog = 1.0f;
    extreme.modWheel = 1.0f;
    extreme.modWheelTouched = true;

    Settings plain;
    plain.inputGainDb = -18.0f;
    plain.autoLevel = 0.0f;
    plain.mix = 0.5f;
    plain.warble = 0.0f;

    const Settings settings[] = { Settings {}, extreme, plain };

    // 0.001 Hz makes every smoothing coefficient 1; 8 kHz puts the top cutoffs past Nyquist.
    for (const double sampleRate : { 48000.0, 8000.0, 0.001 })
    {
        for (const auto& signal : signals)
        {
            for (size_t k = 0; k < std::size (settings); ++k)
            {
                SCOPED_TRACE (testing::Message() << signal.name << ", settings " << k << ", " << sampleRate << " Hz");
                AudioFrogFX fx;
                prepare (fx, sampleRate);
                const auto out = runSignal (fx, signal.samples, settings[k]);
                EXPECT_TRUE (allFinite (out));
                EXPECT_TRUE (stateIsFinite (fx));
                EXPECT_LT (out.getMagnitude (0, out.getNumSamples()), 2.0f);
            }
        }
    }
}

TEST (FrogVoiceEffect, ANonFiniteInputSampleCountsAsSilence)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    const std::vector<int> channelSets[] = { { 0 }, { 1 }, { 0, 1 } };
    const int where = samples (0.25) + 7; // inside a block, while the voice sounds

    Settings s;
    s.warble = 1.0f;
    s.frog = 0.7f;

    for (const auto value : bad)
    {
        for (const auto& poisoned : channelSets)
        {
            SCOPED_TRACE (testing::Message() << value << " in " << poisoned.size() << " channel(s), first " << poisoned[0]);
            auto withBad = makeBuffer (voice (samples (1.0), 0.5f));
            auto withZero = withBad;

            for (const auto c : poisoned)
            {
                withBad.setSample (c, where, value);
                withZero.setSample (c, where, 0.0f);
            }

            AudioFrogFX fx, reference;
            prepare (fx);
            prepare (reference);
            run (fx, withBad, s);
            run (reference, withZero, s);

            EXPECT_TRUE (allFinite (withBad));
            EXPECT_TRUE (stateIsFinite (fx));
            EXPECT_TRUE (sameBits (withBad, withZero));
            EXPECT_EQ (fx.croakActivity, reference.croakActivity);
            EXPECT_EQ (fx.limiterGain, reference.limiterGain);
        }
    }
}

TEST (FrogVoiceEffect, EmptyAndChannelLessBlocksAreSafe)
{
    AudioFrogFX fx;
    prepare (fx);
    runSignal (fx, voice (samples (0.3), 0.5f));

    const auto croak = fx.croakActivity;
    const auto presence = fx.presence;
    const auto randomState = fx.randomState;
    const auto writeIndex = fx.delayWriteIndex;
    const auto phase = fx.lfoPhase;
    const auto smoothed = fx.outputSmoother.getCurrentValue();

    juce::AudioBuffer<float> empty (2, 0);
    process (fx, empty, {});
    EXPECT_EQ (fx.croakActivity, croak);
    EXPECT_EQ (fx.presence, presence);
    EXPECT_EQ (fx.randomState, randomState);
    EXPECT_EQ (fx.delayWriteIndex, writeIndex);
    EXPECT_EQ (fx.lfoPhase, phase);
    EXPECT_EQ (fx.outputSmoother.getCurrentValue(), smoothed);

    // Samples but no channels: the per-sample state runs on with a silent input.
    juce::AudioBuffer<float> noChannels (0, 256);
    process (fx, noChannels, {});
    EXPECT_EQ (fx.delayWriteIndex, (writeIndex + 256) % fx.delayBuffer.getNumSamples());
    EXPECT_LT (fx.presence, presence);
    EXPECT_TRUE (stateIsFinite (fx));

    // A zero-length block still sets the output ramp going.
    AudioFrogFX fresh;
    prepare (fresh);
    process (fresh, empty, {});
    EXPECT_EQ (fresh.outputSmoother.getTargetValue(), minusThreeDb);
    EXPECT_TRUE (fresh.outputSmoother.isSmoothing());
    EXPECT_EQ (fresh.outputSmoother.getCurrentValue(), 1.0f);
}

TEST (FrogVoiceEffect, LeavesAudioAloneWithoutAUsableSampleRate)
{
    const auto in = makeBuffer (voice (samples (0.2), 0.5f));
    const double badRates[] = { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() };

    {
        SCOPED_TRACE ("never prepared");
        AudioFrogFX fx;
        juce::AudioBuffer<float> audio (in);
        run (fx, audio);
        EXPECT_TRUE (sameBits (audio, in));
        EXPECT_EQ (fx.croakActivity, 0.0f);
    }

    for (const auto sampleRate : badRates)
    {
        SCOPED_TRACE (sampleRate);
        AudioFrogFX fx;
        prepare (fx, sampleRate);
        EXPECT_EQ (fx.delayBuffer.getNumSamples(), 0);

        juce::AudioBuffer<float> audio (in);
        run (fx, audio);
        EXPECT_TRUE (sameBits (audio, in));

        // A usable rate afterwards brings the effect back.
        prepare (fx, rate);
        run (fx, audio);
        EXPECT_FALSE (sameBits (audio, in));
        EXPECT_TRUE (allFinite (audio));
    }

    {
        SCOPED_TRACE ("prepared for no channels, then given two");
        AudioFrogFX fx;
        prepare (fx, rate, 0);
        juce::AudioBuffer<float> audio (in);
        run (fx, audio);
        EXPECT_TRUE (allFinite (audio));
        EXPECT_TRUE (stateIsFinite (fx));
    }
}
