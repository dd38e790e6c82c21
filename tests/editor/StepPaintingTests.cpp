/*
 * Sends pointer moves and key presses to the editor and checks the levels that reach the
 * processor, along with the gestures the host is told about. A stroke is a series of pointer
 * positions with the button up, down and up again, and the level expected of a bar comes from the
 * straight line between two of those positions. Heights run downwards, so the top of a bar is
 * level 1 and its foot level 0. Bars are counted from 0 and step parameters from 1. A change to
 * the step count needs a tick before the bars follow it, so the tests tick before they draw or
 * type.
 */
#include "EditorTestHelpers.h"

#include <cmath>

using namespace kavrel::test;

// Strokes across the step bars, and the keys a focused bar takes.

//==============================================================================
namespace
{
// Turns a pointer height into the level a bar should store, rounded to whole hundredths. A pointer
// a quarter of the way down the bar region gives 0.75.
float levelAt (float y) { return std::round ((1.0f - (y - barTop) / barRegion) * 100.0f) / 100.0f; }

/** The level of the straight line from `from` to `to` at `x`. */
float levelAlong (juce::Point<float> from, juce::Point<float> to, float x)
{
    // Works in both directions, since for a leftward line both differences are negative: from 600
    // to 200, x = 500 gives -100 / -400 = 0.25. Positions past either end take that end's level.
    // The two points must differ in x, or this divides by zero. The result is not rounded to
    // hundredths, so comparisons with a stored level need some slack.
    const auto along = juce::jlimit (0.0f, 1.0f, (x - from.x) / (to.x - from.x));
    return 1.0f - (from.y + along * (to.y - from.y) - barTop) / barRegion;
}
} // namespace

TEST (StepPaintingTest, AStrokeAcrossEightBarsSetsEachToTheHeightAlongItsPath)
{
    EditorRig rig;
    setPattern (rig.processor, std::vector<float> (16, 0.0f));
    rig.tick();

    // From low on the first bar up to high on the eighth, in moves of 4 pixels at most, as a hand draws.
    const juce::Point<float> from (barMiddle (0), heightFor (0.1f)), to (barMiddle (7), heightFor (0.9f));
    // The bars stand 46 pixels apart, so the stroke is 322 pixels long and is split into 81 moves.
    drag (rig, from, to, (int) std::ceil ((to.x - from.x) / 4.0f));
    rig.mouse (to, false);

    // Below any level, so that step 1 passes the rising check whatever it is set to.
    auto previous = -1.0f;

    for (auto n = 1; n <= 16; ++n)
    {
        const auto level = plainValue (rig.processor, ParamIDs::step (n));

        if (n > 8)
        {
            EXPECT_EQ (level, 0.0f) << "the stroke ended on step 8, yet step " << n << " changed";
            continue;
        }

        // The last pointer position over a bar sets it: somewhere along the path inside its column.
        const auto columnLeft = n == 1 ? from.x : barLeft (n - 1) - 2.0f;
        // A column is 46 pixels wide, from 2 left of the bar to 44 right of its left edge, and is
        // cut short where the stroke starts and ends. As the stroke rises to the right, the left
        // edge gives the lowest level allowed and the right edge the highest. The 0.011 leaves
        // room for rounding to hundredths.
        const auto columnRight = n == 8 ? to.x : barLeft (n - 1) + 44.0f;
        EXPECT_GE (level, levelAlong (from, to, columnLeft) - 0.011f)
            << "step " << n << " should take the height the stroke crossed it at";
        EXPECT_LE (level, levelAlong (from, to, columnRight) + 0.011f)
            << "step " << n << " should take the height the stroke crossed it at";
        EXPECT_GT (level, previous) << "a rising stroke should leave a rising pattern, but step " << n
                                    << " is not higher";
        previous = level;
    }

    EXPECT_FLOAT_EQ (plainValue (rig.processor, ParamIDs::step (8)), levelAt (to.y))
        << "the bar the stroke ends on should take the pointer's height";
}

