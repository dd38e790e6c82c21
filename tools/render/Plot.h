#pragma once

#include "engine/GateKernel.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace kavrel::render
{
/** Where the steps fall on the render's timeline and what level each plays. */
struct StepGrid
{
    double sampleRate = 48000.0;
    double bpm = kavrel::gate::fallbackBpm;
    double startBeat = 0.0;
    double stepsPerBeat = 4.0;
    int numSteps = 16;
    std::array<float, 16> levels{};
};

/** Where the plot puts its parts, in pixels. The lanes share one timeline from left to right. */
struct PlotLayout
{
    juce::Rectangle<float> title, inputLane, strip, outputLane, axis, legend;
};

PlotLayout plotLayoutFor (int width, int height);

/** The input and output waveforms, the gain envelope over the output, the step grid (every step, or
    beats or bars when steps would be too narrow to see) and a time axis in seconds and bars:beats. */
juce::Image drawPlot (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                      const std::vector<float>& gain, const StepGrid& grid, const juce::String& title, int width,
                      int height);

/** Writes the plot as a PNG file to `destination`; false and a message naming `target` and the
    system's reason when it cannot. */
bool writePlot (const juce::File& destination, const juce::File& target, const juce::Image& image, juce::String& error);
} // namespace kavrel::render
