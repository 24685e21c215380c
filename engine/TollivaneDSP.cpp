#include "TollivaneDSP.h"

#include "EngineMath.h"

namespace tollivane
{
TollivaneDSP::TollivaneDSP() = default;

void TollivaneDSP::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    outputSmoother.reset (outputRampSteps (sampleRate));
    outputSmoother.setCurrentAndTargetValue (1.0f);
    audioFrogFX.prepare (spec);
    reset();
}

void TollivaneDSP::reset()
{
    modWheel = 0.0f;
    modWheelTouched = false;
    lastNoteVelocity = 0.0f;
    outputSmoother.setCurrentAndTargetValue (1.0f);
    audioFrogFX.reset();
}

void TollivaneDSP::handleMidiMessage (const juce::MidiMessage&, float, float)
{
}

void TollivaneDSP::renderSynthBlock (juce::AudioBuffer<float>&, int, int, float, float, float)
{
}
} // namespace tollivane
