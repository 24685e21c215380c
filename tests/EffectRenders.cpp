#include "EffectRenders.h"

#include "engine/AudioFrogFX.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace tollivane::test
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// A two-pole resonator, one formant of the speech-like input.
struct Resonator
{
    double a1 = 0.0, a2 = 0.0, gain = 0.0, y1 = 0.0, y2 = 0.0;

    void tune (double frequency, double bandwidth, double sampleRate)
    {
        const auto r = std::exp (-juce::MathConstants<double>::pi * bandwidth / sampleRate);
        a1 = 2.0 * r * std::cos (twoPi * frequency / sampleRate);
        a2 = -r * r;
        gain = 1.0 - r;
    }

    double process (double x)
    {
        const auto y = a1 * y1 + a2 * y2 + gain * x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

void normalise (std::vector<double>& signal, double peak)
{
    double largest = 0.0;

    for (auto v : signal)
        largest = std::max (largest, std::abs (v));

    if (largest > 0.0)
        for (auto& v : signal)
            v *= peak / largest;
}

// Syllables of a sawtooth voice through three moving formants, some opened by a fricative,
// separated by short gaps and now and then a long pause.
std::vector<double> speech (int numSamples, double sampleRate, uint64_t seed)
{
    struct Vowel
    {
        double f1, f2, f3;
    };

    static constexpr Vowel vowels[] = { { 730, 1090, 2440 }, { 530, 1840, 2480 }, { 270, 2290, 3010 },
                                        { 570, 840, 2410 },  { 300, 870, 2240 } };

    std::vector<double> out ((size_t) numSamples, 0.0);
    TestRandom random { seed };
    Resonator formants[3];
    double phase = 0.0, previousNoise = 0.0;
    int position = 0;

    for (int syllable = 0; position < numSamples; ++syllable)
    {
        position += static_cast<int> ((syllable % 7 == 6 ? 0.6 : random.between (0.03, 0.25)) * sampleRate);
        const int length = static_cast<int> (random.between (0.08, 0.35) * sampleRate);
        const auto amplitude = random.between (0.05, 0.7);
        const auto pitch = random.between (90.0, 240.0);
        const auto glide = random.between (-0.2, 0.2);
        const auto& vowel = vowels[static_cast<size_t> (random.next() * 5.0)];
        const int fricative = random.next() < 0.35 ? static_cast<int> (random.between (0.02, 0.06) * sampleRate) : 0;

        formants[0].tune (vowel.f1, 80.0, sampleRate);
        formants[1].tune (vowel.f2, 120.0, sampleRate);
        formants[2].tune (vowel.f3, 160.0, sampleRate);

        for (int k = 0; k < length && position + k < numSamples; ++k)
        {
            const auto t = (position + k) / sampleRate;
            const auto progress = k / static_cast<double> (length);
            const auto envelope = std::min ({ 1.0, k / (0.008 * sampleRate), (length - k) / (0.03 * sampleRate) });
            const auto frequency = pitch * (1.0 + glide * progress) * (1.0 + 0.02 * std::sin (twoPi * 5.0 * t));

            phase += frequency / sampleRate;
            phase -= std::floor (phase);
            const auto source = 2.0 * phase - 1.0;

            double voiced = 0.0;

            for (auto& formant : formants)
                voiced += formant.process (source);

            const auto noise = random.between (-1.0, 1.0);
            const auto hiss = k < fricative ? 0.5 * (noise - previousNoise) : 0.0;
            previousNoise = noise;

            out[(size_t) (position + k)] = amplitude * envelope * (voiced + hiss);
        }

        position += length;
    }

    normalise (out, 0.8);
    return out;
}

// Quarter-second steps from silence to full scale in a shuffled order; every third step low-passed.
std::vector<double> noise (int numSamples, double sampleRate, uint64_t seed)
{
    static constexpr double levels[] = { 0.0, 1.0e-4, 0.003, 0.03, 0.2, 0.6, 1.0 };

    std::vector<double> out ((size_t) numSamples, 0.0);
    TestRandom random { seed };
    TestRandom order { 0x9e3779b97f4a7c15ull };
    const int segment = static_cast<int> (0.25 * sampleRate);
    const int ramp = static_cast<int> (0.002 * sampleRate);
    double level = 0.0, previousLevel = 0.0, lowPassed = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const int step = i / segment;

        if (i % segment == 0)
        {
            previousLevel = level;
            level = levels[static_cast<size_t> (order.next() * 7.0)];
        }

        const auto along = std::min (1.0, (i % segment) / static_cast<double> (ramp));
        const auto gain = previousLevel + (level - previousLevel) * along;
        const auto white = random.between (-1.0, 1.0);
        lowPassed = 0.9 * lowPassed + 0.1 * white;
        out[(size_t) i] = gain * (step % 3 == 2 ? 3.0 * lowPassed : white);
    }

    return out;
}

// Impulses from -60 dB to full scale with alternating signs, 1 kHz pings and short steps.
std::vector<double> clicks (int numSamples, double sampleRate, uint64_t seed)
{
    std::vector<double> out ((size_t) numSamples, 0.0);
    TestRandom random { seed };
    double sign = 1.0;

    for (int position = 0;;)
    {
        position += static_cast<int> (random.between (0.037, 0.18) * sampleRate);

        if (position >= numSamples)
            break;

        const auto kind = random.next();
        sign = -sign;

        if (kind < 0.6)
        {
            out[(size_t) position] = sign * std::pow (10.0, random.between (-3.0, 0.0));
        }
        else if (kind < 0.85)
        {
            const auto amplitude = random.between (0.05, 0.8);

            for (int k = 0; k < static_cast<int> (0.005 * sampleRate) && position + k < numSamples; ++k)
                out[(size_t) (position + k)] = amplitude * std::exp (-k / (0.001 * sampleRate)) * std::sin (twoPi * 1000.0 * k / sampleRate);
        }
        else
        {
            for (int k = 0; k < static_cast<int> (0.02 * sampleRate) && position + k < numSamples; ++k)
                out[(size_t) (position + k)] = 0.3 * sign;
        }
    }

    return out;
}

int fixed (int size)
{
    return size;
}

EffectControls defaults()
{
    return {};
}
} // namespace

