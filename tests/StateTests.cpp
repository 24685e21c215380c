#include "TestHelpers.h"

#include "engine/StateBlock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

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

// A block in the saved-state wrapper around arbitrary bytes, which need not be valid UTF-8.
juce::MemoryBlock blockFromBytes (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock blockFromText (const juce::String& text)
{
    return blockFromBytes (text.toStdString());
}

juce::uint32 readLength (const juce::MemoryBlock& block)
{
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4);
}

std::string textOf (const juce::MemoryBlock& block)
{
    return std::string (static_cast<const char*> (block.getData()) + 8, readLength (block));
}

bool isAccepted (const void* data, size_t size)
{
    return tollivane::state::readBlock (data, (int) size, juce::Identifier ("Parameters")).isValid();
}

// Restores a block from an exact-size heap copy (so a read one byte too far is caught) on a
// thread of its own, so that a restore that never returns fails the test instead of hanging it.
void restoreWithinDeadline (TollivaneAudioProcessor& processor, const void* data, size_t size)
{
    juce::HeapBlock<char> copy (size == 0 ? 1 : size);
    std::memcpy (copy.get(), data, size);

    std::promise<void> done;
    auto finished = done.get_future();
    std::thread restorer ([&] {
        processor.setStateInformation (copy.get(), (int) size);
        done.set_value();
    });

    if (finished.wait_for (std::chrono::seconds (60)) != std::future_status::ready)
    {
        ADD_FAILURE() << "setStateInformation did not return within 60 s";
        std::fflush (stdout);
        std::fflush (stderr);
        std::_Exit (1);
    }

    restorer.join();
}

void restoreWithinDeadline (TollivaneAudioProcessor& processor, const juce::MemoryBlock& block)
{
    restoreWithinDeadline (processor, block.getData(), block.getSize());
}

// What must hold for any block: a rejected block changes no parameter; an accepted one leaves
// only finite values and saves as a block that restores those same values, both into another
// processor and into the same one. Returns whether the block was accepted.
bool expectSafeRestore (TollivaneAudioProcessor& processor, TollivaneAudioProcessor& other,
                        const void* data, size_t size, const std::string& name)
{
    const auto before = snapshot (processor);
    const auto accepted = isAccepted (data, size);

    restoreWithinDeadline (processor, data, size);
    const auto after = snapshot (processor);

    for (auto* id : parameterIds)
    {
        EXPECT_TRUE (std::isfinite (after.at (id))) << id << " in " << name;
        EXPECT_TRUE (std::isfinite (processor.apvts.getParameter (id)->getValue())) << id << " in " << name;
    }

    if (! accepted)
    {
        EXPECT_EQ (after, before) << "rejected, yet changed: " << name;
        return false;
    }

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    EXPECT_TRUE (isAccepted (saved.getData(), saved.getSize())) << "its save is rejected: " << name;

    restoreWithinDeadline (other, saved);
    EXPECT_EQ (snapshot (other), after) << "its save restores other values: " << name;

    restoreWithinDeadline (processor, saved);
    EXPECT_EQ (snapshot (processor), after) << "its save changes the values: " << name;
    return true;
}

bool expectSafeRestore (TollivaneAudioProcessor& processor, TollivaneAudioProcessor& other,
                        const juce::MemoryBlock& block, const std::string& name)
{
    return expectSafeRestore (processor, other, block.getData(), block.getSize(), name);
}

