#pragma once

#include "FloatWav.h"
#include "SessionReadback.h"
#include "Shell.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

/** What the tests on kavrel-jack-session share (jalv's, and the standalone program's on JACK): the
    session it plays, the plug-in state they hand a host, and the reading of what was recorded. */
namespace kavrel::hosts::jack
{
// kavrel-jack-session's transport: 140 BPM in 4/4 at the server's 48 kHz, and DC 0.5 into every host.
constexpr double sampleRate = 48000.0;
constexpr double sessionBpm = 140.0;
constexpr double samplesPerBeat = sampleRate * 60.0 / sessionBpm;
constexpr float sourceLevel = 0.5f;

// The pattern the host sets (stepLevels at 1/4), with the fastest envelope, on the host's transport.
extern const std::vector<std::pair<std::string, std::string>> gateSettings;

// The envelope settles within a millisecond at 0.1 ms attack and release; levels are read between the edges.
constexpr int settleSamples = 480;
// What jalv's console, the port write and a bypass or transport glide may take, generously.
constexpr int reactionSamples = 4800;
constexpr float levelTolerance = 0.005f;

using hosts::contentsOf;
using hosts::quoted;
using hosts::rangeOf;
using hosts::rmsOf;
using hosts::stepLevels;

/** Starts a program with its output in `log`; its process id. */
pid_t startLogged (const std::vector<std::string>& command, const std::filesystem::path& log);

/** Ends a program started with startLogged and waits for it. */
void stopLogged (pid_t pid);

/** Starts a JACK server of the given name on the dummy driver at 48 kHz and 256 frames, in sync
    mode, for at most `seconds`, and points every client started after it at it. */
pid_t startJackServer (const std::string& name, const std::filesystem::path& log, int seconds);

/** The plug-in's state as JUCE's LV2 client stores it: the processor's chunk (the magic number, the
    length and the XML of the parameters) in JUCE's own base64, a decimal length, a dot and six bits a
    character from the lowest bit up. */
std::string juceStateString (const std::string& xml);

/** The processor's state as XML: a PARAM element for each of `settings`. */
std::string paramsXml (const std::vector<std::pair<std::string, std::string>>& settings);

/** A state folder for jalv's -l: jalv 1.6.6 can set only ports from its command line and its console,
    so the parameters reach the plug-in as the saved state a user's session would restore. */
void writeStateFolder (const std::filesystem::path& folder,
                       const std::vector<std::pair<std::string, std::string>>& settings);

//==============================================================================
/** What kavrel-jack-session saw of the transport: where it changed, the tempi the master gave, what
    was typed into a host and what was run beside it. */
struct TransportLog
{
    struct Change
    {
        long sample = 0;
        bool rolling = false;
        double frame = 0.0;
    };

    /** The tempo the master gave from a cycle on. */
    struct Tempo
    {
        long sample = 0;
        double frame = 0.0, bpm = 0.0;
    };

    struct Command
    {
        long sample = 0;
        std::string host, text;
    };

    struct Run
    {
        long begin = 0, end = 0;
        int status = -1;
        std::string command;
    };

    std::vector<Change> changes;
    std::vector<Tempo> tempi;
    std::vector<Command> commands;
    std::vector<Run> runs;

    static TransportLog read (const std::filesystem::path& file);

    std::optional<long> sampleOf (const std::string& text) const;

    /** The runs whose command ends with `ending`, in the order they ran. */
    std::vector<Run> runsEndingWith (const std::string& ending) const;
};

/** A stretch of the recording over which the transport stood still or rolled on without a jump. */
struct Segment
{
    long begin = 0, end = 0;
    bool rolling = false;
    double frame = 0.0;

    double quarterAt (double sample) const { return (frame + sample - static_cast<double> (begin)) / samplesPerBeat; }
    double sampleAt (double quarter) const { return static_cast<double> (begin) + quarter * samplesPerBeat - frame; }
};

/** A beat, or the part of one, that a window of a rolling segment holds, with the level it must play at. */
struct Beat
{
    long quarter = 0, begin = 0, end = 0;
    float level = 0.0f;
};

float levelOfQuarter (long quarter);
std::vector<Beat> beatsIn (const Segment& segment, long from, long to);

/** A session as kavrel-jack-session left it in a folder: its exit status, the recording, the log
    and the transport's segments laid over the recording. */
struct Recording
{
    int status = -1;
    bool recorded = false;
    FloatAudio audio;
    TransportLog transport;
    std::vector<Segment> segments;

    static Recording read (const std::filesystem::path& folder);

    std::vector<Segment> rollingSegments() const;
};

//==============================================================================
/** A run of kavrel-jack-session with its hosts on a JACK server of its own, in a folder of its own. */
struct SessionPlan
{
    /** A program the session starts, feeds and records: its client's name, its log and its command
        line as words for the shell. */
    struct Host
    {
        std::string name;
        std::filesystem::path log;
        std::string command;
    };

    std::filesystem::path folder;
    std::string serverName; // with the process id added, so that test programs side by side never meet
    std::string script; // kavrel-jack-session's steps ("at 1.5 start")
    std::vector<Host> hosts;
    std::filesystem::path displayScript{}; // when set, its `display` runs the session on a virtual display
    int serverSeconds = 90, sessionSeconds = 60;
    std::function<void()> prepare{}; // writes what the hosts read into the fresh folder
};

/** The recording of a session. Under ctest one test records it and the others read the recording
    (KAVREL_HOSTS_REUSE_RECORDING=1), rather than each spending its own quarter of a minute on the same
    transport; run by hand, a test program records it itself. */
Recording runSession (const SessionPlan& plan);
} // namespace kavrel::hosts::jack
