/*
 * Finds, loads and runs VST3 plug-ins. `loadPlugin` scans the bundle itself and takes the first
 * type found; it returns null with a message if there is none. `processInBlocks` leaves preparing
 * the plug-in to its caller.
 */
#include "PluginHost.h"

namespace kavrel::host
{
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
    // The first exact, case-sensitive match wins.
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (1024) == name)
            return parameter;

    return nullptr;
}

//==============================================================================
void processInBlocks (juce::AudioProcessor& plugin, juce::AudioBuffer<float>& audio, HostTransport& transport,
                      int blockSize)
{
    plugin.setPlayHead (&transport);
    juce::MidiBuffer midi;

    for (auto start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const auto length = juce::jmin (blockSize, audio.getNumSamples() - start);
        // Refers to `audio` from `start` on without copying, so output replaces input. With 48000
        // samples and blocks of 512, the last one has 384.
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, length);

        midi.clear();
        plugin.processBlock (block, midi);
        // Advances only after the block, so the plug-in sees the position of its first sample.
        transport.advance (length);
    }

    // The transport is the caller's and may be gone before the plug-in.
    plugin.setPlayHead (nullptr);
}
} // namespace kavrel::host
