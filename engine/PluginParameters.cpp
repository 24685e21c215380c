#include "PluginParameters.h"

#include "BuildSettings.h"

namespace tollivane::parameters
{
namespace
{
constexpr int versionHint = 1;

juce::NormalisableRange<float> rangeWithCentre (float start, float end, float interval, float centre)
{
    juce::NormalisableRange<float> range (start, end, interval);
    range.skew = std::log (0.5f) / std::log ((centre - start) / (end - start));
    return range;
}

std::unique_ptr<juce::RangedAudioParameter> makeFloat (const char* id,
                                                       const char* name,
                                                       juce::NormalisableRange<float> range,
                                                       float defaultValue,
                                                       const char* label = "")
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, versionHint },
                                                        name,
                                                        range,
                                                        defaultValue,
                                                        juce::AudioParameterFloatAttributes().withLabel (label));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    // The effect starts in Audio mode; the other deliverables in MIDI mode.
    constexpr int inputModeDefault = build::isEffect ? build::audioMode : build::midiMode;

    const juce::NormalisableRange<float> amount (0.0f, 1.0f, 0.001f);
    const auto glideRange = rangeWithCentre (0.0f, 120.0f, 0.1f, 28.0f);
    const auto inputGainRange = rangeWithCentre (-18.0f, 24.0f, 0.1f, 0.0f);

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;
    params.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ids::inputMode, versionHint },
                                                                    "Input Mode",
                                                                    juce::StringArray { "Audio", "MIDI" },
                                                                    inputModeDefault));
    params.push_back (makeFloat (ids::bendAmount, "Bend Amount", { 0.0f, 12.0f, 0.1f }, 12.0f, "st"));
    params.push_back (makeFloat (ids::frogAmount, "Frog Amount", amount, 0.0f));
    params.push_back (makeFloat (ids::lofiAmount, "Lo-fi Amount", amount, 0.25f));
    params.push_back (makeFloat (ids::pitchDirt, "Pitch Dirt", amount, 0.25f));
    params.push_back (makeFloat (ids::glideTimeMs, "Glide Time", glideRange, 6.0f, "ms"));
    params.push_back (makeFloat (ids::audioInputGainDb, "Input", inputGainRange, 0.0f, "dB"));
    params.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ids::audioAutoLevel, versionHint },
                                                                  "Auto Level",
                                                                  true));
    params.push_back (makeFloat (ids::audioSensitivity, "Sensitivity", amount, 0.5f));
    params.push_back (makeFloat (ids::audioMix, "Mix", amount, 0.85f));
    params.push_back (makeFloat (ids::audioWarble, "Warp", amount, 0.25f));
    params.push_back (makeFloat (ids::outputGainDb, "Output Gain", { -24.0f, 12.0f, 0.1f }, -3.0f, "dB"));

    return { params.begin(), params.end() };
}
} // namespace tollivane::parameters
