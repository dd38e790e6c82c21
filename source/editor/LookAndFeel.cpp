/*
 * Paints the plug-in's controls in gold on dark. The constructor sets the default colours, JUCE
 * calls the overridden hooks for buttons, boxes, menus, text editors and sliders, and components
 * call the remaining const methods themselves for panels, dividers, focus outlines and step LEDs.
 * The file-local helpers hold the shapes that the slider hooks draw, after those hooks have turned
 * JUCE's values into geometry. Nothing is remembered between paints: what is drawn follows from
 * the arguments, the component's own state and colours, and the optional knob filmstrip.
 */
#include "editor/LookAndFeel.h"

namespace
{
// The knob arcs leave a gap at the bottom: from just past 7 o'clock round to just before 5 o'clock.
const auto arcStartAngle = juce::degreesToRadians (215.0f);
// JUCE measures angles clockwise from 12 o'clock, so the arc ends at 215 + 289.8 = 504.8, that is
// 144.8 degrees, and 70.2 degrees stay open at the bottom.
const auto arcSweepAngle = juce::degreesToRadians (289.8f);

// The rounded corners of a step's slot.
constexpr float stepSlotCornerSize = 4.0f;

// The rounded corners of the boxes: combo boxes and the text box that stands in for one.
constexpr float boxCornerSize = 5.0f;

// The focus outline's corners follow the boxes' and buttons', two pixels further out.
constexpr float focusOutlineCornerSize = boxCornerSize + 2.0f;

/** What every label, the text inside the boxes, the lists they open and the text typed into a box read in. */
juce::Font boxTextFont() { return SVK::makeFont (12.0f, true, 0.12f); }

// Rounded ends reach half the thickness past the arc, so a wider stroke of the same path surrounds
// a narrower one at its tips as well.
juce::PathStrokeType roundStroke (float thickness)
{
    return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

/** The frame of a strip of `numFrames` that shows `position` (0..1), the nearest one. */
int frameIndexFor (float position, int numFrames)
{
    // Adding 0.5 before the cast rounds to the nearest frame: with 101 frames, 0.256 gives 25.6 +
    // 0.5, so frame 26. `numFrames` must be at least 1, or the limits passed to jlimit would be
    // the wrong way round.
    const auto last = numFrames - 1;
    return juce::jlimit (0, last, (int) ((float) last * juce::jlimit (0.0f, 1.0f, position) + 0.5f));
}

/** The dim track and the glowing value arc, its core shaded across `knobBox` from lower left to upper right. */
void drawKnobArcs (juce::Graphics& g, juce::Point<float> centre, float radius, float fromAngle, float toAngle,
                   float valueAngle, juce::Rectangle<float> knobBox)
{
    juce::Path track;
    // The last argument starts a new sub-path at the arc's first point, so no line leads into the
    // arc from elsewhere.
    track.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, fromAngle, toAngle, true);
    g.setColour (SVK::Col::metalDark.withAlpha (0.15f));
    g.strokePath (track, roundStroke (3.0f));

    juce::Path value;
    value.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, fromAngle, valueAngle, true);

    // Widest first, so the bright core sits on top of its own halo.
    g.setColour (SVK::Col::gold.withAlpha (0.12f));
    g.strokePath (value, roundStroke (9.0f));
    g.setColour (SVK::Col::gold.withAlpha (0.28f));
    g.strokePath (value, roundStroke (6.0f));
    g.setGradientFill (juce::ColourGradient (SVK::Col::gold, knobBox.getBottomLeft(), SVK::Col::goldBright,
                                             knobBox.getTopRight(), false));
    g.strokePath (value, roundStroke (3.0f));
}

