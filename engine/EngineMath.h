#pragma once

#include <cmath>
#include <cstdint>

namespace tollivane
{
// One-pole smoothing: value += (target - value) * k, with k = 1 - exp(-1 / (tau * sr)).
// Computed in double; a rate that is not positive makes the value jump (k = 1).
inline double onePoleCoefficient (double seconds, double sampleRate) noexcept
{
    return sampleRate > 0.0 ? 1.0 - std::exp (-1.0 / (seconds * sampleRate)) : 1.0;
}

// Per-sample decay factor exp(-1 / (tau * sr)).
inline double decayFactor (double seconds, double sampleRate) noexcept
{
    return std::exp (-1.0 / (seconds * sampleRate));
}

// The engine's random step: a 32-bit LCG, mapped to [-1, 1].
// The divisor is 2^23 - 1 so that both ends of the range are reachable.
inline float randomValueFromState (uint32_t state) noexcept
{
    const auto u = static_cast<float> (state >> 9) / 8388607.0f;
    return (u + u) - 1.0f;
}

inline float nextRandom (uint32_t& state) noexcept
{
    state = state * 1664525u + 1013904223u;
    return randomValueFromState (state);
}

inline constexpr uint32_t randomSeed = 0x12345678u;

// Output gain target of both modes: -3 dB.
inline constexpr float outputGainTarget = 0.70794576f;

// Length in samples of the 20 ms output ramps.
inline int outputRampSteps (double sampleRate) noexcept
{
    return static_cast<int> (std::floor (0.02 * sampleRate));
}
} // namespace tollivane
