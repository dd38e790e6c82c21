#pragma once

#include "PlainValue.h"
#include "SteadyTransport.h"
#include "engine/PluginProcessor.h"
#include "presets/UserPresetStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::test
{
/** A play head that reports whatever the test tells it, as hosts (good and bad) do: nothing at all
    until the test calls report(). */
class FakePlayHead : public kavrel::tools::SteadyTransport
{
public:
    FakePlayHead() { reportNothing(); }
};

/** A folder of the test's own under the temporary directory. Tests run as parallel processes, so
    the name is random rather than the first free one, which two processes could both pick. */
inline juce::File uniqueTemporaryFolder (const juce::String& prefix)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile (prefix + "-" + juce::Uuid().toString());
}

/** Points XDG_CONFIG_HOME at a fresh temporary folder for as long as it lives, so that a processor
    made meanwhile keeps its user presets there and never in the real home. */
class ScopedConfigHome
{
public:
    ScopedConfigHome()
    {
        if (const auto* old = std::getenv ("XDG_CONFIG_HOME"))
            previous = old;

        EXPECT_TRUE (kavrel::createFolder (folder)) << "no configuration folder " << folder.getFullPathName();
        ::setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedConfigHome()
    {
        if (previous.has_value())
            ::setenv ("XDG_CONFIG_HOME", previous->c_str(), 1);
        else
            ::unsetenv ("XDG_CONFIG_HOME");

        folder.deleteRecursively();
    }

    const juce::File folder = uniqueTemporaryFolder ("kavrel-config");

private:
    std::optional<std::string> previous;
};

/** Writes a plain parameter value the way the host-notifying path does. */
inline void setPlain (KavrelProcessor& processor, const juce::String& id, float plainValue)
{
    ASSERT_TRUE (kavrel::tools::setPlainValue (processor.apvts, id, plainValue)) << "no parameter " << id;
}

/** The state chunk the processor hands a host. */
inline juce::MemoryBlock saveState (KavrelProcessor& processor)
{
    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);
    return chunk;
}

/** A chunk as a host stores it (magic number, length, text, zero), around any bytes at all. */
inline juce::MemoryBlock chunkAround (const juce::MemoryBlock& text)
{
    juce::MemoryBlock chunk;
    juce::MemoryOutputStream out (chunk, false);
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (text.getSize()));
    out.write (text.getData(), text.getSize());
    out.writeByte (0);
    return chunk;
}

/** Raw bytes, not text: damaged UTF-8 must reach the chunk as it is. */
inline juce::MemoryBlock chunkAround (const char* bytes)
{
    return chunkAround (juce::MemoryBlock (bytes, std::strlen (bytes)));
}

inline juce::MemoryBlock chunkAround (const juce::String& xmlText)
{
    return chunkAround (juce::MemoryBlock (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8()));
}

inline float plainValue (KavrelProcessor& processor, const juce::String& id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

inline void setPattern (KavrelProcessor& processor, const std::vector<float>& levels)
{
    for (size_t i = 0; i < levels.size(); ++i)
        setPlain (processor, ParamIDs::step (static_cast<int> (i) + 1), levels[i]);
}

/** A processor with a fake play head, fed with a constant signal so that the output is the gain. */
struct GateRig
{
    explicit GateRig (double sampleRate = 48000.0, bool withPlayHead = true)
    {
        if (withPlayHead)
            processor.setPlayHead (&playHead);

        processor.prepareToPlay (sampleRate, 512);
    }

    ~GateRig() { processor.setPlayHead (nullptr); }

    /** Runs one block of `numSamples` of the constant `input` and returns channel 0. */
    std::vector<float> process (int numSamples, int numChannels = 2, float input = 1.0f)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (auto ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), input, numSamples);

        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        lastBuffer = buffer;

        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + numSamples };
    }

    int step() const { return processor.currentStep.load(); }
    float bpm() const { return processor.currentBpm.load(); }

    KavrelProcessor processor;
    FakePlayHead playHead;
    juce::AudioBuffer<float> lastBuffer;
};

/** A level pattern of sixteen steps from the factory notation ('#' open, '.' closed...). */
inline std::vector<float> levelsOf (const char* pattern)
{
    std::vector<float> levels;

    for (auto n = 0; n < 16; ++n)
        levels.push_back (PresetManager::levelOf (pattern[n % static_cast<int> (std::strlen (pattern))]));

    return levels;
}
} // namespace kavrel::test
