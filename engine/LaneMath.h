#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Arithmetic on eight lanes at once, written with GCC's vector extensions (which clang shares).
//
// Why lanes. The synthesiser's eight voices make the same long chain of arithmetic per sample
// (three sines, eleven tanh, six filters); run one voice after another it leaves the processor's
// vector units idle. So lane k holds voice k and all eight go at once: the random draws, which
// share one generator, are taken first, voice by voice in order, and the rest side by side. The
// effect runs its stages' tanh and its moving formants' coefficients in lanes of eight samples.
//
// Why the bits are the scalar code's. Every lane makes exactly the single- or double-precision
// operations, in the same order, that the scalar formula makes: nothing is fused (the wide copies
// are compiled for AVX2 without FMA) or reassociated (no fast-math). The lane functions below
// that stand in for a library function give, once rounded to float, the float of the library
// function (the tests sweep them); so the effect and the synthesiser's filters give the bits of
// their scalar forms and of JUCE's filter, and the fixtures tell any change. The one exception
// is tanhSingleArithmetic, which the synthesiser's voices take: within 3 ulp, by design.
//
// How the instruction set is chosen. The render loops are compiled twice, for the baseline (SSE2
// on x86-64) and for AVX2; chosenInstructionSet asks the processor once, when an engine is made,
// and lanes::run calls the matching copy. Both copies make the same operations, so the choice
// changes the speed only. Elsewhere than on x86 both copies are the baseline.
//
// Where the methods come from:
// - exp, exp2: Cody and Waite's argument reduction x = n ln 2 + r with ln 2 in two parts
//   (fdlibm's ln2_hi and ln2_lo), e^r by its Taylor polynomial of degree 13, and 2^n written
//   straight into the exponent bits; n is rounded with the 1.5 * 2^52 shifter.
// - sin, tan: Cody-Waite reduction by pi/2 in three parts (fdlibm's invpio2, pio2_1, pio2_2,
//   pio2_3), then fdlibm's __kernel_sin and __kernel_cos polynomials (k_sin.c, k_cos.c) and
//   the quadrant's sign and swap; tan is their quotient.
// - tanh: (e^2|x| - 1) / (e^2|x| + 1) with the exp above, below 1/16 the Taylor series of tanh
//   (its coefficients 1/3, 2/15, 17/315, 62/2835, 1382/155925).
// - tanhSingleArithmetic: the same identity as E / (E + 2) with E = expm1(2|x|), expm1 after the
//   Cody-Waite reduction in single precision and its Taylor polynomial of degree 7.
// - nearest: round half away from zero by truncating |x| + 0.5, as C's round.
//
// The lanes are passed by value only between functions that are inlined into one another.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// Everything that takes or returns lanes is inlined into its caller: a lane function compiled
// on its own for one instruction set and called from code of the other would disagree with it
// on how vectors are passed.
#define TOLLIVANE_LANES inline __attribute__ ((always_inline))

// The render loops are compiled twice, for the baseline instruction set and for AVX2, which
// is chosen at run time. Elsewhere than on x86 both copies are the baseline.
#if defined(__x86_64__) || defined(__i386__)
    #define TOLLIVANE_WIDE_TARGET __attribute__ ((target ("avx2")))
#else
    #define TOLLIVANE_WIDE_TARGET
#endif

// Marks a render loop's lambda, so that it is compiled whole into each copy.
#define TOLLIVANE_LOOP __attribute__ ((always_inline))

namespace tollivane::lanes
{
inline constexpr size_t count = 8;

enum class InstructionSet
{
    baseline,
    wide // AVX2
};

// The one choice for both engines: AVX2 where the processor has it. Cheap, but it reads the
// processor's feature bits, so the engines ask when they are made, never on the audio path.
inline InstructionSet chosenInstructionSet() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0 ? InstructionSet::wide : InstructionSet::baseline;
#else
    return InstructionSet::baseline;
#endif
}

template <typename Loop>
TOLLIVANE_WIDE_TARGET void runWide (Loop& loop)
{
    loop();
}

template <typename Loop>
void runBaseline (Loop& loop)
{
    loop();
}

// Runs a render loop, a lambda marked TOLLIVANE_LOOP, in the copy for the given instruction set.
// Both copies make the same operations in the same order, so they give the same bits.
template <typename Loop>
void run (InstructionSet set, Loop&& loop)
{
    if (set == InstructionSet::wide)
        runWide (loop);
    else
        runBaseline (loop);
}

