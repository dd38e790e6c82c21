#pragma once

#include <cmath>

namespace kavrel
{
/** Rounds half-way values to the even neighbour, so that 0.5 % and 1.5 % don't both round up. */
inline double roundHalfEven (double value) { return std::nearbyint (value); }

/** A level from 0 to 1 as the editor shows it: a whole percentage. */
inline int wholePercent (double level) { return static_cast<int> (roundHalfEven (level * 100.0)); }
} // namespace kavrel
