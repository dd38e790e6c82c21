#pragma once

#include "JackSessionRecording.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

/** The standalone program on a JACK server of the suite's own, run by kavrel-jack-session on a virtual
    display as a user runs it: what the tests of its own transport and of JACK's share. */
namespace kavrel::hosts::standalone
{
using jack::Recording;

// What a user does, in the window's own pixels: the PLAY button lies below the 24 pixel menu bar, in
// the strip (as in standalone-window.sh). Inline, so that they are made before the tests' own
// constants that are built from them.
inline const std::string findWindow = "xdotool search --onlyvisible --name '^Kavrel$' ";
inline const std::string waitForWindow =
    "xdotool search --sync --onlyvisible --name '^Kavrel$' windowactivate --sync %1 sleep 0.5";
inline const std::string clickPlayButton = findWindow + "mousemove --window %1 66 43 click 1";
inline const std::string pressSpace = findWindow + "windowactivate --sync %1 key space";

/** What the program's settings say besides the device and the gate: the strip's tempo, and whether
    the transport follows JACK's. */
struct ProgramSettings
{
    double stripBpm = 140.0;
    bool followJack = false;
};

std::filesystem::path settingsFileIn (const std::filesystem::path& folder);

/** The program's session (see runSession) in `folder`: on a JACK server of its own, in a fresh home
    with the gate's settings and `program`, through kavrel-jack-session's `steps` (after the wait for
    its window) until `untilSeconds`. */
Recording runProgramSession (const std::filesystem::path& folder, const ProgramSettings& program,
                             const std::string& steps, double untilSeconds);

/** Everything the session and the program logged, for a failure's message. */
std::string whatRanIn (const std::filesystem::path& folder);

/** Fails unless the program's session in `folder` was recorded to `untilSeconds` with `numRuns`
    commands run, the first of them the wait for the window, which showed before `firstStepSeconds`. */
void assertWindowShowedInTime (const Recording& session, const std::filesystem::path& folder, double untilSeconds,
                               size_t numRuns, double firstStepSeconds);

/** The first sample in [from, to) at which the channel has crossed halfway from `before` to `after`;
    `to` when it does not get there. */
long crossing (const std::vector<float>& samples, long from, long to, float before, float after);
} // namespace kavrel::hosts::standalone