using Floats = float __attribute__ ((vector_size (32)));
using Ints = int32_t __attribute__ ((vector_size (32)));

// Eight doubles are two halves of four: wider vectors than the instruction set has would make
// GCC compare and select them one element at a time.
using Half = double __attribute__ ((vector_size (32)));
using HalfMask = int64_t __attribute__ ((vector_size (32)));
using HalfBits = uint64_t __attribute__ ((vector_size (32)));

struct Mask
{
    HalfMask lo, hi;
};

TOLLIVANE_LANES Mask operator& (Mask a, Mask b) noexcept { return { a.lo & b.lo, a.hi & b.hi }; }
TOLLIVANE_LANES Mask operator| (Mask a, Mask b) noexcept { return { a.lo | b.lo, a.hi | b.hi }; }
TOLLIVANE_LANES Mask operator! (Mask a) noexcept { return { a.lo == 0, a.hi == 0 }; }

struct Doubles
{
    Half lo, hi;

    double get (size_t lane) const noexcept { return lane < 4 ? lo[lane] : hi[lane - 4]; }

    void set (size_t lane, double value) noexcept
    {
        if (lane < 4)
            lo[lane] = value;
        else
            hi[lane - 4] = value;
    }
};

#define TOLLIVANE_HALVES(op)                                                                                 \
    TOLLIVANE_LANES Doubles operator op (Doubles a, Doubles b) noexcept { return { a.lo op b.lo, a.hi op b.hi }; } \
    TOLLIVANE_LANES Doubles operator op (Doubles a, double b) noexcept { return { a.lo op b, a.hi op b }; }     \
    TOLLIVANE_LANES Doubles operator op (double a, Doubles b) noexcept { return { a op b.lo, a op b.hi }; }
TOLLIVANE_HALVES (+)
TOLLIVANE_HALVES (-)
TOLLIVANE_HALVES (*)
TOLLIVANE_HALVES (/)
#undef TOLLIVANE_HALVES

#define TOLLIVANE_COMPARISON(op)                                                                                   \
    TOLLIVANE_LANES Mask operator op (Doubles a, Doubles b) noexcept { return { a.lo op b.lo, a.hi op b.hi }; } \
    TOLLIVANE_LANES Mask operator op (Doubles a, double b) noexcept { return { a.lo op b, a.hi op b }; }
TOLLIVANE_COMPARISON (<)
TOLLIVANE_COMPARISON (<=)
TOLLIVANE_COMPARISON (>)
TOLLIVANE_COMPARISON (>=)
TOLLIVANE_COMPARISON (!=)
#undef TOLLIVANE_COMPARISON

TOLLIVANE_LANES Doubles operator- (Doubles a) noexcept { return { -a.lo, -a.hi }; }

// Where the mask is set a, elsewhere b.
TOLLIVANE_LANES Doubles select (Mask mask, Doubles a, Doubles b) noexcept
{
    return { mask.lo != 0 ? a.lo : b.lo, mask.hi != 0 ? a.hi : b.hi };
}

// Subtracting +0 keeps -0, where adding it would not.
TOLLIVANE_LANES Floats splat (float value) noexcept { return value - Floats {}; }
TOLLIVANE_LANES Doubles splat (double value) noexcept { return { value - Half {}, value - Half {} }; }

TOLLIVANE_LANES Doubles toDoubles (Floats value) noexcept
{
    return { __builtin_convertvector (__builtin_shufflevector (value, value, 0, 1, 2, 3), Half),
             __builtin_convertvector (__builtin_shufflevector (value, value, 4, 5, 6, 7), Half) };
}

