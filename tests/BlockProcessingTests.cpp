#include "TestHelpers.h"

#include "engine/EngineMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

using tollivane::test::noteOff;
using tollivane::test::noteOn;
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
