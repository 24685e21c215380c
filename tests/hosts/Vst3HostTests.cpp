// The built VST3 bundles, loaded through JUCE's own VST3 hosting, the way a host sees them: the
// plug-in's code runs behind the VST3 interfaces only.

#include "editor/DisplayConnectionGuard.h"
#include "tests/PrivateDisplay.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct Deliverable
{
    const char* name;
    const char* binaryDirectory; // the bundle's Contents/<architecture> folder
    bool isInstrument;
    float inputModeDefault; // normalised
};

void PrintTo (const Deliverable& d, std::ostream* os)
{
    *os << d.name;
}

const Deliverable synth { "Tollivane Synth", TOLLIVANE_SYNTH_VST3_BINARY_DIR, true, 1.0f };
const Deliverable fx { "Tollivane FX", TOLLIVANE_FX_VST3_BINARY_DIR, false, 0.0f };

struct ParameterInfo
{
    const char* id;
    const char* name;
    const char* units; // what a host shows beside the value
};

const std::vector<ParameterInfo> parameters {
    { "inputMode", "Input Mode", "" },         { "bendAmount", "Bend Amount", "st" },
    { "frogAmount", "Frog Amount", "" },       { "lofiAmount", "Lo-fi Amount", "" },
    { "pitchDirt", "Pitch Dirt", "" },         { "glideTimeMs", "Glide Time", "ms" },
    { "audioInputGainDb", "Input", "dB" },     { "audioAutoLevel", "Auto Level", "" },
    { "audioSensitivity", "Sensitivity", "" }, { "audioMix", "Mix", "" },
    { "audioWarble", "Warp", "" },             { "outputGainDb", "Output Gain", "dB" },
};

// The VST3 parameter ID a host sees for a string ID: h = h * 31 + code point with 32-bit
// wrap-around, then bit 31 cleared.
juce::uint32 expectedParameterId (const juce::String& id)
{
    juce::uint32 h = 0;

    for (auto p = id.getCharPointer(); ! p.isEmpty();)
        h = h * 31u + static_cast<juce::uint32> (p.getAndAdvance());

    return h & 0x7fffffffu;
}

juce::File bundleOf (const Deliverable& d)
{
    return juce::File (d.binaryDirectory).getParentDirectory().getParentDirectory();
}

std::unique_ptr<juce::PluginDescription> describe (const Deliverable& d)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundleOf (d).getFullPathName());

    if (types.size() != 1)
        return nullptr;

    return std::make_unique<juce::PluginDescription> (*types[0]);
}

std::unique_ptr<juce::AudioPluginInstance> load (const Deliverable& d)
{
    const auto description = describe (d);

    if (description == nullptr)
        return nullptr;

    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*description, sampleRate, blockSize, error);

    if (instance == nullptr)
        ADD_FAILURE() << "loading " << d.name << " failed: " << error;

    return instance;
}

juce::HostedAudioProcessorParameter* parameter (juce::AudioPluginInstance& instance, const char* id)
{
    for (int i = 0; i < static_cast<int> (parameters.size()); ++i)
        if (juce::String (parameters[(size_t) i].id) == id)
            return instance.getHostedParameter (i);

    return nullptr;
}

// The saved state block inside the host's VST3 state: the component's part, as the plug-in wrote it.
juce::MemoryBlock componentState (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock block;

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
            block.fromBase64Encoding (component->getAllSubText());

    return block;
}

