#include "BusLayouts.h"
#include "PanelTestHelpers.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

using Set = juce::AudioChannelSet;
using tollivane::test::LayoutCase;
using tollivane::test::makeLayout;
using tollivane::test::makeOutputOnly;

TEST (EffectBuild, NameMidiAndBuses)
{
    TollivaneAudioProcessor processor;
    EXPECT_EQ (processor.getName(), juce::String ("Tollivane FX"));
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), juce::String ("Input"));
    EXPECT_EQ (processor.getBus (false, 0)->getName(), juce::String ("Output"));
}

TEST (EffectBuild, AcceptsOnlyInputEqualToOutput)
{
    TollivaneAudioProcessor processor;
    const LayoutCase cases[] = {
        { "mono in, mono out", makeLayout (Set::mono(), Set::mono()), true },
        { "stereo in, stereo out", makeLayout (Set::stereo(), Set::stereo()), true },
        { "no input, stereo out", makeOutputOnly (Set::stereo()), false },
        { "disabled input, mono out", makeLayout (Set::disabled(), Set::mono()), false },
        { "mono in, stereo out", makeLayout (Set::mono(), Set::stereo()), false },
        { "stereo in, mono out", makeLayout (Set::stereo(), Set::mono()), false },
        { "5.1 in, 5.1 out", makeLayout (Set::create5point1(), Set::create5point1()), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (c.layout), c.accepted) << c.name;
}

TEST (EffectBuild, InputModeDefaultsToAudioInTheSavedState)
{
    TollivaneAudioProcessor processor;
    auto* mode = processor.apvts.getParameter ("inputMode");
    EXPECT_FLOAT_EQ (mode->getValue(), 0.0f);
    EXPECT_FLOAT_EQ (static_cast<juce::AudioProcessorParameter*> (mode)->getDefaultValue(), 0.0f);

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    auto* child = xml->getChildByAttribute ("id", "inputMode");
    ASSERT_NE (child, nullptr);
    EXPECT_EQ (child->getDoubleAttribute ("value", -1.0), 0.0);
}

TEST (EffectBuild, AlwaysRunsTheEffectWhateverInputModeHolds)
{
    TollivaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 128);
    tollivane::test::setPlainValue (processor, "inputMode", 1.0f);
    EXPECT_EQ (processor.currentInputMode.load(), 1);

    juce::AudioBuffer<float> buffer (2, 128);
    for (int i = 0; i < 128; ++i)
        buffer.setSample (0, i, 0.5f * std::sin (0.05f * (float) i));
    buffer.copyFrom (1, 0, buffer, 0, 0, 128);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    EXPECT_EQ (processor.currentInputMode.load(), 0);
    EXPECT_NEAR (processor.inputPeak.load(), 0.5f, 0.01f);
}

TEST (EffectBuild, MidiNeverReachesTheSynthesiser)
{
    TollivaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    processor.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 1, 127));

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    EXPECT_FALSE (processor.dsp.modWheelTouched);
    EXPECT_EQ (processor.dsp.modWheel, 0.0f);
}

TEST (EffectBuild, EditorShowsOnlyTheAudioControls)
{
    tollivane::test::checkFixedControlSetFollowingHiddenSwitch (false);
}

TEST (EffectBuild, MidiInputModeLeavesTheAudioControls)
{
    tollivane::test::checkFixedControlSetFollowingHiddenSwitch (false, { 1, 0, 1 });
}
