#include "../HermeticHome.h"
#include "../JackSessionRecording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace kavrel::hosts::jack;

namespace
{
const std::filesystem::path work = std::filesystem::path (KAVREL_HOSTS_WORK_DIR) / "jalv-window";

constexpr int editorWidth = 820, editorHeight = 540;

/** The logo button at the bottom right of the editor, in the editor's own pixels. */
struct Area
{
    int x = 0, y = 0, width = 0, height = 0;
};

constexpr Area logoArea{ 750, 500, 45, 36 };
const std::string clickOnLogo = "click " + std::to_string (logoArea.x + logoArea.width / 2) + " "
                                + std::to_string (logoArea.y + logoArea.height / 2);

// The transport rolls from here to the end, and the logo is clicked twice while it rolls. The editor
// usually shows within a second of jalv's ports; starting three seconds in leaves a loaded machine time.
constexpr double startSeconds = 3.0;
constexpr double firstClickSeconds = 6.5, secondClickSeconds = 13.5, endSeconds = 18.5;

// A click reaches the processor through the editor's message loop, which jalv's UI updates (30 a
// second) drive, and the bypass then glides in: a quarter of a second is several times either.
constexpr long uiReactionSamples = static_cast<long> (sampleRate / 4);

// The monogram is drawn at a third of its opacity while bypassed; a logo that keeps even 70% of its
// brightness is not what a user would read as dimmed. Bright again, it is within 10% of how it began.
constexpr double dimmedAtMost = 0.7, brightAgainWithin = 0.1;
// Below this the picture holds no logo at all (a black or unpainted editor), whatever it compares to.
constexpr double brightLogoAtLeast = 0.2;

//==============================================================================
/** An RGB picture as ImageMagick's `import` writes it as a PPM. */
struct Picture
{
    int width = 0, height = 0;
    std::vector<double> luminance;

    static Picture read (const std::filesystem::path& file)
    {
        Picture picture;
        std::ifstream stream (file, std::ios::binary);
        std::string magic;
        int fields[3]{};

        stream >> magic;

        for (auto& field : fields)
        {
            while (stream >> std::ws && stream.peek() == '#')
                stream.ignore (1 << 20, '\n');

            stream >> field;
        }

        stream.get();
        const auto maxValue = fields[2];

        if (magic != "P6" || !stream || maxValue <= 0 || maxValue > 65535)
            return {};

        const auto bytesPerValue = maxValue > 255 ? 2 : 1;
        std::vector<unsigned char> data (static_cast<size_t> (fields[0]) * static_cast<size_t> (fields[1]) * 3
                                         * static_cast<size_t> (bytesPerValue));

        if (!stream.read (reinterpret_cast<char*> (data.data()), static_cast<std::streamsize> (data.size())))
            return {};

        const auto valueAt = [&] (size_t index)
        {
            return bytesPerValue == 1 ? static_cast<double> (data[index])
                                      : static_cast<double> (data[2 * index] << 8 | data[2 * index + 1]);
        };

        picture.width = fields[0];
        picture.height = fields[1];
        picture.luminance.resize (static_cast<size_t> (picture.width) * static_cast<size_t> (picture.height));

        for (size_t i = 0; i < picture.luminance.size(); ++i)
            picture.luminance[i] =
                (0.299 * valueAt (3 * i) + 0.587 * valueAt (3 * i + 1) + 0.114 * valueAt (3 * i + 2)) / maxValue;

        return picture;
    }

    double meanBrightness (const Area& area) const
    {
        double sum = 0.0;

        for (auto y = area.y; y < area.y + area.height; ++y)
            for (auto x = area.x; x < area.x + area.width; ++x)
                sum += luminance[static_cast<size_t> (y * width + x)];

        return sum / (area.width * area.height);
    }
};

//==============================================================================
/** Kavrel in jalv.gtk3 with its editor open on a virtual display, on a transport that rolls from
    3 s on: a user clicks the logo at 6.5 s, watches the audio pass for seven seconds, and clicks it
    again at 13.5 s. Pictures of the editor are taken before the first click, after it and after the
    second. */
class JalvWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const auto window = quoted (KAVREL_JALV_WINDOW_SCRIPT) + " ";
        std::ostringstream script;
        script << "at 0.0 run " << window << "wait\n"
               << "at " << startSeconds << " start\n"
               << "at " << firstClickSeconds - 1.0 << " run " << window << "shot " << quoted (work / "before.ppm")
               << "\n"
               << "at " << firstClickSeconds << " run " << window << clickOnLogo << "\n"
               << "at " << firstClickSeconds + 1.5 << " run " << window << "shot " << quoted (work / "bypassed.ppm")
               << "\n"
               << "at " << secondClickSeconds << " run " << window << clickOnLogo << "\n"
               << "at " << secondClickSeconds + 1.5 << " run " << window << "shot " << quoted (work / "again.ppm")
               << "\n"
               << "at " << endSeconds << " end\n";

