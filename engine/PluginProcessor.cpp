#include "PluginProcessor.h"

#include "BuildSettings.h"
#include "EngineMath.h"
#include "PluginParameters.h"
#include "StateBlock.h"

#include "../editor/PluginEditor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ids = tollivane::parameters::ids;

juce::AudioProcessor::BusesProperties TollivaneAudioProcessor::makeBusesProperties()
{
    const auto stereo = juce::AudioChannelSet::stereo();

    if constexpr (tollivane::build::isInstrument)
        return juce::AudioProcessor::BusesProperties().withOutput ("Output", stereo, true);
    else
        return juce::AudioProcessor::BusesProperties().withInput ("Input", stereo, true).withOutput ("Output", stereo, true);
}

namespace
{
bool isMonoOrStereo (const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}
} // namespace

//==============================================================================
TollivaneAudioProcessor::TollivaneAudioProcessor()
    : juce::AudioProcessor (makeBusesProperties()),
      apvts (*this, nullptr, "Parameters", tollivane::parameters::createParameterLayout()),
      displayGuard (wrapperType != wrapperType_Standalone && wrapperType != wrapperType_Undefined)
{
}

TollivaneAudioProcessor::~TollivaneAudioProcessor()
{
    // The inputs write into the fifo from their own thread: stop them all before anything goes.
    for (auto& input : openedMidiInputs)
        input->stop();

    while (! openedMidiInputs.empty())
        openedMidiInputs.pop_back();
}

const juce::String TollivaneAudioProcessor::getName() const
{
    return JucePlugin_Name;
}

bool TollivaneAudioProcessor::acceptsMidi() const
{
    return ! tollivane::build::isEffect;
}

const juce::String TollivaneAudioProcessor::getProgramName (int index)
{
    return index == 0 ? juce::String ("Default") : juce::String();
}

bool TollivaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    const auto input = layouts.getMainInputChannelSet();

    if (! isMonoOrStereo (output))
        return false;

    if constexpr (tollivane::build::isInstrument)
        return input.size() == 0;
    else if constexpr (tollivane::build::isEffect)
        return input == output;
    else
        return input.size() == 0 || input == output;
}

//==============================================================================
void TollivaneAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const juce::dsp::ProcessSpec processSpec { sampleRate,
                                               static_cast<juce::uint32> (juce::jmax (0, maximumExpectedSamplesPerBlock)),
                                               static_cast<juce::uint32> (getTotalNumOutputChannels()) };
    dsp.prepare (processSpec);
    clearHeldNotes();

    if (wrapperType == wrapperType_Standalone && ! midiInputsOpened)
        openMidiInputs();

    reportValuesToLv2Host();
}

void TollivaneAudioProcessor::releaseResources()
{
    dsp.reset();
    clearHeldNotes();
}

void TollivaneAudioProcessor::openMidiInputs()
{
    // Tried once per processor, whatever comes of it.
    midiInputsOpened = true;

    for (const auto& device : juce::MidiInput::getAvailableDevices())
    {
        if (auto input = juce::MidiInput::openDevice (device.identifier, this))
        {
            input->start();
            openedMidiInputs.push_back (std::move (input));
        }
    }
}

juce::AudioProcessorEditor* TollivaneAudioProcessor::createEditor()
{
    return new TollivaneAudioProcessorEditor (*this);
}

//==============================================================================
void TollivaneAudioProcessor::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    const auto numBytes = message.getRawDataSize();

    if (numBytes < 1 || numBytes > 3)
        return;

    const auto write = midiFifoWriteIndex.load (std::memory_order_relaxed);
    const auto next = (write + 1) % midiFifoSize;

    if (next == midiFifoReadIndex.load (std::memory_order_acquire))
        return;

    auto& slot = midiInputFifo[static_cast<size_t> (write)];
    slot.numBytes = numBytes;
    std::memcpy (slot.bytes, message.getRawData(), static_cast<size_t> (numBytes));
    midiFifoWriteIndex.store (next, std::memory_order_release);
}

template <typename Handler>
void TollivaneAudioProcessor::drainMidiFifo (bool hostHasEvents, Handler&& handler)
{
    // Only what is queued now: a source that keeps sending cannot hold the block up, and what
    // arrives meanwhile waits for the next block.
    const auto end = midiFifoWriteIndex.load (std::memory_order_acquire);

    for (auto read = midiFifoReadIndex.load (std::memory_order_relaxed); read != end; read = (read + 1) % midiFifoSize)
    {
        // Read out of the slot before the slot is given back.
        const auto& slot = midiInputFifo[static_cast<size_t> (read)];
        const auto event = tollivane::midi::readEvent (slot.bytes, slot.numBytes);
        midiFifoReadIndex.store ((read + 1) % midiFifoSize, std::memory_order_release);

        if (! hostHasEvents)
            handler (event);
    }
}

