// The look-and-feel's boxes and buttons: combo boxes, the lists they open, text boxes, text buttons and the fonts.

#include "InMemoryWindow.h"
#include "LookAndFeelTestHelpers.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace kavrel::test;

namespace
{
// Judges the hue by red against blue: gold needs a lead of more than 96, grey a difference under
// 16. Colours in between are neither, so a weak tint fails both checks.
bool isGoldOutline (juce::Colour c) { return c.getRed() - c.getBlue() > 0x60; }
// The floor on red tells a grey outline from the nearly black face, whose channels are just as
// even.
bool isGreyOutline (juce::Colour c) { return std::abs (c.getRed() - c.getBlue()) < 0x10 && c.getRed() > 0x40; }

//==============================================================================
struct FocusedBox
{
    // Puts a combo box and a plain component on one window and gives the focus to one of them.
    // With the second component holding it, the unfocused case is a definite state and not
    // whatever the window chose. Focus is grabbed last, because a component must be showing to
    // receive it.
    explicit FocusedBox (SVK::LookAndFeel& lookAndFeel, bool focused) : window (200, 60)
    {
        window.setLookAndFeel (&lookAndFeel);
        box.setBounds (10, 10, 92, 30);
        other.setBounds (110, 10, 80, 30);
        // A plain component doesn't accept keyboard focus until this is set.
        other.setWantsKeyboardFocus (true);
        window.addAndMakeVisible (box);
        window.addAndMakeVisible (other);
        (focused ? static_cast<juce::Component&> (box) : other).grabKeyboardFocus();
    }

    // The look-and-feel belongs to the test and must outlive the rig; the window drops its pointer
    // before it goes.
    ~FocusedBox() { window.setLookAndFeel (nullptr); }

    juce::Image render (SVK::LookAndFeel& lookAndFeel)
    {
        // Calls the drawing method directly, so the box's own label isn't painted; the box is
        // passed for its focus and colours. The qualified name is needed because plain render
        // would find this member instead.
        return kavrel::test::render (
            92, 30, [&] (juce::Graphics& g) { lookAndFeel.drawComboBox (g, 92, 30, false, 0, 0, 92, 30, box); });
    }

    // Comes first so that both components are destroyed before the window that holds them.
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
        std::optional<juce::Colour> ownOutline;
        std::optional<juce::Colour> outline; // none: the maker's grey
    };

    // The last case settles the precedence: focus turns the outline gold even where the box has a
    // colour of its own.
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
        // Confirms that the rig really reached the wanted focus, since otherwise the outline
        // checks would judge the wrong state. Passing false leaves focus held by a child out of
        // account.
        ASSERT_EQ (rig.box.hasKeyboardFocus (false), c.focused);

        if (c.ownOutline.has_value())
            rig.box.setColour (juce::ComboBox::outlineColourId, *c.ownOutline);

        const auto box = rig.render (lookAndFeel);

        // The points sit in the middle of the top, left and right edges, away from the corners; 91
        // is the last column of a box 92 wide.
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

        // 92 - 16 = 76, the column of the arrow's tip. The arrow must look the same whatever the
        // outline does.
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

    // The triangle's right side runs from 77.6 at the top of this row to 76.8 at its bottom, so it
    // cuts the pixel's corner. A mostly gold colour is therefore enough here, where the pixels
    // above had to match closely.
    EXPECT_TRUE (isGoldOutline (box.getPixelAt (76, 16))) << "the arrow should point down to its tip at (76, 18)";

    // The first four points lie just beyond the triangle's left, right, top and tip; the last is
    // open face far from it. With no tolerance, an arrow one pixel too large shows up.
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

    // The probed pixel is well left of the arrow and away from the outline, so it holds plain face
    // and can be compared exactly.
    EXPECT_TRUE (isNear (rig.render (lookAndFeel).getPixelAt (30, 15), juce::Colour (0xff203040), 0))
        << "a box that sets its own background colour should show it";
}

