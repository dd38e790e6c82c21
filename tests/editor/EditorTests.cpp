/*
 * Checks the editor's layout, captions, parameter links and keyboard focus. Most tests build their
 * own EditorRig, which joins a real processor, a fake play head and the editor in a window held in
 * memory, so no state passes from one test to the next. They then act from one side, by a click, a
 * key, typed text or a parameter change, and read the result on the other. Changes run
 * synchronously, so results are read straight afterwards, with tick() standing in for the editor's
 * timer where a test needs it. The keyboard tests share a list of controls in Tab order, and the
 * last one compares rendered images to find the focus outline.
 */
#include "EditorTestHelpers.h"

// The product's own types.
using kavrel::KavrelEditor;
using kavrel::KavrelProcessor;

using namespace kavrel::test;

namespace
{
/** The label a slider shows its value in. */
juce::Label* valueBoxOf (juce::Slider& slider)
{
    // A juce::Slider keeps its value text in a Label that is its direct child, so a search one
    // level deep finds it. The first Label wins.
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;

    // A slider without a text box ends here. Callers that go on to use the result assert it is not
    // null first, or run after such an assertion.
    return nullptr;
}

// Values are in the parameter's own units, so depth reads 0.25 for 25 % and release reads 120 for
// 120 ms, not the 0 to 1 form the host uses.
float valueOf (KavrelProcessor& processor, const juce::String& id) { return plainValue (processor, id); }

} // namespace

//==============================================================================
TEST (EditorLayoutTest, WindowIsFixedAt820By540)
{
    EditorRig rig;
    auto& editor = *rig.editor;

    EXPECT_EQ (editor.getWidth(), 820) << "the window should open 820 pixels wide";
    EXPECT_EQ (editor.getHeight(), 540) << "the window should open 540 pixels high";
    EXPECT_FALSE (editor.isResizable()) << "neither the user nor the host's resize handle should resize the window";

    // The resizable flag alone would not show a stray handle, since corner and border are ordinary
    // child components. A dynamic_cast that gives null for each child proves neither is there.
    for (auto* child : editor.getChildren())
    {
        EXPECT_EQ (dynamic_cast<juce::ResizableCornerComponent*> (child), nullptr)
            << "the window should have no resize corner to drag";
        EXPECT_EQ (dynamic_cast<juce::ResizableBorderComponent*> (child), nullptr)
            << "the window should have no resize border to drag";
    }
}