void TollivaneAudioProcessor::updateMidiDebugValues (const tollivane::midi::Event& event)
{
    const auto note = event.number;

    if (event.kind == tollivane::midi::Event::Kind::noteOn)
    {
        if (tollivane::midi::isTableNote (note) && ! heldNotes[static_cast<size_t> (note)])
        {
            heldNotes[static_cast<size_t> (note)] = true;
            ++heldNoteCount;
        }
    }
    else if (event.kind == tollivane::midi::Event::Kind::noteOff)
    {
        if (tollivane::midi::isTableNote (note) && heldNotes[static_cast<size_t> (note)])
        {
            heldNotes[static_cast<size_t> (note)] = false;
            heldNoteCount = std::max (heldNoteCount - 1, 0);
        }
    }
    else
    {
        return;
    }

    anyNoteHeld.store (heldNoteCount > 0);
}

void TollivaneAudioProcessor::clearHeldNotes()
{
    heldNotes.fill (false);
    heldNoteCount = 0;
    anyNoteHeld.store (false);
}

//==============================================================================
float TollivaneAudioProcessor::rawParameter (const char* id) const
{
    return apvts.getRawParameterValue (id)->load (std::memory_order_relaxed);
}

TollivaneAudioProcessor::BlockSettings TollivaneAudioProcessor::readBlockSettings() const
{
    using namespace tollivane::build;
    BlockSettings block;

    // Truncation toward zero: anything in (-1, 1) is Audio.
    if constexpr (hasFixedInputMode)
        block.mode = fixedInputMode;
    else
        block.mode = static_cast<int> (rawParameter (ids::inputMode));

    block.frogAmount = rawParameter (ids::frogAmount);

    if constexpr (! isEffect)
    {
        block.pitchDirt = rawParameter (ids::pitchDirt);
        block.glideTimeMs = rawParameter (ids::glideTimeMs);
    }

    if constexpr (! isInstrument)
    {
        block.inputGainDb = rawParameter (ids::audioInputGainDb);
        block.autoLevel = rawParameter (ids::audioAutoLevel);
        block.mix = rawParameter (ids::audioMix);
        block.warble = rawParameter (ids::audioWarble);
    }

    return block;
}

void TollivaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    using namespace tollivane::build;
    const juce::ScopedNoDenormals noDenormals;

    const auto block = readBlockSettings();
    currentInputMode.store (block.mode, std::memory_order_relaxed);

    // Not prepared at a rate the engines can run at: silence, and nothing changes.
    if (! tollivane::isUsableSampleRate (dsp.sampleRate))
    {
        buffer.clear();
        return;
    }

    // The host's events are read where they lie: a juce::MidiMessage made of a long one (system
    // exclusive) would take its bytes from the heap.
    for (const auto metadata : midiMessages)
        updateMidiDebugValues (tollivane::midi::readEvent (metadata.data, metadata.numBytes));

    // The plug-ins know their mode when they are built; only the standalone asks.
    [[maybe_unused]] const bool synthBlock = isInstrument || (isStandalone && block.mode == midiMode);
    [[maybe_unused]] const bool effectBlock = isEffect || (isStandalone && block.mode == audioMode);

    drainMidiFifo (! midiMessages.isEmpty(), [&] (const tollivane::midi::Event& event) {
        updateMidiDebugValues (event);

        if constexpr (! isEffect)
            if (synthBlock)
                dsp.handleMidiEvent (event, block.glideTimeMs, block.pitchDirt);
    });

    if constexpr (! isEffect)
        if (synthBlock)
            renderMidiMode (buffer, midiMessages, block);

    if constexpr (! isInstrument)
        if (effectBlock)
            renderAudioMode (buffer, block.inputGainDb, block.autoLevel, block.mix, block.warble, block.frogAmount);
}

void TollivaneAudioProcessor::renderMidiMode (juce::AudioBuffer<float>& buffer,
                                              juce::MidiBuffer& midiMessages,
                                              const BlockSettings& block)
{
    const auto glideTimeMs = block.glideTimeMs, frogAmount = block.frogAmount, pitchDirt = block.pitchDirt;

    buffer.clear();
    dsp.outputSmoother.setTargetValue (tollivane::outputGainTarget);

    const auto numSamples = buffer.getNumSamples();
    int start = 0;

    for (const auto metadata : midiMessages)
    {
        const auto position = std::clamp (metadata.samplePosition, 0, numSamples);
        dsp.renderSynthBlock (buffer, start, position - start, glideTimeMs, frogAmount, pitchDirt);
        dsp.handleMidiEvent (tollivane::midi::readEvent (metadata.data, metadata.numBytes), glideTimeMs, pitchDirt);
        start = position;
    }

    dsp.renderSynthBlock (buffer, start, numSamples - start, glideTimeMs, frogAmount, pitchDirt);
}

