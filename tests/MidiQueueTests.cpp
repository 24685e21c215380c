#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

using tollivane::test::noteOff;
using tollivane::test::noteOn;

namespace
{
struct MidiQueueTest : ::testing::Test
{
    TollivaneAudioProcessor processor;

    void push (const juce::MidiMessage& message) { processor.handleIncomingMidiMessage (nullptr, message); }

    int queuedCount() const
    {
        const auto write = processor.midiFifoWriteIndex.load();
        const auto read = processor.midiFifoReadIndex.load();
        return (write - read + TollivaneAudioProcessor::midiFifoSize) % TollivaneAudioProcessor::midiFifoSize;
    }

    // One block in the given mode: the fifo is drained and every message reaches the display
    // state (and, in MIDI mode, the synth engine).
    void drainThroughBlock (float inputMode = 0.0f)
    {
        tollivane::test::setPlainValue (processor, "inputMode", inputMode);
        juce::AudioBuffer<float> buffer (2, 16);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }
};
} // namespace

TEST_F (MidiQueueTest, HoldsAtMost511MessagesAndKeepsThemOverAPrepare)
{
    // 383 controllers and a note-on for each of the 128 notes fill the queue; a note-off after
    // them finds it full.
    for (int i = 0; i < 383; ++i)
        push (juce::MidiMessage::controllerEvent (1, 7, i % 128));
    for (int note = 0; note < 128; ++note)
        push (noteOn (note, 100));
    EXPECT_EQ (queuedCount(), 511);
    push (noteOff (0));
    EXPECT_EQ (queuedCount(), 511);
    EXPECT_EQ (processor.midiFifoWriteIndex.load(), 511);

    // Preparing leaves the queue alone: the next block delivers all of it, and only it.
    processor.prepareToPlay (48000.0, 16);
    EXPECT_EQ (queuedCount(), 511);
    drainThroughBlock();
    EXPECT_EQ (queuedCount(), 0);
    EXPECT_EQ (processor.heldNoteCount, 128);

    push (noteOff (0));
    EXPECT_EQ (queuedCount(), 1);
    drainThroughBlock();
    EXPECT_EQ (processor.heldNoteCount, 127);
    EXPECT_FALSE (processor.heldNotes[0]);
}

TEST_F (MidiQueueTest, KeepsRawBytesAndDropsLongMessages)
{
    push (juce::MidiMessage (0xf8));
    const juce::uint8 sysex[] = { 0xf0, 0x7e, 0x01, 0xf7 };
    push (juce::MidiMessage (sysex, 4));
    push (noteOn (64, 90, 3));

    ASSERT_EQ (queuedCount(), 2);
    const auto& clock = processor.midiInputFifo[0];
    EXPECT_EQ (clock.numBytes, 1);
    EXPECT_EQ (clock.bytes[0], 0xf8);

    const auto& note = processor.midiInputFifo[1];
    EXPECT_EQ (note.numBytes, 3);
    EXPECT_EQ (note.bytes[0], 0x92);
    EXPECT_EQ (note.bytes[1], 64);
    EXPECT_EQ (note.bytes[2], 90);
}

