#pragma once

#include "Lv2Host.h"
#include "engine/ParameterIDs.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

/** What the host-path benchmarks share: the gate setting they run, the LV2 bundle run block by
    block, and the home they run in. */
namespace kavrel::bench
{
constexpr double hostSampleRate = 48000.0;
constexpr double hostBpm = 120.0;
constexpr int numSteps = ParamIDs::numStepParams;

/** One parameter as the two host paths set it: LV2 hosts send the plain value in a patch:Set,
    VST3 hosts type in the text a user sees, which for a choice is its label. */
struct GateSetting
{
    std::string id;
    float plainValue;
    std::string text;
};

/** The gate branch a user hears in the factory sixteenth patterns: depth 1 at 1/16, every even step
    closed. Manual sync runs the plug-in's own clock, so the gate chops without a host transport.
    The settings are in the order hosts list the parameters. */
inline std::vector<GateSetting> gateSettings (bool manualSync)
{
    const auto number = [] (std::string id, float value) { return GateSetting{ id, value, std::to_string (value) }; };
    const auto choice = [] (std::string id, size_t index, const char* label) {
        return GateSetting{ id, static_cast<float> (index), label };
    };
    constexpr size_t rate = kavrel::rateIndex ("1/16");
    const size_t sync = manualSync ? 1 : 0;

    std::vector<GateSetting> settings{
        number (ParamIDs::bypass, 0.0f),
        choice (ParamIDs::rate, rate, kavrel::rateTable[rate].label),
        number (ParamIDs::numSteps, numSteps),
        number (ParamIDs::depth, 1.0f),
        number (ParamIDs::attack, 2.0f),
        number (ParamIDs::release, 30.0f),
        number (ParamIDs::bpm, static_cast<float> (hostBpm)),
        choice (ParamIDs::sync, sync, kavrel::syncLabels[sync]),
    };

    for (auto n = 1; n <= numSteps; ++n)
        settings.push_back (number (ParamIDs::stepPrefix + std::to_string (n), n % 2 == 1 ? 1.0f : 0.0f));

    return settings;
}

/** The built LV2 bundle in the lilv host, loaded alone and played live with the gate setting sent
    as patch:Set, run block by block as the LV2 benchmarks time it. */
struct Lv2Blocks
{
    Lv2Blocks (const std::string& bundlePath, int block, bool sendTransport)
        : plugin (kavrel::lv2::BundleOnly{ bundlePath }, hostSampleRate, block)
        , blockSize (block)
        , transport (sendTransport)
    {
        plugin.setFreeWheelingPort (0.0f);

        // Manual sync runs the plug-in's own clock when no transport goes with the blocks.
        for (const auto& setting : gateSettings (!transport))
            plugin.setParameter (setting.id, setting.plainValue);
    }

    /** Writes a steady input into the port buffers, as a host copies each block in (the plug-in
        never writes them), and runs the block, with a rolling position when the transport is sent. */
    void runBlock (float inputLevel)
    {
        for (auto ch = 0; ch < 2; ++ch)
            std::fill_n (plugin.input (ch), blockSize, inputLevel);

        if (transport)
        {
            const auto quarterNotes = static_cast<double> (framesRun) * hostBpm / 60.0 / hostSampleRate;
            plugin.run (blockSize,
                        kavrel::lv2::TransportPosition{ framesRun, quarterNotes, static_cast<float> (hostBpm) });
        }
        else
        {
            plugin.run (blockSize);
        }

        framesRun += blockSize;
        blocksSendingEvents += plugin.lastBlockSentEvents() ? 1 : 0;
    }

    kavrel::lv2::Lv2Plugin plugin;
    const int blockSize;
    const bool transport;
    int64_t framesRun = 0, blocksSendingEvents = 0;
};

/** A home of the benchmarks' own for the run: the plug-in makes its preset folder when it is
    created, and that must never land in the user's home. Removed again when the run ends. */
class ScratchHome
{
public:
    ScratchHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kavrel-bench-XXXXXX").string();

        if (::mkdtemp (pattern.data()) == nullptr)
            return;

        root = pattern;
        ::setenv ("HOME", root.c_str(), 1);
        ::setenv ("XDG_CONFIG_HOME", (root / ".config").c_str(), 1);
        ::setenv ("XDG_CACHE_HOME", (root / ".cache").c_str(), 1);
        ::setenv ("XDG_DATA_HOME", (root / ".local/share").c_str(), 1);
    }

    ~ScratchHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all (root, ignored);
    }

    ScratchHome (const ScratchHome&) = delete;
    ScratchHome& operator= (const ScratchHome&) = delete;

    bool isValid() const { return !root.empty(); }

private:
    std::filesystem::path root;
};
} // namespace kavrel::bench
