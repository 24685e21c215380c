#include "TestHelpers.h"

#include "engine/EngineMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

using tollivane::test::noteOff;
using tollivane::test::noteOn;
using tollivane::test::allFinite;
using tollivane::test::setPlainValue;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Parameter values the synth tests use; fixed so that a hand-driven engine can follow.
constexpr float glide = 20.0f, frog = 0.6f, dirt = 0.5f;

struct BlockProcessingTest : ::testing::Test
{
    TollivaneAudioProcessor processor;

    void SetUp() override
    {
        setPlainValue (processor, "glideTimeMs", glide);
        setPlainValue (processor, "frogAmount", frog);
        setPlainValue (processor, "pitchDirt", dirt);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    juce::AudioBuffer<float> process (juce::MidiBuffer midi, int numSamples = blockSize, float inputValue = 0.3f)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, inputValue);
        processor.processBlock (buffer, midi);
        return buffer;
    }
};

// The engine driven by hand, the way the block processing is meant to drive it:
// render up to each event, handle it, go on.
struct ReferenceEngine
{
    tollivane::TollivaneDSP dsp;

    ReferenceEngine()
    {
        dsp.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
        dsp.outputSmoother.setTargetValue (tollivane::outputGainTarget);
    }

    juce::AudioBuffer<float> render (const std::vector<std::pair<int, juce::MidiMessage>>& events, int numSamples = blockSize)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        buffer.clear();
        int start = 0;
        for (const auto& [position, message] : events)
        {
            dsp.renderSynthBlock (buffer, start, position - start, glide, frog, dirt);
            dsp.handleMidiMessage (message, glide, dirt);
            start = position;
        }
        dsp.renderSynthBlock (buffer, start, numSamples - start, glide, frog, dirt);
        return buffer;
    }
};

void expectSameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "channel " << c << " sample " << i;
}

bool hasSound (const juce::AudioBuffer<float>& buffer, int start, int end)
{
    return buffer.getMagnitude (0, start, end - start) > 1.0e-4f;
}
} // namespace

TEST_F (BlockProcessingTest, QueuedNotesActBeforeTheFirstSampleWhenTheHostSendsNone)
{
    for (int note : { 60, 64, 67 })
        processor.handleIncomingMidiMessage (nullptr, noteOn (note, 100));

    const auto output = process ({});

    EXPECT_EQ (processor.heldNoteCount, 3);
    ReferenceEngine reference;
    expectSameBits (output, reference.render ({ { 0, noteOn (60, 100) }, { 0, noteOn (64, 100) }, { 0, noteOn (67, 100) } }));
    EXPECT_NE (output.getSample (0, 0), 0.0f);
}

TEST_F (BlockProcessingTest, HostEventSplitsTheBlockAndQueuedMessagesAreDropped)
{
    processor.handleIncomingMidiMessage (nullptr, noteOn (50, 100));
    processor.handleIncomingMidiMessage (nullptr, noteOn (52, 100));

    juce::MidiBuffer midi;
    midi.addEvent (noteOn (60, 110), 100);
    const auto output = process (midi);

    EXPECT_EQ (processor.heldNoteCount, 1);
    EXPECT_FALSE (hasSound (output, 0, 100));
    EXPECT_TRUE (hasSound (output, 100, blockSize));

    ReferenceEngine reference;
    expectSameBits (output, reference.render ({ { 100, noteOn (60, 110) } }));
}