std::string repeated (const std::string& text, int times)
{
    std::string result;
    result.reserve (text.size() * (size_t) times);
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

// A root holding `frogAmount` 0.4 and an element with `count` attributes.
std::string documentWithAttributes (int count)
{
    std::string attributes;
    for (int i = 0; i < count; ++i)
        attributes += " a" + std::to_string (i) + "=\"\"";
    return "<Parameters><PARAM id=\"frogAmount\" value=\"0.4\"/><x" + attributes + "/></Parameters>";
}

// A root holding `frogAmount` 0.4 and `depth` nested elements beneath it, plus the root itself.
std::string nestedDocument (int depth)
{
    return "<Parameters><PARAM id=\"frogAmount\" value=\"0.4\"/>" + repeated ("<a>", depth - 1)
           + repeated ("</a>", depth - 1) + "</Parameters>";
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

// Every prefix of a valid block, and many random mutations of one, as bytes and as XML text:
// read without touching memory outside the block (run under the sanitizers in CI), in bounded
// time; a rejected block changes no parameter, an accepted one leaves only finite values and
// saves as a block that restores the same values.
TEST (SavedState, TruncatedBlocksAreRejectedUntilTheirTextIsComplete)
{
    TollivaneAudioProcessor source;
    setNonDefaults (source);
    juce::MemoryBlock valid;
    source.getStateInformation (valid);
    const auto saved = snapshot (source);

    TollivaneAudioProcessor processor;
    TollivaneAudioProcessor other;
    const auto untouched = snapshot (processor);

    // Up to the last byte of the text, the root element is not closed yet.
    for (size_t size = 0; size < valid.getSize() - 1; ++size)
    {
        EXPECT_FALSE (expectSafeRestore (processor, other, valid.getData(), size, "prefix")) << size;
        EXPECT_EQ (snapshot (processor), untouched) << size;
    }

    // Without its zero byte, and whole.
    for (auto size : { valid.getSize() - 1, valid.getSize() })
    {
        EXPECT_TRUE (expectSafeRestore (processor, other, valid.getData(), size, "complete")) << size;
        EXPECT_EQ (snapshot (processor), saved) << size;
    }
}

TEST (SavedState, MutatedBytesAreHandledSafely)
{
    TollivaneAudioProcessor source;
    setNonDefaults (source);
    juce::MemoryBlock valid;
    source.getStateInformation (valid);

    TollivaneAudioProcessor processor;
    TollivaneAudioProcessor other;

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

        expectSafeRestore (processor, other, mutated.data(), mutated.size(), "byte round " + std::to_string (round));

        if (testing::Test::HasFailure())
            return;
    }
}

// Edits that stay close to XML: inserted processing instructions, comments, references and
// markup, cut or overlong UTF-8, replaced numbers, repeated attributes, nesting and cuts.
TEST (SavedState, MutatedXmlTextIsHandledSafely)
{
    TollivaneAudioProcessor source;
    setNonDefaults (source);
    juce::MemoryBlock valid;
    source.getStateInformation (valid);
    const auto validText = textOf (valid);

    const std::vector<std::string> fragments = {
        "<?x?>", "<?x", "?>", "<?xml version=\"1.0\"?>", "<!--c-->", "<!--", "-->", "<!---->",
        "&amp;", "&lt;", "&quot;", "&#x41;", "&#65;", "&#x", "&#", "&", ";", "&#x10FFFF;", "&#x110000;",
        "&#xD800;", "&#0;", "&#x1F438;", "&undeclared;", "<![CDATA[x]]>", "<![CDATA[", "]]>",
        "<!DOCTYPE Parameters>", "<!DOCTYPE Parameters [<!ENTITY e \"0.3\">]>", "&e;",
        "\xE2", "\xE2\x82", "\xE2\x82\xAC", "\xC0\xAF", "\xC1\x81", "\xE0\x80\x80", "\xF0\x80\x80\x80",
        "\xF4\x90\x80\x80", "\xED\xA0\x80", "\xFF", "\xF0\x9F\x90\xB8", std::string (1, '\0'),
        "<a>", "</a>", "<a/>", "<PARAM id=\"audioMix\" value=\"0.7\"/>", "<PARAM id=\"frogAmount\"/>",
        " value=\"0.7\"", " id=\"audioMix\"", " x=\"1\"", "\"", "'", "<", ">", "/", "=", " ", "\t", "\n",
        "</Parameters>", "<Parameters>", "garbage", "\r\n",
    };

    const std::vector<std::string> numbers = {
        "nan", "NaN", "-nan", "inf", "-inf", "infinity", "1e9999999999", "-1e9999999999", "1e-9999999999",
        "1e308", "1e309", "3.4e38", "3.5e38", "-3.5e38", "1e39", "4.9e-324", "1e-400", "-0", "0x10", "0x1p-2",
        " 0.5 ", "+0.3", "--1", "+-1", "0.3.4", "", " ", "1e", "1e+", ".5", "5.", ".", "00000.1", "1,5", "½",
        "0.5abc", "12", "-18", "24", "120", "1E1", "1e-5", "0.0001", "999999999999999999999999999999", "7",
    };

    TollivaneAudioProcessor processor;
    TollivaneAudioProcessor other;

    std::mt19937 random (5678);
    auto below = [&] (size_t n) { return std::uniform_int_distribution<size_t> (0, n - 1) (random); };
    const int depths[] = { 2, 10, tollivane::state::maximumDepth - 1, tollivane::state::maximumDepth,
                           tollivane::state::maximumDepth + 1, 1000 };

    int accepted = 0;
    const int rounds = 3000;

    for (int round = 0; round < rounds; ++round)
    {
        auto text = validText;
        const auto edits = 1 + below (3);

        for (size_t edit = 0; edit < edits; ++edit)
        {
            switch (below (6))
            {
                case 0: case 1: // insert a fragment anywhere
                    text.insert (below (text.size() + 1), fragments[below (fragments.size())]);
                    break;

                case 2: // replace the text of one value
                {
                    const auto at = text.find ("value=\"", below (text.size()));
                    if (at == std::string::npos)
                        break;
                    const auto begin = at + 7;
                    const auto end = text.find ('"', begin);
                    if (end != std::string::npos)
                        text.replace (begin, end - begin, numbers[below (numbers.size())]);
                    break;
                }

                case 3: // repeat an attribute inside its element
                {
                    const auto at = text.find (" value=\"", below (text.size()));
                    if (at == std::string::npos)
                        break;
                    const auto end = text.find ('"', at + 8);
                    if (end != std::string::npos)
                        text.insert (end + 1, text.substr (at, end + 1 - at));
                    break;
                }

                case 4: // nest a stretch of the text
                {
                    const auto depth = depths[below (std::size (depths))] - 1;
                    const auto begin = below (text.size() + 1);
                    const auto end = begin + below (text.size() + 1 - begin);
                    text.insert (end, repeated ("</a>", depth));
                    text.insert (begin, repeated ("<a>", depth));
                    break;
                }

                default: // cut the text, possibly inside a multi-byte character
                    text = text.substr (0, below (text.size() + 1)) + (below (2) == 0 ? "" : "\xE2\x82");
                    break;
            }
        }

        if (expectSafeRestore (processor, other, blockFromBytes (text), "text round " + std::to_string (round)))
            ++accepted;

        if (testing::Test::HasFailure())
        {
            ADD_FAILURE() << "text: " << text;
            return;
        }
    }

    // The stage must reach both outcomes often enough to be worth running.
    EXPECT_GT (accepted, rounds / 10);
    EXPECT_LT (accepted, rounds - rounds / 10);
}

// Each block that fuzzing setStateInformation found to hang, read out of bounds, crash or
// poison the plug-in, with what it does now.
TEST (SavedState, BlocksFoundByFuzzing)
{
    enum class Outcome { rejected, accepted };

    const std::string frog = "<PARAM id=\"frogAmount\" value=\"0.4\"/>";

    const struct
    {
        const char* name;
        std::string text;
        Outcome outcome;
        std::map<juce::String, float> values; // those the block sets; every other one keeps its value
    } cases[] = {
        { "processing instruction before text (hung)", "<Parameters><?x?>t</Parameters>", Outcome::accepted, {} },
        { "processing instruction before text, with a value (hung)", "<Parameters><?x?>t" + frog + "</Parameters>",
          Outcome::accepted, { { "frogAmount", 0.4f } } },
        { "text cut inside a UTF-8 sequence (read past the end)", "<Parameters>x\xE2", Outcome::rejected, {} },
        { "text cut inside a UTF-8 sequence, after a value", "<Parameters>" + frog + "x\xE2", Outcome::rejected, {} },
        { "unfinished character reference (read past the end)", "<Parameters>&#x", Outcome::rejected, {} },
        { "unfinished character reference, after a value", "<Parameters>" + frog + "&#x", Outcome::rejected, {} },
        { "30,000 nested elements (stack overflow)",
          "<Parameters>" + frog + repeated ("<a>", 30000) + repeated ("</a>", 30000) + "</Parameters>",
          Outcome::rejected, {} },
        { "nesting at the depth limit", nestedDocument (tollivane::state::maximumDepth), Outcome::accepted,
          { { "frogAmount", 0.4f } } },
        { "nesting one deeper than the limit", nestedDocument (tollivane::state::maximumDepth + 1), Outcome::rejected, {} },
        { "attributes up to the limit", documentWithAttributes (tollivane::state::maximumAttributes), Outcome::accepted,
          { { "frogAmount", 0.4f } } },
        { "one attribute more than the limit", documentWithAttributes (tollivane::state::maximumAttributes + 1),
          Outcome::rejected, {} },
        { "100,000 attributes on one element (took minutes)", documentWithAttributes (100000), Outcome::rejected, {} },
        { "NaN (poisoned the output)",
          "<Parameters><PARAM id=\"frogAmount\" value=\"nan\"/><PARAM id=\"audioMix\" value=\"0.2\"/></Parameters>",
          Outcome::accepted, { { "audioMix", 0.2f } } },
        { "infinity", "<Parameters><PARAM id=\"glideTimeMs\" value=\"inf\"/><PARAM id=\"audioMix\" value=\"-inf\"/></Parameters>",
          Outcome::accepted, {} },
        { "exponent overflow (undefined behaviour)",
          "<Parameters><PARAM id=\"audioMix\" value=\"1e9999999999\"/>" + frog + "</Parameters>",
          Outcome::accepted, { { "frogAmount", 0.4f } } },
        { "negative exponent overflow", "<Parameters><PARAM id=\"audioMix\" value=\"-1e9999999999\"/></Parameters>",
          Outcome::accepted, {} },
        { "exponent underflow is zero", "<Parameters><PARAM id=\"audioMix\" value=\"1e-9999999999\"/></Parameters>",
          Outcome::accepted, { { "audioMix", 0.0f } } },
        { "beyond float range is clamped", "<Parameters><PARAM id=\"audioMix\" value=\"1e300\"/></Parameters>",
          Outcome::accepted, { { "audioMix", 1.0f } } },
        { "duplicate attribute (did not survive its save)",
          "<Parameters><PARAM id=\"audioMix\" value=\"0.2\" value=\"0.7\"/>" + frog + "</Parameters>",
          Outcome::rejected, {} },
        { "overlong UTF-8 in a tag name (did not survive its save)",
          "<Parameters>" + frog + "<x\xC1\x81/></Parameters>", Outcome::rejected, {} },
        { "overlong UTF-8 zero in a tag name", "<Parameters>" + frog + "<x\xC0\x80/></Parameters>", Outcome::rejected, {} },
        { "overlong three-byte UTF-8 in a tag name", "<Parameters>" + frog + "<x\xE0\x80\xAF/></Parameters>",
          Outcome::rejected, {} },
        { "overlong UTF-8 in the root tag", "<Parameters\xC1\x81>" + frog + "</Parameters\xC1\x81>", Outcome::rejected, {} },
        { "surrogate in UTF-8", "<Parameters>" + frog + "<x\xED\xA0\x80/></Parameters>", Outcome::rejected, {} },
        { "value given as a base64 attribute too",
          "<Parameters><PARAM id=\"audioMix\" base64:value=\"4.AAAAAA\" value=\"0.2\"/></Parameters>",
          Outcome::accepted, { { "audioMix", 0.2f } } },
        // Forms that a restore has always accepted.
        { "text after the root element is ignored", "<Parameters>" + frog + "</Parameters><<\xFF&#x", Outcome::accepted,
          { { "frogAmount", 0.4f } } },
        { "the text ends at its first zero byte", "<Parameters>" + frog + "</Parameters>" + std::string (1, '\0') + "<x",
          Outcome::accepted, { { "frogAmount", 0.4f } } },
        { "a document type without entities", "<!DOCTYPE Parameters><Parameters>" + frog + "</Parameters>",
          Outcome::accepted, { { "frogAmount", 0.4f } } },
        { "comments, character references and CDATA",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <!--a--><Parameters><![CDATA[<x>]]>&amp;"
          "<PARAM id=\"frog&#x41;mount\" value=\"&#x31;\"/><PARAM id=\"frogAmount\" value=\" 0.4 \"/></Parameters>",
          Outcome::accepted, { { "frogAmount", 0.4f } } },
        { "another declared encoding is still read as UTF-8",
          "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Parameters><PARAM id=\"audioMix\" value=\"0.2\" "
          "label=\"\xC3\xA9\xF0\x9F\x90\xB8\"/></Parameters>", Outcome::accepted, { { "audioMix", 0.2f } } },
        { "any letter case of the root", "<pArAmEtErS>" + frog + "</pArAmEtErS>", Outcome::accepted,
          { { "frogAmount", 0.4f } } },
        { "unknown and nested children", "<Parameters><x id=\"frogAmount\" value=\"0.4\"><PARAM id=\"audioMix\" "
          "value=\"0.2\"/></x><PARAM id=\"nothing\" value=\"nan\"/></Parameters>", Outcome::accepted,
          { { "frogAmount", 0.4f } } },
        { "a parameter without a value takes its default", "<Parameters><PARAM id=\"audioMix\"/></Parameters>",
          Outcome::accepted, { { "audioMix", 0.85f } } },
        { "the last of two children for one parameter wins",
          "<Parameters><PARAM id=\"audioMix\" value=\"0.2\"/><PARAM id=\"audioMix\" value=\"0.7\"/></Parameters>",
          Outcome::accepted, { { "audioMix", 0.7f } } },
        { "a child whose value is no number counts as absent",
          "<Parameters><PARAM id=\"audioMix\" value=\"0.2\"/><PARAM id=\"audioMix\" value=\"0.7x\"/></Parameters>",
          Outcome::accepted, { { "audioMix", 0.2f } } },
        // Forms that a restore has always rejected, and the forms that carry entities.
        { "an unclosed root", "<Parameters>" + frog, Outcome::rejected, {} },
        { "another root", "<State>" + frog + "</State>", Outcome::rejected, {} },
        { "only a declaration", "<?xml version=\"1.0\"?>", Outcome::rejected, {} },
        { "declared entities are refused",
          "<!DOCTYPE Parameters [<!ENTITY v \"0.4\">]><Parameters><PARAM id=\"frogAmount\" value=\"&v;\"/></Parameters>",
          Outcome::rejected, {} },
        { "nested entities are refused",
          "<!DOCTYPE Parameters [<!ENTITY a \"&b;&b;\"><!ENTITY b \"&c;&c;\"><!ENTITY c \"x\">]><Parameters>&a;</Parameters>",
          Outcome::rejected, {} },
        { "an undeclared entity", "<Parameters>" + frog + "&e;</Parameters>", Outcome::rejected, {} },
    };

    for (const auto& c : cases)
    {
        TollivaneAudioProcessor processor;
        setNonDefaults (processor);
        TollivaneAudioProcessor other;

        auto expected = snapshot (processor);
        for (const auto& [id, value] : c.values)
            expected[id] = value;

        const auto block = blockFromBytes (c.text);
        EXPECT_EQ (expectSafeRestore (processor, other, block, c.name), c.outcome == Outcome::accepted) << c.name;

        const auto after = snapshot (processor);
        for (auto* id : parameterIds)
            EXPECT_FLOAT_EQ (after.at (id), expected.at (id)) << id << " in " << c.name;
    }
}

// The same for every parameter: a value that is not a finite number leaves it as it was.
TEST (SavedState, NonFiniteValuesLeaveEveryParameterAsItWas)
{
    TollivaneAudioProcessor processor;
    setNonDefaults (processor);
    TollivaneAudioProcessor other;
    const auto before = snapshot (processor);

    for (auto* id : parameterIds)
    {
        for (auto* value : { "nan", "-nan", "inf", "-inf", "1e9999999999", "-1e9999999999", "", "x" })
        {
            const auto text = std::string ("<Parameters><PARAM id=\"") + id + "\" value=\"" + value + "\"/></Parameters>";
            EXPECT_TRUE (expectSafeRestore (processor, other, blockFromBytes (text), text));
            EXPECT_EQ (snapshot (processor), before) << text;
        }
    }
}

TEST (SavedState, NumbersAreReadStrictly)
{
    using tollivane::state::readFiniteNumber;

    const struct
    {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        { "0", 0.0 }, { "1", 1.0 }, { "-3", -3.0 }, { "+0.25", 0.25 }, { "0.85", 0.85 }, { "12", 12.0 },
        { ".5", 0.5 }, { "5.", 5.0 }, { "1e-05", 1.0e-5 }, { "2.5E+2", 250.0 }, { " \t\r\n0.5 \n", 0.5 },
        { "0000.001", 0.001 }, { "1e308", 1.0e308 }, { "1e-400", 0.0 }, { "-1e-400", -0.0 },
        { "0.000000000000000000000000000000000000000000000000000000000001e-9999999999", 0.0 },
        { "nan", std::nullopt }, { "NaN", std::nullopt }, { "inf", std::nullopt }, { "-inf", std::nullopt },
        { "infinity", std::nullopt }, { "1e309", std::nullopt }, { "1e9999999999", std::nullopt },
        { "-1e9999999999", std::nullopt }, { "100000000000000000000000000000e999999", std::nullopt },
        { "", std::nullopt }, { " ", std::nullopt }, { ".", std::nullopt }, { "-", std::nullopt },
        { "+-1", std::nullopt }, { "--1", std::nullopt }, { "1e", std::nullopt }, { "1e+", std::nullopt },
        { "e5", std::nullopt }, { "0x10", std::nullopt }, { "0x1p-2", std::nullopt }, { "1,5", std::nullopt },
        { "0.5abc", std::nullopt }, { "0.3.4", std::nullopt }, { "1 2", std::nullopt }, { "\xC2\xBD", std::nullopt },
        { "\xC2\xA0" "1", std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readFiniteNumber (c.text), c.value) << '"' << c.text << '"';

    EXPECT_TRUE (std::signbit (*readFiniteNumber ("-1e-400")));
    EXPECT_EQ (readFiniteNumber (std::string_view ("0.5\0" "1", 5)), std::nullopt);
}
