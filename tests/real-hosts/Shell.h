#pragma once

#include <filesystem>
#include <string>

namespace kavrel::hosts
{
/** A path as one word of a shell command: in single quotes. */
inline std::string quoted (const std::filesystem::path& path)
{
    const auto& text = path.native();
    std::string word;
    word.reserve (text.size() + 2);
    word += '\'';
    word += text;
    word += '\'';
    return word;
}
} // namespace kavrel::hosts
