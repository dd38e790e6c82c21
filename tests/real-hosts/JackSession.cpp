/*  A JACK session for the host tests: a timebase master at 140 BPM in 4/4 (or a tempo the script sets)
    that drives the transport on a script, a source that feeds every host DC 0.5 on both channels, and a recorder of the
   hosts' outputs.

        kavrel-jack-session SCRIPT WAV LOG  NAME HOSTLOG PROGRAM ARGS... [-- NAME HOSTLOG PROGRAM ARGS...]...

    Each host is a JACK client started with its standard input on a pipe (jalv's console reads its
    commands there and quits when it closes); NAME is its client name, whose audio_in_1/2 are fed and
    whose audio_out_1/2 are recorded, two channels per host in the order given. The script's lines:

        at SECONDS start | stop | locate FRAME | tempo BPM | send NAME TEXT... | run COMMAND... | end

    SECONDS count recorded audio. "run" hands COMMAND to the shell and waits for it (ten seconds at
    most), so that a host's window can be clicked or photographed at a known place in the recording;
    the steps after it wait for it too. LOG gets a line for every change of the transport as the
    recorder saw it in its cycle ("sample INDEX rolling|stopped frame FRAME"), one for every command
    sent ("send INDEX NAME TEXT"), one for every command run ("run BEGIN END STATUS COMMAND", the
    samples recorded when it started and when it returned, and its exit status), one for every tempo the
    master gave ("tempo INDEX frame FRAME bpm BPM", the first cycle at it; from that frame on the beats
    run on at the new tempo from where the old one had brought them) and the server's xruns
    ("xruns COUNT"), so that a test can place the host's musical grid and the user's actions on
    the recording.
*/

#include "FloatWav.h"

#include <jack/jack.h>
#include <jack/transport.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
constexpr double tempo = 140.0;
constexpr int beatsPerBar = 4;
constexpr double ticksPerBeat = 1920.0;
constexpr float sourceLevel = 0.5f;

struct Step
{
    double seconds = 0.0;
    std::string action, argument;
};

struct Host
{
    std::string name, log;
    std::vector<std::string> command;
    pid_t pid = -1;
    int input = -1;
};

struct TransportChange
{
    long sample = 0;
    bool rolling = false;
    jack_nframes_t frame = 0;
};

struct TempoChange
{
    long sample = 0;
    jack_nframes_t frame = 0;
    double bpm = 0.0;
};

//==============================================================================
struct Session
{
    jack_client_t* source = nullptr;
    jack_client_t* recorder = nullptr;
    std::vector<jack_port_t*> sourcePorts, recordPorts;

    std::vector<std::vector<float>> recording;
    std::atomic<long> recorded{ 0 };
    std::atomic<bool> recording_{ false };
    std::atomic<int> xruns{ 0 };

    // Written by the recorder's thread only while it records, read by the main thread after it stops.
    std::vector<TransportChange> changes;
    std::vector<TempoChange> tempoChanges;
    bool wasRolling = false;
    jack_nframes_t nextFrame = 0;
    double lastBpm = 0.0;

    // The tempo the script asks for, and the master's own: its tempo and the frame and beats it runs
    // on from (the master's thread only).
    std::atomic<double> requestedTempo{ tempo };
    double masterTempo = tempo;
    double anchorFrame = 0.0, anchorBeats = 0.0;
};

int produce (jack_nframes_t numFrames, void* arg)
{
    auto& session = *static_cast<Session*> (arg);

    for (auto* port : session.sourcePorts)
    {
        auto* out = static_cast<float*> (jack_port_get_buffer (port, numFrames));
        std::fill (out, out + numFrames, sourceLevel);
    }

    return 0;
}

