#include "engine/EngineMath.h"
#include "engine/TollivaneDSP.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr float glideTimeMs = 120.0f;
constexpr float frogAmount = 1.0f;
constexpr float pitchDirt = 1.0f;

void playEightNotes (tollivane::TollivaneDSP& dsp)
{
    for (int i = 0; i < tollivane::TollivaneDSP::numVoices; ++i)
        dsp.handleMidiMessage (juce::MidiMessage::noteOn (1, 45 + 4 * i, static_cast<juce::uint8> (70 + 7 * i)),
                               glideTimeMs,
                               pitchDirt);
}

// notes false renders with no note sounding, as an instrument track between its notes.
// restrikeEveryBlocks 0 holds the eight notes for the whole run; otherwise all eight are
// struck again that often, so the attack stages and their moving filters stay in the mix.
// wideInstructions false keeps the engine on the baseline instruction set.
void renderEightVoices (benchmark::State& state, int restrikeEveryBlocks, bool wideInstructions = true, bool notes = true)
{
    const juce::ScopedNoDenormals noDenormals;

    auto dsp = std::make_unique<tollivane::TollivaneDSP>();
    dsp->prepare ({ sampleRate, static_cast<juce::uint32> (blockSize), 2 });
    if (! wideInstructions)
        dsp->instructionSet = tollivane::lanes::InstructionSet::baseline;
    dsp->outputSmoother.setTargetValue (tollivane::outputGainTarget);
    if (notes)
        playEightNotes (*dsp);

    juce::AudioBuffer<float> buffer (2, blockSize);
    int block = 0;

    for (auto _ : state)
    {
        if (restrikeEveryBlocks > 0 && ++block % restrikeEveryBlocks == 0)
        {
            dsp->handleMidiMessage (juce::MidiMessage::controllerEvent (1, 123, 0), glideTimeMs, pitchDirt);
            playEightNotes (*dsp);
        }

        buffer.clear();
        dsp->renderSynthBlock (buffer, 0, blockSize, glideTimeMs, frogAmount, pitchDirt);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    // Seconds of audio per second of processor time.
    state.counters["realtime_factor"] = benchmark::Counter (static_cast<double> (state.iterations()) * blockSize / sampleRate,
                                                            benchmark::Counter::kIsRate);
}

void BM_EightHeldVoices (benchmark::State& state)
{
    renderEightVoices (state, 0);
}

void BM_EightVoicesStruckEvery250ms (benchmark::State& state)
{
    renderEightVoices (state, 23);
}

void BM_EightHeldVoicesBaselineInstructions (benchmark::State& state)
{
    renderEightVoices (state, 0, false);
}

void BM_NoNoteSounding (benchmark::State& state)
{
    renderEightVoices (state, 0, true, false);
}
} // namespace

BENCHMARK (BM_EightHeldVoices)->MinTime (3.0);
BENCHMARK (BM_EightVoicesStruckEvery250ms)->MinTime (3.0);
BENCHMARK (BM_EightHeldVoicesBaselineInstructions)->MinTime (3.0);
BENCHMARK (BM_NoNoteSounding)->MinTime (3.0);

BENCHMARK_MAIN();
