/*
 * Sets the colours and paints the parts that frame the editor: menu bar, tick boxes, toggle
 * buttons and a banner. The constructor fills the colour table that JUCE's own drawing and the
 * toggle button's text read, while the other paint methods here take the palette directly. The
 * menu bar methods depend on one another: the width is measured with the same font and capitals
 * that the item is painted with. A toggle button passes its box on to the tick box method, so both
 * look alike.
 */
#include "formats/StandaloneLook.h"

namespace kavrel
{
namespace
{
// Space left and right of a menu bar item's text.
constexpr int menuBarItemPadding = 14;
} // namespace

// These entries serve components that set no colour of their own, since JUCE asks the component
// first and the look after it.
StandaloneLookAndFeel::StandaloneLookAndFeel()
{
    // The windows' faces (the main window around the editor, the settings dialog) and the dialog's lists.
    setColour (juce::ResizableWindow::backgroundColourId, SVK::Col::panel);
    setColour (juce::DocumentWindow::textColourId, SVK::Col::text);
    setColour (juce::ListBox::backgroundColourId, SVK::Col::bg);
    setColour (juce::ListBox::outlineColourId, SVK::Col::metalDark.withAlpha (0.6f));
    setColour (juce::ListBox::textColourId, SVK::Col::text);
    setColour (juce::ToggleButton::textColourId, SVK::Col::text);
    setColour (juce::ToggleButton::tickColourId, SVK::Col::gold);
    setColour (juce::ToggleButton::tickDisabledColourId, SVK::Col::metalDark.withAlpha (0.4f));
    setColour (juce::ScrollBar::thumbColourId, SVK::Col::gold.withAlpha (0.6f));
    setColour (juce::Slider::thumbColourId, SVK::Col::gold);
    setColour (juce::Slider::trackColourId, SVK::Col::gold.withAlpha (0.5f));
    setColour (juce::Slider::backgroundColourId, SVK::Col::bg);
    setColour (juce::TextButton::buttonOnColourId, SVK::Col::gold);
    setColour (juce::AlertWindow::backgroundColourId, SVK::Col::panel);
    setColour (juce::AlertWindow::textColourId, SVK::Col::text);
    setColour (juce::AlertWindow::outlineColourId, SVK::Col::gold);
}

//==============================================================================
void StandaloneLookAndFeel::drawMenuBarBackground (juce::Graphics& g, int width, int height, bool,
                                                   juce::MenuBarComponent&)
{
    g.fillAll (SVK::Col::bg);
    // Drawn after the fill, which would cover it, and one pixel up from the height: a bar 24 high
    // has its line at y = 23.
    drawGoldDivider (g, 0.0f, static_cast<float> (width), static_cast<float> (height) - 1.0f);
}

void StandaloneLookAndFeel::drawMenuBarItem (juce::Graphics& g, int width, int height, int,
                                             const juce::String& itemText, bool isMouseOverItem, bool isMenuOpen, bool,
                                             juce::MenuBarComponent& bar)
{
    // The face leaves a gap to its neighbours and to the bar's edges: an item of 60 by 24 gets one
    // of 56 by 18 at (2, 3).
    const auto face = juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height))
                          .reduced (2.0f, 3.0f);

    // An open menu goes before the mouse, so an item that is both shows the solid gold face
    // without the outline.
    if (isMenuOpen)
    {
        g.setGradientFill (
            juce::ColourGradient::vertical (SVK::Col::goldBright, face.getY(), SVK::Col::gold, face.getBottom()));
        g.fillRoundedRectangle (face, 4.0f);
    }
    else if (isMouseOverItem)
    {
        g.setColour (SVK::Col::gold.withAlpha (0.22f));
        g.fillRoundedRectangle (face, 4.0f);
        g.setColour (SVK::Col::gold);
        // Half a pixel inwards keeps the one pixel stroke inside the filled face.
        g.drawRoundedRectangle (face.reduced (0.5f), 4.0f, 1.0f);
    }

    // Dark text is needed on the gold face of an open item; the translucent hover face keeps the
    // light text.
    g.setColour (isMenuOpen ? SVK::Col::bg : SVK::Col::text);
    // The index can be 0 for every item because getMenuBarFont ignores it; a font that differs by
    // item would need the real one here and in getMenuBarItemWidth.
    g.setFont (getMenuBarFont (bar, 0, itemText));
    g.drawFittedText (itemText.toUpperCase(), 0, 0, width, height, juce::Justification::centred, 1);
}