TEST (StepPaintingTest, AFastStrokeSetsTheBarsItJumpsOver)
{
    EditorRig rig;
    setPattern (rig.processor, std::vector<float> (16, 0.3f));
    rig.tick();

    struct Case
    {
        const char* what;
        int fromBar, toBar;
        float fromLevel, toLevel;
    };

    // Going right from bar 1 at 0.9 to bar 9 at 0.2, bar 5 lies half way and should get 0.55,
    // although the pointer was never reported over it.
    for (const auto& c : { Case{ "rightwards", 1, 9, 0.9f, 0.2f }, Case{ "leftwards", 14, 3, 0.25f, 0.75f } })
    {
        // Each case needs the full pattern back. Bars 1 and 2, set by the rightward stroke, lie
        // outside the leftward one and would fail its check for untouched steps.
        setPattern (rig.processor, std::vector<float> (16, 0.3f));
        const juce::Point<float> from (barMiddle (c.fromBar), heightFor (c.fromLevel));
        const juce::Point<float> to (barMiddle (c.toBar), heightFor (c.toLevel));

        // One drag event from the middle of one bar to the middle of another, as a quick flick gives.
        rig.mouse (from, false);
        rig.mouse (from, true);
        rig.mouse (to, true);
        rig.mouse (to, false);

        // The leftward stroke starts on the higher bar, so the range has to be sorted before it
        // can tell inside from outside.
        const auto low = juce::jmin (c.fromBar, c.toBar), high = juce::jmax (c.fromBar, c.toBar);

        for (auto i = 0; i < 16; ++i)
        {
            const auto level = plainValue (rig.processor, ParamIDs::step (i + 1));

            if (i < low || i > high)
            {
                EXPECT_FLOAT_EQ (level, 0.3f) << c.what << ": step " << i + 1 << " lies outside the stroke";
            }
            else
            {
                EXPECT_NEAR (level, levelAlong (from, to, barMiddle (i)), 0.011f)
                    << c.what << ": step " << i + 1 << " should take the height the line crosses its middle at";
            }
        }
    }
}

TEST (StepPaintingTest, BarsBeyondTheCountAreLeftAsTheyAre)
{
    EditorRig rig;
    setPattern (rig.processor, std::vector<float> (16, 0.4f));
    setPlain (rig.processor, ParamIDs::numSteps, 6.0f);
    rig.tick();

    // Across the count to step 13, fast, then back slowly to step 5.
    const juce::Point<float> from (barMiddle (2), heightFor (0.8f)), far (barMiddle (12), heightFor (0.6f));
    const juce::Point<float> back (barMiddle (4), heightFor (0.1f));
    rig.mouse (from, false);
    rig.mouse (from, true);
    // A single event takes the pointer from bar 2 past the last active bar to bar 12, with the
    // button still down.
    rig.mouse (far, true);

    // Checked in the middle of the stroke, before the way back, since the pointer rests over an
    // inactive bar only now.
    for (auto i = 0; i < 16; ++i)
        EXPECT_EQ (rig.editor->step (i).getCurrentPopupDisplay(), nullptr)
            << "over a step beyond the count no bar should show a level, but step " << i + 1 << " does";

    for (auto k = 1; k <= 40; ++k)
        rig.mouse (far + (back - far) * ((float) k / 40.0f), true);

    rig.mouse (back, false);

    for (auto n = 7; n <= 16; ++n)
        EXPECT_FLOAT_EQ (plainValue (rig.processor, ParamIDs::step (n)), 0.4f)
            << "step " << n << " lies beyond the 6 active steps and should keep its level";

    EXPECT_FLOAT_EQ (plainValue (rig.processor, ParamIDs::step (5)), levelAt (back.y))
        << "the stroke came back to step 5, which should take the pointer's height";
    // The way back covers 368 pixels in 40 moves of 9.2, so the last position over step 6 can lie
    // that far from its left edge. The line changes by 0.5 over the whole way, or 0.0125 per move.
    // Adding 0.005 for rounding gives 0.0175, which 0.03 covers.
    EXPECT_NEAR (plainValue (rig.processor, ParamIDs::step (6)), levelAlong (far, back, barLeft (5)), 0.03f)
        << "step 6, the last active one, should take the height the way back crossed it at";
}

