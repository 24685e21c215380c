#include "engine/EngineMath.h"
#include "engine/StateVariableFilter.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>

// The lanes are inlined into their callers; here they run on the baseline instruction set.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{
using JuceFilter = juce::dsp::StateVariableTPTFilter<float>;

uint32_t bitsOf (float value)
{
    uint32_t bits;
    std::memcpy (&bits, &value, sizeof bits);
    return bits;
}

struct FilterCase
{
    tollivane::FilterType type;
    juce::dsp::StateVariableTPTFilterType juceType;
    double sampleRate;
};

// Sweeps cutoff and resonance while the filter runs on noise, changing one value at a time as
// the engines do, and asks for the same bits as JUCE's filter on every sample.
TEST (StateVariableFilter, GivesJucesBitsWhileCutoffAndResonanceMove)
{
    using T = tollivane::FilterType;
    using J = juce::dsp::StateVariableTPTFilterType;
    const FilterCase cases[] = {
        { T::lowPass, J::lowpass, 44100.0 },  { T::bandPass, J::bandpass, 48000.0 },
        { T::highPass, J::highpass, 96000.0 }, { T::lowPass, J::lowpass, 8000.0 },
        { T::bandPass, J::bandpass, 22050.0 },
    };

    for (const auto& c : cases)
    {
        JuceFilter reference;
        reference.setType (c.juceType);
        reference.prepare ({ c.sampleRate, 512, 1 });

        tollivane::StateVariableFilter filter;
        filter.setType (c.type);
        filter.prepare (c.sampleRate);

        std::mt19937 random (7);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        std::uniform_real_distribution<float> cutoffs (20.0f, static_cast<float> (0.49 * c.sampleRate));
        std::uniform_real_distribution<float> resonances (0.3f, 4.0f);

        for (int block = 0; block < 200; ++block)
        {
            const auto cutoff = cutoffs (random);
            const auto resonance = block % 3 == 0 ? reference.getResonance() : resonances (random);
            reference.setCutoffFrequency (cutoff);
            reference.setResonance (resonance);
            filter.setCutoffAndResonance (cutoff, resonance);

            for (int i = 0; i < 64; ++i)
            {
                const auto x = noise (random);
                ASSERT_EQ (bitsOf (filter.processSample (x)), bitsOf (reference.processSample (0, x)))
                    << "rate " << c.sampleRate << " block " << block << " sample " << i;
            }
        }

        reference.reset();
        filter.reset();
        EXPECT_EQ (bitsOf (filter.processSample (0.5f)), bitsOf (reference.processSample (0, 0.5f)));
    }
}

// The same filter on eight lanes, each with its own cutoff and resonance and changing them while
// it runs, gives every lane the bits of JUCE's filter of that lane's type.
TEST (StateVariableFilter, LanesGiveJucesBitsOnEveryLane)
{
    using J = juce::dsp::StateVariableTPTFilterType;
    using Lanes = tollivane::lanes::Floats;
    constexpr size_t count = tollivane::lanes::count;

    for (const double sampleRate : { 44100.0, 96000.0 })
    {
        std::array<JuceFilter, count> reference;
        std::array<juce::dsp::StateVariableTPTFilterType, 3> types { J::lowpass, J::bandpass, J::highpass };

        for (size_t lane = 0; lane < count; ++lane)
        {
            reference[lane].setType (types[lane % 3]);
            reference[lane].prepare ({ sampleRate, 512, 1 });
        }

        tollivane::FilterState<Lanes> state;
        std::mt19937 random (3);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        std::uniform_real_distribution<float> cutoffs (20.0f, static_cast<float> (tollivane::maximumCutoffPerRate * sampleRate));
        std::uniform_real_distribution<float> resonances (0.3f, 4.0f);

        for (int block = 0; block < 100; ++block)
        {
            Lanes cutoff {}, resonance {};

            for (size_t lane = 0; lane < count; ++lane)
            {
                cutoff[lane] = cutoffs (random);
                resonance[lane] = resonances (random);
                reference[lane].setCutoffFrequency (cutoff[lane]);
                reference[lane].setResonance (resonance[lane]);
            }

            const auto coefficients = tollivane::FilterCoefficients<Lanes>::compute (cutoff, resonance, sampleRate);

            for (int i = 0; i < 32; ++i)
            {
                Lanes x {};

                for (size_t lane = 0; lane < count; ++lane)
                    x[lane] = noise (random);

                const auto y = state.step (coefficients, x);

                for (size_t lane = 0; lane < count; ++lane)
                {
                    const auto type = types[lane % 3];
                    const float own = type == J::lowpass ? y.lowPass[lane] : (type == J::bandpass ? y.bandPass[lane] : y.highPass[lane]);
                    ASSERT_EQ (bitsOf (own), bitsOf (reference[lane].processSample (0, x[lane])))
                        << "rate " << sampleRate << " block " << block << " lane " << lane;
                }
            }
        }
    }
}

