/*
 * Runs a scripted JACK session in child processes and turns the files it leaves into data that
 * tests can measure. A session gets a fresh folder, a private server and one shell command, whose
 * exit status is saved beside the log and the WAV. The results are then read back from that folder
 * alone, so a new recording and a reused one take the same path. Transport changes cut the audio
 * into segments, and segments are cut into quarters with an expected level. Separate helpers write
 * plug-in settings as an LV2 preset for a host to load.
 */
#include "JackSessionRecording.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace kavrel::hosts::jack
{
const std::vector<std::pair<std::string, std::string>> gateSettings{
    { "rate", "0" }, { "numSteps", "4" }, { "depth", "1" }, { "attack", "0.1" }, { "release", "0.1" },
    { "sync", "0" }, { "step1", "1" },    { "step2", "0" }, { "step3", "0.5" },  { "step4", "0" }
};

// Returns in the parent at once, without waiting for the program to start; a failed exec shows
// only as exit status 127. The caller owns the process and has to reap it, which stopLogged does.
pid_t startLogged (const std::vector<std::string>& command, const std::filesystem::path& log)
{
    const auto pid = fork();

    if (pid == 0)
    {
        const auto file = std::fopen (log.c_str(), "w");
        dup2 (fileno (file), STDOUT_FILENO);
        dup2 (fileno (file), STDERR_FILENO);
        std::vector<char*> argv;

        for (const auto& word : command)
            argv.push_back (const_cast<char*> (word.c_str()));

        argv.push_back (nullptr);
        execvp (argv.front(), argv.data());
        // Leaves without running the exit handlers or flushing the stream buffers that the child
        // inherited from the test.
        _exit (127);
    }

    return pid;
}

void stopLogged (pid_t pid)
{
    // Zero or a negative number would make kill address a process group or many processes instead
    // of one child.
    if (pid <= 0)
        return;

    kill (pid, SIGTERM);
    waitpid (pid, nullptr, 0);
}

// The variables are set in the calling process, so the session started later inherits them and
// finds this server by name. The timeout program bounds the server's life even if the test never
// stops it: it asks it to end after the given seconds and kills it 5 seconds later. The process id
// returned is that of timeout, which passes a SIGTERM on to the server.
pid_t startJackServer (const std::string& name, const std::filesystem::path& log, int seconds)
{
    // A server of the suite's own, so that nothing else on the machine hears or drives this
    // transport; no client may start a server of its own instead.
    ::setenv ("JACK_DEFAULT_SERVER", name.c_str(), 1);
    ::setenv ("JACK_NO_START_SERVER", "1", 1);

    // Sync mode: the server waits for every client, so a late one holds the cycle up instead of
    // leaving a stale buffer in the recording.
    return startLogged ({ "timeout", "-k", "5", std::to_string (seconds), KAVREL_JACKD, "--no-realtime", "--sync",
                          "--name", name, "-d", "dummy", "-r", "48000", "-p", "256" },
                        log);
}

std::string juceStateString (const std::string& xml)
{
    std::string chunk;
    const auto appendLittleEndian = [&chunk] (uint32_t value)
    {
        for (auto i = 0; i < 4; ++i)
            chunk += static_cast<char> ((value >> (8 * i)) & 0xff);
    };

    appendLittleEndian (0x21324356);
    // The length counts the XML without the zero byte appended after it.
    appendLittleEndian (static_cast<uint32_t> (xml.size()));
    chunk += xml;
    chunk += '\0';

    static constexpr char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto numBits = chunk.size() * 8;
    // The byte count goes in front as decimal text, because the last character may carry padding
    // bits and the characters alone don't settle the length.
    auto text = std::to_string (chunk.size()) + ".";

    // Bits are taken from the lowest of each byte upwards, six to a character, unlike standard
    // Base64. The first byte, 0x56, has 010110 as its low six bits, which is 22 and gives V; its
    // top two bits become the low bits of the next character. A short last group is filled with
    // zeros.
    for (size_t bit = 0; bit < numBits; bit += 6)
    {
        auto value = 0;

        for (size_t i = 0; i < 6 && bit + i < numBits; ++i)
            value |= ((static_cast<unsigned char> (chunk[(bit + i) / 8]) >> ((bit + i) % 8)) & 1) << i;

        text += alphabet[value];
    }

    return text;
}

// Ids and values go in unescaped, so they must not contain quotes, ampersands or angle brackets.
std::string paramsXml (const std::vector<std::pair<std::string, std::string>>& settings)
{
    std::string xml = "<PARAMS>";

    for (const auto& [id, value] : settings)
        xml += "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";

    return xml + "</PARAMS>";
}

void writeStateFolder (const std::filesystem::path& folder,
                       const std::vector<std::pair<std::string, std::string>>& settings)
{
    std::filesystem::create_directories (folder);
    // The stream is a temporary, so the file is closed when the statement ends. The state string
    // can stand in a Turtle literal as it is, since its alphabet has neither quotes nor
    // backslashes.
    std::ofstream (folder / "state.ttl") << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                            "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                            "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
                                            "<>\n"
                                            "\ta pset:Preset ;\n"
                                            "\tlv2:appliesTo <" KAVREL_LV2_URI "> ;\n"
                                            "\tstate:state [\n"
                                            "\t\t<" KAVREL_LV2_URI ":StateString> \""
                                         << juceStateString (paramsXml (settings)) << "\"\n\t] .\n";
}

//==============================================================================
TransportLog TransportLog::read (const std::filesystem::path& file)
{
    TransportLog log;
    std::ifstream lines (file);

    for (std::string line; std::getline (lines, line);)
    {
        std::istringstream words (line);
        std::string kind, state, frameWord;
        long sample = 0;

        // Lines without a word and a number are passed over. The xruns line gets through here but
        // matches no kind below, and a file that can't be opened gives an empty log.
        if (!(words >> kind >> sample))
            continue;

        if (kind == "sample" && words >> state >> frameWord)
        {
            Change change;
            change.sample = sample;
            change.rolling = state == "rolling";
            words >> change.frame;
            log.changes.push_back (change);
        }
        else if (kind == "tempo")
        {
            Tempo tempo;
            tempo.sample = sample;
            std::string bpmWord;

            // A tempo line cut short is dropped instead of being stored with half its values.
            if (words >> frameWord >> tempo.frame >> bpmWord >> tempo.bpm)
                log.tempi.push_back (tempo);
        }
        else if (kind == "send")
        {
            Command command;
            command.sample = sample;
            words >> command.host;
            // Takes the rest of the line, so a command may contain spaces.
            std::getline (words >> std::ws, command.text);
            log.commands.push_back (command);
        }
        else if (kind == "run")
        {
            Run run;
            run.begin = sample;

            if (words >> run.end >> run.status)
            {
                std::getline (words >> std::ws, run.command);
                log.runs.push_back (run);
            }
        }
    }

    return log;
}

std::optional<long> TransportLog::sampleOf (const std::string& text) const
{
    // The whole text must match, and a command sent more than once yields the sample of its first
    // sending.
    for (const auto& command : commands)
        if (command.text == text)
            return command.sample;

    return std::nullopt;
}

std::vector<TransportLog::Run> TransportLog::runsEndingWith (const std::string& ending) const
{
    std::vector<Run> found;

    // The length is compared first, because the unsigned subtraction would wrap for a command
    // shorter than the ending.
    for (const auto& run : runs)
        if (run.command.size() >= ending.size()
            && run.command.compare (run.command.size() - ending.size(), ending.size(), ending) == 0)
            found.push_back (run);

    return found;
}

//==============================================================================
float levelOfQuarter (long quarter)
{
    return sourceLevel * stepLevels[static_cast<size_t> (quarter) % stepLevels.size()];
}

// Neighbouring beats share a boundary, as both round the same position, so they neither overlap
// nor leave a gap. With quarters of 20571.43 samples from sample 0, the first beat is 0 to 20571
// and the second 20571 to 41143.
std::vector<Beat> beatsIn (const Segment& segment, long from, long to)
{
    std::vector<Beat> beats;
    from = std::max (from, segment.begin);
    to = std::min (to, segment.end);

    // Rounding down includes the quarter already under way at the start of the range; its
    // beginning is then clipped to the range.
    for (auto quarter = static_cast<long> (std::floor (segment.quarterAt (static_cast<double> (from))));
         segment.sampleAt (static_cast<double> (quarter)) < static_cast<double> (to); ++quarter)
    {
        const auto begin =
            std::max (from, static_cast<long> (std::lround (segment.sampleAt (static_cast<double> (quarter)))));
        const auto end =
            std::min (to, static_cast<long> (std::lround (segment.sampleAt (static_cast<double> (quarter + 1)))));
        beats.push_back ({ quarter, begin, end, levelOfQuarter (quarter) });
    }

    return beats;
}

//==============================================================================
Recording Recording::read (const std::filesystem::path& folder)
{
    Recording recording;

    if (std::filesystem::exists (folder / "status.txt"))
        recording.status = std::atoi (contentsOf (folder / "status.txt").c_str());

    recording.transport = TransportLog::read (folder / "transport.log");

    std::string error;
    recording.recorded = readFloatWav ((folder / "session.wav").string(), recording.audio, error);

    const auto& changes = recording.transport.changes;

    for (size_t i = 0; i < changes.size(); ++i)
    {
        // A segment lasts until the next change, and the last one until the audio ends: changes at
        // 0 and 48000 in 96000 frames give two segments of 48000.
        const auto end = i + 1 < changes.size() ? changes[i + 1].sample : recording.audio.numFrames();
        recording.segments.push_back ({ changes[i].sample, end, changes[i].rolling, changes[i].frame });
    }

    return recording;
}

std::vector<Segment> Recording::rollingSegments() const
{
    std::vector<Segment> rolling;
    std::copy_if (segments.begin(), segments.end(), std::back_inserter (rolling), [] (auto& s) { return s.rolling; });
    return rolling;
}

//==============================================================================
namespace
{
bool reusesRecording()
{
    const auto* reuse = std::getenv ("KAVREL_HOSTS_REUSE_RECORDING");
    // Only the exact value 1 counts; unset or anything else records afresh.
    return reuse != nullptr && std::string (reuse) == "1";
}

void record (const SessionPlan& plan)
{
    const auto& folder = plan.folder;
    // Old results go first, so that a session that fails can't be mistaken for an earlier one that
    // worked. The preparation runs after this, so what it puts in the folder stays.
    std::filesystem::remove_all (folder);
    std::filesystem::create_directories (folder);

    if (plan.prepare)
        plan.prepare();

    std::ofstream (folder / "script.txt") << plan.script;
    // The process id in the name keeps test programs running side by side on separate servers.
    const auto jackd =
        startJackServer (plan.serverName + "-" + std::to_string (getpid()), folder / "jackd.log", plan.serverSeconds);

    auto command = "timeout -k 10 " + std::to_string (plan.sessionSeconds) + " ";

    if (!plan.displayScript.empty())
        command += quoted (plan.displayScript) + " display ";

    command += quoted (KAVREL_JACK_SESSION_PROGRAM) + " " + quoted (folder / "script.txt") + " "
               + quoted (folder / "session.wav") + " " + quoted (folder / "transport.log");

    // A double dash separates the hosts, as the session program expects. The host's command is
    // left unquoted so that the shell splits it into program and arguments.
    for (size_t i = 0; i < plan.hosts.size(); ++i)
        command += (i == 0 ? " " : " -- ") + plan.hosts[i].name + " " + quoted (plan.hosts[i].log) + " "
                   + plan.hosts[i].command;

    // Blocks until the session is over, so the server is stopped only after its clients have
    // finished.
    const auto status = std::system ((command + " > " + quoted (folder / "session.log") + " 2>&1").c_str());
    // A shell that didn't exit normally is recorded as -1; a session that timeout ended with its
    // first signal shows as 124.
    std::ofstream (folder / "status.txt") << (WIFEXITED (status) ? WEXITSTATUS (status) : -1) << "\n";

    stopLogged (jackd);
}
} // namespace

Recording runSession (const SessionPlan& plan)
{
    if (!reusesRecording())
        record (plan);

    return Recording::read (plan.folder);
}
} // namespace kavrel::hosts::jack