const std::vector<EffectScenario>& effectScenarios()
{
    using I = EffectInput;

    static const std::vector<EffectScenario> scenarios {
        { "speech-defaults-48k-stereo", I::speech, 48000.0, 2, 3.0,
          [] (int, TestRandom&) { return fixed (512); }, [] (double, TestRandom&) { return defaults(); } },

        { "speech-frog-sweep-44k-mono", I::speech, 44100.0, 1, 3.0,
          [] (int, TestRandom&) { return fixed (97); },
          [] (double t, TestRandom&) {
              auto c = defaults();
              c.frog = static_cast<float> (t / 3.0);
              c.warble = 0.6f;
              return c;
          } },

        { "speech-hot-48k-stereo-odd-blocks", I::speech, 48000.0, 2, 3.0,
          [] (int block, TestRandom&) {
              static constexpr int sizes[] = { 1, 7, 333, 1031, 64 };
              return sizes[block % 5];
          },
          [] (double, TestRandom&) {
              EffectControls c;
              c.inputGainDb = 24.0f;
              c.mix = 1.0f;
              c.warble = 1.0f;
              c.frog = 1.0f;
              c.modWheel = 1.0f;
              c.modWheelTouched = true;
              return c;
          } },

        { "noise-levels-48k-stereo", I::noise, 48000.0, 2, 3.0,
          [] (int, TestRandom&) { return fixed (256); },
          [] (double t, TestRandom&) {
              static constexpr float gains[] = { -18.0f, -6.0f, 0.0f, 12.0f, 24.0f };
              auto c = defaults();
              c.inputGainDb = gains[static_cast<int> (t / 0.45) % 5];
              c.autoLevel = static_cast<int> (t / 0.6) % 2 == 0 ? 1.0f : 0.0f;
              c.frog = 0.4f;
              return c;
          } },

        { "noise-44k-mono-single-samples", I::noise, 44100.0, 1, 2.0,
          [] (int, TestRandom&) { return fixed (1); },
          [] (double, TestRandom&) {
              auto c = defaults();
              c.frog = 0.7f;
              c.warble = 0.9f;
              c.modWheel = 0.5f;
              c.modWheelTouched = true;
              return c;
          } },

        { "clicks-48k-stereo", I::clicks, 48000.0, 2, 3.0,
          [] (int, TestRandom&) { return fixed (64); },
          [] (double, TestRandom&) {
              EffectControls c;
              c.inputGainDb = 6.0f;
              c.autoLevel = 0.0f;
              c.mix = 1.0f;
              c.warble = 1.0f;
              c.frog = 0.8f;
              return c;
          } },

        { "clicks-44k-stereo-mix-sweep", I::clicks, 44100.0, 2, 3.0,
          [] (int, TestRandom&) { return fixed (441); },
          [] (double t, TestRandom&) {
              auto c = defaults();
              c.mix = static_cast<float> (1.0 - std::abs (t / 1.5 - 1.0));
              c.frog = 0.2f;
              c.modWheel = 0.8f;
              c.modWheelTouched = static_cast<int> (t / 0.4) % 2 == 1;
              return c;
          } },

        { "speech-warp-steps-48k-stereo", I::speech, 48000.0, 2, 3.0,
          [] (int, TestRandom&) { return fixed (480); },
          [] (double t, TestRandom&) {
              static constexpr float warps[] = { 0.0f, 0.001f, 0.0011f, 0.5f, 0.0f, 1.0f };
              auto c = defaults();
              c.inputGainDb = 6.0f;
              c.autoLevel = 0.0f;
              c.frog = 0.3f;
              c.warble = warps[std::min (5, static_cast<int> (t / 0.5))];
              return c;
          } },

        // Every control jumps at every block, past its range too.
        { "speech-automated-44k-stereo", I::speech, 44100.0, 2, 3.0,
          [] (int, TestRandom& random) { return 1 + static_cast<int> (random.next() * 700.0); },
          [] (double, TestRandom& random) {
              EffectControls c;
              c.inputGainDb = static_cast<float> (random.between (-30.0, 40.0));
              c.autoLevel = random.next() < 0.5 ? 0.0f : 1.0f;
              c.mix = static_cast<float> (random.between (-0.2, 1.3));
              c.warble = static_cast<float> (random.between (-0.2, 1.2));
              c.frog = static_cast<float> (random.next());
              c.modWheel = static_cast<float> (random.between (-0.5, 2.0));
              c.modWheelTouched = random.next() < 0.5;
              return c;
          } },

        { "silence-then-speech-48k-mono", I::silenceThenSpeech, 48000.0, 1, 3.0,
          [] (int, TestRandom&) { return fixed (128); },
          [] (double, TestRandom&) {
              auto c = defaults();
              c.frog = 0.5f;
              return c;
          } },
    };

    return scenarios;
}

