/*  The standalone program on a JACK server of the suite's own, as a user runs it: its settings pick the
    JACK device with our source as its input and our recorder as its output, the strip's tempo is 140 BPM
    and the pattern has closed steps. On a virtual display a user plays with the PLAY button, stops with
    the space bar, plays with the space bar and stops with the STOP button; kavrel-jack-session feeds the
    program DC and records what it makes of it. Following JACK's transport is turned off, and the JACK
    transport itself never rolls: what the gate follows is the program's own transport.

    A second run plays on while the server's period grows from 256 to 1024 frames, as a PipeWire
    quantum does when a low-latency client leaves: the gate goes on along the 140 BPM grid, without a
    gap or a shift, from where the transport stood.
*/

#include "HermeticHome.h"
#include "StandaloneJackSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace kavrel::hosts::jack;
using namespace kavrel::hosts::standalone;

namespace
{
const std::filesystem::path work = std::filesystem::path (KAVREL_HOSTS_WORK_DIR) / "standalone-jack";
const std::filesystem::path periodWork = std::filesystem::path (KAVREL_HOSTS_WORK_DIR) / "standalone-jack-period";

// The pattern at 1/4: a step is a quarter note, 20571.4 samples at 140 BPM and 48 kHz.
constexpr double stepSamples = samplesPerBeat;
constexpr double barSamples = 4 * stepSamples;
constexpr int blockSamples = 256;
constexpr int grownBlockSamples = 1024;

/** A stretch over which the program's transport plays: how it was started and stopped, and when. The
    stops are due in the middle of a closed step, so that the gate is heard opening again. */
struct Period
{
    const char* started;
    const char* stopped;
    std::string startCommand, stopCommand;
    double startSeconds, stepsPlayed;

    double stopSeconds() const { return startSeconds + stepsPlayed * stepSamples / sampleRate; }
};

const std::vector<Period> periods{ { "a click on PLAY", "the space bar", clickPlayButton, pressSpace, 2.5, 13.5 },
                                   { "the space bar", "a click on STOP", pressSpace, clickPlayButton, 10.5, 9.5 } };
constexpr double endSeconds = 16.5;

// A click or a key reaches the transport through the message loop and takes effect from the next
// block: a quarter of a second is many times either.
constexpr long uiReactionSamples = static_cast<long> (sampleRate / 4);

// The transport moves on sample by sample and the gate places its steps within the block, so the edges
// lie a step apart to the sample. A gate that follows its steps only block by block, or a tempo a tenth
// of a BPM off (15 samples a step), fails.
constexpr double gridToleranceSamples = 4.0;
// Play and stop take effect at a block: the edge they make is the envelope's few samples after it.
constexpr long blockToleranceSamples = 8;
// Stopped, the gate is open: the output is the input, to the float's rounding.
constexpr float openTolerance = 1.0e-6f;

//==============================================================================
double millisecondsOf (long samples) { return static_cast<double> (samples) * 1000.0 / sampleRate; }

/** The distance of a sample from the nearest start of a JACK period of the recording. */
long offBlock (long sample)
{
    const auto phase = sample % blockSamples;
    return phase <= blockSamples / 2 ? phase : phase - blockSamples;
}

//==============================================================================
//==============================================================================
/** One run of the program on its JACK server, recorded once and read by every test. */
class StandaloneJack : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        std::ostringstream steps;

        for (const auto& period : periods)
            steps << "at " << period.startSeconds << " run " << period.startCommand << "\n"
                  << "at " << period.stopSeconds() << " run " << period.stopCommand << "\n";

