/*  The standalone program following JACK's transport on a JACK server of the suite's own, as a studio
    runs it: kavrel-jack-session is the timebase master at 140 BPM, while the strip's own tempo is 90 BPM.
    The program waits stopped (the gate open, in Host sync), the master rolls from bar 1, locates while
    rolling to a quarter into the third step of bar 5, changes its tempo to 100 BPM, stops, and at last a
    click on the strip's PLAY rolls JACK's transport. kavrel-jack-session feeds the program DC and
    records what it makes of it; the tests lay the master's grid over the recording. While the master
    rolls at 140 BPM a picture of the window is taken, which scripts/screenshot-standalone-jack.sh
    keeps as docs/standalone-jack.png.
*/

#include "HermeticHome.h"
#include "StandaloneJackSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace kavrel::hosts::jack;
using namespace kavrel::hosts::standalone;

namespace
{
const std::filesystem::path work = std::filesystem::path (KAVREL_HOSTS_WORK_DIR) / "standalone-jack-follow";

constexpr double stripBpm = 90.0;
constexpr double masterBpm = sessionBpm;
constexpr double newMasterBpm = 100.0;

constexpr double startSeconds = 2.5;
constexpr double shotSeconds = 4.5;
constexpr double locateSeconds = 6.0;
constexpr double tempoSeconds = 9.0;
constexpr double stopSeconds = 12.5;
constexpr double playSeconds = 14.0;
constexpr double endSeconds = 15.5;

// A locate that lands in the middle of a step: a gate that counted on from where it was, or from the
// locate, plays the wrong step at once.
constexpr double locateQuarter = 18.25;

// The program is handed JACK's exact frame every cycle and places its steps inside each block: an edge
// is the envelope's few samples from the master's beat. A gate that followed the grid block by block,
// or the strip's tempo, is hundreds of samples off.
constexpr double gridToleranceSamples = 8.0;
// Stopped, the gate is open: the output is the input, to the float's rounding.
constexpr float openTolerance = 1.0e-6f;

double samplesPerQuarterAt (double bpm) { return sampleRate * 60.0 / bpm; }

//==============================================================================
class StandaloneJackFollow : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const auto locateFrame = static_cast<long> (std::ceil (locateQuarter * samplesPerQuarterAt (masterBpm)));
        std::ostringstream steps;
        steps << "at " << startSeconds << " start\n"
              << "at " << shotSeconds << " run import -window \"$(" << findWindow << "| head -n 1)\" -depth 8 "
              << quoted (work / "standalone-jack.png") << "\n"
              << "at " << locateSeconds << " locate " << locateFrame << "\n"
              << "at " << tempoSeconds << " tempo " << newMasterBpm << "\n"
              << "at " << stopSeconds << " stop\n"
              << "at " << playSeconds << " run " << clickPlayButton << "\n";
        session = runProgramSession (work, ProgramSettings{ stripBpm, true }, steps.str(), endSeconds);
        tempi = session.transport.tempi;
    }

    static void assertSessionRan()
    {
        ASSERT_NO_FATAL_FAILURE (assertWindowShowedInTime (session, work, endSeconds, 3, startSeconds));

        const auto whatRan = whatRanIn (work);
        const auto& runs = session.transport.runs;
        ASSERT_EQ (runs[1].status, 0) << "no picture of the window following JACK was taken:\n" << whatRan;
        ASSERT_EQ (runs[2].status, 0) << "the click on PLAY failed:\n" << whatRan;

        // Stopped, rolling from the start, rolling from the locate, stopped, rolling from PLAY.
        ASSERT_EQ (session.rollingSegments().size(), 3u) << whatRan;
        ASSERT_EQ (tempi.size(), 2u) << "the master did not give 140 and then 100 BPM:\n" << whatRan;
        ASSERT_EQ (tempi[1].bpm, newMasterBpm);
    }

    /** The master's quarter note at a frame: 140 BPM from frame 0, and 100 BPM from the change on. */
    static double quarterAtFrame (double frame, bool afterTempoChange)
    {
        const auto change = tempi[1];
        return afterTempoChange ? change.frame / samplesPerQuarterAt (masterBpm)
                                      + (frame - change.frame) / samplesPerQuarterAt (newMasterBpm)
                                : frame / samplesPerQuarterAt (masterBpm);
    }

    /** The rolling segments in order: from the start, from the locate, from PLAY. */
    static Segment rolling (size_t index) { return session.rollingSegments()[index]; }

    /** Checks every edge of the gate within [from, to) of a rolling segment against the master's grid, and
        the level of each step between; gives the farthest edge off the grid. */
    static double expectMastersGrid (const Segment& segment, long from, long to, const std::string& when)
    {
        const auto& left = session.audio.channels[0];
        const auto afterChange = from >= tempi[1].sample;
        const auto quarterAt = [&] (long sample)
        { return quarterAtFrame (segment.frame + static_cast<double> (sample - segment.begin), afterChange); };
        const auto sampleOfQuarter = [&] (long quarter)
        {
            const auto perQuarter = samplesPerQuarterAt (afterChange ? newMasterBpm : masterBpm);
            return static_cast<double> (from) + (static_cast<double> (quarter) - quarterAt (from)) * perQuarter;
        };

        auto edges = 0;
        auto farthest = 0.0;

        for (auto quarter = static_cast<long> (std::ceil (quarterAt (from)));
             sampleOfQuarter (quarter) < static_cast<double> (to); ++quarter)
        {
            const auto expected = sampleOfQuarter (quarter);
            const auto begin = std::lround (expected) - settleSamples, end = std::lround (expected) + settleSamples;

            if (begin < from || end >= to)
                continue;

            const auto edge = static_cast<double> (
                crossing (left, begin, end, levelOfQuarter (quarter - 1), levelOfQuarter (quarter)));
            ++edges;
            farthest = std::max (farthest, std::abs (edge - expected));
            EXPECT_NEAR (edge, expected, gridToleranceSamples)
                << when << " the gate changes " << edge - expected << " samples off the master's grid at quarter "
                << quarter << ": users would hear the pattern off JACK's beat";

            // The step that follows plays its level, on both channels.
            const auto stepEnd = std::min (std::lround (sampleOfQuarter (quarter + 1)), to) - settleSamples;

            for (const auto& channel : session.audio.channels)
            {
                if (end < stepEnd)
                {
                    EXPECT_NEAR (rmsOf (channel, end, stepEnd), levelOfQuarter (quarter), levelTolerance)
                        << when << " quarter " << quarter << " (samples " << end << " to " << stepEnd
                        << ") plays the wrong step";
                }
            }
        }

        EXPECT_GE (edges, 5) << when << " too few edges were recorded";
        std::cout << when << " the farthest of " << edges << " edges is " << farthest
                  << " samples off the master's grid\n";
        return farthest;
    }

    static inline Recording session;
    static inline std::vector<TransportLog::Tempo> tempi;
};