std::unique_ptr<juce::XmlElement> stateXml (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

const juce::XmlElement* savedParameter (const juce::XmlElement& state, const char* id)
{
    for (auto* param : state.getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == id)
            return param;

    return nullptr;
}

double savedValue (const juce::XmlElement& state, const char* id)
{
    auto* param = savedParameter (state, id);
    return param != nullptr && param->hasAttribute ("value") ? param->getDoubleAttribute ("value") : std::nan ("");
}

double rms (const float* samples, int count)
{
    double sum = 0.0;

    for (int i = 0; i < count; ++i)
        sum += (double) samples[i] * samples[i];

    return count > 0 ? std::sqrt (sum / count) : 0.0;
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;

    return true;
}

// Runs the whole signal through the plug-in block by block, in place, with MIDI events given
// as (sample position, message) pairs.
void process (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& signal,
              const std::vector<std::pair<int, juce::MidiMessage>>& events = {})
{
    juce::AudioBuffer<float> block (signal.getNumChannels(), blockSize);

    for (int start = 0; start < signal.getNumSamples(); start += blockSize)
    {
        const auto length = juce::jmin (blockSize, signal.getNumSamples() - start);
        block.setSize (signal.getNumChannels(), length, false, false, true);

        for (int c = 0; c < signal.getNumChannels(); ++c)
            block.copyFrom (c, 0, signal, c, start, length);

        juce::MidiBuffer midi;

        for (const auto& [position, message] : events)
            if (position >= start && position < start + length)
                midi.addEvent (message, position - start);

        instance.processBlock (block, midi);

        for (int c = 0; c < signal.getNumChannels(); ++c)
            signal.copyFrom (c, start, block, c, 0, length);
    }
}

//==============================================================================
class Vst3Deliverable : public ::testing::TestWithParam<Deliverable>
{
};

TEST_P (Vst3Deliverable, HostSeesNameKindAndMidi)
{
    const auto& d = GetParam();
    const auto description = describe (d);
    ASSERT_NE (description, nullptr) << "no single VST3 plug-in in " << bundleOf (d).getFullPathName();

    EXPECT_EQ (description->name, d.name);
    EXPECT_EQ (description->manufacturerName, "Tollivane");
    EXPECT_EQ (description->isInstrument, d.isInstrument);
    EXPECT_EQ (description->numInputChannels, d.isInstrument ? 0 : 2);
    EXPECT_EQ (description->numOutputChannels, 2);

    const auto instance = load (d);
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), d.name);
    EXPECT_EQ (instance->acceptsMidi(), d.isInstrument);
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_EQ (instance->getBusCount (true), d.isInstrument ? 0 : 1);
    EXPECT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getLatencySamples(), 0);
}

TEST_P (Vst3Deliverable, TwelveParametersInOrderWithHashedIdsAndUnits)
{
    const auto& d = GetParam();
    const auto instance = load (d);
    ASSERT_NE (instance, nullptr);

    // The twelve, then the bypass parameter that JUCE's VST3 wrapper adds for every plug-in, and
    // for the instrument the wrapper's stand-ins for MIDI controllers, which VST3 carries as
    // parameters: 130 (128 controllers, aftertouch, pitch bend) on each of 16 channels.
    const auto& hosted = instance->getParameters();
    const auto controllerParameters = d.isInstrument ? 16 * 130 : 0;
    ASSERT_EQ (hosted.size(), 13 + controllerParameters);

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        auto* param = instance->getHostedParameter ((int) i);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getName (100), parameters[i].name) << "parameter " << i;
        EXPECT_EQ (param->getLabel(), parameters[i].units) << parameters[i].id;
        EXPECT_EQ (param->getParameterID(), juce::String (expectedParameterId (parameters[i].id)))
            << parameters[i].id;
        EXPECT_TRUE (param->isAutomatable()) << parameters[i].id;
    }

    EXPECT_EQ (hosted[12]->getName (100), "Bypass");

    for (int i = 13; i < hosted.size(); ++i)
    {
        EXPECT_TRUE (hosted[i]->getName (100).startsWith ("MIDI CC ")) << hosted[i]->getName (100);
        EXPECT_FALSE (hosted[i]->isAutomatable()) << hosted[i]->getName (100);
    }
    EXPECT_FLOAT_EQ (parameter (*instance, "inputMode")->getDefaultValue(), d.inputModeDefault);
    EXPECT_FLOAT_EQ (parameter (*instance, "inputMode")->getValue(), d.inputModeDefault);
}

INSTANTIATE_TEST_SUITE_P (Deliverables, Vst3Deliverable, ::testing::Values (synth, fx),
                          [] (const auto& p) { return p.param.isInstrument ? "Synth" : "FX"; });

//==============================================================================
struct LayoutCase
{
    const char* description;
    juce::AudioChannelSet input; // ignored for the instrument, which has no input bus
    juce::AudioChannelSet output;
    bool accepted;
};