TEST (StateVariableFilter, AllThreeResponsesComeFromOneStep)
{
    tollivane::StateVariableFilter all, low, band, high;
    low.setType (tollivane::FilterType::lowPass);
    band.setType (tollivane::FilterType::bandPass);
    high.setType (tollivane::FilterType::highPass);

    for (auto* f : { &all, &low, &band, &high })
    {
        f->prepare (48000.0);
        f->setCutoffAndResonance (900.0f, 1.3f);
    }

    for (int i = 0; i < 256; ++i)
    {
        const auto x = std::sin (0.05f * static_cast<float> (i));
        const auto y = all.processAll (x);
        EXPECT_EQ (bitsOf (y.lowPass), bitsOf (low.processSample (x)));
        EXPECT_EQ (bitsOf (y.bandPass), bitsOf (band.processSample (x)));
        EXPECT_EQ (bitsOf (y.highPass), bitsOf (high.processSample (x)));
    }
}

TEST (StateVariableFilter, CopiedSettingsGiveTheBitsOfSetSettingsAndKeepTheState)
{
    tollivane::StateVariableFilter source, copied, set;

    for (auto* f : { &source, &copied, &set })
    {
        f->setType (tollivane::FilterType::bandPass);
        f->prepare (44100.0);
    }

    for (int i = 0; i < 256; ++i)
    {
        const auto cutoff = 300.0f + 7.0f * static_cast<float> (i);
        const auto resonance = 0.6f + 0.01f * static_cast<float> (i % 50);
        source.setCutoffAndResonance (cutoff, resonance);
        copied.copySettingsFrom (source);
        set.setCutoffAndResonance (cutoff, resonance);

        // The source runs on other input, so a copied state would show.
        source.processSample (1.0f);
        const auto x = std::sin (0.05f * static_cast<float> (i));
        ASSERT_EQ (bitsOf (copied.processSample (x)), bitsOf (set.processSample (x))) << i;
        ASSERT_EQ (copied.getCutoffFrequency(), cutoff);
        ASSERT_EQ (copied.getResonance(), resonance);
    }
}

// The reference is tanh in long double, rounded once to float.
TEST (TanhSingle, IsCorrectlyRoundedAcrossTheRange)
{
    std::mt19937 random (11);
    std::uniform_int_distribution<uint32_t> bits (0u, 0x41300000u); // up to 11.0

    auto check = [] (float x) {
        const auto expected = static_cast<float> (std::tanh (static_cast<long double> (x)));
        ASSERT_EQ (bitsOf (tollivane::tanhSingle (x)), bitsOf (expected)) << x;
        ASSERT_EQ (bitsOf (tollivane::tanhSingle (-x)), bitsOf (-expected)) << -x;
    };

    for (int i = 0; i < 1000000; ++i)
    {
        const auto b = bits (random);
        float x;
        std::memcpy (&x, &b, sizeof x);
        check (x);
    }

    // Around the series' edge and the saturation point.
    for (const float edge : { 0.0625f, 10.0f })
        for (float x = edge * 0.999f; x < edge * 1.001f; x = std::nextafter (x, 20.0f))
            check (x);

    check (0.0f);
    EXPECT_EQ (tollivane::tanhSingle (1.0e30f), 1.0f);
    EXPECT_TRUE (std::isnan (tollivane::tanhSingle (std::nanf (""))));
}
} // namespace
