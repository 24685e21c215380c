#include "TestHelpers.h"

#include "engine/EngineMath.h"
#include "engine/PluginParameters.h"
#include "engine/TollivaneDSP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using tollivane::TollivaneDSP;
using tollivane::test::noteOff;
using tollivane::test::noteOn;
namespace ids = tollivane::parameters::ids;

constexpr double rate = 48000.0;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

juce::MidiMessage raw (std::initializer_list<juce::uint8> bytes)
{
    const std::vector<juce::uint8> data (bytes);
    return juce::MidiMessage (data.data(), static_cast<int> (data.size()));
}

juce::MidiMessage controller (int number, int value, int channel = 1)
{
    return juce::MidiMessage::controllerEvent (channel, number, value);
}

double equalTempered (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

// Everything MIDI handling can change, in one comparable text.
std::string describe (const TollivaneDSP& dsp)
{
    std::ostringstream out;
    out.precision (17);
    out << dsp.pitchBendSemitones << ' ' << dsp.pitchBendTargetSemitones << ' ' << dsp.modWheel << ' '
        << dsp.modWheelTouched << ' ' << dsp.randomState << ' ' << dsp.noteStartCounter << ' '
        << dsp.lastNoteVelocity.load() << '\n';

    for (const auto flag : dsp.noteHeldFlags)
        out << (flag ? '1' : '0');

    for (const auto& voice : dsp.voices)
        out << '\n'
            << voice.note << ' ' << voice.velocity << ' ' << voice.frequency << ' ' << voice.envelope << ' '
            << voice.envelopeTarget << ' ' << voice.brightnessTarget << ' ' << voice.active << voice.released
            << voice.gliding << ' ' << voice.startOrder;

    return out.str();
}

class SynthEngine : public ::testing::Test
{
protected:
    void SetUp() override { prepare (*dsp); }

    static void prepare (TollivaneDSP& engine) { engine.prepare ({ rate, 512, 2 }); }

    void send (const juce::MidiMessage& message, float glideTimeMs = 0.0f, float pitchDirt = 0.0f)
    {
        dsp->handleMidiMessage (message, glideTimeMs, pitchDirt);
    }

    // Renders numSamples into a cleared stereo buffer, as the block processing would.
    const juce::AudioBuffer<float>& render (int numSamples, float frogAmount = 0.5f, float pitchDirt = 0.0f, float glideTimeMs = 0.0f)
    {
        const juce::ScopedNoDenormals noDenormals;
        scratch.setSize (2, numSamples, false, false, true);
        scratch.clear();
        dsp->renderSynthBlock (scratch, 0, numSamples, glideTimeMs, frogAmount, pitchDirt);
        return scratch;
    }

    float renderPeak (int numSamples, float frogAmount = 0.5f)
    {
        return render (numSamples, frogAmount).getMagnitude (0, 0, numSamples);
    }

    std::unique_ptr<TollivaneDSP> dsp = std::make_unique<TollivaneDSP>();
    juce::AudioBuffer<float> scratch;
};

//==============================================================================
TEST_F (SynthEngine, NotesTakeFreeVoicesInIndexOrderWithRisingStamps)
{
    for (int i = 0; i < 8; ++i)
    {
        send (noteOn (60 + i, 100, 1 + i * 2));
        const auto& voice = dsp->voices[static_cast<size_t> (i)];
        EXPECT_EQ (voice.note, 60 + i);
        EXPECT_EQ (voice.startOrder, static_cast<uint64_t> (i + 1));
        EXPECT_TRUE (voice.active);
        EXPECT_FALSE (voice.released);
        EXPECT_TRUE (dsp->noteHeldFlags[static_cast<size_t> (60 + i)]);
    }

    EXPECT_EQ (dsp->noteStartCounter, 9u);
    EXPECT_FLOAT_EQ (dsp->lastNoteVelocity.load(), 100.0f / 127.0f);

    // Freed voices are found again from index 0; the stamps keep counting.
    send (controller (120, 0));
    send (noteOn (40, 90));
    EXPECT_EQ (dsp->voices[0].note, 40);
    EXPECT_EQ (dsp->voices[0].startOrder, 9u);
    EXPECT_FALSE (dsp->voices[1].active);
}

TEST_F (SynthEngine, NinthNoteStealsTheOldestVoice)
{
    for (int i = 0; i < 8; ++i)
        send (noteOn (48 + 2 * i, 100));

    // Silent voices carry nothing over: the new note starts at its own pitch.
    send (noteOn (90, 80));
    EXPECT_EQ (dsp->voices[0].note, 90);
    EXPECT_EQ (dsp->voices[0].startOrder, 9u);
    EXPECT_EQ (dsp->voices[0].frequency, equalTempered (90));
    EXPECT_FALSE (dsp->voices[0].gliding);

    // Next oldest is voice 1; once it sounds, its pitch carries over even without glide.
    render (480);
    const double carried = dsp->voices[1].frequency;
    ASSERT_GT (dsp->voices[1].envelope, 0.0005f);

    send (noteOn (91, 80), 0.0f);
    const auto& stolen = dsp->voices[1];
    EXPECT_EQ (stolen.note, 91);
    EXPECT_EQ (stolen.startOrder, 10u);
    EXPECT_EQ (stolen.frequency, carried);
    EXPECT_EQ (stolen.targetFrequency, equalTempered (91));
    EXPECT_TRUE (stolen.gliding);
    EXPECT_EQ (stolen.envelope, 0.0f);

    // With no glide time the carried pitch reaches the new note in one sample.
    render (1, 0.5f, 0.0f, 0.0f);
    EXPECT_NEAR (stolen.frequency, equalTempered (91), 1.0e-9);
    EXPECT_FALSE (stolen.gliding);
}

TEST_F (SynthEngine, StealingPrefersTheQuietestReleasedVoice)
{
    struct Case
    {
        float envelope2, envelope5;
        size_t expected;
    };

    for (const auto& c : { Case { 0.3f, 0.1f, 5 }, Case { 0.1f, 0.3f, 2 }, Case { 0.2f, 0.2f, 2 } })
    {
        dsp->reset();

        for (int i = 0; i < 8; ++i)
            send (noteOn (60 + i, 100));

        send (noteOff (62));
        send (noteOff (65));

        // Held voices even quieter than the released ones are not candidates.
        for (auto& voice : dsp->voices)
            voice.envelope = 0.01f;

        dsp->voices[2].envelope = c.envelope2;
        dsp->voices[5].envelope = c.envelope5;

        send (noteOn (100, 100));
        EXPECT_EQ (dsp->voices[c.expected].note, 100) << c.envelope2 << " " << c.envelope5;
        EXPECT_TRUE (dsp->voices[c.expected].gliding) << "a sounding voice carries its pitch";
    }
}

TEST_F (SynthEngine, GlideTimeSetsTheStartingScoop)
{
    struct Case
    {
        float glideTimeMs;
        double centsBelow;
    };

    const Case cases[] = { { 0.0f, 0.0 },
                           { -40.0f, 0.0 },
                           { 60.0f, 150.0 * std::pow (0.5, 0.85) },
                           { 120.0f, 150.0 },
                           { 5000.0f, 150.0 } };

    for (const auto& c : cases)
    {
        dsp->reset();
        send (noteOn (69, 100), c.glideTimeMs);
        const auto& voice = dsp->voices[0];
        EXPECT_NEAR (voice.frequency, 440.0 * std::pow (2.0, -c.centsBelow / 1200.0), 1.0e-4) << c.glideTimeMs;
        EXPECT_EQ (voice.gliding, c.centsBelow > 0.0) << c.glideTimeMs;

        if (c.centsBelow == 0.0)
        {
            EXPECT_EQ (voice.frequency, 440.0);
        }
    }

    // 120 ms at 48 kHz glides with a 5760-sample time constant.
    dsp->reset();
    send (noteOn (69, 100), 120.0f);
    const auto start = dsp->voices[0].frequency;
    render (5760, 0.5f, 0.0f, 120.0f);
    EXPECT_NEAR ((440.0 - dsp->voices[0].frequency) / (440.0 - start), std::exp (-1.0), 1.0e-3);
}

TEST_F (SynthEngine, RepeatedNoteOnOfASoundingNoteStartsNothing)
{
    send (noteOn (60, 100));
    render (64);
    const auto before = describe (*dsp);

    send (noteOn (60, 20));
    EXPECT_EQ (describe (*dsp), before);
    EXPECT_FLOAT_EQ (dsp->lastNoteVelocity.load(), 100.0f / 127.0f);
    EXPECT_FALSE (dsp->voices[1].active);

    // Once its voice is stolen, the same key starts a new one and its flag stays set.
    for (int note = 61; note < 68; ++note)
        send (noteOn (note, 100));

    send (noteOn (70, 100));
    ASSERT_EQ (dsp->voices[0].note, 70);
    EXPECT_TRUE (dsp->noteHeldFlags[60]);

    send (noteOn (60, 30));
    EXPECT_EQ (dsp->voices[1].note, 60);
    EXPECT_FLOAT_EQ (dsp->voices[1].velocity, 30.0f / 127.0f);
    EXPECT_TRUE (dsp->noteHeldFlags[60]);
    EXPECT_FLOAT_EQ (dsp->lastNoteVelocity.load(), 30.0f / 127.0f);
}

TEST_F (SynthEngine, ReleasedVoiceFadesAndEndsBelowTheThreshold)
{
    send (noteOn (60, 127));
    render (4800);

    // A note-on with velocity 0 is a note-off.
    send (noteOn (60, 0));
    const auto& voice = dsp->voices[0];
    EXPECT_TRUE (voice.active);
    EXPECT_TRUE (voice.released);
    EXPECT_FALSE (dsp->noteHeldFlags[60]);
    EXPECT_EQ (voice.envelopeTarget, 0.0f);
    EXPECT_EQ (voice.brightnessTarget, 0.06f);

    const double releaseSeconds = (55.0 * voice.velocity + 125.0) * 0.001;
    const double perSample = std::exp (-1.0 / (releaseSeconds * rate));
    const double expectedSamples = std::ceil (std::log (0.0005 / voice.envelope) / std::log (perSample));

    int samples = 0;
    float last = voice.envelope;

    while (voice.active && samples < 10 * static_cast<int> (rate))
    {
        last = voice.envelope;
        ASSERT_TRUE (voice.released);
        EXPECT_LT (renderPeak (1), 1.0f);
        ++samples;
    }

    EXPECT_FALSE (voice.active);
    EXPECT_EQ (voice.note, -1);
    EXPECT_GE (last, 0.0005f);
    EXPECT_NEAR (samples, expectedSamples, 2.0);
    EXPECT_EQ (renderPeak (256), 0.0f);
}

TEST_F (SynthEngine, NoteOffReleasesEveryVoiceOfThatNote)
{
    send (noteOn (60, 100));
    send (noteOff (60));
    send (noteOn (60, 100));
    send (noteOn (64, 100));
    ASSERT_EQ (dsp->voices[1].note, 60);

    send (noteOff (60, 9));
    EXPECT_TRUE (dsp->voices[0].released);
    EXPECT_TRUE (dsp->voices[1].released);
    EXPECT_FALSE (dsp->voices[2].released);

    // A note-off for a note nobody plays only clears its flag.
    const auto before = describe (*dsp);
    send (noteOff (30));
    EXPECT_EQ (describe (*dsp), before);
}

TEST_F (SynthEngine, ModWheelTakesOverBrightnessUntilResetAllControllers)
{
    send (noteOn (60, 20));
    send (noteOn (64, 120));
    send (noteOn (67, 90));
    render (480);
    send (noteOff (67));

    send (controller (1, 127, 3));
    EXPECT_EQ (dsp->modWheel, 1.0f);
    EXPECT_TRUE (dsp->modWheelTouched);
    EXPECT_NEAR (dsp->voices[0].brightnessTarget, 0.95f, 1.0e-6f);
    EXPECT_NEAR (dsp->voices[1].brightnessTarget, 0.95f, 1.0e-6f);
    EXPECT_EQ (dsp->voices[2].brightnessTarget, 0.06f);

    // The renderer adds its frog term on top of the wheel, clamped to 1.
    render (32, 0.5f);
    EXPECT_NEAR (dsp->voices[0].brightnessTarget, 0.98f, 1.0e-6f);
    render (32, 1.0f);
    EXPECT_EQ (dsp->voices[0].brightnessTarget, 1.0f);
    EXPECT_EQ (dsp->voices[2].brightnessTarget, 0.06f);

    send (controller (1, 0));
    EXPECT_NEAR (dsp->voices[1].brightnessTarget, 0.15f, 1.0e-6f);
    render (48000, 0.5f);
    EXPECT_NEAR (dsp->voices[0].brightnessTarget, 0.18f, 1.0e-6f);
    EXPECT_NEAR (dsp->voices[0].brightness, 0.18f, 1.0e-3f);

    // Reset all controllers: back to the velocity, and the bend returns at once.
    send (juce::MidiMessage::pitchWheel (1, 0));
    render (4800);
    ASSERT_LT (dsp->pitchBendSemitones, -11.0);

    send (controller (121, 0));
    EXPECT_EQ (dsp->modWheel, 0.0f);
    EXPECT_FALSE (dsp->modWheelTouched);
    EXPECT_EQ (dsp->pitchBendSemitones, 0.0);
    EXPECT_EQ (dsp->pitchBendTargetSemitones, 0.0);

    for (size_t i : { 0u, 1u })
        EXPECT_FLOAT_EQ (dsp->voices[i].brightnessTarget, 0.45f * dsp->voices[i].velocity + 0.25f);

    render (32, 0.5f);
    EXPECT_FLOAT_EQ (dsp->voices[1].brightnessTarget, 0.45f * dsp->voices[1].velocity + 0.25f + 0.03f);
}

TEST_F (SynthEngine, AllNotesOffReleasesAndAllSoundOffSilences)
{
    send (noteOn (60, 100));
    send (noteOn (64, 100));
    send (noteOn (67, 100));
    send (juce::MidiMessage::pitchWheel (1, 12000));
    send (controller (1, 64));
    render (960);

    send (controller (123, 0, 16));

    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_TRUE (dsp->voices[i].active);
        EXPECT_TRUE (dsp->voices[i].released);
    }

    for (const auto flag : dsp->noteHeldFlags)
        EXPECT_FALSE (flag);

    EXPECT_GT (renderPeak (480), 0.001f) << "released voices fade, they do not stop";

    const auto bendTarget = dsp->pitchBendTargetSemitones;
    send (controller (120, 0));

    for (const auto& voice : dsp->voices)
    {
        EXPECT_FALSE (voice.active);
        EXPECT_EQ (voice.note, -1);
    }

    EXPECT_EQ (dsp->lastNoteVelocity.load(), 0.0f);
    EXPECT_EQ (dsp->pitchBendTargetSemitones, bendTarget);
    EXPECT_EQ (dsp->modWheel, 64.0f / 127.0f);
    EXPECT_EQ (dsp->noteStartCounter, 4u);
    EXPECT_EQ (renderPeak (256), 0.0f);
}

