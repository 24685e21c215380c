#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <optional>
#include <string_view>

// Reading a saved state block without trusting it: the header is checked here,
// the XML text is parsed by expat, and the tree is built from expat's events.
namespace tollivane::state
{
constexpr uint32_t blockMagic = 0x21324356; // "VC2!", little-endian
constexpr int blockHeaderSize = 8;

// Elements nested deeper than this are refused: a valid block nests two deep (the root and
// its "PARAM" children), and nothing built from an accepted block recurses deeper than this.
constexpr int maximumDepth = 256;

// An element with more attributes than this is refused: a valid block's elements hold two at
// most, and JUCE's property sets search linearly, so that one element with many thousands of
// attributes would take minutes to read and to save.
constexpr int maximumAttributes = 256;

// The tree held by a saved state block, or an invalid tree when the block does not qualify:
// fewer than 9 bytes, another magic, a length of 0 or less, text that is not a well-formed
// XML document (expat's rules; a document that declares entities is refused too), nesting
// deeper than maximumDepth, an element with more than maximumAttributes attributes, or a root
// tag other than rootType in any letter case. The text is the first min(length, size - 8)
// bytes from offset 8, up to its first zero byte; whatever follows the root element is
// ignored. Every attribute becomes a string property and every element a child tree, in
// document order; text, comments and processing instructions are dropped. Reads no byte
// outside [data, data + sizeInBytes).
juce::ValueTree readBlock (const void* data, int sizeInBytes, const juce::Identifier& rootType);

// The tree of an XML document given as UTF-8 text, read by the rules of readBlock (no block
// header: the text is the numBytes bytes given, up to its first zero byte), or an invalid tree.
juce::ValueTree readDocument (const char* text, int numBytes, const juce::Identifier& rootType);

// A decimal number, strictly: optional ASCII spaces, tabs, CRs or LFs around an optional sign,
// digits with an optional fraction, and an optional exponent; at least one digit before the
// exponent. Anything else, and a number too large for a double, gives no value; a number too
// small for one gives zero of its sign. Does not depend on the C locale.
std::optional<double> readFiniteNumber (std::string_view text);
} // namespace tollivane::state
