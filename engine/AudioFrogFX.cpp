#include "AudioFrogFX.h"

namespace tollivane
{
void AudioFrogFX::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    reset();
}

void AudioFrogFX::reset()
{
    croakActivity = 0.0f;
}

void AudioFrogFX::process (juce::AudioBuffer<float>&, float, float, float, float, float, float, bool)
{
}
} // namespace tollivane
