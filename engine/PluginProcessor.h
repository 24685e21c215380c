#pragma once

#include "TollivaneDSP.h"

#include "../editor/DisplayConnectionGuard.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// One raw MIDI message of at most three bytes, as queued by the MIDI input thread.
struct MidiFifoSlot
{
    uint8_t bytes[3] {};
    int32_t numBytes = 0;
};

class TollivaneAudioProcessor : public juce::AudioProcessor,
                                public juce::MidiInputCallback
{
public:
    static constexpr int midiFifoSize = 512;

    TollivaneAudioProcessor();
    ~TollivaneAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override;
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Producer side of midiInputFifo, called on the MIDI input thread.
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    // The display's held-note state, from every message the block sees, in either mode.
    void updateMidiDebugValues (const tollivane::midi::Event& event);

    // For callers that hold a juce::MidiMessage, off the audio thread.
    void updateMidiDebugValues (const juce::MidiMessage& message)
    {
        updateMidiDebugValues (tollivane::midi::readEvent (message.getRawData(), message.getRawDataSize()));
    }

    // Members, in the order they are constructed.
    std::array<MidiFifoSlot, midiFifoSize> midiInputFifo {};
    std::atomic<int32_t> midiFifoWriteIndex { 0 };
    std::atomic<int32_t> midiFifoReadIndex { 0 };
    std::vector<std::unique_ptr<juce::MidiInput>> openedMidiInputs;
    bool midiInputsOpened = false;

    // Held-note state shown by the frog display. Not the engine's table: this one follows the
    // host's notes and the queue's in every mode (the effect build's too), and only a prepare or
    // a release clears it, not all-notes-off or all-sound-off.
    std::atomic<bool> anyNoteHeld { false };
    tollivane::midi::NoteFlags heldNotes {};
    int32_t heldNoteCount = 0;

    // Display values of the last Audio-mode block.
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> croakActivity { 0.0f };

    std::atomic<int32_t> currentInputMode { 1 };

    juce::AudioProcessorValueTreeState apvts;
    tollivane::TollivaneDSP dsp;

    // In a plug-in, a display that goes away must not take the host with it.
    tollivane::DisplayConnectionGuard displayGuard;

private:
    static BusesProperties makeBusesProperties();
    void clearHeldNotes();
    void openMidiInputs();
    void restoreState (const void* data, int sizeInBytes);

    // JUCE's LV2 wrapper tells the host a value only when it changes, so a host that keeps its
    // own copy would show its own idea of the values: tell it all of them as they stand. LV2
    // only: a VST3 wrapper would hand each on to the host as an edit.
    void reportValuesToLv2Host();

    // Takes the messages queued when it starts; hands each, read, to the handler unless the host
    // sent MIDI this block.
    template <typename Handler>
    void drainMidiFifo (bool hostHasEvents, Handler&& handler);

    // The block's input mode and the parameters its mode reads, read once at its start.
    struct BlockSettings
    {
        int mode = 0;
        float frogAmount = 0.0f, pitchDirt = 0.0f, glideTimeMs = 0.0f;
        float inputGainDb = 0.0f, autoLevel = 0.0f, mix = 0.0f, warble = 0.0f;
    };

    BlockSettings readBlockSettings() const;

    void renderMidiMode (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages, const BlockSettings& block);
    void renderAudioMode (juce::AudioBuffer<float>& buffer, float inputGainDb, float autoLevel,
                          float mix, float warble, float frogAmount);

    float rawParameter (const char* id) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TollivaneAudioProcessor)
};