TEST_F (StandaloneJackFollow, SessionRanWithTheMastersTransport)
{
    ASSERT_NO_FATAL_FAILURE (assertSessionRan());

    // The program quit as the session ended it and kept the user's choice to follow JACK's transport.
    const auto settings = contentsOf (settingsFileIn (work));
    EXPECT_NE (settings.find ("<VALUE name=\"followJackTransport\" val=\"1\"/>"), std::string::npos)
        << "the program did not keep following JACK's transport in its settings:\n"
        << settings;
}

TEST_F (StandaloneJackFollow, StoppedTransportHoldsTheGateOpen)
{
    ASSERT_NO_FATAL_FAILURE (assertSessionRan());

    const struct
    {
        long begin, end;
        const char* when;
    } stretches[] = { { session.transport.runs[0].end, rolling (0).begin, "before the master rolls" },
                      { rolling (1).end + reactionSamples, rolling (2).begin, "after the master stops" } };

    for (const auto& stretch : stretches)
    {
        ASSERT_GT (stretch.end - stretch.begin, static_cast<long> (sampleRate / 2)) << stretch.when;

        for (const auto& channel : session.audio.channels)
        {
            const auto [low, high] = rangeOf (channel, stretch.begin, stretch.end);
            EXPECT_NEAR (low, sourceLevel, openTolerance)
                << stretch.when << " (samples " << stretch.begin << " to " << stretch.end
                << ") the program gates its input: users would hear a stopped song gated";
            EXPECT_NEAR (high, sourceLevel, openTolerance) << stretch.when;
        }
    }
}

