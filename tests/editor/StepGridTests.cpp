/*
 * Runs the editor on a test rig and checks how the step bars follow the processor, and how the
 * pattern buttons write back to it. For the display, a test changes a parameter or plays a block,
 * then calls tick, and only after that looks at the bars, since the tick carries the processor's
 * state to them. For the buttons, a test clicks and reads the step parameters directly. Bars are
 * numbered from 0 and step parameters from 1, so bar 8 shows step 9. Each test builds a rig of its
 * own and shares no state with the others.
 */
#include "EditorTestHelpers.h"

#include <functional>
#include <set>
#include <tuple>

using namespace kavrel::test;

// The step grid as the editor shows it, and the pattern tools that rewrite it.

namespace
{
// A bar that has never been marked has no such property. The lookup then gives a void value, which
// converts to false.
bool isCurrent (juce::Slider& slider) { return slider.getProperties()["current"]; }
} // namespace

//==============================================================================
TEST (StepGridTest, PopupShowsClosedOpenOrAPercentage)
{
    EditorRig rig;
    auto& slider = rig.editor->step (0);

    struct Case
    {
        double level;
        const char* shown;
    };

    // The cases sit on both sides of each switch: 0.005 still reads as closed and 0.01 as a
    // percentage, 0.99 as a percentage and 0.995 as open. The level 0.125, exactly 12.5 %, is
    // pinned to 12 rather than 13.
    for (const auto& c : { Case{ 0.0, "CLOSED" }, Case{ 0.005, "CLOSED" }, Case{ 0.01, "1 %" }, Case{ 0.5, "50 %" },
                           Case{ 0.125, "12 %" }, Case{ 0.99, "99 %" }, Case{ 0.995, "OPEN" }, Case{ 1.0, "OPEN" } })
        EXPECT_EQ (slider.getTextFromValue (c.level), c.shown) << "dragging a bar to " << c.level << " shows wrongly";

    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::LinearBarVertical) << "steps should be vertical bars";
    EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::NoTextBox) << "bars should show no text box";
}

TEST (StepGridTest, PlayingStepIsMarkedAndStepsBeyondTheCountAreDimmed)
{
    EditorRig rig;
    auto& e = *rig.editor;

    for (auto i = 0; i < 16; ++i)
        EXPECT_FALSE (e.step (i).getProperties().contains ("current")) << "no step is marked before the first tick";

    setPlain (rig.processor, ParamIDs::numSteps, 4.0f);
    rig.play (0.5 + 0.01); // 1/16 steps: the third step
    // Asserted before the tick, because the checks on the bars mean nothing if the processor is on
    // another step. A step lasts 0.25 quarter notes, so 0.51 / 0.25 = 2.04 gives index 2, and the
    // extra 0.01 keeps the position off the step's edge.
    ASSERT_EQ (rig.processor.currentStep.load(), 2);
    rig.tick();

    for (auto i = 0; i < 16; ++i)
    {
        auto& slider = e.step (i);
        EXPECT_EQ (isCurrent (slider), i == 2) << "step " << i + 1 << ": only the playing step should be lit";
        // A component keeps its alpha in 8 bits, so 0.3 does not come back exactly. One 255th of
        // slack covers that rounding.
        EXPECT_NEAR (slider.getAlpha(), i < 4 ? 1.0f : 0.3f, 1.0f / 255.0f)
            << "step " << i + 1 << " is dimmed wrongly at 4 steps";
        EXPECT_EQ (slider.isEnabled(), i < 4) << "step " << i + 1 << ": only active steps take the mouse";
    }

    // Read while the bar is dimmed, to be compared once the count has gone up again.
    const auto levelOfStep9 = e.step (8).getValue();
    setPlain (rig.processor, ParamIDs::numSteps, 16.0f);
    // Playing without a position stands for a stopped transport, which the processor reports as
    // step -1.
    rig.play ({});
    ASSERT_EQ (rig.processor.currentStep.load(), -1);
    rig.tick();

    for (auto i = 0; i < 16; ++i)
    {
        EXPECT_FALSE (isCurrent (e.step (i))) << "with the transport stopped no step should be lit";
        EXPECT_EQ (e.step (i).getAlpha(), 1.0f) << "raising the count to 16 should bring every step back";
        EXPECT_TRUE (e.step (i).isEnabled()) << "raising the count to 16 should make every step editable";
    }

    EXPECT_EQ (e.step (8).getValue(), levelOfStep9) << "a dimmed step should come back with its level";
}

