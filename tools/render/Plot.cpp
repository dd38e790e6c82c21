/*
 * Draws a gated render as an image, input wave above output wave with the step pattern between
 * them, and encodes it as PNG. drawPlot takes its rectangles from plotLayoutFor, then builds one
 * Timeline that the drawing helpers share, so a sample, a beat and a step land on the same column
 * in the lanes, strip and axis. unitAtLeast chooses how coarse the grid lines, the pattern cells
 * and the bar labels are, and the legend words follow from the same choices. Painting order
 * matters, because later shapes cover earlier ones: lane backgrounds, grid lines, strip,
 * waveforms, then the gain line. writePlot works separately, on a finished image and a destination
 * file.
 */
#include "Plot.h"

#include "OutputFiles.h"
#include "engine/GateKernel.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <numeric>

namespace kavrel::render
{
namespace
{
const juce::Colour background{ 0xff16171a };
const juce::Colour laneBackground{ 0xff1f2126 };
const juce::Colour inputWave{ 0xff7d8fa8 };
const juce::Colour outputWave{ 0xffc9a227 };
const juce::Colour envelopeLine{ 0xfff4f1e8 };
// The three line colours are one white at rising opacity (0x30, 0x60, 0xa0), so lines tint the
// lane instead of hiding it and a bar stands out from a beat, a beat from a step.
const juce::Colour stepLine{ 0x30ffffff };
const juce::Colour beatLine{ 0x60ffffff };
const juce::Colour barLine{ 0xa0ffffff };
const juce::Colour textColour{ 0xffd8d8d8 };
const juce::Colour quietText{ 0xff9a9ca3 };

constexpr int margin = 12;
constexpr int titleHeight = 26;
constexpr int patternHeight = 18;
constexpr int labelWidth = 56;
constexpr int axisHeight = 34;
constexpr int legendHeight = 16;
// StepGrid carries no time signature, so a bar is four beats throughout: in the grid lines, the
// units of several bars and the bar:beat labels.
constexpr double beatsPerBar = 4.0;
// Lines closer than this many pixels turn into a grey hatch over the waveforms, so finer ones give
// way to beats, then bars.
constexpr double minLineSpacing = 16.0;
// A pattern cell narrower than this is a smear: the strip shows beats or bars instead.
constexpr double minCellWidth = 5.0;
// Wider than the 64-pixel box drawTickLabel gives a label, so the boxes of neighbouring times do
// not overlap.
constexpr double minTimeLabelSpacing = 72.0;
constexpr double minBarLabelSpacing = 56.0;
// Stops the doubling in unitAtLeast at 65536 bars, so the search ends even when a bar has almost
// no width.
constexpr int maxBarsPerUnit = 1 << 16;

/** The lowest and highest sample over every channel in [start, end). */
juce::Range<float> extremesOf (const juce::AudioBuffer<float>& buffer, int start, int end)
{
    // The union starts from an empty range at zero, so the result contains zero as well: samples
    // between 0.2 and 0.5 give 0 to 0.5. The stroke drawn from it therefore reaches the lane's
    // centre line.
    auto range = juce::Range<float>::emptyRange (0.0f);

    for (auto ch = 0; ch < buffer.getNumChannels(); ++ch)
        range = range.getUnionWith (
            juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (ch, start), end - start));

    return range;
}

// Averages the channels' power, not their levels: 0.6 and 0.8 give sqrt ((0.36 + 0.64) / 2), about
// 0.71. A buffer without channels gives 0, since the divisor is at least 1.
float rmsOf (const juce::AudioBuffer<float>& buffer, int start, int end)
{
    auto sum = 0.0f;

    for (auto ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto level = buffer.getRMSLevel (ch, start, end - start);
        sum += level * level;
    }

    return std::sqrt (sum / static_cast<float> (juce::jmax (1, buffer.getNumChannels())));
}

/** "1.5" rather than "1.50" or "1.5000001". */
juce::String trimmedNumber (double value, int decimals)
{
    auto text = juce::String (value, decimals);

    // Zeros are stripped only after a decimal point; without this test "10" would turn into "1".
    // The point goes last, so "2.00" ends as "2".
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    return text;
}

/** Maps columns of a lane to sample ranges of the render, and musical positions to columns. */
struct Timeline
{
    // Only the left edge and width are used, so one Timeline serves the lanes, the strip and the
    // axis, provided they share those two.
    juce::Rectangle<float> area;
    // Must be at least 1: the position and column sums divide by it or by a width derived from it.
    int numSamples;
    // A reference, so the grid has to outlive the Timeline.
    const StepGrid& grid;

