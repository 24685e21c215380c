#include "TestHelpers.h"

#include "engine/PluginParameters.h"

#include <gtest/gtest.h>

namespace
{
struct FloatParameterCase
{
    const char* id;
    const char* name;
    float start, end, interval, skew, defaultValue;
    const char* label;
};

// Host order and ranges of the float parameters (indexes 1-6 and 8-11).
const FloatParameterCase floatCases[] = {
    { "bendAmount", "Bend Amount", 0.0f, 12.0f, 0.1f, 1.0f, 12.0f, "st" },
    { "frogAmount", "Frog Amount", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f, "" },
    { "lofiAmount", "Lo-fi Amount", 0.0f, 1.0f, 0.001f, 1.0f, 0.25f, "" },
    { "pitchDirt", "Pitch Dirt", 0.0f, 1.0f, 0.001f, 1.0f, 0.25f, "" },
    { "glideTimeMs", "Glide Time", 0.0f, 120.0f, 0.1f, 0.4762958f, 6.0f, "ms" },
    { "audioInputGainDb", "Input", -18.0f, 24.0f, 0.1f, 0.8180679f, 0.0f, "dB" },
    { "audioSensitivity", "Sensitivity", 0.0f, 1.0f, 0.001f, 1.0f, 0.5f, "" },
    { "audioMix", "Mix", 0.0f, 1.0f, 0.001f, 1.0f, 0.85f, "" },
    { "audioWarble", "Warp", 0.0f, 1.0f, 0.001f, 1.0f, 0.25f, "" },
    { "outputGainDb", "Output Gain", -24.0f, 12.0f, 0.1f, 1.0f, -3.0f, "dB" },
};

const char* const hostOrder[] = { "inputMode", "bendAmount", "frogAmount", "lofiAmount",
                                  "pitchDirt", "glideTimeMs", "audioInputGainDb", "audioAutoLevel",
                                  "audioSensitivity", "audioMix", "audioWarble", "outputGainDb" };
} // namespace

TEST (ParameterLayout, TwelveParametersInHostOrderWithVersionHintOne)
{
    TollivaneAudioProcessor processor;
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 12);

    for (int i = 0; i < 12; ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->paramID, juce::String (hostOrder[i])) << i;
        EXPECT_EQ (withId->getVersionHint(), 1) << hostOrder[i];
        EXPECT_TRUE (withId->isAutomatable());
        EXPECT_FALSE (withId->isMetaParameter());
    }
}

TEST (ParameterLayout, FloatRangesDefaultsAndLabels)
{
    TollivaneAudioProcessor processor;

    for (const auto& c : floatCases)
    {
        SCOPED_TRACE (c.id);
        auto* param = dynamic_cast<juce::AudioParameterFloat*> (processor.apvts.getParameter (c.id));
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getName (100), juce::String (c.name));
        EXPECT_EQ (param->getLabel(), juce::String (c.label));
        EXPECT_FLOAT_EQ (param->range.start, c.start);
        EXPECT_FLOAT_EQ (param->range.end, c.end);
        EXPECT_FLOAT_EQ (param->range.interval, c.interval);
        EXPECT_NEAR (param->range.skew, c.skew, 1.0e-6f);
        EXPECT_FALSE (param->range.symmetricSkew);
        EXPECT_FLOAT_EQ (param->get(), c.defaultValue);
        EXPECT_FLOAT_EQ (param->convertFrom0to1 (static_cast<juce::AudioProcessorParameter*> (param)->getDefaultValue()), c.defaultValue);
    }
}

TEST (ParameterLayout, ChoiceAndBoolParameters)
{
    TollivaneAudioProcessor processor;

    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter ("inputMode"));
    ASSERT_NE (mode, nullptr);
    EXPECT_EQ (mode->getName (100), juce::String ("Input Mode"));
    EXPECT_EQ (mode->choices, juce::StringArray ({ "Audio", "MIDI" }));
    EXPECT_EQ (mode->getIndex(), 1);
    EXPECT_FLOAT_EQ (static_cast<juce::AudioProcessorParameter*> (mode)->getDefaultValue(), 1.0f);

    auto* autoLevel = dynamic_cast<juce::AudioParameterBool*> (processor.apvts.getParameter ("audioAutoLevel"));
    ASSERT_NE (autoLevel, nullptr);
    EXPECT_EQ (autoLevel->getName (100), juce::String ("Auto Level"));
    EXPECT_TRUE (autoLevel->get());
    EXPECT_FLOAT_EQ (tollivane::test::plainValue (processor, "audioAutoLevel"), 1.0f);
}

TEST (ParameterLayout, SkewedRangesPutTheirCentreInTheMiddle)
{
    TollivaneAudioProcessor processor;
    auto* glide = processor.apvts.getParameter ("glideTimeMs");
    auto* input = processor.apvts.getParameter ("audioInputGainDb");

    EXPECT_NEAR (glide->convertFrom0to1 (0.5f), 28.0f, 0.051f);
    EXPECT_NEAR (input->convertFrom0to1 (0.5f), 0.0f, 0.051f);
    EXPECT_NEAR (glide->getDefaultValue(), 0.2401f, 1.0e-4f);
    EXPECT_NEAR (input->getDefaultValue(), 0.5f, 1.0e-6f);
}

TEST (ParameterLayout, ValuesSnapToTheirInterval)
{
    TollivaneAudioProcessor processor;
    const struct
    {
        const char* id;
        float in, snapped;
    } cases[] = {
        { "glideTimeMs", 12.34f, 12.3f },
        { "audioInputGainDb", -3.46f, -3.5f },
        { "bendAmount", 7.77f, 7.8f },
        { "outputGainDb", -10.04f, -10.0f },
        { "frogAmount", 0.12345f, 0.123f },
        { "audioMix", 0.6666f, 0.667f },
    };

    for (const auto& c : cases)
    {
        tollivane::test::setPlainValue (processor, c.id, c.in);
        EXPECT_NEAR (tollivane::test::plainValue (processor, c.id), c.snapped, 1.0e-4f) << c.id;
    }
}