void checkLayouts (const Deliverable& d, const std::vector<LayoutCase>& cases)
{
    const auto instance = load (d);
    ASSERT_NE (instance, nullptr);
    const auto original = instance->getBusesLayout();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        auto layout = original;

        if (! layout.inputBuses.isEmpty())
            layout.inputBuses.getReference (0) = c.input;

        layout.outputBuses.getReference (0) = c.output;

        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), c.accepted);
        EXPECT_EQ (instance->setBusesLayout (layout), c.accepted);
        EXPECT_EQ (instance->getBusesLayout() == layout, c.accepted);

        if (! c.accepted)
        {
            EXPECT_TRUE (instance->getBusesLayout() == original) << "a refused layout changed the buses";
        }

        ASSERT_TRUE (instance->setBusesLayout (original));
    }
}

TEST (Vst3BusLayouts, InstrumentPlaysIntoMonoOrStereoOnly)
{
    using S = juce::AudioChannelSet;
    checkLayouts (synth, {
        { "stereo out", {}, S::stereo(), true },
        { "mono out", {}, S::mono(), true },
        { "three channels out", {}, S::createLCR(), false },
        { "quadraphonic out", {}, S::quadraphonic(), false },
        { "5.1 out", {}, S::create5point1(), false },
    });
}

TEST (Vst3BusLayouts, EffectTakesAsManyChannelsAsItGives)
{
    using S = juce::AudioChannelSet;
    checkLayouts (fx, {
        { "mono to mono", S::mono(), S::mono(), true },
        { "stereo to stereo", S::stereo(), S::stereo(), true },
        { "mono to stereo", S::mono(), S::stereo(), false },
        { "stereo to mono", S::stereo(), S::mono(), false },
        { "three to three channels", S::createLCR(), S::createLCR(), false },
        { "5.1 to 5.1", S::create5point1(), S::create5point1(), false },
        { "stereo to 5.1", S::stereo(), S::create5point1(), false },
    });
}

//==============================================================================
TEST (Vst3State, BlockSavedByOneDeliverableRestoresInTheOther)
{
    const auto effect = load (fx);
    const auto instrument = load (synth);
    ASSERT_NE (effect, nullptr);
    ASSERT_NE (instrument, nullptr);

    // Values away from every default, set the way a host automates them.
    const std::vector<std::pair<const char*, float>> effectValues {
        { "frogAmount", 0.7f }, { "audioMix", 0.3f }, { "glideTimeMs", 0.5f }, { "outputGainDb", 0.25f },
    };

    for (const auto& [id, value] : effectValues)
        parameter (*effect, id)->setValueNotifyingHost (value);

    juce::MemoryBlock effectState;
    effect->getStateInformation (effectState);

    // The component's state is the saved state block ("VC2!", the XML's length N, the XML, a
    // zero byte), followed by the wrapper's own data, which ends in "JUCEPrivateData".
    const auto component = componentState (effectState);
    ASSERT_GE (component.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (component.getData()), 4), "VC2!");
    const auto xmlLength = (size_t) juce::ByteOrder::littleEndianInt (component.begin() + 4);
    ASSERT_LE (xmlLength + 9, component.getSize());
    EXPECT_EQ (component[8 + xmlLength], 0);
    const juce::String privateMark ("JUCEPrivateData");
    EXPECT_EQ (juce::String::fromUTF8 (component.begin() + component.getSize() - (size_t) privateMark.length(),
                                       privateMark.length()),
               privateMark);

    const juce::MemoryBlock block (component.getData(), xmlLength + 9);
    const auto saved = stateXml (block);
    ASSERT_NE (saved, nullptr);
    EXPECT_TRUE (saved->hasTagName ("Parameters"));
    EXPECT_EQ (saved->getNumChildElements(), 12);
    for (const auto& p : parameters)
        EXPECT_NE (savedParameter (*saved, p.id), nullptr) << p.id;

    // In each parameter's own units.
    EXPECT_EQ (savedValue (*saved, "inputMode"), 0.0);
    EXPECT_EQ (savedValue (*saved, "bendAmount"), 12.0);
    EXPECT_NEAR (savedValue (*saved, "frogAmount"), 0.7, 1.0e-6);
    EXPECT_NEAR (savedValue (*saved, "audioMix"), 0.3, 1.0e-6);
    EXPECT_NEAR (savedValue (*saved, "glideTimeMs"), 28.0, 1.0e-4);
    EXPECT_NEAR (savedValue (*saved, "outputGainDb"), -15.0, 1.0e-4);

    // Into the instrument: every value carries over, the effect's "Audio" input mode included.
    instrument->setStateInformation (effectState.getData(), (int) effectState.getSize());

    for (size_t i = 0; i < parameters.size(); ++i)
        EXPECT_FLOAT_EQ (instrument->getHostedParameter ((int) i)->getValue(),
                         effect->getHostedParameter ((int) i)->getValue())
            << parameters[i].id;

    juce::MemoryBlock instrumentState;
    instrument->getStateInformation (instrumentState);
    const auto resaved = stateXml (componentState (instrumentState));
    ASSERT_NE (resaved, nullptr);

    for (const auto& p : parameters)
        EXPECT_EQ (savedValue (*resaved, p.id), savedValue (*saved, p.id)) << p.id;

    // And back: the instrument's own changes reach the effect.
    parameter (*instrument, "pitchDirt")->setValueNotifyingHost (0.9f);
    parameter (*instrument, "inputMode")->setValueNotifyingHost (1.0f);
    instrument->getStateInformation (instrumentState);
    effect->setStateInformation (instrumentState.getData(), (int) instrumentState.getSize());

    EXPECT_FLOAT_EQ (parameter (*effect, "pitchDirt")->getValue(), 0.9f);
    EXPECT_FLOAT_EQ (parameter (*effect, "inputMode")->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (parameter (*effect, "frogAmount")->getValue(), 0.7f);
}

