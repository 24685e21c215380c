#include "StateBlock.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#if ! (defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L)
 #include <clocale>
 #include <cstdlib>
 #if defined(__APPLE__)
  #include <xlocale.h>
 #endif
#endif

static_assert (sizeof (XML_Char) == 1, "expat must hand over UTF-8 text");

namespace tollivane::state
{
namespace
{
//==============================================================================
// Builds the tree from expat's events: an explicit stack of open elements, no recursion.
struct TreeBuilder
{
    XML_Parser parser = nullptr;
    std::vector<juce::ValueTree> open;
    juce::ValueTree root;
    bool refused = false;
    bool rootClosed = false;

    bool stopped() const noexcept { return refused || rootClosed; }

    void refuse() noexcept
    {
        refused = true;
        XML_StopParser (parser, XML_FALSE);
    }

    static juce::String text (const XML_Char* utf8)
    {
        // expat hands over complete, well-formed UTF-8 without zero characters.
        return juce::String::fromUTF8 (utf8);
    }

    static void XMLCALL startElement (void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        auto& builder = *static_cast<TreeBuilder*> (userData);

        if (builder.stopped())
            return;

        auto numAttributes = 0;

        for (auto* attribute = attributes; *attribute != nullptr; attribute += 2)
            ++numAttributes;

        if (builder.open.size() >= static_cast<size_t> (maximumDepth) || numAttributes > maximumAttributes)
        {
            builder.refuse();
            return;
        }

        try
        {
            juce::ValueTree element (juce::Identifier (text (name)));

            // expat has already refused a repeated attribute name.
            for (auto* attribute = attributes; *attribute != nullptr; attribute += 2)
                element.setProperty (juce::Identifier (text (attribute[0])), text (attribute[1]), nullptr);

            if (builder.open.empty())
                builder.root = element;
            else
                builder.open.back().appendChild (element, nullptr);

            builder.open.push_back (std::move (element));
        }
        catch (...)
        {
            // Nothing may unwind through expat's C frames.
            builder.refuse();
        }
    }

    static void XMLCALL endElement (void* userData, const XML_Char*)
    {
        auto& builder = *static_cast<TreeBuilder*> (userData);

        // expat may still report the end of an empty element after a stop.
        if (builder.stopped() || builder.open.empty())
            return;

        builder.open.pop_back();

        if (builder.open.empty())
        {
            // Whatever follows the root element is ignored: stop reading here.
            builder.rootClosed = true;
            XML_StopParser (builder.parser, XML_FALSE);
        }
    }

    // A state block never declares entities. Refusing every declaration keeps out entity
    // expansion altogether (amplification, and expat's recursion on nested entities).
    static void XMLCALL entityDeclaration (void* userData, const XML_Char*, int, const XML_Char*, int,
                                           const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
    {
        auto& builder = *static_cast<TreeBuilder*> (userData);

        if (! builder.stopped())
            builder.refuse();
    }
};

struct ParserDeleter
{
    void operator() (XML_Parser parser) const noexcept { XML_ParserFree (parser); }
};

juce::ValueTree parseDocument (const char* text, int numBytes)
{
    // The block's text is UTF-8 whatever the document's own declaration says.
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));

    if (parser == nullptr)
        return {};

    TreeBuilder builder;
    builder.parser = parser.get();

