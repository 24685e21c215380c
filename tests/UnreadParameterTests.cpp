#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using tollivane::test::noteOff;
using tollivane::test::noteOn;
using tollivane::test::setPlainValue;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int numBlocks = 48;

const char* const unreadParameters[] = { "bendAmount", "lofiAmount", "audioSensitivity", "outputGainDb" };

// The output (block by block, channel by channel) of a quarter of a second that reaches every
// place where a parameter could act: a chord with glide, pitch bend and mod wheel, releases
// and their tails (MIDI mode), and noise bursts, clicks and silence at the input (Audio mode).
// The parameter given is set to its normalised value before the processor is prepared.
std::vector<float> render (float inputMode, const char* id = nullptr, float normalisedValue = 0.0f)
{
    TollivaneAudioProcessor processor;
    setPlainValue (processor, "inputMode", inputMode);
    setPlainValue (processor, "pitchDirt", 0.8f);
    setPlainValue (processor, "frogAmount", 0.7f);
    if (id != nullptr)
        processor.apvts.getParameter (id)->setValueNotifyingHost (normalisedValue);
    processor.prepareToPlay (sampleRate, blockSize);

    std::vector<float> output;
    juce::uint32 noise = 1;

    for (int block = 0; block < numBlocks; ++block)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int i = 0; i < blockSize; ++i)
        {
            noise = noise * 1664525u + 1013904223u;
            const auto burst = (block / 6) % 2 == 0 ? 0.6f * ((float) (noise >> 8) / 16777216.0f - 0.5f) : 0.0f;
            const auto click = i == 0 && block % 4 == 0 ? 0.9f : 0.0f;
            buffer.setSample (0, i, burst + click);
            buffer.setSample (1, i, 0.5f * burst - click);
        }

        juce::MidiBuffer midi;
        if (block == 0)
        {
            midi.addEvent (noteOn (60, 110), 0);
            midi.addEvent (noteOn (64, 90), 40);
        }
        if (block == 6)
            midi.addEvent (juce::MidiMessage::pitchWheel (1, 16383), 17);
        if (block == 10)
        {
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 100), 3);
            midi.addEvent (noteOn (67, 127), 130);
        }
        if (block == 18)
            midi.addEvent (juce::MidiMessage::pitchWheel (1, 0), 200);
        if (block == 24)
            for (int note : { 60, 64, 67 })
                midi.addEvent (noteOff (note), 50);

        processor.processBlock (buffer, midi);
        for (int channel = 0; channel < 2; ++channel)
            output.insert (output.end(), buffer.getReadPointer (channel), buffer.getReadPointer (channel) + blockSize);
    }

    return output;
}

// The index of the first sample whose bits differ, or -1.
long firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
            return (long) i;
    return a.size() == b.size() ? -1 : (long) a.size();
}
} // namespace

TEST (UnreadParameters, ChangeNothingAudibleInEitherMode)
{
    for (const auto mode : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (mode == 0.0f ? "Audio mode" : "MIDI mode");
        const auto atDefaults = render (mode);
        ASSERT_GT (juce::FloatVectorOperations::findMaximum (atDefaults.data(), (int) atDefaults.size()), 0.01f);

        for (const auto* id : unreadParameters)
        {
            for (const auto normalised : { 0.0f, 1.0f })
            {
                SCOPED_TRACE (juce::String (id) + (normalised == 0.0f ? " at its minimum" : " at its maximum"));
                const auto rendered = render (mode, id, normalised);
                const auto index = firstDifference (rendered, atDefaults);
                EXPECT_EQ (index, -1) << "first differs in channel " << (index / blockSize) % 2 << " at sample "
                                      << index / (2 * blockSize) * blockSize + index % blockSize;
            }
        }
    }
}