TOLLIVANE_LANES Floats toFloats (Doubles value) noexcept
{
    using Quarter = float __attribute__ ((vector_size (16)));
    const auto lo = __builtin_convertvector (value.lo, Quarter);
    const auto hi = __builtin_convertvector (value.hi, Quarter);
    return __builtin_shufflevector (lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
}

// One 32-bit integer per lane, from a mask of the doubles' lanes (all ones or zero).
TOLLIVANE_LANES Ints toInts (Mask mask) noexcept
{
    using QuarterInts = int32_t __attribute__ ((vector_size (16)));
    const auto lo = __builtin_convertvector (mask.lo, QuarterInts);
    const auto hi = __builtin_convertvector (mask.hi, QuarterInts);
    return __builtin_shufflevector (lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
}

// Truncation toward zero; the callers keep every lane inside the range of int32_t.
TOLLIVANE_LANES Floats truncateToFloats (Doubles value) noexcept
{
    using QuarterInts = int32_t __attribute__ ((vector_size (16)));
    const auto lo = __builtin_convertvector (value.lo, QuarterInts);
    const auto hi = __builtin_convertvector (value.hi, QuarterInts);
    return __builtin_convertvector (__builtin_shufflevector (lo, hi, 0, 1, 2, 3, 4, 5, 6, 7), Floats);
}

// The same choices as std::clamp, NaN passing through.
TOLLIVANE_LANES Floats clamp (Floats value, float low, float high) noexcept
{
    return value < low ? splat (low) : (high < value ? splat (high) : value);
}

TOLLIVANE_LANES Floats abs (Floats value) noexcept
{
    return (Floats) ((Ints) value & 0x7fffffff);
}

TOLLIVANE_LANES Half abs (Half value) noexcept
{
    return (Half) ((HalfMask) value & 0x7fffffffffffffffll);
}

TOLLIVANE_LANES Doubles abs (Doubles value) noexcept
{
    return { abs (value.lo), abs (value.hi) };
}

// magnitude with the sign of sign.
TOLLIVANE_LANES Half copySign (Half magnitude, Half sign) noexcept
{
    constexpr int64_t signBit = static_cast<int64_t> (0x8000000000000000ull);
    return (Half) (((HalfMask) magnitude & ~signBit) | ((HalfMask) sign & signBit));
}

TOLLIVANE_LANES Doubles copySign (Doubles magnitude, Doubles sign) noexcept
{
    return { copySign (magnitude.lo, sign.lo), copySign (magnitude.hi, sign.hi) };
}

// Where the doubles' mask is set a, elsewhere b, for lanes of floats.
TOLLIVANE_LANES Floats select (Mask mask, Floats a, Floats b) noexcept
{
    return toInts (mask) != 0 ? a : b;
}

// magnitude with the sign of sign, for lanes of floats.
TOLLIVANE_LANES Floats copySign (Floats magnitude, Floats sign) noexcept
{
    constexpr int32_t signBit = static_cast<int32_t> (0x80000000u);
    return (Floats) (((Ints) magnitude & ~signBit) | ((Ints) sign & signBit));
}

// value as a Value: in every lane of lanes of doubles, or itself.
template <typename Value>
TOLLIVANE_LANES Value broadcast (double value) noexcept
{
    if constexpr (std::is_same_v<std::remove_cv_t<Value>, Doubles>)
        return splat (value);
    else
        return value;
}

// The scalar forms of the lane operations, so that a formula written once (the filter's, tanh,
// nearest) reads the same for a float and for lanes. exp and tan are the library's.
inline double toDoubles (float value) noexcept { return value; }
inline float toFloats (double value) noexcept { return static_cast<float> (value); }
inline double abs (double value) noexcept { return std::abs (value); }
inline double copySign (double magnitude, double sign) noexcept { return std::copysign (magnitude, sign); }
inline float copySign (float magnitude, float sign) noexcept { return std::copysign (magnitude, sign); }
template <typename Value>
inline Value select (bool condition, Value a, Value b) noexcept { return condition ? a : b; }
inline double exp (double x) noexcept { return std::exp (x); }
inline double tan (double x) noexcept { return std::tan (x); }
// Truncation toward zero; the callers keep the value inside the range of int32_t.
inline float truncateToFloats (double value) noexcept { return static_cast<float> (static_cast<int32_t> (value)); }

// 2^n from t = n + 1.5 * 2^52, whose low mantissa bits hold n.
TOLLIVANE_LANES Half powerOfTwo (Half t) noexcept
{
    return (Half) (((HalfBits) t << 52) + (1023ull << 52));
}

// e^r for |r| <= ln 2 / 2, within an ulp: its Taylor polynomial of degree 13.
TOLLIVANE_LANES Doubles expReduced (Doubles r) noexcept
{
    Doubles p = splat (1.0 / 6227020800.0);
    p = p * r + 1.0 / 479001600.0;
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r + 1.0;
    return p * r + 1.0;
}

// Adding it rounds to an integer, held in the low mantissa bits.
inline constexpr double integerShifter = 0x1.8p52;

// e^x for |x| up to about 700: x = n ln 2 + r, and 2^n put straight into the exponent bits.
TOLLIVANE_LANES Doubles exp (Doubles x) noexcept
{
    const Doubles t = x * 1.4426950408889634 + integerShifter;
    const Doubles n = t - integerShifter;
    const Doubles r = (x - n * 0x1.62e42feep-1) - n * 0x1.a39ef35793c76p-33;
    return expReduced (r) * Doubles { powerOfTwo (t.lo), powerOfTwo (t.hi) };
}

// 2^y for |y| up to about 1000: y = n + f with |f| <= 1/2, and 2^f = e^(f ln 2).
TOLLIVANE_LANES Doubles exp2 (Doubles y) noexcept
{
    const Doubles t = y + integerShifter;
    const Doubles n = t - integerShifter;
    return expReduced ((y - n) * 0.69314718055994530942) * Doubles { powerOfTwo (t.lo), powerOfTwo (t.hi) };
}

// Sine and cosine of x reduced to [-pi/4, pi/4], and the quadrant it was reduced from.
struct Reduced
{
    Doubles r;
    Mask odd, negative;
};

// Good for |x| below 2^20 * pi / 2; the callers leave larger arguments to the library.
TOLLIVANE_LANES Reduced reduce (Doubles x) noexcept
{
    const Doubles t = x * 0.63661977236758134308 + integerShifter;
    const Doubles k = t - integerShifter;

    // pi/2 in three parts of 33 bits: k times each part is exact.
    const Doubles r = ((x - k * 1.57079632673412561417e+00) - k * 6.07710050630396597660e-11) - k * 2.02226624871116645580e-21;
    const HalfMask lo = (HalfMask) t.lo, hi = (HalfMask) t.hi;
    return { r, Mask { (lo & 1) != 0, (hi & 1) != 0 }, Mask { (lo & 2) != 0, (hi & 2) != 0 } };
}

TOLLIVANE_LANES Doubles sinKernel (Doubles x) noexcept
{
    const Doubles z = x * x;
    const Doubles v = z * x;
    const Doubles r = 8.33333333332248946124e-03
                      + z * (-1.98412698298579493134e-04 + z * (2.75573137070700676789e-06 + z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)));
    return x + v * (-1.66666666666666324348e-01 + z * r);
}

TOLLIVANE_LANES Doubles cosKernel (Doubles x) noexcept
{
    const Doubles z = x * x;
    const Doubles r = z * (4.16666666666666019037e-02
                           + z * (-1.38888888888741095749e-03
                                  + z * (2.48015872894767294178e-05
                                         + z * (-2.75573143513906633035e-07 + z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11)))));
    const Doubles hz = 0.5 * z;
    const Doubles w = 1.0 - hz;
    return w + (((1.0 - w) - hz) + z * r);
}