int record (jack_nframes_t numFrames, void* arg)
{
    auto& session = *static_cast<Session*> (arg);

    if (!session.recording_.load())
        return 0;

    const auto start = session.recorded.load();
    const auto capacity = static_cast<long> (session.recording.front().size());
    const auto count = std::min (static_cast<long> (numFrames), capacity - start);

    if (count <= 0)
        return 0;

    jack_position_t position;
    const auto rolling = jack_transport_query (session.recorder, &position) == JackTransportRolling;

    // A locate while rolling shows as a frame other than the one the last cycle led to.
    if (start == 0 || rolling != session.wasRolling || position.frame != session.nextFrame)
        if (session.changes.size() < session.changes.capacity())
            session.changes.push_back ({ start, rolling, position.frame });

    if ((position.valid & JackPositionBBT) != 0 && position.beats_per_minute != session.lastBpm)
    {
        if (session.tempoChanges.size() < session.tempoChanges.capacity())
            session.tempoChanges.push_back ({ start, position.frame, position.beats_per_minute });

        session.lastBpm = position.beats_per_minute;
    }

    session.wasRolling = rolling;
    session.nextFrame = rolling ? position.frame + numFrames : position.frame;

    for (size_t channel = 0; channel < session.recordPorts.size(); ++channel)
    {
        const auto* in = static_cast<const float*> (jack_port_get_buffer (session.recordPorts[channel], numFrames));
        std::copy (in, in + count, session.recording[channel].begin() + start);
    }

    session.recorded.store (start + count);
    return 0;
}

int countXrun (void* arg)
{
    ++static_cast<Session*> (arg)->xruns;
    return 0;
}

/** The bar, beat and tick of the frame the next cycle starts at, in 4/4 at 140 BPM until the script
    sets another tempo; a new tempo runs on from the beats the old one had reached. */
void giveBarBeatTick (jack_transport_state_t, jack_nframes_t, jack_position_t* position, int, void* arg)
{
    auto& session = *static_cast<Session*> (arg);
    const auto beatsAt = [&] (double frame)
    { return session.anchorBeats + (frame - session.anchorFrame) * session.masterTempo / 60.0 / position->frame_rate; };

    if (const auto requested = session.requestedTempo.load(); requested != session.masterTempo)
    {
        session.anchorBeats = beatsAt (position->frame);
        session.anchorFrame = position->frame;
        session.masterTempo = requested;
    }

    const auto beats = beatsAt (position->frame);
    const auto wholeBeats = std::floor (beats);
    const auto bars = std::floor (wholeBeats / beatsPerBar);

    position->valid = JackPositionBBT;
    position->bar = static_cast<int32_t> (bars) + 1;
    position->beat = static_cast<int32_t> (wholeBeats - bars * beatsPerBar) + 1;
    position->tick =
        std::min (static_cast<int32_t> ((beats - wholeBeats) * ticksPerBeat), static_cast<int32_t> (ticksPerBeat) - 1);
    position->bar_start_tick = bars * beatsPerBar * ticksPerBeat;
    position->beats_per_bar = beatsPerBar;
    position->beat_type = 4;
    position->ticks_per_beat = ticksPerBeat;
    position->beats_per_minute = session.masterTempo;
}

/** Opens a client of the server named in JACK_DEFAULT_SERVER, waiting for the server to come up. */
jack_client_t* openClient (const char* name)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

    // The test starts its own server; a client must never start one of its own instead.
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (auto* client = jack_client_open (name, JackNoStartServer, nullptr))
            return client;

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    std::cerr << "cannot open the JACK client " << name << ": the server did not come up\n";
    return nullptr;
}

