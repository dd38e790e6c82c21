#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

/** What the tests of every real host read back the same way: the text of a log, and the levels of
    the recording a host made of the pattern the sessions set. */
namespace kavrel::hosts
{
// The pattern every session sets (jalv and the standalone program through their saved state, Ardour
// through kavrel-plugin.lua): four steps, full depth.
constexpr std::array<float, 4> stepLevels{ 1.0f, 0.0f, 0.5f, 0.0f };

/** The whole text of a file; empty when there is none. */
std::string contentsOf (const std::filesystem::path& file);

/** The RMS level of samples [begin, end). */
double rmsOf (const std::vector<float>& samples, long begin, long end);

/** The lowest and highest of samples [begin, end). */
std::pair<float, float> rangeOf (const std::vector<float>& samples, long begin, long end);
} // namespace kavrel::hosts