juce::AudioBuffer<float> makeEffectInput (const EffectScenario& scenario)
{
    const auto sampleRate = scenario.sampleRate;
    const int numSamples = static_cast<int> (scenario.seconds * sampleRate);
    std::vector<double> channels[2];

    switch (scenario.input)
    {
        case EffectInput::speech:
        {
            channels[0] = speech (numSamples, sampleRate, 0x51ab1e5ull);

            // A second microphone: quieter, a quarter millisecond later, with its own hiss.
            TestRandom hiss { 0x2545f4914f6cdd1dull };
            const int lag = static_cast<int> (0.00025 * sampleRate);
            channels[1].assign ((size_t) numSamples, 0.0);

            for (int i = 0; i < numSamples; ++i)
                channels[1][(size_t) i] = (i >= lag ? 0.7 * channels[0][(size_t) (i - lag)] : 0.0) + 0.002 * hiss.between (-1.0, 1.0);

            break;
        }
        case EffectInput::noise:
            channels[0] = noise (numSamples, sampleRate, 0x0ddba11ull);
            channels[1] = noise (numSamples, sampleRate, 0xfeedfaceull);
            break;
        case EffectInput::clicks:
            channels[0] = clicks (numSamples, sampleRate, 0xc1c1c1ull);
            channels[1] = clicks (numSamples, sampleRate, 0xbadc0ffeull);
            break;
        case EffectInput::silenceThenSpeech:
        {
            const int quiet = static_cast<int> (0.8 * sampleRate);
            channels[0].assign ((size_t) quiet, 0.0);
            const auto voiced = speech (numSamples - quiet, sampleRate, 0x7a1c0ull);
            channels[0].insert (channels[0].end(), voiced.begin(), voiced.end());
            channels[1] = channels[0];
            break;
        }
    }

    juce::AudioBuffer<float> input (scenario.channels, numSamples);

    for (int c = 0; c < scenario.channels; ++c)
        for (int i = 0; i < numSamples; ++i)
            input.setSample (c, i, static_cast<float> (channels[c][(size_t) i]));

    return input;
}

