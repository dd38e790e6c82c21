/*
 * Checks how LogoBypassButton paints and how it answers the mouse and the host's bypass parameter.
 * The painting tests go through paint(), which fixes size and toggle state, calls paintButton
 * directly with chosen mouse flags and returns an image to probe. A white logo shows where the
 * picture lies, while a transparent one leaves the glow and the badge alone. Later tests put the
 * button on a headless window through ButtonOnScreen, so that hover and clicks arrive as mouse
 * events. The probed coordinates assume a 46 x 36 button, so a new size means working them out
 * again.
 */
#include "InMemoryWindow.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

// The product's own types.
using kavrel::KavrelProcessor;
using kavrel::LogoBypassButton;

namespace
{
// The alpha is included, giving eight digits, so two colours that differ in opacity alone also
// differ as text. The edge test compares panel and pixel this way.
juce::String hex (juce::Colour c) { return c.toDisplayString (true); }

/** A stand-in monogram of the real one's proportions (320 x 251), one solid colour. */
juce::Image solidLogo (juce::Colour colour)
{
    // The proportions matter: in 46 x 36 the height limits the scale to 36 / 251, so the picture
    // is 320 * 36 / 251 = 45.9 wide, with 0.05 to spare on either side.
    juce::Image logo (juce::Image::ARGB, 320, 251, true);
    logo.clear (logo.getBounds(), colour);
    return logo;
}

/** A valid picture that shows nothing, so that the glow and the badge can be seen on their own. */
juce::Image clearLogo() { return solidLogo (juce::Colours::transparentBlack); }

/** One look of the button: its toggle state and the mouse. */
struct Look
{
    const char* what;
    bool bypassed, highlighted, down;
};

// A press is listed with the mouse over the button, since that is how a real press looks; the
// flags are handed straight to paintButton.
const Look allLooks[] = {
    { "processing", false, false, false },
    { "processing, under the mouse", false, true, false },
    { "processing, pressed", false, true, true },
    { "bypassed", true, false, false },
    { "bypassed, under the mouse", true, true, false },
    { "bypassed, pressed", true, true, true },
};

/** The footer's button, 46 x 36, painted at (offset, offset) of an image `offset` pixels larger on every side. */
juce::Image paint (LogoBypassButton& button, const Look& look, juce::Colour background = {}, int offset = 0)
{
    // Size and toggle state are set again on each call, so one button can be painted in several
    // looks in whatever order. Without a notification, no listener takes the change for a click.
    button.setSize (46, 36);
    button.setToggleState (look.bypassed, juce::dontSendNotification);

    // The software image type keeps drawing away from the platform's native renderer, so the
    // probed pixel values don't depend on the machine.
    juce::Image image (juce::Image::ARGB, 46 + 2 * offset, 36 + 2 * offset, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    // The default background is transparent and leaves the image empty, so a pixel's alpha then
    // tells how much the button itself painted there.
    g.fillAll (background);
    // Moving the origin doesn't clip. Whatever paintButton draws beyond its bounds therefore lands
    // in the margin, where a test can find it.
    g.setOrigin (offset, offset);
    button.paintButton (g, look.highlighted, look.down);
    return image;
}

// The tolerance absorbs rounding from scaling and blending: with 2, channels from 253 up still
// count as white.
bool isWhite (juce::Colour c, int tolerance = 2)
{
    return c.getAlpha() >= 255 - tolerance && c.getRed() >= 255 - tolerance && c.getGreen() >= 255 - tolerance
           && c.getBlue() >= 255 - tolerance;
}

/** The badge's text colour, opaque. */
bool isBadgeInk (juce::Colour c)
{
    // The alpha limit keeps faint gold glow from counting as text, and the low blue limit keeps
    // out white.
    return c.getAlpha() > 0xc0 && c.getRed() > 0xc0 && c.getGreen() > 0xa0 && c.getBlue() < 0x60;
}

// Counts from firstRow up to but not including endRow: 25 and 36 scan rows 25 to 35.
int countBadgeInk (const juce::Image& image, int firstRow, int endRow)
{
    auto count = 0;

    for (auto y = firstRow; y < endRow; ++y)
        for (auto x = 0; x < image.getWidth(); ++x)
            count += isBadgeInk (image.getPixelAt (x, y)) ? 1 : 0;

    return count;
}
} // namespace

//==============================================================================
TEST (LogoBypassButtonTest, PictureFitsTheFooterBoxAndSinksWhenPressed)
{
    // The released picture ends at 45.95, so columns 0 and 45 are covered to 95% and the test
    // probes 1 and 44 instead. Pressed, it runs from 1.05 to 44.95, which leaves columns 0 and 45
    // bare and 2 and 43 wholly covered.
    struct Case
    {
        const char* what;
        bool down;
        std::vector<juce::Point<int>> covered, uncovered;
    };

    // Picture (0.05, 0, 45.9, 36); pressed (1.05, 1, 43.9, 34).
    const Case cases[] = {
        { "released", false, { { 1, 18 }, { 44, 18 }, { 23, 0 }, { 23, 35 } }, {} },
        { "pressed",
          true,
          { { 2, 18 }, { 43, 18 }, { 23, 1 }, { 23, 34 } },
          { { 0, 18 }, { 45, 18 }, { 23, 0 }, { 23, 35 } } },
    };

    LogoBypassButton button;
    button.logo = solidLogo (juce::Colours::white);

    for (const auto& c : cases)
    {
        const auto image = paint (button, { c.what, false, true, c.down });

        for (const auto& p : c.covered)
            EXPECT_TRUE (isWhite (image.getPixelAt (p.x, p.y)))
                << c.what << ": the monogram should cover " << p.toString() << ", got "
                << hex (image.getPixelAt (p.x, p.y));

        // The limit is 0xa0 rather than zero, which leaves room for a soft picture edge or some
        // glow while still failing on a picture that stayed at full size.
        for (const auto& p : c.uncovered)
            EXPECT_LT (image.getPixelAt (p.x, p.y).getAlpha(), 0xa0)
                << c.what << ": the monogram should have shrunk away from " << p.toString()
                << ", or pressing it gives no feedback";
    }
}

TEST (LogoBypassButtonTest, GlowShowsTheStateAndRisesUnderTheMouse)
{
    LogoBypassButton button;
    button.logo = clearLogo();

    // Samples the centre column, 23, with a transparent picture, so that the pixel holds glow
    // alone as long as y stays above the badge.
    const auto glow = [&button] (bool bypassed, bool highlighted, int y) {
        return paint (button, { "", bypassed, highlighted, false }).getPixelAt (23, y);
    };

    for (const auto bypassed : { false, true })
    {
        const auto* state = bypassed ? "bypassed" : "processing";
        const auto atRest = glow (bypassed, false, 18);
        const auto hovered = glow (bypassed, true, 18);

        // The rise must be more than 24 levels, enough to be noticed: a glow of 60 at rest has to
        // reach at least 85.
        EXPECT_GT (hovered.getAlpha(), atRest.getAlpha() + 0x18)
            << state << ": the glow should brighten under the mouse, so the logo reads as clickable";
        EXPECT_GT (atRest.getAlpha(), 0x10) << state << ": the glow should show at rest";

        for (const auto& c : { atRest, hovered })
        {
            // getPixelAt returns the colour with its alpha divided out, so these channel limits
            // judge the hue even where the glow is faint.
            if (bypassed)
                EXPECT_GT (c.getRed(), 2 * c.getGreen()) << "bypassed, the glow should turn red, got " << hex (c);
            else
                EXPECT_TRUE (c.getRed() > 0xe0 && c.getGreen() > 0xc0 && c.getBlue() < 0x40)
                    << "processing, the glow should be gold, got " << hex (c);
        }

        // It fades out below the centre (above the badge while bypassed).
        const auto lower = glow (bypassed, false, bypassed ? 24 : 34);
        // Row 34 lies on the badge while bypassed and would measure its alpha instead of the
        // glow's. Row 24 is the last one above the strip, which starts at 25.
        EXPECT_LT (lower.getAlpha(), atRest.getAlpha()) << state << ": the glow should fade away from the monogram";
    }

    EXPECT_LT (glow (true, false, 18).getAlpha(), glow (false, false, 18).getAlpha())
        << "a bypassed logo should glow less than a processing one";
}

TEST (LogoBypassButtonTest, NothingIsDrawnOutsideTheButton)
{
    LogoBypassButton button;
    button.logo = solidLogo (juce::Colours::white);

    for (const auto& look : allLooks)
    {
        // With a margin of 10 the image is 66 x 56 and the button fills columns 10 to 55 and rows
        // 10 to 45. The solid logo brings the picture's own edges into the check.
        const auto image = paint (button, look, {}, 10);

        for (auto y = 0; y < image.getHeight(); ++y)
        {
            for (auto x = 0; x < image.getWidth(); ++x)
            {
                if (!juce::Rectangle<int> (10, 10, 46, 36).contains (x, y))
                {
                    // An assertion that ends the test at the first stray pixel; an expectation
                    // would print a message for hundreds of them.
                    ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0)
                        << look.what << ": the glow spills out of the button at " << x << ", " << y
                        << " over the footer around it";
                }
            }
        }
    }
}

