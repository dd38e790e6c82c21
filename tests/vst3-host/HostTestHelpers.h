#pragma once

#include "PluginHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace kavrel::test
{
constexpr double hostSampleRate = 48000.0;
constexpr int hostBlockSize = 1024;

/** The bundle this build made, the very file a user installs. */
inline juce::File builtBundle() { return juce::File (juce::CharPointer_UTF8 (KAVREL_VST3_BUNDLE_PATH)); }

/** A test holding a fresh instance of the built plug-in, loaded the way a DAW loads it. */
class HostInstance : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugin = load();
        ASSERT_NE (plugin, nullptr);
    }

    /** Another fresh instance, for tests that need two. */
    static std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto instance = host::loadPlugin (builtBundle(), hostSampleRate, hostBlockSize, error);
        EXPECT_NE (instance, nullptr) << "a host could not load " << builtBundle().getFullPathName() << ": " << error;
        return instance;
    }

    /** The hosted parameter a host lists under `name`; fails the test when there is none. */
    juce::AudioProcessorParameter& parameter (const juce::String& name) const
    {
        auto* found = host::findParameter (*plugin, name);

        if (found == nullptr)
            throw std::runtime_error (("the host lists no parameter named " + name).toStdString());

        return *found;
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};
} // namespace kavrel::test