juce::AudioBuffer<float> renderEffectScenario (const EffectScenario& scenario, bool wideInstructions)
{
    auto audio = makeEffectInput (scenario);
    const auto fx = std::make_unique<AudioFrogFX>();
    fx->prepare ({ scenario.sampleRate, 4096, static_cast<juce::uint32> (scenario.channels) });
    if (! wideInstructions)
        fx->instructionSet = tollivane::lanes::InstructionSet::baseline;

    // As in the processor: denormals flushed for the whole run.
    const juce::ScopedNoDenormals noDenormals;
    TestRandom random { 0xa076d1f2ull };

    for (int start = 0, block = 0; start < audio.getNumSamples(); ++block)
    {
        const auto length = std::min (scenario.blockSize (block, random), audio.getNumSamples() - start);
        const auto c = scenario.controls (start / scenario.sampleRate, random);
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, length);
        fx->process (view, c.inputGainDb, c.autoLevel, c.mix, c.warble, c.frog, c.modWheel, c.modWheelTouched);
        start += length;
    }

    return audio;
}

std::vector<float> fixtureSamples (const juce::AudioBuffer<float>& render, int stride)
{
    std::vector<float> kept;

    for (int c = 0; c < render.getNumChannels(); ++c)
        for (int i = 0; i < render.getNumSamples(); i += stride)
            kept.push_back (render.getSample (c, i));

    return kept;
}

std::string fixturePath (const std::string& directory, const EffectScenario& scenario)
{
    return directory + "/" + scenario.name + ".f32";
}

std::vector<float> readFixture (const std::string& path)
{
    std::ifstream file (path, std::ios::binary | std::ios::ate);

    if (! file)
        return {};

    std::vector<float> samples (static_cast<size_t> (file.tellg()) / sizeof (float));
    file.seekg (0);
    file.read (reinterpret_cast<char*> (samples.data()), static_cast<std::streamsize> (samples.size() * sizeof (float)));
    return file ? samples : std::vector<float> {};
}

bool writeFixture (const std::string& path, const std::vector<float>& samples)
{
    std::ofstream file (path, std::ios::binary | std::ios::trunc);
    file.write (reinterpret_cast<const char*> (samples.data()), static_cast<std::streamsize> (samples.size() * sizeof (float)));
    return static_cast<bool> (file);
}

uint64_t renderHash (const juce::AudioBuffer<float>& render)
{
    uint64_t hash = 0xcbf29ce484222325ull;

    for (int c = 0; c < render.getNumChannels(); ++c)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*> (render.getReadPointer (c));

        for (size_t b = 0; b < sizeof (float) * static_cast<size_t> (render.getNumSamples()); ++b)
            hash = (hash ^ bytes[b]) * 0x100000001b3ull;
    }

    return hash;
}

std::string hashesPath (const std::string& directory)
{
    return directory + "/renders.hashes";
}

std::map<std::string, uint64_t> readHashes (const std::string& path)
{
    std::map<std::string, uint64_t> hashes;
    std::ifstream file (path);
    std::string name, hex;

    while (file >> name >> hex)
        hashes[name] = std::stoull (hex, nullptr, 16);

    return hashes;
}

bool writeHashes (const std::string& path, const std::map<std::string, uint64_t>& hashes)
{
    std::ofstream file (path, std::ios::trunc);

    for (const auto& [name, hash] : hashes)
    {
        char hex[17];
        std::snprintf (hex, sizeof hex, "%016llx", static_cast<unsigned long long> (hash));
        file << name << ' ' << hex << '\n';
    }

    return static_cast<bool> (file);
}

RenderDifference compareRenders (const std::vector<float>& render, const std::vector<float>& reference)
{
    RenderDifference difference;
    difference.sameLength = render.size() == reference.size();
    difference.samples = std::min (render.size(), reference.size());
    double errorEnergy = 0.0, energy = 0.0;

    for (size_t i = 0; i < difference.samples; ++i)
    {
        auto error = static_cast<double> (render[i]) - reference[i];

        // A NaN in either counts as the largest possible difference.
        if (std::isnan (error))
            error = HUGE_VAL;

        if (std::memcmp (&render[i], &reference[i], sizeof (float)) != 0)
            ++difference.differing;

        difference.largest = std::max (difference.largest, std::abs (error));
        errorEnergy += error * error;
        energy += static_cast<double> (reference[i]) * reference[i];
    }

    if (errorEnergy > 0.0)
        difference.errorEnergyDb = energy > 0.0 ? 10.0 * std::log10 (errorEnergy / energy) : HUGE_VAL;

    return difference;
}
} // namespace tollivane::test