TEST_F (SynthEngine, OtherMessagesAndControllersChangeNothing)
{
    send (noteOn (60, 100));
    send (noteOn (64, 100));
    render (480);
    const auto before = describe (*dsp);

    const juce::MidiMessage ignored[] = {
        controller (7, 100),      controller (64, 127),   controller (122, 0), controller (0, 3),
        raw ({ 0xa0, 60, 50 }),   raw ({ 0xd0, 90 }),      raw ({ 0xc0, 5 }),   raw ({ 0xf8 }),
        raw ({ 0xf0, 0x7e, 0xf7 }), raw ({ 0xf2, 1, 2 }),
    };

    for (const auto& message : ignored)
        send (message);

    EXPECT_EQ (describe (*dsp), before);
}

TEST_F (SynthEngine, PitchWheelSpansTwelveSemitonesOnEveryChannel)
{
    struct Case
    {
        int value;
        double semitones;
    };

    for (const auto& c : { Case { 0, -12.0 }, Case { 8192, 0.0 }, Case { 16383, 11.99853515625 }, Case { 4096, -6.0 } })
        for (int channel : { 1, 10, 16 })
        {
            dsp->pitchBendTargetSemitones = 99.0;
            send (juce::MidiMessage::pitchWheel (channel, c.value));
            EXPECT_EQ (dsp->pitchBendTargetSemitones, c.semitones) << c.value << " on channel " << channel;
        }

    // A note starts from the bend in force, not from the wheel's new target...
    dsp->reset();
    send (juce::MidiMessage::pitchWheel (1, 16383));
    send (noteOn (69, 100));
    EXPECT_EQ (dsp->voices[0].frequency, 440.0);

    // ...which follows in about 15 ms.
    render (720);
    EXPECT_NEAR (dsp->pitchBendSemitones, 11.99853515625 * (1.0 - std::exp (-1.0)), 1.0e-3);
    render (9600);
    EXPECT_NEAR (dsp->voices[0].frequency, 440.0 * std::pow (2.0, 11.99853515625 / 12.0), 1.0e-2);
}

