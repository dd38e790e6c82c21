// The look-and-feel's sliders: the film-strip knobs with their arcs and the step bars.

#include "EditorTestHelpers.h"
#include "LookAndFeelTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

// The product's own type.
using kavrel::KavrelProcessor;

using namespace kavrel::test;

namespace
{
juce::Colour opaque (int r, int g, int b) { return juce::Colour ((juce::uint8) r, (juce::uint8) g, (juce::uint8) b); }

const auto angleOf = [] (float degrees) { return juce::degreesToRadians (degrees); };

/** The sweep the editor gives its knobs, read once from a knob of a real editor. */
const juce::Slider::RotaryParameters& editorKnobSweep()
{
    static const auto sweep = []
    {
        ScopedConfigHome configHome;
        KavrelProcessor processor;
        InspectableEditor editor (processor);
        return editor.stepsKnob.getRotaryParameters();
    }();

    return sweep;
}

//==============================================================================
/** Frame `index` (0..127) of a test strip: a solid colour whose red channel is twice the index. */
juce::Colour frameColour (int index) { return opaque (2 * index, 255 - 2 * index, 200); }

/** A film strip of square frames, each one solid colour; `height` may cut it short. */
juce::Image makeStrip (int frameSize, int numFrames, int height)
{
    juce::Image strip (juce::Image::ARGB, frameSize, height, true);
    juce::Graphics g (strip);

    for (auto i = 0; i < numFrames; ++i)
    {
        g.setColour (frameColour (i));
        g.fillRect (0, i * frameSize, frameSize, frameSize);
    }

    return strip;
}

juce::Image makeStrip (int frameSize, int numFrames) { return makeStrip (frameSize, numFrames, frameSize * numFrames); }

/** A valid strip of 128 frames that shows nothing, so that only the shadow and the arcs are drawn. */
juce::Image makeClearStrip() { return juce::Image (juce::Image::ARGB, 8, 8 * 128, true); }

/** A knob in the bounds (0, 0, 100, 80): the knob box is (19, 9, 61, 61), the arcs circle (50, 40) at radius 35.
    Without angles it sweeps as the editor's knobs do. */
juce::Image renderKnob (SVK::LookAndFeel& lookAndFeel, float position, juce::Colour background = {},
                        std::optional<float> start = {}, std::optional<float> end = {})
{
    const auto startAngle = start.value_or (editorKnobSweep().startAngleRadians);
    const auto endAngle = end.value_or (editorKnobSweep().endAngleRadians);
    juce::Slider slider;
    return render (
        100, 80,
        [&] (juce::Graphics& g)
        { lookAndFeel.drawRotarySlider (g, 0, 0, 100, 80, position, startAngle, endAngle, slider); },
        background);
}

/** The pixel under the point of the arc circle at `degrees` clockwise from 12 o'clock. */
juce::Colour arcPixel (const juce::Image& knob, float degrees)
{
    const auto point = juce::Point<float> (50.0f, 40.0f).getPointOnCircumference (35.0f, angleOf (degrees));
    return knob.getPixelAt ((int) std::floor (point.x), (int) std::floor (point.y));
}

/** Seen on black: the opaque gold core of the value arc, as opposed to the faint track or nothing. */
bool isLitGold (juce::Colour c) { return c.getRed() >= 0xe0 && c.getGreen() >= 0xa0 && c.getBlue() <= 0x30; }
} // namespace

//==============================================================================
TEST (KnobTest, ShowsTheFrameNearestItsValue)
{
    struct Case
    {
        float position;
        int frame;
    };

    const Case cases[] = { { 0.0f, 0 }, { 0.25f, 32 }, { 0.5f, 64 }, { 1.0f, 127 } };

    SVK::LookAndFeel lookAndFeel;
    lookAndFeel.knobFilmstrip = makeStrip (8, 128);

    for (const auto& c : cases)
    {
        const auto knob = renderKnob (lookAndFeel, c.position);
        EXPECT_TRUE (isNear (knob.getPixelAt (50, 40), frameColour (c.frame), 1))
            << "at position " << c.position << " the knob should show frame " << c.frame
            << ", or its pointer disagrees with its value";
    }
}

