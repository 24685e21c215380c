#include "BusLayouts.h"
#include "PanelTestHelpers.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

using Set = juce::AudioChannelSet;
using tollivane::test::LayoutCase;
using tollivane::test::makeLayout;
using tollivane::test::makeOutputOnly;

TEST (InstrumentBuild, NameMidiAndBuses)
{
    TollivaneAudioProcessor processor;
    EXPECT_EQ (processor.getName(), juce::String ("Tollivane Synth"));
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getBusCount (true), 0);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), juce::String ("Output"));
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), Set::stereo());
}

TEST (InstrumentBuild, AcceptsOnlyOutputLayouts)
{
    TollivaneAudioProcessor processor;
    const LayoutCase cases[] = {
        { "no input, stereo out", makeOutputOnly (Set::stereo()), true },
        { "no input, mono out", makeOutputOnly (Set::mono()), true },
        { "disabled input, stereo out", makeLayout (Set::disabled(), Set::stereo()), true },
        { "mono in, mono out", makeLayout (Set::mono(), Set::mono()), false },
        { "stereo in, stereo out", makeLayout (Set::stereo(), Set::stereo()), false },
        { "mono in, stereo out", makeLayout (Set::mono(), Set::stereo()), false },
        { "stereo in, mono out", makeLayout (Set::stereo(), Set::mono()), false },
        { "no input, 5.1 out", makeOutputOnly (Set::create5point1()), false },
        { "no input, disabled out", makeOutputOnly (Set::disabled()), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (c.layout), c.accepted) << c.name;
}

TEST (InstrumentBuild, InputModeDefaultsToMidi)
{
    TollivaneAudioProcessor processor;
    EXPECT_FLOAT_EQ (processor.apvts.getParameter ("inputMode")->getValue(), 1.0f);
}

TEST (InstrumentBuild, AlwaysRendersMidiWhateverInputModeHolds)
{
    TollivaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    tollivane::test::setPlainValue (processor, "inputMode", 0.0f);

    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    EXPECT_EQ (processor.currentInputMode.load(), 1);
    EXPECT_FLOAT_EQ (processor.dsp.outputSmoother.getTargetValue(), 0.70794576f);
    EXPECT_EQ (processor.inputPeak.load(), 0.0f);
}

TEST (InstrumentBuild, StateFromTheEffectRestoresButKeepsMidiMode)
{
    // A block as the effect would save it: "inputMode" at "Audio".
    TollivaneAudioProcessor processor;
    const auto xml = juce::parseXML ("<Parameters><PARAM id=\"inputMode\" value=\"0\"/>"
                                     "<PARAM id=\"frogAmount\" value=\"0.6\"/></Parameters>");
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_FLOAT_EQ (tollivane::test::plainValue (processor, "inputMode"), 0.0f);
    EXPECT_FLOAT_EQ (tollivane::test::plainValue (processor, "frogAmount"), 0.6f);

    processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    EXPECT_EQ (processor.currentInputMode.load(), 1);
}

TEST (InstrumentBuild, EditorShowsOnlyTheMidiControls)
{
    tollivane::test::checkFixedControlSetFollowingHiddenSwitch (true);
}

TEST (InstrumentBuild, AudioInputModeLeavesTheMidiControls)
{
    tollivane::test::checkFixedControlSetFollowingHiddenSwitch (true, { 0, 1, 0 });
}
