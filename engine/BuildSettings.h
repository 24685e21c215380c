#pragma once

// Per-deliverable build settings. TOLLIVANE_FIXED_INPUT_MODE is defined by the plug-in
// targets only (1 = MIDI for the instrument, 0 = Audio for the effect); the standalone
// application leaves it undefined and follows the "inputMode" parameter.
namespace tollivane::build
{
inline constexpr int audioMode = 0;
inline constexpr int midiMode = 1;

#if defined(TOLLIVANE_FIXED_INPUT_MODE)
inline constexpr bool hasFixedInputMode = true;
inline constexpr int fixedInputMode = TOLLIVANE_FIXED_INPUT_MODE;
static_assert (fixedInputMode == audioMode || fixedInputMode == midiMode);
#else
inline constexpr bool hasFixedInputMode = false;
inline constexpr int fixedInputMode = -1;
#endif

inline constexpr bool isInstrument = hasFixedInputMode && fixedInputMode == midiMode;
inline constexpr bool isEffect = hasFixedInputMode && fixedInputMode == audioMode;
inline constexpr bool isStandalone = ! hasFixedInputMode;
} // namespace tollivane::build
