#pragma once

#include <optional>
#include <string>

/** The state a JUCE plug-in hands an LV2 host, read without JUCE. */
namespace kavrel::lv2
{
/** JUCE's text form of a memory block, "<size>.<6 bits a character, lowest bits first>", decoded. */
bool decodeJuceBase64 (const std::string& text, std::string& bytes);

/** A parameter's value in a state chunk (JUCE's binary-wrapped XML of the parameter tree). */
std::optional<float> storedParameter (const std::string& chunk, const std::string& id);
} // namespace kavrel::lv2