    XML_SetUserData (parser.get(), &builder);
    XML_SetElementHandler (parser.get(), TreeBuilder::startElement, TreeBuilder::endElement);
    XML_SetEntityDeclHandler (parser.get(), TreeBuilder::entityDeclaration);
    XML_SetParamEntityParsing (parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    XML_Parse (parser.get(), text, numBytes, XML_TRUE);

    // Success is the root element closing: the parse itself then ends as stopped.
    if (builder.refused || ! builder.rootClosed)
        return {};

    return builder.root;
}

bool isAsciiDigit (char c) noexcept { return c >= '0' && c <= '9'; }

bool isNumberSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

#if ! (defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L)
// Without std::from_chars for doubles: strtod in the "C" locale, on text already checked.
std::optional<double> convertCheckedNumber (const char* begin, const char* end)
{
    static const locale_t cLocale = newlocale (LC_NUMERIC_MASK, "C", static_cast<locale_t> (0));

    if (cLocale == static_cast<locale_t> (0))
        return {};

    const std::string copy (begin, end);
    char* parsedEnd = nullptr;
    const auto value = strtod_l (copy.c_str(), &parsedEnd, cLocale);

    // Overflow gives HUGE_VAL, refused below; underflow gives zero or a subnormal value.
    if (parsedEnd != copy.c_str() + copy.size())
        return {};

    return value;
}
#endif

std::string_view trimNumberSpace (std::string_view text) noexcept
{
    while (! text.empty() && isNumberSpace (text.front()))
        text.remove_prefix (1);

    while (! text.empty() && isNumberSpace (text.back()))
        text.remove_suffix (1);

    return text;
}

// Takes an optional '+' or '-' off the front; true for '-'.
bool takeSign (std::string_view& text) noexcept
{
    if (text.empty() || (text.front() != '+' && text.front() != '-'))
        return false;

    const auto negative = text.front() == '-';
    text.remove_prefix (1);
    return negative;
}

// A decimal number that has passed the scan: its sign, the text after the sign, and the
// decimal order of its first non-zero digit, which tells an overflow from an underflow.
struct ScannedDecimal
{
    bool negative = false;
    std::string_view magnitude;
    bool seenNonZero = false;
    long long order = 0;
};

// Takes the digits and the optional fraction off the front; false when there is no digit.
bool takeMantissa (std::string_view& text, ScannedDecimal& number) noexcept
{
    long long digits = 0;

    for (; ! text.empty() && isAsciiDigit (text.front()); text.remove_prefix (1), ++digits)
    {
        if (number.seenNonZero)
            ++number.order;
        else if (text.front() != '0')
            number.seenNonZero = true, number.order = 1;
    }

    if (! text.empty() && text.front() == '.')
    {
        text.remove_prefix (1);

        for (; ! text.empty() && isAsciiDigit (text.front()); text.remove_prefix (1), ++digits)
        {
            if (! number.seenNonZero)
            {
                if (text.front() != '0')
                    number.seenNonZero = true;
                else
                    --number.order;
            }
        }
    }

    return digits > 0;
}

// Takes an optional exponent off the front and adds it to the order; false for an exponent
// without digits. The exponent saturates, so that a long run of digits cannot overflow it.
bool takeExponent (std::string_view& text, ScannedDecimal& number) noexcept
{
    if (text.empty() || (text.front() != 'e' && text.front() != 'E'))
        return true;

    text.remove_prefix (1);
    const auto negative = takeSign (text);

    long long exponent = 0;
    const auto lengthBeforeDigits = text.size();

    for (; ! text.empty() && isAsciiDigit (text.front()); text.remove_prefix (1))
        exponent = std::min (exponent * 10 + (text.front() - '0'), 1000000000LL);

    if (text.size() == lengthBeforeDigits)
        return false;

    number.order += negative ? -exponent : exponent;
    return true;
}

// The whole text as a sign, digits with an optional fraction and an optional exponent.
std::optional<ScannedDecimal> scanDecimal (std::string_view text) noexcept
{
    ScannedDecimal number;
    number.negative = takeSign (text);
    number.magnitude = text;

    if (! takeMantissa (text, number) || ! takeExponent (text, number) || ! text.empty())
        return {};

    return number;
}

// The value of a scanned number's magnitude; a magnitude too small for a double is zero.
std::optional<double> convertMagnitude (const ScannedDecimal& number)
{
    const auto* const begin = number.magnitude.data();
    const auto* const end = begin + number.magnitude.size();

   #if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    double value = 0.0;
    const auto [parsedEnd, error] = std::from_chars (begin, end, value, std::chars_format::general);

    if (error == std::errc::result_out_of_range)
    {
        // Too small for a double is zero; too large is no finite number.
        if (! number.seenNonZero || number.order > 0)
            return {};

        return 0.0;
    }

    if (error != std::errc() || parsedEnd != end)
        return {};

    return value;
   #else
    return convertCheckedNumber (begin, end);
   #endif
}
} // namespace

//==============================================================================
juce::ValueTree readBlock (const void* data, int sizeInBytes, const juce::Identifier& rootType)
{
    if (data == nullptr || sizeInBytes < blockHeaderSize + 1)
        return {};

    const auto* bytes = static_cast<const uint8_t*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != blockMagic)
        return {};

    const auto length = static_cast<int32_t> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (length <= 0)
        return {};

    // The length is cut to the bytes present.
    return readDocument (reinterpret_cast<const char*> (bytes + blockHeaderSize),
                         std::min (length, sizeInBytes - blockHeaderSize), rootType);
}

juce::ValueTree readDocument (const char* text, int numBytes, const juce::Identifier& rootType)
{
    if (text == nullptr || numBytes <= 0)
        return {};

    // The text ends at its first zero byte.
    auto textSize = numBytes;

    if (const auto* zero = static_cast<const char*> (std::memchr (text, 0, static_cast<size_t> (textSize))))
        textSize = static_cast<int> (zero - text);

    if (textSize == 0)
        return {};

    auto root = parseDocument (text, textSize);

    if (! root.isValid() || ! root.getType().toString().equalsIgnoreCase (rootType.toString()))
        return {};

    return root;
}

std::optional<double> readFiniteNumber (std::string_view text)
{
    const auto number = scanDecimal (trimNumberSpace (text));

    if (! number)
        return {};

    const auto magnitude = convertMagnitude (*number);

    if (! magnitude || ! std::isfinite (*magnitude))
        return {};

    return number->negative ? -*magnitude : *magnitude;
}
} // namespace tollivane::state
