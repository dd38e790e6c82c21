#include "HermeticHome.h"
#include "Lv2Host.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <tuple>

using kavrel::lv2::HostTransport;
using kavrel::lv2::Lv2Plugin;
using kavrel::lv2::PositionForm;
using kavrel::lv2::PositionTiming;

namespace
{
const std::string pluginUri = KAVREL_LV2_URI;

constexpr double sampleRate = 48000.0;
constexpr double hostBpm = 140.0;

// The plug-in's own tempo is set far from the host's, so that a block played on the wrong clock or at
// the wrong tempo lands off the grid at once: in either sync the host's transport leads while it
// plays, and in Manual sync the own tempo runs only while the host is stopped.
constexpr float ownBpm = 97.0f;

// Attack and release at their shortest: a time constant of 4.8 samples, so the gain reaches a
// step's level within a few samples and every edge of the grid shows where it is.
constexpr float envelopeMs = 0.1f;

// Ten time constants after an edge the gain is within 5e-5 of the step's level.
constexpr int settleSamples = 48;
constexpr float levelTolerance = 0.01f;

// A boundary that falls within a rounding of a sample (the bar's beat travels as a float, the
// position is summed block by block) may come a sample early: the samples just before an edge
// are left to the edge check.
constexpr int roundingSamples = 2;

// The gain passes half-way between two levels ln 2 time constants after the step boundary, on its
// fourth sample; up to eight samples leaves room for a sample of rounding in the position on
// either side, while a position a block (64 frames or more) off fails.
constexpr int edgeTolerance = 8;

constexpr std::array<float, 4> pattern{ 1.0f, 0.0f, 0.5f, 0.0f };
constexpr std::array<double, 6> stepsPerBeatOfRate{ 1.0, 2.0, 3.0, 4.0, 6.0, 8.0 };
constexpr const char* rateNames[] = { "1/4", "1/8", "1/8T", "1/16", "1/16T", "1/32" };

constexpr float leftInput = 0.5f, rightInput = -0.25f;

/** One host: the form of its time:Position, the blocks it sends it with, its block size and the
    time signature of its session. */
struct HostCase
{
    const char* name;
    const char* host; // as a user would name the situation
    PositionForm form;
    PositionTiming timing;
    int blockSize;
    int beatsPerBar, beatUnit;
    int rate;
};

const HostCase hostCases[] = {
    { "Ardour7Every128Frames",
      "Ardour 7 at 128-frame blocks",
      { PositionForm::Beat::absent, false },
      PositionTiming::everyBlock,
      128,
      4,
      4,
      3 },
    { "Ardour7Every512Frames",
      "Ardour 7 at 512-frame blocks",
      { PositionForm::Beat::absent, false },
      PositionTiming::everyBlock,
      512,
      4,
      4,
      1 },
    { "Ardour7At64FramesOnEachBeat",
      "Ardour 7 at 64-frame blocks (a position on each beat only)",
      { PositionForm::Beat::absent, false },
      PositionTiming::firstBlockOfEachBeat,
      64,
      4,
      4,
      4 },
    { "Jalv166OnTransportChanges",
      "jalv 1.6.6 (a position only when the transport changes)",
      { PositionForm::Beat::absent, false },
      PositionTiming::onTransportChange,
      256,
      4,
      4,
      1 },
    { "Carla25WholeBeatAsBlank",
      "Carla 2.5 (whole beats in time:beat, atom:Blank)",
      { PositionForm::Beat::wholeBeatInBar, true },
      PositionTiming::everyRollingBlock,
      512,
      4,
      4,
      1 },
    { "Ardour7SixEight",
      "Ardour 7 in 6/8",
      { PositionForm::Beat::absent, false },
      PositionTiming::everyBlock,
      128,
      6,
      8,
      2 },
    { "Jalv166SixEight",
      "jalv 1.6.6 in 6/8",
      { PositionForm::Beat::absent, false },
      PositionTiming::onTransportChange,
      1024,
      6,
      8,
      5 },
};

// Test names and failure reports show the host's name, not its bytes.
void PrintTo (const HostCase& host, std::ostream* os) { *os << host.name; }

enum class Sync
{
    host,
    manual
};

using TransportCase = std::tuple<HostCase, Sync>;

/** What the user hears at each sample: the gain the grid asks for, and where on the grid it is. */
struct Expected
{
    std::vector<float> target;
    std::vector<double> quarterNotes; // NaN where the gate is open
    std::vector<bool> hostPlaying;
};

struct Played
{
    std::vector<float> leftGain, rightGain;
};

double quarterNotesAt (const HostCase& host, int bar, double beat)
{
    return (bar * host.beatsPerBar + beat) * 4.0 / host.beatUnit;
}

int stepAt (double quarterNotes, double stepsPerBeat)
{
    const auto number = static_cast<long long> (std::floor (quarterNotes * stepsPerBeat));
    return static_cast<int> (((number % 4) + 4) % 4);
}

std::string whereOnTheGrid (const HostCase& host, double quarterNotes)
{
    std::ostringstream text;
    const auto units = quarterNotes * host.beatUnit / 4.0;
    const auto bar = std::floor (units / host.beatsPerBar);
    text << "bar " << bar + 1 << " beat " << units - bar * host.beatsPerBar + 1.0;
    return text.str();
}

/** The transport the test plays through: stopped at bar 2 beat 3.5 (0-based bar 1 beat 2.5), then
    playing from there, a locate while rolling to bar 5 beat 2.25, more playing, a stop, and stopped. */
class TransportRun
{
public:
    TransportRun (const HostCase& hostCase, Sync syncMode)
        : host (hostCase)
        , sync (syncMode)
        , transport (sampleRate, hostBpm, host.beatsPerBar, host.beatUnit)
        , plugin (pluginUri, sampleRate, host.blockSize)
    {
    }

