#include "engine/EngineMath.h"
#include "engine/LaneMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// The lanes are inlined into their callers; here they run on the baseline instruction set.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{
using namespace tollivane;

float fromBits (uint32_t bits)
{
    float value;
    std::memcpy (&value, &bits, sizeof value);
    return value;
}

// Every lane function is rounded to single precision by its callers; there it must give the bits
// of the scalar function it stands in for. Swept over a sixteenth of all floats from 0.05 to 11,
// both signs, and the special values.
TEST (LaneMath, TanhGivesTheBitsOfTheScalarTanh)
{
    const float specials[] = { 0.0f, -0.0f, 1.0e-30f, -0.0624f, 0.0625f, 10.0f, 10.5f, 30.0f,
                               std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };

    for (const auto special : specials)
        EXPECT_EQ (lanes::tanh (lanes::splat (special))[3], tanhSingle (special)) << special;

    EXPECT_TRUE (std::isnan (lanes::tanh (lanes::splat (std::numeric_limits<float>::quiet_NaN()))[0]));

    uint32_t from, to;
    const float low = 0.05f, high = 11.0f;
    std::memcpy (&from, &low, sizeof from);
    std::memcpy (&to, &high, sizeof to);
    long differing = 0;

    for (uint32_t bits = from; bits < to; bits += 16 * 8)
    {
        lanes::Floats x {};

        for (uint32_t lane = 0; lane < 8; ++lane)
            x[lane] = (lane % 2 == 0 ? 1.0f : -1.0f) * fromBits (bits + 16 * lane);

        const auto y = lanes::tanh (x);

        for (size_t lane = 0; lane < 8; ++lane)
            differing += y[lane] != tanhSingle (x[lane]) ? 1 : 0;
    }

    EXPECT_EQ (differing, 0);
}

// The voices' single-precision tanh: within 3 ulp of the correctly rounded value over every
// 61st float from 0 to 11 (where it saturates), odd, and with the limits and NaN of tanh.
TEST (LaneMath, SingleArithmeticTanhStaysWithinThreeUlp)
{
    const auto bitsOf = [] (float value) {
        int32_t bits;
        std::memcpy (&bits, &value, sizeof bits);
        return bits;
    };

    const uint32_t last = 0x41300000u; // 11.0
    long largest = 0;
    long compared = 0;

    for (uint32_t bits = 0; bits < last; bits += 61 * 8)
    {
        lanes::Floats x {};

        for (uint32_t lane = 0; lane < 8; ++lane)
            x[lane] = (lane % 2 == 0 ? 1.0f : -1.0f) * fromBits (std::min (bits + 61 * lane, last));

        const auto y = lanes::tanhSingleArithmetic (x);

        for (size_t lane = 0; lane < 8; ++lane)
        {
            ASSERT_EQ (std::signbit (y[lane]), std::signbit (x[lane])) << x[lane];
            largest = std::max (largest, std::labs (static_cast<long> (bitsOf (y[lane])) - bitsOf (tanhSingle (x[lane]))));
            ++compared;
        }
    }

    EXPECT_GT (compared, 10000000);
    EXPECT_LE (largest, 3);

    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ (lanes::tanhSingleArithmetic (lanes::splat (inf))[2], 1.0f);
    EXPECT_EQ (lanes::tanhSingleArithmetic (lanes::splat (-inf))[2], -1.0f);
    EXPECT_EQ (lanes::tanhSingleArithmetic (lanes::splat (25.0f))[2], 1.0f);
    EXPECT_TRUE (std::signbit (lanes::tanhSingleArithmetic (lanes::splat (-0.0f))[1]));
    EXPECT_TRUE (std::isnan (lanes::tanhSingleArithmetic (lanes::splat (std::numeric_limits<float>::quiet_NaN()))[0]));
}

TEST (LaneMath, SineTangentAndPowersOfTwoRoundToTheLibrarysFloats)
{
    struct Case
    {
        const char* name;
        double low, high;
        lanes::Doubles (*lanesFunction) (lanes::Doubles);
        double (*library) (double);
    };

    const Case cases[] = {
        { "sin", 0.0, 16.0, [] (lanes::Doubles x) { return lanes::sin (x); }, [] (double x) { return std::sin (x); } },
        { "tan", 1.0e-4, 1.54, [] (lanes::Doubles x) { return lanes::tan (x); }, [] (double x) { return std::tan (x); } },
        { "exp2", -0.1, 0.1, [] (lanes::Doubles x) { return lanes::exp2 (x); }, [] (double x) { return std::pow (2.0, x); } },
    };

    for (const auto& c : cases)
    {
        long differing = 0;
        double largestRelative = 0.0;
        uint32_t state = randomSeed;

        for (int block = 0; block < 100000; ++block)
        {
            lanes::Doubles x;

            for (size_t lane = 0; lane < 8; ++lane)
                x.set (lane, c.low + (c.high - c.low) * (0.5 * nextRandom (state) + 0.5));

            const auto y = c.lanesFunction (x);

            for (size_t lane = 0; lane < 8; ++lane)
            {
                const double expected = c.library (x.get (lane));
                differing += static_cast<float> (y.get (lane)) != static_cast<float> (expected) ? 1 : 0;
                largestRelative = std::max (largestRelative, std::abs (y.get (lane) - expected) / std::abs (expected));
            }
        }

        EXPECT_EQ (differing, 0) << c.name;
        EXPECT_LT (largestRelative, 5.0e-16) << c.name;
    }

    // Arguments the reduction cannot take go to the library.
    for (const double x : { 1.0e7, 1.0e300, -5.0 })
        EXPECT_EQ (lanes::sin (lanes::splat (x)).get (6), std::sin (x)) << x;

    EXPECT_TRUE (std::isnan (lanes::sin (lanes::splat (std::numeric_limits<double>::infinity())).get (0)));
}

TEST (LaneMath, NearestRoundsHalvesAwayFromZeroLikeRound)
{
    const float values[] = { 0.5f, -0.5f, 1.5f, 2.5f, -2.5f, 0.49999997f, 8388607.5f, 8388608.0f, 1.0e20f, -0.0f, 123.456f, -7.5f };

    // The lanes' form and the float's, one formula.
    for (const auto value : values)
        for (const auto rounded : { lanes::nearest (lanes::splat (value))[5], lanes::nearest (value) })
        {
            EXPECT_EQ (rounded, std::round (value)) << value;
            EXPECT_EQ (std::signbit (rounded), std::signbit (std::round (value))) << value;
        }

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE (std::isnan (lanes::nearest (lanes::splat (nan))[0]));
    EXPECT_TRUE (std::isnan (lanes::nearest (nan)));
}
} // namespace
