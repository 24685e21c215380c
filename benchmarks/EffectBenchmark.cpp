#include "engine/AudioFrogFX.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Four seconds of a 130 Hz buzz in syllables with sharp attacks; the two channels differ a little.
juce::AudioBuffer<float> makeVoice()
{
    const int numSamples = static_cast<int> (4.0 * sampleRate);
    juce::AudioBuffer<float> voice (2, numSamples);

    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = i / sampleRate;
            const auto inSyllable = std::fmod (t + 0.013 * c, 0.3);
            const auto envelope = inSyllable < 0.18 ? std::min (1.0, inSyllable / 0.005) * std::sqrt (1.0 - inSyllable / 0.18) : 0.0;
            double buzz = 0.0;

            for (int harmonic = 1; harmonic <= 8; ++harmonic)
                buzz += std::sin (juce::MathConstants<double>::twoPi * 130.0 * harmonic * t) / harmonic;

            voice.setSample (c, i, static_cast<float> (0.3 * envelope * buzz / 1.9));
        }
    }

    return voice;
}

// The effect with Frog at 0.5 and the other controls at their defaults, in 512-sample blocks; the
// argument is Warp in percent. The counter "realtime" is seconds of audio processed per second of
// CPU time on one core.
void runFrogEffectStereo48k (benchmark::State& state, bool wideInstructions)
{
    const auto voice = makeVoice();
    juce::AudioBuffer<float> block (2, blockSize);

    tollivane::AudioFrogFX fx;
    fx.prepare ({ sampleRate, blockSize, 2 });
    if (! wideInstructions)
        fx.instructionSet = tollivane::lanes::InstructionSet::baseline;

    const juce::ScopedNoDenormals noDenormals;
    int position = 0;
    int64_t processed = 0;

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, voice, c, position, blockSize);

        fx.process (block, 0.0f, 1.0f, 0.85f, static_cast<float> (state.range (0)) / 100.0f, 0.5f, 0.0f, false);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();

        position += blockSize;

        if (position + blockSize > voice.getNumSamples())
            position = 0;

        processed += blockSize;
    }

    state.counters["realtime"] = benchmark::Counter (static_cast<double> (processed) / sampleRate, benchmark::Counter::kIsRate);
}

// With AVX2 where the processor has it, as a host would run it.
void frogEffectStereo48k (benchmark::State& state)
{
    runFrogEffectStereo48k (state, true);
}

// The baseline instruction set, as on a processor without AVX2.
void frogEffectStereo48kBaseline (benchmark::State& state)
{
    runFrogEffectStereo48k (state, false);
}
} // namespace

// Warp 25 % (the default) and fully on.
BENCHMARK (frogEffectStereo48k)->Arg (25)->Arg (100);
BENCHMARK (frogEffectStereo48kBaseline)->Arg (25);

BENCHMARK_MAIN();