//==============================================================================
namespace
{
/** The pixel of `area` with the lowest (or highest) brightness. */
juce::Colour extremePixel (const juce::Image& image, juce::Rectangle<int> area, bool darkest)
{
    // Starts from the area's first pixel, so the area must lie inside the image. On a tie the
    // earlier pixel stays.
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

    // The last case is a button held down after the mouse has slid off it; it must still look
    // pressed.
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
                // Red is passed as the background colour to show that it isn't used: a red face
                // has full brightness and would fail the dark-face limit. The text is drawn second
                // so that it lies over the face.
                lookAndFeel.drawButtonBackground (g, button, juce::Colours::red, c.highlighted, c.down);
                lookAndFeel.drawButtonText (g, button, c.highlighted, c.down);
            },
            juce::Colours::black);

        // Both face samples are in column 6, left of the text area that starts at 20, so no letter
        // can disturb them.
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
            // This works together with the dark-face limit above: under 0.25 brightness red is at
            // most 63, yet it must lead blue by more than 32, as 50 against 10 does.
            EXPECT_GT (faceTop.getRed(), faceTop.getBlue() + 0x20) << "the mouse over a button should tint it gold";
        }

        const auto outline = image.getPixelAt (60, 0);
        const auto goldOutline = c.highlighted || c.down;
        EXPECT_TRUE (goldOutline ? isGoldOutline (outline) : isGreyOutline (outline))
            << "a button " << c.what << " should have a " << (goldOutline ? "gold" : "grey") << " outline, got "
            << hex (outline);

        // Light text on a dark face, dark text on the pressed gold one.
        const auto textArea = juce::Rectangle<int> (20, 8, 80, 14);
        // Letters have blended edges, so the pixel furthest from the face stands for the ink: the
        // darkest when pressed, the brightest otherwise.
        const auto ink = extremePixel (image, textArea, c.down);
        // A pressed face at 0.95 needs ink below 0.35 to pass. The difference is taken without
        // sign, as the ink is lighter than the face in one state and darker in the other.
        EXPECT_GT (std::abs (ink.getBrightness() - faceTop.getBrightness()), 0.6f)
            << "a button " << c.what << " should write its text in strong contrast to its face, got " << hex (ink);
    }
}

TEST (TextButtonTest, TextIsCentredInTheWholeButton)
{
    SVK::LookAndFeel lookAndFeel;
    // A single upright letter has its ink evenly about its middle, so the ink's centre can stand
    // for the text's centre.
    juce::TextButton button ("I");
    button.setSize (120, 30);

    // The background isn't drawn, so alpha alone tells the letter from the rest.
    const auto image =
        render (120, 30, [&] (juce::Graphics& g) { lookAndFeel.drawButtonText (g, button, false, false); });

    // Inside-out starting bounds again: if nothing is found, right stays at -1 and the visibility
    // assertion fails before the centres are compared.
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
    // Ink in columns 58 to 61 gives (58 + 61 + 1) / 2 = 60, half of 120. The check down the button
    // allows a little more, 2 pixels instead of 1.5.
    EXPECT_NEAR ((left + right + 1) / 2.0, 60.0, 1.5) << "the text should be centred across the button";
    EXPECT_NEAR ((top + bottom + 1) / 2.0, 15.0, 2.0) << "the text should be centred down the button";
}

//==============================================================================
TEST (FontTest, LabelsAndBoxesUseTheMakersFontsWhateverTheirOwn)
{
    SVK::LookAndFeel lookAndFeel;
    juce::Label label;
    // A size and style far from the expected ones, so that a method which handed back the label's
    // own font would fail.
    label.setFont (juce::Font (30.0f, juce::Font::italic));
    juce::ComboBox box;

    struct Case
    {
        const char* what;
        juce::Font font;
        float height, kerning;
    };

    juce::TextEditor editor;
    editor.setFont (juce::Font (30.0f, juce::Font::italic));

    // The combo box stands apart at 14 px without kerning; the other three share 12 px and 0.12.
    const Case cases[] = {
        { "label", lookAndFeel.getLabelFont (label), 12.0f, 0.12f },
        { "combo box", lookAndFeel.getComboBoxFont (box), 14.0f, 0.0f },
        { "list a box opens", lookAndFeel.getPopupMenuFont(), 12.0f, 0.12f },
        { "text box", lookAndFeel.getTextEditorFont (editor), 12.0f, 0.12f },
    };

    for (const auto& c : cases)
    {
        // Compares whole fonts, so a different typeface, style, height or kerning fails.
        EXPECT_EQ (c.font, SVK::makeFont (c.height, true, c.kerning))
            << "every " << c.what << " should read " << c.height << " px bold, kerned by " << c.kerning;
    }
}
//==============================================================================
namespace
{
// Leaves out pixels at half opacity or less, so the faint fringe of a letter doesn't widen the
// measured bounds.
bool isOpaqueInk (juce::Colour c) { return c.getAlpha() > 0x80; }

/** An entry of a list as tall as the text area of the box that opens it (30 high, its label 28). */
juce::Image renderListEntry (SVK::LookAndFeel& lookAndFeel, const juce::String& text, bool isHighlighted)
{
    return render (220, 28,
                   [&] (juce::Graphics& g)
                   {
                       // The flags describe an active entry that is no separator, has no tick and
                       // opens no submenu, with no shortcut, icon or text colour of its own. That
                       // leaves the text as the ink to measure.
                       lookAndFeel.drawPopupMenuItem (g, { 0, 0, 220, 28 }, false, true, isHighlighted, false, false,
                                                      text, {}, nullptr, nullptr);
                   });
}
} // namespace

