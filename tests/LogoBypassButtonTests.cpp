/*
 * Checks the footer's logo bypass button pixel by pixel, then as a live control. The painting
 * tests share one helper that sets the toggle state and calls paintButton straight into a software
 * image with chosen mouse flags, so each look is repeatable. They use a white monogram to test its
 * placement and strength, or a transparent one to expose the glow and the badge. The later tests
 * put the button on an in-memory window, click and hover it there, and tie it to the processor's
 * bypass parameter to see changes travel both ways.
 */
#include "HeadlessWindow.h"
#include "PluginEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
juce::String hex (juce::Colour c) { return c.toDisplayString (true); }

/** A stand-in monogram of the real one's proportions (320 x 251), one solid colour. */
juce::Image solidLogo (juce::Colour colour)
{
    // Scaled to a height of 36 these proportions give a width of 320 * 36 / 251 = 45.9, which is
    // where the picture rectangles expected below come from.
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
    button.setSize (46, 36);
    // paintButton is handed the mouse flags but not the toggle state, so the state has to be on
    // the button first. No notification is sent, as painting a look is not a click.
    button.setToggleState (look.bypassed, juce::dontSendNotification);

    juce::Image image (juce::Image::ARGB, 46 + 2 * offset, 36 + 2 * offset, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (background);
    // Shifts the drawing without clipping it to 46 x 36. Anything the button paints past its own
    // edges therefore lands in the border, where NothingIsDrawnOutsideTheButton looks for it.
    g.setOrigin (offset, offset);
    button.paintButton (g, look.highlighted, look.down);
    return image;
}

// With the default tolerance each channel, alpha included, must be at least 253. Blue is the
// channel that tells the white monogram from the gold glow behind it.
bool isWhite (juce::Colour c, int tolerance = 2)
{
    return c.getAlpha() >= 255 - tolerance && c.getRed() >= 255 - tolerance && c.getGreen() >= 255 - tolerance
           && c.getBlue() >= 255 - tolerance;
}

/** The badge's text colour, opaque. */
bool isBadgeInk (juce::Colour c)
{
    // The alpha floor keeps the glow out, whose strongest expected alpha is 0x8c, and the blue
    // ceiling keeps a white monogram out.
    return c.getAlpha() > 0xc0 && c.getRed() > 0xc0 && c.getGreen() > 0xa0 && c.getBlue() < 0x60;
}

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
    // Probe points sit one pixel inside the fractional sides. Released, the picture spans x from
    // 0.05 to 45.95, so columns 0 and 45 are only partly covered, and 1 and 44 are the outermost
    // that must be solid white.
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

        // These pixels needn't be empty, as the glow still shows there. Under the mouse it peaks
        // at 0x8c, so an alpha below 0xa0 means the opaque monogram has left the pixel.
        for (const auto& p : c.uncovered)
            EXPECT_LT (image.getPixelAt (p.x, p.y).getAlpha(), 0xa0)
                << c.what << ": the monogram should have shrunk away from " << p.toString()
                << ", or pressing it gives no feedback";
    }
}

TEST (LogoBypassButtonTest, GlowShowsTheStateAndRisesUnderTheMouse)
{
    struct Case
    {
        const char* what;
        bool bypassed, highlighted;
        juce::Colour glow;
    };

    const Case cases[] = {
        { "processing", false, false, juce::Colour (0x52ffe600) },
        { "processing, under the mouse", false, true, juce::Colour (0x8cffe600) },
        { "bypassed", true, false, juce::Colour (0x2ecc2222) },
        { "bypassed, under the mouse", true, true, juce::Colour (0x59cc2222) },
    };

    LogoBypassButton button;
    button.logo = clearLogo();

    for (const auto& c : cases)
    {
        const auto image = paint (button, { c.what, c.bypassed, c.highlighted, false });
        const auto centre = image.getPixelAt (23, 18);

        EXPECT_NEAR (centre.getAlpha(), c.glow.getAlpha(), 3)
            << c.what << ": the glow behind the monogram is too strong or too weak";
        // Colour channels get more slack than alpha because ARGB images store them premultiplied.
        // At alpha 0x2e (46) one stored step is worth 255 / 46, about 5.5, once it is divided out
        // again.
        EXPECT_NEAR (centre.getRed(), c.glow.getRed(), 8)
            << c.what << ": the glow has the wrong colour, got " << hex (centre);
        EXPECT_NEAR (centre.getGreen(), c.glow.getGreen(), 8)
            << c.what << ": the glow has the wrong colour, got " << hex (centre);
        EXPECT_NEAR (centre.getBlue(), c.glow.getBlue(), 8)
            << c.what << ": the glow has the wrong colour, got " << hex (centre);

        // It fades out 32.4 pixels below the centre (23, 18); the badge covers the rows below 25 while bypassed.
        const auto y = c.bypassed ? 24 : 34;
        // Linear fall-off from the centre row. Processing at y = 34 expects 82 * (1 - 16 / 32.4),
        // about 41.5; bypassed at y = 24 expects 46 * (1 - 6 / 32.4), about 37.5.
        const auto expectedAlpha = c.glow.getAlpha() * (1.0f - (float) (y - 18) / 32.4f);
        EXPECT_NEAR (image.getPixelAt (23, y).getAlpha(), expectedAlpha, 3)
            << c.what << ": the glow should fade out 32.4 pixels below the monogram's centre";
    }
}

