#include "StandaloneJackSession.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kavrel::hosts::standalone
{
using namespace kavrel::hosts::jack;

namespace
{
// The program's JACK client is named after the product; JUCE names its ports in_N and out_N.
// kavrel-jack-session feeds and records a host by the names audio_in_N and audio_out_N, which the
// program's ports take on as aliases.
const std::string clientName = "Kavrel";

std::string settingsFor (const std::vector<std::pair<std::string, std::string>>& parameters,
                         const ProgramSettings& program)
{
    // JUCE's PropertiesFile as the program reads it: the device setup JUCE's AudioDeviceManager keeps,
    // the input left unmuted (JUCE mutes it by default against feedback), the strip's tempo, whether
    // the transport follows JACK's, and the processor's state in JUCE's own base64.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
           "  <VALUE name=\"audioSetup\">\n"
           "    <DEVICESETUP deviceType=\"JACK\" audioInputDeviceName=\"kavrel-source\""
           " audioOutputDeviceName=\"kavrel-recorder\" audioDeviceRate=\"48000.0\" audioDeviceBufferSize=\"256\""
           " audioDeviceInChans=\"11\" audioDeviceOutChans=\"11\"/>\n"
           "  </VALUE>\n"
           "  <VALUE name=\"shouldMuteInput\" val=\"0\"/>\n"
           "  <VALUE name=\"transportBpm\" val=\""
           + std::to_string (program.stripBpm) + "\"/>\n  <VALUE name=\"followJackTransport\" val=\""
           + (program.followJack ? "1" : "0") + "\"/>\n  <VALUE name=\"filterState\" val=\""
           + juceStateString (paramsXml (parameters)) + "\"/>\n</PROPERTIES>\n";
}

std::filesystem::path homeIn (const std::filesystem::path& folder) { return folder / "home"; }
} // namespace

std::filesystem::path settingsFileIn (const std::filesystem::path& folder)
{
    return homeIn (folder) / ".config/Sarvik/Kavrel/Standalone.settings";
}

Recording runProgramSession (const std::filesystem::path& folder, const ProgramSettings& program,
                             const std::string& steps, double untilSeconds)
{
    const auto freshHome = [&]
    {
        // No settings of an earlier run can pass for the ones written here.
        std::filesystem::create_directories (settingsFileIn (folder).parent_path());
        ::setenv ("HOME", homeIn (folder).c_str(), 1);
        ::setenv ("XDG_CONFIG_HOME", (homeIn (folder) / ".config").c_str(), 1);
        std::ofstream (settingsFileIn (folder)) << settingsFor (gateSettings, program);
    };

    std::ostringstream script;
    script << "at 0.0 run " << waitForWindow << "\n" << steps << "at " << untilSeconds << " end\n";

    // The aliases are given once the program has registered its ports, and the program itself
    // takes the place of the shell, so that the session ends it as it would end any host.
    const auto aliases = "for port in in_1 in_2 out_1 out_2; do tries=0; until \"$1\" " + clientName + ":$port "
                         + clientName
                         + ":audio_$port > /dev/null 2>&1; do tries=$((tries + 1)); [ $tries -lt 300 ] || exit 1;"
                           " sleep 0.1; done; done & exec \"$0\"";
    const SessionPlan::Host standalone{ clientName, folder / "standalone.log",
                                        "sh -c '" + aliases + "' " + quoted (KAVREL_STANDALONE_PROGRAM) + " "
                                            + quoted (KAVREL_JACK_ALIAS) };

    return runSession ({ .folder = folder,
                         .serverName = "kavrel-standalone",
                         .script = script.str(),
                         .hosts = { standalone },
                         .displayScript = KAVREL_DISPLAY_SCRIPT,
                         .serverSeconds = 120,
                         .sessionSeconds = 90,
                         .prepare = freshHome });
}

std::string whatRanIn (const std::filesystem::path& folder)
{
    return "session:\n" + contentsOf (folder / "session.log") + "\nlog:\n" + contentsOf (folder / "transport.log")
           + "\nprogram:\n" + contentsOf (folder / "standalone.log") + "\njackd:\n" + contentsOf (folder / "jackd.log");
}

void assertWindowShowedInTime (const Recording& session, const std::filesystem::path& folder, double untilSeconds,
                               size_t numRuns, double firstStepSeconds)
{
    const auto whatRan = whatRanIn (folder);
    ASSERT_EQ (session.status, 0) << "the standalone program did not run on its JACK server:\n" << whatRan;
    ASSERT_TRUE (session.recorded) << "no recording of the standalone program's output";
    ASSERT_EQ (session.audio.sampleRate, sampleRate);
    ASSERT_GE (session.audio.numFrames(), static_cast<int> ((untilSeconds - 0.5) * sampleRate));

    const auto& runs = session.transport.runs;
    ASSERT_EQ (runs.size(), numRuns) << whatRan;
    ASSERT_EQ (runs[0].status, 0) << "the program's window did not show:\n" << whatRan;
    ASSERT_LT (runs[0].end, static_cast<long> (firstStepSeconds * sampleRate))
        << "the program took more than " << firstStepSeconds << " s to show its window";
}

long crossing (const std::vector<float>& samples, long from, long to, float before, float after)
{
    const auto halfway = 0.5f * (before + after);
    auto sample = from;

    while (sample < to && (samples[static_cast<size_t> (sample)] - halfway) * (before - halfway) > 0.0f)
        ++sample;

    return sample;
}
} // namespace kavrel::hosts::standalone
