#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tollivane::test
{
// A small deterministic generator for test signals and control moves (not the engine's).
struct TestRandom
{
    uint64_t state;

    // Uniform in [0, 1).
    double next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<double> (state >> 11) * 0x1.0p-53;
    }

    double between (double low, double high) noexcept { return low + (high - low) * next(); }
};

// The effect's controls for one block, as the processor passes them.
struct EffectControls
{
    float inputGainDb = 0.0f;
    float autoLevel = 1.0f;
    float mix = 0.85f;
    float warble = 0.25f;
    float frog = 0.0f;
    float modWheel = 0.0f;
    bool modWheelTouched = false;
};

enum class EffectInput
{
    speech,           // voiced syllables with moving pitch and vowels, fricatives and pauses
    noise,            // white noise stepping through levels from silence to full scale
    clicks,           // sparse clicks, pings and short steps of every size
    silenceThenSpeech // 0.8 s of silence, then speech
};

// A long render of the frog-voice effect that pins its sound: the controls are read at the
// start of every block, so they can move between blocks.
struct EffectScenario
{
    std::string name;
    EffectInput input;
    double sampleRate;
    int channels;
    double seconds;
    std::function<int (int blockIndex, TestRandom&)> blockSize;
    std::function<EffectControls (double blockStartSeconds, TestRandom&)> controls;
};

const std::vector<EffectScenario>& effectScenarios();

juce::AudioBuffer<float> makeEffectInput (const EffectScenario& scenario);

// Renders one scenario from a freshly prepared effect, deterministically; without wide
// instructions the effect keeps to the baseline instruction set even where AVX2 is there.
juce::AudioBuffer<float> renderEffectScenario (const EffectScenario& scenario, bool wideInstructions = true);

// The stored fixture keeps every `fixtureStride`-th frame of each render, as the effect
// first made it, channel after channel.
constexpr int fixtureStride = 7;

std::vector<float> fixtureSamples (const juce::AudioBuffer<float>& render, int stride = fixtureStride);

// Fixture files: raw 32-bit floats in the machine's (little-endian) byte order, one file
// per scenario, named after it. A missing or unreadable file reads as no samples.
std::string fixturePath (const std::string& directory, const EffectScenario& scenario);
std::vector<float> readFixture (const std::string& path);
bool writeFixture (const std::string& path, const std::vector<float>& samples);

// FNV-1a over the bits of every sample, channel after channel: pins a whole render exactly.
uint64_t renderHash (const juce::AudioBuffer<float>& render);

// The hashes file: one line per scenario, its name and its hash in hexadecimal.
std::string hashesPath (const std::string& directory);
std::map<std::string, uint64_t> readHashes (const std::string& path);
bool writeHashes (const std::string& path, const std::map<std::string, uint64_t>& hashes);

// How far a render is from a reference: the largest difference of one sample and the
// energy of the differences relative to the reference's, in dB.
struct RenderDifference
{
    size_t samples = 0;
    size_t differing = 0;
    double largest = 0.0;
    double errorEnergyDb = -400.0;
    bool sameLength = true;
};

RenderDifference compareRenders (const std::vector<float>& render, const std::vector<float>& reference);
} // namespace tollivane::test