    int sampleAt (float x) const
    {
        const auto fraction = (x - area.getX()) / area.getWidth();
        // The upper limit is numSamples itself, one past the last sample, which is what the right
        // edge gives. That suits the end of a range, but a caller that indexes with the result
        // must limit it first.
        return juce::jlimit (0, numSamples, static_cast<int> (std::floor (fraction * static_cast<float> (numSamples))));
    }

    // Takes a fractional sample and does not clamp, so a position before or after the render lands
    // outside the area and callers clip or skip it.
    float xOf (double sample) const { return area.getX() + static_cast<float> (sample / numSamples) * area.getWidth(); }

    // The sizes below build on one another. At 48000 Hz, 120 bpm and 4 steps per beat, a beat is
    // 24000 samples and a step 6000; ten seconds over 800 pixels make a column 600 samples, so a
    // step is 10 pixels wide.
    double samplesPerBeat() const { return grid.sampleRate * 60.0 / grid.bpm; }
    double samplesPerStep() const { return samplesPerBeat() / grid.stepsPerBeat; }
    double samplesPerColumn() const { return numSamples / static_cast<double> (area.getWidth()); }
    double stepPixels() const { return samplesPerStep() / samplesPerColumn(); }

    // Beats are positions on the transport while samples count from the start of the render, so
    // startBeat is taken off before converting.
    float xOfBeat (double beat) const { return xOf ((beat - grid.startBeat) * samplesPerBeat()); }
    float xOfStep (double step) const { return xOfBeat (step / grid.stepsPerBeat); }

    double firstStep() const { return kavrel::gate::stepNumberAt (grid.startBeat, grid.stepsPerBeat); }
    double lastStep() const
    {
        return kavrel::gate::stepNumberAt (grid.startBeat + numSamples / samplesPerBeat(), grid.stepsPerBeat);
    }