TEST_F (SynthEngine, PitchDirtStaysInBoundsAndDrawsNothingWhenOff)
{
    for (const float off : { 0.0f, 0.001f, -2.0f })
    {
        dsp->reset();
        send (noteOn (60, 100), 0.0f, off);
        EXPECT_EQ (dsp->randomState, tollivane::randomSeed) << off;
        EXPECT_EQ (dsp->voices[0].detuneCents, 0.0f);
        EXPECT_EQ (dsp->voices[0].scoopCents, 0.0f);

        // The renderer still draws drift targets, of size 0, and keeps the pitch clean.
        render (1, 0.5f, off);
        EXPECT_NE (dsp->randomState, tollivane::randomSeed);

        if (off <= 0.0f)
        {
            EXPECT_EQ (dsp->voices[0].driftTargetCents, 0.0f);
        }

        EXPECT_EQ (dsp->voices[0].phaseIncrement, dsp->voices[0].frequency * twoPi / rate);
    }

    // Full dirt, and any value above it: three draws per note, detune 12.25..35 cents either way.
    std::vector<float> detunes[2];
    const float full[] = { 1.0f, 7.5f };

    for (size_t run = 0; run < 2; ++run)
    {
        dsp->reset();
        int negative = 0;

        for (int i = 0; i < 300; ++i)
        {
            const int velocityByte = 1 + i % 127;
            auto expectedState = dsp->randomState;

            for (int draw = 0; draw < 3; ++draw)
                tollivane::nextRandom (expectedState);

            send (noteOn (60, velocityByte), 0.0f, full[run]);
            const auto& voice = dsp->voices[0];
            EXPECT_EQ (dsp->randomState, expectedState);
            EXPECT_GE (std::abs (voice.detuneCents), 12.25f - 1.0e-4f);
            EXPECT_LE (std::abs (voice.detuneCents), 35.0f + 1.0e-4f);
            EXPECT_LE (std::abs (voice.scoopCents), 27.0f * voice.velocity + 28.0f + 1.0e-4f);
            negative += voice.detuneCents < 0.0f ? 1 : 0;
            detunes[run].push_back (voice.detuneCents);
            send (controller (120, 0));
        }

        EXPECT_GT (negative, 50);
        EXPECT_LT (negative, 250);
    }

    EXPECT_EQ (detunes[0], detunes[1]);

    // Half the dirt: p = 0.5^0.65 scales the range.
    dsp->reset();
    send (noteOn (60, 100), 0.0f, 0.5f);
    const auto p = std::pow (0.5f, 0.65f);
    EXPECT_GE (std::abs (dsp->voices[0].detuneCents), 12.25f * p - 1.0e-4f);
    EXPECT_LE (std::abs (dsp->voices[0].detuneCents), 35.0f * p + 1.0e-4f);
}

