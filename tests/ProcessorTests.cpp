#include "BusLayouts.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;
using tollivane::test::LayoutCase;
const auto layout = tollivane::test::makeLayout;
const auto outputOnly = tollivane::test::makeOutputOnly;
} // namespace

TEST (Processor, AnswersTheWrappersQuestions)
{
    TollivaneAudioProcessor processor;
    EXPECT_EQ (processor.getName(), juce::String ("Tollivane"));
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (processor.getBypassParameter(), nullptr);

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), juce::String ("Default"));
    EXPECT_TRUE (processor.getProgramName (1).isEmpty());
    EXPECT_TRUE (processor.getProgramName (-1).isEmpty());
}

TEST (Processor, StartsInMidiModeWithNothingHeld)
{
    TollivaneAudioProcessor processor;
    EXPECT_EQ (processor.currentInputMode.load(), 1);
    EXPECT_FALSE (processor.anyNoteHeld.load());
    EXPECT_EQ (processor.heldNoteCount, 0);
    EXPECT_EQ (processor.inputPeak.load(), 0.0f);
    EXPECT_EQ (processor.croakActivity.load(), 0.0f);
}

TEST (Processor, DeclaresStereoInputAndOutput)
{
    TollivaneAudioProcessor processor;
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), juce::String ("Input"));
    EXPECT_EQ (processor.getBus (false, 0)->getName(), juce::String ("Output"));
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabled());
}

TEST (Processor, BusLayoutRules)
{
    TollivaneAudioProcessor processor;
    const LayoutCase cases[] = {
        { "no input, mono out", outputOnly (Set::mono()), true },
        { "no input, stereo out", outputOnly (Set::stereo()), true },
        { "disabled input, stereo out", layout (Set::disabled(), Set::stereo()), true },
        { "mono in, mono out", layout (Set::mono(), Set::mono()), true },
        { "stereo in, stereo out", layout (Set::stereo(), Set::stereo()), true },
        { "mono in, stereo out", layout (Set::mono(), Set::stereo()), false },
        { "stereo in, mono out", layout (Set::stereo(), Set::mono()), false },
        { "stereo in, disabled out", layout (Set::stereo(), Set::disabled()), false },
        { "quad in, quad out", layout (Set::quadraphonic(), Set::quadraphonic()), false },
        { "no input, 5.1 out", outputOnly (Set::create5point1()), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (c.layout), c.accepted) << c.name;
}

TEST (Processor, EachPrepareSetsTwentyMillisecondRampsAtUnity)
{
    TollivaneAudioProcessor processor;

    for (const auto& [rate, steps] : { std::pair { 44100.0, 882 }, std::pair { 48000.0, 960 } })
    {
        processor.prepareToPlay (rate, 256);
        EXPECT_EQ (processor.dsp.sampleRate, rate);
        EXPECT_FLOAT_EQ (processor.dsp.outputSmoother.getCurrentValue(), 1.0f);
        EXPECT_FLOAT_EQ (processor.dsp.outputSmoother.getTargetValue(), 1.0f);
        EXPECT_FALSE (processor.dsp.outputSmoother.isSmoothing());

        // The ramp reaches -3 dB after exactly the prepared number of steps.
        processor.dsp.outputSmoother.setTargetValue (0.70794576f);
        processor.dsp.outputSmoother.skip (steps - 1);
        EXPECT_TRUE (processor.dsp.outputSmoother.isSmoothing()) << rate;
        processor.dsp.outputSmoother.skip (1);
        EXPECT_FALSE (processor.dsp.outputSmoother.isSmoothing()) << rate;
    }
}

TEST (Processor, ReleaseLeavesTheModeAndDisplayValuesAlone)
{
    TollivaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    processor.currentInputMode.store (0);
    processor.inputPeak.store (0.5f);
    processor.releaseResources();
    processor.prepareToPlay (44100.0, 64);
    EXPECT_EQ (processor.currentInputMode.load(), 0);
    EXPECT_EQ (processor.inputPeak.load(), 0.5f);
}

namespace
{
// What a plug-in wrapper hears from the processor: each parameter value it is told, in order.
struct WrapperListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        reports.emplace_back (index, value);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<std::pair<int, float>> reports;
};

std::unique_ptr<TollivaneAudioProcessor> processorIn (juce::AudioProcessor::WrapperType type)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto processor = std::make_unique<TollivaneAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

// Every parameter, in index order, at the value it holds.
std::vector<std::pair<int, float>> everyValue (TollivaneAudioProcessor& processor)
{
    std::vector<std::pair<int, float>> values;
    for (auto* parameter : processor.getParameters())
        values.emplace_back (parameter->getParameterIndex(), parameter->getValue());
    return values;
}

juce::MemoryBlock savedState (TollivaneAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}
} // namespace

TEST (Processor, AnLv2HostIsToldEveryValueAfterThePrepareAndEachRestore)
{
    auto processor = processorIn (juce::AudioProcessor::wrapperType_LV2);
    tollivane::test::setPlainValue (*processor, "frogAmount", 0.75f);
    const auto unchanged = savedState (*processor);
    WrapperListener wrapper;
    processor->addListener (&wrapper);

    processor->prepareToPlay (48000.0, 256);
    ASSERT_EQ (processor->getParameters().size(), 12);
    EXPECT_EQ (wrapper.reports, everyValue (*processor));

    // A block that changes nothing, and one rejected whole: still every value, as it stands.
    const char notAState[] = "not a state";
    for (const auto& [name, block] : { std::pair { "unchanged", unchanged },
                                       std::pair { "rejected", juce::MemoryBlock (notAState, sizeof (notAState)) } })
    {
        wrapper.reports.clear();
        processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        EXPECT_EQ (wrapper.reports, everyValue (*processor)) << name;
    }
    EXPECT_FLOAT_EQ (tollivane::test::plainValue (*processor, "frogAmount"), 0.75f);

    processor->removeListener (&wrapper);
}

TEST (Processor, OtherWrappersAreToldOnlyOfChanges)
{
    for (const auto type : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_AudioUnit,
                             juce::AudioProcessor::wrapperType_Undefined })
    {
        auto processor = processorIn (type);
        const auto defaults = savedState (*processor);
        tollivane::test::setPlainValue (*processor, "frogAmount", 0.75f);
        const auto unchanged = savedState (*processor);
        WrapperListener wrapper;
        processor->addListener (&wrapper);

        processor->prepareToPlay (48000.0, 256);
        const char notAState[] = "not a state";
        processor->setStateInformation (notAState, sizeof (notAState));
        processor->setStateInformation (unchanged.getData(), static_cast<int> (unchanged.getSize()));
        EXPECT_TRUE (wrapper.reports.empty()) << type;

        // A restore that changes one value: that one, once.
        processor->setStateInformation (defaults.getData(), static_cast<int> (defaults.getSize()));
        const auto* frog = processor->apvts.getParameter ("frogAmount");
        EXPECT_EQ (wrapper.reports, (std::vector<std::pair<int, float>> { { frog->getParameterIndex(), 0.0f } })) << type;

        processor->removeListener (&wrapper);
    }
}