    /** Whether one column spans so much of a step that the gate's shape no longer shows. */
    bool stepsBelowAColumn() const { return samplesPerColumn() * 2.0 > samplesPerStep(); }
};

//==============================================================================
/** A stretch of the timeline the grid is drawn in: a step, a beat, a bar or some bars. */
struct Unit
{
    double steps; // always a whole number: every rate has a whole number of steps per beat
    // For several bars the two differ: name is "4 bars", as in "one cell per 4 bars", and plural
    // stays "bars" for the strip's label.
    juce::String name, plural;
};

/** The finest of step (when allowed), beat, bar, 2 bars, 4 bars ... at least `minPixels` wide. */
Unit unitAtLeast (const Timeline& timeline, double minPixels, bool stepsAllowed)
{
    // With steps of 0.5 pixels, 4 steps per beat and minPixels 16, a step and a beat (2 pixels)
    // are too narrow and so is a bar (8 pixels); two bars reach 16, so the result is 32 steps
    // named "2 bars".
    const auto stepPixels = timeline.stepPixels();
    const auto stepsPerBeat = timeline.grid.stepsPerBeat;

    if (stepsAllowed && stepPixels >= minPixels)
        return { 1.0, "step", "steps" };

    if (stepsPerBeat * stepPixels >= minPixels)
        return { stepsPerBeat, "beat", "beats" };

    auto bars = 1;

    // Bars only double, so a coarser unit's lines coincide with lines of the finer one. If the cap
    // ends the loop, the unit may still be narrower than minPixels.
    while (bars < maxBarsPerUnit && bars * beatsPerBar * stepsPerBeat * stepPixels < minPixels)
        bars *= 2;

    return { bars * beatsPerBar * stepsPerBeat, bars == 1 ? juce::String ("bar") : juce::String (bars) + " bars",
             "bars" };
}

// Comparing with exactly zero works because both arguments are whole numbers, which a double holds
// without rounding.
bool isMultiple (double step, double of) { return std::fmod (step, of) == 0.0; }

/** The pattern strip: a cell per step, or per beat or bar shaded by the mean level of its steps. */
void drawPatternStrip (juce::Graphics& g, const Timeline& timeline, const Unit& unit, juce::Rectangle<float> strip)
{
    const auto& grid = timeline.grid;
    // Rounded down, so the unit already running when the render starts gets a cell too; its left
    // part is cut off at the strip's edge below.
    const auto first = std::floor (timeline.firstStep() / unit.steps);
    const auto last = std::floor (timeline.lastStep() / unit.steps);

    for (auto cell = first; cell <= last; cell += 1.0)
    {
        const auto step = cell * unit.steps;
        const auto left = juce::jmax (timeline.xOfStep (step), strip.getX());
        const auto right = juce::jmin (timeline.xOfStep (step + unit.steps), strip.getRight());

        // Nothing of this cell is left after clipping to the strip.
        if (right <= left)
            continue;

        auto level = 0.0f;

        // Averages the whole unit, even the part clipped from view, and patternIndexOf maps
        // running step numbers onto the pattern. Levels 1, 0, 0.5 and 0.5 shade a beat's cell at
        // 0.5.
        for (auto k = 0.0; k < unit.steps; k += 1.0)
            level += grid.levels[static_cast<size_t> (kavrel::gate::patternIndexOf (step + k, grid.numSteps))];

        level /= static_cast<float> (unit.steps);

        // The floor of 0.15 keeps a silent step visible as a faint cell; level 0.5 gives an
        // opacity of 0.575 and level 1 is solid.
        g.setColour (outputWave.withAlpha (0.15f + 0.85f * level));
        // Half a pixel off either side leaves a one-pixel gap between neighbours, so equal levels
        // still read as separate cells.
        g.fillRect (
            juce::Rectangle<float>::leftTopRightBottom (left + 0.5f, strip.getY(), right - 0.5f, strip.getBottom()));

        // Numbers count from 1 and appear only where a cell is a single step with room for two
        // digits. The text turns dark over a bright cell to stay readable.
        if (unit.steps == 1.0 && right - left >= 16.0f)
        {
            g.setColour (level > 0.5f ? background : textColour);
            g.setFont (juce::Font (11.0f));
            g.drawText (juce::String (kavrel::gate::patternIndexOf (step, grid.numSteps) + 1),
                        juce::Rectangle<float>::leftTopRightBottom (left, strip.getY(), right, strip.getBottom()),
                        juce::Justification::centred, false);
        }
    }
}

/** A line at every unit, brighter on beats and brighter still on bars. */
void drawGridLines (juce::Graphics& g, const Timeline& timeline, const Unit& unit, juce::Rectangle<float> lanes)
{
    const auto stepsPerBeat = timeline.grid.stepsPerBeat;
    // Rounded up, unlike the strip's cells, because a line marks the start of a unit and the unit
    // already running began earlier.
    const auto first = std::ceil (timeline.firstStep() / unit.steps);
    const auto last = std::floor (timeline.lastStep() / unit.steps);

    for (auto line = first; line <= last; line += 1.0)
    {
        const auto step = line * unit.steps;
        const auto x = timeline.xOfStep (step);

        // Lines outside the lanes are dropped instead of clamped, which would put a false line at
        // the edge.
        if (x < lanes.getX() || x > lanes.getRight())
            continue;

        // Bars are tested first, since a step that starts a bar also starts a beat and would
        // otherwise get the dimmer colour.
        g.setColour (isMultiple (step, stepsPerBeat * beatsPerBar)
                         ? barLine
                         : (isMultiple (step, stepsPerBeat) ? beatLine : stepLine));
        g.drawVerticalLine (static_cast<int> (std::round (x)), lanes.getY(), lanes.getBottom());
    }
}

//==============================================================================
void drawWaveform (juce::Graphics& g, const juce::AudioBuffer<float>& buffer, const Timeline& timeline,
                   juce::Rectangle<float> lane, juce::Colour colour)
{
    const auto centre = lane.getCentreY();
    const auto halfHeight = lane.getHeight() * 0.5f;
    // Over a long render the peaks of every column reach the same height, gated or not; the
    // loudness inside them shows what the gate took away.
    const auto showLoudness = timeline.stepsBelowAColumn();

    for (auto column = 0; column < static_cast<int> (lane.getWidth()); ++column)
    {
        const auto x = lane.getX() + static_cast<float> (column);
        const auto start = timeline.sampleAt (x);
        // At least one sample per column, so a short render stretched over many pixels has no
        // holes, but no further than the buffer's end. The timeline's length comes from the input,
        // and the output buffer may be shorter.
        const auto end = juce::jmin (juce::jmax (start + 1, timeline.sampleAt (x + 1.0f)), buffer.getNumSamples());

        // Must come before the range is read: past the end of the buffer, end would no longer lie
        // after start.
        if (start >= buffer.getNumSamples())
            break;

        const auto range = extremesOf (buffer, start, end);
        // Samples beyond full scale are held at the lane's edge, so an overloaded signal does not
        // paint over the strip or the axis.
        const auto top = centre - juce::jlimit (-1.0f, 1.0f, range.getEnd()) * halfHeight;
        const auto bottom = centre - juce::jlimit (-1.0f, 1.0f, range.getStart()) * halfHeight;
        g.setColour (showLoudness ? colour.withAlpha (0.4f) : colour);
        // A height of at least one pixel draws silence as a thin centre line. The peaks are faded
        // when the loudness goes on top of them.
        g.fillRect (x, top, 1.0f, juce::jmax (1.0f, bottom - top));

        if (showLoudness)
        {
            const auto rms = juce::jmin (1.0f, rmsOf (buffer, start, end)) * halfHeight;
            g.setColour (colour);
            g.fillRect (x, centre - rms, 1.0f, juce::jmax (1.0f, 2.0f * rms));
        }
    }
}

/** The gain at every column, or, where the strip shows beats or bars, its mean over each of them:
    sampling steps that narrow would draw a hatch of strokes from closed to open. */
void drawEnvelope (juce::Graphics& g, const std::vector<float>& gain, const Timeline& timeline,
                   juce::Rectangle<float> lane, const Unit& cells)
{
    // The gain must hold at least one value, or the index below would be -1; drawPlot skips the
    // call when it is empty. Values are indexed by the timeline's sample numbers, one for each
    // sample.
    const auto size = static_cast<int> (gain.size());
    const auto& grid = timeline.grid;
    // Turns a step number back into a sample of the render. The limits 0 and size cut a cell that
    // begins before the render or runs past it, so its mean covers just the part that was
    // rendered.
    const auto sampleOfStep = [&] (double step)
    {
        const auto sample = (step / grid.stepsPerBeat - grid.startBeat) * timeline.samplesPerBeat();
        return juce::jlimit (0, size, static_cast<int> (std::llround (sample)));
    };

    // NaN compares unequal to any number, so the first column computes a mean whatever its cell
    // number is.
    auto cellShown = std::numeric_limits<double>::quiet_NaN();
    auto cellMean = 0.0f;
    juce::Path path;

    // Runs one column past the last, to bring the line to the lane's right edge. sampleAt returns
    // numSamples there, hence the limit to size - 1 on the index.
    for (auto column = 0; column <= static_cast<int> (lane.getWidth()); ++column)
    {
        const auto x = lane.getX() + static_cast<float> (column);
        const auto sample = juce::jmin (timeline.sampleAt (x), size - 1);
        auto value = gain[static_cast<size_t> (sample)];

        if (cells.steps > 1.0)
        {
            const auto beat = grid.startBeat + sample / timeline.samplesPerBeat();
            const auto cell = std::floor (kavrel::gate::stepNumberAt (beat, grid.stepsPerBeat) / cells.steps);

            // A mean is computed once, on entering a cell, and reused for the rest of its columns.
            // It sums the gain at each sample of the cell, so it does not depend on which samples
            // the columns happen to hit.
            if (cell != cellShown)
            {
                const auto start = sampleOfStep (cell * cells.steps);
                const auto end = juce::jmax (start + 1, sampleOfStep ((cell + 1.0) * cells.steps));
                cellMean = std::accumulate (gain.begin() + start, gain.begin() + juce::jmin (end, size), 0.0f)
                           / static_cast<float> (juce::jmin (end, size) - start);
                cellShown = cell;
            }

            value = cellMean;
        }

        // Unlike the waveforms, which swing around the centre, the gain rises from the lane's
        // bottom at 0 to its top at 1.
        const auto y = lane.getBottom() - juce::jlimit (0.0f, 1.0f, value) * lane.getHeight();

        if (column == 0)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
    }

    g.setColour (envelopeLine);
    g.strokePath (path, juce::PathStrokeType (1.5f));
}

//==============================================================================
/** A label centred on x, kept inside the lanes' width. */
void drawTickLabel (juce::Graphics& g, const juce::String& text, float x, juce::Rectangle<float> row)
{
    constexpr float labelWidthPixels = 64.0f;
    // The inner jmax keeps the upper limit from falling below the lower one when the row is
    // narrower than a label.
    auto left = juce::jlimit (row.getX(), juce::jmax (row.getX(), row.getRight() - labelWidthPixels),
                              x - labelWidthPixels * 0.5f);
    auto justification = juce::Justification::centred;

    // A box pushed inwards is no longer centred on its tick, so the text moves to the side where
    // the tick is. For a tick at the row's left edge the box shifts 32 pixels right, and left
    // alignment starts the text at the tick again.
    if (left == row.getX() && x - labelWidthPixels * 0.5f < row.getX())
        justification = juce::Justification::centredLeft;
    else if (left + labelWidthPixels >= row.getRight() && x + labelWidthPixels * 0.5f > row.getRight())
        justification = juce::Justification::centredRight;

    g.drawText (text, juce::Rectangle<float> (left, row.getY(), labelWidthPixels, row.getHeight()), justification,
                false);
}

juce::String timeLabel (double seconds, double interval, bool minutes)
{
    // Intervals below a second need two decimals, because of steps such as 0.25; trimming then
    // shows 0.5 as "0.5 s".
    if (!minutes)
        return trimmedNumber (seconds, interval < 0.1 ? 2 : (interval < 1.0 ? 2 : 0)) + " s";

    const auto whole = static_cast<int> (std::round (seconds));
    // The seconds are padded to two digits: 125 gives "2:05".
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

/** Seconds from the start of the file above, bars:beats of the transport below. */
void drawTimeAxis (juce::Graphics& g, const Timeline& timeline, juce::Rectangle<float> axis,
                   juce::Rectangle<float> labels)
{
    const auto seconds = timeline.numSamples / timeline.grid.sampleRate;
    const auto pixelsPerSecond = timeline.area.getWidth() / seconds;
    constexpr double intervals[] = { 0.01, 0.02, 0.05, 0.1, 0.2, 0.25, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600 };
    // Stays at 600 if no candidate is wide enough, and the loop further down then doubles it:
    // 1200, 2400 and so on. At 80 pixels per second, 0.5 s would be 40 pixels and 1 s is the first
    // to reach 72.
    auto interval = intervals[std::size (intervals) - 1];

    for (const auto candidate : intervals)
        if (candidate * pixelsPerSecond >= minTimeLabelSpacing)
        {
            interval = candidate;
            break;
        }

    // Renders of hours: whole multiples of ten minutes.
    while (pixelsPerSecond > 0.0 && interval * pixelsPerSecond < minTimeLabelSpacing)
        interval += 600.0 * std::ceil (interval / 600.0);

    // removeFromTop also shrinks axis, so what is left of it is the lower half, for the bars.
    auto secondsRow = axis.removeFromTop (axis.getHeight() * 0.5f);
    auto barsRow = axis;
    const auto minutes = seconds >= 60.0;

    g.setFont (juce::Font (11.0f));
    g.setColour (quietText);
    g.drawText (minutes ? "min:s" : "time", labels.withY (secondsRow.getY()).withHeight (secondsRow.getHeight()),
                juce::Justification::centredLeft, false);
    g.drawText ("bar:beat", labels.withY (barsRow.getY()).withHeight (barsRow.getHeight()),
                juce::Justification::centredLeft, false);

    // Each time is a fresh multiple of the interval, so rounding errors do not add up along the
    // axis. The small tolerance keeps a tick that falls exactly on the end.
    for (auto k = 0; k * interval <= seconds + 1.0e-9; ++k)
    {
        const auto t = k * interval;
        const auto x = timeline.xOf (t * timeline.grid.sampleRate);
        g.setColour (barLine);
        g.drawVerticalLine (static_cast<int> (std::round (x)), secondsRow.getY(), secondsRow.getY() + 4.0f);
        g.setColour (textColour);
        drawTickLabel (g, timeLabel (t, interval, minutes), x, secondsRow.withTrimmedTop (4.0f));
    }

    // Steps are ruled out because a label names whole beats: the finest unit here is a beat, even
    // where the grid lines show steps.
    const auto unit = unitAtLeast (timeline, minBarLabelSpacing, false);
    const auto beatsPerUnit = unit.steps / timeline.grid.stepsPerBeat;
    const auto endBeat = timeline.grid.startBeat + timeline.numSamples / timeline.samplesPerBeat();

    // Starts at the first multiple of the unit at or after the start beat: with one-bar units and
    // a start at 5.5, that is beat 8, labelled "3:1".
    for (auto beat = std::ceil (timeline.grid.startBeat / beatsPerUnit) * beatsPerUnit; beat <= endBeat + 1.0e-9;
         beat += beatsPerUnit)
    {
        const auto x = timeline.xOfBeat (beat);
        // Bars and beats are counted from 1 while the transport counts from 0, so beat 9 is the
        // second beat of bar 3, "3:2".
        const auto bar = static_cast<juce::int64> (std::floor (beat / beatsPerBar)) + 1;
        const auto beatInBar = static_cast<int> (std::fmod (beat, beatsPerBar)) + 1;
        g.setColour (beatInBar == 1 ? barLine : beatLine);
        g.drawVerticalLine (static_cast<int> (std::round (x)), barsRow.getY(), barsRow.getY() + 4.0f);
        g.setColour (textColour);
        drawTickLabel (g, juce::String (bar) + ":" + juce::String (beatInBar), x, barsRow.withTrimmedTop (4.0f));
    }
}

/** What the lines and the strip show, in words: every step, or beats or bars in their place. */
juce::String legendFor (const Unit& lines, const Unit& cells, const StepGrid& grid, bool hasGain)
{
    juce::String text = "Lines: every " + lines.name;

    // Names only the brightness steps drawGridLines can produce for this unit: beat lines still
    // have bars to stand out, while lines a bar or more apart share one colour.
    if (lines.steps == 1.0)
        text << ", brighter on beats and bars";
    else if (lines.name == "beat")
        text << ", brighter on bars";

    text << ".  " << cells.plural.toUpperCase() << ": one cell per " << cells.name;

    if (cells.steps > 1.0)
        text << ", shaded by the mean level of its " << juce::String (juce::roundToInt (cells.steps)) << " steps";

    text << " (" << juce::String (grid.numSteps) << "-step pattern).";

    // Mentioned only when drawEnvelope averages; over step cells it draws the gain as sampled.
    if (hasGain && cells.steps > 1.0)
        text << "  White: the gain, averaged over each " << cells.name << ".";

    return text;
}

/** The pattern itself, a cell per step, for a plot whose strip shows beats or bars; returns the
    legend's area left of it. */
juce::Rectangle<float> drawPatternKey (juce::Graphics& g, const StepGrid& grid, juce::Rectangle<float> legend)
{
    constexpr float cellWidth = 10.0f;
    // legend is a copy that shrinks with each cut, and what remains is returned for the text. A
    // 16-step pattern takes 160 pixels; the gap, the word and the last margin take 70 more.
    auto cells = legend.removeFromRight (cellWidth * static_cast<float> (grid.numSteps)).reduced (0.0f, 2.0f);

    for (auto index = 0; index < grid.numSteps; ++index)
    {
        // The same shading formula as the strip, so a level looks alike in both. levels has 16
        // entries, which numSteps must not exceed.
        g.setColour (outputWave.withAlpha (0.15f + 0.85f * grid.levels[static_cast<size_t> (index)]));
        g.fillRect (cells.removeFromLeft (cellWidth).reduced (0.5f, 0.0f));
    }

    g.setColour (quietText);
    legend.removeFromRight (6.0f);
    g.drawText ("pattern", legend.removeFromRight (56.0f), juce::Justification::centredRight, false);
    return legend.withTrimmedRight (8.0f);
}

void drawLaneLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area)
{
    g.setColour (textColour);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (text, area.withWidth (static_cast<float> (labelWidth - 6)), juce::Justification::centredLeft, false);
}
} // namespace