/** The dark slot with its outline and, from `barTop` down, the gold bar; the playing step's glows and is brighter. */
void drawStepBar (juce::Graphics& g, juce::Rectangle<int> slot, float barTop, bool isCurrent)
{
    const auto left = (float) slot.getX();
    const auto top = (float) slot.getY();
    const auto w = (float) slot.getWidth();
    const auto h = (float) slot.getHeight();

    g.setColour (SVK::Col::bg);
    g.fillRoundedRectangle (left, top, w, h, stepSlotCornerSize);

    // Half a pixel in, the 1 pixel stroke falls on whole pixels inside the slot; the size is held
    // at zero for slots smaller than that. The other outlines below are inset the same way.
    g.setColour (SVK::Col::metalDark.withAlpha (0.18f));
    g.drawRoundedRectangle (left + 0.5f, top + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f),
                            stepSlotCornerSize, 1.0f);

    // A closed step, and a slider too narrow for a bar, show only the empty slot.
    const auto barHeight = top + h - barTop - 2.0f;
    const auto barLeft = left + 2.0f;
    const auto barWidth = w - 4.0f;

    // The bar keeps 2 pixels off the slot's sides and bottom, but not its top. In a slot 40 wide
    // and 100 high at y = 0, a `barTop` of 50 gives a bar of 36 by 48, and from 97 down the height
    // is 1 or less and nothing is drawn.
    if (barHeight <= 1.0f || barWidth <= 0.0f)
        return;

    auto barTopColour = SVK::Col::goldBright.withMultipliedBrightness (0.9f);
    auto barBottomColour = SVK::Col::gold.darker (0.35f);

    if (isCurrent)
    {
        // The glow goes down before the bar, which covers its middle. It is 3 pixels larger on
        // each side while the bar is inset by 2, so it passes the slot's sides and bottom by 1
        // pixel.
        g.setColour (SVK::Col::goldBright.withAlpha (0.3f));
        g.fillRoundedRectangle (barLeft - 3.0f, barTop - 3.0f, barWidth + 6.0f, barHeight + 6.0f, 5.0f);
        barTopColour = SVK::Col::goldBright;
        barBottomColour = SVK::Col::gold;
    }

    // The gradient spans the bar, not the slot, so even a short bar runs through both colours.
    g.setGradientFill (juce::ColourGradient::vertical (barTopColour, barTop, barBottomColour, barTop + barHeight));
    g.fillRoundedRectangle (barLeft, barTop, barWidth, barHeight, 3.0f);

    // A thin light edge marks the level at the top of the bar.
    g.setColour (SVK::Col::metalLight.withAlpha (0.55f));
    g.fillRoundedRectangle (barLeft, barTop, barWidth, 2.0f, 1.0f);
}
} // namespace

//==============================================================================
namespace SVK
{
// The kerning is a proportion of the font's height: 0.12 at height 12 adds 1.44 pixels between
// characters.
juce::Font makeFont (float height, bool bold, float extraKerning)
{
    return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain).withExtraKerningFactor (extraKerning);
}

//==============================================================================
LookAndFeel::LookAndFeel()
{
    // These are fallbacks: findColour() on a component returns them unless that component has set
    // a colour of its own. Code below that reads `Col` directly is not affected by such a setting.
    setColour (juce::Slider::textBoxTextColourId, Col::text);
    // With no outline and no background, a slider's value box shows as bare text.
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::textColourId, Col::text);
    setColour (juce::ComboBox::backgroundColourId, Col::bg);
    setColour (juce::ComboBox::textColourId, Col::text);
    setColour (juce::ComboBox::outlineColourId, Col::metalDark.withAlpha (0.6f));
    setColour (juce::ComboBox::arrowColourId, Col::gold);
    setColour (juce::PopupMenu::backgroundColourId, Col::panel);
    setColour (juce::PopupMenu::textColourId, Col::text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Col::gold);
    setColour (juce::PopupMenu::highlightedTextColourId, Col::bg);
    // The FACTORY and USER headings read like the captions over the boxes.
    setColour (juce::PopupMenu::headerTextColourId, Col::metalDark);
    setColour (juce::TextButton::buttonColourId, Col::bg);
    setColour (juce::TextButton::textColourOffId, Col::text);
    setColour (juce::TextButton::textColourOnId, Col::bg);
    setColour (juce::TextEditor::backgroundColourId, Col::bg);
    setColour (juce::TextEditor::textColourId, Col::text);
    setColour (juce::TextEditor::highlightColourId, Col::gold.withAlpha (0.5f));
    setColour (juce::TextEditor::highlightedTextColourId, Col::text);
    setColour (juce::TextEditor::outlineColourId, Col::gold.withAlpha (0.6f));
    setColour (juce::TextEditor::focusedOutlineColourId, Col::goldBright);
    setColour (juce::CaretComponent::caretColourId, Col::goldBright);
    setColour (juce::BubbleComponent::backgroundColourId, Col::panel);
    setColour (juce::BubbleComponent::outlineColourId, Col::gold);
}

