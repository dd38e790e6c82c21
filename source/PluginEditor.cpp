#include "PluginEditor.h"

namespace
{
// The knob arcs leave a gap at the bottom: from just past 7 o'clock round to just before 5 o'clock.
const auto arcStartAngle = juce::degreesToRadians (215.0f);
const auto arcSweepAngle = juce::degreesToRadians (289.8f);

// The step grid marks the playing step with this component property.
const juce::Identifier currentStepProperty{ "current" };

const juce::Colour bypassRed{ 0xffcc2222 };

juce::PathStrokeType roundStroke (float thickness)
{
    return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

/** The frame of a strip of `numFrames` that shows `position` (0..1), the nearest one. */
int frameIndexFor (float position, int numFrames)
{
    const auto last = numFrames - 1;
    return juce::jlimit (0, last, (int) ((float) last * juce::jlimit (0.0f, 1.0f, position) + 0.5f));
}

/** The dim track and the glowing value arc, its core shaded across `knobBox` from lower left to upper right. */
void drawKnobArcs (juce::Graphics& g, juce::Point<float> centre, float radius, float fromAngle, float toAngle,
                   float valueAngle, juce::Rectangle<float> knobBox)
{
    juce::Path track;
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
} // namespace

//==============================================================================
namespace SVK
{
juce::Font makeFont (float height, bool bold, float extraKerning)
{
    return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain).withExtraKerningFactor (extraKerning);
}

//==============================================================================
LookAndFeel::LookAndFeel()
{
    setColour (juce::Slider::textBoxTextColourId, Col::text);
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

LookAndFeel::~LookAndFeel() = default;

//==============================================================================
void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                        bool isHighlighted, bool isDown)
{
    const juce::Rectangle<float> face (0.5f, 0.5f, juce::jmax ((float) button.getWidth() - 1.0f, 0.0f),
                                       juce::jmax ((float) button.getHeight() - 1.0f, 0.0f));
    const auto cornerSize = 5.0f;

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
    g.setFont (makeFont (13.0f, true, 0.05f));
    // Dark on the pressed gold face, light on every other.
    g.setColour (isDown ? Col::bg : Col::text);
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

//==============================================================================
void LookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto w = (float) width;
    const auto h = (float) height;
    const auto cornerSize = 5.0f;

    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, cornerSize);

    g.setColour (box.hasKeyboardFocus (false) ? Col::gold : box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), cornerSize, 1.0f);

    juce::Path arrow;
    arrow.addTriangle (w - 20.0f, h / 2.0f - 2.0f, w - 12.0f, h / 2.0f - 2.0f, w - 16.0f, h / 2.0f + 3.0f);
    g.setColour (Col::gold);
    g.fillPath (arrow);
}

juce::Font LookAndFeel::getComboBoxFont (juce::ComboBox&) { return makeFont (14.0f, true, 0.0f); }

// Captions, knob value boxes and the text inside combo boxes all read alike, whatever font the label carries.
juce::Font LookAndFeel::getLabelFont (juce::Label&) { return makeFont (12.0f, true, 0.12f); }

//==============================================================================
void LookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                    juce::Slider& slider)
{
    if (style != juce::Slider::LinearBarVertical)
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                                slider);
        return;
    }

    const bool isCurrent = slider.getProperties()[currentStepProperty];
    const auto left = (float) x;
    const auto top = (float) y;
    const auto w = (float) width;
    const auto h = (float) height;

    g.setColour (Col::bg);
    g.fillRoundedRectangle (left, top, w, h, 4.0f);

    g.setColour (Col::metalDark.withAlpha (0.18f));
    g.drawRoundedRectangle (left + 0.5f, top + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 4.0f,
                            1.0f);

    const auto barTop = juce::jlimit (top, top + h, sliderPos);
    const auto barHeight = top + h - barTop - 2.0f;
    const auto barLeft = left + 2.0f;
    const auto barWidth = w - 4.0f;

    // A closed step (and a slider too narrow for a bar) shows only its empty slot.
    if (barHeight <= 1.0f || barWidth <= 0.0f)
        return;

    auto barTopColour = Col::goldBright.withMultipliedBrightness (0.9f);
    auto barBottomColour = Col::gold.darker (0.35f);

    if (isCurrent)
    {
        g.setColour (Col::goldBright.withAlpha (0.3f));
        g.fillRoundedRectangle (barLeft - 3.0f, barTop - 3.0f, barWidth + 6.0f, barHeight + 6.0f, 5.0f);
        barTopColour = Col::goldBright;
        barBottomColour = Col::gold;
    }

    g.setGradientFill (juce::ColourGradient::vertical (barTopColour, barTop, barBottomColour, barTop + barHeight));
    g.fillRoundedRectangle (barLeft, barTop, barWidth, barHeight, 3.0f);

    g.setColour (Col::metalLight.withAlpha (0.55f));
    g.fillRoundedRectangle (barLeft, barTop, barWidth, 2.0f, 1.0f);
}

