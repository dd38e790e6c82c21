#include "StateXml.h"

#include <cstring>

namespace
{
/** Whether text is UTF-8 as RFC 3629 defines it, up to its end or a zero byte. JUCE's own check lets
    overlong forms such as C1 B2 through, which its reader decodes and its writer then mangles into a
    chunk it refuses to read back; its reader also trusts a lead byte's count of the bytes that
    follow it, so a sequence cut short at the end sends the XML parser past the end of the chunk. */
bool isStrictUtf8 (const char* text, int length)
{
    const auto* bytes = reinterpret_cast<const juce::uint8*> (text);

    for (auto i = 0; i < length && bytes[i] != 0;)
    {
        const auto lead = bytes[i];
        auto extra = 0;
        juce::uint8 lowest = 0x80, highest = 0xbf; // the range of the byte after the lead

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            lowest = lead == 0xe0 ? 0xa0 : 0x80; // no overlong forms
            highest = lead == 0xed ? 0x9f : 0xbf; // no surrogates
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3;
            lowest = lead == 0xf0 ? 0x90 : 0x80; // no overlong forms
            highest = lead == 0xf4 ? 0x8f : 0xbf; // nothing beyond U+10FFFF
        }
        else
            return false;

        if (length - i <= extra)
            return false;

        for (auto k = 1; k <= extra; ++k)
        {
            const auto next = bytes[i + k];

            if (next < (k == 1 ? lowest : 0x80) || next > (k == 1 ? highest : 0xbf))
                return false;
        }

        i += extra + 1;
    }

    return true;
}

/** Whether JUCE can read a number from the text without overflowing its own counters: it builds the
    exponent as an int digit by digit, so "1e9999999999" is undefined behaviour there. A text longer
    than any number we write, or with an exponent of more than six digits, is not a usable number. */
bool isReadableNumber (const juce::String& text)
{
    if (text.length() > 64)
        return false;

    const auto exponent = text.indexOfAnyOf ("eE");

    if (exponent < 0)
        return true;

    auto p = text.getCharPointer() + exponent + 1;

    if (*p == '+' || *p == '-')
        ++p;

    auto digits = 0;

    for (; p.isDigit(); ++p)
        ++digits;

    return digits <= 6;
}

/** Drops every value attribute JUCE could not read safely; a missing value counts as no value. */
void dropUnreadableValues (juce::XmlElement& element)
{
    if (element.hasAttribute ("value") && !isReadableNumber (element.getStringAttribute ("value")))
        element.removeAttribute ("value");

    for (auto* child : element.getChildIterator())
        dropUnreadableValues (*child);
}

/** An attribute named twice is not XML; JUCE keeps both, the tree would play the first and save the
    last, so the project would reopen with another value than the one that played. */
bool repeatsAnAttribute (const juce::XmlElement& element)
{
    for (auto i = 1; i < element.getNumAttributes(); ++i)
        for (auto j = 0; j < i; ++j)
            if (element.getAttributeName (i) == element.getAttributeName (j))
                return true;

    for (auto* child : element.getChildIterator())
        if (repeatsAnAttribute (*child))
            return true;

    return false;
}

/** Whether JUCE's parser can be trusted with the structure of a text. It recurses once per level of
    nesting, so a few hundred kilobytes of nested elements overflow the host's stack; it loops for
    ever on a processing instruction followed by text inside an element ("<P><?x?>N"); and the
    entities of a document type declaration can build elements the text does not show. So a text
    has at most 1024 places where an element may open (every '<' counts, wherever it stands, so the
    bound holds however damaged the text is; a state has 25 elements), no document type declaration,
    and no processing instruction but the XML declaration it may start with. */
bool hasParsableStructure (const char* text, int length)
{
    constexpr auto maximumElements = 1024;

    auto start = 0; // where the XML declaration may stand: after a byte order mark and white space
    if (length >= 3 && std::memcmp (text, "\xef\xbb\xbf", 3) == 0)
        start = 3;
    while (start < length && juce::CharacterFunctions::isWhitespace (text[start]))
        ++start;

    auto elements = 0;

    for (auto i = 0; i < length && text[i] != 0; ++i)
    {
        if (text[i] != '<' || i + 1 >= length)
            continue;

        const auto next = text[i + 1];

        if (next == '?' && i != start)
            return false;

        if (next == '!' && length - i >= 9 && std::memcmp (text + i, "<!DOCTYPE", 9) == 0)
            return false;

        if (next != '/' && next != '!' && next != '?' && ++elements > maximumElements)
            return false;
    }

    return true;
}

} // namespace

std::unique_ptr<juce::XmlElement> kavrel::parseStateChunk (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != kavrel::stateChunkMagicNumber)
        return {};

    const auto textLength = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (textLength == 0)
        return {};

    const auto available = static_cast<juce::uint32> (sizeInBytes - 8);
    const auto length = static_cast<int> (juce::jmin (available, textLength));
    return kavrel::parseUntrustedXml (static_cast<const char*> (data) + 8, length);
}

std::unique_ptr<juce::XmlElement> kavrel::parseUntrustedXml (const char* text, int numBytes)
{
    if (text == nullptr || numBytes <= 0 || !isStrictUtf8 (text, numBytes) || !hasParsableStructure (text, numBytes))
        return {};

    // A byte order mark may open a file; the parser expects the XML itself.
    if (numBytes >= 3 && std::memcmp (text, "\xef\xbb\xbf", 3) == 0)
    {
        text += 3;
        numBytes -= 3;
    }

    // JUCE's parser steps one character past the end of a text that stops inside a character
    // reference ("&#x1"); a few spaces after it, which XML ignores after the root, keep that step
    // inside the text.
    auto xml = juce::parseXML (juce::String::fromUTF8 (text, numBytes) + "        ");

    if (xml == nullptr || repeatsAnAttribute (*xml))
        return {};

    dropUnreadableValues (*xml);
    return xml;
}