inline constexpr double reductionLimit = 1.0e6;

// Lanes the reduction cannot serve (large, infinite or NaN) go to the library, one by one.
template <typename Library>
TOLLIVANE_LANES Doubles fixLargeArguments (Doubles x, Doubles result, Library&& library) noexcept
{
    for (size_t lane = 0; lane < count; ++lane)
        if (! (std::abs (x.get (lane)) <= reductionLimit))
            result.set (lane, library (x.get (lane)));

    return result;
}

TOLLIVANE_LANES bool allInRange (Doubles x) noexcept
{
    const Mask inRange = abs (x) <= reductionLimit;
    const HalfMask both = inRange.lo & inRange.hi;
    return (both[0] & both[1] & both[2] & both[3]) != 0;
}

TOLLIVANE_LANES Doubles sin (Doubles x) noexcept
{
    const auto [r, odd, negative] = reduce (x);
    const Doubles value = select (odd, cosKernel (r), sinKernel (r));
    const Doubles result = select (negative, -value, value);

    if (allInRange (x))
        return result;

    return fixLargeArguments (x, result, [] (double v) { return std::sin (v); });
}

TOLLIVANE_LANES Doubles tan (Doubles x) noexcept
{
    const auto [r, odd, negative] = reduce (x);
    const Doubles s = sinKernel (r);
    const Doubles c = cosKernel (r);
    const Doubles result = select (odd, -c / s, s / c);

    if (allInRange (x))
        return result;

    return fixLargeArguments (x, result, [] (double v) { return std::tan (v); });
}

