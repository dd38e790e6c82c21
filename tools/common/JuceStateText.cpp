/*
 * Turns the text in which JUCE stores a memory block back into bytes, and picks single parameter
 * values out of such a chunk by pattern, without an XML parser.
 */
#include "JuceStateText.h"

#include <regex>

namespace kavrel::lv2
{
bool decodeJuceBase64 (const std::string& text, std::string& bytes)
{
    static const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto dot = text.find ('.');

    if (dot == std::string::npos || dot == 0)
        return false;

    bytes.assign (static_cast<size_t> (std::stoul (text.substr (0, dot))), '\0');
    size_t bit = 0;

    for (auto i = dot + 1; i < text.size() && text[i] != '\0'; ++i, bit += 6)
    {
        const auto value = alphabet.find (text[i]);

        if (value == std::string::npos)
            return false;

        // Bits fill each byte from the lowest up: in "1.BA", B is 2 and sets bit 1, A is 1 and
        // sets bit 6, which makes the byte 66.
        for (size_t b = 0; b < 6; ++b)
            if ((value >> b) & 1u)
            {
                const auto target = (bit + b) / 8;

                // Characters carry six bits each, so the last one can reach past the final byte;
                // those bits are dropped.
                if (target < bytes.size())
                    bytes[target] = static_cast<char> (bytes[target] | (1 << ((bit + b) % 8)));
            }
    }

    return true;
}

std::optional<float> storedParameter (const std::string& chunk, const std::string& id)
{
    const std::regex element ("<PARAM[^>]*\\sid=\"" + id + "\"[^>]*>");
    const std::regex value ("\\svalue=\"([^\"]*)\"");
    std::smatch found, number;

    if (!std::regex_search (chunk, found, element))
        return std::nullopt;

    const auto text = found.str();

    if (!std::regex_search (text, number, value))
        return std::nullopt;

    return std::stof (number[1].str());
}
} // namespace kavrel::lv2
