#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tollivane::parameters
{
// String IDs of the twelve host parameters, in host order.
namespace ids
{
inline constexpr const char* inputMode = "inputMode";
inline constexpr const char* bendAmount = "bendAmount";
inline constexpr const char* frogAmount = "frogAmount";
inline constexpr const char* lofiAmount = "lofiAmount";
inline constexpr const char* pitchDirt = "pitchDirt";
inline constexpr const char* glideTimeMs = "glideTimeMs";
inline constexpr const char* audioInputGainDb = "audioInputGainDb";
inline constexpr const char* audioAutoLevel = "audioAutoLevel";
inline constexpr const char* audioSensitivity = "audioSensitivity";
inline constexpr const char* audioMix = "audioMix";
inline constexpr const char* audioWarble = "audioWarble";
inline constexpr const char* outputGainDb = "outputGainDb";
} // namespace ids

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace tollivane::parameters