        const auto prepare = []
        {
            writeStateFolder (work / "kavrel-state", gateSettings);
            // No accessibility bus on the virtual display: GTK would wait for one before showing the window.
            ::setenv ("NO_AT_BRIDGE", "1", 1);
        };

        const SessionPlan::Host jalv{ "kavrel", work / "kavrel.log",
                                      quoted (KAVREL_JALV_GTK3) + " --jack-name kavrel -x -l "
                                          + quoted (work / "kavrel-state") + " " + KAVREL_LV2_URI };

        session = runSession ({ .folder = work,
                                .serverName = "kavrel-jalv-window",
                                .script = script.str(),
                                .hosts = { jalv },
                                .displayScript = KAVREL_JALV_WINDOW_SCRIPT,
                                .prepare = prepare });
    }

    static std::string whatRan()
    {
        return "session:\n" + contentsOf (work / "session.log") + "\nlog:\n" + contentsOf (work / "transport.log")
               + "\njalv.gtk3:\n" + contentsOf (work / "kavrel.log") + "\njackd:\n" + contentsOf (work / "jackd.log");
    }

    static void assertSessionRan()
    {
        ASSERT_EQ (session.status, 0) << "the JACK session with Kavrel's editor open in jalv.gtk3 did not run:\n"
                                      << whatRan();
        ASSERT_TRUE (session.recorded) << "no recording of jalv.gtk3's output";
        ASSERT_EQ (session.audio.sampleRate, sampleRate);
        ASSERT_EQ (session.audio.numChannels(), 2);
        ASSERT_GE (session.audio.numFrames(), static_cast<int> ((endSeconds - 0.5) * sampleRate));

        for (const auto& run : session.transport.runs)
            ASSERT_EQ (run.status, 0) << "on the virtual display, \"" << run.command << "\" failed:\n" << whatRan();

        const auto waits = session.transport.runsEndingWith (" wait");
        ASSERT_EQ (waits.size(), 1u) << whatRan();
        ASSERT_LT (waits.front().end, static_cast<long> (startSeconds * sampleRate))
            << "jalv.gtk3 took more than " << startSeconds << " s to show the editor, so the script ran late";

        ASSERT_EQ (session.transport.runsEndingWith (clickOnLogo).size(), 2u) << whatRan();
        ASSERT_EQ (session.rollingSegments().size(), 1u) << "the transport did not start once and roll on:\n"
                                                         << whatRan();
    }

    static TransportLog::Run click (size_t index) { return session.transport.runsEndingWith (clickOnLogo)[index]; }

    /** The beats of the rolling transport from `from` to `to` play the pattern, closed steps included. */
    static void expectGatedBetween (long from, long to, const std::string& when)
    {
        auto beatsRead = 0, closedBeats = 0;

        for (const auto& beat : beatsIn (session.rollingSegments().front(), from, to))
        {
            if (beat.end - beat.begin < 4 * settleSamples)
                continue;

            ++beatsRead;
            closedBeats += beat.level == 0.0f ? 1 : 0;

            for (size_t channel = 0; channel < 2; ++channel)
                EXPECT_NEAR (
                    rmsOf (session.audio.channels[channel], beat.begin + settleSamples, beat.end - settleSamples),
                    beat.level, levelTolerance)
                    << when << ", the host's beat " << beat.quarter << " (step "
                    << beat.quarter % static_cast<long> (stepLevels.size()) + 1 << ", samples " << beat.begin << " to "
                    << beat.end << ") plays at the wrong level: the gate does not play its pattern";
        }

        EXPECT_GE (beatsRead, 4) << when << ", too few beats of the rolling transport were recorded";
        EXPECT_GE (closedBeats, 2) << when << ", no closed step was recorded";
    }

    static inline Recording session;
};