// A note-on whose note number is above 127 has no held flag, so the engine starts a voice for
// every copy of it that arrives: the engine's start counter counts the deliveries, a lost or a
// repeated message included, and the notes the eight voices end with show their order.
TEST_F (MidiQueueTest, WrapsAroundWithoutLosingOrRepeating)
{
    constexpr float midiMode = 1.0f;
    processor.prepareToPlay (48000.0, 16);

    // Slot 0 holds a note-on of 61; then both indexes move on to slot 500.
    push (noteOn (61, 100));
    push (noteOff (61));
    for (int i = 2; i < 500; ++i)
        push (juce::MidiMessage::controllerEvent (1, 7, 0));
    drainThroughBlock (midiMode);
    ASSERT_EQ (processor.midiFifoReadIndex.load(), 500);
    const auto startsBefore = processor.dsp.noteStartCounter;

    // Twelve notes to the end of the ring, a lone status byte in slot 0 (where the other two
    // bytes of the note-on of 61 still lie), eight notes after it.
    const auto highNote = [] (int n) { return juce::MidiMessage (0x90, 128 + n, 100); };
    for (int n = 0; n < 12; ++n)
        push (highNote (n));
    const juce::uint8 loneStatus[] = { 0x90 };
    push (juce::MidiMessage (loneStatus, 1));
    for (int n = 12; n < 20; ++n)
        push (highNote (n));

    ASSERT_LT (processor.midiFifoWriteIndex.load(), processor.midiFifoReadIndex.load());
    drainThroughBlock (midiMode);
    EXPECT_EQ (queuedCount(), 0);
    EXPECT_EQ (processor.dsp.noteStartCounter - startsBefore, 20u);

    std::vector<std::pair<uint64_t, int>> voices;
    for (const auto& voice : processor.dsp.voices)
        voices.emplace_back (voice.startOrder, voice.note);
    std::sort (voices.begin(), voices.end());
    for (size_t i = 0; i < voices.size(); ++i)
        EXPECT_EQ (voices[i].second, 128 + 12 + (int) i) << "voice started " << i + 1 << "th of the last eight";

    // The status byte came out as a one-byte message, not as a note-on of 61.
    EXPECT_EQ (processor.heldNoteCount, 0);
    EXPECT_FALSE (processor.heldNotes[61]);
}

TEST_F (MidiQueueTest, QueuedMessagesAreDroppedWhenTheHostSendsMidi)
{
    processor.prepareToPlay (48000.0, 16);
    tollivane::test::setPlainValue (processor, "inputMode", 0.0f);
    push (noteOn (60, 100));
    push (noteOn (62, 100));

    juce::AudioBuffer<float> buffer (2, 16);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 1), 3);
    processor.processBlock (buffer, midi);

    EXPECT_EQ (queuedCount(), 0);
    EXPECT_EQ (processor.heldNoteCount, 0);
    EXPECT_FALSE (processor.anyNoteHeld.load());
}

//==============================================================================
namespace
{
struct HeldNoteStep
{
    juce::MidiMessage message;
    int expectedCount;
};

struct HeldNoteCase
{
    const char* name;
    std::vector<HeldNoteStep> steps;
    bool expectedAnyHeld;
};
} // namespace

