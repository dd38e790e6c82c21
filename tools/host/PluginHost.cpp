#include "PluginHost.h"

#include <cmath>

namespace kavrel::host
{
namespace
{
constexpr double secondsPerMinute = 60.0;
constexpr int beatsPerBar = 4;
} // namespace

juce::OwnedArray<juce::PluginDescription> scanBundle (const juce::File& bundle)
{
    juce::OwnedArray<juce::PluginDescription> found;
    juce::VST3PluginFormat format;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    return found;
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize,
                                                      juce::String& errorMessage)
{
    const auto found = scanBundle (bundle);

    if (found.isEmpty())
    {
        errorMessage = "no VST3 plug-in found in " + bundle.getFullPathName();
        return {};
    }

    juce::VST3PluginFormat format;
    return format.createInstanceFromDescription (*found.getFirst(), sampleRate, blockSize, errorMessage);
}

juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (1024) == name)
            return parameter;

    return nullptr;
}

//==============================================================================
HostTransport::HostTransport (double rate, double tempo, double start)
    : sampleRate (rate), bpm (tempo), startPpq (start)
{
}

double HostTransport::ppqPosition() const noexcept
{
    // Worked out from the sample count, as a DAW does, so that long runs don't accumulate rounding.
    return startPpq + static_cast<double> (samplesPlayed) * bpm / secondsPerMinute / sampleRate;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> HostTransport::getPosition() const
{
    const auto ppq = ppqPosition();

    PositionInfo info;
    info.setIsPlaying (true);
    info.setBpm (bpm);
    info.setTimeSignature (TimeSignature { beatsPerBar, 4 });
    info.setPpqPosition (ppq);
    info.setPpqPositionOfLastBarStart (std::floor (ppq / beatsPerBar) * beatsPerBar);
    // JUCE's VST3 hosting insists on a sample position; count it from the transport's beat 0.
    info.setTimeInSamples (static_cast<juce::int64> (std::llround (ppq * secondsPerMinute / bpm * sampleRate)));
    info.setTimeInSeconds (ppq * secondsPerMinute / bpm);
    return info;
}

void HostTransport::advance (int numSamples) noexcept { samplesPlayed += numSamples; }

void processInBlocks (juce::AudioProcessor& plugin, juce::AudioBuffer<float>& audio, HostTransport& transport,
                      int blockSize)
{
    plugin.setPlayHead (&transport);
    juce::MidiBuffer midi;

    for (auto start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const auto length = juce::jmin (blockSize, audio.getNumSamples() - start);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, length);

        midi.clear();
        plugin.processBlock (block, midi);
        transport.advance (length);
    }

    plugin.setPlayHead (nullptr);
}
} // namespace kavrel::host