TEST (KnobTest, AStripShorterThanItsWidthIsOneFrame)
{
    SVK::LookAndFeel lookAndFeel;
    lookAndFeel.knobFilmstrip = makeStrip (8, 1, 5);

    EXPECT_TRUE (isNear (renderKnob (lookAndFeel, 1.0f).getPixelAt (50, 40), frameColour (0), 1))
        << "a strip too short for one whole frame should still draw its only frame at every value";
}

TEST (KnobTest, FrameFillsTheKnobBoxAndNothingMore)
{
    struct Probe
    {
        const char* edge;
        juce::Point<int> inside, outside;
    };

    // Knob box (19, 9, 61, 61), probed across the middle of each edge, where no arc passes.
    const Probe probes[] = {
        { "left", { 19, 40 }, { 18, 40 } },
        { "right", { 79, 40 }, { 80, 40 } },
        { "top", { 50, 9 }, { 50, 8 } },
        { "bottom", { 50, 69 }, { 50, 70 } },
    };

    SVK::LookAndFeel lookAndFeel;
    lookAndFeel.knobFilmstrip = makeStrip (8, 128);
    const auto knob = renderKnob (lookAndFeel, 0.0f);

    for (const auto& p : probes)
    {
        EXPECT_TRUE (isNear (knob.getPixelAt (p.inside.x, p.inside.y), frameColour (0), 1))
            << "the knob body should reach the " << p.edge << " edge of its box, or the knob looks cropped";
        EXPECT_FALSE (isNear (knob.getPixelAt (p.outside.x, p.outside.y), frameColour (0), 40))
            << "the knob body should stop at the " << p.edge << " edge of its box, or it looks too big";
    }
}

TEST (KnobTest, ShadowFallsThreePixelsBelowTheKnob)
{
    struct Probe
    {
        juce::Point<int> pixel;
        bool shadowed;
    };

    // The shadow disc (15.44, 8.44, 69.12, 69.12) reaches 3 pixels lower than the knob box does.
    const Probe probes[] = {
        { { 50, 7 }, false },
        { { 50, 9 }, true },
        { { 50, 76 }, true },
        { { 50, 78 }, false },
    };

    SVK::LookAndFeel lookAndFeel;
    const auto knob = renderKnob (lookAndFeel, 0.0f);

    for (const auto& p : probes)
        EXPECT_EQ (knob.getPixelAt (p.pixel.x, p.pixel.y).getAlpha() > 0, p.shadowed)
            << "at " << p.pixel.toString() << " the knob's drop shadow should " << (p.shadowed ? "" : "not ")
            << "show, or the knob seems to float at the wrong height";

    EXPECT_TRUE (isNear (knob.getPixelAt (50, 40), juce::Colours::black.withAlpha (0.65f), 3))
        << "the shadow should be black at 65 % under the knob's middle";
}

TEST (KnobTest, ArcsCircleTheKnobAtItsRadius)
{
    SVK::LookAndFeel lookAndFeel;
    lookAndFeel.knobFilmstrip = makeClearStrip();
    const auto knob = renderKnob (lookAndFeel, 1.0f, juce::Colours::black);

    // The 3 pixel core lies between radius 33.5 and 36.5: pixels 14 and 15 left of the centre, 84 and 85 right of it.
    for (const auto x : { 14, 15, 84, 85 })
        EXPECT_TRUE (isLitGold (knob.getPixelAt (x, 40)))
            << "the value arc should pass through x = " << x << " at radius 35, got " << hex (knob.getPixelAt (x, 40));

    for (const auto x : { 11, 18, 81, 88 })
        EXPECT_FALSE (isLitGold (knob.getPixelAt (x, 40)))
            << "the value arc should be 3 pixels thin at radius 35, but x = " << x << " is lit";
}