//==============================================================================
void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                        bool isHighlighted, bool isDown)
{
    // The fill and the outline share this inset rectangle, so their edges and corners coincide.
    const juce::Rectangle<float> face (0.5f, 0.5f, juce::jmax ((float) button.getWidth() - 1.0f, 0.0f),
                                       juce::jmax ((float) button.getHeight() - 1.0f, 0.0f));
    const auto cornerSize = 5.0f;

    // A press wins over hovering. A button may also pass its toggle state as `isDown`, as the
    // transport strip's play button does, and then keeps the gold face while it is on.
    if (isDown)
        g.setGradientFill (juce::ColourGradient::vertical (Col::goldBright, face.getY(), Col::gold, face.getBottom()));
    else
        g.setColour (isHighlighted ? Col::gold.withAlpha (0.22f) : Col::bg);

    g.fillRoundedRectangle (face, cornerSize);

    g.setColour (isDown || isHighlighted ? Col::gold : Col::metalDark.withAlpha (0.6f));
    g.drawRoundedRectangle (face, cornerSize, 1.0f);
}

void LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool isDown)
{
    g.setFont (buttonFont());
    // Dark on the pressed gold face, light on every other.
    g.setColour (isDown ? Col::bg : Col::text);
    // Text too long for the button is cut short with an ellipsis.
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

//==============================================================================
void LookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto w = (float) width;
    const auto h = (float) height;

    // The fill and the unfocused outline come from the box, so a single box can be recoloured; the
    // focused outline and the arrow stay gold.
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, boxCornerSize);

    g.setColour (box.hasKeyboardFocus (false) ? Col::gold : box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), boxCornerSize, 1.0f);

    juce::Path arrow;
    // A triangle 8 wide and 5 high, pointing down, 12 pixels from the right edge. In a box of 100
    // by 24 its corners are (80, 10), (88, 10) and (84, 15).
    arrow.addTriangle (w - 20.0f, h / 2.0f - 2.0f, w - 12.0f, h / 2.0f - 2.0f, w - 16.0f, h / 2.0f + 3.0f);
    g.setColour (Col::gold);
    g.fillPath (arrow);
}

juce::Font LookAndFeel::getComboBoxFont (juce::ComboBox&) { return makeFont (14.0f, true, 0.0f); }

// Captions, knob value boxes and the text inside combo boxes all read alike, whatever font the label carries.
juce::Font LookAndFeel::getLabelFont (juce::Label&) { return boxTextFont(); }

//==============================================================================
juce::Font LookAndFeel::getPopupMenuFont() { return boxTextFont(); }

void LookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    // The menu borrows the combo box's outline colour, so an opened list matches the box it
    // belongs to. Both colours are this look's own, not those of a component.
    g.setColour (findColour (juce::ComboBox::outlineColourId));
    g.drawRect (0, 0, width, height);
}

//==============================================================================
void LookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, boxCornerSize);
}

void LookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // A disabled editor has its background but no outline.
    if (!editor.isEnabled())
        return;

    // A read-only editor can take the focus, for instance to copy from it, but keeps the plain
    // outline because nothing can be typed there.
    const auto typing = editor.hasKeyboardFocus (true) && !editor.isReadOnly();
    g.setColour (
        editor.findColour (typing ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax ((float) width - 1.0f, 0.0f),
                            juce::jmax ((float) height - 1.0f, 0.0f), boxCornerSize, 1.0f);
}

juce::Font LookAndFeel::getTextEditorFont (juce::TextEditor&) const { return boxTextFont(); }

