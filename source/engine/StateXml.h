#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace kavrel
{
/** The names a state chunk and a preset file are written with: a root element, and one child per
    parameter giving its ID and its plain value. Hosts and preset files store them: never rename one. */
namespace stateNames
{
inline constexpr const char* root = "PARAMS";
inline constexpr const char* parameter = "PARAM";
inline constexpr const char* id = "id";
inline constexpr const char* value = "value";
} // namespace stateNames

/** The first four bytes of a state chunk: JUCE's binary XML container. */
inline constexpr juce::uint32 stateChunkMagicNumber = 0x21324356;

/** Reads the XML of a state or a preset file, which come from outside: the root element and its
    children, with their attributes; deeper levels, text and comments are left out. Gives nothing
    for text that is not well-formed XML in UTF-8 (a byte order mark and white space may precede
    it), holds a document type declaration or a processing instruction, nests more than 64 levels
    deep, or names an attribute twice or more than 64 attributes on one element. A child's value is always a finite
   number that JUCE reads back exactly: text that is no number reads as 0, as JUCE reads it, and a value that is not
   finite or does not fit a double is left out, so it counts as no value. */
std::unique_ptr<juce::XmlElement> parseParameterXml (const char* text, int numBytes);

/** The XML inside a state chunk: magic number, unsigned length, text (which may end in zero
    bytes, the terminator JUCE writes). Anything else gives nothing. */
std::unique_ptr<juce::XmlElement> parseStateChunk (const void* data, int sizeInBytes);
} // namespace kavrel