TEST (KnobTest, ValueArcRunsFromTheStartToTheValue)
{
    struct Case
    {
        const char* what;
        bool withStrip;
        std::optional<float> startAngle, endAngle; // none: the editor's own sweep
        float position;
        std::vector<float> lit, unlit; // degrees clockwise from 12 o'clock
    };

    const Case cases[] = {
        { "at the minimum", true, {}, {}, 0.0f, {}, { 215.0f, 260.0f, 0.0f, 90.0f, 140.0f } },
        { "a quarter up", true, {}, {}, 0.25f, { 220.0f, 270.0f }, { 305.0f, 0.0f } },
        { "at the centre", true, {}, {}, 0.5f, { 225.0f, 300.0f, 345.0f }, { 15.0f, 90.0f } },
        { "at the maximum", true, {}, {}, 1.0f, { 220.0f, 0.0f, 90.0f, 140.0f }, { 160.0f, 180.0f } },
        // Without it the editor's knobs still sweep from the lower left over the top to the lower right,
        // open at the bottom, with the centre of their range at the top.
        { "without strip, at the editor's minimum", false, {}, {}, 0.0f, {}, { 230.0f, 270.0f, 0.0f, 90.0f } },
        { "without strip, at the editor's centre", false, {}, {}, 0.5f, { 230.0f, 270.0f, 355.0f }, { 5.0f, 90.0f } },
        { "without strip, at the editor's maximum",
          false,
          {},
          {},
          1.0f,
          { 230.0f, 270.0f, 0.0f, 90.0f, 130.0f },
          { 160.0f, 180.0f, 200.0f } },
        // With the strip the sweep is the strip's own, whatever the slider says.
        { "at the maximum, slider sweep 180..360",
          true,
          juce::MathConstants<float>::pi,
          juce::MathConstants<float>::twoPi,
          1.0f,
          { 220.0f, 90.0f },
          { 180.0f } },
        // Without it the arcs follow the slider's own sweep.
        { "without strip, at the maximum of 180..360",
          false,
          juce::MathConstants<float>::pi,
          juce::MathConstants<float>::twoPi,
          1.0f,
          { 185.0f, 270.0f, 355.0f },
          { 30.0f, 90.0f, 150.0f } },
        { "without strip, half way along 180..360",
          false,
          juce::MathConstants<float>::pi,
          juce::MathConstants<float>::twoPi,
          0.5f,
          { 200.0f, 255.0f },
          { 290.0f, 345.0f } },
    };

    for (const auto& c : cases)
    {
        SVK::LookAndFeel lookAndFeel;

        if (c.withStrip)
            lookAndFeel.knobFilmstrip = makeClearStrip();

        const auto knob = renderKnob (lookAndFeel, c.position, juce::Colours::black, c.startAngle, c.endAngle);

        for (const auto degrees : c.lit)
            EXPECT_TRUE (isLitGold (arcPixel (knob, degrees)))
                << "knob " << c.what << ": the gold value arc should cover " << degrees << " degrees, got "
                << hex (arcPixel (knob, degrees));

        for (const auto degrees : c.unlit)
            EXPECT_FALSE (isLitGold (arcPixel (knob, degrees)))
                << "knob " << c.what << ": the gold value arc should not reach " << degrees << " degrees";
    }
}

TEST (KnobTest, WithoutStripOnlyShadowAndArcsAreDrawn)
{
    SVK::LookAndFeel lookAndFeel;
    const auto knob = renderKnob (lookAndFeel, 0.5f, juce::Colours::black);

    EXPECT_TRUE (isNear (knob.getPixelAt (50, 40), juce::Colours::black, 0))
        << "a knob without its picture should leave its middle empty, not draw a stand-in body";
    EXPECT_TRUE (isLitGold (arcPixel (knob, 270.0f))) << "a knob without its picture should still show its value arc";
}

//==============================================================================
namespace
{
/** A step slider of 42 x 184 drawn at (10, 10) into a 62 x 204 image; its bar may fill rows 10 to 191. */
juce::Image renderStep (SVK::LookAndFeel& lookAndFeel, float sliderPos, std::optional<bool> current)
{
    juce::Slider slider (juce::Slider::LinearBarVertical, juce::Slider::NoTextBox);

    if (current.has_value())
        slider.getProperties().set ("current", *current);

    return render (62, 204,
                   [&] (juce::Graphics& g)
                   {
                       lookAndFeel.drawLinearSlider (g, 10, 10, 42, 184, sliderPos, 10.0f, 194.0f,
                                                     juce::Slider::LinearBarVertical, slider);
                   });
}

/** Anything much brighter than the dark slot: the bar, its sheen or its glow. */
bool isBar (juce::Colour c) { return c.getRed() > 0x60; }

std::optional<bool> noProperty() { return std::nullopt; }
} // namespace

