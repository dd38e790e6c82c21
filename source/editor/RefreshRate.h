#pragma once

namespace kavrel
{
/** How often an open window brings what it shows into line with the gate: the playing step, the tempo,
    and the texts that time out. */
inline constexpr int refreshRateHz = 30;

/** The number of refresh ticks that `seconds` last, to the nearest tick. */
constexpr int refreshTicks (double seconds) { return static_cast<int> (seconds * refreshRateHz + 0.5); }
} // namespace kavrel
