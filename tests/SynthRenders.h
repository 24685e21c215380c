#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <string>
#include <vector>

// Long MIDI-mode renders through the standalone processor, kept as a fixture so that changes
// to the synthesiser can be checked against the sound it made before them.
namespace tollivane::test::renders
{
struct Step
{
    enum class Kind
    {
        hostEvent,  // in the host's MIDI buffer, at its sample
        queued,     // through the MIDI input queue, before the block holding the sample
        parameter   // set before the block holding the sample
    };

    int position;
    Kind kind;
    juce::MidiMessage message;
    const char* parameterId = nullptr;
    float value = 0.0f;
};

struct Scenario
{
    std::string name;
    double sampleRate;
    int numSamples;
    std::vector<int> blockSizes; // used in turn
    std::vector<Step> steps;     // in time order
};

const std::vector<Scenario>& scenarios();

struct Render
{
    std::vector<float> samples; // channel 0
    bool channelsAgree = true;  // every other channel carries the same values
};

// wideInstructions false keeps the engine on the baseline instruction set.
Render render (const Scenario& scenario, bool wideInstructions = true);

// The fixture keeps, of each render, windows of windowLength samples every windowSpacing
// samples, and a hash of every sample's bits.
inline constexpr int windowLength = 512;
inline constexpr int windowSpacing = 2400;

std::vector<float> windows (const std::vector<float>& samples);
uint64_t hashBits (const std::vector<float>& samples);

std::string fixtureDirectory();
} // namespace tollivane::test::renders