TEST (LogoBypassButtonTest, TheGlowFadesIntoThePanelBeforeTheButtonsEdges)
{
    LogoBypassButton button;
    button.logo = clearLogo();

    // The footer's dark metal, and a lighter panel on which a dark rim would show.
    for (const auto panel : { juce::Colour (0xff16161a), juce::Colour (0xff808080) })
    {
        for (const auto& look : allLooks)
        {
            const auto image = paint (button, look, panel);

            for (auto y = 0; y < 36; ++y)
            {
                for (auto x = 0; x < 46; ++x)
                {
                    const auto shown = image.getPixelAt (x, y);
                    const auto onEdge = x == 0 || y == 0 || x == 45 || y == 35;

                    // The border must match the panel exactly, with no tolerance. This holds for
                    // the bypassed looks too, because the badge covers columns 1 to 44 and rows 26
                    // to 34 and so stays off the border.
                    if (onEdge)
                    {
                        ASSERT_EQ (hex (shown), hex (panel))
                            << look.what << ": the glow should have died away at the button's edge (" << x << ", " << y
                            << "), or the logo sits on a square of its own instead of in the panel";
                    }

                    // Bypassed looks are left out, as the black badge is meant to darken the
                    // panel.
                    if (!look.bypassed)
                    {
                        // The 0.005 lets rounding through: a grey one level darker loses 1 / 255,
                        // about 0.004, and passes, while two levels lose about 0.008 and fail.
                        ASSERT_GE (shown.getPerceivedBrightness(), panel.getPerceivedBrightness() - 0.005f)
                            << look.what << ": the gold glow should only lighten the panel, never darken it, at " << x
                            << ", " << y << ", got " << hex (shown);
                    }
                }
            }
        }
    }
}

