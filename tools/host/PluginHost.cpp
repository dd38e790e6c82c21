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
} // namespace kavrel::host
