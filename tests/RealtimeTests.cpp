#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Counts every heap allocation made while `counting` is set, on any thread.
namespace
{
std::atomic<bool> counting { false };
std::atomic<int> allocations { 0 };
} // namespace

void* operator new (std::size_t size)
{
    if (counting.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);

    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size) { return operator new (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return operator new (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return operator new (size, std::nothrow); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
#ifdef __cpp_sized_deallocation // clang leaves sized deallocation off in C++17, and never calls these
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
#endif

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