        session = runProgramSession (work, ProgramSettings{}, steps.str(), endSeconds);
    }

    static std::filesystem::path settingsFile() { return settingsFileIn (work); }

    static std::string whatRan() { return whatRanIn (work); }

    static void assertSessionRan()
    {
        ASSERT_EQ (session.status, 0) << "the standalone program did not run on its JACK server:\n" << whatRan();
        ASSERT_TRUE (session.recorded) << "no recording of the standalone program's output";
        ASSERT_EQ (session.audio.sampleRate, sampleRate);
        ASSERT_EQ (session.audio.numChannels(), 2);
        ASSERT_GE (session.audio.numFrames(), static_cast<int> ((endSeconds - 0.5) * sampleRate));

        const auto& runs = session.transport.runs;
        ASSERT_EQ (runs.size(), 1 + 2 * periods.size()) << whatRan();

        for (const auto& run : runs)
            ASSERT_EQ (run.status, 0) << "on the virtual display, \"" << run.command << "\" failed:\n" << whatRan();

        ASSERT_LT (runs.front().end, static_cast<long> (periods.front().startSeconds * sampleRate))
            << "the program took more than " << periods.front().startSeconds
            << " s to show its window, so the user's actions came late";

        ASSERT_TRUE (session.rollingSegments().empty())
            << "the JACK transport rolled: the gate must be shown to follow the program's own transport";
    }

    static TransportLog::Run startOf (size_t period) { return session.transport.runs[1 + 2 * period]; }
    static TransportLog::Run stopOf (size_t period) { return session.transport.runs[2 + 2 * period]; }

    /** The first closing edge after the start, a step after the transport started from bar 1. */
    static long firstEdge (size_t period)
    {
        return crossing (session.audio.channels[0], startOf (period).begin, stopOf (period).begin, levelOfQuarter (0),
                         levelOfQuarter (1));
    }

    static double originOf (size_t period) { return static_cast<double> (firstEdge (period)) - stepSamples; }

    /** The steps that played whole before the stop was asked for. */
    static long wholeSteps (size_t period)
    {
        return static_cast<long> (
            std::floor ((static_cast<double> (stopOf (period).begin) - originOf (period)) / stepSamples));
    }

    static inline Recording session;
};

TEST_F (StandaloneJack, SessionRanOnTheProgramsJackDevice)
{
    ASSERT_NO_FATAL_FAILURE (assertSessionRan());

    // The program quit as the session ended it and saved the device it ran on.
    const auto settings = contentsOf (settingsFile());
    EXPECT_NE (settings.find ("deviceType=\"JACK\""), std::string::npos)
        << "the program did not keep the JACK device its settings selected:\n"
        << settings;
    EXPECT_NE (settings.find ("<VALUE name=\"transportBpm\" val=\"140.0\"/>"), std::string::npos)
        << "the program did not keep the tempo of 140 BPM:\n"
        << settings;
    EXPECT_NE (settings.find ("<VALUE name=\"followJackTransport\" val=\"0\"/>"), std::string::npos)
        << "the program did not keep following JACK's transport turned off:\n"
        << settings;
}

TEST_F (StandaloneJack, StoppedTransportHoldsTheGateOpen)
{
    ASSERT_NO_FATAL_FAILURE (assertSessionRan());

    struct Stretch
    {
        long begin, end;
        std::string when;
    };

    const std::vector<Stretch> stretches{
        // The program starts its output a few blocks after it shows its ports; by the time its window
        // shows, it runs.
        { session.transport.runs.front().end, startOf (0).begin, "before the first play" },
        { stopOf (0).end + uiReactionSamples, startOf (1).begin, std::string ("after ") + periods[0].stopped },
        { stopOf (1).end + uiReactionSamples, session.audio.numFrames(), std::string ("after ") + periods[1].stopped }
    };
    auto farthest = 0.0f;

    for (const auto& stretch : stretches)
    {
        ASSERT_GT (stretch.end - stretch.begin, static_cast<long> (sampleRate)) << stretch.when;

        for (const auto& channel : session.audio.channels)
        {
            const auto [low, high] = rangeOf (channel, stretch.begin, stretch.end);
            farthest = std::max ({ farthest, std::abs (low - sourceLevel), std::abs (high - sourceLevel) });
            EXPECT_NEAR (low, sourceLevel, openTolerance)
                << stretch.when << " (samples " << stretch.begin << " to " << stretch.end
                << ") the stopped program gates its input: users would hear a stopped song gated";
            EXPECT_NEAR (high, sourceLevel, openTolerance) << stretch.when;
        }
    }

    std::cout << "stopped, the output is at most " << farthest << " from the input's " << sourceLevel << "\n";
}

