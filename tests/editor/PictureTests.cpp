// The pictures a user sees: each compared with its reference in tests/reference (ReferenceImage.h says
// how closely, which font they were drawn in and the command that draws them again), probed where a
// state of the plug-in shows, and the pictures the plug-in carries.

#include "BinaryData.h"
#include "EditorTestHelpers.h"
#include "LookAndFeelTestHelpers.h"
#include "ReferenceImage.h"

#include <cmath>
#include <functional>
#include <optional>

// The product's own types.
using kavrel::KavrelProcessor;
using kavrel::PresetManager;

using namespace kavrel::test;

//==============================================================================
TEST (ControlPictureTest, EachControlInEachOfItsLooksMatchesItsReference)
{
    // The references hold text, so a different font would make the pictures differ for a reason
    // that has nothing to do with the drawing code. ASSERT ends the test here instead of reporting
    // such differences.
    ASSERT_TRUE (referenceFontIsInstalled());

    const juce::File tool (KAVREL_RENDER_CONTROLS);
    ASSERT_TRUE (tool.existsAsFile()) << "kavrel-render-controls is missing at " << tool.getFullPathName()
                                      << ": build it, the controls' pictures cannot be checked without it";

    const auto folder = uniqueTemporaryFolder ("kavrel-controls");
    juce::ChildProcess process;
    // The arguments go in as an array, so a path with spaces stays one argument. Both output
    // streams are captured because the failure messages below quote them.
    ASSERT_TRUE (process.start (juce::StringArray{ tool.getFullPathName(), folder.getFullPathName(), "1" },
                                juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        << "kavrel-render-controls does not start";

    // The limit is in milliseconds. FAIL returns from the test at once and skips the clean-up at
    // the end, so the tool is killed and its folder removed first.
    if (!process.waitForProcessToFinish (60000))
    {
        process.kill();
        folder.deleteRecursively();
        FAIL() << "kavrel-render-controls took more than a minute to draw the controls";
    }

    // Reading drains the pipe, so the text is kept for the exit code check and for each sheet's
    // message.
    const auto output = process.readAllProcessOutput();
    EXPECT_EQ (process.getExitCode(), 0u) << "kavrel-render-controls failed: " << output;

    struct Sheet
    {
        const char* file;
        const char* what;
    };

    // `file` serves twice: "knob" is read from knob.png in the temporary folder and compared with
    // the reference "controls-knob". The checks in this loop are EXPECTs, so one missing or
    // changed sheet neither hides the others nor skips deleting the folder.
    for (const auto& sheet :
         { Sheet{ "knob", "knobs from minimum to maximum, with and without the film strip" },
           Sheet{ "stepbar", "step bars at rest and playing" }, Sheet{ "combo", "boxes, focused and not" },
           Sheet{ "buttons", "buttons at rest, under the mouse and pressed" },
           Sheet{ "logo", "bypass logo processing, bypassed, hovered, pressed" } })
    {
        const auto picture = juce::ImageFileFormat::loadFrom (folder.getChildFile (juce::String (sheet.file) + ".png"));
        EXPECT_TRUE (picture.isValid()) << "kavrel-render-controls drew no " << sheet.file << ".png: " << output;

        if (picture.isValid())
        {
            EXPECT_TRUE (matchesReference (picture, juce::String ("controls-") + sheet.file))
                << "the " << sheet.what << " look different";
        }
    }

    folder.deleteRecursively();
}

// Calls the look-and-feel's menu methods directly on an image, without opening a menu, so the
// highlighted and ticked rows are set by flags rather than by a mouse or a loaded preset.
TEST (ControlPictureTest, PresetMenuMatchesItsReference)
{
    ASSERT_TRUE (referenceFontIsInstalled());

    SVK::LookAndFeel lookAndFeel;
    juce::Image menu (juce::Image::ARGB, 220, 128, true, juce::SoftwareImageType());
    juce::Graphics g (menu);
    // The background goes first, because the rows are painted over it.
    lookAndFeel.drawPopupMenuBackground (g, menu.getWidth(), menu.getHeight());

    // Draws an active row 24 pixels high, with no submenu arrow, shortcut text, icon or text
    // colour of its own; the caller picks its top edge and the two states under test.
    const auto item = [&g, &lookAndFeel] (int y, const char* text, bool isHighlighted, bool isTicked)
    {
        lookAndFeel.drawPopupMenuItem (g, { 0, y, 220, 24 }, false, true, isHighlighted, isTicked, false, text, {},
                                       nullptr, nullptr);
    };

    lookAndFeel.drawPopupMenuSectionHeader (g, { 0, 4, 220, 22 }, "FACTORY");
    item (26, "Init (All Open)", false, true);
    item (50, "Offbeat Pump", true, false);
    // The first flag makes this row a separator. It spans y = 74 to 84, between the second item,
    // which ends at 50 + 24 = 74, and the USER heading.
    lookAndFeel.drawPopupMenuItem (g, { 0, 74, 220, 10 }, true, false, false, false, false, {}, {}, nullptr, nullptr);
    lookAndFeel.drawPopupMenuSectionHeader (g, { 0, 84, 220, 22 }, "USER");
    item (104, "My Preset", false, false);

    EXPECT_TRUE (matchesReference (menu, "preset-menu"))
        << "the preset list (headings, the ticked preset, the one under the mouse) looks different";
}

//==============================================================================
namespace
{
/** A twelve-step pattern of full and part-open steps, the four beyond the count dimmed. */
void loadPsyRollingBass (KavrelProcessor& processor)
{
    // Found by name, so the factory presets may be reordered freely. If no preset has this name
    // nothing is loaded and the processor stays as it was.
    const auto& bank = PresetManager::factory();

    for (size_t i = 0; i < bank.size(); ++i)
        if (juce::String (bank[i].name) == "Psy Rolling Bass")
            processor.presetManager.loadFactory (static_cast<int> (i));
}

// One state of the window: `name` picks the reference, `what` opens the failure message, and
// `arrange` brings a playing editor into that state.
struct EditorLook
{
    const char* name;
    const char* what;
    std::function<void (EditorRig&)> arrange;
};
} // namespace

TEST (EditorPictureTest, TheWindowInEachOfItsStatesMatchesItsReference)
{
    ASSERT_TRUE (referenceFontIsInstalled());

    const EditorLook looks[] = {
        { "editor-playing", "the window with a twelve-step pattern playing its eighth step", [] (EditorRig&) {} },
        { "editor-bypassed", "the bypassed window",
          [] (EditorRig& rig) { setPlain (rig.processor, ParamIDs::bypass, 1.0f); } },
        { "editor-naming-a-preset", "the window with the preset name box open",
          [] (EditorRig& rig) { rig.click (rig.editor->presetBar.savePresetButton); } },
        { "editor-dragging-a-step", "the window while step 3 is dragged, with its level in the pop-up",
          [] (EditorRig& rig)
          {
              // Step indices start at 0, so 2 is step 3. The pointer arrives with the flag false,
              // then repeats the same point with it true; nothing releases it, so the picture is
              // taken in mid-drag.
              const auto step = rig.editor->boundsInEditor (rig.editor->step (2));
              rig.mouse (step.getRelativePoint (0.5f, 0.3f).toFloat(), false);
              rig.mouse (step.getRelativePoint (0.5f, 0.3f).toFloat(), true);
          } },
        { "editor-without-panel-image", "the window without its brushed metal (a plain dark gradient)",
          [] (EditorRig& rig) { rig.editor->panelImage = juce::Image(); } },
        { "editor-focus-outline", "the window with the keyboard focus outlined on step 5, reached by Tab",
          [] (EditorRig& rig)
          {
              rig.editor->grabKeyboardFocus();

              // Ten presses match the present focus order. Adding or removing a focusable control
              // ahead of step 5 moves the outline elsewhere, and this count has to change with it.
              for (auto press = 0; press < 10; ++press)
                  rig.press (key (juce::KeyPress::tabKey));
          } },
        { "editor-painting-a-stroke", "the window halfway through a stroke drawn from step 2 up to step 8",
          [] (EditorRig& rig) {
              // The indices 1 and 7 are steps 2 and 8, with levels rising from 0.15 to 0.85.
              drag (rig, { barMiddle (1), heightFor (0.15f) }, { barMiddle (7), heightFor (0.85f) }, 40);
          } },
    };

    for (const auto& look : looks)
    {
        // A new rig for each look keeps a bypass, an open name box or a removed panel image from
        // leaking into the next picture. The tick follows `arrange`, so the editor has had one
        // since the change when it is rendered.
        EditorRig rig;
        loadPsyRollingBass (rig.processor);
        rig.play (1.25 + 0.01);
        look.arrange (rig);
        rig.tick();

        EXPECT_TRUE (matchesReference (rig.editor->render(), look.name)) << look.what << " looks different";
    }
}

//==============================================================================
namespace
{
/** The LED's centre and a point of the panel just left of it, on the same row. */
struct LedProbe
{
    juce::Point<int> centre, beside;
};

// Repeats the editor's LED layout in numbers: a pitch of 46.5 pixels, starting at 38. For index 3,
// `left` is 38 + 139.5 + 11.625 = 189.125, which gives the centre x = 200 and the panel point x =
// 183. If the LEDs move, these numbers must move too.
LedProbe ledProbe (int index)
{
    const auto left = 38.0f + (float) index * 46.5f + 46.5f / 4.0f;
    return { { (int) (left + 11.6f), 142 }, { (int) left - 6, 142 } };
}
} // namespace

TEST (EditorPaintingTest, LedsShowTheCountAndThePlayingStep)
{
    EditorRig rig;
    setPlain (rig.processor, ParamIDs::numSteps, 6.0f);
    rig.play (0.75 + 0.01); // the fourth step
    // The probes below take index 3 as the lit LED, so a wrong playing step ends the test here
    // instead of failing as a painting error.
    ASSERT_EQ (rig.processor.currentStep.load(), 3);
    rig.tick();

    const auto image = rig.editor->render();
    const auto at = [&image] (juce::Point<int> p) { return image.getPixelAt (p.x, p.y); };
    const auto lit = ledProbe (3);

    EXPECT_GT (at (lit.centre).getRed(), 0xf0) << "the playing step's LED should be lit bright gold";
    EXPECT_LT (at (lit.centre).getBlue(), 0x40) << "the playing step's LED should be lit bright gold";
    // Six pixels above the centre, compared with bare panel in the LED's own row, so the glow is
    // measured against the local background and not a fixed colour.
    EXPECT_GT (image.getPixelAt (lit.centre.x, lit.centre.y - 6).getRed(), at (lit.beside).getRed() + 0x30)
        << "a gold glow should surround the lit LED";

    for (auto j = 0; j < 16; ++j)
    {
        // The lit LED cannot be darker than itself, so it would fail the first check below.
        if (j == 3)
            continue;

        const auto probe = ledProbe (j);
        const auto led = at (probe.centre).getBrightness();
        const auto panel = at (probe.beside).getBrightness();
        // LED 13 (index 12) lies beyond the count of 6 and stands for an inactive one. Its rise
        // over the panel beside it is used, not its raw brightness, so that uneven metal does not
        // sway the comparison.
        const auto inactiveRise = at (ledProbe (12).centre).getBrightness() - at (ledProbe (12).beside).getBrightness();

        EXPECT_LT (led, at (lit.centre).getBrightness()) << "LED " << j + 1 << " should be darker than the playing one";
        EXPECT_GT (led, panel) << "LED " << j + 1 << " should show against the panel";

        if (j < 6)
        {
            EXPECT_GT (led - panel, inactiveRise + 0.1f)
                << "LED " << j + 1 << " is inside the count and should stand out more than one beyond it";
        }
    }
}

TEST (EditorPaintingTest, WithThePanelImageTheEdgesAreFramed)
{
    EditorRig rig;
    const auto framed = rig.editor->render();
    // Nothing else changes between the two renders, so a difference in the header comes from the
    // panel image.
    rig.editor->panelImage = juce::Image();
    const auto plain = rig.editor->render();

    // The dark inner frame runs 4.5 pixels inside the edge, halfway down the left side.
    EXPECT_LT (framed.getPixelAt (4, 270).getBrightness(), 0.05f) << "the inner frame should be nearly black";
    EXPECT_NE (hex (framed.getPixelAt (300, 20)), hex (plain.getPixelAt (300, 20)))
        << "the brushed metal should show behind the header";
}

TEST (EditorPaintingTest, FooterReadsTheMakerProductAndVersion)
{
    for (const auto bypassed : { false, true })
    {
        EditorRig rig;
        setPlain (rig.processor, ParamIDs::bypass, bypassed ? 1.0f : 0.0f);
        const auto image = rig.editor->render();
        rig.editor->panelImage = juce::Image();

        // Count the lit pixels of the footer's text band, and find where the text starts.
        auto lit = 0;
        // Starts at the window's width, right of the scanned columns. With no lit pixel it stays
        // 820 and the upper limit below fails as well.
        auto firstColumn = 820;

        for (auto y = 506; y < 530; ++y)
            for (auto x = 20; x < 400; ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.35f)
                {
                    ++lit;
                    firstColumn = juce::jmin (firstColumn, x);
                }

        EXPECT_GT (lit, 150) << "the footer should read SARVIK | KAVREL and the version"
                             << (bypassed ? " when bypassed" : "");
        // The scan starts at x = 20, so text starting too early is caught too. The few pixels of
        // slack above 28 leave room for the first letter's own side gap and soft edge.
        EXPECT_GE (firstColumn, 28) << "the footer text should start 28 pixels in";
        EXPECT_LE (firstColumn, 31) << "the footer text should start 28 pixels in";
    }
}

TEST (EditorPaintingTest, APartialRepaintOrAnotherPixelDensityDrawsTheSameWindow)
{
    EditorRig rig;
    rig.play (0.25 + 0.01);
    rig.tick();

    // Paints an editor as a display of the given density would, optionally limited to one area.
    // The transform is set before the clip, so the clip is given in the editor's own coordinates
    // at any scale.
    const auto renderAt = [] (InspectableEditor& editor, float scale, std::optional<juce::Rectangle<int>> clip)
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt (820 * scale), juce::roundToInt (540 * scale), true,
                           juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));

        if (clip.has_value())
            g.reduceClipRegion (*clip);

        // The flag draws the editor at full strength, ignoring its own alpha level.
        editor.paintEntireComponent (g, true);
        return image;
    };

    // The window first shown on a display of twice the density, then moved to a normal one.
    const auto doubled = renderAt (*rig.editor, 2.0f, std::nullopt);
    // Must follow the double-density render on the same editor: anything the editor kept from that
    // paint and wrongly reused would show up here.
    const auto moved = renderAt (*rig.editor, 1.0f, std::nullopt);
    const auto ledRow = renderAt (*rig.editor, 1.0f, juce::Rectangle<int> (34, 134, 752, 16));

    // A second editor on the same processor, painted at normal density only, gives the baseline.
    // It is ticked by hand, as the rig's own editor was ticked above.
    InspectableEditor fresh (rig.processor);
    fresh.timerCallback();
    const auto whole = renderAt (fresh, 1.0f, std::nullopt);

    // Every third pixel each way, 274 x 180 points, is enough to notice a change of scale. ASSERT
    // stops at the first difference instead of printing thousands.
    for (auto y = 0; y < 540; y += 3)
        for (auto x = 0; x < 820; x += 3)
            ASSERT_EQ (moved.getPixelAt (x, y), whole.getPixelAt (x, y))
                << "moved from a denser display, the window looks different at " << x << "," << y;

    // These ranges match the clip rectangle (34, 134, 752, 16); outside it `ledRow` was not
    // painted.
    for (auto y = 134; y < 150; ++y)
        for (auto x = 34; x < 786; ++x)
            ASSERT_EQ (ledRow.getPixelAt (x, y), whole.getPixelAt (x, y))
                << "repainting only the LED row drew it differently at " << x << "," << y;

    // On the denser display the window is the same picture, only sharper.
    const auto lit = ledProbe (1).centre;
    EXPECT_EQ (hex (doubled.getPixelAt (lit.x * 2, lit.y * 2)), hex (SVK::Col::goldBright))
        << "at double density the playing step's LED should still be lit in its place";

    // Exact equality is not expected here, since the denser picture can show detail that the
    // normal one blends; up to 24 levels per channel may differ.
    for (const auto& p : { juce::Point<int> (410, 40), juce::Point<int> (300, 250), juce::Point<int> (10, 300) })
        EXPECT_TRUE (isNear (doubled.getPixelAt (p.x * 2, p.y * 2), whole.getPixelAt (p.x, p.y), 24))
            << "at double density the background at " << p.toString() << " should look as it does at normal density";
}