//==============================================================================
class Vst3SynthSound : public ::testing::TestWithParam<int>
{
};

TEST_P (Vst3SynthSound, NotePlaysAndStopsAfterItsRelease)
{
    const auto channels = GetParam();
    const auto instance = load (synth);
    ASSERT_NE (instance, nullptr);

    auto layout = instance->getBusesLayout();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::canonicalChannelSet (channels);
    ASSERT_TRUE (instance->setBusesLayout (layout));
    instance->prepareToPlay (sampleRate, blockSize);

    const auto held = (int) (0.4 * sampleRate);
    const auto total = held + (int) (2.5 * sampleRate);
    juce::AudioBuffer<float> before (channels, (int) (0.2 * sampleRate));
    before.clear();
    process (*instance, before);
    EXPECT_EQ (before.getMagnitude (0, before.getNumSamples()), 0.0f) << "sound before any note";

    juce::AudioBuffer<float> out (channels, total);
    out.clear();
    process (*instance, out, { { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
                               { held, juce::MidiMessage::noteOff (1, 60) } });
    instance->releaseResources();

    ASSERT_TRUE (allFinite (out));
    const auto heldStart = (int) (0.05 * sampleRate);
    EXPECT_GT (rms (out.getReadPointer (0, heldStart), held - heldStart), 3.0e-3) << "the note is not heard";

    for (int c = 1; c < channels; ++c)
        for (int i = 0; i < total; ++i)
            ASSERT_EQ (out.getSample (c, i), out.getSample (0, i)) << "channel " << c << ", sample " << i;

    // Well after the release every voice has ended.
    const auto quietStart = held + (int) (2.0 * sampleRate);
    EXPECT_LT (out.getMagnitude (quietStart, total - quietStart), 1.0e-4f) << "the note never stops";
}

INSTANTIATE_TEST_SUITE_P (Outputs, Vst3SynthSound, ::testing::Values (2, 1),
                          [] (const auto& p) { return p.param == 2 ? "Stereo" : "Mono"; });

//==============================================================================
// A voice-like test signal: a 140 Hz buzz of eight harmonics in syllables of a quarter second.
juce::AudioBuffer<float> voiceLikeInput (int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);

    for (int i = 0; i < samples; ++i)
    {
        const auto t = i / sampleRate;
        const auto syllable = std::fmod (t, 0.25);
        const auto envelope = syllable < 0.18 ? std::sin (juce::MathConstants<double>::pi * syllable / 0.18) : 0.0;
        double buzz = 0.0;

        for (int h = 1; h <= 8; ++h)
            buzz += std::sin (2.0 * juce::MathConstants<double>::pi * 140.0 * h * t) / h;

        for (int c = 0; c < channels; ++c)
            buffer.setSample (c, i, (float) (0.25 * envelope * buzz));
    }

    return buffer;
}