TEST_F (StandaloneJack, PlayStartsThePatternFromBarOne)
{
    ASSERT_NO_FATAL_FAILURE (assertSessionRan());

    for (size_t p = 0; p < periods.size(); ++p)
    {
        const auto& period = periods[p];
        const auto start = startOf (p);
        ASSERT_LT (firstEdge (p), stopOf (p).begin)
            << "after " << period.started << " the gate never closed: the program's transport did not play";

        // Play takes effect from the block after the action: the pattern's first step begins there.
        const auto origin = std::lround (originOf (p));
        std::cout << "after " << period.started << ", step 1 began " << millisecondsOf (origin - start.begin)
                  << " ms after the action, " << offBlock (origin) << " samples from a JACK period\n";
        EXPECT_GE (origin, start.begin - static_cast<long> (gridToleranceSamples))
            << "the pattern started before " << period.started;
        EXPECT_LE (origin, start.end + uiReactionSamples)
            << "the pattern started " << millisecondsOf (origin - start.end) << " ms after " << period.started
            << " returned, or not from its first step: users hear play late or mid-pattern";
        EXPECT_LE (std::abs (offBlock (origin)), blockToleranceSamples)
            << "after " << period.started << " the pattern began " << offBlock (origin)
            << " samples from the start of a block: the transport does not start at a block";

        // Every step played whole plays its level, from step 1 on: a transport that went on from where
        // it stopped, or counted at another tempo, plays the wrong steps.
        ASSERT_GE (wholeSteps (p), 9) << "too few steps played after " << period.started;

        for (long step = 0; step < wholeSteps (p); ++step)
        {
            const auto begin = std::lround (originOf (p) + static_cast<double> (step) * stepSamples) + settleSamples;
            const auto end = std::lround (originOf (p) + static_cast<double> (step + 1) * stepSamples) - settleSamples;

            for (size_t channel = 0; channel < 2; ++channel)
                EXPECT_NEAR (rmsOf (session.audio.channels[channel], begin, end), levelOfQuarter (step), levelTolerance)
                    << "after " << period.started << ", step " << step % static_cast<long> (stepLevels.size()) + 1
                    << " of beat " << step + 1 << " (samples " << begin << " to " << end
                    << ") plays at the wrong level: the pattern is not on the strip's 140 BPM";
        }
    }
}

TEST_F (StandaloneJack, GateChangesOnThe140BpmGrid)
{
    ASSERT_NO_FATAL_FAILURE (assertSessionRan());

    const auto& left = session.audio.channels[0];
    auto edgesRead = 0;
    auto farthest = 0.0, shortest = 1.0e9, longest = 0.0;

    for (size_t p = 0; p < periods.size(); ++p)
    {
        ASSERT_LT (firstEdge (p), stopOf (p).begin) << "after " << periods[p].started << " the gate never closed";

        auto previous = static_cast<double> (firstEdge (p));

        // Edges are placed on the grid the first one gives: play starts at whichever block the action
        // reached, so only the spacing is known, and it holds over the whole stretch.
        for (long step = 2; step < wholeSteps (p); ++step)
        {
            const auto expected = originOf (p) + static_cast<double> (step) * stepSamples;
            const auto halfStep = static_cast<long> (stepSamples / 2);
            const auto edge = static_cast<double> (crossing (left, std::lround (expected) - halfStep,
                                                             std::lround (expected) + halfStep,
                                                             levelOfQuarter (step - 1), levelOfQuarter (step)));

            ++edgesRead;
            farthest = std::max (farthest, std::abs (edge - expected));
            shortest = std::min (shortest, edge - previous);
            longest = std::max (longest, edge - previous);
            EXPECT_NEAR (edge, expected, gridToleranceSamples)
                << "after " << periods[p].started << " the gate changes " << edge - expected
                << " samples off the 140 BPM grid at beat " << step + 1 << ": users would hear the pattern drift";
            previous = edge;
        }
    }

    EXPECT_GE (edgesRead, 16) << "too few edges of the playing transport were recorded";
    std::cout << "edges " << shortest << " to " << longest << " samples apart for the " << stepSamples
              << " of a step at 140 BPM; farthest edge off the grid: " << farthest << " samples over " << edgesRead
              << " edges\n";
}

TEST_F (StandaloneJack, StopOpensTheGateAtOnce)
{
    ASSERT_NO_FATAL_FAILURE (assertSessionRan());

    const auto& left = session.audio.channels[0];
    auto reopened = 0;

    for (size_t p = 0; p < periods.size(); ++p)
    {
        const auto stop = stopOf (p);
        const auto step =
            static_cast<long> (std::floor ((static_cast<double> (stop.begin) - originOf (p)) / stepSamples));
        const auto level = levelOfQuarter (step);

        // Stopped in a closed step, the gate opens from the block after the action.
        if (level >= sourceLevel)
            continue;

        ++reopened;
        const auto edge = crossing (left, stop.begin, stop.end + uiReactionSamples, level, sourceLevel);
        std::cout << "after " << periods[p].stopped << " the gate opened " << millisecondsOf (edge - stop.begin)
                  << " ms after the action, " << offBlock (edge) << " samples from a JACK period\n";
        EXPECT_LT (edge, stop.end + uiReactionSamples)
            << "the gate stays closed after " << periods[p].stopped << ": users hear a stopped song gated";
        EXPECT_LE (std::abs (offBlock (edge)), blockToleranceSamples)
            << "after " << periods[p].stopped << " the gate opened " << offBlock (edge)
            << " samples from the start of a block: the transport does not stop at a block";
    }

    EXPECT_GE (reopened, 1) << "neither stop came in a closed step, so the gate was not heard opening";
}

