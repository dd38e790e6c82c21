#include "Plot.h"

#include "GateKernel.h"
#include "PngFile.h"

#include <cmath>

namespace kavrel::render
{
namespace
{
const juce::Colour background{ 0xff16171a };
const juce::Colour laneBackground{ 0xff1f2126 };
const juce::Colour inputWave{ 0xff7d8fa8 };
const juce::Colour outputWave{ 0xffc9a227 };
const juce::Colour envelopeLine{ 0xfff4f1e8 };
const juce::Colour stepLine{ 0x30ffffff };
const juce::Colour beatLine{ 0x60ffffff };
const juce::Colour barLine{ 0xa0ffffff };
const juce::Colour textColour{ 0xffd8d8d8 };

constexpr int margin = 12;
constexpr int titleHeight = 26;
constexpr int patternHeight = 18;
constexpr int labelWidth = 56;
constexpr double beatsPerBar = 4.0;
// Lines closer than this many pixels turn into a grey wash, so finer ones are left out.
constexpr float minLineSpacing = 4.0f;

/** The lowest and highest sample over every channel in [start, end). */
juce::Range<float> extremesOf (const juce::AudioBuffer<float>& buffer, int start, int end)
{
    auto range = juce::Range<float>::emptyRange (0.0f);

    for (auto ch = 0; ch < buffer.getNumChannels(); ++ch)
        range = range.getUnionWith (
            juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (ch, start), end - start));

    return range;
}

/** Maps columns of a lane to sample ranges of the render. */
struct Timeline
{
    juce::Rectangle<float> area;
    int numSamples;

    int sampleAt (float x) const
    {
        const auto fraction = (x - area.getX()) / area.getWidth();
        return juce::jlimit (0, numSamples, static_cast<int> (std::floor (fraction * static_cast<float> (numSamples))));
    }

    float xOf (double sample) const { return area.getX() + static_cast<float> (sample / numSamples) * area.getWidth(); }
};

void drawWaveform (juce::Graphics& g, const juce::AudioBuffer<float>& buffer, const Timeline& timeline,
                   juce::Rectangle<float> lane, juce::Colour colour)
{
    g.setColour (colour);
    const auto centre = lane.getCentreY();
    const auto halfHeight = lane.getHeight() * 0.5f;

    for (auto column = 0; column < static_cast<int> (lane.getWidth()); ++column)
    {
        const auto x = lane.getX() + static_cast<float> (column);
        const auto start = timeline.sampleAt (x);
        const auto end = juce::jmax (start + 1, timeline.sampleAt (x + 1.0f));

        if (start >= buffer.getNumSamples())
            break;

        const auto range = extremesOf (buffer, start, juce::jmin (end, buffer.getNumSamples()));
        const auto top = centre - juce::jlimit (-1.0f, 1.0f, range.getEnd()) * halfHeight;
        const auto bottom = centre - juce::jlimit (-1.0f, 1.0f, range.getStart()) * halfHeight;
        g.fillRect (x, top, 1.0f, juce::jmax (1.0f, bottom - top));
    }
}

void drawEnvelope (juce::Graphics& g, const std::vector<float>& gain, const Timeline& timeline,
                   juce::Rectangle<float> lane)
{
    juce::Path path;

    for (auto column = 0; column <= static_cast<int> (lane.getWidth()); ++column)
    {
        const auto x = lane.getX() + static_cast<float> (column);
        const auto sample = juce::jmin (timeline.sampleAt (x), static_cast<int> (gain.size()) - 1);
        const auto y =
            lane.getBottom() - juce::jlimit (0.0f, 1.0f, gain[static_cast<size_t> (sample)]) * lane.getHeight();

        if (column == 0)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
    }

    g.setColour (envelopeLine);
    g.strokePath (path, juce::PathStrokeType (1.5f));
}

/** Lines at every step (or beat, or bar, whichever is wide enough) and the pattern strip's cells. */
void drawStepGrid (juce::Graphics& g, const StepGrid& grid, const Timeline& timeline, juce::Rectangle<float> lanes,
                   juce::Rectangle<float> strip)
{
    const auto samplesPerBeat = grid.sampleRate * 60.0 / grid.bpm;
    const auto samplesPerStep = samplesPerBeat / grid.stepsPerBeat;
    const auto pixelsPerSample = timeline.area.getWidth() / static_cast<float> (timeline.numSamples);
    const auto stepPixels = static_cast<float> (samplesPerStep) * pixelsPerSample;
    const auto drawSteps = stepPixels >= minLineSpacing;
    const auto drawBeats = static_cast<float> (samplesPerBeat) * pixelsPerSample >= minLineSpacing;

    const auto startStep = kavrel::gate::stepNumberAt (grid.startBeat, grid.stepsPerBeat);
    const auto endBeat = grid.startBeat + timeline.numSamples / samplesPerBeat;
    const auto endStep = kavrel::gate::stepNumberAt (endBeat, grid.stepsPerBeat);

    for (auto step = startStep; step <= endStep; step += 1.0)
    {
        const auto beat = step / grid.stepsPerBeat;
        const auto x = timeline.xOf ((beat - grid.startBeat) * samplesPerBeat);
        const auto nextX = timeline.xOf ((beat + 1.0 / grid.stepsPerBeat - grid.startBeat) * samplesPerBeat);
        const auto left = juce::jmax (x, strip.getX());
        const auto right = juce::jmin (nextX, strip.getRight());

        if (drawSteps && right > left)
        {
            const auto index = kavrel::gate::patternIndexOf (step, grid.numSteps);
            const auto level = grid.levels[static_cast<size_t> (index)];
            g.setColour (juce::Colour (0xffc9a227).withAlpha (0.15f + 0.85f * level));
            g.fillRect (juce::Rectangle<float>::leftTopRightBottom (left + 0.5f, strip.getY(), right - 0.5f,
                                                                    strip.getBottom()));

            if (right - left >= 16.0f)
            {
                g.setColour (level > 0.5f ? background : textColour);
                g.setFont (juce::Font (11.0f));
                g.drawText (juce::String (index + 1),
                            juce::Rectangle<float>::leftTopRightBottom (left, strip.getY(), right, strip.getBottom()),
                            juce::Justification::centred, false);
            }
        }

        if (x < lanes.getX() || x > lanes.getRight())
            continue;

        const auto onBeat = std::fmod (step, grid.stepsPerBeat) == 0.0;
        const auto onBar = onBeat && std::fmod (beat, beatsPerBar) == 0.0;

        if (onBar)
            g.setColour (barLine);
        else if (onBeat && drawBeats)
            g.setColour (beatLine);
        else if (drawSteps)
            g.setColour (stepLine);
        else
            continue;

        g.drawVerticalLine (static_cast<int> (std::round (x)), lanes.getY(), lanes.getBottom());
    }
}

void drawLaneLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area)
{
    g.setColour (textColour);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (text, area.withWidth (static_cast<float> (labelWidth - 6)), juce::Justification::centredLeft, false);
}
} // namespace

