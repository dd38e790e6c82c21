#include "FloatWav.h"
#include "HermeticHome.h"
#include "Lv2Host.h"
#include "Shell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

using kavrel::hosts::FloatAudio;
using kavrel::hosts::quoted;
using kavrel::lv2::Lv2Plugin;

namespace
{
// At 32768 Hz and 120 BPM one sample is exactly 2^-14 beat, so the plug-in's own clock, the
// positions this host sends and kavrel-render's transport all land on the same doubles.
constexpr double sampleRate = 32768.0;
constexpr float bpm = 120.0f;
constexpr int numFrames = 4 * 32768;
constexpr int renderBlockSize = 512;

const std::string pluginUri = KAVREL_LV2_URI;

/** One setting, given to the LV2 as patch:Set messages, and how the host drives it. */
struct Setting
{
    const char* name;
    int rate; // index of "1/4", "1/8", "1/8T", "1/16", "1/16T", "1/32"
    int steps;
    float depth, attackMs, releaseMs;
    int sync; // 0 Host, 1 Manual
    const char* pattern; // a level per step: '#' 1, '+' 0.65, '-' 0.35, '.' 0
    bool sendsTransport; // a time:Position with every block, as a playing host does
    double startBeat;
    int lv2BlockSize;
};

const Setting settings[] = {
    { "ManualSyncOnItsOwnClock", 3, 16, 1.0f, 2.0f, 30.0f, 1, "#.##.##.#.##.##.", false, 0.0, 512 },
    { "HostSyncFollowsTimePosition", 2, 12, 0.8f, 5.0f, 40.0f, 0, "#.+#.-##.#+.", true, 3.5, 256 },
    { "HostSyncWithoutTransportRunsAtItsBpm", 5, 5, 0.6f, 0.5f, 8.0f, 0, "#..#-", false, 0.0, 1000 },
    { "QuarterStepsWithLevelsInShortBlocks", 0, 4, 1.0f, 0.1f, 0.1f, 1, "#-+.", false, 0.0, 64 },
};

// Test names and failure reports show the setting's name, not its bytes.
void PrintTo (const Setting& setting, std::ostream* os) { *os << setting.name; }

float levelOf (char c) { return c == '#' ? 1.0f : c == '+' ? 0.65f : c == '-' ? 0.35f : 0.0f; }

/** Two different channels, so that a swap or a mono fold shows. */
FloatAudio testSignal()
{
    FloatAudio audio;
    audio.sampleRate = sampleRate;
    audio.channels.assign (2, std::vector<float> (numFrames));

    for (auto i = 0; i < numFrames; ++i)
    {
        const auto t = i / sampleRate;
        audio.channels[0][static_cast<size_t> (i)] = static_cast<float> (0.5 * std::sin (2.0 * M_PI * 220.0 * t));
        audio.channels[1][static_cast<size_t> (i)] =
            static_cast<float> (0.3 * std::sin (2.0 * M_PI * 331.0 * t) + 0.2 * std::sin (2.0 * M_PI * 47.0 * t));
    }

    return audio;
}

void applySetting (Lv2Plugin& plugin, const Setting& setting)
{
    plugin.setParameter ("rate", static_cast<float> (setting.rate));
    plugin.setParameter ("numSteps", static_cast<float> (setting.steps));
    plugin.setParameter ("depth", setting.depth);
    plugin.setParameter ("attack", setting.attackMs);
    plugin.setParameter ("release", setting.releaseMs);
    plugin.setParameter ("bpm", bpm);
    plugin.setParameter ("sync", static_cast<float> (setting.sync));

    const std::string pattern = setting.pattern;

    for (size_t n = 0; n < 16; ++n)
        plugin.setParameter ("step" + std::to_string (n + 1), levelOf (pattern[n % pattern.size()]));
}

/** The whole signal through the plug-in, block by block, with the transport the setting asks for. */
FloatAudio runThrough (Lv2Plugin& plugin, FloatAudio audio, const Setting& setting)
{
    for (auto start = 0; start < numFrames; start += setting.lv2BlockSize)
    {
        const auto count = std::min (setting.lv2BlockSize, numFrames - start);
        std::optional<kavrel::lv2::TransportPosition> position;

        // Exactly as kavrel-render's transport computes its position.
        if (setting.sendsTransport)
            position = kavrel::lv2::TransportPosition{
                start, setting.startBeat + static_cast<double> (start) / sampleRate * bpm / 60.0, bpm
            };

        plugin.run (&audio.channels[0][static_cast<size_t> (start)], &audio.channels[1][static_cast<size_t> (start)],
                    count, position);
    }

    return audio;
}

std::filesystem::path workFolder()
{
    const auto folder = std::filesystem::path (KAVREL_HOSTS_WORK_DIR) / "lv2";
    std::filesystem::create_directories (folder);
    return folder;
}

int runCommand (const std::string& command)
{
    const auto status = std::system (command.c_str());
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

/** How far two renders are apart: the number of samples that differ and the first of them. */
struct Difference
{
    long count = 0;
    int firstFrame = -1, firstChannel = -1;
    float a = 0.0f, b = 0.0f;
};

Difference compare (const FloatAudio& a, const FloatAudio& b)
{
    Difference d;

    for (auto ch = 0; ch < 2; ++ch)
        for (auto i = 0; i < numFrames; ++i)
        {
            const auto x = a.channels[static_cast<size_t> (ch)][static_cast<size_t> (i)];
            const auto y = b.channels[static_cast<size_t> (ch)][static_cast<size_t> (i)];

            if (std::memcmp (&x, &y, sizeof (float)) != 0)
            {
                if (d.count++ == 0 || i < d.firstFrame)
                    d = { d.count, i, ch, x, y };
            }
        }

    return d;
}

/** Samples the gate took down to less than half: zero for a setting that never gated. */
long attenuatedSamples (const FloatAudio& input, const FloatAudio& output)
{
    long count = 0;

    for (size_t i = 0; i < static_cast<size_t> (numFrames); ++i)
        if (std::abs (input.channels[0][i]) > 0.1f
            && std::abs (output.channels[0][i]) < 0.5f * std::abs (input.channels[0][i]))
            ++count;

    return count;
}

//==============================================================================
const auto* const hermeticHome = ::testing::AddGlobalTestEnvironment (new kavrel::hosts::HermeticHome);

class Lv2Host : public ::testing::TestWithParam<Setting>
{
};

TEST_P (Lv2Host, GatesSampleForSampleLikeKavrelRender)
{
    const auto& setting = GetParam();
    const auto folder = workFolder();
    const auto input = testSignal();

    Lv2Plugin plugin (pluginUri, sampleRate, setting.lv2BlockSize);
    ASSERT_TRUE (plugin.isValid()) << "an LV2 host could not load Kavrel: " << plugin.error();
    ASSERT_TRUE (plugin.error().empty()) << plugin.error();

    applySetting (plugin, setting);
    const auto lv2Output = runThrough (plugin, input, setting);

    ASSERT_GT (attenuatedSamples (input, lv2Output), numFrames / 20)
        << "the setting sent as patch:Set messages did not gate the audio: LV2 hosts could not set Kavrel's parameters";

    // The state the LV2 saved, handed to the renderer, so both run exactly the setting the host made.
    const auto chunk = plugin.stateChunk();
    ASSERT_FALSE (chunk.empty()) << "the LV2 saved no state a host could store in its project";

    const auto statePath = folder / (std::string (setting.name) + ".state");
    const auto inputPath = folder / (std::string (setting.name) + "-input.wav");
    const auto renderPath = folder / (std::string (setting.name) + "-render.wav");
    std::ofstream (statePath, std::ios::binary).write (chunk.data(), static_cast<std::streamsize> (chunk.size()));
    ASSERT_TRUE (kavrel::hosts::writeFloatWav (inputPath.string(), input));
    std::filesystem::remove (renderPath);

    const auto command = std::string ("timeout 120 ") + quoted (KAVREL_RENDER_PROGRAM) + " " + quoted (inputPath)
                         + " -o " + quoted (renderPath) + " --state " + quoted (statePath) + " --start-beat "
                         + std::to_string (setting.startBeat) + " --bpm 120 --block-size "
                         + std::to_string (renderBlockSize) + " --quiet";
    ASSERT_EQ (runCommand (command), 0) << "kavrel-render failed: " << command;

    FloatAudio rendered;
    std::string error;
    ASSERT_TRUE (kavrel::hosts::readFloatWav (renderPath.string(), rendered, error)) << error;
    ASSERT_EQ (rendered.numChannels(), 2);
    ASSERT_EQ (rendered.numFrames(), numFrames);

    const auto difference = compare (lv2Output, rendered);
    EXPECT_EQ (difference.count, 0)
        << "an LV2 host and kavrel-render gate the same audio differently with the same setting: " << difference.count
        << " samples differ, the first at frame " << difference.firstFrame << " (beat "
        << setting.startBeat + difference.firstFrame / 16384.0 << "), channel " << difference.firstChannel << ": LV2 "
        << difference.a << ", kavrel-render " << difference.b;
}

TEST_P (Lv2Host, RestoredStateGatesLikeTheSettingItWasSavedFrom)
{
    const auto& setting = GetParam();
    const auto input = testSignal();

    Lv2Plugin original (pluginUri, sampleRate, setting.lv2BlockSize);
    ASSERT_TRUE (original.isValid()) << original.error();
    applySetting (original, setting);
    const auto expected = runThrough (original, input, setting);
    const auto saved = original.saveState();
    ASSERT_FALSE (saved.empty()) << "the LV2 saved no state";

    // A second instance, as when a project is opened again: only the saved state, no messages.
    Lv2Plugin reopened (pluginUri, sampleRate, setting.lv2BlockSize);
    ASSERT_TRUE (reopened.isValid()) << reopened.error();
    ASSERT_TRUE (reopened.restoreState (saved)) << "Kavrel refused the state an LV2 host saved from it";

    const auto difference = compare (runThrough (reopened, input, setting), expected);
    EXPECT_EQ (difference.count, 0) << "a project reopened in an LV2 host plays differently from when it was saved: "
                                    << difference.count << " samples differ, the first at frame "
                                    << difference.firstFrame;
}

INSTANTIATE_TEST_SUITE_P (Settings, Lv2Host, ::testing::ValuesIn (settings),
                          [] (const ::testing::TestParamInfo<Setting>& paramInfo)
                          { return std::string (paramInfo.param.name); });
} // namespace