TEST (StepGridTest, AStepBeyondAJustLoweredCountIsMarkedUntilTheNextBlock)
{
    EditorRig rig;
    auto& e = *rig.editor;

    rig.play (2.5 + 0.01); // the eleventh step
    ASSERT_EQ (rig.processor.currentStep.load(), 10);
    rig.tick();

    // No block is played between this change and the tick, so the processor still reports index 10
    // while the count is already 8. Mark and enabled state therefore disagree for this one
    // refresh.
    setPlain (rig.processor, ParamIDs::numSteps, 8.0f);
    rig.tick();
    EXPECT_TRUE (isCurrent (e.step (10))) << "the step the processor last reported stays lit for one refresh";
    EXPECT_FALSE (e.step (10).isEnabled()) << "though it lies beyond the new count";

    rig.play (2.5 + 0.01);
    rig.tick();
    EXPECT_FALSE (isCurrent (e.step (10))) << "the next block brings the mark back inside the count";
    // The index is taken from the processor, so the check ties the mark to the step the block
    // reported instead of to a fixed number.
    EXPECT_TRUE (isCurrent (e.step (rig.processor.currentStep.load())));
}

TEST (StepGridTest, ATickRepaintsOnlyTheBarsWhoseLookChangesAndTheLedRow)
{
    EditorRig rig;
    auto& e = *rig.editor;
    // The LED row in the editor's coordinates. It has to match the repainted area exactly, because
    // whole rectangles are compared below.
    const juce::Rectangle<int> ledStrip (34, 134, 752, 16);

    // Puts the mark on bar 1 and lets the first tick do its initial repainting, so that the first
    // case starts from a settled editor.
    rig.play (0.25 + 0.01);
    rig.tick();

    struct Case
    {
        const char* what;
        std::function<void (EditorRig&)> act;
        std::vector<int> bars; // the steps (from 0) whose bars are repainted
        bool repaintsLeds;
        bool repaintsGrid;
    };

    // Steps are 1/16 at 120 BPM: 0.25 quarter notes each.
    const Case cases[] = {
        { "the same step again", [] (EditorRig& r) { r.play (0.25 + 0.02); }, {}, false, false },
        { "the next step", [] (EditorRig& r) { r.play (0.5 + 0.01); }, { 1, 2 }, true, false },
        { "a step further on", [] (EditorRig& r) { r.play (1.75 + 0.01); }, { 2, 7 }, true, false },
        { "a tempo change of 0.04 BPM", [] (EditorRig& r) { r.play (1.75 + 0.02, 120.04); }, {}, false, false },
        { "a tempo change of 1 BPM", [] (EditorRig& r) { r.play (1.75 + 0.03, 121.0); }, {}, false, true },
        { "the count lowered to 12",
          [] (EditorRig& r) { setPlain (r.processor, ParamIDs::numSteps, 12.0f); },
          { 12, 13, 14, 15 },
          true,
          false },
        { "the transport stopped", [] (EditorRig& r) { r.play ({}); }, { 7 }, true, false },
        { "the count raised to 16",
          [] (EditorRig& r) { setPlain (r.processor, ParamIDs::numSteps, 16.0f); },
          { 12, 13, 14, 15 },
          true,
          false },
    };

    // The cases build on one another and depend on their order, each starting from the step, tempo
    // and count the last one left. Position 1.76 is 7.04 steps in, so the mark goes from bar 2 to
    // bar 7 and both are repainted. It is still on bar 7 when the transport stops, which is why
    // that case expects bar 7 alone.
    for (const auto& c : cases)
    {
        c.act (rig);
        // Cleared after the action and before the tick, so that only areas repainted by the tick
        // are counted.
        rig.window.repainted().clear();
        rig.tick();

        // Rectangles have no ordering for a set, so they are stored as tuples. The sets ignore the
        // order of the repaints and merge repeated ones.
        std::set<std::tuple<int, int, int, int>> repainted, expected;

        for (const auto& area : rig.window.repainted())
            repainted.insert ({ area.getX(), area.getY(), area.getWidth(), area.getHeight() });

        for (const auto bar : c.bars)
        {
            const auto area = e.boundsInEditor (e.step (bar));
            expected.insert ({ area.getX(), area.getY(), area.getWidth(), area.getHeight() });
        }

        if (c.repaintsLeds)
            expected.insert ({ ledStrip.getX(), ledStrip.getY(), ledStrip.getWidth(), ledStrip.getHeight() });

        if (c.repaintsGrid)
            expected.insert ({ e.gridArea.getX(), e.gridArea.getY(), e.gridArea.getWidth(), e.gridArea.getHeight() });

        EXPECT_EQ (repainted, expected) << c.what << ": a tick should repaint only the bars whose look changes and "
                                        << "the LED row, or the editor spends the host's time repainting for nothing";
    }
}