TEST (HeldNoteState, FollowsNoteMessagesOfEveryChannel)
{
    const HeldNoteCase cases[] = {
        { "note on, repeated note on, note off", { { noteOn (60, 100), 1 }, { noteOn (60, 100), 1 }, { noteOff (60), 0 } }, false },
        { "velocity 0 releases", { { noteOn (60, 100), 1 }, { noteOn (60, 0), 0 } }, false },
        { "note off of a note not held", { { noteOff (61), 0 } }, false },
        { "on channel 1, off channel 2", { { noteOn (60, 100, 1), 1 }, { noteOff (60, 2), 0 } }, false },
        { "one flag for two channels", { { noteOn (60, 100, 1), 1 }, { noteOn (60, 100, 5), 1 } }, true },
        { "controllers and bends change nothing",
          { { noteOn (60, 100), 1 }, { juce::MidiMessage::controllerEvent (1, 123, 0), 1 }, { juce::MidiMessage::pitchWheel (1, 0), 1 } },
          true },
        { "two notes", { { noteOn (60, 100), 1 }, { noteOn (67, 20), 2 }, { noteOff (60), 1 } }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TollivaneAudioProcessor processor;

        for (const auto& step : c.steps)
        {
            processor.updateMidiDebugValues (step.message);
            EXPECT_EQ (processor.heldNoteCount, step.expectedCount);
        }

        EXPECT_EQ (processor.anyNoteHeld.load(), c.expectedAnyHeld);
    }
}

TEST (HeldNoteState, IgnoresNoteNumbersOutsideTheTableAndShortMessages)
{
    TollivaneAudioProcessor processor;
    const juce::uint8 badNote[] = { 0x90, 0xc8, 0x40 };
    processor.updateMidiDebugValues (juce::MidiMessage (badNote, 3));
    const juce::uint8 loneStatus[] = { 0x90 };
    processor.updateMidiDebugValues (juce::MidiMessage (loneStatus, 1));

    EXPECT_EQ (processor.heldNoteCount, 0);
    EXPECT_FALSE (processor.anyNoteHeld.load());
}

TEST (HeldNoteState, ClearedByPrepareAndRelease)
{
    TollivaneAudioProcessor processor;
    processor.prepareToPlay (44100.0, 64);
    processor.updateMidiDebugValues (noteOn (60, 100));
    processor.updateMidiDebugValues (noteOn (72, 100));
    ASSERT_TRUE (processor.anyNoteHeld.load());

    processor.releaseResources();
    EXPECT_EQ (processor.heldNoteCount, 0);
    EXPECT_FALSE (processor.anyNoteHeld.load());
    EXPECT_FALSE (processor.heldNotes[60]);

    processor.updateMidiDebugValues (noteOn (61, 100));
    processor.prepareToPlay (48000.0, 64);
    EXPECT_EQ (processor.heldNoteCount, 0);
    EXPECT_FALSE (processor.anyNoteHeld.load());
}

// The reader every MIDI byte goes through, from the host's buffer and from the queue, with
// whatever a host may send.
TEST (MidiReader, ReadsWhatTheEngineActsOnAndNothingElse)
{
    using Kind = tollivane::midi::Event::Kind;

    std::vector<uint8_t> longSysEx (1000, 0x10);
    longSysEx.front() = 0xf0;
    longSysEx.back() = 0xf7;
    std::vector<uint8_t> longNoteOn (64, 0x40); // a host's malformed message: read as its first three bytes
    longNoteOn.front() = 0x93;

    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        Kind kind;
        int number, value;
    } cases[] = {
        { "nothing", {}, Kind::none, 0, 0 },
        { "a status byte alone", { 0x90 }, Kind::none, 0, 0 },
        { "a note-on cut short", { 0x90, 0x3c }, Kind::none, 0, 0 },
        { "data bytes without a status (running status)", { 0x3c, 0x40, 0x00 }, Kind::none, 0, 0 },
        { "note-on, any channel", { 0x9f, 0x3c, 0x64 }, Kind::noteOn, 60, 100 },
        { "note-on of velocity 0", { 0x90, 0x3c, 0x00 }, Kind::noteOff, 60, 0 },
        { "note-off", { 0x85, 0x3d, 0x7f }, Kind::noteOff, 61, 127 },
        { "note number past the table", { 0x90, 0xc8, 0x40 }, Kind::noteOn, 200, 64 },
        { "controller", { 0xb2, 0x7b, 0x00 }, Kind::controller, 123, 0 },
        { "pitch wheel, low byte first", { 0xe0, 0x7f, 0x7f }, Kind::pitchWheel, 0, 16383 },
        { "aftertouch", { 0xa0, 0x3c, 0x40 }, Kind::none, 0, 0 },
        { "program change", { 0xc0, 0x05 }, Kind::none, 0, 0 },
        { "a note inside system exclusive", { 0xf0, 0x90, 0x3c, 0x7f, 0xf7 }, Kind::none, 0, 0 },
        { "long system exclusive", longSysEx, Kind::none, 0, 0 },
        { "song position", { 0xf2, 0x10, 0x20 }, Kind::none, 0, 0 },
        { "clock", { 0xf8 }, Kind::none, 0, 0 },
        { "system reset", { 0xff }, Kind::none, 0, 0 },
        { "a long message that starts as a note-on", longNoteOn, Kind::noteOn, 64, 64 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto event = tollivane::midi::readEvent (c.bytes.empty() ? nullptr : c.bytes.data(), static_cast<int> (c.bytes.size()));
        EXPECT_EQ (event.kind, c.kind);
        EXPECT_EQ (event.number, c.number);
        EXPECT_EQ (event.value, c.value);
    }

    // A size that is not a size.
    const uint8_t noteOnBytes[] = { 0x90, 0x3c, 0x64 };
    EXPECT_EQ (tollivane::midi::readEvent (noteOnBytes, -1).kind, Kind::none);
    EXPECT_EQ (tollivane::midi::readEvent (nullptr, 3).kind, Kind::none);
}