TEST_F (BlockProcessingTest, EventsAtOnePositionOrOutsideTheBlock)
{
    const struct
    {
        const char* name;
        std::vector<std::pair<int, juce::MidiMessage>> hostEvents;
        std::vector<std::pair<int, juce::MidiMessage>> rendered; // positions as clamped
    } cases[] = {
        { "two at one position", { { 200, noteOn (60, 100) }, { 200, noteOn (67, 90) } }, { { 200, noteOn (60, 100) }, { 200, noteOn (67, 90) } } },
        { "before the start", { { -40, noteOn (60, 100) } }, { { 0, noteOn (60, 100) } } },
        { "at the end", { { blockSize, noteOn (60, 100) } }, { { blockSize, noteOn (60, 100) } } },
        { "past the end", { { blockSize + 300, noteOn (60, 100) } }, { { blockSize, noteOn (60, 100) } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor.releaseResources();
        processor.prepareToPlay (sampleRate, blockSize);

        juce::MidiBuffer midi;
        for (const auto& [position, message] : c.hostEvents)
            midi.addEvent (message, position);
        const auto output = process (midi);

        ReferenceEngine reference;
        expectSameBits (output, reference.render (c.rendered));
        EXPECT_TRUE (processor.dsp.voices[0].active);
    }
}

// System exclusive and messages cut short change nothing but where the block is split: the notes
// around them sound as from an engine driven by hand, and the display sees only the notes.
TEST_F (BlockProcessingTest, HostSysExAndShortMessagesAmongNotesChangeNothing)
{
    std::vector<uint8_t> longSysEx (1000, 0x3c);
    longSysEx.front() = 0xf0;
    longSysEx.back() = 0xf7;
    const uint8_t noteInSysEx[] = { 0xf0, 0x90, 0x3e, 0x7f, 0xf7 };
    const uint8_t cutShort[] = { 0x90, 0x40 };
    const uint8_t clock[] = { 0xf8 };

    juce::MidiBuffer midi;
    midi.addEvent (noteOn (60, 100), 10);
    midi.addEvent (longSysEx.data(), (int) longSysEx.size(), 100);
    midi.addEvent (noteInSysEx, sizeof noteInSysEx, 150);
    midi.addEvent (cutShort, sizeof cutShort, 200);
    midi.addEvent (clock, sizeof clock, 250);
    midi.addEvent (noteOn (67, 90), 300);
    const auto output = process (midi);

    EXPECT_EQ (processor.heldNoteCount, 2);
    EXPECT_FALSE (processor.heldNotes[62]);
    EXPECT_FALSE (processor.heldNotes[64]);
    EXPECT_EQ (processor.dsp.noteStartCounter, 3u);

    std::vector<std::pair<int, juce::MidiMessage>> handBuilt;
    for (const auto metadata : midi)
        handBuilt.emplace_back (metadata.samplePosition, metadata.getMessage());
    ASSERT_EQ (handBuilt.size(), 6u);
    ASSERT_EQ (handBuilt[1].second.getRawDataSize(), 1000);

    ReferenceEngine reference;
    expectSameBits (output, reference.render (handBuilt));
}

TEST_F (BlockProcessingTest, MidiModeReplacesTheInputWithTheSynth)
{
    const auto silent = process ({});
    EXPECT_EQ (silent.getMagnitude (0, 0, blockSize), 0.0f);
    EXPECT_EQ (silent.getMagnitude (1, 0, blockSize), 0.0f);
    EXPECT_EQ (processor.currentInputMode.load(), 1);
    EXPECT_FLOAT_EQ (processor.dsp.outputSmoother.getTargetValue(), tollivane::outputGainTarget);
}

TEST_F (BlockProcessingTest, DeterministicFromAReset)
{
    juce::MidiBuffer midi;
    midi.addEvent (noteOn (60, 127), 3);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 12000), 50);
    midi.addEvent (noteOn (67, 64), 70);
    midi.addEvent (noteOff (60), 300);

    auto renderTwice = [&] {
        processor.releaseResources();
        processor.prepareToPlay (sampleRate, blockSize);
        auto first = process (midi);
        auto second = process ({});
        return std::pair { first, second };
    };

    const auto a = renderTwice();
    const auto b = renderTwice();
    expectSameBits (a.first, b.first);
    expectSameBits (a.second, b.second);
}

//==============================================================================
namespace
{
struct AudioModeTest : BlockProcessingTest
{
    void SetUp() override
    {
        BlockProcessingTest::SetUp();
        setPlainValue (processor, "inputMode", 0.0f);
        // Mix 0 passes the input (after the mono copies) straight through the output ramp.
        setPlainValue (processor, "audioMix", 0.0f);
    }

