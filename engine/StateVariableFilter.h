#pragma once

#include <cmath>

namespace tollivane
{
enum class FilterType
{
    lowPass,
    bandPass,
    highPass
};

// Topology-preserving-transform state-variable filter for one channel. The arithmetic, its
// order and its precision are those of juce::dsp::StateVariableTPTFilter<float>, so it gives
// the same bits; unlike that class it computes the coefficients (one tan) once per change of
// cutoff or resonance instead of once per setter.
class StateVariableFilter
{
public:
    StateVariableFilter() noexcept { updateCoefficients(); }

    void setType (FilterType newType) noexcept { type = newType; }
    FilterType getType() const noexcept { return type; }

    // Sets the rate, clears the state and recomputes the coefficients.
    void prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        reset();
        updateCoefficients();
    }

    void reset() noexcept
    {
        s1 = 0.0f;
        s2 = 0.0f;
    }

    // Recomputes nothing when both values are what they were.
    void setCutoffAndResonance (float newCutoff, float newResonance) noexcept
    {
        if (newCutoff == cutoff && newResonance == resonance)
            return;

        cutoff = newCutoff;
        resonance = newResonance;
        updateCoefficients();
    }

    // Takes another filter's rate, type, settings and coefficients and keeps its own state:
    // for filters that always share their settings, so that only one computes them.
    void copySettingsFrom (const StateVariableFilter& other) noexcept
    {
        const auto state1 = s1, state2 = s2;
        *this = other;
        s1 = state1;
        s2 = state2;
    }

    // What updateCoefficients derives from a cutoff and a resonance.
    struct Coefficients
    {
        float g, R2, h;
    };

    // Takes coefficients computed elsewhere (several filters' at once) for these settings; they
    // must be the ones this filter would compute itself.
    void setCutoffAndResonance (float newCutoff, float newResonance, const Coefficients& coefficients) noexcept
    {
        cutoff = newCutoff;
        resonance = newResonance;
        g = coefficients.g;
        R2 = coefficients.R2;
        h = coefficients.h;
    }

    float getCutoffFrequency() const noexcept { return cutoff; }
    float getResonance() const noexcept { return resonance; }

    struct Outputs
    {
        float lowPass, bandPass, highPass;
    };

    // One step, all three responses.
    Outputs processAll (float input) noexcept
    {
        const float yHP = h * (input - s1 * (g + R2) - s2);

        const float yBP = yHP * g + s1;
        s1 = yHP * g + yBP;

        const float yLP = yBP * g + s2;
        s2 = yBP * g + yLP;

        return { yLP, yBP, yHP };
    }

    float processSample (float input) noexcept
    {
        const auto y = processAll (input);

        switch (type)
        {
            case FilterType::bandPass: return y.bandPass;
            case FilterType::highPass: return y.highPass;
            case FilterType::lowPass: break;
        }

        return y.lowPass;
    }

private:
    // Mixed precision on purpose: tan in double from a float cutoff, the products in float.
    void updateCoefficients() noexcept
    {
        constexpr double pi = 3.141592653589793238;
        g = static_cast<float> (std::tan (pi * cutoff / sampleRate));
        R2 = static_cast<float> (1.0 / resonance);
        h = static_cast<float> (1.0 / (1.0 + R2 * g + g * g));
    }

    float g = 0.0f, h = 0.0f, R2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;
    double sampleRate = 44100.0;
    FilterType type = FilterType::lowPass;
    float cutoff = 1000.0f;
    float resonance = static_cast<float> (1.0 / 1.4142135623730951);
};
} // namespace tollivane