//==============================================================================
void LookAndFeel::drawPanelBackground (juce::Graphics& g, juce::Rectangle<float> area, const juce::Image& texture) const
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    // The base gradient is laid from y = 0 to the area's height and fillAll() covers the whole
    // clip region, not just `area`; the layers after it stay within `area`.
    g.setGradientFill (juce::ColourGradient (Col::bg, 0.0f, 0.0f, Col::panel, 0.0f, h, false));
    g.fillAll();

    // Without a texture the gradient is the whole background: the vignette and the frame lines are
    // left out too.
    if (!texture.isValid())
        return;

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // Stretched to both sides of the area, so the texture's proportions are not kept.
    g.drawImage (texture, area, juce::RectanglePlacement::stretchToFit);

    // A vignette, clear at the centre and darker outwards. For an area 400 high at y = 0 the
    // radius is 200 + 100 = 300, so the middle of the top edge gets two thirds of the full 0.55,
    // about 0.37, and anything further out than 300 gets all of it.
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, x + w / 2.0f, y + h / 2.0f,
                                             juce::Colours::black.withAlpha (0.55f), x + w / 2.0f, -h / 4.0f, true));
    g.fillRect (area);

    // Two nested frame lines, light outside and dark inside. Each size shrinks by twice its inset,
    // 3 for 1.5 and 9 for 4.5, which keeps both centred.
    g.setColour (Col::metalLight.withAlpha (0.18f));
    g.drawRoundedRectangle (x + 1.5f, y + 1.5f, juce::jmax (w - 3.0f, 0.0f), juce::jmax (h - 3.0f, 0.0f), 6.0f, 1.5f);
    g.setColour (juce::Colours::black.withAlpha (0.8f));
    g.drawRoundedRectangle (x + 4.5f, y + 4.5f, juce::jmax (w - 9.0f, 0.0f), juce::jmax (h - 9.0f, 0.0f), 4.0f, 1.5f);
}

void LookAndFeel::drawSectionPanel (juce::Graphics& g, juce::Rectangle<float> area) const
{
    // Translucent, so the background drawn earlier shows through the panel.
    g.setColour (juce::Colours::black.withAlpha (0.38f));
    g.fillRoundedRectangle (area, 8.0f);

    g.setGradientFill (juce::ColourGradient (Col::metalLight.withAlpha (0.35f), area.getTopLeft(),
                                             Col::metalDark.withAlpha (0.10f), area.getBottomRight(), false));
    g.drawRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f, juce::jmax (area.getWidth() - 1.0f, 0.0f),
                            juce::jmax (area.getHeight() - 1.0f, 0.0f), 8.0f, 1.0f);

    // A dark groove with a faint lit edge below it, as if the panel were recessed into the metal.
    g.setColour (juce::Colours::black.withAlpha (0.85f));
    // Both strips start and stop 8 pixels in, the corner radius, so they cover only the straight
    // part of the top edge.
    g.fillRect (area.getX() + 8.0f, area.getY(), area.getWidth() - 16.0f, 2.0f);
    g.setColour (Col::metalLight.withAlpha (0.10f));
    g.fillRect (area.getX() + 8.0f, area.getY() + 2.0f, area.getWidth() - 16.0f, 1.0f);
}

void LookAndFeel::drawGoldDivider (juce::Graphics& g, float left, float right, float y) const
{
    // The ends are gold with no alpha rather than transparent black, so the line fades without
    // darkening. The copy for the glow is taken before the middle colour is added, so that each
    // gradient gets its own.
    juce::ColourGradient line (Col::gold.withAlpha (0.0f), left, y, Col::gold.withAlpha (0.0f), right, y, false);
    auto glow = line;
    line.addColour (0.5, Col::goldBright);
    glow.addColour (0.5, Col::gold.withAlpha (0.25f));

    g.setGradientFill (line);
    g.fillRect (left, y, right - left, 1.5f);
    g.setGradientFill (glow);
    // The glow is 7 pixels high, from y - 3 to y + 4, around a line from y to y + 1.5. A caller
    // near an edge loses whatever part falls outside its clip region.
    g.fillRect (left, y - 3.0f, right - left, 7.0f);
}

void LookAndFeel::drawFocusOutline (juce::Graphics& g, juce::Rectangle<float> bounds) const
{
    // Two pixels out, so that it clears the control's own outline and fits the 4 pixel gap between bars.
    g.setColour (Col::gold);
    // The line lies outside `bounds`, so `g` must reach beyond the control; a context clipped to
    // the control itself would cut it off.
    g.drawRoundedRectangle (bounds.expanded (2.0f), focusOutlineCornerSize, 1.0f);
}

void LookAndFeel::drawStepLed (juce::Graphics& g, juce::Rectangle<float> led, bool isPlaying, bool isActive) const
{
    // The playing state wins: a playing LED is lit even if `isActive` is false.
    if (isPlaying)
    {
        g.setColour (Col::goldBright.withAlpha (0.35f));
        // The halo reaches 3 pixels past the LED, so a caller that repaints only the LED's area
        // has to add at least that much, as the step grid does with 4.
        g.fillRoundedRectangle (led.expanded (3.0f), 4.0f);
        g.setColour (Col::goldBright);
    }
    else
    {
        g.setColour (Col::metalDark.withAlpha (isActive ? 0.45f : 0.12f));
    }

    g.fillRoundedRectangle (led, 2.5f);
}