class Vst3EffectSound : public ::testing::TestWithParam<int>
{
};

TEST_P (Vst3EffectSound, InputBecomesTheFrogVoice)
{
    const auto channels = GetParam();
    const auto instance = load (fx);
    ASSERT_NE (instance, nullptr);

    const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
    auto layout = instance->getBusesLayout();
    layout.inputBuses.getReference (0) = set;
    layout.outputBuses.getReference (0) = set;
    ASSERT_TRUE (instance->setBusesLayout (layout));
    instance->prepareToPlay (sampleRate, blockSize);

    const auto input = voiceLikeInput (channels, (int) (2.0 * sampleRate));
    auto out = input;
    process (*instance, out);
    instance->releaseResources();

    ASSERT_TRUE (allFinite (out));

    // Leave the first half second to the automatic level.
    const auto from = (int) (0.5 * sampleRate);
    const auto count = out.getNumSamples() - from;

    for (int c = 0; c < channels; ++c)
    {
        SCOPED_TRACE ("channel " + std::to_string (c));
        const auto* dry = input.getReadPointer (c, from);
        const auto* wet = out.getReadPointer (c, from);
        const auto dryRms = rms (dry, count);
        const auto wetRms = rms (wet, count);
        EXPECT_GT (wetRms, 1.0e-3) << "silent";
        EXPECT_GT (wetRms, 0.05 * dryRms) << "silent";
        EXPECT_LT (out.getMagnitude (c, from, count), 4.0f);

        // The part of the output that no scaled copy of the input explains.
        double cross = 0.0, dryEnergy = 0.0, wetEnergy = 0.0;

        for (int i = 0; i < count; ++i)
        {
            cross += (double) dry[i] * wet[i];
            dryEnergy += (double) dry[i] * dry[i];
            wetEnergy += (double) wet[i] * wet[i];
        }

        const auto unexplained = (wetEnergy - cross * cross / dryEnergy) / wetEnergy;
        EXPECT_GT (unexplained, 0.1) << "the output is the input, scaled";
    }
}

INSTANTIATE_TEST_SUITE_P (Layouts, Vst3EffectSound, ::testing::Values (2, 1),
                          [] (const auto& p) { return p.param == 2 ? "Stereo" : "Mono"; });

//==============================================================================
using tollivane::testing::PrivateDisplay;

double processorSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// Both plug-ins in one host process, each with a connection to the display that the host process
// had when they loaded. The display then dies: both must go on playing, spend nothing on the dead
// connection, give an editor when asked, and unload.
TEST (Vst3DisplayLoss, BothPlugInsPlayOnAndUnloadAfterTheirDisplayGoes)
{
    PrivateDisplay display;
    ASSERT_FALSE (display.name.empty()) << "Xvfb did not start";

    const juce::String hostDisplay (std::getenv ("DISPLAY"));
    setenv ("DISPLAY", display.name.c_str(), 1);
    auto synthInstance = load (synth);
    auto fxInstance = load (fx);
    // The host's own windows stay on the host's display.
    setenv ("DISPLAY", hostDisplay.toRawUTF8(), 1);
    ASSERT_NE (synthInstance, nullptr);
    ASSERT_NE (fxInstance, nullptr);

    // A JUCE host has a connection of its own too, where its JUCE opened one: guarded the same way.
    const tollivane::DisplayConnectionGuard hostGuard (true);

    synthInstance->prepareToPlay (sampleRate, blockSize);
    fxInstance->prepareToPlay (sampleRate, blockSize);
    display.end();

    // Three seconds in real time, as a host's audio thread plays them, with a note every half second.
    const auto blocks = (int) (3.0 * sampleRate / blockSize);
    const auto blocksPerNote = (int) (0.5 * sampleRate / blockSize);
    const auto blockDuration = std::chrono::duration<double> (blockSize / sampleRate);
    const auto input = voiceLikeInput (2, blocks * blockSize);
    juce::AudioBuffer<float> synthOut (2, blockSize), fxOut (2, blockSize);
    double synthEnergy = 0.0, fxEnergy = 0.0;
    bool finite = true;

    const auto processorStart = processorSeconds();
    const auto wallStart = std::chrono::steady_clock::now();

    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer notes;

        if (b % blocksPerNote == 0)
            notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        else if (b % blocksPerNote == blocksPerNote / 2)
            notes.addEvent (juce::MidiMessage::noteOff (1, 60), 0);

        synthOut.clear();
        synthInstance->processBlock (synthOut, notes);

        juce::MidiBuffer none;
        for (int c = 0; c < 2; ++c)
            fxOut.copyFrom (c, 0, input, c, b * blockSize, blockSize);
        fxInstance->processBlock (fxOut, none);

        finite = finite && allFinite (synthOut) && allFinite (fxOut);
        synthEnergy += std::pow (rms (synthOut.getReadPointer (0), blockSize), 2.0);
        fxEnergy += std::pow (rms (fxOut.getReadPointer (0), blockSize), 2.0);
        std::this_thread::sleep_until (wallStart + (b + 1) * blockDuration);
    }

    const auto wallSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
    const auto processorShare = (processorSeconds() - processorStart) / wallSeconds;

    EXPECT_TRUE (finite);
    EXPECT_GT (std::sqrt (synthEnergy / blocks), 3.0e-3) << "the synth fell silent";
    EXPECT_GT (std::sqrt (fxEnergy / blocks), 3.0e-3) << "the effect fell silent";
    // A loop spinning on the dead connection takes a whole core; a loaded machine can lift the
    // host's own share past a quarter.
    EXPECT_LT (processorShare, 0.5) << "the process used " << processorShare << " of a core";

    // Asking for an editor afterwards must not crash. (Here the host's window stays off its own
    // display: JUCE's hosting side, outside a JUCE application, has no X error handler of its own.)
    for (auto* instance : { synthInstance.get(), fxInstance.get() })
    {
        const std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        EXPECT_NE (editor, nullptr);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    }

    // Unloading must not wait on the dead connection: a hang ends the test with a message.
    std::atomic<bool> unloaded { false };
    std::thread watchdog ([&unloaded]
    {
        for (int i = 0; i < 200 && ! unloaded; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (100));

        if (! unloaded)
        {
            std::fputs ("FAIL: unloading the plug-ins hangs after their display went\n", stderr);
            std::_Exit (1);
        }
    });
    synthInstance.reset();
    fxInstance.reset();
    unloaded = true;
    watchdog.join();
}

// Releasing the last instance of a plug-in closes its display connection after the processor has
// gone: a display that dies meanwhile, as at the end of a desktop session, must not end the host.
// The server is killed at moments from before the releases start to a few milliseconds after,
// both plug-ins and the Synth alone; the host must live through every one.
TEST (Vst3DisplayLoss, HostLivesWhenTheDisplayDiesWhileThePlugInsAreReleased)
{
    const juce::String hostDisplay (std::getenv ("DISPLAY"));
    const int moments[] { -2000, -500, 0, 200, 500, 1000, 1500, 2000, 3000, 5000 }; // microseconds

    for (const bool withEffect : { true, false })
    {
        for (const auto moment : moments)
        {
            SCOPED_TRACE (juce::String (withEffect ? "both" : "the Synth alone") + ", killed at "
                          + juce::String (moment) + " us");
            PrivateDisplay display;
            ASSERT_FALSE (display.name.empty()) << "Xvfb did not start";

            setenv ("DISPLAY", display.name.c_str(), 1);
            std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
            instances.push_back (load (synth));
            if (withEffect)
                instances.push_back (load (fx));
            setenv ("DISPLAY", hostDisplay.toRawUTF8(), 1);

            juce::AudioBuffer<float> buffer (2, blockSize);
            for (auto& instance : instances)
            {
                ASSERT_NE (instance, nullptr);
                instance->prepareToPlay (sampleRate, blockSize);
                juce::MidiBuffer midi;
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
                buffer.clear();
                instance->processBlock (buffer, midi);
                instance->releaseResources();
            }

            const auto pause = std::chrono::microseconds (std::abs (moment));
            std::thread killer ([&display, moment, pause]
            {
                if (moment >= 0)
                    std::this_thread::sleep_for (pause);
                display.end();
            });

            if (moment < 0)
            {
                killer.join();
                std::this_thread::sleep_for (pause);
            }

            instances.clear();

            if (killer.joinable())
                killer.join();
        }
    }
}
} // namespace

// VST3 plug-ins are created, asked for their state and given it back on the message thread.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
