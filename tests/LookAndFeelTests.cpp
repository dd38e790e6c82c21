/*
 * Renders the SVK::LookAndFeel drawing methods into small software images and checks chosen pixels
 * against expected colours. Knobs, step bars, combo boxes and text buttons are drawn by calling
 * the draw method directly with explicit bounds and state; only the combo box also needs an
 * in-memory window, which gives it real keyboard focus. Test film strips colour each frame by its
 * index, which lets one pixel tell which frame was picked, while a transparent strip leaves only
 * the shadow and the arcs. The last test compares the fonts the look hands out with those of
 * SVK::makeFont.
 */
#include "InMemoryWindow.h"
#include "PluginEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace
{
using Painter = std::function<void (juce::Graphics&)>;

/** Draws with the software renderer into a new image, cleared to `background` first. */
juce::Image render (int width, int height, const Painter& painter, juce::Colour background = {})
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (background);
    painter (g);
    return image;
}

juce::String hex (juce::Colour c) { return c.toDisplayString (true); }

/** Every channel, alpha included, within `tolerance` of the expected colour. */
testing::AssertionResult isNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    // The 8-bit channels are promoted to int before the subtraction, so a negative difference
    // reaches std::abs intact. The worst channel decides, not the sum.
    const auto difference = juce::jmax (
        std::abs (actual.getAlpha() - expected.getAlpha()), std::abs (actual.getRed() - expected.getRed()),
        std::abs (actual.getGreen() - expected.getGreen()), std::abs (actual.getBlue() - expected.getBlue()));

    if (difference <= tolerance)
        return testing::AssertionSuccess();

    return testing::AssertionFailure() << "got " << hex (actual) << ", expected " << hex (expected) << " +/- "
                                       << tolerance;
}

juce::Colour opaque (int r, int g, int b) { return juce::Colour ((juce::uint8) r, (juce::uint8) g, (juce::uint8) b); }

const auto angleOf = [] (float degrees) { return juce::degreesToRadians (degrees); };
// Radians clockwise from 12 o'clock, as juce::Slider counts them: 1.25 pi is 225 degrees. The end,
// 2.75 pi or 495 degrees, is 135 degrees one turn further on, so that the end stays above the
// start and the sweep is 270 degrees.
const auto knobStart = juce::MathConstants<float>::pi * 1.25f;
const auto knobEnd = juce::MathConstants<float>::pi * 2.75f;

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
        // Fills past the bottom are clipped by the image, which is how a strip with a height below
        // frameSize * numFrames gets cut short.
        g.fillRect (0, i * frameSize, frameSize, frameSize);
    }

    return strip;
}

juce::Image makeStrip (int frameSize, int numFrames) { return makeStrip (frameSize, numFrames, frameSize * numFrames); }

/** A valid strip of 128 frames that shows nothing, so that only the shadow and the arcs are drawn. */
juce::Image makeClearStrip() { return juce::Image (juce::Image::ARGB, 8, 8 * 128, true); }

/** A knob in the bounds (0, 0, 100, 80): the knob box is (19, 9, 61, 61), the arcs circle (50, 40) at radius 35. */
juce::Image renderKnob (SVK::LookAndFeel& lookAndFeel, float position, juce::Colour background = {},
                        float startAngle = knobStart, float endAngle = knobEnd)
{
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
    // Flooring picks the pixel that holds the point. At 220 degrees the point is (27.5, 66.8),
    // down and to the left of the centre, so pixel (27, 66) is read.
    const auto point = juce::Point<float> (50.0f, 40.0f).getPointOnCircumference (35.0f, angleOf (degrees));
    return knob.getPixelAt ((int) std::floor (point.x), (int) std::floor (point.y));
}