TEST (EditorLayoutTest, EveryAreaAndControlHasItsPlace)
{
    EditorRig rig;
    auto& e = *rig.editor;

    struct Place
    {
        const char* what;
        // Both rectangles are copies in window coordinates. The actual one is taken when the list
        // is built, so the layout must be final by then.
        juce::Rectangle<int> actual, expected;
    };

    // Direct children of the editor give their own bounds. Parts nested in the preset bar or the
    // step grid have bounds relative to their parent, so they go through boundsInEditor(), or have
    // the grid's position added, before they can be compared.
    std::vector<Place> places = {
        { "header", e.headerArea, { 0, 0, 820, 72 } },
        { "preset bar", e.presetBarArea, { 24, 84, 772, 32 } },
        { "step grid panel", e.gridArea, { 24, 128, 772, 220 } },
        { "step grid", e.stepGrid.getBounds(), { 24, 128, 772, 220 } },
        { "LED row", e.stepLedArea(), { 38, 138, 744, 8 } },
        { "step slider area", e.stepSliderArea(), { 38, 154, 744, 184 } },
        { "controls panel", e.controlsArea, { 24, 362, 772, 128 } },
        { "footer", e.footerArea, { 0, 496, 820, 44 } },
        { "< button", e.boundsInEditor (e.presetBar.prevPresetButton), { 24, 84, 34, 32 } },
        { "preset box", e.boundsInEditor (e.presetBar.presetBox), { 64, 84, 510, 32 } },
        { "hidden preset name box", e.boundsInEditor (e.presetBar.presetNameEditor), { 64, 84, 510, 32 } },
        { "> button", e.boundsInEditor (e.presetBar.nextPresetButton), { 580, 84, 34, 32 } },
        { "SAVE button", e.boundsInEditor (e.presetBar.savePresetButton), { 626, 84, 72, 32 } },
        { "DELETE button", e.boundsInEditor (e.presetBar.deletePresetButton), { 704, 84, 92, 32 } },
        { "RATE caption", e.rateLabel.getBounds(), { 42, 374, 100, 18 } },
        { "rate box", e.rateBox.getBounds(), { 46, 406, 92, 30 } },
        { "SYNC caption", e.syncLabel.getBounds(), { 152, 374, 100, 18 } },
        { "sync box", e.syncBox.getBounds(), { 156, 406, 92, 30 } },
        { "STEPS caption", e.stepsLabel.getBounds(), { 272, 374, 94, 18 } },
        { "steps knob", e.stepsKnob.getBounds(), { 272, 392, 94, 86 } },
        { "DEPTH caption", e.depthLabel.getBounds(), { 366, 374, 94, 18 } },
        { "depth knob", e.depthKnob.getBounds(), { 366, 392, 94, 86 } },
        { "ATTACK caption", e.attackLabel.getBounds(), { 460, 374, 94, 18 } },
        { "attack knob", e.attackKnob.getBounds(), { 460, 392, 94, 86 } },
        { "RELEASE caption", e.releaseLabel.getBounds(), { 554, 374, 94, 18 } },
        { "release knob", e.releaseKnob.getBounds(), { 554, 392, 94, 86 } },
        { "RANDOM button", e.randomButton.getBounds(), { 658, 374, 120, 30 } },
        { "ALL ON button", e.allOnButton.getBounds(), { 658, 411, 120, 30 } },
        { "CLEAR button", e.clearButton.getBounds(), { 658, 448, 120, 30 } },
        { "logo bypass button", e.bypassButton.getBounds(), { 750, 500, 46, 36 } },
    };

    // Bars are 42 pixels wide at a pitch of 46, which leaves a gap of 4. The last one, i = 15,
    // starts at 40 + 690 = 730 and ends at 772, inside the slider area, which ends at 38 + 744 =
    // 782.
    for (auto i = 0; i < 16; ++i)
        places.push_back ({ "a step slider", e.boundsInEditor (e.step (i)), { 40 + 46 * i, 154, 42, 184 } });

    // EXPECT rather than ASSERT lets the loop run on, so one run names all the misplaced parts.
    for (const auto& place : places)
        EXPECT_EQ (place.actual, place.expected) << "the " << place.what << " is out of place";

    // The name box has the same bounds as the preset box and lies above it, so if it were visible
    // from the start it would cover the preset list.
    EXPECT_FALSE (e.presetBar.presetNameEditor.isVisible())
        << "the preset name box should stay hidden until SAVE is clicked";
}

TEST (EditorLayoutTest, ControlsAreStackedInTheirOrderWithTheNameBoxOnTop)
{
    EditorRig rig;
    auto& e = *rig.editor;

    // Child order is also drawing order: a later child is painted over an earlier one and is hit
    // first by the mouse. The expected list therefore runs from bottom to top.
    std::vector<juce::Component*> expected{ &e.bypassButton, &e.stepGrid };

    // The element type is spelled out because the addresses have different pointer types, from
    // which a plain braced list could not deduce a common one.
    for (auto* c : std::initializer_list<juce::Component*>{
             &e.rateBox, &e.rateLabel, &e.syncBox, &e.syncLabel, &e.stepsKnob, &e.stepsLabel, &e.depthKnob,
             &e.depthLabel, &e.attackKnob, &e.attackLabel, &e.releaseKnob, &e.releaseLabel, &e.randomButton,
             &e.allOnButton, &e.clearButton, &e.presetBar })
        expected.push_back (c);

    std::vector<juce::Component*> stacked;

    // The tooltip window is left out of the comparison because its place is governed by its
    // always-on-top flag, which is checked on its own below.
    for (auto* child : e.getChildren())
        if (child != &e.tooltipWindow)
            stacked.push_back (child);

    EXPECT_EQ (stacked, expected) << "a control would be drawn over or under the wrong neighbour";
    EXPECT_EQ (e.tooltipWindow.getParentComponent(), &e)
        << "the editor should own a tooltip window, or hovering would show no tips";
    EXPECT_TRUE (e.tooltipWindow.isAlwaysOnTop()) << "tips should show above every control";

    std::vector<juce::Component*> bars, expectedBars;

    for (auto i = 0; i < 16; ++i)
        expectedBars.push_back (&e.step (i));

    // getChildren() gives a juce::Array, so the pointers are copied into a std::vector that can be
    // compared with the expected one. An extra child, such as an overlay, would make the lengths
    // differ and fail.
    for (auto* child : e.stepGrid.getChildren())
        bars.push_back (child);

    EXPECT_EQ (bars, expectedBars) << "the step grid should hold the sixteen bars in order, and nothing over them";

    auto& bar = e.presetBar;
    const std::vector<juce::Component*> expectedBarControls{ &bar.presetBox,          &bar.prevPresetButton,
                                                             &bar.nextPresetButton,   &bar.savePresetButton,
                                                             &bar.deletePresetButton, &bar.presetNameEditor };
    std::vector<juce::Component*> barControls;

    for (auto* child : bar.getChildren())
        barControls.push_back (child);

    EXPECT_EQ (barControls, expectedBarControls)
        << "the preset bar should stack its controls in their order, with the name box on top";
}