TEST_F (SynthEngine, TwoFullVoicesAreScaledByOneOverRootTwo)
{
    send (noteOn (60, 127));
    send (noteOn (67, 127));
    render (2400);

    for (size_t i : { 0u, 1u })
        dsp->voices[i].envelope = dsp->voices[i].envelopeTarget = 1.0f;

    // Each voice alone, on copies of its state and of the generator at its turn.
    TollivaneDSP first, second;
    prepare (first);
    prepare (second);

    juce::AudioBuffer<float> buffer (1, 1);

    auto renderOne = [&buffer] (TollivaneDSP& engine) {
        buffer.clear();
        engine.renderSynthBlock (buffer, 0, 1, 0.0f, 0.5f, 0.0f);
        return buffer.getSample (0, 0);
    };

    float largest = 0.0f;

    for (int i = 0; i < 200; ++i)
    {
        for (auto* engine : { &first, &second })
        {
            engine->pitchBendSemitones = dsp->pitchBendSemitones;
            engine->modWheel = dsp->modWheel;
        }

        first.voices[0] = dsp->voices[0];
        second.voices[1] = dsp->voices[1];
        first.randomState = dsp->randomState;

        const float alone0 = renderOne (first);
        second.randomState = first.randomState;
        const float alone1 = renderOne (second);
        const float both = renderOne (*dsp);

        EXPECT_NEAR (both, (alone0 + alone1) / std::sqrt (2.0f), 2.0e-7f) << "sample " << i;
        largest = std::max (largest, std::abs (both));
    }

    EXPECT_GT (largest, 0.01f);
}