    juce::AudioBuffer<float> processStereo (float left, float right, int numSamples = blockSize)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        for (int i = 0; i < numSamples; ++i)
        {
            const auto shape = std::sin (0.05f * (float) i);
            buffer.setSample (0, i, left * shape);
            buffer.setSample (1, i, right * shape);
        }
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        return buffer;
    }
};
} // namespace

TEST_F (AudioModeTest, QuietSecondChannelCountsAsMono)
{
    const auto output = processStereo (0.5f, 0.01f);
    EXPECT_EQ (processor.currentInputMode.load(), 0);
    for (int i = 0; i < blockSize; ++i)
        ASSERT_EQ (output.getSample (0, i), output.getSample (1, i)) << i;
    EXPECT_NEAR (processor.inputPeak.load(), 0.5f, 1.0e-3f);
}

TEST_F (AudioModeTest, RealStereoAndSilentInputsAreNotCopied)
{
    const struct
    {
        const char* name;
        float left, right;
    } cases[] = { { "stereo", 0.5f, 0.4f }, { "left silent", 0.0f, 0.3f }, { "left below the floor", 1.0e-7f, 0.2f } };

    for (const auto& c : cases)
    {
        const auto output = processStereo (c.left, c.right);
        EXPECT_GT (std::abs (output.getSample (1, 31)), 0.5f * c.right) << c.name;
        EXPECT_NE (output.getSample (0, 31), output.getSample (1, 31)) << c.name;
        EXPECT_NEAR (processor.inputPeak.load(), std::max (c.left, c.right), 1.0e-3f) << c.name;
    }
}

TEST_F (AudioModeTest, PublishesDisplayValuesAndAZeroLengthBlockPublishesZeroPeak)
{
    setPlainValue (processor, "audioMix", 1.0f);
    for (int block = 0; block < 20; ++block)
        processStereo (0.8f, 0.8f);

    const auto activity = processor.croakActivity.load();
    EXPECT_GT (activity, 0.0f);
    EXPECT_EQ (activity, processor.dsp.audioFrogFX.croakActivity);

    processStereo (0.8f, 0.8f, 0);
    EXPECT_EQ (processor.inputPeak.load(), 0.0f);
    EXPECT_EQ (processor.croakActivity.load(), activity);
}

// The frog display follows the published peak; one bad sample must not make it NaN.
TEST_F (AudioModeTest, ANonFiniteInputSampleIsLeftOutOfThePublishedPeak)
{
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() })
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        buffer.setSample (0, 3, 0.25f);
        buffer.setSample (1, 7, -0.4f);
        buffer.setSample (0, 10, bad);
        buffer.setSample (1, 10, bad);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        EXPECT_EQ (processor.inputPeak.load(), 0.4f) << bad;
    }
}

TEST_F (AudioModeTest, SwitchingModesLeavesTheOtherEngineAlone)
{
    setPlainValue (processor, "inputMode", 1.0f);
    juce::MidiBuffer midi;
    midi.addEvent (noteOn (60, 100), 0);
    process (midi);
    const auto envelope = processor.dsp.voices[0].envelope;
    ASSERT_GT (envelope, 0.0f);

    setPlainValue (processor, "inputMode", 0.0f);
    processStereo (0.5f, 0.5f);
    EXPECT_EQ (processor.dsp.voices[0].envelope, envelope);
    EXPECT_TRUE (processor.dsp.voices[0].active);
}

TEST_F (AudioModeTest, OddBuffersStayFinite)
{
    const struct
    {
        const char* name;
        int channels, samples;
    } cases[] = { { "no channels", 0, 64 }, { "no samples", 2, 0 }, { "four channels", 4, 256 }, { "one channel", 1, 256 } };

    setPlainValue (processor, "audioMix", 1.0f);
    setPlainValue (processor, "audioWarble", 1.0f);

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> buffer (c.channels, c.samples);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.samples; ++i)
                buffer.setSample (ch, i, (i / 8) % 2 == 0 ? 1.0f : -1.0f);

        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.samples; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << c.name;
        EXPECT_TRUE (std::isfinite (processor.croakActivity.load())) << c.name;
    }
}

