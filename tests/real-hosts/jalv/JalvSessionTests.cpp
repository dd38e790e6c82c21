#include "../HermeticHome.h"
#include "../JackSessionRecording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace kavrel::hosts::jack;

namespace
{
// The transport starts from the middle of step 2 and is later located, rolling, a quarter into step 3:
// a gate that counts its steps from the start or from the locate shows the wrong step at once.
constexpr double startQuarter = 5.5, locateQuarter = 18.25;

// jalv hands the plug-in the transport's exact frame, but only in the block where the transport
// changed; between reports the plug-in carries the position on by itself. An edge is then a few
// samples of envelope from the beat. 32 samples is well under the 256-sample block, so a gate that
// follows the grid only block by block, or one a tempo off (a 120 BPM grid is thousands of samples
// away within a bar), fails.
constexpr int edgeToleranceSamples = 32;

const std::filesystem::path work = std::filesystem::path (KAVREL_HOSTS_WORK_DIR) / "jalv";

//==============================================================================
/** One JACK server for the suite, on its dummy driver, with two jalv instances of Kavrel on it: one
    that the transport script plays with, and one whose bypass parameter is on from the start. */
class JalvSession : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const auto locateStart = static_cast<long> (std::ceil (startQuarter * samplesPerBeat));
        const auto locateRolling = static_cast<long> (std::ceil (locateQuarter * samplesPerBeat));
        std::ostringstream script;
        script << "at 1.0 locate " << locateStart << "\n"
               << "at 1.5 start\n"
               << "at 5.0 locate " << locateRolling << "\n"
               << "at 8.0 send kavrel set enabled 0\n"
               << "at 10.0 send kavrel set enabled 1\n"
               << "at 12.0 stop\n"
               << "at 14.0 end\n";

        const auto jalv = [] (const std::string& name) -> SessionPlan::Host
        {
            return { name, work / (name + ".log"),
                     quoted (KAVREL_JALV) + " -x -n " + name + " -l " + quoted (work / (name + "-state")) + " "
                         + KAVREL_LV2_URI };
        };

        const auto writeStates = []
        {
            auto bypassed = gateSettings;
            bypassed.emplace_back ("bypass", "1");
            writeStateFolder (work / "kavrel-state", gateSettings);
            writeStateFolder (work / "bypassed-state", bypassed);
        };

        session = runSession ({ .folder = work,
                                .serverName = "kavrel-jalv",
                                .script = script.str(),
                                .hosts = { jalv ("kavrel"), jalv ("bypassed") },
                                .prepare = writeStates });
    }

    static void assertSessionRan()
    {
        ASSERT_EQ (session.status, 0) << "the JACK session with Kavrel in jalv did not run:\n"
                                      << contentsOf (work / "session.log") << "\njalv:\n"
                                      << contentsOf (work / "kavrel.log") << "\njackd:\n"
                                      << contentsOf (work / "jackd.log");
        ASSERT_TRUE (session.recorded) << "no recording of jalv's output";
        ASSERT_EQ (session.audio.sampleRate, sampleRate);
        ASSERT_EQ (session.audio.numChannels(), 4);
        ASSERT_GE (session.audio.numFrames(), static_cast<int> (13.5 * sampleRate));
        ASSERT_GE (session.segments.size(), 4u) << "the transport did not start, locate and stop:\n"
                                                << contentsOf (work / "transport.log");
        ASSERT_FALSE (session.segments.front().rolling);
        ASSERT_FALSE (session.segments.back().rolling);
    }

    /** The samples over which the host's bypass (jalv's enabled port) was off, with time to react. */
    static std::pair<long, long> hostBypassWindow()
    {
        const auto off = session.transport.sampleOf ("set enabled 0"),
                   on = session.transport.sampleOf ("set enabled 1");
        return { off.value_or (0), on.value_or (0) + reactionSamples };
    }

    static inline Recording session;
};

TEST_F (JalvSession, SessionRanWithTheTransportScript) { assertSessionRan(); }

TEST_F (JalvSession, StoppedTransportHoldsTheGateOpen)
{
    ASSERT_NO_FATAL_FAILURE (assertSessionRan());

    // The stretch after the locate before the start, and the one after the stop; the one-block pauses
    // of a locate are too short to read. The stretch the recording starts with is left out: jalv
    // reported the stopped transport once, as it started up and restored the state, and a report that
    // does not reach the plug-in then is not sent again until the transport moves, so the plug-in
    // may rightly play as without a host transport there.
    auto stretchesRead = 0;

    for (const auto& segment : session.segments)
    {
        if (segment.rolling || segment.begin == 0 || segment.end - segment.begin < static_cast<long> (sampleRate / 4))
            continue;

        ++stretchesRead;

        for (const auto& channel : session.audio.channels)
        {
            const auto [low, high] = rangeOf (channel, segment.begin + reactionSamples, segment.end - settleSamples);
            EXPECT_NEAR (low, sourceLevel, levelTolerance)
                << "in jalv the gate closes between samples " << segment.begin << " and " << segment.end
                << " while the transport is stopped: users would hear a stopped song gated";
            EXPECT_NEAR (high, sourceLevel, levelTolerance);
        }
    }

    EXPECT_EQ (stretchesRead, 2) << "the transport did not stand still before the start and after the stop";
}