//==============================================================================
TEST (EditorControlsTest, CaptionsTooltipsAndButtonTexts)
{
    EditorRig rig;
    auto& e = *rig.editor;

    struct Caption
    {
        // A reference, since JUCE components cannot be copied. The editor in the rig must outlive
        // the table.
        juce::Label& label;
        const char* text;
    };

    for (const auto& c :
         { Caption{ e.rateLabel, "RATE" }, Caption{ e.syncLabel, "SYNC" }, Caption{ e.stepsLabel, "STEPS" },
           Caption{ e.depthLabel, "DEPTH" }, Caption{ e.attackLabel, "ATTACK" }, Caption{ e.releaseLabel, "RELEASE" } })
    {
        EXPECT_EQ (c.label.getText(), c.text) << "a caption reads wrong";
        EXPECT_EQ (c.label.getJustificationType(), juce::Justification::centred) << c.text << " should be centred";
    }

    struct Tip
    {
        // The common base of boxes, knobs and buttons for tooltips, which lets one table hold all
        // three kinds.
        juce::SettableTooltipClient& control;
        // The texts hold accented letters, and juce::String's plain constructor from const char*
        // is meant for ASCII only, so the comparison has to go through fromUTF8().
        const char* utf8;
    };

    const Tip tips[] = {
        { e.rateBox, "División rítmica del gate (sincronizada al tempo)" },
        { e.syncBox, "Fuente del tempo: Host (BPM del host) o Manual (BPM fijo)" },
        { e.stepsKnob, "Número de pasos activos (2-16)" },
        { e.depthKnob, "Profundidad del gate (0% = bypass, 100% = silencio total entre pasos)" },
        { e.attackKnob, "Tiempo de apertura del gate" },
        { e.releaseKnob, "Tiempo de cierre del gate" },
        { e.randomButton, "Genera un patrón aleatorio (solo pasos activos)" },
        { e.allOnButton, "Activa todos los pasos" },
        { e.clearButton, "Desactiva todos los pasos" },
        { e.presetBar.presetBox, "Presets de fábrica y de usuario" },
        { e.presetBar.prevPresetButton, "Preset anterior" },
        { e.presetBar.nextPresetButton, "Preset siguiente" },
        { e.presetBar.savePresetButton, "Guardar preset de usuario" },
        { e.presetBar.deletePresetButton, "Borrar preset de usuario" },
        { e.bypassButton, "Bypass: click para activar/desactivar el procesamiento" },
    };

    for (const auto& tip : tips)
        EXPECT_EQ (tip.control.getTooltip(), juce::String::fromUTF8 (tip.utf8)) << "hovering shows the wrong tip";

    for (auto i = 0; i < 16; ++i)
        EXPECT_TRUE (e.step (i).getTooltip().isEmpty()) << "a tip over a step bar would hide the bars beside it";

    struct Text
    {
        juce::Button& button;
        const char* text;
    };

    for (const auto& t :
         { Text{ e.randomButton, "RANDOM" }, Text{ e.allOnButton, "ALL ON" }, Text{ e.clearButton, "CLEAR" },
           Text{ e.presetBar.prevPresetButton, "<" }, Text{ e.presetBar.nextPresetButton, ">" },
           Text{ e.presetBar.savePresetButton, "SAVE" }, Text{ e.presetBar.deletePresetButton, "DELETE" } })
        EXPECT_EQ (t.button.getButtonText(), t.text) << "a button is labelled wrong";

    EXPECT_EQ (e.presetBar.presetBox.getTextWhenNothingSelected(), "Custom")
        << "a setting that belongs to no preset should read Custom";
}

