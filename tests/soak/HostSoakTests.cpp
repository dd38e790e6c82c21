#include "PluginHost.h"
#include "SteadyTransport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int maximumBlockSize = 1024;

/** Seconds of audio each instance plays; KAVREL_SOAK_SECONDS makes the soak as long as wanted. */
double audioSecondsPerInstance()
{
    return juce::jmax (1.0, juce::SystemStats::getEnvironmentVariable ("KAVREL_SOAK_SECONDS", "180").getDoubleValue());
}

int environmentInt (const char* name, int fallback)
{
    return juce::SystemStats::getEnvironmentVariable (name, juce::String (fallback)).getIntValue();
}

juce::File builtBundle() { return juce::File (juce::CharPointer_UTF8 (KAVREL_VST3_BUNDLE_PATH)); }

/** What the soak does to a track's transport now and then, as a DAW's user does: stops, starts,
    loop jumps to a bar and tempo changes. */
void pushAround (kavrel::tools::SteadyTransport& transport, juce::Random& random)
{
    switch (random.nextInt (200))
    {
        case 0: transport.setPlaying (!transport.isPlaying()); break;
        case 1: transport.locate (std::floor (random.nextDouble() * 16.0) * 4.0); break; // a loop jump to a bar
        case 2: transport.setBpm (60.0 + random.nextDouble() * 140.0); break;
        default: break;
    }
}

/** One track of the session: a hosted instance and its transport view. */
struct Track
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    kavrel::tools::SteadyTransport transport{ sampleRate, 128.0, 0.0 };
};

/** A new instance, made ready to play as a host does before its first block. */
std::unique_ptr<juce::AudioPluginInstance> load()
{
    juce::String error;
    auto plugin = kavrel::host::loadPlugin (builtBundle(), sampleRate, maximumBlockSize, error);
    EXPECT_NE (plugin, nullptr) << "a host could not load the built module: " << error;

    if (plugin != nullptr)
        plugin->prepareToPlay (sampleRate, maximumBlockSize);

    return plugin;
}

void unload (std::unique_ptr<juce::AudioPluginInstance>& plugin)
{
    plugin->setPlayHead (nullptr);
    plugin->releaseResources();
    plugin.reset();
}

juce::MemoryBlock stateOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state;
}

/** Plays one block of 1.0 on the left and noise on the right; returns what went wrong, if anything. */
std::string playBlock (Track& track, juce::AudioBuffer<float>& buffer, int numSamples, juce::Random& random,
                       juce::int64& attenuated)
{
    buffer.setSize (2, numSamples, false, false, true);

    for (auto i = 0; i < numSamples; ++i)
    {
        buffer.setSample (0, i, 1.0f);
        buffer.setSample (1, i, random.nextFloat() * 2.0f - 1.0f);
    }

    const juce::AudioBuffer<float> input (buffer);
    juce::MidiBuffer midi;
    track.plugin->setPlayHead (&track.transport);
    track.plugin->processBlock (buffer, midi);

    for (auto i = 0; i < numSamples; ++i)
    {
        const auto gain = buffer.getSample (0, i);

        if (!(gain >= 0.0f && gain <= 1.0f))
            return "the gain came out as " + std::to_string (gain);

        if (gain < 0.5f)
            ++attenuated;

        if (!(std::abs (buffer.getSample (1, i)) <= std::abs (input.getSample (1, i))))
            return "the right channel got louder than its input";
    }

    return {};
}
} // namespace

//==============================================================================
/** A session as a DAW runs one for hours, compressed: sixteen instances of the built module play
    with random automation, tempo changes, stops, starts and loop jumps; states move between
    instances as copy and paste of a track does; instances are closed and reopened from their
    state. Nothing may go louder than its input, turn NaN, or come back from a state changed. */
TEST (HostSoak, SixteenInstancesPlayAutomateTradeStateAndReopen)
{
    const auto numTracks = environmentInt ("KAVREL_SOAK_INSTANCES", 16);
    const auto reopenings = environmentInt ("KAVREL_SOAK_REOPENINGS", 20);
    const auto samplesPerTrack = static_cast<juce::int64> (audioSecondsPerInstance() * sampleRate);

    juce::Random random (20261231);
    std::vector<Track> tracks (static_cast<size_t> (numTracks));

    for (auto& track : tracks)
    {
        track.plugin = load();
        ASSERT_NE (track.plugin, nullptr);
        track.transport.locate (random.nextDouble() * 32.0);
    }

    juce::AudioBuffer<float> buffer (2, maximumBlockSize);
    juce::int64 played = 0, attenuated = 0;
    auto reopened = 0, traded = 0, automated = 0;

    while (played < samplesPerTrack)
    {
        const auto numSamples = 1 + random.nextInt (maximumBlockSize);

        for (size_t t = 0; t < tracks.size(); ++t)
        {
            auto& track = tracks[t];
            const auto& parameters = track.plugin->getParameters();

            // Automation, as a host writes it: most blocks move a parameter or two.
            for (auto n = random.nextInt (3); --n >= 0; ++automated)
            {
                auto* parameter = parameters[random.nextInt (parameters.size())];

                // Bypass is automated too, but rarely, so that most blocks are gated.
                if (parameter->getName (64) == "Bypass" && random.nextInt (20) != 0)
                    continue;

                parameter->setValueNotifyingHost (random.nextFloat());
            }

            const auto failure = playBlock (track, buffer, numSamples, random, attenuated);
            ASSERT_EQ (failure, "") << "track " << t << " after " << played << " samples";
            track.transport.advance (numSamples);
            pushAround (track.transport, random);
        }

        played += numSamples;

        // Copy one track's setting onto another, as pasting a plug-in's state does.
        if (random.nextInt (50) == 0)
        {
            auto& from = *tracks[static_cast<size_t> (random.nextInt (numTracks))].plugin;
            auto& to = *tracks[static_cast<size_t> (random.nextInt (numTracks))].plugin;
            const auto state = stateOf (from);
            to.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            ++traded;

            // The host's own copies of the values keep what it wrote (0.17 of a six-way choice, say);
            // the module's state is what must match.
            EXPECT_EQ (stateOf (to), state) << "pasting a track's setting did not carry it whole";
        }

        // Close a track and reopen it from its saved state, as reloading a project does.
        const auto reopenEvery =
            juce::jmax (static_cast<juce::int64> (1), samplesPerTrack / juce::jmax (1, reopenings));

        if (reopened < reopenings && played >= (reopened + 1) * reopenEvery)
        {
            auto& track = tracks[static_cast<size_t> (random.nextInt (numTracks))];
            const auto state = stateOf (*track.plugin);
            unload (track.plugin);
            track.plugin = load();
            ASSERT_NE (track.plugin, nullptr);
            track.plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            EXPECT_EQ (stateOf (*track.plugin), state) << "a reopened track does not come back as it was saved";
            ++reopened;
        }
    }

    for (auto& track : tracks)
        unload (track.plugin);

    EXPECT_EQ (reopened, reopenings);
    EXPECT_GT (attenuated, played / 100) << "the gate hardly ever closed: the module was not gating the session";
    std::printf (
        "soak: %d instances, %.1f minutes of audio in all, %d automation writes, %d state copies, %d reopenings\n",
        numTracks, static_cast<double> (played * numTracks) / sampleRate / 60.0, automated, traded, reopened);
}