//==============================================================================
PlotLayout plotLayoutFor (int width, int height)
{
    // The order of the cuts sets the shapes: title and legend go first and span the full width,
    // then the label column is cut off, so the axis, lanes and strip share their left and right
    // edges. The Timeline relies on that.
    PlotLayout layout;
    auto area = juce::Rectangle<int> (width, height).toFloat().reduced (static_cast<float> (margin));
    layout.title = area.removeFromTop (static_cast<float> (titleHeight));
    layout.legend = area.removeFromBottom (static_cast<float> (legendHeight));
    area.removeFromLeft (static_cast<float> (labelWidth));
    layout.axis = area.removeFromBottom (static_cast<float> (axisHeight));

    // The lanes split what the strip and the two gaps beside it leave. For a plot 400 high, 300
    // pixels remain here, and (300 - 18 - 24) / 2 makes each lane 129. In a very low plot the
    // height stops at 1.
    const auto laneHeight = juce::jmax (1.0f, (area.getHeight() - patternHeight - 2.0f * margin) * 0.5f);
    layout.inputLane = area.removeFromTop (laneHeight);
    area.removeFromTop (static_cast<float> (margin));
    layout.strip = area.removeFromTop (static_cast<float> (patternHeight));
    area.removeFromTop (static_cast<float> (margin));
    layout.outputLane = area.removeFromTop (laneHeight);
    return layout;
}