    Lv2Plugin& lv2() { return plugin; }

    void applySettings()
    {
        plugin.setParameter ("rate", static_cast<float> (host.rate));
        plugin.setParameter ("numSteps", 4.0f);
        plugin.setParameter ("depth", 1.0f);
        plugin.setParameter ("attack", envelopeMs);
        plugin.setParameter ("release", envelopeMs);
        plugin.setParameter ("bpm", ownBpm);
        plugin.setParameter ("sync", sync == Sync::manual ? 1.0f : 0.0f);

        for (size_t n = 0; n < 16; ++n)
            plugin.setParameter ("step" + std::to_string (n + 1), pattern[n % pattern.size()]);
    }

    void play (double seconds)
    {
        transport.play();
        runFor (seconds);
    }

    void stopFor (double seconds)
    {
        transport.stop();
        runFor (seconds);
    }

    void locate (double quarterNotes) { transport.locate (quarterNotes); }

    HostTransport& hostTransport() { return transport; }
    const Expected& expected() const { return grid; }
    const Played& played() const { return output; }

private:
    void runFor (double seconds)
    {
        const auto stepsPerBeat = stepsPerBeatOfRate[static_cast<size_t> (host.rate)];
        const auto hostBeatsPerSample = hostBpm / 60.0 / sampleRate;
        const auto ownBeatsPerSample = ownBpm / 60.0 / sampleRate;
        const auto frames = static_cast<int> (std::ceil (seconds * sampleRate / host.blockSize)) * host.blockSize;

        for (auto done = 0; done < frames; done += host.blockSize)
        {
            const auto playing = transport.isPlaying();
            const auto start = transport.quarterNotes();
            const auto position = transport.reportForBlock (host.timing);

            std::vector<float> left (static_cast<size_t> (host.blockSize), leftInput);
            std::vector<float> right (static_cast<size_t> (host.blockSize), rightInput);
            plugin.run (left.data(), right.data(), host.blockSize, position, host.form);

            for (auto i = 0; i < host.blockSize; ++i)
            {
                output.leftGain.push_back (left[static_cast<size_t> (i)] / leftInput);
                output.rightGain.push_back (right[static_cast<size_t> (i)] / rightInput);

                // Manual sync follows the host while it plays and runs on from there at its own tempo
                // when it stops.
                const auto runsOwnClock = !playing && sync == Sync::manual;
                const auto quarterNotes = playing        ? start + i * hostBeatsPerSample
                                          : runsOwnClock ? ownClock + i * ownBeatsPerSample
                                                         : std::nan ("");
                grid.quarterNotes.push_back (quarterNotes);
                grid.hostPlaying.push_back (playing);
                grid.target.push_back (std::isnan (quarterNotes)
                                           ? 1.0f
                                           : pattern[static_cast<size_t> (stepAt (quarterNotes, stepsPerBeat))]);
            }

            ownClock =
                playing ? start + host.blockSize * hostBeatsPerSample : ownClock + host.blockSize * ownBeatsPerSample;
            transport.advance (host.blockSize);
        }
    }