void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                    float startAngle, float endAngle, juce::Slider&)
{
    // The knob sits in the largest square that leaves 4 pixels on every side.
    const auto innerWidth = juce::jmax ((float) width - 8.0f, 0.0f);
    const auto innerHeight = juce::jmax ((float) height - 8.0f, 0.0f);
    const auto size = juce::jmin (innerWidth, innerHeight);
    const juce::Point<float> centre ((float) x + 4.0f + innerWidth / 2.0f, (float) y + 4.0f + innerHeight / 2.0f);

    const auto margin = 0.07f * size;
    const auto knobSize = juce::jmax (size - 2.0f * margin, 0.0f);
    const juce::Rectangle<float> knobBox (centre.x - size / 2.0f + margin, centre.y - size / 2.0f + margin, knobSize,
                                          knobSize);

    // A soft shadow a little below the knob, as if lit from above.
    const auto shadowSize = juce::jmax (knobSize + 0.1f * size, 0.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.65f), centre,
                                             juce::Colours::transparentBlack,
                                             { centre.x, centre.y + 0.6f * shadowSize }, true));
    g.fillEllipse (centre.x - shadowSize / 2.0f, centre.y + 3.0f - shadowSize / 2.0f, shadowSize, shadowSize);

    const auto radius = size / 2.0f - 1.0f;

    if (!knobFilmstrip.isValid())
    {
        drawKnobArcs (g, centre, radius, startAngle, endAngle, startAngle + position * (endAngle - startAngle),
                      knobBox);
        return;
    }

    const auto frameSize = knobFilmstrip.getWidth();
    const auto numFrames = juce::jmax (1, knobFilmstrip.getHeight() / frameSize);
    const auto frame = frameIndexFor (position, numFrames);

    g.drawImage (knobFilmstrip, (int) knobBox.getX(), (int) knobBox.getY(), (int) knobBox.getWidth(),
                 (int) knobBox.getHeight(), 0, frame * frameSize, frameSize, frameSize);

    // The frames are drawn for this fixed sweep, so the arcs follow it rather than the slider's own angles.
    drawKnobArcs (g, centre, radius, arcStartAngle, arcStartAngle + arcSweepAngle,
                  arcStartAngle + position * arcSweepAngle, knobBox);
}
} // namespace SVK

//==============================================================================
LogoBypassButton::LogoBypassButton() : juce::Button ("Bypass")
{
    setClickingTogglesState (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("Bypass: click para activar/desactivar el procesamiento");
}

LogoBypassButton::~LogoBypassButton() = default;

void LogoBypassButton::paintButton (juce::Graphics& g, bool isHighlighted, bool isDown)
{
    if (!logo.isValid())
        return;

    const auto bypassed = getToggleState();
    const auto bounds = getLocalBounds().toFloat();
    const auto aspect = (float) logo.getWidth() / (float) logo.getHeight();

    // The largest rectangle of the picture's proportions that fits, centred.
    auto picture = bounds.getWidth() / aspect > bounds.getHeight()
                       ? juce::Rectangle<float> (aspect * bounds.getHeight(), bounds.getHeight())
                       : juce::Rectangle<float> (bounds.getWidth(), bounds.getWidth() / aspect);
    picture.setPosition (bounds.getX() + bounds.getWidth() / 2.0f - picture.getWidth() / 2.0f,
                         bounds.getY() + bounds.getHeight() / 2.0f - picture.getHeight() / 2.0f);

    // Pressed, the monogram sinks a little into the panel about its own centre.
    if (isDown)
        picture = { picture.getX() + 1.0f, picture.getY() + 1.0f, juce::jmax (picture.getWidth() - 2.0f, 0.0f),
                    juce::jmax (picture.getHeight() - 2.0f, 0.0f) };

    juce::Graphics::ScopedSaveState savedState (g);
    g.reduceClipRegion (getLocalBounds());

    const auto centre = picture.getCentre();
    const juce::Rectangle<float> glowArea (picture.getX() - 8.0f, picture.getY() - 8.0f,
                                           juce::jmax (picture.getWidth() + 16.0f, 0.0f),
                                           juce::jmax (picture.getHeight() + 16.0f, 0.0f));
    const auto glowColour = bypassed ? bypassRed.withAlpha (isHighlighted ? 0.35f : 0.18f)
                                     : SVK::Col::goldBright.withAlpha (isHighlighted ? 0.55f : 0.32f);
    g.setGradientFill (juce::ColourGradient (glowColour, centre, juce::Colours::transparentBlack,
                                             { centre.x, centre.y + 0.9f * picture.getHeight() }, true));
    g.fillEllipse (glowArea);

    g.setOpacity (bypassed ? 0.35f : 1.0f);
    g.drawImage (logo, picture, juce::RectanglePlacement::centred);
    g.setOpacity (1.0f);

    if (!bypassed)
        return;

    const auto stripHeight = juce::jmin (bounds.getHeight(), 11.0f);
    const auto strip = bounds.withTop (bounds.getBottom() - stripHeight);

    g.setColour (juce::Colours::black.withAlpha (0.65f));
    g.fillRoundedRectangle (strip.getX() + 1.0f, strip.getY() + 1.0f, juce::jmax (strip.getWidth() - 2.0f, 0.0f),
                            juce::jmax (strip.getHeight() - 2.0f, 0.0f), 2.0f);

    g.setColour (SVK::Col::goldBright);
    g.setFont (SVK::makeFont (8.5f, true, 0.15f));
    g.drawText ("BYPASS", strip, juce::Justification::centred, true);
}
