#pragma once

#include "LaneMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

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

// One step of a one-pole follower with coefficient k, for a value or for lanes of values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <typename Value, typename Coefficient>
TOLLIVANE_LANES Value follow (Value value, Value target, Coefficient k) noexcept
{
    return value + (target - value) * k;
}
#pragma GCC diagnostic pop

inline constexpr double twoPi = 2.0 * 3.14159265358979323846;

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

// Two steps of the engine's random generator in one multiply-add (the constants are the
// single step composed with itself). The first value comes from the intermediate state.
inline std::pair<float, float> nextRandomPair (uint32_t& state) noexcept
{
    const auto intermediate = state * 1664525u + 1013904223u;
    state = state * 389569705u + 1196435762u;
    return { randomValueFromState (intermediate), randomValueFromState (state) };
}

// Single-precision tanh, correctly rounded for every float (glibc's tanhf is up to 2 ulp off and,
// through expm1f, several times slower): lanes::tanh's formula on one float.
inline float tanhSingle (float value) noexcept
{
    return lanes::tanh (value);
}

// Twice the fastest rate audio interfaces offer. The delay line and the output ramps are sized
// from the rate, so a wild one must not reach them.
inline constexpr double maximumSampleRate = 1536000.0;

// A rate the engines can run at: above zero and no faster than the fastest devices.
inline bool isUsableSampleRate (double sampleRate) noexcept
{
    return sampleRate > 0.0 && sampleRate <= maximumSampleRate;
}

// The synthesiser's glide time, limited to 0 to 120 ms (NaN passes through).
inline constexpr float maximumGlideTimeMs = 120.0f;

inline float clampGlideTimeMs (float glideTimeMs) noexcept
{
    return std::clamp (glideTimeMs, 0.0f, maximumGlideTimeMs);
}

// A sample that is not a number or is infinite would stay in the effect's filters and means for
// good, stop its detector, and turn level readings into NaN: it counts as silence.
inline void silenceNonFinite (float* const* channels, int numChannels, int numSamples) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        auto* const samples = channels[c];

        for (int i = 0; i < numSamples; ++i)
            samples[i] = std::abs (samples[i]) <= std::numeric_limits<float>::max() ? samples[i] : 0.0f;
    }
}

// Output gain target of both modes: -3 dB.
inline constexpr float outputGainTarget = 0.70794576f;

// The frog-voice effect's numbers that more than one of its stages use.
// The Warp's sine wobble is read this far (radians) ahead of its phase.
inline constexpr double warpSinePhaseOffset = 0.37;

// An onset (fast minus slow detector envelope) above this raises the croak pulses and the Warp bursts.
inline constexpr float onsetThreshold = 0.006f;

// The effect's quantiser: 2^15.125 steps per unit.
inline constexpr float effectQuantiserSteps = 35733.758f;

// Length in samples of the 20 ms output ramps.
inline int outputRampSteps (double sampleRate) noexcept
{
    return static_cast<int> (std::floor (0.02 * sampleRate));
}

//==============================================================================
// Numbers and facts that the synthesiser, the effect and the processor share.

// Cutoffs are held below Nyquist: past it the filter's tangent turns negative and it runs away.
inline constexpr double maximumCutoffPerRate = 0.49;

// The synthesiser's quantiser: 2^14.875 steps per unit.
inline constexpr float synthQuantiserSteps = 30048.389f;

namespace midi
{
// Note numbers run from 0 to 127; a table indexed by note has one entry for each.
inline constexpr int numNotes = 128;
using NoteFlags = std::array<bool, numNotes>;

// A number a table of notes can be indexed with: a data byte can hold up to 255.
inline constexpr bool isTableNote (int note) noexcept
{
    return note >= 0 && note < numNotes;
}

// The largest value of a data byte: velocities and controller values are read as parts of it.
inline constexpr float maximumDataValue = 127.0f;

// The pitch wheel's 14 bits, low byte first, 7 bits a byte, at rest half way.
inline constexpr int bitsPerDataByte = 7;
inline constexpr int pitchWheelCentre = 8192;

// Equal temperament is tuned from the A above middle C.
inline constexpr int concertANote = 69;
inline constexpr double concertAHz = 440.0;

// Status bytes, channel bits cleared.
inline constexpr int statusMask = 0xf0;
inline constexpr int noteOffStatus = 0x80;
inline constexpr int noteOnStatus = 0x90;
inline constexpr int controllerStatus = 0xb0;
inline constexpr int pitchWheelStatus = 0xe0;

// The controllers the synthesiser answers.
inline constexpr int modWheelController = 1;
inline constexpr int allSoundOffController = 120;
inline constexpr int resetAllControllersController = 121;
inline constexpr int allNotesOffController = 123;

// What a MIDI message says to the engine. The data bytes are taken as they come, a note number
// above 127 included: whoever uses one as an index checks it.
struct Event
{
    enum class Kind
    {
        none, // a kind the engine ignores, or too short for its kind
        noteOn,
        noteOff, // a note-on of velocity 0 too
        controller,
        pitchWheel
    };

    Kind kind = Kind::none;
    int number = 0; // note or controller number
    int value = 0;  // velocity, controller value, or the pitch wheel's 14 bits
};

// The one reader of MIDI bytes, whoever sent them. Every kind the engine acts on carries two data
// bytes; a message cut short is none of them, and only the first three bytes of a longer one are
// looked at, so that system exclusive of any length is read in place.
inline Event readEvent (const uint8_t* data, int size) noexcept
{
    if (data == nullptr || size < 3)
        return {};

    const int status = data[0] & statusMask;
    const int data1 = data[1];
    const int data2 = data[2];

    switch (status)
    {
        case noteOnStatus: return { data2 != 0 ? Event::Kind::noteOn : Event::Kind::noteOff, data1, data2 };
        case noteOffStatus: return { Event::Kind::noteOff, data1, data2 };
        case controllerStatus: return { Event::Kind::controller, data1, data2 };
        case pitchWheelStatus: return { Event::Kind::pitchWheel, 0, (data2 << bitsPerDataByte) | data1 };
        default: return {};
    }
}
} // namespace midi
} // namespace tollivane