//==============================================================================
/*  The period grows while the transport plays: PLAY at 2.5 s, then, in the middle of the third step of
    a bar, jack_bufsize takes the server from 256 to 1024 frames a period. JUCE's standalone holder
    cuts any block longer than the one the device announced into pieces of that size; a transport that
    moved on once per device block would let all four pieces read the same position, and each 1024
    frame block would replay the first 256 frames of its stretch of the pattern. */
constexpr double periodPlaySeconds = 2.5;
constexpr double periodChangeSeconds = periodPlaySeconds + 10.5 * stepSamples / sampleRate;
constexpr double periodEndSeconds = 16.5;

// The server takes the new period from the next cycle on: the edges are read from one grown period
// after the change.
constexpr long changeSamples = grownBlockSamples;

const std::string growPeriod = quoted (KAVREL_JACK_BUFSIZE) + " " + std::to_string (grownBlockSamples);
const std::string checkPeriod =
    "test \"$(" + quoted (KAVREL_JACK_BUFSIZE) + ")\" = " + std::to_string (grownBlockSamples);

/** Where the level `from` turns into `to` of the pattern: the step that starts there, within a bar. */
std::optional<long> stepBeginningWith (float from, float to)
{
    for (long step = 0; step < static_cast<long> (stepLevels.size()); ++step)
        if (std::abs (from - levelOfQuarter (step + 3)) < 0.05f && std::abs (to - levelOfQuarter (step)) < 0.05f)
            return step;

    return std::nullopt;
}

/** The gate's edges from `first`, a step apart, each checked against the grid the first one gives;
    steps counted from `firstStep` of the pattern. */
struct GridReading
{
    long edges = 0;
    double farthest = 0.0;
};

GridReading expectEdgesOnGrid (const std::vector<float>& left, double first, long firstStep, long end,
                               const std::string& when)
{
    GridReading reading;
    const auto halfStep = static_cast<long> (stepSamples / 2);

    for (long step = 1;; ++step)
    {
        const auto expected = first + static_cast<double> (step) * stepSamples;

        if (std::lround (expected) + halfStep >= end)
            break;

        const auto edge =
            static_cast<double> (crossing (left, std::lround (expected) - halfStep, std::lround (expected) + halfStep,
                                           levelOfQuarter (firstStep + step - 1), levelOfQuarter (firstStep + step)));
        ++reading.edges;
        reading.farthest = std::max (reading.farthest, std::abs (edge - expected));
        EXPECT_NEAR (edge, expected, gridToleranceSamples)
            << when << " the gate changes " << edge - expected << " samples off the 140 BPM grid " << step
            << " steps after sample " << first << ": users would hear the pattern drift";
    }

    return reading;
}