TEST (LogoBypassButtonTest, MonogramDimsOnlyWhenBypassed)
{
    LogoBypassButton button;
    button.logo = solidLogo (juce::Colours::white);

    for (const auto& look : allLooks)
    {
        // On black, the blue channel is the monogram's alone but for a trace of the red glow.
        const auto blue = paint (button, look, juce::Colours::black).getPixelAt (23, 10).getBlue();

        // White on black turns opacity into blue: a monogram at 40% would read 102, inside the
        // accepted 49 to 127. Row 10 keeps the probe clear of the badge.
        if (look.bypassed)
        {
            EXPECT_LT (blue, 128) << look.what << ": the monogram should be dimmed to well under half";
            EXPECT_GT (blue, 48) << look.what << ": the dimmed monogram should still be seen";
        }
        else
        {
            EXPECT_GE (blue, 253) << look.what << ": the monogram should show at full strength";
        }
    }
}

TEST (LogoBypassButtonTest, BypassBadgeCoversTheLowerEdgeWhileBypassed)
{
    LogoBypassButton button;
    button.logo = clearLogo();

    for (const auto& look : allLooks)
    {
        const auto image = paint (button, look);

        // Badge (1, 26, 44, 9) in the strip (0, 25, 46, 11), text in the strip.
        const auto badge = image.getPixelAt (23, 34);
        const auto inkInStrip = countBadgeInk (image, 25, 36);

        if (look.bypassed)
        {
            EXPECT_GT (badge.getAlpha(), 0x90) << look.what << ": the dark badge should sit along the bottom edge";
            EXPECT_LT (badge.getRed(), 0x30) << look.what << ": the badge should be black, got " << hex (badge);
            EXPECT_GT (inkInStrip, 20) << look.what << ": the word BYPASS should be written on the badge";
        }
        else
        {
            // The gold glow may still reach this pixel, so the limit is half opacity rather than
            // nothing.
            EXPECT_LT (badge.getAlpha(), 0x80) << look.what << ": a processing button should have no badge";
            EXPECT_EQ (inkInStrip, 0) << look.what << ": a processing button should not say BYPASS";
        }

        // These four points lie just outside the badge's left, right, top and bottom edges. Half
        // opacity is allowed because some glow may show there.
        for (const auto& beside : { juce::Point<int> (0, 30), juce::Point<int> (45, 30), juce::Point<int> (23, 25),
                                    juce::Point<int> (23, 35) })
            EXPECT_LT (image.getPixelAt (beside.x, beside.y).getAlpha(), 0x80)
                << look.what << ": the badge should leave a 1 pixel margin at " << beside.toString();

        // Together with the strip's count this covers the whole height, so text that slips upwards
        // is caught here.
        EXPECT_EQ (countBadgeInk (image, 0, 25), 0) << look.what << ": the badge text should stay inside its strip";
    }
}

