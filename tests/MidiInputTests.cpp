// The standalone processor opens every MIDI input device itself. Machines without a MIDI system
// (no ALSA sequencer in a container or on CI) list no devices, so nothing about the opening
// could be seen there. This program is linked with JUCE's MidiInput calls wrapped (the linker's
// --wrap), so the tests choose which devices exist and which of them open, and see every call
// the processor makes on them, in order.
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <map>
#include <new>
#include <string>
#include <vector>

namespace
{
struct FakeDevice
{
    std::string id;
    bool opens;
};

struct FakeMidiSystem
{
    std::vector<FakeDevice> devices;
    std::vector<std::string> calls;
    std::vector<juce::MidiInputCallback*> callbacks;
    std::map<const juce::MidiInput*, std::string> inputs;

    void reset (std::vector<FakeDevice> newDevices)
    {
        devices = std::move (newDevices);
        calls.clear();
        callbacks.clear();
    }

    std::string idOf (const juce::MidiInput* input) const
    {
        const auto found = inputs.find (input);
        return found != inputs.end() ? found->second : "an input it never opened";
    }
};

FakeMidiSystem midiSystem;
} // namespace

// The wrapped calls. An opened input is raw storage that is never constructed: the processor
// only starts, stops and destroys it, and those calls are wrapped too.
juce::Array<juce::MidiDeviceInfo> fakeAvailableDevices() asm ("__wrap__ZN4juce9MidiInput19getAvailableDevicesEv");
std::unique_ptr<juce::MidiInput> fakeOpenDevice (const juce::String&, juce::MidiInputCallback*) asm (
    "__wrap__ZN4juce9MidiInput10openDeviceERKNS_6StringEPNS_17MidiInputCallbackE");
void fakeStart (juce::MidiInput*) asm ("__wrap__ZN4juce9MidiInput5startEv");
void fakeStop (juce::MidiInput*) asm ("__wrap__ZN4juce9MidiInput4stopEv");
void fakeDestroy (juce::MidiInput*) asm ("__wrap__ZN4juce9MidiInputD1Ev");

juce::Array<juce::MidiDeviceInfo> fakeAvailableDevices()
{
    midiSystem.calls.push_back ("list");
    juce::Array<juce::MidiDeviceInfo> list;
    for (const auto& device : midiSystem.devices)
        list.add ({ "MIDI " + juce::String (device.id), juce::String (device.id) });
    return list;
}

std::unique_ptr<juce::MidiInput> fakeOpenDevice (const juce::String& identifier, juce::MidiInputCallback* callback)
{
    const auto id = identifier.toStdString();
    midiSystem.calls.push_back ("open " + id);
    midiSystem.callbacks.push_back (callback);

    for (const auto& device : midiSystem.devices)
    {
        if (device.id == id && device.opens)
        {
            auto* input = static_cast<juce::MidiInput*> (::operator new (sizeof (juce::MidiInput)));
            midiSystem.inputs[input] = id;
            return std::unique_ptr<juce::MidiInput> (input);
        }
    }

    return nullptr;
}

void fakeStart (juce::MidiInput* input) { midiSystem.calls.push_back ("start " + midiSystem.idOf (input)); }
void fakeStop (juce::MidiInput* input) { midiSystem.calls.push_back ("stop " + midiSystem.idOf (input)); }

void fakeDestroy (juce::MidiInput* input)
{
    midiSystem.calls.push_back ("destroy " + midiSystem.idOf (input));
    midiSystem.inputs.erase (input);
}

namespace
{
struct StandaloneProcessor
{
    StandaloneProcessor()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        processor = std::make_unique<TollivaneAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    }

    std::unique_ptr<TollivaneAudioProcessor> processor;
};

using Calls = std::vector<std::string>;
} // namespace

TEST (MidiInputs, EveryDeviceIsTriedOnceAtTheFirstStandalonePrepareAndClosedAtTheEnd)
{
    midiSystem.reset ({ { "a", true }, { "b", false }, { "c", true } });
    StandaloneProcessor standalone;
    auto& processor = *standalone.processor;
    EXPECT_TRUE (midiSystem.calls.empty());

    processor.prepareToPlay (44100.0, 512);
    EXPECT_EQ (midiSystem.calls, (Calls { "list", "open a", "start a", "open b", "open c", "start c" }));
    EXPECT_EQ (midiSystem.callbacks, (std::vector<juce::MidiInputCallback*> (3, &processor)));
    EXPECT_TRUE (processor.midiInputsOpened);
    ASSERT_EQ (processor.openedMidiInputs.size(), 2u);
    EXPECT_EQ (midiSystem.idOf (processor.openedMidiInputs[0].get()), "a");
    EXPECT_EQ (midiSystem.idOf (processor.openedMidiInputs[1].get()), "c");

    // Later preparations and releases open nothing more and keep the inputs running.
    midiSystem.calls.clear();
    processor.releaseResources();
    processor.prepareToPlay (48000.0, 256);
    processor.prepareToPlay (96000.0, 64);
    EXPECT_TRUE (midiSystem.calls.empty());
    EXPECT_EQ (processor.openedMidiInputs.size(), 2u);

    // Stopped in list order, then destroyed last first.
    standalone.processor.reset();
    EXPECT_EQ (midiSystem.calls, (Calls { "stop a", "stop c", "destroy c", "destroy a" }));
    EXPECT_TRUE (midiSystem.inputs.empty());
}

TEST (MidiInputs, ADeviceThatAppearsLaterWaitsForTheNextProcessor)
{
    midiSystem.reset ({});
    StandaloneProcessor first;
    first.processor->prepareToPlay (44100.0, 512);
    EXPECT_EQ (midiSystem.calls, (Calls { "list" }));
    EXPECT_TRUE (first.processor->midiInputsOpened);

    midiSystem.reset ({ { "late", true } });
    first.processor->prepareToPlay (44100.0, 512);
    EXPECT_TRUE (midiSystem.calls.empty());
    EXPECT_TRUE (first.processor->openedMidiInputs.empty());

    // As after "Reset to default state": a new processor opens what is there now.
    StandaloneProcessor second;
    second.processor->prepareToPlay (44100.0, 512);
    EXPECT_EQ (midiSystem.calls, (Calls { "list", "open late", "start late" }));
    EXPECT_EQ (second.processor->openedMidiInputs.size(), 1u);
}

TEST (MidiInputs, NeverOpenedOutsideTheStandaloneWrapper)
{
    midiSystem.reset ({ { "a", true } });
    TollivaneAudioProcessor processor;
    ASSERT_NE (processor.wrapperType, juce::AudioProcessor::wrapperType_Standalone);

    processor.prepareToPlay (44100.0, 512);
    EXPECT_TRUE (midiSystem.calls.empty());
    EXPECT_FALSE (processor.midiInputsOpened);
    EXPECT_TRUE (processor.openedMidiInputs.empty());
}