TEST_F (SynthEngine, MonoMixIsAddedIdenticallyToEveryChannel)
{
    TollivaneDSP twin;
    prepare (twin);

    for (auto* engine : { dsp.get(), &twin })
        for (int note : { 48, 55, 63 })
            engine->handleMidiMessage (noteOn (note, 110), 30.0f, 0.7f);

    constexpr int length = 4096;
    juce::AudioBuffer<float> clean (3, length), filled (3, length);
    clean.clear();

    for (int channel = 0; channel < 3; ++channel)
        juce::FloatVectorOperations::fill (filled.getWritePointer (channel), 0.25f, length);

    {
        const juce::ScopedNoDenormals noDenormals;
        dsp->renderSynthBlock (clean, 0, length, 30.0f, 0.8f, 0.7f);
        twin.renderSynthBlock (filled, 0, length, 30.0f, 0.8f, 0.7f);
    }

    EXPECT_GT (clean.getMagnitude (0, 0, length), 0.01f);

    for (int channel = 1; channel < 3; ++channel)
        EXPECT_EQ (std::memcmp (clean.getReadPointer (0), clean.getReadPointer (channel), sizeof (float) * length), 0);

    for (int channel = 0; channel < 3; ++channel)
        for (int i = 0; i < length; ++i)
            ASSERT_EQ (filled.getSample (channel, i), 0.25f + clean.getSample (0, i));
}