TEST (StepBarTest, BarFillsFromTheValueDownToTwoPixelsAboveTheBottom)
{
    struct Case
    {
        const char* what;
        float sliderPos;
        int firstBarRow; // the bar covers rows firstBarRow to 191; -1 for no bar
    };

    const Case cases[] = {
        { "full", 10.0f, 10 },         { "above the top", -50.0f, 10 }, { "half", 102.0f, 102 },
        { "two pixels", 190.0f, 190 }, { "one pixel", 191.0f, -1 },     { "zero", 194.0f, -1 },
    };

    SVK::LookAndFeel lookAndFeel;

    for (const auto& c : cases)
    {
        const auto step = renderStep (lookAndFeel, c.sliderPos, false);

        for (auto row = 0; row < 204; ++row)
        {
            const auto expected = c.firstBarRow >= 0 && row >= c.firstBarRow && row < 192;
            ASSERT_EQ (isBar (step.getPixelAt (31, row)), expected)
                << "step " << c.what << ": row " << row << " should " << (expected ? "" : "not ")
                << "be part of the bar, or the step looks louder or quieter than it plays";
        }

        if (c.firstBarRow < 0)
            continue;

        const auto middleRow = (c.firstBarRow + 192) / 2;

        for (auto column = 0; column < 62; ++column)
        {
            const auto expected = column >= 12 && column < 50;
            ASSERT_EQ (isBar (step.getPixelAt (column, middleRow)), expected)
                << "step " << c.what << ": column " << column << " should " << (expected ? "" : "not ")
                << "be part of the bar, which keeps 2 pixels of the slot free on each side";
        }
    }
}

TEST (StepBarTest, SlotIsDarkWithAFaintOutline)
{
    SVK::LookAndFeel lookAndFeel;
    const auto step = renderStep (lookAndFeel, 194.0f, noProperty());
    const auto middle = step.getPixelAt (31, 100);
    const auto edge = step.getPixelAt (10, 100);

    EXPECT_EQ (middle.getAlpha(), 255) << "an empty step should show its slot, opaque";
    EXPECT_LT (middle.getBrightness(), 0.1f) << "an empty step should show a dark slot";
    EXPECT_GT (edge.getBrightness(), middle.getBrightness() + 0.05f) << "the slot should have a lighter outline";
    EXPECT_LT (edge.getBrightness(), 0.3f) << "the slot's outline should be faint";
    EXPECT_EQ (step.getPixelAt (9, 100).getAlpha(), 0) << "nothing should be drawn beside the slot";
}

TEST (StepBarTest, PlayingStepGlowsAndIsBrighter)
{
    SVK::LookAndFeel lookAndFeel;

    // The bar covers rows 102 to 191.
    const auto playing = renderStep (lookAndFeel, 102.0f, true);
    const auto resting = renderStep (lookAndFeel, 102.0f, false);
    const auto unmarked = renderStep (lookAndFeel, 102.0f, noProperty());
    const auto brightness = [] (const juce::Image& step, int row) { return step.getPixelAt (31, row).getBrightness(); };

    EXPECT_GT (brightness (playing, 100), brightness (resting, 100) + 0.15f)
        << "the playing step should glow just above its bar";
    EXPECT_LT (brightness (resting, 100), 0.1f) << "a step at rest should not glow";

    for (const auto row : { 105, 150, 190 })
    {
        EXPECT_GT (brightness (playing, row), brightness (resting, row) + 0.02f)
            << "the playing step's bar should be brighter than a resting one at row " << row;
        EXPECT_EQ (unmarked.getPixelAt (31, row), resting.getPixelAt (31, row))
            << "a step never marked should look like one at rest";
    }

    for (const auto* step : { &playing, &resting })
        for (const auto row : { 105, 190 })
            EXPECT_GT (step->getPixelAt (31, row).getRed(), step->getPixelAt (31, row).getBlue() + 0x80)
                << "a bar should be gold at row " << row;

    EXPECT_GT (brightness (resting, 105), brightness (resting, 190))
        << "a bar should shade from light gold at its top to darker gold at its bottom";
}

TEST (StepBarTest, BarHasALightSheenAlongItsTop)
{
    SVK::LookAndFeel lookAndFeel;
    const auto step = renderStep (lookAndFeel, 102.0f, false);

    // The bar's gold has no blue: a pale sheen shows in the blue channel alone.
    EXPECT_GT (step.getPixelAt (31, 102).getBlue(), 0x50) << "the bar should have a light sheen along its top edge";
    EXPECT_GT (step.getPixelAt (31, 103).getBlue(), 0x50) << "the sheen should be 2 pixels high";
    EXPECT_LT (step.getPixelAt (31, 104).getBlue(), 0x10) << "the sheen should be 2 pixels high";
}