TEST (EditorPaintingTest, RepaintingOnlyWhatEachTickMarksLeavesTheWindowAsAFullPaintDraws)
{
    EditorRig rig;
    auto& e = *rig.editor;
    rig.play (0.01);
    rig.tick();

    // What a host's window keeps on screen: painted once, then only where the editor asks.
    auto shown = e.render();

    struct Case
    {
        const char* what;
        std::function<void (EditorRig&)> act;
    };

    // The cases share one rig and build on each other, so their order matters. Steps are 0.25
    // apart: 1.0 is index 4, which a count of 3 then leaves outside. With 16 steps, 3.75 is the
    // last one and 4.0 wraps to the first.
    const Case cases[] = {
        { "moving on a step", [] (EditorRig& r) { r.play (0.25 + 0.01); } },
        { "jumping three steps", [] (EditorRig& r) { r.play (1.0 + 0.01); } },
        { "lowering the count past the playing step",
          [] (EditorRig& r) { setPlain (r.processor, ParamIDs::numSteps, 3.0f); } },
        { "the next block inside the count", [] (EditorRig& r) { r.play (1.0 + 0.02); } },
        { "stopping the transport", [] (EditorRig& r) { r.play ({}); } },
        { "raising the count to 16", [] (EditorRig& r) { setPlain (r.processor, ParamIDs::numSteps, 16.0f); } },
        { "playing the last step", [] (EditorRig& r) { r.play (3.75 + 0.01); } },
        { "wrapping round to the first", [] (EditorRig& r) { r.play (4.0 + 0.01); } },
    };

    for (const auto& c : cases)
    {
        // Cleared before acting, so an area requested in an earlier case cannot cover for one
        // missing in this case.
        rig.window.repainted().clear();
        c.act (rig);
        rig.tick();

        {
            juce::RectangleList<int> dirty;

            for (const auto& area : rig.window.repainted())
                dirty.add (area);

            juce::Graphics g (shown);
            // Limits painting to the requested areas, used as they are in the editor's
            // coordinates. Pixels elsewhere keep what earlier paints left, and with no request
            // nothing is drawn, so a forgotten repaint stays visible as a difference.
            g.reduceClipRegion (dirty);
            e.paintEntireComponent (g, true);
        }

        const auto whole = e.render();

        // Compares every pixel, unlike the sampled check above, because a stale mark can be very
        // small.
        for (auto y = 0; y < whole.getHeight(); ++y)
            for (auto x = 0; x < whole.getWidth(); ++x)
                ASSERT_EQ (shown.getPixelAt (x, y), whole.getPixelAt (x, y))
                    << "after " << c.what << " the window shows a stale mark at " << x << "," << y
                    << ": a bar or LED that changed was not repainted";
    }
}