    const HostCase& host;
    Sync sync;
    HostTransport transport;
    Lv2Plugin plugin;
    double ownClock = 0.0;
    Expected grid;
    Played output;
};

std::string describe (const HostCase& host, Sync sync)
{
    return std::string (host.host) + ", " + rateNames[host.rate] + ", " + (sync == Sync::host ? "Host" : "Manual")
           + " sync";
}

//==============================================================================
const auto* const hermeticHome = ::testing::AddGlobalTestEnvironment (new kavrel::hosts::HermeticHome);

class Lv2HostTransport : public ::testing::TestWithParam<TransportCase>
{
};

TEST_P (Lv2HostTransport, GatesOnTheGridTheHostPlays)
{
    const auto& [host, sync] = GetParam();
    const auto who = describe (host, sync);

    TransportRun run (host, sync);
    ASSERT_TRUE (run.lv2().isValid()) << "an LV2 host could not load Kavrel: " << run.lv2().error();
    run.applySettings();

    const auto startAt = quarterNotesAt (host, 1, 2.5);
    const auto locateTo = quarterNotesAt (host, 4, 1.25);
    run.locate (startAt);
    run.stopFor (0.3);
    run.play (2.2);

    const auto stepsPerBeat = stepsPerBeatOfRate[static_cast<size_t> (host.rate)];
    ASSERT_NE (stepAt (run.hostTransport().quarterNotes(), stepsPerBeat), stepAt (locateTo, stepsPerBeat))
        << "the locate must land on another step to show whether the gate follows it";

    run.locate (locateTo);
    run.play (1.5);
    run.stopFor (0.6);

    const auto& expected = run.expected();
    const auto& played = run.played();
    ASSERT_EQ (expected.target.size(), played.leftGain.size());
    const auto numSamples = static_cast<int> (expected.target.size());

    const auto where = [&] (int sample)
    {
        const auto quarterNotes = expected.quarterNotes[static_cast<size_t> (sample)];
        std::ostringstream text;
        text << "sample " << sample << " (" << sample / sampleRate << " s, transport "
             << (expected.hostPlaying[static_cast<size_t> (sample)] ? "playing" : "stopped");

        if (!std::isnan (quarterNotes))
            text << ", " << whereOnTheGrid (host, quarterNotes) << ", step " << stepAt (quarterNotes, stepsPerBeat) + 1;

        text << ")";
        return text.str();
    };

    // Between edges, once the envelope settled, the gain is the level of the step the grid has there.
    std::vector<bool> nearEdge (static_cast<size_t> (numSamples), false);

    for (auto e = 0; e < numSamples; ++e)
        if (e == 0 || expected.target[static_cast<size_t> (e)] != expected.target[static_cast<size_t> (e - 1)])
            for (auto i = std::max (0, e - roundingSamples); i < std::min (numSamples, e + settleSamples); ++i)
                nearEdge[static_cast<size_t> (i)] = true;

    int offGrid = 0, firstOff = -1;
    float firstGain = 0.0f;

    for (auto i = 0; i < numSamples; ++i)
    {
        const auto s = static_cast<size_t> (i);

        if (nearEdge[s])
            continue;

        const auto gain =
            std::abs (played.leftGain[s] - expected.target[s]) > std::abs (played.rightGain[s] - expected.target[s])
                ? played.leftGain[s]
                : played.rightGain[s];

        if (std::abs (gain - expected.target[s]) > levelTolerance && offGrid++ == 0)
        {
            firstOff = i;
            firstGain = gain;
        }
    }

    EXPECT_EQ (offGrid, 0) << who << ": the gate is off the host's grid for " << offGrid << " of " << numSamples
                           << " samples; the first at " << (firstOff >= 0 ? where (firstOff) : "") << " plays level "
                           << firstGain << " where the grid asks for "
                           << (firstOff >= 0 ? expected.target[static_cast<size_t> (firstOff)] : 0.0f)
                           << ": the user hears the pattern off the beat, or gating while the transport is stopped";

    // Each edge between clearly different levels comes where the grid has it, within a few samples.
    int edgesChecked = 0, edgesOff = 0;
    std::string firstEdgeOff;

    for (auto e = 1; e < numSamples; ++e)
    {
        const auto before = expected.target[static_cast<size_t> (e - 1)];
        const auto after = expected.target[static_cast<size_t> (e)];

        if (std::abs (after - before) < 0.2f || e < settleSamples || e + settleSamples >= numSamples)
            continue;

        ++edgesChecked;
        const auto halfWay = 0.5f * (before + after);
        auto crossing = -1;

        for (auto i = e - settleSamples; i < e + settleSamples && crossing < 0; ++i)
            if ((played.leftGain[static_cast<size_t> (i)] - halfWay) * (after - before) > 0.0f)
                crossing = i;

        if (crossing < e || crossing > e + edgeTolerance)
        {
            if (edgesOff++ == 0)
                firstEdgeOff = "the edge at " + where (e) + " from level " + std::to_string (before) + " to "
                               + std::to_string (after)
                               + (crossing < 0   ? std::string (" is missing")
                                  : crossing < e ? " comes " + std::to_string (e - crossing) + " or more samples early"
                                                 : " comes " + std::to_string (crossing - e) + " samples late");
        }
    }

    EXPECT_GT (edgesChecked, 10) << who << ": the scenario played too few steps to check the edges";
    EXPECT_EQ (edgesOff, 0) << who << ": " << edgesOff << " of " << edgesChecked
                            << " step edges are not where the host's grid has them (within " << edgeTolerance
                            << " samples); " << firstEdgeOff << ": the gate flams against the beat";
}

INSTANTIATE_TEST_SUITE_P (Hosts, Lv2HostTransport,
                          ::testing::Combine (::testing::ValuesIn (hostCases),
                                              ::testing::Values (Sync::host, Sync::manual)),
                          [] (const ::testing::TestParamInfo<TransportCase>& paramInfo)
                          {
                              return std::string (std::get<0> (paramInfo.param).name)
                                     + (std::get<1> (paramInfo.param) == Sync::host ? "_HostSync" : "_ManualSync");
                          });
} // namespace