//==============================================================================
namespace
{
// Two seconds of a loud chord, high notes included, at full croak and dirt.
juce::AudioBuffer<float> playChord (TollivaneAudioProcessor& processor, double rate, float inputMode = 1.0f)
{
    setPlainValue (processor, "inputMode", inputMode);
    setPlainValue (processor, "frogAmount", 1.0f);
    setPlainValue (processor, "pitchDirt", 1.0f);
    processor.prepareToPlay (rate, blockSize);

    const auto numBlocks = std::isfinite (rate) && rate > 0.0 ? static_cast<int> (2.0 * rate / blockSize) : 20;
    juce::AudioBuffer<float> all (2, numBlocks * blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int block = 0; block < numBlocks; ++block)
    {
        juce::MidiBuffer midi;

        if (block == 0)
            for (int note : { 36, 60, 84, 96, 108, 120, 127 })
                midi.addEvent (noteOn (note, 127), note % 7);

        if (block == numBlocks / 2)
            midi.addEvent (juce::MidiMessage::pitchWheel (1, 16383), 3);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, 0.5f * std::sin (0.01f * (float) (i + block * blockSize)));

        processor.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            all.copyFrom (c, block * blockSize, buffer, c, 0, blockSize);
    }

    return all;
}
} // namespace

// Below about 7.1 kHz the last low-pass would lie above Nyquist; the cutoffs are held below it.
TEST (SampleRates, MidiModeStaysFiniteAndAudibleFromFourKilohertzUp)
{
    for (const double rate : { 4000.0, 6000.0, 7000.0, 8000.0, 11025.0, 22050.0, 44100.0, 96000.0, 192000.0, 768000.0 })
    {
        TollivaneAudioProcessor processor;
        const auto output = playChord (processor, rate);
        EXPECT_TRUE (allFinite (output)) << rate;
        EXPECT_GT (output.getMagnitude (0, 0, output.getNumSamples()), 0.01f) << rate;
        EXPECT_LT (output.getMagnitude (0, 0, output.getNumSamples()), 1.0f) << rate;
    }
}

// A rate no engine can run at leaves the output silent and every engine as it was; a usable
// rate afterwards plays as usual.
TEST (SampleRates, UnusableRatesGiveSilenceInBothModesAndChangeNothing)
{
    const double rates[] = { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             1.0e12, std::numeric_limits<double>::max() };

    for (const float mode : { 1.0f, 0.0f })
        for (const double rate : rates)
        {
            SCOPED_TRACE (testing::Message() << "rate " << rate << ", mode " << mode);
            TollivaneAudioProcessor processor;

            processor.prepareToPlay (rate, blockSize);
            const auto synthBefore = processor.dsp.randomState;
            const auto effectBefore = processor.dsp.audioFrogFX.randomState;

            const auto output = playChord (processor, rate, mode);

            EXPECT_EQ (output.getMagnitude (0, 0, output.getNumSamples()), 0.0f);
            EXPECT_EQ (output.getMagnitude (1, 0, output.getNumSamples()), 0.0f);
            EXPECT_EQ (processor.dsp.randomState, synthBefore);
            EXPECT_EQ (processor.dsp.audioFrogFX.randomState, effectBefore);
            EXPECT_EQ (processor.dsp.noteStartCounter, 1u);
            EXPECT_EQ (processor.dsp.audioFrogFX.delayWriteIndex, 0);
            EXPECT_FALSE (processor.dsp.voices[0].active);
            EXPECT_EQ (processor.heldNoteCount, 0);

            const auto recovered = playChord (processor, 48000.0, mode);
            EXPECT_TRUE (allFinite (recovered));
            EXPECT_GT (recovered.getMagnitude (0, 0, recovered.getNumSamples()), 0.01f);
        }
}

