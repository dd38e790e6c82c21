#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kavrel::hosts
{
/** A home of the tests' own for everything they start: the plug-in makes its preset folder there
    and hosts write their settings and caches there, never into the user's home. The plug-in
    paths hold only the build's own bundles, so that an installed copy cannot answer for them. */
class HermeticHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const std::string home = KAVREL_HOSTS_HOME;
        std::filesystem::create_directories (home);
        ::setenv ("HOME", home.c_str(), 1);
        ::setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        ::setenv ("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
        ::setenv ("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        ::setenv ("LV2_PATH", KAVREL_LV2_PATH, 1);
        ::setenv ("VST3_PATH", KAVREL_VST3_PATH, 1);
    }
};
} // namespace kavrel::hosts
