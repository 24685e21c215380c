#include "TestHelpers.h"

#include <gtest/gtest.h>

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

    // One block in Audio mode: the fifo is drained and every message reaches the display state.
    void drainThroughAudioBlock()
    {
        tollivane::test::setPlainValue (processor, "inputMode", 0.0f);
        juce::AudioBuffer<float> buffer (2, 16);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }
};
} // namespace

TEST_F (MidiQueueTest, HoldsAtMost511Messages)
{
    for (int i = 0; i < 512; ++i)
        push (juce::MidiMessage::controllerEvent (1, 7, i % 128));

    EXPECT_EQ (queuedCount(), 511);
    EXPECT_EQ (processor.midiFifoWriteIndex.load(), 511);

    processor.prepareToPlay (48000.0, 16);
    drainThroughAudioBlock();
    EXPECT_EQ (queuedCount(), 0);

    push (noteOn (60, 100));
    EXPECT_EQ (queuedCount(), 1);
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

TEST_F (MidiQueueTest, WrapsAroundWithoutLosingOrRepeating)
{
    processor.prepareToPlay (48000.0, 16);

    // Move both indexes near the end of the ring, then cross it.
    for (int i = 0; i < 500; ++i)
        push (juce::MidiMessage::controllerEvent (1, 7, 0));
    drainThroughAudioBlock();

    for (int note = 0; note < 20; ++note)
        push (noteOn (note, 100));

    EXPECT_LT (processor.midiFifoWriteIndex.load(), processor.midiFifoReadIndex.load());
    drainThroughAudioBlock();

    EXPECT_EQ (queuedCount(), 0);
    EXPECT_EQ (processor.heldNoteCount, 20);
    for (int note = 0; note < 20; ++note)
        EXPECT_TRUE (processor.heldNotes[(size_t) note]) << note;
    EXPECT_FALSE (processor.heldNotes[20]);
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

TEST (MidiInputs, OpenedOnceByTheFirstStandalonePrepare)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    TollivaneAudioProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    ASSERT_EQ (processor.wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_FALSE (processor.midiInputsOpened);

    processor.prepareToPlay (44100.0, 512);
    EXPECT_TRUE (processor.midiInputsOpened);
    const auto openedFirst = processor.openedMidiInputs.size();
    EXPECT_LE (openedFirst, juce::MidiInput::getAvailableDevices().size());

    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor.openedMidiInputs.size(), openedFirst);
}

TEST (MidiInputs, NeverOpenedOutsideTheStandaloneWrapper)
{
    TollivaneAudioProcessor processor;
    ASSERT_NE (processor.wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    processor.prepareToPlay (44100.0, 512);
    EXPECT_FALSE (processor.midiInputsOpened);
    EXPECT_TRUE (processor.openedMidiInputs.empty());
}
