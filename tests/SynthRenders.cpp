#include "SynthRenders.h"

#include "TestHelpers.h"

#include "engine/PluginParameters.h"
#include "engine/PluginProcessor.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace tollivane::test::renders
{
namespace
{
namespace ids = tollivane::parameters::ids;
using Kind = Step::Kind;

constexpr int maximumBlockSize = 1024;

// The scripts' own dice: a fixed generator, so the scenarios never change.
struct Dice
{
    uint32_t state;

    int below (int n)
    {
        state = state * 1103515245u + 12345u;
        return static_cast<int> ((state >> 8) % static_cast<uint32_t> (n));
    }

    int between (int low, int high) { return low + below (high - low + 1); }
};

struct Script
{
    Scenario scenario;

    int at (double seconds) const { return static_cast<int> (seconds * scenario.sampleRate); }

    void host (int position, const juce::MidiMessage& message) { scenario.steps.push_back ({ position, Kind::hostEvent, message }); }
    void queue (int position, const juce::MidiMessage& message) { scenario.steps.push_back ({ position, Kind::queued, message }); }

    void set (int position, const char* id, float value)
    {
        scenario.steps.push_back ({ position, Kind::parameter, juce::MidiMessage(), id, value });
    }

    void sound (int position, float frog, float dirt, float glide)
    {
        set (position, ids::frogAmount, frog);
        set (position, ids::pitchDirt, dirt);
        set (position, ids::glideTimeMs, glide);
    }

    Scenario finish()
    {
        std::stable_sort (scenario.steps.begin(), scenario.steps.end(),
                          [] (const Step& a, const Step& b) { return a.position < b.position; });
        return scenario;
    }
};

juce::MidiMessage on (int note, int velocity, int channel = 1)
{
    return juce::MidiMessage::noteOn (channel, note, static_cast<juce::uint8> (velocity));
}

juce::MidiMessage off (int note, int channel = 1)
{
    return juce::MidiMessage::noteOff (channel, note);
}

juce::MidiMessage cc (int number, int value, int channel = 1)
{
    return juce::MidiMessage::controllerEvent (channel, number, value);
}

juce::MidiMessage bend (int value, int channel = 1)
{
    return juce::MidiMessage::pitchWheel (channel, value);
}

// Eight held notes at full croak, two notes that steal, a bend sweep, the mod wheel, all notes off.
Scenario heldChordFullCroak()
{
    Script s { { "held-chord-full-croak-48k", 48000.0, 4 * 48000, { 512 }, {} } };
    s.sound (0, 1.0f, 1.0f, 120.0f);

    for (int i = 0; i < 8; ++i)
        s.host (s.at (0.01) + 37 * i, on (45 + 4 * i, 70 + 7 * i));

    s.host (s.at (1.0), on (90, 100));
    s.host (s.at (1.2) + 3, on (30, 64));

    for (int k = 0; k <= 40; ++k)
        s.host (s.at (1.5) + k * 1200, bend (8192 + (k < 20 ? k * 400 : (40 - k) * 400 - 8000)));

    for (int k = 0; k <= 16; ++k)
        s.host (s.at (2.5) + k * 1500 + 11, cc (1, k * 8));

    s.host (s.at (3.2) + 5, cc (123, 0));
    return s.finish();
}

// Quick random notes at 44.1 kHz in odd block sizes: released voices are stolen, extreme notes
// and velocities, note-ons with velocity 0.
Scenario arpeggioSteals()
{
    Script s { { "arpeggio-steals-44k-odd-blocks", 44100.0, 4 * 44100, { 37, 256, 1, 500, 129, 64, 1000, 3, 311 }, {} } };
    s.sound (0, 0.5f, 0.3f, 20.0f);
    Dice dice { 11 };

    std::vector<int> sounding;

    for (int position = 100; position < s.at (3.6); position += dice.between (400, 2600))
    {
        const int note = dice.below (6) == 0 ? (dice.below (2) == 0 ? dice.between (0, 20) : dice.between (108, 127))
                                             : dice.between (36, 96);
        const int velocity = dice.below (8) == 0 ? (dice.below (2) == 0 ? 1 : 127) : dice.between (20, 120);
        s.host (position, on (note, velocity));
        sounding.push_back (note);

        if (sounding.size() > 3)
        {
            const auto index = static_cast<size_t> (dice.below (static_cast<int> (sounding.size())));
            const int released = sounding[index];
            sounding.erase (sounding.begin() + static_cast<std::ptrdiff_t> (index));
            // The draws are named so that every compiler makes them in the same order.
            const bool asZeroVelocityOn = dice.below (3) == 0;
            const int delay = dice.between (0, 300);
            s.host (position + delay, asZeroVelocityOn ? on (released, 0) : off (released));
        }
    }

    return s.finish();
}

// Overlapping legato lines with glide, bend wiggles, the mod wheel and reset-all-controllers.
Scenario legatoGlideBend()
{
    Script s { { "legato-glide-bend-48k", 48000.0, 4 * 48000, { 480 }, {} } };
    s.sound (0, 0.8f, 0.6f, 60.0f);

    const int line[] = { 60, 62, 64, 65, 67, 69, 71, 72, 74, 72, 71, 69, 67, 65, 64, 62, 60, 55, 48, 60 };
    int position = s.at (0.02);
    int previous = -1;

    for (const int note : line)
    {
        s.host (position, on (note, 96));

        // Each note is taken over by the next before its own note-off: legato.
        if (previous >= 0)
            s.host (position + 700, off (previous));

        previous = note;
        position += s.at (0.17);
    }

    s.host (position, off (previous));

    for (int k = 0; k < 30; ++k)
        s.host (s.at (0.5) + k * 2000 + 17, bend (k % 2 == 0 ? 10000 : 6000));

    s.host (s.at (1.9), cc (1, 100));
    s.host (s.at (2.3), cc (121, 0));

    // Ten notes close together while the first voices still fade: every voice is taken.
    for (int i = 0; i < 10; ++i)
        s.host (s.at (3.0) + i * 900, on (50 + 3 * i, 110));

    return s.finish();
}

// No croak, no dirt, no glide; chords cut by all-sound-off and started again.
Scenario plainChordsAllSoundOff()
{
    Script s { { "plain-chords-all-sound-off-44k", 44100.0, 4 * 44100, { 441 }, {} } };
    s.sound (0, 0.0f, 0.0f, 0.0f);

    for (int chord = 0; chord < 4; ++chord)
    {
        const int start = s.at (0.9 * chord) + 13;

        for (int i = 0; i < 4; ++i)
            s.host (start + i, on (48 + chord * 5 + 4 * i, 90 - 10 * i));

        if (chord % 2 == 0)
            s.host (start + s.at (0.6), cc (120, 0));
        else
            for (int i = 0; i < 4; ++i)
                s.host (start + s.at (0.5) + 100 * i, off (48 + chord * 5 + 4 * i));
    }

    return s.finish();
}

// Every block the sound parameters move: frog up, dirt down, glide up and back.
Scenario parameterSweeps()
{
    Script s { { "parameter-sweeps-48k", 48000.0, 4 * 48000, { 128, 97 }, {} } };

    for (int position = 0, step = 0; position < s.scenario.numSamples; position += 1500, ++step)
    {
        const float t = static_cast<float> (position) / static_cast<float> (s.scenario.numSamples);
        s.sound (position, t, 1.0f - t, 120.0f * (t < 0.5f ? 2.0f * t : 2.0f - 2.0f * t));
    }

    for (int k = 0; k < 16; ++k)
    {
        const int start = s.at (0.25 * k) + 5;
        s.host (start, on (40 + 5 * (k % 8), 127 - 6 * k));
        s.host (start + s.at (0.2), off (40 + 5 * (k % 8)));

        if (k % 4 == 1)
            s.host (start + 3, on (76 + k, 70));
    }

    return s.finish();
}

// MIDI from the input queue, alone and in blocks where the host sends MIDI too.
Scenario queuedMidi()
{
    Script s { { "queued-midi-44k", 44100.0, 4 * 44100, { 256 }, {} } };
    s.sound (0, 0.7f, 0.5f, 40.0f);

    for (int k = 0; k < 24; ++k)
    {
        const int position = s.at (0.15 * k) + 20;
        s.queue (position, on (52 + (k * 7) % 24, 60 + k));

        if (k % 3 == 2)
            s.queue (position + 30, off (52 + ((k - 2) * 7) % 24));

        // Here the host's own event makes the block drop what the queue holds.
        if (k % 5 == 4)
            s.host (position + 90, on (84, 100));

        if (k % 6 == 5)
            s.queue (position + 60, bend (3000 + 500 * k));
    }

    s.queue (s.at (3.7), cc (123, 0));
    return s.finish();
}

// A dense storm of every kind of message on every channel, in block sizes from 1 to 1024, with
// events stacked on one sample.
Scenario messageStorm()
{
    Script s { { "message-storm-48k", 48000.0, 4 * 48000, { 1, 1024, 17, 333, 2, 760, 5, 64, 999 }, {} } };
    s.sound (0, 0.9f, 0.8f, 10.0f);
    Dice dice { 77 };

    for (int position = 0; position < s.at (3.8); position += dice.between (0, 1200))
    {
        const int channel = dice.between (1, 16);

        switch (dice.below (10))
        {
            case 0: case 1: case 2:
            {
                const int velocity = dice.between (1, 127);
                const int note = dice.between (24, 100);
                s.host (position, on (note, velocity, channel));
                break;
            }
            case 3: case 4: s.host (position, off (dice.between (24, 100), channel)); break;
            case 5: s.host (position, bend (dice.between (0, 16383), channel)); break;
            case 6: s.host (position, cc (1, dice.between (0, 127), channel)); break;
            case 7: s.host (position, juce::MidiMessage::channelPressureChange (channel, 50)); break;
            case 8: s.host (position, cc (dice.below (4) == 0 ? 121 : 7, 0, channel)); break;
            default: s.host (position, dice.below (5) == 0 ? cc (123, 0, channel) : on (dice.between (60, 72), 80, channel)); break;
        }
    }

    return s.finish();
}
} // namespace

const std::vector<Scenario>& scenarios()
{
    static const std::vector<Scenario> all { heldChordFullCroak(), arpeggioSteals(), legatoGlideBend(), plainChordsAllSoundOff(),
                                             parameterSweeps(), queuedMidi(), messageStorm() };
    return all;
}

Render render (const Scenario& scenario, bool wideInstructions)
{
    auto processor = std::make_unique<TollivaneAudioProcessor>();
    setPlainValue (*processor, ids::inputMode, 1.0f);

    // The first block's parameters are in place before the engine is prepared.
    for (const auto& step : scenario.steps)
        if (step.position == 0 && step.kind == Kind::parameter)
            setPlainValue (*processor, step.parameterId, step.value);

    processor->prepareToPlay (scenario.sampleRate, maximumBlockSize);
    processor->dsp.useWideInstructions = processor->dsp.useWideInstructions && wideInstructions;

    Render result;
    result.samples.reserve (static_cast<size_t> (scenario.numSamples));

    juce::AudioBuffer<float> buffer (2, maximumBlockSize);
    juce::MidiBuffer midi;
    auto next = scenario.steps.begin();
    size_t blockIndex = 0;

    for (int start = 0; start < scenario.numSamples; ++blockIndex)
    {
        const int size = std::min (scenario.blockSizes[blockIndex % scenario.blockSizes.size()], scenario.numSamples - start);
        const int end = start + size;
        midi.clear();

        for (; next != scenario.steps.end() && next->position < end; ++next)
        {
            if (next->kind == Kind::hostEvent)
                midi.addEvent (next->message, next->position - start);
            else if (next->kind == Kind::queued)
                processor->handleIncomingMidiMessage (nullptr, next->message);
            else
                setPlainValue (*processor, next->parameterId, next->value);
        }

        // Whatever the input carried, MIDI mode replaces it.
        buffer.setSize (2, size, false, false, true);
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 0.25f, size);

        processor->processBlock (buffer, midi);

        const auto* left = buffer.getReadPointer (0);
        result.samples.insert (result.samples.end(), left, left + size);
        result.channelsAgree = result.channelsAgree && std::memcmp (left, buffer.getReadPointer (1), sizeof (float) * static_cast<size_t> (size)) == 0;
        start = end;
    }

    return result;
}

std::vector<float> windows (const std::vector<float>& samples)
{
    std::vector<float> kept;
    const auto total = static_cast<int> (samples.size());

    for (int start = 0; start < total; start += windowSpacing)
        kept.insert (kept.end(), samples.begin() + start, samples.begin() + std::min (start + windowLength, total));

    return kept;
}

uint64_t hashBits (const std::vector<float>& samples)
{
    // FNV-1a over each sample's 32 bits.
    uint64_t hash = 14695981039346656037ull;

    for (const auto sample : samples)
    {
        uint32_t bits;
        std::memcpy (&bits, &sample, sizeof bits);

        for (int byte = 0; byte < 4; ++byte)
        {
            hash ^= (bits >> (8 * byte)) & 0xffu;
            hash *= 1099511628211ull;
        }
    }

    return hash;
}

std::string fixtureDirectory()
{
    return TOLLIVANE_RENDER_FIXTURE_DIR;
}
} // namespace tollivane::test::renders