//==============================================================================
void LookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                    juce::Slider& slider)
{
    // The other linear styles keep JUCE's own drawing.
    if (style != juce::Slider::LinearBarVertical)
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                                slider);
        return;
    }

    // A slider that was never marked has no such property; the empty value converts to false, so
    // its bar is drawn as not playing.
    const bool isCurrent = slider.getProperties()[currentStepProperty];
    // `sliderPos` is the pixel position of the value, with the highest at the top. The limit keeps
    // it inside the slot, and at the slot's bottom drawStepBar() leaves the slot empty.
    drawStepBar (g, { x, y, width, height }, juce::jlimit ((float) y, (float) y + (float) height, sliderPos),
                 isCurrent);
}

void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                    float startAngle, float endAngle, juce::Slider&)
{
    // The knob sits in the largest square that leaves 4 pixels on every side.
    const auto innerWidth = juce::jmax ((float) width - 8.0f, 0.0f);
    const auto innerHeight = juce::jmax ((float) height - 8.0f, 0.0f);
    const auto size = juce::jmin (innerWidth, innerHeight);
    const juce::Point<float> centre ((float) x + 4.0f + innerWidth / 2.0f, (float) y + 4.0f + innerHeight / 2.0f);

    // The knob is 86 % of the square, which leaves room for the arcs around it. A slider of 80 by
    // 100 gives a square of 72 centred at (40, 50), a margin of 5.04 and a knob of 61.92.
    const auto margin = 0.07f * size;
    const auto knobSize = juce::jmax (size - 2.0f * margin, 0.0f);
    const juce::Rectangle<float> knobBox (centre.x - size / 2.0f + margin, centre.y - size / 2.0f + margin, knobSize,
                                          knobSize);

    // A soft shadow a little below the knob, as if lit from above.
    const auto shadowSize = juce::jmax (knobSize + 0.1f * size, 0.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.65f), centre,
                                             juce::Colours::transparentBlack,
                                             { centre.x, centre.y + 0.6f * shadowSize }, true));
    // The ellipse moves down 3 pixels but its gradient stays on the knob's centre. For a knob of
    // 61.92 the shadow is 69.12 wide and shows 6.6 pixels below the knob but only 0.6 above it.
    g.fillEllipse (centre.x - shadowSize / 2.0f, centre.y + 3.0f - shadowSize / 2.0f, shadowSize, shadowSize);

    // The widest halo stroke, 9 pixels, reaches 4.5 past this radius, so 3.5 past the square, and
    // just fits the 4 pixels left around it.
    const auto radius = size / 2.0f - 1.0f;

    if (!knobFilmstrip.isValid())
    {
        // With no filmstrip the arcs alone make up the knob, and they follow the angles set on the
        // slider.
        drawKnobArcs (g, centre, radius, startAngle, endAngle, startAngle + position * (endAngle - startAngle),
                      knobBox);
        return;
    }

    // The strip is a column of square frames, so its width is also the height of a frame: 64 by
    // 6464 holds 101. A partial frame at the end is ignored, and an image less high than wide
    // counts as one frame.
    const auto frameSize = knobFilmstrip.getWidth();
    const auto numFrames = juce::jmax (1, knobFilmstrip.getHeight() / frameSize);
    const auto frame = frameIndexFor (position, numFrames);

    // Copies one square out of the strip, scaled to the knob; frame 26 of a strip 64 wide starts
    // at y = 1664. The arcs come after it so that their halo lies over the picture.
    g.drawImage (knobFilmstrip, (int) knobBox.getX(), (int) knobBox.getY(), (int) knobBox.getWidth(),
                 (int) knobBox.getHeight(), 0, frame * frameSize, frameSize, frameSize);

    // The frames are drawn for this fixed sweep, so the arcs follow it rather than the slider's own angles.
    drawKnobArcs (g, centre, radius, arcStartAngle, arcStartAngle + arcSweepAngle,
                  arcStartAngle + position * arcSweepAngle, knobBox);
}
} // namespace SVK
