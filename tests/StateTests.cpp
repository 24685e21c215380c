#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using tollivane::test::plainValue;
using tollivane::test::setPlainValue;

namespace
{
const char* const parameterIds[] = { "inputMode", "bendAmount", "frogAmount", "lofiAmount",
                                     "pitchDirt", "glideTimeMs", "audioInputGainDb", "audioAutoLevel",
                                     "audioSensitivity", "audioMix", "audioWarble", "outputGainDb" };

std::map<juce::String, float> snapshot (TollivaneAudioProcessor& processor)
{
    std::map<juce::String, float> values;
    for (auto* id : parameterIds)
        values[id] = plainValue (processor, id);
    return values;
}

// A processor whose every parameter is away from its default, so a restore that touched
// anything would show.
void setNonDefaults (TollivaneAudioProcessor& processor)
{
    setPlainValue (processor, "inputMode", 0.0f);
    setPlainValue (processor, "bendAmount", 3.5f);
    setPlainValue (processor, "frogAmount", 0.75f);
    setPlainValue (processor, "lofiAmount", 0.5f);
    setPlainValue (processor, "pitchDirt", 0.9f);
    setPlainValue (processor, "glideTimeMs", 88.8f);
    setPlainValue (processor, "audioInputGainDb", -7.5f);
    setPlainValue (processor, "audioAutoLevel", 0.0f);
    setPlainValue (processor, "audioSensitivity", 0.1f);
    setPlainValue (processor, "audioMix", 0.3f);
    setPlainValue (processor, "audioWarble", 0.6f);
    setPlainValue (processor, "outputGainDb", 6.0f);
}

juce::MemoryBlock blockFromXml (const juce::String& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
    return block;
}

// A block in the saved-state wrapper around arbitrary text.
juce::MemoryBlock blockFromText (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::uint32 readLength (const juce::MemoryBlock& block)
{
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4);
}
} // namespace

TEST (SavedState, FreshBlockLayoutAndDefaults)
{
    TollivaneAudioProcessor processor;
    juce::MemoryBlock block;
    processor.getStateInformation (block);

    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const char*> (block.getData());
    EXPECT_EQ (juce::String (bytes, 4), "VC2!");
    EXPECT_EQ (readLength (block) + 9, block.getSize());
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 (bytes + 8), readLength (block));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters>"));
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), 12);

    const std::map<juce::String, double> defaults = {
        { "inputMode", 1.0 }, { "bendAmount", 12.0 }, { "frogAmount", 0.0 }, { "lofiAmount", 0.25 },
        { "pitchDirt", 0.25 }, { "glideTimeMs", 6.0 }, { "audioInputGainDb", 0.0 }, { "audioAutoLevel", 1.0 },
        { "audioSensitivity", 0.5 }, { "audioMix", 0.85 }, { "audioWarble", 0.25 }, { "outputGainDb", -3.0 },
    };

    for (auto* child : xml->getChildIterator())
    {
        EXPECT_TRUE (child->hasTagName ("PARAM"));
        const auto id = child->getStringAttribute ("id");
        ASSERT_EQ (defaults.count (id), 1u) << id;
        EXPECT_NEAR (child->getDoubleAttribute ("value"), defaults.at (id), 1.0e-6) << id;
    }
}

TEST (SavedState, OverwritesALargerBlockCompletely)
{
    TollivaneAudioProcessor processor;
    juce::MemoryBlock block (100000, true);
    processor.getStateInformation (block);
    EXPECT_EQ (readLength (block) + 9, block.getSize());
}

TEST (SavedState, RoundTripRestoresEveryParameter)
{
    TollivaneAudioProcessor source;
    setNonDefaults (source);
    juce::MemoryBlock block;
    source.getStateInformation (block);

    TollivaneAudioProcessor target;
    target.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (snapshot (target), snapshot (source));
}