TEST (LogoBypassButtonTest, BadgeTextIsCentred)
{
    LogoBypassButton button;
    button.logo = clearLogo();
    const auto image = paint (button, { "bypassed", true, false, false });

    // The bounds start inside out, so the first ink pixel sets all four. With no ink, left stays
    // 46 and right -1, and the assertion below stops the test before the centre is worked out.
    auto left = 46, right = -1, top = 36, bottom = -1;

    for (auto y = 25; y < 36; ++y)
        for (auto x = 0; x < 46; ++x)
            if (isBadgeInk (image.getPixelAt (x, y)))
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }

    ASSERT_GE (right, left) << "the word BYPASS should be visible";
    // The bounds are inclusive, so 1 is added to reach the far edge of the last pixel: ink in
    // columns 5 to 40 gives (5 + 40 + 1) / 2 = 23, the middle of 46.
    EXPECT_NEAR ((left + right + 1) / 2.0, 23.0, 1.5) << "BYPASS should be centred across the button";
    EXPECT_NEAR ((top + bottom + 1) / 2.0, 30.5, 1.5) << "BYPASS should be centred in its strip";
}

TEST (LogoBypassButtonTest, DrawsNothingWithoutAPicture)
{
    // No logo is assigned, so the button is painted as it was constructed.
    LogoBypassButton button;

    for (const auto& look : allLooks)
    {
        const auto image = paint (button, look);

        for (auto y = 0; y < image.getHeight(); ++y)
            for (auto x = 0; x < image.getWidth(); ++x)
                ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0)
                    << look.what << ": without its picture the button should draw nothing, not even a glow or badge";
    }
}

//==============================================================================
namespace
{
/** The button on a window of its own, clicked and hovered through the mouse as a user would. */
struct ButtonOnScreen
{
    ButtonOnScreen() : window (100, 60)
    {
        button.setBounds (10, 10, 46, 36);
        window.addAndMakeVisible (button);
    }

    void moveMouse (juce::Point<float> position, bool buttonDown = false) { window.mouse (position, buttonDown); }
    void click() { window.click (centre); }