TEST_F (SynthEngine, RendersOnlyTheRangeItIsGiven)
{
    send (noteOn (60, 100));
    juce::AudioBuffer<float> buffer (2, 480);
    buffer.clear();
    dsp->renderSynthBlock (buffer, 100, 150, 0.0f, 0.5f, 0.0f);

    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_EQ (buffer.getMagnitude (channel, 0, 100), 0.0f);
        EXPECT_GT (buffer.getMagnitude (channel, 100, 150), 0.0f);
        EXPECT_EQ (buffer.getMagnitude (channel, 250, 50), 0.0f);
    }
}

TEST_F (SynthEngine, EmptyRangeChangesNothingAndSilenceStillRampsTheGain)
{
    send (noteOn (60, 100));
    dsp->outputSmoother.setTargetValue (0.5f);
    const auto before = describe (*dsp);
    const auto state = dsp->randomState;

    juce::AudioBuffer<float> buffer (2, 64);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.1f, 64);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 0.1f, 64);

    dsp->renderSynthBlock (buffer, 0, 0, 0.0f, 0.5f, 1.0f);
    dsp->renderSynthBlock (buffer, 10, -7, 0.0f, 0.5f, 1.0f);

    EXPECT_EQ (describe (*dsp), before);
    EXPECT_EQ (dsp->randomState, state);
    EXPECT_EQ (dsp->outputSmoother.getCurrentValue(), 1.0f);
    EXPECT_EQ (dsp->voices[0].envelope, 0.0f);
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.1f);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 64), 0.1f);

    // No voice: nothing is added, but the ramp moves one step per sample.
    send (controller (120, 0));
    dsp->renderSynthBlock (buffer, 0, 64, 0.0f, 0.5f, 1.0f);
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.1f);
    EXPECT_EQ (buffer.findMinMax (0, 0, 64).getStart(), 0.1f);
    EXPECT_NEAR (dsp->outputSmoother.getCurrentValue(), 1.0f - 0.5f * 64.0f / 960.0f, 1.0e-5f);
}