// Single-precision tanh, rounded once from double, for a float or for lanes alike: near 0 a
// series (where e^2x - 1 would cancel), above 10 the rounded limit, in between
// (e^2|x| - 1) / (e^2|x| + 1). The float form takes the library's exp and is correctly rounded
// for every float; the lanes' exp rounds to the same floats (the tests sweep both).
template <typename Sample>
TOLLIVANE_LANES Sample tanh (Sample value) noexcept
{
    const auto x = toDoubles (value);
    const auto magnitude = abs (x);

    const auto x2 = x * x;
    const auto series = x * (1.0 + x2 * (-1.0 / 3.0 + x2 * (2.0 / 15.0 + x2 * (-17.0 / 315.0 + x2 * (62.0 / 2835.0 + x2 * (-1382.0 / 155925.0))))));

    // Keeps the lanes that take the limit from overflowing, NaN included.
    const auto doubled = 2.0 * magnitude;
    using Wide = decltype (x);
    const auto e = exp (select (doubled > 21.0, broadcast<Wide> (21.0), doubled));
    const auto ratio = copySign ((e - 1.0) / (e + 1.0), x);

    const auto result = select (magnitude < 0.0625, series, select (magnitude > 10.0, copySign (broadcast<Wide> (1.0), x), ratio));
    return toFloats (result);
}

// Single-precision tanh in single-precision arithmetic, within a few ulp of the correctly rounded
// value (the synthesiser's voices, whose output the quantiser's steps dwarf such errors in):
// tanh|x| = E / (E + 2) with E = e^2|x| - 1, taken as 2^n (e^r - 1) + (2^n - 1) after the
// reduction 2|x| = n ln 2 + r, |r| <= ln 2 / 2, so that it keeps its relative accuracy near 0.
// e^r - 1 is its Taylor polynomial of degree 7; ln 2 is split in two, the short part exact times n.
TOLLIVANE_LANES Floats tanhSingleArithmetic (Floats value) noexcept
{
    constexpr float shifter = 0x1.8p23f;
    const Floats doubled = 2.0f * abs (value);

    // Past 40 the result is 1; NaN passes through.
    const Floats y = doubled > 40.0f ? splat (40.0f) : doubled;
    const Floats t = y * 1.44269504f + shifter;
    const Floats n = t - shifter;
    const Floats r = (y - n * 0.693145751953125f) - n * 1.42860677e-6f;

    const Floats em = r * (1.0f + r * (0.5f + r * (1.0f / 6.0f + r * (1.0f / 24.0f + r * (1.0f / 120.0f + r * (1.0f / 720.0f + r * (1.0f / 5040.0f)))))));
    const Floats scale = (Floats) (((Ints) t << 23) + (127 << 23));
    const Floats E = scale * em + (scale - 1.0f);
    const Floats magnitude = E / (E + 2.0f);
    return (Floats) (((Ints) magnitude & 0x7fffffff) | ((Ints) value & static_cast<int32_t> (0x80000000u)));
}

// The integer nearest to a float or to each lane, halves away from zero (std::round's bits):
// |value| + 0.5 is exact in double, and from 2^23 on every float is already an integer (NaN
// stays NaN).
template <typename Sample>
TOLLIVANE_LANES Sample nearest (Sample value) noexcept
{
    const auto magnitude = abs (toDoubles (value));
    const auto small = magnitude < 8388608.0;
    const Sample rounded = truncateToFloats (select (small, magnitude + 0.5, broadcast<decltype (magnitude)> (0.0)));
    return select (small, copySign (rounded, value), value);
}

TOLLIVANE_LANES bool any (Ints mask) noexcept
{
    int32_t all = 0;

    for (size_t lane = 0; lane < count; ++lane)
        all |= mask[lane];

    return all != 0;
}

// Eight consecutive floats of an array, and back.
TOLLIVANE_LANES Floats load (const float* values) noexcept
{
    Floats v;
    std::memcpy (&v, values, sizeof v);
    return v;
}

TOLLIVANE_LANES void store (float* values, Floats v) noexcept
{
    std::memcpy (values, &v, sizeof v);
}

TOLLIVANE_LANES Doubles load (const double* values) noexcept
{
    Doubles v;
    std::memcpy (&v.lo, values, sizeof v.lo);
    std::memcpy (&v.hi, values + 4, sizeof v.hi);
    return v;
}

} // namespace tollivane::lanes

#pragma GCC diagnostic pop
