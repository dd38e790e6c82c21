#include "engine/StateXml.h"

#include <expat.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace
{
/** An element of a state has at most two attributes. JUCE looks through an element's attributes each
    time it adds one, so a single element with a hundred thousand of them would keep the host busy
    for seconds. */
constexpr auto maximumAttributesPerElement = 64;

/** A state nests two levels deep. Deeper levels are passed over, but a text nested thousands of
    levels deep (which overflowed the stack of JUCE's own reader) is no state: it counts as damaged. */
constexpr auto maximumDepth = 64;

const juce::Identifier valueAttribute{ kavrel::stateNames::value };

/** A value as JUCE's getDoubleValue reads it (white space and one sign skipped, the longest
    numeric prefix read, 0 when there is none), but read exactly and without JUCE's overflows.
    Nothing for a number that is not finite or does not fit a double. */
std::optional<double> readNumber (const char* text)
{
    while (juce::CharacterFunctions::isWhitespace (*text))
        ++text;

    // from_chars reads a minus sign but no plus sign; JUCE reads either, once.
    if (*text == '+')
    {
        ++text;

        if (*text == '-')
            return 0.0;
    }

    auto value = 0.0;
    const auto [end, error] = std::from_chars (text, text + std::strlen (text), value);

    if (error == std::errc::invalid_argument)
        return 0.0;

    if (error != std::errc() || !std::isfinite (value))
        return std::nullopt;

    // JUCE reads some numbers below the normal range as 0 and others as themselves: give it 0.
    return std::fpclassify (value) == FP_SUBNORMAL ? 0.0 : value;
}

/** The shortest text that JUCE reads back as the same double. The scientific form has at most 17
    significant digits, and JUCE reads 18; a fixed form such as 0.00012345678901234567 has 20,
    since JUCE counts the zeros after the point. */
juce::String numberText (double value)
{
    char text[32];
    const auto end = std::to_chars (std::begin (text), std::end (text), value, std::chars_format::scientific).ptr;
    return juce::String (text, static_cast<size_t> (end - text));
}

bool isXmlWhitespace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

//==============================================================================
/** Builds the root element and its children from expat's calls, and stops the parser at the
    first thing a state or a preset file must not hold. */
class TreeBuilder
{
public:
    explicit TreeBuilder (XML_Parser parserToFollow) : parser (parserToFollow)
    {
        XML_SetUserData (parser, this);
        XML_SetElementHandler (parser, startElement, endElement);
        XML_SetStartDoctypeDeclHandler (parser, startDoctype);
        XML_SetProcessingInstructionHandler (parser, processingInstruction);
    }

    /** The tree, or nothing when the text was refused. */
    std::unique_ptr<juce::XmlElement> takeTree()
    {
        if (refused || root == nullptr)
            return {};

        // JUCE appends a child by walking to the last one; prepending from the end keeps the
        // building linear however many children a damaged state holds.
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            root->prependChildElement (child->release());

        children.clear();
        return std::move (root);
    }

private:
    static void XMLCALL startElement (void* builder, const XML_Char* name, const XML_Char** attributes)
    {
        static_cast<TreeBuilder*> (builder)->open (name, attributes);
    }

    static void XMLCALL endElement (void* builder, const XML_Char*) { --static_cast<TreeBuilder*> (builder)->depth; }

    // Its entities can expand a short text into a huge one, or into elements the text does not show.
    static void XMLCALL startDoctype (void* builder, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<TreeBuilder*> (builder)->refuse();
    }

    // A state or a preset file holds none; an instruction inside an element is what froze JUCE's
    // own reader, so a text with one counts as damaged.
    static void XMLCALL processingInstruction (void* builder, const XML_Char*, const XML_Char*)
    {
        static_cast<TreeBuilder*> (builder)->refuse();
    }

    void open (const char* name, const char** attributes)
    {
        ++depth;

        if (refused)
            return;

        auto numAttributes = 0;
        while (attributes[2 * numAttributes] != nullptr)
            ++numAttributes;

        if (numAttributes > maximumAttributesPerElement || depth > maximumDepth)
        {
            refuse();
            return;
        }

        // Nothing below the root's children is read, so nothing below them is kept.
        if (depth > 2)
            return;

        auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));

        for (auto i = 0; i < 2 * numAttributes; i += 2)
        {
            const juce::Identifier attributeName (juce::String::fromUTF8 (attributes[i]));

            if (depth == 2 && attributeName == valueAttribute)
            {
                if (const auto number = readNumber (attributes[i + 1]))
                    element->setAttribute (valueAttribute, numberText (*number));
            }
            else
            {
                element->setAttribute (attributeName, juce::String::fromUTF8 (attributes[i + 1]));
            }
        }

        if (depth == 1)
            root = std::move (element);
        else
            children.push_back (std::move (element));
    }

    void refuse()
    {
        refused = true;
        XML_StopParser (parser, XML_FALSE);
    }

    XML_Parser parser;
    std::unique_ptr<juce::XmlElement> root;
    std::vector<std::unique_ptr<juce::XmlElement>> children;
    int depth = 0;
    bool refused = false;
};
} // namespace

//==============================================================================
std::unique_ptr<juce::XmlElement> kavrel::parseParameterXml (const char* text, int numBytes)
{
    if (text == nullptr || numBytes <= 0)
        return {};

    std::string_view xml (text, static_cast<size_t> (numBytes));

    // XML allows a byte order mark; JUCE's own reader allowed white space before the declaration.
    if (xml.starts_with ("\xef\xbb\xbf"))
        xml.remove_prefix (3);

    while (!xml.empty() && isXmlWhitespace (xml.front()))
        xml.remove_prefix (1);

    // Told the text is UTF-8, expat still reads it as UTF-16 when its first bytes look so: a zero
    // byte, or the FE and FF a UTF-16 byte order mark begins with. UTF-8 has none of them.
    if (xml.find ('\0') != std::string_view::npos || (!xml.empty() && static_cast<juce::uint8> (xml.front()) >= 0xfe))
        return {};

    // The text is UTF-8 whatever its declaration says.
    const std::unique_ptr<XML_ParserStruct, decltype (&XML_ParserFree)> parser (XML_ParserCreate ("UTF-8"),
                                                                                XML_ParserFree);
    if (parser == nullptr)
        return {};

    TreeBuilder builder (parser.get());

    if (XML_Parse (parser.get(), xml.data(), static_cast<int> (xml.size()), XML_TRUE) != XML_STATUS_OK)
        return {};

    return builder.takeTree();
}

std::unique_ptr<juce::XmlElement> kavrel::parseStateChunk (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != kavrel::stateChunkMagicNumber)
        return {};

    const auto textLength = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (textLength == 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    auto length = static_cast<int> (juce::jmin (static_cast<juce::uint32> (sizeInBytes - 8), textLength));

    // JUCE ends its text with a zero byte, which a length field larger than the text takes in; a
    // zero byte with text after it is damage, which the parser refuses.
    while (length > 0 && text[length - 1] == 0)
        --length;

    return kavrel::parseParameterXml (text, length);
}
