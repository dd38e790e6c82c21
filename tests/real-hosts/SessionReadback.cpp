/*
 * Reads a log whole and measures stretches of a recording, with sample positions counted from its
 * start.
 */
#include "SessionReadback.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace kavrel::hosts
{
std::string contentsOf (const std::filesystem::path& file)
{
    std::ifstream stream (file);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// The range must not be empty, as equal ends divide zero by zero and give NaN.
double rmsOf (const std::vector<float>& samples, long begin, long end)
{
    double sum = 0.0;

    for (auto i = begin; i < end; ++i)
        sum += static_cast<double> (samples[static_cast<size_t> (i)]) * samples[static_cast<size_t> (i)];

    return std::sqrt (sum / static_cast<double> (end - begin));
}

std::pair<float, float> rangeOf (const std::vector<float>& samples, long begin, long end)
{
    // Both iterators are dereferenced, so the range needs at least one sample.
    const auto [low, high] = std::minmax_element (samples.begin() + begin, samples.begin() + end);
    return { *low, *high };
}
} // namespace kavrel::hosts