TEST_F (JalvSession, RollingTransportGatesOnTheHostsBeats)
{
    ASSERT_NO_FATAL_FAILURE (assertSessionRan());

    const auto rolling = session.rollingSegments();
    ASSERT_GE (rolling.size(), 2u) << contentsOf (work / "transport.log");

    EXPECT_NEAR (rolling.front().frame / samplesPerBeat, startQuarter, 1.0e-4) << "the transport started elsewhere";
    EXPECT_NEAR (rolling.back().frame / samplesPerBeat, locateQuarter, 1.0e-4) << "the locate went elsewhere";

    const auto [bypassBegin, bypassEnd] = hostBypassWindow();
    auto beatsRead = 0;

    for (const auto& segment : rolling)
        for (const auto& beat : beatsIn (segment, segment.begin, segment.end))
        {
            // The host's bypass has a test of its own.
            if (beat.end > bypassBegin && beat.begin < bypassEnd)
                continue;

            if (beat.end - beat.begin < 4 * settleSamples)
                continue;

            ++beatsRead;

            for (size_t channel = 0; channel < 2; ++channel)
                EXPECT_NEAR (
                    rmsOf (session.audio.channels[channel], beat.begin + settleSamples, beat.end - settleSamples),
                    beat.level, levelTolerance)
                    << "in jalv, the host's beat " << beat.quarter << " (step "
                    << beat.quarter % static_cast<long> (stepLevels.size()) + 1 << ", samples " << beat.begin << " to "
                    << beat.end << ") plays at the wrong level: the pattern is not on the host's 140 BPM beats";
        }

    EXPECT_GE (beatsRead, 12) << "too few beats of the rolling transport were recorded";
}

TEST_F (JalvSession, GateChangesOnTheHostsBeat)
{
    ASSERT_NO_FATAL_FAILURE (assertSessionRan());

    const auto [bypassBegin, bypassEnd] = hostBypassWindow();
    const auto& left = session.audio.channels[0];
    auto edgesRead = 0, farthest = 0;

    for (const auto& segment : session.rollingSegments())
    {
        const auto beats = beatsIn (segment, segment.begin, segment.end);

        for (size_t i = 1; i < beats.size(); ++i)
        {
            const auto before = beats[i - 1].level, after = beats[i].level;
            const auto boundary = beats[i].begin;

            const auto halfBeat = static_cast<long> (samplesPerBeat / 2);

            if (before == after || (boundary + halfBeat > bypassBegin && boundary - halfBeat < bypassEnd))
                continue;

            // A segment starts with the glide from wherever the gate was: the search starts after it.
            const auto from =
                std::max (segment.begin + settleSamples, boundary - static_cast<long> (samplesPerBeat / 2));
            const auto to = std::min (segment.end, boundary + static_cast<long> (samplesPerBeat / 2));
            const auto halfway = 0.5f * (before + after);
            auto edge = from;

            while (edge < to && (left[static_cast<size_t> (edge)] - halfway) * (before - halfway) > 0.0f)
                ++edge;

            ++edgesRead;
            farthest = std::max (farthest, static_cast<int> (std::abs (edge - boundary)));
            EXPECT_LE (std::abs (edge - boundary), edgeToleranceSamples)
                << "in jalv the gate changes " << edge - boundary << " samples away from the host's beat "
                << beats[i].quarter << ": users would hear the pattern off the beat";
        }
    }

    EXPECT_GE (edgesRead, 8) << "too few edges of the rolling transport were recorded";
    std::cout << "farthest edge from the host's beat: " << farthest << " samples\n";
}

TEST_F (JalvSession, HostBypassPassesTheAudioAndReturnsToTheGate)
{
    ASSERT_NO_FATAL_FAILURE (assertSessionRan());

    const auto off = session.transport.sampleOf ("set enabled 0"), on = session.transport.sampleOf ("set enabled 1");
    ASSERT_TRUE (off && on) << "the enabled port was not switched:\n" << contentsOf (work / "transport.log");

    for (const auto& channel : { session.audio.channels[0], session.audio.channels[1] })
    {
        const auto [low, high] = rangeOf (channel, *off + reactionSamples, *on);
        EXPECT_NEAR (low, sourceLevel, levelTolerance)
            << "with jalv's enabled port off the audio is still gated: the host's bypass does not bypass";
        EXPECT_NEAR (high, sourceLevel, levelTolerance);
    }

    // Back on, the beats follow the pattern again, the closed steps included.
    const auto segment = session.rollingSegments().back();
    auto closedBeats = 0;

    for (const auto& beat : beatsIn (segment, *on + reactionSamples, segment.end))
    {
        if (beat.end - beat.begin < 4 * settleSamples)
            continue;

        closedBeats += beat.level == 0.0f ? 1 : 0;
        EXPECT_NEAR (rmsOf (session.audio.channels[0], beat.begin + settleSamples, beat.end - settleSamples),
                     beat.level, levelTolerance)
            << "after jalv's enabled port is back on, the host's beat " << beat.quarter
            << " plays at the wrong level: the gate does not come back from the host's bypass";
    }

    EXPECT_GE (closedBeats, 1) << "no closed step was recorded after the bypass";
}

TEST_F (JalvSession, BypassParameterPassesTheAudio)
{
    ASSERT_NO_FATAL_FAILURE (assertSessionRan());

    // The second instance starts from a state with its bypass parameter on; jalv 1.6.6 has no way to
    // send the parameter a patch:Set, and its enabled port stays on throughout.
    for (const auto& segment : session.rollingSegments())
        for (size_t channel = 2; channel < 4; ++channel)
        {
            const auto [low, high] =
                rangeOf (session.audio.channels[channel], segment.begin + settleSamples, segment.end);
            EXPECT_NEAR (low, sourceLevel, levelTolerance)
                << "with its bypass parameter on, Kavrel in jalv still gates the rolling transport";
            EXPECT_NEAR (high, sourceLevel, levelTolerance);
        }
}

const auto* const hermeticHome = ::testing::AddGlobalTestEnvironment (new kavrel::hosts::HermeticHome);
} // namespace