// A call with no voice sounding skips the lanes; what it must still move on (the bend's
// follower, the output ramp) moves as the lanes move it, so the next note sounds the same.
TEST_F (SynthEngine, SilentCallsSoundTheSameWithOrWithoutTheLanes)
{
    auto play = [] (bool shortSilentCalls) {
        const juce::ScopedNoDenormals noDenormals;
        auto engine = std::make_unique<TollivaneDSP>();
        prepare (*engine);
        engine->shortSilentCalls = shortSilentCalls;
        engine->outputSmoother.setTargetValue (tollivane::outputGainTarget);

        juce::AudioBuffer<float> buffer (2, 480);
        std::vector<float> out;
        int silentCalls = 0;

        auto render = [&] (int calls) {
            for (int call = 0; call < calls; ++call)
            {
                const bool silent = std::none_of (engine->voices.begin(), engine->voices.end(),
                                                  [] (const auto& voice) { return voice.active; });
                silentCalls += silent ? 1 : 0;
                buffer.clear();
                engine->renderSynthBlock (buffer, 0, 480, 30.0f, 0.8f, 0.6f);
                out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 480);
                out.insert (out.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + 480);
            }
        };

        // Silence while the output ramp runs and the bend moves, a note that ends, then
        // silence with the bend moving back, and a note that starts where it has got to.
        engine->handleMidiMessage (juce::MidiMessage::pitchWheel (1, 13000), 30.0f, 0.6f);
        render (2);
        engine->handleMidiMessage (noteOn (57, 90), 30.0f, 0.6f);
        render (8);
        engine->handleMidiMessage (noteOff (57), 30.0f, 0.6f);
        render (150);
        engine->handleMidiMessage (juce::MidiMessage::pitchWheel (1, 2000), 30.0f, 0.6f);
        render (3);
        engine->handleMidiMessage (noteOn (64, 110), 30.0f, 0.6f);
        render (8);

        return std::make_tuple (out, describe (*engine), engine->outputSmoother.getCurrentValue(), silentCalls);
    };

    const auto [shortOut, shortState, shortGain, shortSilent] = play (true);
    const auto [lanesOut, lanesState, lanesGain, lanesSilent] = play (false);

    // The first two calls, the note's fade and the three before the second note are silent.
    EXPECT_GE (shortSilent, 10);
    EXPECT_EQ (shortSilent, lanesSilent);
    ASSERT_EQ (shortOut.size(), lanesOut.size());
    EXPECT_EQ (std::memcmp (shortOut.data(), lanesOut.data(), shortOut.size() * sizeof (float)), 0);
    EXPECT_EQ (shortState, lanesState);
    EXPECT_EQ (shortGain, lanesGain);
    EXPECT_GT (*std::max_element (shortOut.begin(), shortOut.end()), 0.01f);
}

TEST_F (SynthEngine, MessagesTooShortForTheirKindAreIgnored)
{
    send (noteOn (60, 100));
    send (juce::MidiMessage::pitchWheel (1, 10000));
    render (480);
    const auto before = describe (*dsp);

    // Each would read a data byte it does not carry: a note-off, a sound-off, a bend...
    for (const auto& message : { raw ({ 0x90 }), raw ({ 0x90, 60 }), raw ({ 0x80, 60 }), raw ({ 0xb0, 120 }),
                                 raw ({ 0xb0, 123 }), raw ({ 0xb0 }), raw ({ 0xe0, 0 }), raw ({ 0x93, 64 }) })
        send (message);

    EXPECT_EQ (describe (*dsp), before);
    EXPECT_TRUE (dsp->voices[0].active);
    EXPECT_FALSE (dsp->voices[0].released);
}

TEST_F (SynthEngine, NoteNumbersAbove127NeverTouchTheHeldFlags)
{
    send (raw ({ 0x90, 200, 100 }));
    EXPECT_EQ (dsp->voices[0].note, 200);
    EXPECT_TRUE (dsp->voices[0].active);

    for (const auto flag : dsp->noteHeldFlags)
        EXPECT_FALSE (flag);

    const auto& out = render (480);
    EXPECT_TRUE (std::isfinite (out.getMagnitude (0, 0, 480)));

    send (raw ({ 0x80, 200, 0 }));
    EXPECT_TRUE (dsp->voices[0].released);
}

TEST_F (SynthEngine, ResetReturnsToTheInitialState)
{
    send (noteOn (60, 100), 50.0f, 1.0f);
    send (juce::MidiMessage::pitchWheel (1, 3000));
    send (controller (1, 90));
    render (512, 0.5f, 1.0f);

    dsp->reset();

    EXPECT_EQ (dsp->randomState, tollivane::randomSeed);
    EXPECT_EQ (dsp->noteStartCounter, 1u);
    EXPECT_EQ (dsp->pitchBendSemitones, 0.0);
    EXPECT_EQ (dsp->pitchBendTargetSemitones, 0.0);
    EXPECT_EQ (dsp->modWheel, 0.0f);
    EXPECT_FALSE (dsp->modWheelTouched);
    EXPECT_EQ (dsp->lastNoteVelocity.load(), 0.0f);
    EXPECT_EQ (dsp->outputSmoother.getCurrentValue(), 1.0f);
    EXPECT_FALSE (dsp->outputSmoother.isSmoothing());

    for (const auto& voice : dsp->voices)
    {
        EXPECT_EQ (voice.note, -1);
        EXPECT_FALSE (voice.active);
        EXPECT_EQ (voice.sawPhase, 1.8);
        EXPECT_EQ (voice.phaseIncrement, twoPi * 440.0 / rate);
        EXPECT_EQ (voice.slewOutput, 0.0f);
        EXPECT_EQ (voice.startOrder, 0u);
    }
}

