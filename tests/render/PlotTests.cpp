#include "Plot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using kavrel::render::StepGrid;

constexpr int plotWidth = 1200;
constexpr int plotHeight = 600;
// Low enough to keep a three-minute render small; the plot only counts samples against the tempo.
constexpr double sampleRate = 2000.0;

struct PlotCase
{
    const char* name;
    double seconds;
    double stepsPerBeat; // 4: 1/16, 8: 1/32
    double bpm;
    int minLines; // the grid may thin out, but never to fewer lines than this
    double rate = sampleRate; // renders of hours are drawn from fewer samples a second
};

const PlotCase plotCases[] = {
    { "TwoSecondsAtSixteenths", 2.0, 4.0, 120.0, 16 }, // every step keeps its line, as it always had
    { "TwoSecondsAtThirtySeconds", 2.0, 8.0, 120.0, 16 },
    { "TwentySecondsAtSixteenths", 20.0, 4.0, 120.0, 10 },
    { "TwentySecondsAtThirtySeconds", 20.0, 8.0, 120.0, 10 },
    { "TwentySecondsFastTempo", 20.0, 8.0, 240.0, 10 },
    { "ThreeMinutesAtSixteenths", 180.0, 4.0, 128.0, 10 },
    { "ThreeMinutesAtThirtySecondsSlow", 180.0, 8.0, 40.0, 10 },
    { "TenMinutes", 600.0, 4.0, 174.0, 10 },
    { "FiveHours", 5.0 * 3600.0, 4.0, 120.0, 10, 20.0 },
    { "TwelveHours", 12.0 * 3600.0, 4.0, 120.0, 10, 10.0 },
};

std::string nameOf (const ::testing::TestParamInfo<PlotCase>& info) { return info.param.name; }

/** The pattern "#.#.#.#.####....": steps open and closed in turns, then a block of each. */
StepGrid gridFor (const PlotCase& c)
{
    StepGrid grid;
    grid.sampleRate = c.rate;
    grid.bpm = c.bpm;
    grid.stepsPerBeat = c.stepsPerBeat;
    grid.numSteps = 16;

    for (size_t i = 0; i < grid.levels.size(); ++i)
        grid.levels[i] = (i < 8 ? i % 2 == 0 : i < 12) ? 1.0f : 0.0f;

    return grid;
}

/** The gain the pattern would give, step by step, without envelope. */
std::vector<float> gainFor (const StepGrid& grid, int numSamples)
{
    std::vector<float> gain (static_cast<size_t> (numSamples));
    const auto samplesPerStep = grid.sampleRate * 60.0 / grid.bpm / grid.stepsPerBeat;

    for (size_t i = 0; i < gain.size(); ++i)
        gain[i] = grid.levels[static_cast<size_t> (static_cast<juce::int64> (static_cast<double> (i) / samplesPerStep)
                                                   % grid.numSteps)];

    return gain;
}

/** The groups of neighbouring pixels on a row that differ from the colour at its start. */
std::vector<int> inkRunsOn (const juce::Image& image, juce::Rectangle<float> area, float y, juce::Colour blank)
{
    std::vector<int> starts;
    auto inRun = false;

    for (auto x = static_cast<int> (std::ceil (area.getX())); x < static_cast<int> (area.getRight()); ++x)
    {
        const auto ink = image.getPixelAt (x, static_cast<int> (y)) != blank;

        if (ink && !inRun)
            starts.push_back (x);

        inRun = ink;
    }

    return starts;
}

int inkedColumns (const juce::Image& image, juce::Rectangle<float> area, float y, juce::Colour blank)
{
    auto count = 0;

    for (auto x = static_cast<int> (std::ceil (area.getX())); x < static_cast<int> (area.getRight()); ++x)
        count += image.getPixelAt (x, static_cast<int> (y)) != blank ? 1 : 0;

    return count;
}

