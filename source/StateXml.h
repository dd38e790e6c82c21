#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace kavrel
{
/** The first four bytes of a state chunk: JUCE's binary XML container. */
inline constexpr juce::uint32 stateChunkMagicNumber = 0x21324356;

/** Parses XML that came from outside (a host's state chunk, a preset file) without the faults JUCE's
    parser has on damaged text: nothing for text that is not UTF-8, nests without bound, holds a
    processing instruction or a document type declaration, or names an attribute twice; and no
    value attribute that JUCE cannot read as a number without overflowing (a missing value counts
    as no value wherever values are read). */
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const char* text, int numBytes);

/** The XML inside a state chunk: magic number, unsigned length, text. Anything else gives nothing. */
std::unique_ptr<juce::XmlElement> parseStateChunk (const void* data, int sizeInBytes);
} // namespace kavrel