TEST (StepPaintingTest, TheHostSeesOneGesturePerBarAndThePopupFollowsThePointer)
{
    EditorRig rig;
    setPattern (rig.processor, std::vector<float> (16, 0.0f));
    rig.tick();
    // Created once the pattern is set, so that it records the stroke and not the preparation.
    HostLog log (rig.processor);

    const juce::Point<float> from (barMiddle (3), heightFor (0.5f)), to (barMiddle (10), heightFor (0.7f));
    rig.mouse (from, false);
    rig.mouse (from, true);

    // Sixty moves over 322 pixels are a little over 5 pixels each, so each bar on the way gets
    // several moves and a gesture opened per move would be noticed.
    const auto steps = 60;

    for (auto k = 1; k <= steps; ++k)
    {
        const auto at = from + (to - from) * ((float) k / (float) steps);
        rig.mouse (at, true);

        // The bar under the pointer, counting the gap right of a bar as its own.
        const auto under = juce::jlimit (0, 15, (int) ((at.x - 38.0f) / 46.0f));

        // Looking at all the bars after each move catches a pop-up that stays open on the bar just
        // left. At x = 230, (230 - 38) / 46 is about 4.2, so bar 4 alone should show its level.
        for (auto i = 0; i < 16; ++i)
            EXPECT_EQ (rig.editor->step (i).getCurrentPopupDisplay() != nullptr, i == under)
                << "with the pointer over step " << under + 1 << ", step " << i + 1
                << (i == under ? " should show its level" : " should show none");
    }

    rig.mouse (to, false);

    for (auto n = 1; n <= 16; ++n)
    {
        const auto id = ParamIDs::step (n);
        auto begins = 0, ends = 0, changesOutside = 0;
        auto open = false;

        // Replays the log for one step, following whether its gesture is open at each entry. Begin
        // and end are compared as whole strings, and a change is matched with the " = " behind the
        // ID, so an ID that is the start of a longer one is not confused with it.
        for (const auto& entry : log.entries)
        {
            if (entry == "begin " + id)
            {
                ++begins;
                open = true;
            }
            else if (entry == "end " + id)
            {
                ++ends;
                open = false;
            }
            else if (entry.startsWith (id + " = ") && !open)
            {
                ++changesOutside;
            }
        }

        // Bars 3 to 10 are steps 4 to 11. The other steps should have no gesture at all.
        const auto crossed = n >= 4 && n <= 11;
        EXPECT_EQ (begins, crossed ? 1 : 0) << "step " << n << ": the host should see one gesture per bar crossed";
        EXPECT_EQ (ends, begins) << "step " << n << ": every gesture should end";
        EXPECT_EQ (changesOutside, 0) << "step " << n << " changed outside its gesture, which a host recording "
                                      << "automation in touch or latch mode drops";
    }

    for (auto i = 0; i < 16; ++i)
        EXPECT_EQ (rig.editor->step (i).getCurrentPopupDisplay(), nullptr) << "the release should close the pop-up";
}

TEST (StepPaintingTest, AClickOrAVerticalDragChangesOnlyItsBar)
{
    EditorRig rig;
    setPattern (rig.processor, std::vector<float> (16, 0.5f));
    rig.tick();

    // Press on step 5, drag up and down inside it and into the gap beside it, and let go.
    rig.mouse ({ barMiddle (4), heightFor (0.25f) }, false);
    rig.mouse ({ barMiddle (4), heightFor (0.25f) }, true);
    EXPECT_FLOAT_EQ (plainValue (rig.processor, ParamIDs::step (5)), 0.25f) << "a press should set its bar";

    // 18 pixels right of the middle is still on the bar. The heights go up, down and up again, and
    // each should replace the one before.
    for (const auto level : { 0.9f, 0.6f, 0.95f })
        rig.mouse ({ barMiddle (4) + 18.0f, heightFor (level) }, true);

    // 43 pixels from the left edge is in the gap, yet inside the bar's 46-pixel column, so the bar
    // goes on following the pointer and ends at 0.8. Step 6 should not notice.
    rig.mouse ({ barLeft (4) + 43.0f, heightFor (0.8f) }, true);
    rig.mouse ({ barLeft (4) + 43.0f, heightFor (0.8f) }, false);

    for (auto n = 1; n <= 16; ++n)
        EXPECT_FLOAT_EQ (plainValue (rig.processor, ParamIDs::step (n)), n == 5 ? 0.8f : 0.5f)
            << "a vertical drag on step 5 should move it alone, but step " << n << " is off";
}

