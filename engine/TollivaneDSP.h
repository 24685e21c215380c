#pragma once

#include "AudioFrogFX.h"
#include "EngineMath.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

namespace tollivane
{
// One of a voice's six state-variable filters, in the form the renderer runs eight of side by
// side: the coefficients kept next to the cutoff and resonance they were computed from. Its
// response is fixed by its place in the voice.
struct VoiceFilter
{
    float cutoff = std::numeric_limits<float>::quiet_NaN(); // nothing computed yet
    float resonance = std::numeric_limits<float>::quiet_NaN();
    FilterCoefficients<float> coefficients {};
    FilterState<float> state;
};

// One synthesiser voice: idle, held, or released and fading. The member values are those of a
// voice the engine has just constructed; TollivaneDSP::resetVoice makes a voice idle.
struct MidiFrogVoice
{
    int note = -1;
    float velocity = 0.0f;
    double frequency = midi::concertAHz;
    double targetFrequency = midi::concertAHz;
    double sinePhase = 0.0;
    double sawPhase = 0.0;
    double phaseIncrement = 0.0;
    double throatPhase = 0.0;
    float envelope = 0.0f;
    float envelopeTarget = 0.0f;
    float brightness = 0.0f;
    float brightnessTarget = 0.0f;
    float attackTransient = 0.0f;
    float wander = 0.0f;
    float wanderTarget = 0.0f;
    int wanderCountdown = 0;
    float croakBurst = 0.0f;
    float detuneCents = 0.0f;
    float driftCents = 0.0f;
    float driftTargetCents = 0.0f;
    float scoopCents = 0.0f;
    int driftCountdown = 0;
    // 0 high-pass, 1 and 2 low-pass, 3 to 5 band-pass.
    std::array<VoiceFilter, 6> filters;
    float slewOutput = 0.0f;
    bool active = false;
    bool released = false;
    bool gliding = false;
    uint64_t startOrder = 0;
};

// Everything of the synthesiser that a reset returns to its start.
struct SynthState
{
    static constexpr int numVoices = 8;

    double pitchBendSemitones = 0.0;
    double pitchBendTargetSemitones = 0.0;
    float modWheel = 0.0f;
    uint32_t randomState = randomSeed;
    // Notes held on the synthesiser since their note-on. The engine's own: all-sound-off and
    // all-notes-off clear it, and only MIDI-mode blocks play into it.
    midi::NoteFlags noteHeldFlags {};
    std::array<MidiFrogVoice, numVoices> voices;
    uint64_t noteStartCounter = 1;
    bool modWheelTouched = false;
};

// The eight-voice frog synthesiser, with the Audio-mode effect held alongside it.
class TollivaneDSP : public SynthState
{
public:
    using MidiFrogVoice = tollivane::MidiFrogVoice;

    TollivaneDSP();

    // Sets the rate and the output ramp, prepares the effect, then resets. A rate that cannot be
    // used (not finite, or not above zero) leaves the renderer silent until the next prepare.
    void prepare (const juce::dsp::ProcessSpec& processSpec);
    void reset();
    void resetVoice (MidiFrogVoice& voice);

    // One MIDI message, already read: what the block hands on from the host and the queue.
    void handleMidiEvent (const midi::Event& event, float glideTimeMs, float pitchDirt);

    // For callers that hold a juce::MidiMessage, off the audio thread.
    void handleMidiMessage (const juce::MidiMessage& message, float glideTimeMs, float pitchDirt)
    {
        handleMidiEvent (midi::readEvent (message.getRawData(), message.getRawDataSize()), glideTimeMs, pitchDirt);
    }

    void renderSynthBlock (juce::AudioBuffer<float>& buffer,
                           int startSample,
                           int numSamples,
                           float glideTimeMs,
                           float frogAmount,
                           float pitchDirt);

    double sampleRate = 44100.0;
    std::atomic<float> lastNoteVelocity { 0.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputSmoother;
    AudioFrogFX audioFrogFX;

    // The instruction set the render loop runs on; the same sound either way.
    lanes::InstructionSet instructionSet = lanes::chosenInstructionSet();

    // A call in which no voice sounds skips the lanes; off, they run anyway. The same sound either way.
    bool shortSilentCalls = true;

private:
    void noteOn (int note, int velocityByte, float glideTimeMs, float pitchDirt);
    bool repeatsSoundingNote (int note);
    void startVoice (MidiFrogVoice& voice, int note, float velocity, float glide);
    void addPitchDirt (MidiFrogVoice& voice, float velocity, float pitchDirt);
    void noteOff (int note);
    void controller (int number, int value);
    MidiFrogVoice& chooseVoice();
    float heldBrightnessTarget (float velocity, float extra) const noexcept;
    static void releaseVoice (MidiFrogVoice& voice) noexcept;
};
} // namespace tollivane