TEST_F (StandaloneJackFollow, RollingMasterGivesItsGrid)
{
    ASSERT_NO_FATAL_FAILURE (assertSessionRan());
    ASSERT_EQ (rolling (0).frame, 0.0) << "the master did not roll from bar 1";
    expectMastersGrid (rolling (0), rolling (0).begin, rolling (0).end, "rolling at 140 BPM from bar 1,");
}

TEST_F (StandaloneJackFollow, LocateWhileRollingGoesToTheMastersNewBar)
{
    ASSERT_NO_FATAL_FAILURE (assertSessionRan());

    const auto located = rolling (1);
    EXPECT_NEAR (quarterAtFrame (located.frame, false), locateQuarter, 1.0e-3) << "the master located elsewhere";
    ASSERT_LT (located.begin, tempi[1].sample);
    expectMastersGrid (located, located.begin, tempi[1].sample, "after the locate,");

    // Right after the locate the gate plays the step the master's new position is in.
    const auto from = located.begin + settleSamples;
    EXPECT_NEAR (rmsOf (session.audio.channels[0], from, from + settleSamples),
                 levelOfQuarter (static_cast<long> (locateQuarter)), levelTolerance)
        << "after the locate the gate does not play the master's new step";
}

TEST_F (StandaloneJackFollow, MastersNewTempoGivesTheNewGrid)
{
    ASSERT_NO_FATAL_FAILURE (assertSessionRan());

    const auto located = rolling (1);
    ASSERT_GT (located.end, tempi[1].sample);
    expectMastersGrid (located, tempi[1].sample, located.end, "at the master's new 100 BPM,");
}

TEST_F (StandaloneJackFollow, StopOpensTheGateAtOnce)
{
    ASSERT_NO_FATAL_FAILURE (assertSessionRan());

    // The stop comes in the middle of a step; from the cycle JACK stops in, the gate opens.
    const auto stop = rolling (1).end;
    const auto& left = session.audio.channels[0];
    const auto level = left[static_cast<size_t> (stop - 1)];
    const auto opened = crossing (left, stop, stop + reactionSamples, level, sourceLevel);

    if (std::abs (level - sourceLevel) > 0.05f)
    {
        EXPECT_LE (opened - stop, static_cast<long> (settleSamples))
            << "the gate opened " << opened - stop << " samples after JACK's transport stopped";
    }

    EXPECT_NEAR (rmsOf (left, stop + settleSamples, stop + 2 * settleSamples), sourceLevel, levelTolerance)
        << "stopped, the gate does not open";
}

TEST_F (StandaloneJackFollow, PlayOnTheStripRollsJacksTransport)
{
    ASSERT_NO_FATAL_FAILURE (assertSessionRan());

    const auto click = session.transport.runs[2];
    const auto rolled = rolling (2);
    EXPECT_GE (rolled.begin, click.begin) << "JACK's transport rolled before PLAY was clicked";
    EXPECT_LT (rolled.begin, click.end + static_cast<long> (sampleRate / 4))
        << "a click on PLAY while following JACK does not roll JACK's transport";
}

const auto* const hermeticHome = ::testing::AddGlobalTestEnvironment (new kavrel::hosts::HermeticHome);
} // namespace
