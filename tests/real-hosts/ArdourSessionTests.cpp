#include "FloatWav.h"
#include "HermeticHome.h"
#include "SessionReadback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using kavrel::hosts::contentsOf;
using kavrel::hosts::FloatAudio;
using kavrel::hosts::rmsOf;
using kavrel::hosts::stepLevels;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr float dummySignalLevel = 0.5f; // the Dummy backend's "DC -6dBFS (+.5)"

// Ardour hands the plug-in its musical position once a block; a few samples either way is the most
// its rounding of that position moves an edge. Edges are measured from the exact beat, which at
// most tempos falls between two samples. Anything like a block or a beat off is a fault.
constexpr double edgeToleranceSamples = 16.0;
// The envelope settles within a millisecond at 0.1 ms attack and release; the levels are read
// between the edges.
constexpr double settleSamples = 480.0;

// A session is made in about five seconds and exported or reopened in about three: a run of Ardour
// still going after a minute has hung.
constexpr std::chrono::seconds ardourRunLimit{ 60 };
// How many more times a run of Ardour that crashed or hung is made (see retryingArdourFaults).
constexpr int faultRetries = 3;

const std::string sessionName = "kavrel-gate";

/** One session the suite makes: the plug-in format Ardour loads Kavrel as, the session's tempo (in
    quarter notes, as Ardour's tempo marker counts them) and meter, and Kavrel's rate. At 140 BPM the
    host's beats are not those of Kavrel's own 120 BPM clock. In eighth-note meters Ardour 7 sends an
    LV2 the beat's fraction and the tempo in quarter notes (see source/formats/Lv2Transport.cpp); at 1/16 a
    position a fraction of a beat off plays wrong steps. */
struct SessionCase
{
    const char* name;
    const char* format; // as kavrel-plugin.lua knows it
    double bpm;
    const char* meter = "4/4";
    int rate = 0; // Kavrel's rate choice: 0 is 1/4, 3 is 1/16

    double samplesPerBeat() const { return sampleRate * 60.0 / bpm; }
    int stepsPerBeat() const { return rate == 3 ? 4 : 1; }
    double samplesPerStep() const { return samplesPerBeat() / stepsPerBeat(); }
};

// The sessions that are also reopened: the plug-in's state does not depend on the meter.
const SessionCase reopenedSessionCases[]{
    { "Vst3At120", "VST3", 120.0 },
    { "Vst3At140", "VST3", 140.0 },
    { "Lv2At140", "LV2", 140.0 },
};

const SessionCase meterSessionCases[]{
    { "Lv2In68At97", "LV2", 97.0, "6/8" },
    { "Vst3In68At97", "VST3", 97.0, "6/8" },
    { "Lv2In34At97Sixteenths", "LV2", 97.0, "3/4", 3 },
    { "Vst3In34At97Sixteenths", "VST3", 97.0, "3/4", 3 },
    { "Lv2In68At97Sixteenths", "LV2", 97.0, "6/8", 3 },
    { "Vst3In68At97Sixteenths", "VST3", 97.0, "6/8", 3 },
    { "Lv2In78At97Sixteenths", "LV2", 97.0, "7/8", 3 },
    { "Vst3In78At97Sixteenths", "VST3", 97.0, "7/8", 3 },
    { "Lv2In128At97Sixteenths", "LV2", 97.0, "12/8", 3 },
    { "Vst3In128At97Sixteenths", "VST3", 97.0, "12/8", 3 },
};

std::ostream& operator<< (std::ostream& stream, const SessionCase& session)
{
    return stream << session.format << " in " << session.meter << " at " << session.bpm << " BPM, "
                  << (session.rate == 3 ? "1/16" : "1/4");
}

//==============================================================================
/** How a program run ended. */
struct Outcome
{
    bool timedOut = false;
    int exitCode = -1; // when it exited by itself
    int signal = 0; // when a signal ended it

    bool succeeded() const { return !timedOut && signal == 0 && exitCode == 0; }

    std::string describe() const
    {
        if (timedOut)
            return "did not finish in time";

        if (signal != 0)
            return "died from signal " + std::to_string (signal) + " (" + ::strsignal (signal) + ")";

        return "exited with " + std::to_string (exitCode);
    }
};

using Environment = std::vector<std::pair<std::string, std::string>>;

