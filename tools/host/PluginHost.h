#pragma once

#include "SteadyTransport.h"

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

/** The hosted parameter a host lists under `name`, or nullptr. */
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& name);

//==============================================================================
/** The host's transport: a DAW's, rolling at a steady tempo in 4/4 from a chosen position. */
using HostTransport = kavrel::tools::SteadyTransport;

/** Runs `audio` through the plug-in in blocks of at most `blockSize`, the transport moving with it. */
void processInBlocks (juce::AudioProcessor& plugin, juce::AudioBuffer<float>& audio, HostTransport& transport,
                      int blockSize);
} // namespace kavrel::host
