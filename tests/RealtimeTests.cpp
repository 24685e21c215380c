#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// Counts every heap allocation made while `counting` is set, on any thread. The count is taken
// at malloc itself: JUCE's own storage (a long MidiMessage's bytes, HeapBlock) takes its memory
// from malloc, not from operator new, whose default also ends there.
namespace
{
std::atomic<bool> counting { false };
std::atomic<int> allocations { 0 };

void countAllocation() noexcept
{
    if (counting.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

// glibc's own allocator, under the names it keeps for those who replace malloc.
extern "C" void* __libc_malloc (std::size_t) noexcept;
extern "C" void* __libc_calloc (std::size_t, std::size_t) noexcept;
extern "C" void* __libc_realloc (void*, std::size_t) noexcept;
extern "C" void* __libc_memalign (std::size_t, std::size_t) noexcept;

extern "C" void* malloc (std::size_t size) noexcept
{
    countAllocation();
    return __libc_malloc (size);
}

extern "C" void* calloc (std::size_t count, std::size_t size) noexcept
{
    countAllocation();
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* p, std::size_t size) noexcept
{
    countAllocation();
    return __libc_realloc (p, size);
}

extern "C" void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

extern "C" void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

extern "C" int posix_memalign (void** p, std::size_t alignment, std::size_t size) noexcept
{
    countAllocation();

    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;

    *p = __libc_memalign (alignment, size);
    return *p != nullptr || size == 0 ? 0 : ENOMEM;
}

namespace
{
int allocationsDuring (TollivaneAudioProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    allocations = 0;
    counting = true;
    processor.processBlock (buffer, midi);
    counting = false;
    return allocations.load();
}

void fillWithSignal (juce::AudioBuffer<float>& buffer, int block)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, 0.6f * std::sin (0.031f * (float) (i + block * buffer.getNumSamples())) * (block % 3 == 0 ? 1.0f : 0.2f));
}
} // namespace

TEST (RealTime, ProcessBlockAllocatesNothingInEitherMode)
{
    TollivaneAudioProcessor processor;
    tollivane::test::setPlainValue (processor, "pitchDirt", 1.0f);
    tollivane::test::setPlainValue (processor, "frogAmount", 1.0f);
    tollivane::test::setPlainValue (processor, "audioWarble", 1.0f);
    processor.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);

    for (int block = 0; block < 40; ++block)
    {
        const bool midiMode = block < 20;
        tollivane::test::setPlainValue (processor, "inputMode", midiMode ? 1.0f : 0.0f);

        midi.clear();
        if (block % 4 == 0)
        {
            midi.addEvent (tollivane::test::noteOn (48 + block, 100), 17);
            midi.addEvent (juce::MidiMessage::pitchWheel (1, 4000 + 200 * block), 300);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, block * 3), 301);
        }
        else if (block % 4 == 2)
        {
            midi.addEvent (tollivane::test::noteOff (48 + block - 2), 5);
            processor.handleIncomingMidiMessage (nullptr, tollivane::test::noteOn (70, 80));
        }
        else
        {
            processor.handleIncomingMidiMessage (nullptr, tollivane::test::noteOn (72 + block % 5, 90));
            processor.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (2, 123, 0));
        }

        fillWithSignal (buffer, block);
        EXPECT_EQ (allocationsDuring (processor, buffer, midi), 0) << (midiMode ? "MIDI" : "Audio") << " block " << block;
    }
}

namespace
{
// A system-exclusive message of `length` bytes, start and end bytes included.
std::vector<uint8_t> sysEx (size_t length)
{
    std::vector<uint8_t> bytes (length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t> ((i * 37u) & 0x7fu);
    bytes.front() = 0xf0;
    bytes.back() = 0xf7;
    return bytes;
}
} // namespace

// What a host may pass besides notes: system exclusive of many lengths, and messages that are
// cut short or of kinds the engine ignores, at random places among the notes, in both modes and
// in blocks of several lengths (longer than prepared too). Long messages sent to the MIDI input
// are dropped before they reach the block.
TEST (RealTime, HostSysExAndOddMessagesAllocateNothing)
{
    TollivaneAudioProcessor processor;
    tollivane::test::setPlainValue (processor, "pitchDirt", 1.0f);
    processor.prepareToPlay (48000.0, 512);

    std::vector<std::vector<uint8_t>> oddEvents;
    for (const size_t length : { 3u, 9u, 64u, 1000u, 4096u })
        oddEvents.push_back (sysEx (length));

    oddEvents.push_back ({ 0xf0, 0x90, 0x3c, 0x7f, 0xf7 }); // a note inside system exclusive
    oddEvents.push_back ({ 0xf8 });
    oddEvents.push_back ({ 0xff });
    oddEvents.push_back ({ 0xc3, 0x05 });
    oddEvents.push_back ({ 0x90, 0x3c });   // a note-on cut short
    oddEvents.push_back ({ 0xf2, 0x10, 0x20 });

    const auto inputSysEx = juce::MidiMessage::createSysExMessage (sysEx (1000).data() + 1, 998);

    std::mt19937 random (19);
    std::uniform_int_distribution<int> position (0, 511), note (36, 96);

    std::vector<juce::AudioBuffer<float>> buffers;
    for (const int length : { 512, 64, 1, 0, 2048 })
        buffers.emplace_back (2, length);

    juce::MidiBuffer midi;
    midi.ensureSize (32768);

    for (int block = 0; block < 40; ++block)
    {
        const bool midiMode = block < 20;
        tollivane::test::setPlainValue (processor, "inputMode", midiMode ? 1.0f : 0.0f);

        midi.clear();
        processor.handleIncomingMidiMessage (nullptr, inputSysEx);
        processor.handleIncomingMidiMessage (nullptr, tollivane::test::noteOn (note (random), 90));

        // Every fifth block the host sends nothing, so that the queued messages are played.
        if (block % 5 != 4)
        {
            for (const auto& event : oddEvents)
                midi.addEvent (event.data(), static_cast<int> (event.size()), position (random));

            for (int n = 0; n < 4; ++n)
            {
                midi.addEvent (tollivane::test::noteOn (note (random), 100), position (random));
                midi.addEvent (tollivane::test::noteOff (note (random)), position (random));
            }

            midi.addEvent (juce::MidiMessage::pitchWheel (1, 16383), position (random));
        }

        int longest = 0;
        for (const auto metadata : midi)
            longest = std::max (longest, metadata.numBytes);
        ASSERT_EQ (longest, block % 5 != 4 ? 4096 : 0) << "block " << block;

        auto& buffer = buffers[static_cast<size_t> (block / 2) % buffers.size()];
        fillWithSignal (buffer, block);
        EXPECT_EQ (allocationsDuring (processor, buffer, midi), 0)
            << (midiMode ? "MIDI" : "Audio") << " block " << block << " of " << buffer.getNumSamples() << " samples";
    }

    // The notes among them were played.
    EXPECT_GT (processor.dsp.noteStartCounter, 20u);
}