juce::Image drawPlot (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                      const std::vector<float>& gain, const StepGrid& grid, const juce::String& title, int width,
                      int height)
{
    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (background);

    auto area = image.getBounds().toFloat().reduced (static_cast<float> (margin));
    g.setColour (textColour);
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    g.drawText (title, area.removeFromTop (static_cast<float> (titleHeight)), juce::Justification::centredLeft, true);

    auto labels = area.removeFromLeft (static_cast<float> (labelWidth));
    const auto laneHeight = (area.getHeight() - patternHeight - 2.0f * margin) * 0.5f;
    const auto inputLane = area.removeFromTop (laneHeight);
    area.removeFromTop (static_cast<float> (margin));
    const auto strip = area.removeFromTop (static_cast<float> (patternHeight));
    area.removeFromTop (static_cast<float> (margin));
    const auto outputLane = area.removeFromTop (laneHeight);

    for (const auto& lane : { inputLane, outputLane })
    {
        g.setColour (laneBackground);
        g.fillRect (lane);
    }

    const auto numSamples = juce::jmax (1, input.getNumSamples());
    const Timeline timeline{ inputLane, numSamples };

    drawStepGrid (g, grid, timeline, inputLane.getUnion (outputLane), strip);
    drawWaveform (g, input, timeline, inputLane, inputWave);
    drawWaveform (g, output, timeline, outputLane, outputWave);

    if (!gain.empty())
        drawEnvelope (g, gain, timeline, outputLane);

    drawLaneLabel (g, "IN", labels.withY (inputLane.getY()).withHeight (inputLane.getHeight()));
    drawLaneLabel (g, "STEPS", labels.withY (strip.getY()).withHeight (strip.getHeight()));
    drawLaneLabel (g, "OUT", labels.withY (outputLane.getY()).withHeight (outputLane.getHeight()));

    return image;
}

//==============================================================================
bool writePlot (const juce::File& file, const juce::Image& image, juce::String& error)
{
    switch (kavrel::tools::writePng (image, file))
    {
        case kavrel::tools::PngWrite::written: return true;
        case kavrel::tools::PngWrite::notWritten:
            error = "cannot write the plot '" + file.getFullPathName() + "'";
            break;
        case kavrel::tools::PngWrite::notReplaced:
            error = "cannot replace the plot '" + file.getFullPathName() + "'";
            break;
    }

    return false;
}
} // namespace kavrel::render