//==============================================================================
TEST (StepKeysTest, UpDownHomeAndEndChangeTheFocusedBarEachInAGesture)
{
    EditorRig rig;
    setPattern (rig.processor, std::vector<float> (16, 0.5f));
    rig.tick();
    // Bar 4 and the parameter of step 5, used below, are the same step.
    auto& bar = rig.editor->step (4);
    ASSERT_TRUE (bar.getWantsKeyboardFocus()) << "a step bar should take the keyboard focus";
    bar.grabKeyboardFocus();
    // Asserted because the presses that follow go to whichever component has the focus, and would
    // prove nothing about this bar without it.
    ASSERT_TRUE (bar.hasKeyboardFocus (false));

    struct Case
    {
        const char* what;
        juce::KeyPress pressed;
        float before, after;
    };

    const auto shift = juce::ModifierKeys::shiftModifier;
    // A plain arrow moves the level by 0.01 and Shift makes it 0.1, stopping at the ends: 0.95
    // with Shift+Up gives 1.0, not 1.05. Home and End start from 0.37, away from both ends, so
    // that a jump cannot be mistaken for a single step.
    const Case cases[] = {
        { "Up", key (juce::KeyPress::upKey), 0.5f, 0.51f },
        { "Down", key (juce::KeyPress::downKey), 0.5f, 0.49f },
        { "Shift+Up", key (juce::KeyPress::upKey, shift), 0.5f, 0.6f },
        { "Shift+Down", key (juce::KeyPress::downKey, shift), 0.5f, 0.4f },
        { "Up at 99 %", key (juce::KeyPress::upKey), 0.99f, 1.0f },
        { "Shift+Up at 95 %", key (juce::KeyPress::upKey, shift), 0.95f, 1.0f },
        { "Shift+Down at 5 %", key (juce::KeyPress::downKey, shift), 0.05f, 0.0f },
        { "Home", key (juce::KeyPress::homeKey), 0.37f, 0.0f },
        { "End", key (juce::KeyPress::endKey), 0.37f, 1.0f },
    };

    for (const auto& c : cases)
    {
        setPlain (rig.processor, ParamIDs::step (5), c.before);
        // Made after the starting level is set, as that write would otherwise appear in the log
        // too.
        HostLog log (rig.processor);
        EXPECT_TRUE (rig.press (c.pressed)) << c.what << " should be taken by the focused bar";
        EXPECT_NEAR (plainValue (rig.processor, ParamIDs::step (5)), c.after, 1.0e-6f)
            << c.what << " from " << c.before << " left step 5 wrong";

        const auto id = ParamIDs::step (5);
        // Text made from the stored value, so the comparison does not depend on how close that
        // value is to the rounded number in the table.
        const auto written = juce::String (plainValue (rig.processor, id));
        juce::StringArray expected;
        expected.addArray ({ "begin " + id, id + " = " + written, "end " + id });
        EXPECT_EQ (log.entries, expected) << c.what << " should write the step inside a gesture of its own";

        for (auto n = 1; n <= 16; ++n)
        {
            if (n == 5)
                continue;

            EXPECT_FLOAT_EQ (plainValue (rig.processor, ParamIDs::step (n)), 0.5f)
                << c.what << " on step 5 changed step " << n;
        }
    }

    // A key that would take the level past its end changes nothing and tells the host nothing.
    for (const auto& c : { Case{ "Up when open", key (juce::KeyPress::upKey), 1.0f, 1.0f },
                           Case{ "End when open", key (juce::KeyPress::endKey), 1.0f, 1.0f },
                           Case{ "Down when closed", key (juce::KeyPress::downKey), 0.0f, 0.0f },
                           Case{ "Home when closed", key (juce::KeyPress::homeKey), 0.0f, 0.0f } })
    {
        setPlain (rig.processor, ParamIDs::step (5), c.before);
        HostLog log (rig.processor);
        // The bar should take the key even though nothing changes, so the press counts as handled.
        EXPECT_TRUE (rig.press (c.pressed));
        EXPECT_FLOAT_EQ (plainValue (rig.processor, ParamIDs::step (5)), c.after) << c.what;
        EXPECT_TRUE (log.entries.isEmpty())
            << c.what << " should send the host no empty gesture: " << log.entries.joinIntoString (", ");
    }
}

