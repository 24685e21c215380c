#pragma once

#include "LaneMath.h"

#include <cmath>

// The generic filter takes plain floats and the synthesiser's lanes alike.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tollivane
{
enum class FilterType
{
    lowPass,
    bandPass,
    highPass
};

// The topology-preserving-transform state-variable filter, written once for every sample type:
// a plain float for one channel, lanes::Floats for eight voices side by side. The arithmetic,
// its order and its precision are those of juce::dsp::StateVariableTPTFilter<float>, so each
// lane gives JUCE's bits.
template <typename Sample>
struct FilterCoefficients
{
    Sample g, R2, h;

    // Mixed precision on purpose: g = tan(pi fc / sr) in double from the float cutoff, R2 and h
    // in double from float products, each rounded once.
    TOLLIVANE_LANES static FilterCoefficients compute (Sample cutoff, Sample resonance, double sampleRate) noexcept
    {
        constexpr double pi = 3.141592653589793238;
        const Sample tangent = lanes::toFloats (lanes::tan (pi * lanes::toDoubles (cutoff) / sampleRate));
        const Sample damping = lanes::toFloats (1.0 / lanes::toDoubles (resonance));
        const Sample norm = lanes::toFloats (1.0 / (1.0 + lanes::toDoubles (damping * tangent) + lanes::toDoubles (tangent * tangent)));
        return { tangent, damping, norm };
    }
};

template <typename Sample>
struct FilterResponses
{
    Sample lowPass, bandPass, highPass;
};

template <typename Sample>
struct FilterState
{
    Sample s1 {}, s2 {};

    // One step, all three responses.
    TOLLIVANE_LANES FilterResponses<Sample> step (const FilterCoefficients<Sample>& c, Sample input) noexcept
    {
        const Sample yHP = c.h * (input - s1 * (c.g + c.R2) - s2);

        const Sample yBP = yHP * c.g + s1;
        s1 = yHP * c.g + yBP;

        const Sample yLP = yBP * c.g + s2;
        s2 = yBP * c.g + yLP;

        return { yLP, yBP, yHP };
    }
};

// The state-variable filter for one channel, with its settings. Unlike JUCE's class it computes
// the coefficients (one tan) once per change of cutoff or resonance instead of once per setter.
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

    void reset() noexcept { state = {}; }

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
        const auto ownState = state;
        *this = other;
        state = ownState;
    }

    using Coefficients = FilterCoefficients<float>;

    // Takes coefficients computed elsewhere (several filters' at once) for these settings; they
    // must be the ones this filter would compute itself.
    void setCutoffAndResonance (float newCutoff, float newResonance, const Coefficients& given) noexcept
    {
        cutoff = newCutoff;
        resonance = newResonance;
        coefficients = given;
    }

    float getCutoffFrequency() const noexcept { return cutoff; }
    float getResonance() const noexcept { return resonance; }

    using Outputs = FilterResponses<float>;

    // One step, all three responses.
    Outputs processAll (float input) noexcept { return state.step (coefficients, input); }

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
    void updateCoefficients() noexcept { coefficients = Coefficients::compute (cutoff, resonance, sampleRate); }

    Coefficients coefficients {};
    FilterState<float> state;
    double sampleRate = 44100.0;
    FilterType type = FilterType::lowPass;
    float cutoff = 1000.0f;
    float resonance = static_cast<float> (1.0 / 1.4142135623730951);
};
} // namespace tollivane

#pragma GCC diagnostic pop