TEST (SavedState, RejectedBlocksChangeNothing)
{
    TollivaneAudioProcessor processor;
    setNonDefaults (processor);
    const auto before = snapshot (processor);

    TollivaneAudioProcessor fresh;
    juce::MemoryBlock valid;
    fresh.getStateInformation (valid);
    const auto* validBytes = static_cast<const char*> (valid.getData());

    auto withLength = [&] (juce::int32 length) {
        juce::MemoryBlock b (valid);
        auto v = juce::ByteOrder::swapIfBigEndian ((juce::uint32) length);
        b.copyFrom (&v, 4, 4);
        return b;
    };

    auto otherMagic = valid;
    static_cast<char*> (otherMagic.getData())[0] = 'W';

    const struct
    {
        const char* name;
        juce::MemoryBlock block;
    } cases[] = {
        { "other magic", otherMagic },
        { "zero length", withLength (0) },
        { "negative length", withLength (-5) },
        { "not xml", blockFromText ("hello <Parameters") },
        { "other root tag", blockFromXml ("<State><PARAM id=\"frogAmount\" value=\"0.1\"/></State>") },
    };

    for (const auto& c : cases)
    {
        processor.setStateInformation (c.block.getData(), (int) c.block.getSize());
        EXPECT_EQ (snapshot (processor), before) << c.name;
    }

    for (int size = 0; size <= 8; ++size)
    {
        processor.setStateInformation (validBytes, size);
        EXPECT_EQ (snapshot (processor), before) << size;
    }

    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (snapshot (processor), before);
}

TEST (SavedState, RootTagIsComparedWithoutCaseAndMissingParametersKeepTheirValues)
{
    TollivaneAudioProcessor processor;
    setPlainValue (processor, "glideTimeMs", 50.0f);

    const auto block = blockFromXml ("<parameters><PARAM id=\"frogAmount\" value=\"0.4\"/>"
                                     "<PARAM id=\"inputMode\" value=\"0\"/><PARAM id=\"unknown\" value=\"3\"/></parameters>");
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_FLOAT_EQ (plainValue (processor, "frogAmount"), 0.4f);
    EXPECT_FLOAT_EQ (plainValue (processor, "inputMode"), 0.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, "glideTimeMs"), 50.0f);
}

TEST (SavedState, LengthLongerThanTheBlockIsCutToTheBytesPresent)
{
    TollivaneAudioProcessor source;
    setPlainValue (source, "audioMix", 0.125f);
    juce::MemoryBlock block;
    source.getStateInformation (block);

    auto v = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x7fffffff);
    block.copyFrom (&v, 4, 4);

    TollivaneAudioProcessor target;
    target.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (plainValue (target, "audioMix"), 0.125f);
}

// Every prefix of a valid block, and many random mutations of one, must be read without
// touching memory outside the block (run under the sanitizers in CI) and leave the
// parameters either as they were or as some well-formed restore set them.
TEST (SavedState, TruncatedAndMutatedBlocksAreHandledSafely)
{
    TollivaneAudioProcessor source;
    setNonDefaults (source);
    juce::MemoryBlock valid;
    source.getStateInformation (valid);

    const auto saved = snapshot (source);

    TollivaneAudioProcessor processor;
    const auto untouched = snapshot (processor);

    for (size_t size = 0; size < valid.getSize() - 1; ++size)
    {
        // An exact-size heap copy, so reading one byte too far is caught.
        juce::HeapBlock<char> copy (size == 0 ? 1 : size);
        std::memcpy (copy.get(), valid.getData(), size);
        processor.setStateInformation (copy.get(), (int) size);

        // The parser may accept a document cut inside its closing tags; then the values
        // restored are the saved ones, never anything else.
        for (const auto& [id, value] : snapshot (processor))
            EXPECT_TRUE (value == untouched.at (id) || value == saved.at (id)) << id << " at size " << size;
    }

    std::mt19937 random (1234);
    std::uniform_int_distribution<size_t> position (0, valid.getSize() - 1);
    std::uniform_int_distribution<int> byte (0, 255);

    for (int round = 0; round < 2000; ++round)
    {
        std::vector<char> mutated (static_cast<const char*> (valid.getData()),
                                   static_cast<const char*> (valid.getData()) + valid.getSize());
        const auto flips = 1 + round % 6;
        for (int i = 0; i < flips; ++i)
            mutated[position (random)] = static_cast<char> (byte (random));
        if (round % 3 == 0)
            mutated.resize (position (random));

        juce::HeapBlock<char> copy (mutated.size() + 1);
        std::memcpy (copy.get(), mutated.data(), mutated.size());
        processor.setStateInformation (copy.get(), (int) mutated.size());

        for (auto* id : parameterIds)
        {
            auto* param = processor.apvts.getParameter (id);
            const auto value = param->getValue();
            ASSERT_TRUE (value >= 0.0f && value <= 1.0f) << id << " after round " << round;
        }
    }
}