juce::Image drawPlot (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                      const std::vector<float>& gain, const StepGrid& grid, const juce::String& title, int width,
                      int height)
{
    // The software image type keeps the pixels in ordinary memory and uses JUCE's own renderer
    // instead of the platform's graphics system.
    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (background);

    const auto layout = plotLayoutFor (width, height);
    g.setColour (textColour);
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    g.drawText (title, layout.title, juce::Justification::centredLeft, true);

    for (const auto& lane : { layout.inputLane, layout.outputLane })
    {
        g.setColour (laneBackground);
        g.fillRect (lane);
    }

    // An empty input counts as one sample, so the timeline never divides by zero. The input alone
    // sets the length; the output is drawn on the same scale.
    const Timeline timeline{ layout.inputLane, juce::jmax (1, input.getNumSamples()), grid };
    // Two separate choices, as lines need more room than cells: with steps 10 pixels wide, the
    // lines fall on beats while the strip still has a cell per step.
    const auto lines = unitAtLeast (timeline, minLineSpacing, true);
    const auto cells = unitAtLeast (timeline, minCellWidth, true);

    drawGridLines (g, timeline, lines, layout.inputLane.getUnion (layout.outputLane));
    drawPatternStrip (g, timeline, cells, layout.strip);
    drawWaveform (g, input, timeline, layout.inputLane, inputWave);
    drawWaveform (g, output, timeline, layout.outputLane, outputWave);

    // An empty gain leaves out the envelope, and legendFor is told so that it does not describe
    // one.
    if (!gain.empty())
        drawEnvelope (g, gain, timeline, layout.outputLane, cells);

    const auto labels = layout.inputLane.withX (layout.inputLane.getX() - static_cast<float> (labelWidth))
                            .withWidth (static_cast<float> (labelWidth));
    drawTimeAxis (g, timeline, layout.axis, labels.withY (layout.axis.getY()).withHeight (layout.axis.getHeight()));

    drawLaneLabel (g, "IN", labels);
    drawLaneLabel (g, cells.plural.toUpperCase(), labels.withY (layout.strip.getY()).withHeight (patternHeight));
    drawLaneLabel (g, "OUT", labels.withY (layout.outputLane.getY()).withHeight (layout.outputLane.getHeight()));

    // Set again because the lane labels leave a larger bold font behind, and drawPatternKey draws
    // its word in whatever font is current.
    g.setFont (juce::Font (11.0f));
    // The pattern is spelled out beside the legend only when the strip averages steps; otherwise
    // the strip shows it already.
    const auto legend = cells.steps > 1.0 ? drawPatternKey (g, grid, layout.legend) : layout.legend;
    g.setColour (quietText);
    g.drawText (legendFor (lines, cells, grid, !gain.empty()), legend, juce::Justification::centredLeft, true);

    return image;
}

//==============================================================================
bool writePlot (const juce::File& destination, const juce::File& target, const juce::Image& image, juce::String& error)
{
    OutputFile file (destination);
    juce::PNGImageFormat png;
    // Encoding is skipped if the file did not open. Below, finish() is tested first, so the file
    // is written out and closed even when the encoder has failed.
    const auto encoded = file.failure().isEmpty() && png.writeImageToStream (image, file);

    // The file keeps the system's reason for a write it refused (a full disk, a file-size limit).
    if (!file.finish() || !encoded)
    {
        // The message names the target, since destination may be a temporary file the user has not
        // heard of. With no reason from the system, the encoder itself must have given up.
        error = "cannot write the plot '" + target.getFullPathName()
                + "': " + (file.failure().isNotEmpty() ? file.failure() : juce::String ("cannot encode it"));
        return false;
    }

    return true;
}
} // namespace kavrel::render