TEST (PopupMenuTest, AnEntryReadsAsLargeAsTheTextOfTheBoxThatOpensIt)
{
    SVK::LookAndFeel lookAndFeel;

    // The texts differ in shape: digits with a slash, plain capitals, and small letters with a p
    // that reaches below the line.
    for (const auto* text : { "1/16T", "MANUAL", "Offbeat Pump" })
    {
        juce::Label shown ({}, text);
        // The label has the same 220 x 28 area as the list entry, so both texts get equal room and
        // neither is squeezed more than the other.
        shown.setBounds (0, 0, 220, 28);
        const auto inBox =
            inkBounds (render (220, 28, [&] (juce::Graphics& g) { lookAndFeel.drawLabel (g, shown); }), isOpaqueInk);
        const auto inList = inkBounds (renderListEntry (lookAndFeel, text, false), isOpaqueInk);

        // Without these two assertions, a pair of empty pictures would agree in size and pass.
        ASSERT_FALSE (inBox.isEmpty()) << "a box should show " << text;
        ASSERT_FALSE (inList.isEmpty()) << "the list should show " << text;
        EXPECT_NEAR (inList.getHeight(), inBox.getHeight(), 1)
            << text << " should be as tall in the list as in the box it drops from";
        // Width is what reveals the spacing. Dropping a kerning of 0.12 at 12 px takes about 1.44
        // px from each gap, some 16 px over the 11 gaps of "Offbeat Pump", far beyond the 2
        // allowed.
        EXPECT_NEAR (inList.getWidth(), inBox.getWidth(), 2)
            << text << " should be as wide and as spaced in the list as in the box it drops from";
    }
}

TEST (PopupMenuTest, TheEntryUnderTheMouseIsGoldWithDarkText)
{
    SVK::LookAndFeel lookAndFeel;

    for (const auto isHighlighted : { false, true })
    {
        const auto entry = renderListEntry (lookAndFeel, "Offbeat Pump", isHighlighted);
        // Left of the text, where only the entry's face can be.
        const auto face = entry.getPixelAt (3, 14);
        // Opacity can't pick out the text on the highlighted entry, because its gold face is
        // opaque too. Dark pixels are taken as ink there, and bright opaque ones on the entry at
        // rest.
        const auto ink = inkBounds (entry,
                                    [&] (juce::Colour c)
                                    {
                                        return isHighlighted ? c.getBrightness() < 0.3f && c.getAlpha() > 0x80
                                                             : isOpaqueInk (c) && c.getBrightness() > 0.7f;
                                    });

        if (isHighlighted)
        {
            EXPECT_TRUE (isNear (face, SVK::Col::gold, 0)) << "the entry under the mouse should light up in gold";
            EXPECT_GT (ink.getWidth(), 40) << "its text should be written dark on the gold";
        }
        else
        {
            // An entry at rest paints no face of its own; drawPopupMenuBackground supplies the one
            // behind it.
            EXPECT_EQ (face.getAlpha(), 0) << "an entry away from the mouse should leave the list's face showing";
            EXPECT_GT (ink.getWidth(), 40) << "its text should be written light on the list's dark face";
        }
    }
}