TEST (EditorControlsTest, KnobsShowTheirValuesInTheirOwnUnits)
{
    EditorRig rig;
    auto& e = *rig.editor;

    struct Case
    {
        juce::Slider& knob;
        const char* id;
        float plain;
        const char* shown;
    };

    // Each row sets a parameter and names the text it should produce. Depth is stored from 0 to 1
    // but shown as a percentage, so 0.5 reads "50 %", while the times carry two decimals and steps
    // none.
    const Case cases[] = {
        { e.stepsKnob, ParamIDs::numSteps, 16.0f, "16" },        { e.stepsKnob, ParamIDs::numSteps, 2.0f, "2" },
        { e.depthKnob, ParamIDs::depth, 1.0f, "100 %" },         { e.depthKnob, ParamIDs::depth, 0.0f, "0 %" },
        { e.depthKnob, ParamIDs::depth, 0.5f, "50 %" },          { e.attackKnob, ParamIDs::attack, 2.0f, "2.00 ms" },
        { e.releaseKnob, ParamIDs::release, 30.0f, "30.00 ms" },
    };

    for (const auto& c : cases)
    {
        // The change is made on the processor's side and the box is read at once, with no tick()
        // between, so the text has to follow the parameter itself and not the editor's timer.
        setPlain (rig.processor, c.id, c.plain);
        auto* box = valueBoxOf (c.knob);
        ASSERT_NE (box, nullptr) << c.id << " shows no value under its knob";
        EXPECT_EQ (box->getText(), c.shown) << c.id << " at " << c.plain << " reads wrong under its knob";
    }

    for (auto [knob, name] : { std::pair<juce::Slider*, const char*>{ &e.stepsKnob, "STEPS" },
                               { &e.depthKnob, "DEPTH" },
                               { &e.attackKnob, "ATTACK" },
                               { &e.releaseKnob, "RELEASE" } })
    {
        // No null check is needed here: the cases above cover all four knobs, and a missing box
        // would have ended the test there.
        const auto* box = valueBoxOf (*knob);
        // The text at the top of the range stands for the widest value, since it has the most
        // digits before the unit.
        const auto text = knob->getTextFromValue (knob->getMaximum());
        const auto border = box->getBorderSize();
        // The look and feel decides which part of the slider is the knob and which the text. These
        // bounds and the box's position are both relative to the slider, so they can be compared
        // directly.
        const auto knobArea = knob->getLookAndFeel().getSliderLayout (*knob).sliderBounds;

        EXPECT_GE ((float) (box->getHeight() - border.getTopAndBottom()), box->getFont().getHeight())
            << "the " << name << " value should show whole, not cut at its top or bottom";
        EXPECT_GE ((float) (box->getWidth() - border.getLeftAndRight()), box->getFont().getStringWidthFloat (text))
            << "the widest " << name << " value, " << text << ", should fit across its box";
        EXPECT_LE (knobArea.getBottom(), box->getY())
            << "the " << name << " value should sit under its knob, not over it";
        EXPECT_EQ (box->getBottom(), knob->getHeight())
            << "the " << name << " value should sit at the foot of its column";
    }

    EXPECT_TRUE (valueBoxOf (e.depthKnob)->isEditable()) << "a value should be typed in by clicking its text";
}