// Compares channels with each other rather than with a fixed gold, so antialiased or translucent
// outlines still count.
bool isGoldOutline (juce::Colour c) { return c.getRed() - c.getBlue() > 0x60; }
// Nearly equal red and blue mean grey; the floor on red keeps the dark face from passing as an
// outline.
bool isGreyOutline (juce::Colour c) { return std::abs (c.getRed() - c.getBlue()) < 0x10 && c.getRed() > 0x40; }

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

    // The frame is position * 127 rounded to the nearest: 0.25 gives 31.75 and so 32, 0.5 gives
    // 63.5 and so 64. Truncation would show 31 and 63.
    const Case cases[] = { { 0.0f, 0 }, { 0.25f, 32 }, { 0.5f, 64 }, { 1.0f, 127 } };

    SVK::LookAndFeel lookAndFeel;
    lookAndFeel.knobFilmstrip = makeStrip (8, 128);

    for (const auto& c : cases)
    {
        const auto knob = renderKnob (lookAndFeel, c.position);
        // Neighbouring frames differ by 2 in red and green, so a tolerance of 1 still tells them
        // apart.
        EXPECT_TRUE (isNear (knob.getPixelAt (50, 40), frameColour (c.frame), 1))
            << "at position " << c.position << " the knob should show frame " << c.frame
            << ", or its pointer disagrees with its value";
    }
}

TEST (KnobTest, AStripShorterThanItsWidthIsOneFrame)
{
    SVK::LookAndFeel lookAndFeel;
    // 5 rows of an 8 pixel wide strip make 5 / 8 = 0 whole frames in integer division. Position
    // 1.0 asks for the last frame, which must still come out as frame 0 and not as a negative
    // index.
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
        // Under EXPECT_FALSE a wide tolerance is the stricter choice: a body that merely blends
        // into the outside pixel, within 40 of the frame's colour, fails too.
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

    // No strip is set, so no body hides the shadow. The disc spans rows 8.44 to 77.56, centred at
    // y = 43 against the arcs' 40, and the two lower probes sit at 6 o'clock, in the gap the sweep
    // leaves open.
    SVK::LookAndFeel lookAndFeel;
    const auto knob = renderKnob (lookAndFeel, 0.0f);

    for (const auto& p : probes)
        EXPECT_EQ (knob.getPixelAt (p.pixel.x, p.pixel.y).getAlpha() > 0, p.shadowed)
            << "at " << p.pixel.toString() << " the knob's drop shadow should " << (p.shadowed ? "" : "not ")
            << "show, or the knob seems to float at the wrong height";

    // 65 % of 255 is an alpha of 166. The background is transparent, so the pixel holds the
    // shadow's own colour and alpha.
    EXPECT_TRUE (isNear (knob.getPixelAt (50, 40), juce::Colours::black.withAlpha (0.65f), 3))
        << "the shadow should be black at 65 % under the knob's middle";
}

