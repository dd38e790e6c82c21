#include "FloatWav.h"
#include "HermeticHome.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>

using kavrel::hosts::FloatAudio;

namespace
{
constexpr int samplesPerBeat = 24000; // 120 BPM at 48 kHz
constexpr float dummySignalLevel = 0.5f; // the Dummy backend's "DC -6dBFS (+.5)"

// The session's pattern: 1/4, four steps, full depth (see gate-session.lua).
constexpr std::array<float, 4> stepLevels{ 1.0f, 0.0f, 0.5f, 0.0f };

// Ardour hands the plug-in its musical position once a block; a few samples either way is the
// most its rounding of that position moves an edge. Anything like a block or a beat off is a fault.
constexpr int edgeToleranceSamples = 16;
// The envelope settles within a millisecond at 0.1 ms attack and release; the levels are read
// between the edges.
constexpr int settleSamples = 480;

const std::filesystem::path work = std::filesystem::path (KAVREL_HOSTS_WORK_DIR) / "ardour";
const std::filesystem::path sessionFolder = work / "session";
const std::string sessionName = "kavrel-gate";

std::string quoted (const std::filesystem::path& path) { return "'" + path.string() + "'"; }

/** Runs a command with its output in `log`; its exit code, or -1 when it did not exit by itself. */
int runLogged (const std::string& command, const std::filesystem::path& log)
{
    const auto status = std::system ((command + " > " + quoted (log) + " 2>&1").c_str());
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

std::string contentsOf (const std::filesystem::path& file)
{
    std::ifstream stream (file);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

/** The "param INDEX VALUE" lines a session script printed. */
std::map<int, double> parametersIn (const std::string& output)
{
    std::map<int, double> values;
    std::istringstream lines (output);

    for (std::string line; std::getline (lines, line);)
    {
        std::istringstream words (line);
        std::string word;
        int index = 0;
        double value = 0.0;

        if (words >> word && word == "param" && words >> index >> value)
            values[index] = value;
    }

    return values;
}

std::string withSessionEnvironment (const std::string& command)
{
    return "KAVREL_SESSION_DIR=" + quoted (sessionFolder) + " KAVREL_SESSION_NAME=" + sessionName + " " + command;
}

//==============================================================================
/** One session for the suite: made, recorded and saved by Ardour's Lua interpreter, then exported. */
class ArdourSession : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        std::filesystem::remove_all (work);
        std::filesystem::create_directories (work);

        // Every Ardour run is bounded: a hang must fail the test, not the CI job.
        makeStatus = runLogged (withSessionEnvironment ("timeout -k 10 180 " + quoted (KAVREL_ARDOUR_LUA) + " "
                                                        + quoted (KAVREL_ARDOUR_SCRIPTS "/gate-session.lua")),
                                work / "gate-session.log");
        makeOutput = contentsOf (work / "gate-session.log");

        if (makeStatus != 0)
            return;

        exportStatus = runLogged ("timeout -k 10 180 " + quoted (KAVREL_ARDOUR_EXPORT) + " -b float -o "
                                      + quoted (work / "export.wav") + " " + quoted (sessionFolder) + " " + sessionName,
                                  work / "export.log");
    }

    static void assertSessionMade()
    {
        ASSERT_EQ (makeStatus, 0) << "Ardour could not make the session with Kavrel on a track:\n" << makeOutput;
        ASSERT_NE (makeOutput.find ("saved"), std::string::npos) << makeOutput;
    }

    static inline int makeStatus = -1, exportStatus = -1;
    static inline std::string makeOutput;
};

double rmsOf (const std::vector<float>& samples, int begin, int end)
{
    double sum = 0.0;

    for (auto i = begin; i < end; ++i)
        sum += static_cast<double> (samples[static_cast<size_t> (i)]) * samples[static_cast<size_t> (i)];

    return std::sqrt (sum / (end - begin));
}

float expectedLevel (int beat) { return dummySignalLevel * stepLevels[static_cast<size_t> (beat) % stepLevels.size()]; }

TEST_F (ArdourSession, ExportedAudioIsGatedOnTheBeatsOfTheSession)
{
    assertSessionMade();
    ASSERT_EQ (exportStatus, 0) << "ardour7-export could not render the session:\n" << contentsOf (work / "export.log");

    FloatAudio exported;
    std::string error;
    ASSERT_TRUE (kavrel::hosts::readFloatWav ((work / "export.wav").string(), exported, error)) << error;
    ASSERT_EQ (exported.sampleRate, 48000.0);
    ASSERT_EQ (exported.numChannels(), 2);

    // Beat 0 holds the start of the take and the last beat is cut short: the whole beats between.
    const auto numBeats = exported.numFrames() / samplesPerBeat;
    ASSERT_GE (numBeats, 16) << "the export is " << exported.numFrames() << " samples long, shorter than the take";

    for (const auto& channel : exported.channels)
        for (auto beat = 1; beat < numBeats; ++beat)
        {
            const auto start = beat * samplesPerBeat;
            const auto level = rmsOf (channel, start + settleSamples, start + samplesPerBeat - settleSamples);

            EXPECT_NEAR (level, expectedLevel (beat), 0.005)
                << "in Ardour, beat " << beat << " plays at the wrong level: the pattern is not where the session's "
                << "beats are";
        }

    // Where the level changes, the change starts on the beat.
    const auto& left = exported.channels[0];

    for (auto beat = 2; beat < numBeats; ++beat)
    {
        const auto before = expectedLevel (beat - 1), after = expectedLevel (beat);

        if (before == after)
            continue;

        const auto boundary = beat * samplesPerBeat;
        const auto halfway = 0.5f * (before + after);
        auto edge = boundary - samplesPerBeat / 2;

        while (edge < boundary + samplesPerBeat / 2
               && (left[static_cast<size_t> (edge)] - halfway) * (before - halfway) > 0.0f)
            ++edge;

        EXPECT_LE (std::abs (edge - boundary), edgeToleranceSamples)
            << "in Ardour the gate changes " << edge - boundary << " samples away from beat " << beat
            << ": users would hear the pattern off the beat";
    }
}

TEST_F (ArdourSession, ReopenedSessionKeepsThePluginSetting)
{
    assertSessionMade();

    const auto set = parametersIn (makeOutput);
    ASSERT_EQ (set.size(), 12u) << makeOutput;

    const auto status = runLogged (withSessionEnvironment ("timeout -k 10 120 " + quoted (KAVREL_ARDOUR_LUA) + " "
                                                           + quoted (KAVREL_ARDOUR_SCRIPTS "/read-session.lua")),
                                   work / "read-session.log");
    const auto output = contentsOf (work / "read-session.log");
    ASSERT_EQ (status, 0) << "Ardour could not reopen the session with Kavrel in it:\n" << output;

    const auto reopened = parametersIn (output);
    ASSERT_EQ (reopened.size(), 12u) << output;

    // Rate, steps, attack, release and three step levels differ from a new instance's: a session that
    // lost the state would show the defaults.
    const std::map<int, const char*> names{ { 0, "Bypass" }, { 1, "Rate" },    { 2, "Steps" },   { 3, "Depth" },
                                            { 4, "Attack" }, { 5, "Release" }, { 6, "BPM" },     { 7, "Sync" },
                                            { 8, "Step 1" }, { 9, "Step 2" },  { 10, "Step 3" }, { 11, "Step 4" } };

    for (const auto& [index, value] : set)
        EXPECT_NEAR (reopened.at (index), value, 1.0e-6)
            << names.at (index) << " is not what it was when the session was saved: a user reopening the project "
            << "would hear a different gate";
}

const auto* const hermeticHome = ::testing::AddGlobalTestEnvironment (new kavrel::hosts::HermeticHome);
} // namespace