//==============================================================================
// Through the processor, as a host drives it.
class SynthThroughProcessor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.prepareToPlay (rate, blockSize);
        tollivane::test::setPlainValue (processor, ids::inputMode, 1.0f);
    }

    void setSound (float frogAmount, float pitchDirt, float glideTimeMs)
    {
        tollivane::test::setPlainValue (processor, ids::frogAmount, frogAmount);
        tollivane::test::setPlainValue (processor, ids::pitchDirt, pitchDirt);
        tollivane::test::setPlainValue (processor, ids::glideTimeMs, glideTimeMs);
    }

    static constexpr int blockSize = 512;
    TollivaneAudioProcessor processor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
};

TEST_F (SynthThroughProcessor, OneFullVelocityVoiceIsAudibleAndBelowFullScale)
{
    for (const float frog : { 0.0f, 1.0f })
        for (const int note : { 21, 36, 60, 84, 108, 127 })
        {
            processor.prepareToPlay (rate, blockSize);
            setSound (frog, 1.0f, 120.0f);

            float peak = 0.0f;
            bool finite = true;

            for (int block = 0; block < 120; ++block)
            {
                juce::MidiBuffer midi;

                if (block == 0)
                    midi.addEvent (noteOn (note, 127), 37);
                else if (block == 90)
                    midi.addEvent (noteOff (note), 0);

                processor.processBlock (buffer, midi);

                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                    {
                        const auto sample = buffer.getSample (channel, i);
                        finite = finite && std::isfinite (sample);
                        peak = std::max (peak, std::abs (sample));
                    }
            }

            EXPECT_TRUE (finite) << "note " << note << ", frog " << frog;
            EXPECT_GT (peak, 0.01f) << "note " << note << ", frog " << frog;
            EXPECT_LT (peak, 1.0f) << "note " << note << ", frog " << frog;
        }
}

TEST_F (SynthThroughProcessor, SameMidiFromAResetRendersTheSameBits)
{
    setSound (0.7f, 0.8f, 40.0f);

    auto play = [this] {
        std::vector<float> out;

        for (int block = 0; block < 40; ++block)
        {
            juce::MidiBuffer midi;

            if (block == 0)
            {
                midi.addEvent (noteOn (60, 100), 17);
                midi.addEvent (noteOn (67, 80), 130);
                midi.addEvent (juce::MidiMessage::pitchWheel (1, 12000), 300);
            }
            else if (block == 5)
            {
                midi.addEvent (controller (1, 90), 5);
                midi.addEvent (noteOn (72, 127), 400);
            }
            else if (block == 12)
            {
                midi.addEvent (noteOff (60), 211);
                midi.addEvent (noteOn (55, 64), 211);
            }
            else if (block == 20)
            {
                midi.addEvent (controller (123, 0), 100);
            }

            processor.processBlock (buffer, midi);

            for (int channel = 0; channel < 2; ++channel)
                out.insert (out.end(), buffer.getReadPointer (channel), buffer.getReadPointer (channel) + blockSize);
        }

        return out;
    };

    const auto first = play();
    processor.prepareToPlay (rate, blockSize);
    const auto afterPrepare = play();
    processor.releaseResources();
    const auto afterRelease = play();

    ASSERT_EQ (first.size(), afterPrepare.size());
    ASSERT_EQ (first.size(), afterRelease.size());
    EXPECT_EQ (std::memcmp (first.data(), afterPrepare.data(), first.size() * sizeof (float)), 0);
    EXPECT_EQ (std::memcmp (first.data(), afterRelease.data(), first.size() * sizeof (float)), 0);

    float peak = 0.0f;

    for (const auto sample : first)
        peak = std::max (peak, std::abs (sample));

    EXPECT_GT (peak, 0.01f);
}
} // namespace
