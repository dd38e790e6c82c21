#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Loading a built VST3 module the way a DAW does, through JUCE's own VST3 hosting. */
namespace kavrel::host
{
/** The descriptions a host's scan of the bundle finds. */
juce::OwnedArray<juce::PluginDescription> scanBundle (const juce::File& bundle);

/** Instantiates the bundle's audio effect, prepared for the given rate and block size. */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize,
                                                      juce::String& errorMessage);
} // namespace kavrel::host