TEST (KnobTest, ArcsCircleTheKnobAtItsRadius)
{
    SVK::LookAndFeel lookAndFeel;
    lookAndFeel.knobFilmstrip = makeClearStrip();
    // Position 1.0 is needed to light both sides, since the left probes lie at 270 degrees and the
    // right ones at 90, late in the sweep.
    const auto knob = renderKnob (lookAndFeel, 1.0f, juce::Colours::black);

    // The 3 pixel core lies between radius 33.5 and 36.5: pixels 14 and 15 left of the centre, 84 and 85 right of it.
    for (const auto x : { 14, 15, 84, 85 })
        EXPECT_TRUE (isLitGold (knob.getPixelAt (x, 40)))
            << "the value arc should pass through x = " << x << " at radius 35, got " << hex (knob.getPixelAt (x, 40));

    // Each of these pixels stops 1.5 pixels short of the core, which spans 13.5 to 16.5 on the
    // left and 83.5 to 86.5 on the right, so its antialiased edge can't light them.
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
        float startAngle, endAngle;
        float position;
        std::vector<float> lit, unlit; // degrees clockwise from 12 o'clock
    };

    // The value's angle is start + position * sweep: without the strip, half of 180..360 is 270,
    // so 255 is lit and 290 is not. With the strip, 220 and 140 are lit at the maximum although
    // knobStart and knobEnd are 225 and 135, which shows that the strip's own, wider sweep is
    // used.
    const Case cases[] = {
        { "at the minimum", true, knobStart, knobEnd, 0.0f, {}, { 215.0f, 260.0f, 0.0f, 90.0f, 140.0f } },
        { "a quarter up", true, knobStart, knobEnd, 0.25f, { 220.0f, 270.0f }, { 305.0f, 0.0f } },
        { "at the centre", true, knobStart, knobEnd, 0.5f, { 225.0f, 300.0f, 345.0f }, { 15.0f, 90.0f } },
        { "at the maximum", true, knobStart, knobEnd, 1.0f, { 220.0f, 0.0f, 90.0f, 140.0f }, { 160.0f, 180.0f } },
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
        // A new object per case, so that a strip set for one case can't linger in the cases that
        // need none.
        SVK::LookAndFeel lookAndFeel;

        if (c.withStrip)
            lookAndFeel.knobFilmstrip = makeClearStrip();

        const auto knob = renderKnob (lookAndFeel, c.position, juce::Colours::black, c.startAngle, c.endAngle);

        for (const auto degrees : c.lit)
            EXPECT_TRUE (isLitGold (arcPixel (knob, degrees)))
                << "knob " << c.what << ": the gold value arc should cover " << degrees << " degrees, got "
                << hex (arcPixel (knob, degrees));

        // isLitGold rejects the faint track too, so an unlit angle may still have the track drawn
        // through it.
        for (const auto degrees : c.unlit)
            EXPECT_FALSE (isLitGold (arcPixel (knob, degrees)))
                << "knob " << c.what << ": the gold value arc should not reach " << degrees << " degrees";
    }
}

