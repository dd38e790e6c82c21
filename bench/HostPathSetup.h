#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

/** What the host-path benchmarks share: the gate setting they run, and the home they run in. */
namespace kavrel::bench
{
constexpr double hostSampleRate = 48000.0;
constexpr double hostBpm = 120.0;
constexpr int numSteps = 16;

/** One parameter as the two host paths set it: LV2 hosts send the plain value in a patch:Set,
    VST3 hosts type in the text a user sees. */
struct GateSetting
{
    std::string id, name;
    float plainValue;
    std::string text;
};

/** The gate branch a user hears in the factory sixteenth patterns: depth 1 at 1/16, every even step
    closed. Manual sync runs the plug-in's own clock, so the gate chops without a host transport. */
inline std::vector<GateSetting> gateSettings (bool manualSync)
{
    std::vector<GateSetting> settings{
        { "bypass", "Bypass", 0.0f, "Off" },
        { "rate", "Rate", 3.0f, "1/16" },
        { "numSteps", "Steps", 16.0f, "16" },
        { "depth", "Depth", 1.0f, "1.000" },
        { "attack", "Attack", 2.0f, "2.00" },
        { "release", "Release", 30.0f, "30.00" },
        { "bpm", "BPM", 120.0f, "120.0" },
        { "sync", "Sync", manualSync ? 1.0f : 0.0f, manualSync ? "Manual" : "Host" },
    };

    for (auto n = 1; n <= numSteps; ++n)
    {
        const auto open = n % 2 == 1;
        settings.push_back (
            { "step" + std::to_string (n), "Step " + std::to_string (n), open ? 1.0f : 0.0f, open ? "1.00" : "0.00" });
    }

    return settings;
}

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