//==============================================================================
namespace
{
// `name` is the identifier the embedded data is looked up by, `file` the same picture in the
// resources folder, and `hasAlpha` whether the decoded image must have an alpha channel.
struct Resource
{
    const char* name;
    const char* file;
    bool hasAlpha;
};

const Resource resources[] = {
    { "logo_svk_png", "logo_svk.png", true },
    { "logo_sarvik_png", "logo_sarvik.png", true },
    { "panel_metal_png", "panel_metal.png", false },
    { "knob_strip_png", "knob_strip.png", true },
};
} // namespace

TEST (EmbeddedImagesTest, ThePlugInCarriesEachPictureAsDrawn)
{
    for (const auto& r : resources)
    {
        auto size = 0;
        const auto* data = BinaryData::getNamedResource (r.name, size);
        // An unknown name yields a null pointer, which must not reach the copy and the decoder
        // below.
        ASSERT_NE (data, nullptr) << r.file << " is missing from the plug-in: the editor would lose that picture";

        juce::MemoryBlock onDisk;
        ASSERT_TRUE (juce::File (KAVREL_RESOURCES_DIR).getChildFile (r.file).loadFileAsData (onDisk)) << r.file;
        // Compares length and bytes, not pixels, so even a re-saved file that looks the same fails
        // until the plug-in is built with it.
        EXPECT_TRUE (juce::MemoryBlock (data, (size_t) size) == onDisk)
            << r.file << " has been redrawn but the plug-in still carries the old picture";

        const auto image = juce::ImageFileFormat::loadFrom (data, (size_t) size);
        ASSERT_TRUE (image.isValid()) << r.file << " does not decode: the editor would lose that picture";
        EXPECT_EQ (image.hasAlphaChannel(), r.hasAlpha)
            << r.file << (r.hasAlpha ? " lost its transparency" : " should be an opaque background");
    }

    auto size = 0;
    const auto* data = BinaryData::getNamedResource ("knob_strip_png", size);
    const auto strip = juce::ImageFileFormat::loadFrom (data, (size_t) size);
    // Frames are squares as wide as the strip: 8 x 1024 leaves 0, while 8 x 1020 leaves 4 and
    // would cut the last frame. The loop above has already ended the test if this picture does not
    // decode, so the width is not zero here; that relies on the strip staying in `resources`.
    EXPECT_EQ (strip.getHeight() % strip.getWidth(), 0)
        << "the knob strip should hold whole square frames, or the knobs show parts of two";
}