TEST (KnobTest, WithoutStripOnlyShadowAndArcsAreDrawn)
{
    SVK::LookAndFeel lookAndFeel;
    const auto knob = renderKnob (lookAndFeel, 0.5f, juce::Colours::black);

    // A black shadow on a black background leaves pure black, so a tolerance of 0 catches any
    // trace of a body.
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

    // Three inputs, not two: true, false, or the property left unset, as on a slider that was
    // never marked.
    if (current.has_value())
        slider.getProperties().set ("current", *current);

    return render (62, 204,
                   [&] (juce::Graphics& g)
                   {
                       // sliderPos is a y coordinate in the image, not a value: 10 is the top and
                       // means full, 194 is the bottom and means empty.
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

    // The bar ends 2 pixels above the slot's bottom, 194 - 2 = 192. From 190 it is 2 rows high and
    // drawn; from 191 it would be 1 row and is left out. A position above the slot is clamped to
    // its top row, 10.
    const Case cases[] = {
        { "full", 10.0f, 10 },         { "above the top", -50.0f, 10 }, { "half", 102.0f, 102 },
        { "two pixels", 190.0f, 190 }, { "one pixel", 191.0f, -1 },     { "zero", 194.0f, -1 },
    };

    SVK::LookAndFeel lookAndFeel;

    for (const auto& c : cases)
    {
        // Drawn at rest, because isBar would also count the glow of a playing step as part of the
        // bar.
        const auto step = renderStep (lookAndFeel, c.sliderPos, false);

        for (auto row = 0; row < 204; ++row)
        {
            const auto expected = c.firstBarRow >= 0 && row >= c.firstBarRow && row < 192;
            ASSERT_EQ (isBar (step.getPixelAt (31, row)), expected)
                << "step " << c.what << ": row " << row << " should " << (expected ? "" : "not ")
                << "be part of the bar, or the step looks louder or quieter than it plays";
        }

        // Without a bar middleRow would be (-1 + 192) / 2 = 95, an empty row, and the column check
        // would fail.
        if (c.firstBarRow < 0)
            continue;

        // Lands on the bar in each remaining case: row 101 when full, 147 when half, 191 for the
        // bar of two rows.
        const auto middleRow = (c.firstBarRow + 192) / 2;

        for (auto column = 0; column < 62; ++column)
        {
            // The slot spans columns 10 to 51, and 2 free pixels on each side leave 12 to 49.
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

    // Rows 102 and 103 carry the sheen, so the first row compared is 105.
    for (const auto row : { 105, 150, 190 })
    {
        EXPECT_GT (brightness (playing, row), brightness (resting, row) + 0.02f)
            << "the playing step's bar should be brighter than a resting one at row " << row;
        // Exact equality, because an unset property has to give the same picture as false.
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

//==============================================================================
namespace
{
// A combo box beside a plain component in one window, with the keyboard focus on one of the two.
// The second component gives the focus a definite place to be when the box mustn't have it.
struct FocusedBox
{
    explicit FocusedBox (SVK::LookAndFeel& lookAndFeel, bool focused) : window (200, 60)
    {
        window.setLookAndFeel (&lookAndFeel);
        box.setBounds (10, 10, 92, 30);
        other.setBounds (110, 10, 80, 30);
        // A plain component refuses the keyboard focus by default, and grabKeyboardFocus would
        // then not settle on it.
        other.setWantsKeyboardFocus (true);
        // Both components have to be showing in the window before either can take the focus, so
        // the grab comes last.
        window.addAndMakeVisible (box);
        window.addAndMakeVisible (other);
        (focused ? static_cast<juce::Component&> (box) : other).grabKeyboardFocus();
    }

    // Runs before the members are destroyed, so neither the window nor its children still refer to
    // the look and feel, which belongs to the test.
    ~FocusedBox() { window.setLookAndFeel (nullptr); }

    juce::Image render (SVK::LookAndFeel& lookAndFeel)
    {
        // The global qualifier is required: inside this struct the plain name finds the member
        // function, which hides the free one.
        return ::render (92, 30,
                         [&] (juce::Graphics& g) { lookAndFeel.drawComboBox (g, 92, 30, false, 0, 0, 92, 30, box); });
    }

    kavrel::tools::HeadlessWindow window;
    juce::ComboBox box;
    juce::Component other;
};
} // namespace

TEST (ComboBoxTest, OutlineTurnsGoldWithKeyboardFocus)
{
    struct Case
    {
        const char* what;
        bool focused;
        // Set on the box itself through its outline colour ID; empty leaves the look's default.
        // Focus must win over it.
        std::optional<juce::Colour> ownOutline;
        std::optional<juce::Colour> outline; // none: the maker's grey
    };

    const Case cases[] = {
        { "unfocused", false, std::nullopt, std::nullopt },
        { "focused", true, std::nullopt, SVK::Col::gold },
        { "unfocused, with its own outline colour", false, juce::Colour (0xff3366ff), juce::Colour (0xff3366ff) },
        { "focused, with its own outline colour", true, juce::Colour (0xff3366ff), SVK::Col::gold },
    };

    SVK::LookAndFeel lookAndFeel;

    for (const auto& c : cases)
    {
        FocusedBox rig (lookAndFeel, c.focused);
        // Checks the rig before the picture: if the focus had not moved as asked, the outline
        // would be judged against the wrong case.
        ASSERT_EQ (rig.box.hasKeyboardFocus (false), c.focused);

        if (c.ownOutline.has_value())
            rig.box.setColour (juce::ComboBox::outlineColourId, *c.ownOutline);

        const auto box = rig.render (lookAndFeel);

        for (const auto& edge : { juce::Point<int> (46, 0), juce::Point<int> (0, 15), juce::Point<int> (91, 15) })
        {
            const auto shown = box.getPixelAt (edge.x, edge.y);

            if (c.outline.has_value())
                EXPECT_TRUE (isNear (shown, *c.outline, 5))
                    << "a box " << c.what << " should have a " << hex (*c.outline) << " outline at " << edge.toString();
            else
                EXPECT_TRUE (isGreyOutline (shown)) << "a box " << c.what << " should have a grey outline at "
                                                    << edge.toString() << ", got " << hex (shown);
        }

        EXPECT_TRUE (isNear (box.getPixelAt (76, 14), SVK::Col::gold, 2))
            << "a box " << c.what << " should show its gold arrow 16 pixels from the right edge";
    }
}

TEST (ComboBoxTest, ArrowIsASmallTriangleOnTheDarkFace)
{
    SVK::LookAndFeel lookAndFeel;
    FocusedBox rig (lookAndFeel, false);
    const auto box = rig.render (lookAndFeel);

    // The triangle (72, 13), (80, 13), (76, 18): these pixels lie wholly inside it.
    for (const auto& inside : { juce::Point<int> (73, 13), juce::Point<int> (78, 13), juce::Point<int> (76, 14) })
        EXPECT_TRUE (isNear (box.getPixelAt (inside.x, inside.y), SVK::Col::gold, 2))
            << "the arrow should cover " << inside.toString();

    // The slanted edge cuts a corner off this pixel, so it gets the looser gold test instead of a
    // near exact colour.
    EXPECT_TRUE (isGoldOutline (box.getPixelAt (76, 16))) << "the arrow should point down to its tip at (76, 18)";

    // The triangle spans x from 72 to 80 and y from 13 to 18, so column 80 is the first one past
    // it. Tolerance 0 means that no antialiasing may spill out.
    for (const auto& outside : { juce::Point<int> (71, 13), juce::Point<int> (80, 13), juce::Point<int> (76, 12),
                                 juce::Point<int> (76, 19), juce::Point<int> (30, 15) })
        EXPECT_TRUE (isNear (box.getPixelAt (outside.x, outside.y), SVK::Col::bg, 0))
            << "the dark face should show at " << outside.toString() << ", the arrow is only 8 by 5 pixels";
}

TEST (ComboBoxTest, FaceTakesTheBoxsOwnBackground)
{
    SVK::LookAndFeel lookAndFeel;
    FocusedBox rig (lookAndFeel, false);
    rig.box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff203040));

    EXPECT_TRUE (isNear (rig.render (lookAndFeel).getPixelAt (30, 15), juce::Colour (0xff203040), 0))
        << "a box that sets its own background colour should show it";
}

//==============================================================================
namespace
{
/** The pixel of `area` with the lowest (or highest) brightness. */
juce::Colour extremePixel (const juce::Image& image, juce::Rectangle<int> area, bool darkest)
{
    auto best = image.getPixelAt (area.getX(), area.getY());

    for (auto y = area.getY(); y < area.getBottom(); ++y)
        for (auto x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);

            if (darkest ? c.getBrightness() < best.getBrightness() : c.getBrightness() > best.getBrightness())
                best = c;
        }

    return best;
}

} // namespace

TEST (TextButtonTest, FaceAndTextFollowTheMouse)
{
    struct Case
    {
        const char* what;
        bool highlighted, down;
    };

    // All four combinations of the two flags. The last one shows that pressed decides the face
    // even without the highlight.
    const Case cases[] = {
        { "normal", false, false },
        { "under the mouse", true, false },
        { "pressed", true, true },
        { "pressed, mouse gone", false, true },
    };

    SVK::LookAndFeel lookAndFeel;
    juce::TextButton button ("RANDOM");
    button.setSize (120, 30);

    for (const auto& c : cases)
    {
        // Seen on black.
        const auto image = render (
            120, 30,
            [&] (juce::Graphics& g)
            {
                // The red background colour mustn't reach the face: a button at rest that used it
                // would have a brightness of 1.0 and fail the dark face check. The text is drawn
                // second, or the face would cover it.
                lookAndFeel.drawButtonBackground (g, button, juce::Colours::red, c.highlighted, c.down);
                lookAndFeel.drawButtonText (g, button, c.highlighted, c.down);
            },
            juce::Colours::black);

        // Column 6 is clear of the text, and rows 3 and 26 are equally far from the top and bottom
        // edges, inside the outline.
        const auto faceTop = image.getPixelAt (6, 3);
        const auto faceBottom = image.getPixelAt (6, 26);

        if (c.down)
        {
            EXPECT_GT (faceTop.getBrightness(), 0.9f) << "a button " << c.what << " should light up in gold";
            EXPECT_GT (faceTop.getBrightness(), faceBottom.getBrightness())
                << "a button " << c.what << " should shade from bright gold down to gold";
        }
        else
        {
            EXPECT_LT (faceTop.getBrightness(), 0.25f) << "a button " << c.what << " should keep a dark face";
            EXPECT_EQ (faceTop, faceBottom) << "a button " << c.what << " should have an even face";
        }

        if (c.highlighted && !c.down)
        {
            EXPECT_GT (faceTop.getRed(), faceTop.getBlue() + 0x20) << "the mouse over a button should tint it gold";
        }

        const auto outline = image.getPixelAt (60, 0);
        const auto goldOutline = c.highlighted || c.down;
        EXPECT_TRUE (goldOutline ? isGoldOutline (outline) : isGreyOutline (outline))
            << "a button " << c.what << " should have a " << (goldOutline ? "gold" : "grey") << " outline, got "
            << hex (outline);

        // Light text on a dark face, dark text on the pressed gold one.
        const auto textArea = juce::Rectangle<int> (20, 8, 80, 14);
        // Glyph edges blend into the face, so the most extreme pixel comes closest to the real
        // text colour: the darkest on the gold face, the brightest on the dark one.
        const auto ink = extremePixel (image, textArea, c.down);
        EXPECT_GT (std::abs (ink.getBrightness() - faceTop.getBrightness()), 0.6f)
            << "a button " << c.what << " should write its text in strong contrast to its face, got " << hex (ink);
    }
}

TEST (TextButtonTest, TextIsCentredInTheWholeButton)
{
    SVK::LookAndFeel lookAndFeel;
    juce::TextButton button ("I");
    button.setSize (120, 30);

    const auto image =
        render (120, 30, [&] (juce::Graphics& g) { lookAndFeel.drawButtonText (g, button, false, false); });

    // The bounds start inside out, so that invisible text leaves right below left and fails the
    // assertion that follows.
    auto left = 120, right = -1, top = 30, bottom = -1;

    for (auto y = 0; y < 30; ++y)
        for (auto x = 0; x < 120; ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0x80)
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }

    ASSERT_GE (right, left) << "the button text should be visible";
    // Pixel indices name left edges, hence the + 1: ink in columns 59 and 60 gives (59 + 60 + 1) /
    // 2 = 60.
    EXPECT_NEAR ((left + right + 1) / 2.0, 60.0, 1.5) << "the text should be centred across the button";
    EXPECT_NEAR ((top + bottom + 1) / 2.0, 15.0, 2.0) << "the text should be centred down the button";
}

//==============================================================================
TEST (FontTest, LabelsAndBoxesUseTheMakersFontsWhateverTheirOwn)
{
    SVK::LookAndFeel lookAndFeel;
    juce::Label label;
    // A size and style unlike the expected 12 px bold, so a font taken over from the label would
    // show up.
    label.setFont (juce::Font (30.0f, juce::Font::italic));
    juce::ComboBox box;

    struct Case
    {
        const char* what;
        juce::Font font;
        float height, kerning;
    };

    const Case cases[] = {
        { "label", lookAndFeel.getLabelFont (label), 12.0f, 0.12f },
        { "combo box", lookAndFeel.getComboBoxFont (box), 14.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        // Font equality covers height, style and kerning at once, so a difference in any one of
        // them fails.
        EXPECT_EQ (c.font, SVK::makeFont (c.height, true, c.kerning))
            << "every " << c.what << " should read " << c.height << " px bold, kerned by " << c.kerning;
    }
}