class PlotReadability : public ::testing::TestWithParam<PlotCase>
{
protected:
    void SetUp() override
    {
        const auto& c = GetParam();
        grid = gridFor (c);
        const auto numSamples = static_cast<int> (c.seconds * c.rate);

        // Silence in, so that only the grid is drawn across the input lane.
        juce::AudioBuffer<float> silence (1, numSamples);
        silence.clear();
        image = kavrel::render::drawPlot (silence, silence, gainFor (grid, numSamples), grid, "Kavrel", plotWidth,
                                          plotHeight);
        layout = kavrel::render::plotLayoutFor (plotWidth, plotHeight);
        laneColour = image.getPixelAt (static_cast<int> (layout.inputLane.getX()) + 1,
                                       static_cast<int> (layout.inputLane.getY()) + 1);
        backgroundColour = image.getPixelAt (1, 1);
    }

    StepGrid grid;
    juce::Image image;
    kavrel::render::PlotLayout layout;
    juce::Colour laneColour, backgroundColour;
};

TEST_P (PlotReadability, TheStepsLaneIsNeverBlank)
{
    const auto inked =
        static_cast<float> (inkedColumns (image, layout.strip, layout.strip.getCentreY(), backgroundColour))
        / layout.strip.getWidth();

    EXPECT_GT (inked, 0.8f) << "the pattern strip is empty over most of the render, so the user cannot see what "
                               "the gate played";
}

TEST_P (PlotReadability, GridLinesStayApartAndPresent)
{
    const auto& c = GetParam();
    // A quarter of the way down the input lane, away from the silent waveform at its centre.
    const auto y = layout.inputLane.getY() + layout.inputLane.getHeight() * 0.25f;
    const auto lines = inkRunsOn (image, layout.inputLane, y, laneColour);

    ASSERT_GE (static_cast<int> (lines.size()), c.minLines)
        << "the grid has all but gone: the user cannot place the audio on beats or bars";

    auto closest = plotWidth;

    for (size_t i = 1; i < lines.size(); ++i)
        closest = std::min (closest, lines[i] - lines[i - 1]);

    EXPECT_GE (closest, 12) << "grid lines " << closest << " pixels apart run together into a grey hatch over the "
                            << "waveform (" << lines.size() << " lines)";
}

TEST_P (PlotReadability, TheGainLineDoesNotHatchTheOutput)
{
    // The envelope crosses the level of 3/4 once per change it draws; a line per column would fill the row.
    const auto inputRow = layout.inputLane.getY() + layout.inputLane.getHeight() * 0.25f;
    const auto outputRow = layout.outputLane.getY() + layout.outputLane.getHeight() * 0.25f;
    const auto envelopeColumns = inkedColumns (image, layout.outputLane, outputRow, laneColour)
                                 - inkedColumns (image, layout.inputLane, inputRow, laneColour);

    EXPECT_LT (envelopeColumns, static_cast<int> (layout.outputLane.getWidth() * 0.25f))
        << "the gain envelope turns into a solid block of strokes over the output";
}

TEST_P (PlotReadability, HasATimeAxisInSecondsAndBars)
{
    const auto secondsRow = layout.axis.getY() + layout.axis.getHeight() * 0.35f;
    const auto barsRow = layout.axis.getY() + layout.axis.getHeight() * 0.85f;

    for (const auto y : { secondsRow, barsRow })
        EXPECT_GE (inkRunsOn (image, layout.axis, y, backgroundColour).size(), 6u)
            << "there is no row of time labels under the lanes at y = " << y;
}

TEST_P (PlotReadability, TimeLabelsStayApart)
{
    // The top pixels of the seconds row hold only the ticks each label hangs from.
    const auto ticks = inkRunsOn (image, layout.axis, layout.axis.getY() + 2.0f, backgroundColour);

    ASSERT_GE (ticks.size(), 2u) << "the time axis has no ticks to read the time from";

    for (size_t i = 1; i < ticks.size(); ++i)
        EXPECT_GE (ticks[i] - ticks[i - 1], 64)
            << "two time labels " << ticks[i] - ticks[i - 1] << " pixels apart print over each other";
}

INSTANTIATE_TEST_SUITE_P (Table, PlotReadability, ::testing::ValuesIn (plotCases), nameOf);
} // namespace