TEST (EditorControlsTest, TypedValuesReachTheParameters)
{
    EditorRig rig;
    auto& e = *rig.editor;

    struct Case
    {
        juce::Slider& knob;
        const char* id;
        const char* typed;
        float expected;
    };

    // The rows pair bare numbers with numbers that carry a unit. "7.6" must round to the whole
    // step count 8, "4 steps" must drop its trailing word, and both "25" and "50 %" are
    // percentages, giving 0.25 and 0.5.
    const Case cases[] = {
        { e.stepsKnob, ParamIDs::numSteps, "7.6", 8.0f },       { e.stepsKnob, ParamIDs::numSteps, "4 steps", 4.0f },
        { e.depthKnob, ParamIDs::depth, "25", 0.25f },          { e.depthKnob, ParamIDs::depth, "50 %", 0.5f },
        { e.attackKnob, ParamIDs::attack, "5", 5.0f },          { e.attackKnob, ParamIDs::attack, "12.5 ms", 12.5f },
        { e.releaseKnob, ParamIDs::release, "120 ms", 120.0f }, { e.releaseKnob, ParamIDs::release, "45", 45.0f },
    };

    for (const auto& c : cases)
    {
        auto* box = valueBoxOf (c.knob);
        ASSERT_NE (box, nullptr);
        // What the box does when the user types and presses Return.
        box->setText (c.typed, juce::sendNotificationSync);
        // The small tolerance allows for float rounding on the way from text through the slider to
        // the parameter.
        EXPECT_NEAR (valueOf (rig.processor, c.id), c.expected, 1.0e-4f)
            << "typing '" << c.typed << "' under the " << c.id << " knob set the wrong value";
    }
}

TEST (EditorControlsTest, TextWithoutANumberLeavesTheValueAsItWas)
{
    EditorRig rig;
    auto& e = *rig.editor;

    struct Knob
    {
        juce::Slider& knob;
        const char* id;
        float plain;
        const char* shown;
    };

    // Attack at its default of 2 ms, the others away from their ends, where a value read as 0 would land.
    const Knob knobs[] = {
        { e.stepsKnob, ParamIDs::numSteps, 7.0f, "7" },
        { e.depthKnob, ParamIDs::depth, 0.3f, "30 %" },
        { e.attackKnob, ParamIDs::attack, 2.0f, "2.00 ms" },
        { e.releaseKnob, ParamIDs::release, 30.0f, "30.00 ms" },
    };

    for (const auto& k : knobs)
    {
        setPlain (rig.processor, k.id, k.plain);
        auto* box = valueBoxOf (k.knob);
        ASSERT_NE (box, nullptr);
        // Fixes the starting text, so that the check after each bad entry compares with something
        // known to have been on show.
        ASSERT_EQ (box->getText(), k.shown);

        // The entries cover letters, nothing at all, blanks, a unit with no number, and a lone
        // sign or point, which look like the start of a number but hold no digit.
        for (const auto* typed : { "abc", "", "  ", "ms", "%", "-", "." })
        {
            // What the box does when the user types and presses Return.
            box->setText (typed, juce::sendNotificationSync);
            EXPECT_NEAR (valueOf (rig.processor, k.id), k.plain, 1.0e-4f)
                << "typing '" << typed << "' under the " << k.id << " knob should leave it at " << k.shown;
            // The value has not moved, so no value change prompts a refresh. The box has to
            // replace the typed text itself, or it would go on showing "abc" over an unchanged
            // parameter.
            EXPECT_EQ (box->getText(), k.shown)
                << "after '" << typed << "' the " << k.id << " box should show its value again";
        }
    }
}