    // The button starts at (10, 10), so its centre is (10 + 23, 10 + 18). The other point lies
    // past its right edge at 56 and its bottom edge at 46, yet inside the window.
    const juce::Point<float> centre{ 33.0f, 28.0f };
    const juce::Point<float> away{ 90.0f, 55.0f };
    // Declared before the button so that it is destroyed after it; the button can then still leave
    // its parent.
    kavrel::tools::HeadlessWindow window;
    LogoBypassButton button;
};
} // namespace

TEST (LogoBypassButtonTest, IntroducesItselfAsTheBypassSwitch)
{
    LogoBypassButton button;

    EXPECT_EQ (button.getName(), "Bypass") << "screen readers and hosts should call the button Bypass";
    EXPECT_EQ (button.getTooltip(), juce::String::fromUTF8 ("Bypass: click para activar/desactivar el procesamiento"))
        << "hovering should explain what a click does";
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor))
        << "the pointer should turn into a hand over the logo, showing that it can be clicked";
    // Toggled on means bypassed, so the starting state has to be off.
    EXPECT_FALSE (button.getToggleState()) << "a new button should show the effect processing";
}

TEST (LogoBypassButtonTest, ClickToggles)
{
    // Each pass builds a new rig, so the toggle starts off again. Without a picture the button
    // draws nothing but must still take clicks.
    for (const auto withPicture : { true, false })
    {
        ButtonOnScreen rig;

        if (withPicture)
            rig.button.logo = solidLogo (juce::Colours::white);

        rig.click();
        EXPECT_TRUE (rig.button.getToggleState())
            << (withPicture ? "" : "without its picture, ") << "a click should bypass the effect";
        rig.click();
        EXPECT_FALSE (rig.button.getToggleState())
            << (withPicture ? "" : "without its picture, ") << "a second click should resume the effect";
    }
}

TEST (LogoBypassButtonTest, GlowRisesWhenTheMouseArrives)
{
    ButtonOnScreen rig;
    rig.button.logo = clearLogo();

    // A snapshot paints through the component itself, so the highlight comes from the hover state
    // that the mouse events left behind, not from flags passed in by the test.
    const auto glowAtCentre = [&rig]
    { return rig.button.createComponentSnapshot (rig.button.getLocalBounds()).getPixelAt (23, 18).getAlpha(); };

    // Starts from a known place off the button, so that the first reading is surely the resting
    // glow.
    rig.moveMouse (rig.away);
    const auto away = glowAtCentre();
    rig.moveMouse (rig.centre);
    EXPECT_GT (glowAtCentre(), away + 0x18) << "the glow should brighten when the mouse arrives over the logo";
    rig.moveMouse (rig.away);
    // Exact equality: once the mouse has left, no trace of the hover may remain.
    EXPECT_EQ (glowAtCentre(), away) << "the glow should soften again when the mouse leaves";
}

TEST (LogoBypassButtonTest, FollowsAndMovesTheHostsBypassParameter)
{
    KavrelProcessor processor;
    auto* bypass = processor.apvts.getParameter (ParamIDs::bypass);
    ASSERT_NE (bypass, nullptr);

    ButtonOnScreen rig;
    rig.button.logo = clearLogo();
    // Declared last so that it is destroyed first, while the button and the parameter it listens
    // to still exist.
    juce::AudioProcessorValueTreeState::ButtonAttachment attachment (processor.apvts, ParamIDs::bypass, rig.button);

    // The value is normalised, with 1 for on. The button is read straight afterwards, which relies
    // on the attachment updating it at once, as it does on the message thread.
    bypass->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (rig.button.getToggleState()) << "switching bypass on in the host should show the logo bypassed";
    EXPECT_GT (countBadgeInk (rig.button.createComponentSnapshot (rig.button.getLocalBounds()), 25, 36), 20)
        << "switching bypass on in the host should bring up the BYPASS badge";

    // The parameter is on at this point, so the first click has to bring it to 0 and the second
    // back to 1.
    rig.click();
    EXPECT_EQ (bypass->getValue(), 0.0f) << "clicking the logo should resume the effect in the host";
    rig.click();
    EXPECT_EQ (bypass->getValue(), 1.0f) << "clicking the logo again should bypass the effect in the host";
}