juce::Font StandaloneLookAndFeel::getMenuBarFont (juce::MenuBarComponent&, int, const juce::String&)
{
    return SVK::buttonFont();
}

int StandaloneLookAndFeel::getMenuBarItemWidth (juce::MenuBarComponent&, int, const juce::String& itemText)
{
    // Measured in capitals because drawMenuBarItem paints capitals, which are mostly wider. A text
    // 50.4 wide gives 50 + 2 * 14 = 78.
    return juce::roundToInt (SVK::buttonFont().getStringWidthFloat (itemText.toUpperCase())) + 2 * menuBarItemPadding;
}

juce::Component* StandaloneLookAndFeel::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    // The cast gives null for a missing target as well as for another kind of component, so those
    // menus keep the parent the base class chooses.
    if (auto* bar = dynamic_cast<juce::MenuBarComponent*> (options.getTargetComponent()))
        return bar->getTopLevelComponent();

    return SVK::LookAndFeel::getParentComponentForMenuOptions (options);
}

//==============================================================================
void StandaloneLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w,
                                         float h, bool ticked, bool isEnabled, bool isMouseOverButton, bool)
{
    const auto box = juce::Rectangle<float> (x, y, w, h).reduced (0.5f);
    g.setColour (SVK::Col::bg);
    g.fillRoundedRectangle (box, 3.0f);
    // Passing false counts focus on the component itself, not on one of its children.
    g.setColour (isMouseOverButton || component.hasKeyboardFocus (false) ? SVK::Col::gold
                                                                         : SVK::Col::metalDark.withAlpha (0.6f));
    g.drawRoundedRectangle (box, 3.0f, 1.0f);

    if (!ticked)
        return;

    // The inset comes from the width alone and so expects a square box. A size of 16 leaves a box
    // of 15, an inset of 3.3 and a tick 8.4 wide, whose low point lies about 3.2 from its left.
    const auto tick = box.reduced (box.getWidth() * 0.22f);
    juce::Path mark;
    mark.startNewSubPath (tick.getX(), tick.getCentreY());
    mark.lineTo (tick.getX() + tick.getWidth() * 0.38f, tick.getBottom());
    mark.lineTo (tick.getRight(), tick.getY());
    g.setColour (isEnabled ? SVK::Col::gold : SVK::Col::metalDark.withAlpha (0.4f));
    g.strokePath (mark, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void StandaloneLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton,
                                              bool isButtonDown)
{
    // The box shrinks with low buttons to keep two pixels above and below: a height of 24 gives 16
    // at y = 4, a height of 18 gives 14 at y = 2.
    const auto boxSize = juce::jmin (16.0f, static_cast<float> (button.getHeight()) - 4.0f);
    const auto boxTop = (static_cast<float> (button.getHeight()) - boxSize) * 0.5f;

    drawTickBox (g, button, 4.0f, boxTop, boxSize, boxSize, button.getToggleState(), button.isEnabled(),
                 isMouseOverButton, isButtonDown);

    // Multiplying keeps any transparency the colour already has, where a fixed alpha would replace
    // it.
    g.setColour (
        button.findColour (juce::ToggleButton::textColourId).withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    g.setFont (SVK::makeFont (12.0f, true, 0.05f));
    // The box starts at x = 4, so the 10 leaves 6 pixels between box and text: a box of 16 ends at
    // 20 and the text starts at 26.
    const auto textLeft = juce::roundToInt (boxSize) + 10;
    g.drawFittedText (button.getButtonText(), textLeft, 0, button.getWidth() - textLeft - 2, button.getHeight(),
                      juce::Justification::centredLeft, 1);
}

//==============================================================================
void StandaloneLookAndFeel::drawInputMutedBanner (juce::Graphics& g, juce::Rectangle<int> area) const
{
    // Gradient and line are placed by the area's own edges, not from zero, so the banner may lie
    // anywhere in the component.
    const auto bounds = area.toFloat();
    g.setGradientFill (
        juce::ColourGradient::vertical (SVK::Col::panel, bounds.getY(), SVK::Col::bg, bounds.getBottom()));
    g.fillRect (bounds);
    drawGoldDivider (g, bounds.getX(), bounds.getRight(), bounds.getBottom() - 1.0f);
}
} // namespace kavrel