void TollivaneAudioProcessor::renderAudioMode (juce::AudioBuffer<float>& buffer,
                                               float inputGainDb,
                                               float autoLevel,
                                               float mix,
                                               float warble,
                                               float frogAmount)
{
    const auto ins = getTotalNumInputChannels();
    const auto outs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    const auto numSamples = buffer.getNumSamples();

    // Before anything measures the input: the mono check and the display's peak (whose level
    // would stay NaN for good) hear a bad sample as silence, as the effect does.
    tollivane::silenceNonFinite (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples);

    if (ins > 0 && outs > 0)
    {
        for (int channel = ins; channel < outs; ++channel)
            buffer.copyFrom (channel, 0, buffer, 0, 0, numSamples);

        if (numSamples > 0 && outs >= 2)
        {
            const auto peak0 = buffer.getMagnitude (0, 0, numSamples);
            const auto peak1 = ins != 1 ? buffer.getMagnitude (1, 0, numSamples) : 0.0f;

            // A near-silent second channel means a mono source on a stereo input.
            if (peak0 > 1.0e-6f && (ins == 1 || peak1 < 0.05f * peak0))
                for (int channel = 1; channel < outs; ++channel)
                    buffer.copyFrom (channel, 0, buffer, 0, 0, numSamples);
        }
    }

    float peak = 0.0f;

    for (int channel = 0; channel < outs; ++channel)
        peak = std::max (peak, buffer.getMagnitude (channel, 0, numSamples));

    dsp.audioFrogFX.process (buffer, inputGainDb, autoLevel, mix, warble, frogAmount, dsp.modWheel, dsp.modWheelTouched);

    inputPeak.store (peak);
    croakActivity.store (dsp.audioFrogFX.croakActivity);
}

//==============================================================================
void TollivaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = apvts.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void TollivaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);

    // Whatever the block held, a rejected one too: the host may have taken its values for ours.
    reportValuesToLv2Host();
}

void TollivaneAudioProcessor::reportValuesToLv2Host()
{
    if (wrapperType != wrapperType_LV2)
        return;

    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

void TollivaneAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    auto restored = tollivane::state::readBlock (data, sizeInBytes, apvts.state.getType());

    if (! restored.isValid())
        return;

    // A parameter's child must hold a finite number: one that holds anything else is dropped,
    // as if the block did not name that parameter. The number goes into the tree as a number,
    // within float range, so that JUCE never reads the text itself. The children are taken off
    // from the end and put back, so that dropping many of them stays linear.
    std::vector<juce::ValueTree> children;
    children.reserve (static_cast<size_t> (restored.getNumChildren()));

    while (restored.getNumChildren() > 0)
    {
        children.push_back (restored.getChild (restored.getNumChildren() - 1));
        restored.removeChild (restored.getNumChildren() - 1, nullptr);
    }

    for (auto child = children.rbegin(); child != children.rend(); ++child)
    {
        if (apvts.getParameter (child->getProperty ("id").toString()) != nullptr && child->hasProperty ("value"))
        {
            const auto text = child->getProperty ("value").toString();
            const auto number = tollivane::state::readFiniteNumber ({ text.toRawUTF8(), text.getNumBytesAsUTF8() });

            if (! number)
                continue;

            const auto floatMax = static_cast<double> (std::numeric_limits<float>::max());
            child->setProperty ("value", std::clamp (*number, -floatMax, floatMax), nullptr);
        }

        restored.appendChild (*child, nullptr);
    }

    // A parameter the block does not mention keeps its value: give it a child holding the
    // current value, or the tree would reset it to its default when adding one itself.
    for (auto* parameter : getParameters())
    {
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            if (! restored.getChildWithProperty ("id", withId->paramID).isValid())
            {
                juce::ValueTree child ("PARAM");
                child.setProperty ("id", withId->paramID, nullptr);
                child.setProperty ("value", withId->convertFrom0to1 (withId->getValue()), nullptr);
                restored.appendChild (child, nullptr);
            }
        }
    }

    apvts.replaceState (restored);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TollivaneAudioProcessor();
}