bool startHost (Host& host)
{
    int fds[2];

    if (pipe (fds) != 0)
        return false;

    host.pid = fork();

    if (host.pid == 0)
    {
        dup2 (fds[0], STDIN_FILENO);
        const auto log = open (host.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2 (log, STDOUT_FILENO);
        dup2 (log, STDERR_FILENO);
        close (fds[0]);
        close (fds[1]);
        close (log);

        std::vector<char*> argv;

        for (auto& word : host.command)
            argv.push_back (word.data());

        argv.push_back (nullptr);
        execvp (argv.front(), argv.data());
        std::perror ("exec");
        _exit (127);
    }

    close (fds[0]);
    // Neither a host started later nor a command run from the script may hold this console open.
    fcntl (fds[1], F_SETFD, FD_CLOEXEC);
    host.input = fds[1];
    return host.pid > 0;
}

bool waitForPorts (jack_client_t* client, const Host& host, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);

    while (std::chrono::steady_clock::now() < deadline)
    {
        auto found = true;

        for (const auto* suffix : { ":audio_in_1", ":audio_in_2", ":audio_out_1", ":audio_out_2" })
            found = found && jack_port_by_name (client, (host.name + suffix).c_str()) != nullptr;

        if (found)
            return true;

        if (waitpid (host.pid, nullptr, WNOHANG) == host.pid)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    return false;
}

/** Runs a command through the shell in a process group of its own, so that one that hangs is ended
    with everything it started; its exit status, or -1 when it had to be ended. */
int runCommand (const std::string& command, double seconds)
{
    const auto pid = fork();

    if (pid == 0)
    {
        setpgid (0, 0);
        execl ("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*> (nullptr));
        _exit (127);
    }

    if (pid < 0)
        return -1;

    setpgid (pid, pid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);

    while (std::chrono::steady_clock::now() < deadline)
    {
        auto status = 0;

        if (waitpid (pid, &status, WNOHANG) == pid)
            return WIFEXITED (status) ? WEXITSTATUS (status) : -1;

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    kill (-pid, SIGKILL);
    waitpid (pid, nullptr, 0);
    return -1;
}

bool hasExited (const Host& host, double seconds)
{
    for (auto waited = 0.0; waited < seconds; waited += 0.01)
    {
        if (waitpid (host.pid, nullptr, WNOHANG) == host.pid)
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    return false;
}

/** Feeds the host from the source and records its outputs. A host shows its ports before it activates
    its client, and JACK connects no port of an inactive client: a host with a window to build first
    can take a while between the two. */
bool connectHost (const Session& session, const Host& host, double seconds)
{
    const auto source = std::string (jack_get_client_name (session.source));
    const auto recorder = std::string (jack_get_client_name (session.recorder));
    const std::vector<std::pair<std::string, std::string>> connections{
        { source + ":out_1", host.name + ":audio_in_1" },
        { source + ":out_2", host.name + ":audio_in_2" },
        { host.name + ":audio_out_1", recorder + ":" + host.name + "_1" },
        { host.name + ":audio_out_2", recorder + ":" + host.name + "_2" }
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);

    while (std::chrono::steady_clock::now() < deadline)
    {
        auto connected = true;

        for (const auto& [from, to] : connections)
        {
            const auto result = jack_connect (session.recorder, from.c_str(), to.c_str());
            connected = connected && (result == 0 || result == EEXIST);
        }

        if (connected)
            return true;

        if (waitpid (host.pid, nullptr, WNOHANG) == host.pid)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    return false;
}

std::vector<Step> readScript (const std::string& path)
{
    std::vector<Step> steps;
    std::ifstream file (path);

    for (std::string line; std::getline (file, line);)
    {
        std::istringstream words (line);
        std::string at;
        Step step;

        if (!(words >> at >> step.seconds >> step.action) || at != "at")
            continue;

        std::getline (words >> std::ws, step.argument);
        steps.push_back (step);
    }

    return steps;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 7)
    {
        std::cerr << "usage: " << argv[0]
                  << " SCRIPT WAV LOG NAME HOSTLOG PROGRAM ARGS... [-- NAME HOSTLOG PROGRAM ARGS...]\n";
        return 2;
    }

    std::signal (SIGPIPE, SIG_IGN);

    const auto steps = readScript (argv[1]);
    const std::string wavPath = argv[2], logPath = argv[3];
    std::vector<Host> hosts (1);

    for (auto i = 4; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--") == 0)
            hosts.emplace_back();
        else if (hosts.back().name.empty())
            hosts.back().name = argv[i];
        else if (hosts.back().log.empty())
            hosts.back().log = argv[i];
        else
            hosts.back().command.emplace_back (argv[i]);
    }

    if (steps.empty() || steps.back().action != "end")
    {
        std::cerr << "the script must end with an \"end\" step\n";
        return 2;
    }

    Session session;
    session.source = openClient ("kavrel-source");
    session.recorder = openClient ("kavrel-recorder");

    if (session.source == nullptr || session.recorder == nullptr)
        return 1;

    const auto sampleRate = jack_get_sample_rate (session.recorder);
    session.recording.assign (2 * hosts.size(),
                              std::vector<float> (static_cast<size_t> ((steps.back().seconds + 1.0) * sampleRate)));
    session.changes.reserve (1024);
    session.tempoChanges.reserve (64);

    for (const auto* name : { "out_1", "out_2" })
        session.sourcePorts.push_back (
            jack_port_register (session.source, name, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));

    for (const auto& host : hosts)
        for (const auto* suffix : { "_1", "_2" })
            session.recordPorts.push_back (jack_port_register (session.recorder, (host.name + suffix).c_str(),
                                                               JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));

    jack_set_process_callback (session.source, produce, &session);
    jack_set_process_callback (session.recorder, record, &session);
    jack_set_xrun_callback (session.recorder, countXrun, &session);

    // The master is in place before any host starts, so that a host never sees a transport without BBT.
    if (jack_set_timebase_callback (session.source, 0, giveBarBeatTick, &session) != 0)
    {
        std::cerr << "cannot become the JACK timebase master\n";
        return 1;
    }

    jack_transport_locate (session.source, 0);

    if (jack_activate (session.source) != 0 || jack_activate (session.recorder) != 0)
    {
        std::cerr << "cannot activate the JACK clients\n";
        return 1;
    }

    auto status = 0;

    for (auto& host : hosts)
    {
        if (!startHost (host) || !waitForPorts (session.recorder, host, 20.0))
        {
            std::cerr << "the host " << host.name << " did not show its ports; see " << host.log << "\n";
            status = 1;
            break;
        }

        const auto connected = connectHost (session, host, 20.0);

        if (!connected)
        {
            std::cerr << "cannot connect the host " << host.name << "\n";
            status = 1;
            break;
        }
    }

    std::ofstream log (logPath);

    if (status == 0)
    {
        session.xruns = 0;
        session.recording_ = true;

        for (const auto& step : steps)
        {
            const auto due = static_cast<long> (step.seconds * sampleRate);

            while (session.recorded.load() < due)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            if (step.action == "start")
                jack_transport_start (session.source);
            else if (step.action == "stop")
                jack_transport_stop (session.source);
            else if (step.action == "tempo")
                session.requestedTempo = std::stod (step.argument);
            else if (step.action == "locate")
                jack_transport_locate (session.source, static_cast<jack_nframes_t> (std::stoul (step.argument)));
            else if (step.action == "send")
            {
                std::istringstream words (step.argument);
                std::string name, text;
                words >> name;
                std::getline (words >> std::ws, text);

                for (const auto& host : hosts)
                    if (host.name == name)
                    {
                        text += "\n";
                        log << "send " << session.recorded.load() << " " << step.argument << "\n";
                        if (write (host.input, text.data(), text.size()) != static_cast<ssize_t> (text.size()))
                            std::cerr << "cannot send \"" << step.argument << "\"\n";
                    }
            }
            else if (step.action == "run")
            {
                const auto begin = session.recorded.load();
                const auto result = runCommand (step.argument, 10.0);
                log << "run " << begin << " " << session.recorded.load() << " " << result << " " << step.argument
                    << "\n";
            }
        }

        session.recording_ = false;
        jack_deactivate (session.recorder);

        for (const auto& change : session.changes)
            log << "sample " << change.sample << (change.rolling ? " rolling" : " stopped") << " frame " << change.frame
                << "\n";

        for (const auto& change : session.tempoChanges)
            log << "tempo " << change.sample << " frame " << change.frame << " bpm " << change.bpm << "\n";

        log << "xruns " << session.xruns.load() << "\n";

        kavrel::hosts::FloatAudio audio;
        audio.sampleRate = sampleRate;
        audio.channels = session.recording;

        for (auto& channel : audio.channels)
            channel.resize (static_cast<size_t> (session.recorded.load()));

        if (!kavrel::hosts::writeFloatWav (wavPath, audio))
        {
            std::cerr << "cannot write " << wavPath << "\n";
            status = 1;
        }
    }

    // Closing its console makes jalv quit by itself; a host with a window and no console is asked to
    // quit as a desktop session's end asks it, and one that hangs is ended.
    for (auto& host : hosts)
        if (host.input >= 0)
            close (host.input);

    for (auto& host : hosts)
    {
        if (host.pid <= 0 || hasExited (host, 2.0))
            continue;

        kill (host.pid, SIGTERM);

        if (!hasExited (host, 5.0))
        {
            kill (host.pid, SIGKILL);
            waitpid (host.pid, nullptr, 0);
        }
    }

    jack_client_close (session.recorder);
    jack_client_close (session.source);
    return status;
}
