#pragma once

#include <array>
#include <string_view>

// What hosts and preset files store of the parameters: their IDs, and the choices' order. Free of
// JUCE, so that the LV2 block runner and other plain programs read the same facts.

//==============================================================================
/** The parameter IDs hosts store in their projects: never rename one. */
namespace ParamIDs
{
inline constexpr const char* bypass = "bypass";
inline constexpr const char* rate = "rate";
inline constexpr const char* numSteps = "numSteps";
inline constexpr const char* depth = "depth";
inline constexpr const char* attack = "attack";
inline constexpr const char* release = "release";
inline constexpr const char* bpm = "bpm";
inline constexpr const char* sync = "sync";

/** The step levels' IDs are this and the step's number, "step1" to "step16". */
inline constexpr const char* stepPrefix = "step";
inline constexpr int numStepParams = 16;
} // namespace ParamIDs

//==============================================================================
namespace kavrel
{
/** One division of the beat the steps can run at: its name in the Rate menu and how many steps
    fall on a quarter note. */
struct RateDivision
{
    const char* label;
    float stepsPerBeat;
};

/** The Rate parameter's choices, in their order. */
inline constexpr std::array<RateDivision, 6> rateTable{
    { { "1/4", 1.0f }, { "1/8", 2.0f }, { "1/8T", 3.0f }, { "1/16", 4.0f }, { "1/16T", 6.0f }, { "1/32", 8.0f } }
};

/** The index of the Rate choice with this label. A label that is not in the table does not compile. */
consteval int rateIndex (std::string_view label)
{
    for (size_t index = 0; index < rateTable.size(); ++index)
        if (std::string_view (rateTable[index].label) == label)
            return static_cast<int> (index);

    throw "no Rate choice has this label";
}

// Hosts and preset files store the Rate as the choice's index, so the table's order is part of every
// saved session: moving a choice must not compile.
static_assert (rateIndex ("1/4") == 0 && rateIndex ("1/8") == 1 && rateIndex ("1/8T") == 2 && rateIndex ("1/16") == 3
               && rateIndex ("1/16T") == 4 && rateIndex ("1/32") == 5);

/** The Sync parameter's choices. A playing host's position and tempo lead in both; while it is stopped,
    Host holds the gate open and Manual runs on at the BPM setting. */
inline constexpr std::array<const char*, 2> syncLabels{ "Host", "Manual" };
} // namespace kavrel