/** Runs a program in a process group of its own, with `environment` added and its output in `log`.
    Every Ardour run is bounded: past `limit` the whole group is ended, so that a hang fails the
    test and not the CI job. */
Outcome runLogged (const std::vector<std::string>& command, const Environment& environment, std::chrono::seconds limit,
                   const std::filesystem::path& log)
{
    const auto pid = ::fork();

    if (pid == 0)
    {
        ::setpgid (0, 0);
        const auto output = ::open (log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

        if (output >= 0)
        {
            ::dup2 (output, STDOUT_FILENO);
            ::dup2 (output, STDERR_FILENO);
        }

        for (const auto& [name, value] : environment)
            ::setenv (name.c_str(), value.c_str(), 1);

        std::vector<char*> arguments;

        for (const auto& argument : command)
            arguments.push_back (const_cast<char*> (argument.c_str()));

        arguments.push_back (nullptr);
        ::execv (arguments[0], arguments.data());
        ::_exit (127);
    }

    Outcome outcome;

    if (pid < 0)
        return outcome;

    const auto waitUntil = [pid] (std::chrono::steady_clock::time_point deadline, int& status)
    {
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (::waitpid (pid, &status, WNOHANG) == pid)
                return true;

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        return false;
    };

    int status = 0;

    if (!waitUntil (std::chrono::steady_clock::now() + limit, status))
    {
        outcome.timedOut = true;
        ::kill (-pid, SIGTERM);

        if (!waitUntil (std::chrono::steady_clock::now() + std::chrono::seconds (10), status))
        {
            ::kill (-pid, SIGKILL);
            ::waitpid (pid, &status, 0);
        }

        return outcome;
    }

    if (WIFEXITED (status))
        outcome.exitCode = WEXITSTATUS (status);
    else if (WIFSIGNALED (status))
        outcome.signal = WTERMSIG (status);

    return outcome;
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

/** The tempo the session script found at the session's start, or 0 when it printed none. */
double tempoIn (const std::string& output)
{
    const auto at = output.find ("\ntempo ");
    return at == std::string::npos ? 0.0 : std::atof (output.c_str() + at + 7);
}

/** The meter the session script found at the session's start ("6/8"), or "" when it printed none. */
std::string meterIn (const std::string& output)
{
    const auto at = output.find ("\nmeter ");
    return at == std::string::npos ? "" : output.substr (at + 7, output.find ('\n', at + 7) - at - 7);
}

//==============================================================================
/** A run of one of Ardour's programs, and what it printed. */
struct Run
{
    Outcome outcome;
    std::string output;
};

/** Ardour 7.3 itself now and then dies from a signal or hangs: ardour7-export aborts with "double
    free or corruption", or waits for its butler for ever, before it has written anything, and
    ardour7-lua has been seen to abort on an empty optional and to crash as the transport stops. A
    run that died from a signal or did not finish is made again, at most `faultRetries` more times,
    and the test's output says so; a fault of the plug-in's own would come back every time.
    Anything else a run does is its result. */
Run retryingArdourFaults (const std::string& what, const std::function<Run (int attempt)>& attempt)
{
    for (auto tried = 1;; ++tried)
    {
        auto run = attempt (tried);

        if ((run.outcome.signal == 0 && !run.outcome.timedOut) || tried > faultRetries)
            return run;

        std::cout << what << ": Ardour " << run.outcome.describe() << " (attempt " << tried << " of "
                  << faultRetries + 1 << "), trying again; it printed:\n"
                  << run.output << std::endl;
    }
}

/** A session made, recorded and saved by Ardour's Lua interpreter, and the runs of Ardour on it. */
struct MadeSession
{
    explicit MadeSession (const SessionCase& sessionCase)
        : parameters (sessionCase), work (std::filesystem::path (KAVREL_HOSTS_WORK_DIR) / "ardour" / sessionCase.name)
    {
        std::filesystem::remove_all (work);
        std::filesystem::create_directories (work);

        made = retryingArdourFaults (describe ("making"),
                                     [this] (int attempt)
                                     {
                                         // Ardour makes a session only in a folder that has none.
                                         std::filesystem::remove_all (folder());
                                         return runArdour (
                                             { KAVREL_ARDOUR_LUA, KAVREL_ARDOUR_SCRIPTS "/gate-session.lua" },
                                             "gate-session", attempt);
                                     });
    }

    /** ardour7-export's render of the saved session, into exportFile(). */
    Run exportSession() const
    {
        return retryingArdourFaults (describe ("exporting"),
                                     [this] (int attempt)
                                     {
                                         std::filesystem::remove (exportFile());
                                         return runArdour ({ KAVREL_ARDOUR_EXPORT, "-b", "float", "-o",
                                                             exportFile().string(), folder().string(), sessionName },
                                                           "export", attempt);
                                     });
    }

    /** The saved session opened again, its plug-in's parameters printed by read-session.lua. */
    Run reopen() const
    {
        return retryingArdourFaults (describe ("reopening"),
                                     [this] (int attempt) {
                                         return runArdour (
                                             { KAVREL_ARDOUR_LUA, KAVREL_ARDOUR_SCRIPTS "/read-session.lua" },
                                             "read-session", attempt);
                                     });
    }

    std::string describe (const std::string& doing) const
    {
        std::ostringstream text;
        text << doing << " the " << parameters << " session";
        return text.str();
    }

    std::filesystem::path folder() const { return work / "session"; }
    std::filesystem::path exportFile() const { return work / "export.wav"; }

    SessionCase parameters;
    std::filesystem::path work;
    Run made;

private:
    Run runArdour (const std::vector<std::string>& command, const std::string& logName, int attempt) const
    {
        const auto log = work / (logName + "-" + std::to_string (attempt) + ".log");
        const Environment environment{
            { "KAVREL_SESSION_DIR", folder().string() },   { "KAVREL_SESSION_NAME", sessionName },
            { "KAVREL_PLUGIN_FORMAT", parameters.format }, { "KAVREL_TEMPO", std::to_string (parameters.bpm) },
            { "KAVREL_METER", parameters.meter },          { "KAVREL_RATE", std::to_string (parameters.rate) }
        };
        const auto outcome = runLogged (command, environment, ardourRunLimit, log);
        return Run{ outcome, contentsOf (log) };
    }
};

/** Each test program makes a session only for the cases it runs, once. */
class ArdourSession : public ::testing::TestWithParam<SessionCase>
{
protected:
    static const MadeSession& session()
    {
        static std::map<std::string, MadeSession> made;
        const auto& sessionCase = GetParam();
        const auto found = made.find (sessionCase.name);

        if (found != made.end())
            return found->second;

        return made.emplace (sessionCase.name, sessionCase).first->second;
    }

    static void assertSessionMade (const MadeSession& made)
    {
        ASSERT_TRUE (made.made.outcome.succeeded())
            << "Ardour could not make the " << made.parameters << " session with Kavrel on a track: ardour7-lua "
            << made.made.outcome.describe() << "\n"
            << made.made.output;
        ASSERT_NE (made.made.output.find ("saved"), std::string::npos)
            << "Ardour stopped before it had saved the " << made.parameters << " session:\n"
            << made.made.output;
    }
};

float expectedLevel (int step) { return dummySignalLevel * stepLevels[static_cast<size_t> (step) % stepLevels.size()]; }

TEST_P (ArdourSession, ExportedAudioIsGatedOnTheStepsOfTheSession)
{
    const auto& made = session();
    ASSERT_NO_FATAL_FAILURE (assertSessionMade (made));
    const auto render = made.exportSession();
    ASSERT_TRUE (render.outcome.succeeded()) << "ardour7-export could not render the " << made.parameters
                                             << " session: it " << render.outcome.describe() << "\n"
                                             << render.output;
    ASSERT_TRUE (std::filesystem::exists (made.exportFile())) << "ardour7-export finished but wrote no file:\n"
                                                              << render.output;
    ASSERT_NEAR (tempoIn (made.made.output), made.parameters.bpm, 1.0e-3)
        << "Ardour did not take the session's tempo:\n"
        << made.made.output;
    ASSERT_EQ (meterIn (made.made.output), made.parameters.meter) << "Ardour did not take the session's meter:\n"
                                                                  << made.made.output;

    FloatAudio exported;
    std::string error;
    ASSERT_TRUE (kavrel::hosts::readFloatWav (made.exportFile().string(), exported, error)) << error;
    ASSERT_EQ (exported.sampleRate, sampleRate);
    ASSERT_EQ (exported.numChannels(), 2);

    // Step 0 holds the start of the take and the last step is cut short: the whole steps between.
    // At 1/16 the first steps lie inside the first beat the transport plays.
    const auto samplesPerStep = made.parameters.samplesPerStep();
    const auto stepsPerBeat = made.parameters.stepsPerBeat();
    const auto numSteps = static_cast<int> (exported.numFrames() / samplesPerStep);
    ASSERT_GE (numSteps, 16 * stepsPerBeat)
        << "the export is " << exported.numFrames() << " samples long, shorter than the take";

    const auto where = [&] (int step)
    {
        std::ostringstream text;
        text << "step " << step << " (beat " << step / stepsPerBeat << ")";
        return text.str();
    };

    for (const auto& channel : exported.channels)
        for (auto step = 1; step < numSteps; ++step)
        {
            // The whole samples between the edges' envelopes.
            const auto start = step * samplesPerStep;
            const auto level = rmsOf (channel, static_cast<long> (std::ceil (start + settleSamples)),
                                      static_cast<long> (std::floor (start + samplesPerStep - settleSamples)));

            EXPECT_NEAR (level, expectedLevel (step), 0.005)
                << "in Ardour (" << made.parameters << "), " << where (step) << " plays at the wrong level: the "
                << "pattern is not where the session's steps are";
        }

    // Where the level changes, the change starts on the step.
    const auto& left = exported.channels[0];

    for (auto step = 2; step < numSteps; ++step)
    {
        const auto before = expectedLevel (step - 1), after = expectedLevel (step);

        if (before == after)
            continue;

        const auto boundary = step * samplesPerStep;
        const auto halfway = 0.5f * (before + after);
        auto edge = static_cast<int> (boundary - samplesPerStep / 2);

        while (edge < boundary + samplesPerStep / 2
               && (left[static_cast<size_t> (edge)] - halfway) * (before - halfway) > 0.0f)
            ++edge;

        EXPECT_LE (std::abs (edge - boundary), edgeToleranceSamples)
            << "in Ardour (" << made.parameters << ") the gate changes " << edge - boundary << " samples away from "
            << where (step) << ": users would hear the pattern off the grid";
    }
}

class ArdourSessionReopened : public ArdourSession
{
};

TEST_P (ArdourSessionReopened, ReopenedSessionKeepsThePluginSetting)
{
    const auto& made = session();
    ASSERT_NO_FATAL_FAILURE (assertSessionMade (made));

    const auto set = parametersIn (made.made.output);
    ASSERT_EQ (set.size(), 12u) << made.made.output;

    const auto reopen = made.reopen();
    const auto& output = reopen.output;
    ASSERT_TRUE (reopen.outcome.succeeded())
        << "Ardour could not reopen the " << made.parameters << " session with Kavrel in it: ardour7-lua "
        << reopen.outcome.describe() << "\n"
        << output;

    const auto reopened = parametersIn (output);
    ASSERT_EQ (reopened.size(), 12u) << output;

    // Rate, steps, attack, release and three step levels differ from a new instance's: a session that
    // lost the state would show the defaults.
    const std::map<int, const char*> names{ { 0, "Bypass" }, { 1, "Rate" },    { 2, "Steps" },   { 3, "Depth" },
                                            { 4, "Attack" }, { 5, "Release" }, { 6, "BPM" },     { 7, "Sync" },
                                            { 8, "Step 1" }, { 9, "Step 2" },  { 10, "Step 3" }, { 11, "Step 4" } };

    for (const auto& [index, value] : set)
        EXPECT_NEAR (reopened.at (index), value, 1.0e-6)
            << names.at (index) << " is not what it was when the " << made.parameters << " session was saved: a "
            << "user reopening the project would hear a different gate";
}

std::string nameOf (const ::testing::TestParamInfo<SessionCase>& tested) { return tested.param.name; }

INSTANTIATE_TEST_SUITE_P (Ardour, ArdourSession, ::testing::ValuesIn (reopenedSessionCases), nameOf);
INSTANTIATE_TEST_SUITE_P (ArdourMeters, ArdourSession, ::testing::ValuesIn (meterSessionCases), nameOf);
INSTANTIATE_TEST_SUITE_P (Ardour, ArdourSessionReopened, ::testing::ValuesIn (reopenedSessionCases), nameOf);

const auto* const hermeticHome = ::testing::AddGlobalTestEnvironment (new kavrel::hosts::HermeticHome);
} // namespace