TEST (StepKeysTest, LeftAndRightMoveTheFocusToTheNeighbouringActiveBar)
{
    EditorRig rig;
    setPlain (rig.processor, ParamIDs::numSteps, 6.0f);
    rig.tick();
    // Reads the levels afresh on each call, which lets the same function give the state before and
    // after the moves. Entry 0 is step 1.
    const auto levels = [&rig]
    {
        std::vector<float> all;

        for (auto n = 1; n <= 16; ++n)
            all.push_back (plainValue (rig.processor, ParamIDs::step (n)));

        return all;
    };
    const auto before = levels();

    rig.editor->step (2).grabKeyboardFocus();

    struct Case
    {
        int keyCode;
        int focusedAfter;
    };

    // Right to the last active bar and once more against it, then left to the first and once more.
    const Case cases[] = { { juce::KeyPress::rightKey, 3 }, { juce::KeyPress::rightKey, 4 },
                           { juce::KeyPress::rightKey, 5 }, { juce::KeyPress::rightKey, 5 },
                           { juce::KeyPress::leftKey, 4 },  { juce::KeyPress::leftKey, 3 },
                           { juce::KeyPress::leftKey, 2 },  { juce::KeyPress::leftKey, 1 },
                           { juce::KeyPress::leftKey, 0 },  { juce::KeyPress::leftKey, 0 } };

    // The focus carries over from one case to the next, so the order matters. Starting on bar 2,
    // the second press of Right against bar 5, the last of 6 active ones, should stay there, and
    // so should the second press of Left against bar 0.
    for (const auto& c : cases)
    {
        EXPECT_TRUE (rig.press (key (c.keyCode)));
        EXPECT_TRUE (rig.editor->step (c.focusedAfter).hasKeyboardFocus (false))
            << (c.keyCode == juce::KeyPress::rightKey ? "Right" : "Left") << " should leave the focus on step "
            << c.focusedAfter + 1 << " of the 6 active ones";
    }

    EXPECT_EQ (levels(), before) << "moving between bars should change no level";
    EXPECT_FALSE (rig.editor->step (6).getWantsKeyboardFocus()) << "a step beyond the count should not take the focus";

    // A count lowered under the focused bar leaves the focus on the last active one, so the keys go on working.
    setPlain (rig.processor, ParamIDs::numSteps, 16.0f);
    // Step 12 was beyond the count of 6 until now. The tick makes its bar active again, and
    // without it the bar could not take the focus.
    rig.tick();
    rig.editor->step (11).grabKeyboardFocus();
    setPlain (rig.processor, ParamIDs::numSteps, 4.0f);
    // The focus is expected to move in this tick, which is when the editor learns of the lower
    // count.
    rig.tick();
    EXPECT_TRUE (rig.editor->step (3).hasKeyboardFocus (false))
        << "lowering the count under the focused step 12 should move the focus to step 4";
    EXPECT_TRUE (rig.press (key (juce::KeyPress::upKey)));
    // Entry 3 is step 4. The limit of 1.0 matters when that step was already fully open, since Up
    // then leaves it where it is.
    EXPECT_FLOAT_EQ (plainValue (rig.processor, ParamIDs::step (4)), juce::jmin (1.0f, before[3] + 0.01f))
        << "Up should then reach step 4";
}