TEST (EditorControlsTest, KnobsAndParametersFollowEachOther)
{
    EditorRig rig;
    auto& e = *rig.editor;

    e.depthKnob.setValue (0.25, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (valueOf (rig.processor, ParamIDs::depth), 0.25f) << "turning DEPTH should move the parameter";

    setPlain (rig.processor, ParamIDs::release, 120.0f);
    EXPECT_NEAR (e.releaseKnob.getValue(), 120.0, 1.0e-3) << "a host change of release should turn its knob";

    // Parameter ids count steps from 1 and the grid counts bars from 0, so ParamIDs::step (3)
    // belongs to step (2), and bar index 5 below belongs to step6.
    setPlain (rig.processor, ParamIDs::step (3), 0.4f);
    EXPECT_NEAR (e.step (2).getValue(), 0.4, 1.0e-6) << "a host change of step 3 should move its bar";

    e.step (5).setValue (0.7, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (valueOf (rig.processor, ParamIDs::step (6)), 0.7f) << "dragging bar 6 should move step6";

    EXPECT_TRUE (e.step (4).isDoubleClickReturnEnabled()) << "a double click should reset a step";
    // getDefaultValue() is normalised from 0 to 1. Comparing it directly with the slider's own
    // value works because a step's level runs over that same range.
    EXPECT_FLOAT_EQ ((float) e.step (4).getDoubleClickReturnValue(),
                     rig.processor.apvts.getParameter (ParamIDs::step (5))->getDefaultValue())
        << "a double click should return a step to its level of the default pattern";
}

TEST (EditorControlsTest, BoxesShowAndSetTheirChoices)
{
    EditorRig rig;
    auto& e = *rig.editor;

    EXPECT_EQ (e.rateBox.getText(), "1/16") << "a new instance should show the default rate";
    EXPECT_EQ (e.syncBox.getText(), "HOST") << "a new instance should follow the host's tempo";

    const juce::StringArray rates{ "1/4", "1/8", "1/8T", "1/16", "1/16T", "1/32" };
    // An ASSERT, because the loop below reads the box's items by index and relies on the two lists
    // being equally long.
    ASSERT_EQ (e.rateBox.getNumItems(), rates.size());

    for (auto i = 0; i < rates.size(); ++i)
    {
        EXPECT_EQ (e.rateBox.getItemText (i), rates[i]) << "the rate list is out of order";
        // A JUCE combo box uses id 0 for "nothing selected", so ids start one above the choice
        // index. By the same offset, id 2 in the sync box below sets the parameter to 1.
        EXPECT_EQ (e.rateBox.getItemId (i), i + 1) << "rate items are numbered from 1";
    }

    e.syncBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (e.syncBox.getText(), "MANUAL");
    EXPECT_EQ (valueOf (rig.processor, ParamIDs::sync), 1.0f) << "choosing MANUAL should switch to the manual tempo";

    setPlain (rig.processor, ParamIDs::rate, 0.0f);
    EXPECT_EQ (e.rateBox.getText(), "1/4") << "a host change of rate should show in the box";
}

TEST (EditorControlsTest, LogoTogglesBypassAndFollowsTheHost)
{
    EditorRig rig;
    auto& e = *rig.editor;

    EXPECT_TRUE (e.bypassButton.logo.isValid()) << "the footer logo should show the monogram";

    rig.click (e.bypassButton);
    EXPECT_EQ (valueOf (rig.processor, ParamIDs::bypass), 1.0f) << "clicking the logo should bypass the effect";
    rig.click (e.bypassButton);
    EXPECT_EQ (valueOf (rig.processor, ParamIDs::bypass), 0.0f) << "a second click should resume it";

    // The host's side is tried in both directions, since a button that only followed its own
    // clicks would pass the first half of the test.
    setPlain (rig.processor, ParamIDs::bypass, 1.0f);
    EXPECT_TRUE (e.bypassButton.getToggleState()) << "the host's bypass switch should change the logo";
    setPlain (rig.processor, ParamIDs::bypass, 0.0f);
    EXPECT_FALSE (e.bypassButton.getToggleState()) << "and change it back";
}

TEST (EditorControlsTest, TheHostGetsThisEditorAndClosingItLeavesTheProcessorRunning)
{
    // Declared before the rig so that the temporary preset folder is there when the processor is
    // built and is removed only after the processor has gone.
    ScopedConfigHome configHome;
    GateRig rig;
    rig.playHead.report (true, 120.0, 1.0);
    rig.process (32);
    const auto before = rig.step();

    ASSERT_TRUE (rig.processor.hasEditor());
    // The processor creates the window here, unlike in EditorRig, which constructs the editor
    // itself, because only this route registers it as the active editor. The caller owns the
    // result, and it must be deleted before the processor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (rig.processor.createEditorIfNeeded());
    EXPECT_NE (dynamic_cast<KavrelEditor*> (editor.get()), nullptr) << "the host should open Kavrel's own window";
    EXPECT_EQ (rig.processor.getActiveEditor(), editor.get());

    editor.reset();
    EXPECT_EQ (rig.processor.getActiveEditor(), nullptr) << "the processor should know its window has closed";

    // At the default rate of 1/16 a step lasts 0.25 of a quarter note, so moving from 1.0 to 1.25
    // advances the gate by exactly one step.
    rig.playHead.report (true, 120.0, 1.25);
    rig.process (32);
    EXPECT_NE (rig.step(), before) << "the gate should keep running with its window closed";
    EXPECT_EQ (plainValue (rig.processor, ParamIDs::bypass), 0.0f)
        << "closing the window should not change the setting";
}

//==============================================================================
namespace
{
/** The controls in the order Tab should reach them: the window read left to right and top to bottom. */
std::vector<std::pair<juce::Component*, juce::String>> tabOrder (InspectableEditor& e, int activeSteps)
{
    std::vector<std::pair<juce::Component*, juce::String>> order{ { &e.presetBar.prevPresetButton, "<" },
                                                                  { &e.presetBar.presetBox, "the preset box" },
                                                                  { &e.presetBar.nextPresetButton, ">" },
                                                                  { &e.presetBar.savePresetButton, "SAVE" },
                                                                  { &e.presetBar.deletePresetButton, "DELETE" } };

    // Bars beyond the active step count are not Tab stops. With the 5 preset controls before them
    // and 10 controls after, the order has 31 entries for 16 steps and 21 for 6.
    for (auto i = 0; i < activeSteps; ++i)
        order.push_back ({ &e.step (i), "step " + juce::String (i + 1) });

    order.push_back ({ &e.rateBox, "the RATE box" });
    order.push_back ({ &e.syncBox, "the SYNC box" });
    // A knob's Tab stop is its value box, not the knob. While the text field inside has the focus,
    // focusedControl() returns the box around it, so the pointers compare equal.
    order.push_back ({ valueBoxOf (e.stepsKnob), "the STEPS value" });
    order.push_back ({ valueBoxOf (e.depthKnob), "the DEPTH value" });
    order.push_back ({ valueBoxOf (e.attackKnob), "the ATTACK value" });
    order.push_back ({ valueBoxOf (e.releaseKnob), "the RELEASE value" });
    order.push_back ({ &e.randomButton, "RANDOM" });
    order.push_back ({ &e.allOnButton, "ALL ON" });
    order.push_back ({ &e.clearButton, "CLEAR" });
    order.push_back ({ &e.bypassButton, "the logo" });
    return order;
}

// Used only to word failure messages: it turns the focused pointer back into a readable name, and
// tells no focus at all from focus on a control outside the list.
juce::String nameOf (juce::Component* focused, const std::vector<std::pair<juce::Component*, juce::String>>& order)
{
    for (const auto& [control, name] : order)
        if (control == focused)
            return name;

    return focused == nullptr ? "nothing" : "something else";
}
} // namespace

TEST (EditorKeyboardTest, TabFollowsTheWindowLeftToRightAndTopToBottom)
{
    EditorRig rig;

    for (const auto activeSteps : { 16, 6 })
    {
        setPlain (rig.processor, ParamIDs::numSteps, (float) activeSteps);
        // Runs the timer callback by hand after the step count has changed, before any key is
        // pressed.
        rig.tick();
        auto& e = *rig.editor;
        const auto order = tabOrder (e, activeSteps);

        // Puts the focus on the editor itself, so that the first Tab should land on the first
        // control. It also gives the second pass the same start as the first.
        e.grabKeyboardFocus();

        // One press more than there are controls, to check the wrap: with 31 entries the last pass
        // has i = 31, and 31 % 31 = 0 expects "<" again.
        for (size_t i = 0; i <= order.size(); ++i)
        {
            EXPECT_TRUE (rig.press (key (juce::KeyPress::tabKey)));
            const auto& expected = order[i % order.size()];
            EXPECT_EQ (focusedControl(), expected.first)
                << "with " << activeSteps << " steps Tab should reach " << expected.second << " next, not "
                << nameOf (focusedControl(), order);
        }

        // Now on "<": Shift+Tab runs the same way back, round to the logo first.
        for (size_t i = order.size(); i > 0; --i)
        {
            EXPECT_TRUE (rig.press (key (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier)));
            // i counts down from the size, so the first press expects the last entry, the logo,
            // and the final one, with i = 1, expects order[0].
            const auto& expected = order[i - 1];
            EXPECT_EQ (focusedControl(), expected.first)
                << "with " << activeSteps << " steps Shift+Tab should reach " << expected.second << " next, not "
                << nameOf (focusedControl(), order);
        }
    }
}

namespace
{
/** How many pixels of the band just outside `control` turned gold between `before` and `after`, leaving out
    those around `besides` (a neighbour whose outline shares the gap). */
int goldOutlinePixels (const juce::Image& before, const juce::Image& after, juce::Rectangle<int> control,
                       juce::Rectangle<int> besides = {})
{
    auto count = 0;
    // Three pixels on each side fit in the 4 pixel gap between bars, so a neighbouring bar's own
    // pixels never enter the band.
    const auto band = control.expanded (3);

    for (auto y = band.getY(); y < band.getBottom(); ++y)
    {
        for (auto x = band.getX(); x < band.getRight(); ++x)
        {
            const auto pixel = after.getPixelAt (x, y);

            // Gold means red more than 80 above blue and green more than 48 above blue: (200, 160,
            // 60) counts, while white or grey never does. The sums are done in int, so they cannot
            // wrap at 255. Left out, `besides` grows to a small square in the window's top left
            // corner, where none of the measured controls lies.
            if (!control.contains (x, y) && !besides.expanded (3).contains (x, y) && pixel != before.getPixelAt (x, y)
                && pixel.getRed() > pixel.getBlue() + 0x50 && pixel.getGreen() > pixel.getBlue() + 0x30)
                ++count;
        }
    }

    return count;
}
} // namespace

TEST (EditorKeyboardTest, AGoldOutlineMarksTheFocusOnlyWhenTheKeyboardBroughtIt)
{
    EditorRig rig;
    rig.tick();
    auto& e = *rig.editor;
    const auto order = tabOrder (e, 16);
    // The picture before any control has the focus is the baseline for all the counts below, so it
    // must be taken before the first key press.
    const auto resting = e.render();

    // Each control reached by Tab is outlined, and only that one.
    e.grabKeyboardFocus();
    juce::Component* previous = nullptr;

    for (const auto& [control, name] : order)
    {
        rig.press (key (juce::KeyPress::tabKey));
        const auto shown = e.render();
        // For a bar the threshold below is 42 + 184 = 226, half of the roughly 452 pixels in a
        // ring one pixel thick.
        const auto area = e.boundsInEditor (*control);
        // Most of the ring: its four sides, less the rounded corners.
        EXPECT_GT (goldOutlinePixels (resting, shown, area), area.getWidth() + area.getHeight())
            << name << " reached by Tab should show a gold outline";

        if (previous != nullptr)
        {
            // Bands of adjacent bars overlap: the first bar's covers x = 82 to 84 and the second's
            // starts at 83. Passing the new control's area keeps its outline from being counted as
            // a leftover of the previous one.
            EXPECT_EQ (goldOutlinePixels (resting, shown, e.boundsInEditor (*previous), area), 0)
                << "the outline should leave " << nameOf (previous, order) << " when Tab moves on";
        }

        previous = control;
    }

    // A click takes the outline away, and the keys between bars bring it back.
    auto& bar = e.step (3);
    rig.click (bar);
    rig.tick();
    // Without the focus on the bar, the missing outline below would prove nothing. A level changed
    // by the click does not matter, as pixels inside the control are not counted.
    ASSERT_TRUE (bar.hasKeyboardFocus (false));
    EXPECT_EQ (goldOutlinePixels (resting, e.render(), e.boundsInEditor (bar)), 0)
        << "a bar focused by a click should show no outline";
    // After the loop `previous` is the last control in the order, the logo, which held the outline
    // until this click.
    EXPECT_EQ (goldOutlinePixels (resting, e.render(), e.boundsInEditor (*previous)), 0)
        << "a click should take the outline from " << nameOf (previous, order);

    rig.press (key (juce::KeyPress::rightKey));
    const auto moved = e.render();
    // Index 4 is step 5, one to the right of the clicked bar. The limit of 200 lies a little under
    // the bar's width plus height, 226.
    EXPECT_GT (goldOutlinePixels (resting, moved, e.boundsInEditor (e.step (4))), 200)
        << "Right should bring the focus to step 5 with its outline";

    // RANDOM may redraw the bars with new levels, but the count for step 5 looks only at the band
    // outside it, so just a leftover outline could fail the last check.
    rig.click (e.randomButton);
    rig.tick();
    ASSERT_TRUE (e.randomButton.hasKeyboardFocus (false));
    const auto clicked = e.render();
    EXPECT_EQ (goldOutlinePixels (resting, clicked, e.boundsInEditor (e.randomButton)), 0)
        << "a button focused by a click should show no outline";
    EXPECT_EQ (goldOutlinePixels (resting, clicked, e.boundsInEditor (e.step (4))), 0)
        << "the outline should leave the bar when a click moves the focus";
}
