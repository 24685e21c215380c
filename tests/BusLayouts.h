#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tollivane::test
{
inline juce::AudioProcessor::BusesLayout makeLayout (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (input);
    l.outputBuses.add (output);
    return l;
}

inline juce::AudioProcessor::BusesLayout makeOutputOnly (const juce::AudioChannelSet& output)
{
    juce::AudioProcessor::BusesLayout l;
    l.outputBuses.add (output);
    return l;
}

struct LayoutCase
{
    const char* name;
    juce::AudioProcessor::BusesLayout layout;
    bool accepted;
};
} // namespace tollivane::test