TEST_F (JalvWindow, SessionRanWithTheEditorOpen)
{
    ASSERT_NO_FATAL_FAILURE (assertSessionRan());

    for (const auto* name : { "before.ppm", "bypassed.ppm", "again.ppm" })
    {
        const auto picture = Picture::read (work / name);
        EXPECT_EQ (picture.width, editorWidth) << "jalv.gtk3 shows the editor at another size (" << name << ")";
        EXPECT_EQ (picture.height, editorHeight) << "jalv.gtk3 shows the editor at another size (" << name << ")";
    }
}

TEST_F (JalvWindow, GatesBeforeTheLogoIsClicked)
{
    ASSERT_NO_FATAL_FAILURE (assertSessionRan());
    expectGatedBetween (session.rollingSegments().front().begin, click (0).begin, "before the logo is clicked");
}

TEST_F (JalvWindow, LogoClickBypassesUntilClickedAgain)
{
    ASSERT_NO_FATAL_FAILURE (assertSessionRan());

    const auto clicked = click (0).end, clickedAgain = click (1).begin;

    // The audio passes unchanged from some sample on to the second click; a bypass that the host's
    // switch takes back a block later never gets there, and one that slips back later shows where.
    for (size_t channel = 0; channel < 2; ++channel)
    {
        const auto& samples = session.audio.channels[channel];
        auto passingFrom = clickedAgain;

        while (passingFrom > clicked
               && std::abs (samples[static_cast<size_t> (passingFrom - 1)] - sourceLevel) <= levelTolerance)
            --passingFrom;

        EXPECT_LE (passingFrom, clicked + uiReactionSamples)
            << "at " << static_cast<double> (passingFrom - 1 - clicked) / sampleRate
            << " s after the logo was clicked (sample " << passingFrom - 1 << ") Kavrel in jalv.gtk3 plays "
            << samples[static_cast<size_t> (passingFrom - 1)] << " for the DC " << sourceLevel
            << " it is fed: the logo's bypass does not hold";

        if (channel == 0)
            std::cout << "the audio passed unchanged from "
                      << static_cast<double> (passingFrom - click (0).begin) / sampleRate * 1000.0
                      << " ms after the click on for " << (clickedAgain - passingFrom) / 256 << " blocks\n";
    }

    EXPECT_GE (clickedAgain - clicked, static_cast<long> (6 * sampleRate))
        << "the logo was clicked again too soon for the bypass to show that it holds";
}

TEST_F (JalvWindow, SecondClickReturnsToTheGate)
{
    ASSERT_NO_FATAL_FAILURE (assertSessionRan());
    expectGatedBetween (click (1).end + uiReactionSamples, session.audio.numFrames(),
                        "after the logo is clicked again");
}

TEST_F (JalvWindow, LogoIsDimmedOnlyWhileBypassed)
{
    ASSERT_NO_FATAL_FAILURE (assertSessionRan());

    const auto before = Picture::read (work / "before.ppm");
    ASSERT_EQ (before.width, editorWidth);
    ASSERT_EQ (before.height, editorHeight);
    const auto bright = before.meanBrightness (logoArea);
    ASSERT_GE (bright, brightLogoAtLeast) << "no logo at the bottom right of the editor before the click";

    struct Case
    {
        const char* picture;
        bool dimmed;
        const char* when;
    };

    for (const auto& shot : { Case{ "bypassed.ppm", true, "after the logo is clicked" },
                              Case{ "again.ppm", false, "after the logo is clicked again" } })
    {
        const auto picture = Picture::read (work / shot.picture);
        ASSERT_EQ (picture.width, editorWidth) << shot.picture;
        ASSERT_EQ (picture.height, editorHeight) << shot.picture;
        const auto brightness = picture.meanBrightness (logoArea);
        std::cout << "logo brightness " << shot.when << ": " << brightness << " against " << bright << " before\n";

        if (shot.dimmed)
            EXPECT_LE (brightness, dimmedAtMost * bright)
                << shot.when << ", the logo is as bright as before (" << brightness << " against " << bright
                << "): the user cannot see that Kavrel is bypassed";
        else
            EXPECT_NEAR (brightness, bright, brightAgainWithin * bright)
                << shot.when << ", the logo does not come back as it was: the user would read Kavrel as bypassed";
    }
}

const auto* const hermeticHome = ::testing::AddGlobalTestEnvironment (new kavrel::hosts::HermeticHome);
} // namespace