TEST (LogoBypassButtonTest, NothingIsDrawnOutsideTheButton)
{
    LogoBypassButton button;
    button.logo = solidLogo (juce::Colours::white);

    for (const auto& look : allLooks)
    {
        // The glow's radius of 32.4 exceeds the button's half width of 23 and half height of 18,
        // so without clipping in paintButton it would reach into this 10 pixel border on every
        // side.
        const auto image = paint (button, look, {}, 10);

        for (auto y = 0; y < image.getHeight(); ++y)
        {
            for (auto x = 0; x < image.getWidth(); ++x)
            {
                if (!juce::Rectangle<int> (10, 10, 46, 36).contains (x, y))
                {
                    ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0)
                        << look.what << ": the glow spills out of the button at " << x << ", " << y
                        << " over the footer around it";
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

        // 35 % of 255 is 89. The strongest red glow adds about 6: its blue of 0x22 at an alpha
        // near 0.26 in row 10 gives 9, of which 65 % shows through, for a total near 95.
        if (look.bypassed)
        {
            EXPECT_GE (blue, 86) << look.what << ": the monogram should be dimmed to 35 %";
            EXPECT_LE (blue, 100) << look.what << ": the monogram should be dimmed to 35 %";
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
            EXPECT_GE (badge.getAlpha(), 0xa6 - 2) << look.what << ": the dark badge should sit along the bottom edge";
            EXPECT_LT (badge.getRed(), 0x30) << look.what << ": the badge should be black, got " << hex (badge);
            EXPECT_GT (inkInStrip, 20) << look.what << ": the word BYPASS should be written on the badge";
        }
        else
        {
            EXPECT_LT (badge.getAlpha(), 0x80) << look.what << ": a processing button should have no badge";
            EXPECT_EQ (inkInStrip, 0) << look.what << ": a processing button should not say BYPASS";
        }

        // The badge fills columns 1 to 44 and rows 26 to 34, and these points lie just beyond each
        // side. The glow may show there: at (23, 25) it is at most 140 * (1 - 7 / 32.4), about
        // 110, still under 0x80.
        for (const auto& beside : { juce::Point<int> (0, 30), juce::Point<int> (45, 30), juce::Point<int> (23, 25),
                                    juce::Point<int> (23, 35) })
            EXPECT_LT (image.getPixelAt (beside.x, beside.y).getAlpha(), 0x80)
                << look.what << ": the badge should leave a 1 pixel margin at " << beside.toString();

        EXPECT_EQ (countBadgeInk (image, 0, 25), 0) << look.what << ": the badge text should stay inside its strip";
    }
}

TEST (LogoBypassButtonTest, BadgeTextIsCentred)
{
    LogoBypassButton button;
    button.logo = clearLogo();
    const auto image = paint (button, { "bypassed", true, false, false });

    // Starts inside out, so that when no ink is found right stays below left and the assertion
    // after the loop stops the test before any centre is worked out.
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
    // The + 1 turns the last pixel's index into its far edge: ink in columns 8 to 37 has its
    // centre at (8 + 37 + 1) / 2 = 23, the middle of 46.
    EXPECT_NEAR ((left + right + 1) / 2.0, 23.0, 1.5) << "BYPASS should be centred across the button";
    EXPECT_NEAR ((top + bottom + 1) / 2.0, 30.5, 1.5) << "BYPASS should be centred in its strip";
}

TEST (LogoBypassButtonTest, DrawsNothingWithoutAPicture)
{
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

    const juce::Point<float> centre{ 33.0f, 28.0f };
    const juce::Point<float> away{ 90.0f, 55.0f };
    // Declared before the button so that it is destroyed after it. The window doesn't own the
    // button, which takes itself off its parent as it dies.
    kavrel::test::HeadlessWindow window;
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
    EXPECT_FALSE (button.getToggleState()) << "a new button should show the effect processing";
}

TEST (LogoBypassButtonTest, ClickToggles)
{
    // A button without its picture draws nothing but must still take clicks, or the effect could
    // not be bypassed from it.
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

    // The snapshot goes through the component's own painting, so the highlighted flag comes from
    // the mouse events the window delivered rather than being passed in by the test.
    const auto glowAtCentre = [&rig]
    { return rig.button.createComponentSnapshot (rig.button.getLocalBounds()).getPixelAt (23, 18).getAlpha(); };

    rig.moveMouse (rig.away);
    EXPECT_NEAR (glowAtCentre(), 0x52, 3) << "away from the mouse the glow should be soft";
    rig.moveMouse (rig.centre);
    EXPECT_NEAR (glowAtCentre(), 0x8c, 3) << "under the mouse the glow should brighten";
}

TEST (LogoBypassButtonTest, FollowsAndMovesTheHostsBypassParameter)
{
    KavrelProcessor processor;
    auto* bypass = processor.apvts.getParameter (ParamIDs::bypass);
    ASSERT_NE (bypass, nullptr);

    ButtonOnScreen rig;
    rig.button.logo = clearLogo();
    // Declared last so that it is destroyed first, while the processor and the button it listens
    // to both still exist.
    juce::AudioProcessorValueTreeState::ButtonAttachment attachment (processor.apvts, ParamIDs::bypass, rig.button);

    // Normalised value, 1 for on. The button is read straight afterwards, with no message loop in
    // between, so the attachment has to pass the change on within this call.
    bypass->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (rig.button.getToggleState()) << "switching bypass on in the host should show the logo bypassed";
    EXPECT_GT (countBadgeInk (rig.button.createComponentSnapshot (rig.button.getLocalBounds()), 25, 36), 20)
        << "switching bypass on in the host should bring up the BYPASS badge";

    rig.click();
    EXPECT_EQ (bypass->getValue(), 0.0f) << "clicking the logo should resume the effect in the host";
    rig.click();
    EXPECT_EQ (bypass->getValue(), 1.0f) << "clicking the logo again should bypass the effect in the host";
}