#if defined(TOLLIVANE_HANDLE_MIDI_EVENT_WRAPPED)
//==============================================================================
// This program is linked with the engine's handleMidiEvent wrapped (the linker's --wrap): a MIDI-
// mode drain hands each queued message to it, so a source hooked in there pushes while the drain
// runs, at the same point of every run.
namespace
{
struct PushDuringDrain
{
    TollivaneAudioProcessor* processor = nullptr; // set while the hook is armed
    const juce::MidiMessage* messages = nullptr;  // pushed by turns
    int pushesWanted = 0;
    int calls = 0, pushed = 0;
};

PushDuringDrain pushDuringDrain;
} // namespace

using HandleMidiEvent = void (tollivane::TollivaneDSP*, const tollivane::midi::Event&, float, float);
HandleMidiEvent realHandleMidiEvent asm ("__real__ZN9tollivane12TollivaneDSP15handleMidiEventERKNS_4midi5EventEff");
HandleMidiEvent wrappedHandleMidiEvent asm ("__wrap__ZN9tollivane12TollivaneDSP15handleMidiEventERKNS_4midi5EventEff");

void wrappedHandleMidiEvent (tollivane::TollivaneDSP* engine, const tollivane::midi::Event& event, float glideTimeMs, float pitchDirt)
{
    realHandleMidiEvent (engine, event, glideTimeMs, pitchDirt);

    auto& hook = pushDuringDrain;
    if (hook.processor == nullptr || engine != &hook.processor->dsp)
        return;

    ++hook.calls;
    if (hook.pushed == hook.pushesWanted)
        return;

    // A queue that is still full drops the message; only an accepted one counts.
    const auto before = hook.processor->midiFifoWriteIndex.load();
    hook.processor->handleIncomingMidiMessage (nullptr, hook.messages[hook.pushed % 2]);
    if (hook.processor->midiFifoWriteIndex.load() != before)
        ++hook.pushed;
}

// A source that keeps the queue full cannot hold one block up: the drain takes the 511 messages
// queued when it starts, and what arrives while it runs waits for the next block.
TEST_F (BlockProcessingTest, OneDrainTakesOnlyWhatWasQueuedWhenItStarted)
{
    constexpr int queued = TollivaneAudioProcessor::midiFifoSize - 1;
    constexpr int pushesDuringTheDrain = 16;

    // Note-on and note-off by turns: every note-on that is handled starts a voice.
    for (int n = 0; n < queued; ++n)
        processor.handleIncomingMidiMessage (nullptr, n % 2 == 0 ? noteOn (60, 100) : noteOff (60));
    ASSERT_EQ (processor.midiFifoWriteIndex.load(), queued);

    const juce::MidiMessage lateMessages[] = { noteOn (72, 100), noteOff (72) };
    pushDuringDrain = { &processor, lateMessages, pushesDuringTheDrain };
    process ({}, 64);
    const auto hook = pushDuringDrain;
    pushDuringDrain = {};

    ASSERT_EQ (hook.pushed, pushesDuringTheDrain) << "the source did not push while the drain ran";
    EXPECT_EQ (hook.calls, queued) << "messages the block took from the queue";
    EXPECT_EQ (processor.dsp.noteStartCounter - 1, 256u);
    EXPECT_EQ (processor.midiFifoReadIndex.load(), queued);
    EXPECT_EQ (processor.midiFifoWriteIndex.load(), (queued + pushesDuringTheDrain) % TollivaneAudioProcessor::midiFifoSize);

    // The next block takes the late ones.
    process ({}, 64);
    EXPECT_EQ (processor.midiFifoReadIndex.load(), processor.midiFifoWriteIndex.load());
    EXPECT_EQ (processor.dsp.noteStartCounter - 1, 256u + pushesDuringTheDrain / 2);
}
#endif