class StandaloneJackPeriodChange : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        std::ostringstream steps;
        steps << "at " << periodPlaySeconds << " run " << clickPlayButton << "\n"
              << "at " << periodChangeSeconds << " run " << growPeriod << "\n"
              << "at " << periodChangeSeconds + 1.0 << " run " << checkPeriod << "\n";
        session = runProgramSession (periodWork, ProgramSettings{}, steps.str(), periodEndSeconds);
    }

    static void assertSessionRan()
    {
        ASSERT_NO_FATAL_FAILURE (
            assertWindowShowedInTime (session, periodWork, periodEndSeconds, 4, periodPlaySeconds));

        const auto whatRan = whatRanIn (periodWork);
        const auto& runs = session.transport.runs;
        ASSERT_EQ (runs[1].status, 0) << "the click on PLAY failed:\n" << whatRan;
        ASSERT_EQ (runs[2].status, 0) << "jack_bufsize could not set the server's period to " << grownBlockSamples
                                      << " frames:\n"
                                      << whatRan;
        ASSERT_EQ (runs[3].status, 0) << "after jack_bufsize the server's period is not " << grownBlockSamples
                                      << " frames:\n"
                                      << whatRan;
        ASSERT_TRUE (session.rollingSegments().empty())
            << "the JACK transport rolled: the gate must be shown to follow the program's own transport";
    }

    static TransportLog::Run play() { return session.transport.runs[1]; }
    static TransportLog::Run change() { return session.transport.runs[2]; }

    /** Where step 1 began after PLAY: a step before the first closing edge. */
    static double originBefore()
    {
        const auto edge =
            crossing (session.audio.channels[0], play().begin, change().begin, levelOfQuarter (0), levelOfQuarter (1));
        return static_cast<double> (edge) - stepSamples;
    }

    /** The first edge once the server runs on the grown period, and the step of the pattern it begins. */
    struct Resumed
    {
        double edge = 0.0;
        long step = 0;
    };

    static std::optional<Resumed> resumed()
    {
        const auto& left = session.audio.channels[0];
        const auto from = change().end + changeSamples;
        const auto end = static_cast<long> (left.size()) - settleSamples;
        const auto isLevel = [] (float value)
        {
            return std::abs (value - levelOfQuarter (0)) < 0.02f || std::abs (value - levelOfQuarter (1)) < 0.02f
                   || std::abs (value - levelOfQuarter (2)) < 0.02f;
        };
        auto sample = from;

        // Not in the middle of an edge.
        while (sample < end && !isLevel (left[static_cast<size_t> (sample)]))
            ++sample;

        const auto start = sample;
        const auto before = left[static_cast<size_t> (start)];

        while (sample < end && std::abs (left[static_cast<size_t> (sample)] - before) < 0.1f)
            ++sample;

        if (sample >= end)
            return std::nullopt;

        const auto after = left[static_cast<size_t> (sample + settleSamples)];
        const auto step = stepBeginningWith (before, after);

        if (!step.has_value())
            return std::nullopt;

        return Resumed{ static_cast<double> (crossing (left, start, end, before, after)), *step };
    }

    static inline Recording session;
};

TEST_F (StandaloneJackPeriodChange, SessionRanThroughThePeriodChange) { ASSERT_NO_FATAL_FAILURE (assertSessionRan()); }

TEST_F (StandaloneJackPeriodChange, GateStaysOnThe140BpmGridWhenThePeriodGrows)
{
    ASSERT_NO_FATAL_FAILURE (assertSessionRan());

    const auto& left = session.audio.channels[0];
    ASSERT_LT (originBefore() + stepSamples, static_cast<double> (change().begin))
        << "after the click on PLAY the gate never closed: the program's transport did not play";

    const auto before =
        expectEdgesOnGrid (left, originBefore() + stepSamples, 1, change().begin, "before the period grew,");
    EXPECT_GE (before.edges, 8) << "too few edges before the period grew";

    const auto after = resumed();
    ASSERT_TRUE (after.has_value()) << "from " << millisecondsOf (changeSamples)
                                    << " ms after the period grew the gate plays no step of the pattern: users "
                                       "hear it stuck or garbled";

    const auto reading = expectEdgesOnGrid (left, after->edge, after->step, static_cast<long> (left.size()),
                                            "once the period grew to 1024 frames,");
    EXPECT_GE (reading.edges, 16) << "too few edges after the period grew";
    std::cout << "before the period grew, farthest edge off the grid: " << before.farthest << " samples over "
              << before.edges << " edges; after: " << reading.farthest << " samples over " << reading.edges
              << " edges\n";
}

TEST_F (StandaloneJackPeriodChange, TransportGoesOnFromWhereItStood)
{
    ASSERT_NO_FATAL_FAILURE (assertSessionRan());

    const auto after = resumed();
    ASSERT_TRUE (after.has_value()) << "after the period grew the gate plays no step of the pattern";

    // The pattern runs on where it stood, on the same bar lines: no pause and no jump. Back at bar 1
    // it would start again with its first step, two and a half steps away.
    const auto resumedOrigin = after->edge - static_cast<double> (after->step) * stepSamples;
    auto shift = std::fmod (resumedOrigin - originBefore(), barSamples);
    shift = shift > barSamples / 2 ? shift - barSamples : shift;

    std::cout << "when the period grew the pattern shifted by " << shift << " samples; the first edge read after "
              << "it, " << millisecondsOf (std::lround (after->edge) - change().end)
              << " ms after the change, begins step " << after->step + 1 << " of the pattern\n";
    EXPECT_NEAR (shift, 0.0, gridToleranceSamples)
        << "when the period grew the pattern moved " << shift
        << " samples off its bar lines: the transport paused, skipped, or went back to bar 1";
}

const auto* const hermeticHome = ::testing::AddGlobalTestEnvironment (new kavrel::hosts::HermeticHome);
} // namespace