TEST (PopupMenuTest, TheListIsDarkInAGreyFrameAndItsHeadingsReadLikeCaptions)
{
    SVK::LookAndFeel lookAndFeel;
    const auto list = render (120, 60, [&] (juce::Graphics& g) { lookAndFeel.drawPopupMenuBackground (g, 120, 60); });

    // Rows 0 and 59 belong to the frame and are skipped. Going through the rows one by one is what
    // would catch stripes.
    for (auto y = 1; y < 59; ++y)
        ASSERT_TRUE (isNear (list.getPixelAt (60, y), SVK::Col::panel, 0))
            << "the list's face should be plain dark, without stripes, at row " << y;

    // The outline is partly transparent, so the expected colour is worked out by blending: on an
    // opaque panel, 0.4 of the panel plus 0.6 of metalDark in each channel.
    const auto frame = SVK::Col::panel.overlaidWith (SVK::Col::metalDark.withAlpha (0.6f));

    for (const auto& edge : { juce::Point<int> (60, 0), juce::Point<int> (0, 30), juce::Point<int> (119, 30) })
        EXPECT_TRUE (isNear (list.getPixelAt (edge.x, edge.y), frame, 2))
            << "the list should be framed in the grey of the box that opens it, at " << edge.toString();

    const auto heading = render (120, 24,
                                 [&] (juce::Graphics& g) {
                                     lookAndFeel.drawPopupMenuSectionHeader (g, { 0, 0, 120, 24 }, "FACTORY");
                                 });
    // Looks for the most opaque pixel, the one nearest to the full text colour; the thin edges of
    // the letters are mostly transparent and say less about it.
    auto strongest = heading.getPixelAt (0, 0);

    for (auto y = 0; y < 24; ++y)
        for (auto x = 0; x < 120; ++x)
            if (heading.getPixelAt (x, y).getAlpha() > strongest.getAlpha())
                strongest = heading.getPixelAt (x, y);

    EXPECT_TRUE (isNear (strongest, SVK::Col::metalDark, 8))
        << "FACTORY and USER should read in the captions' grey, got " << hex (strongest);
}

//==============================================================================
namespace
{
/** A text box on a window of its own, as wide and high as the preset box, focused or not. */
struct FocusedTextBox
{
    // Works like FocusedBox, with a text editor as the subject and a second component to hold the
    // focus when the editor shouldn't. The editor ends at 520 and the other starts at 530, so they
    // don't overlap.
    FocusedTextBox (SVK::LookAndFeel& lookAndFeel, bool focused) : window (560, 60)
    {
        window.setLookAndFeel (&lookAndFeel);
        editor.setBounds (10, 10, 510, 32);
        other.setBounds (530, 10, 20, 30);
        other.setWantsKeyboardFocus (true);
        window.addAndMakeVisible (editor);
        window.addAndMakeVisible (other);
        (focused ? static_cast<juce::Component&> (editor) : other).grabKeyboardFocus();
    }

    // Releases the caller's look-and-feel before the window is destroyed, as in FocusedBox.
    ~FocusedTextBox() { window.setLookAndFeel (nullptr); }

    // Takes a picture of the whole component, so the face and outline are seen as the editor
    // itself puts them together rather than from one drawing call.
    juce::Image render() { return editor.createComponentSnapshot (editor.getLocalBounds()); }

    kavrel::tools::HeadlessWindow window;
    juce::TextEditor editor;
    juce::Component other;
};
} // namespace

TEST (TextEditorTest, FacedLikeABoxWithItsOutlineLitWhileTyping)
{
    SVK::LookAndFeel lookAndFeel;

    for (const auto focused : { false, true })
    {
        FocusedTextBox rig (lookAndFeel, focused);
        // Passing true also counts focus held by a child inside the editor.
        ASSERT_EQ (rig.editor.hasKeyboardFocus (true), focused);
        const auto box = rig.render();
        const auto* state = focused ? "a text box being typed in" : "a text box at rest";

        // A rounded corner leaves most of this pixel empty, so its alpha must stay under a
        // quarter; a square corner would fill it.
        EXPECT_LT (box.getPixelAt (0, 0).getAlpha(), 0x40)
            << state << " should have rounded corners like the boxes beside it, got " << hex (box.getPixelAt (0, 0));
        EXPECT_TRUE (isNear (box.getPixelAt (300, 16), SVK::Col::bg, 0))
            << state << " should have the boxes' dark face";

        // Mid-edge points of a box 510 x 32: 255 is half the width and 31 the last row.
        for (const auto& edge : { juce::Point<int> (255, 0), juce::Point<int> (255, 31), juce::Point<int> (0, 16) })
        {
            const auto shown = box.getPixelAt (edge.x, edge.y);
            // At rest the outline is gold at 60% and has to be blended over the face before
            // comparing; with focus it is the full bright gold.
            EXPECT_TRUE (focused ? isNear (shown, SVK::Col::goldBright, 5)
                                 : isNear (shown, SVK::Col::bg.overlaidWith (SVK::Col::gold.withAlpha (0.6f)), 5))
                << state << " should have a " << (focused ? "bright gold" : "soft gold") << " outline at "
                << edge.toString();
        }

        // Row 1 lies directly inside the outline, so an outline two pixels thick would colour it.
        EXPECT_TRUE (isNear (box.getPixelAt (255, 1), SVK::Col::bg, 2))
            << state << " should have a one pixel outline like the boxes, not a thicker one";
    }
}