//==============================================================================
TEST (PatternToolsTest, AllOnAndClearRewriteOnlyTheActiveSteps)
{
    EditorRig rig;
    auto& e = *rig.editor;
    // 0.4 is a level none of the buttons writes, so a step that was touched by mistake shows up.
    setPattern (rig.processor, std::vector<float> (16, 0.4f));
    setPlain (rig.processor, ParamIDs::numSteps, 8.0f);

    struct Case
    {
        const char* what;
        juce::Button& button;
        float level;
    };

    // CLEAR runs on the pattern ALL ON has left, with steps 1 to 8 open and the others still at
    // 0.4.
    for (const auto& c : { Case{ "ALL ON", e.allOnButton, 1.0f }, Case{ "CLEAR", e.clearButton, 0.0f } })
    {
        rig.click (c.button);

        for (auto n = 1; n <= 16; ++n)
            EXPECT_FLOAT_EQ (plainValue (rig.processor, ParamIDs::step (n)), n <= 8 ? c.level : 0.4f)
                << c.what << " with 8 active steps left step " << n << " wrong";

        EXPECT_EQ (rig.presetName(), "Init (All Open)") << c.what << " should keep the preset's name";
    }
}

TEST (PatternToolsTest, RandomOpensOrClosesActiveStepsAndMarksTheSettingCustom)
{
    EditorRig rig;
    auto& e = *rig.editor;
    setPattern (rig.processor, std::vector<float> (16, 0.4f));
    setPlain (rig.processor, ParamIDs::numSteps, 12.0f);

    auto openSteps = 0;

    for (auto round = 0; round < 20; ++round)
    {
        rig.click (e.randomButton);

        for (auto n = 1; n <= 16; ++n)
        {
            const auto level = plainValue (rig.processor, ParamIDs::step (n));

            if (n <= 12)
                EXPECT_TRUE (level == 0.0f || level == 1.0f) << "RANDOM left step " << n << " half open";
            else
                EXPECT_FLOAT_EQ (level, 0.4f) << "RANDOM touched step " << n << ", beyond the active count";

            // Adds up over all rounds: 20 clicks on 12 active steps make the 240 draws judged
            // below.
            openSteps += n <= 12 && level == 1.0f ? 1 : 0;
        }
    }

    // 240 draws at 0.65: far more than 100 and far fewer than 220, unless the draw is broken.
    EXPECT_GT (openSteps, 100) << "RANDOM should open about two steps in three";
    // The mean is 240 x 0.65 = 156 with a standard deviation of about 7.4. Both limits lie more
    // than seven deviations away, so chance alone practically never fails the test.
    EXPECT_LT (openSteps, 220) << "RANDOM should close about one step in three";
    EXPECT_EQ (rig.presetName(), "Custom") << "a random pattern belongs to no preset";
    // A JUCE combo box reports the ID 0 when no item is selected.
    EXPECT_EQ (e.presetBar.presetBox.getSelectedId(), 0) << "the preset box should select nothing";
    EXPECT_TRUE (e.presetBar.presetBox.getText().isEmpty()
                 && e.presetBar.presetBox.getTextWhenNothingSelected() == "Custom")
        << "the preset box should read Custom, its text when nothing is selected";
}

TEST (PatternToolsTest, EachStepIsWrittenInAGestureOfItsOwn)
{
    EditorRig rig;
    auto& e = *rig.editor;
    setPlain (rig.processor, ParamIDs::numSteps, 6.0f);

    struct Case
    {
        const char* what;
        juce::Button& button;
    };

    for (const auto& c :
         { Case{ "ALL ON", e.allOnButton }, Case{ "CLEAR", e.clearButton }, Case{ "RANDOM", e.randomButton } })
    {
        // Made afresh for each button and after the count was set, so it holds the entries of this
        // one click.
        HostLog log (rig.processor);
        rig.click (c.button);

        juce::StringArray expected;

        for (auto n = 1; n <= 6; ++n)
        {
            // The level is read back after the click, so RANDOM can be checked without knowing
            // what it drew. Comparing the full list also fixes the order of the steps and rules
            // out entries for steps 7 to 16. A step that is given the level it already had is
            // expected in the log as well.
            const auto id = ParamIDs::step (n);
            expected.addArray (
                { "begin " + id, id + " = " + juce::String (plainValue (rig.processor, id)), "end " + id });
        }

        EXPECT_EQ (log.entries, expected)
            << c.what << " should write each active step inside a gesture of its own, or a host recording "
            << "automation in touch or latch mode misses or garbles the new pattern";
    }
}
