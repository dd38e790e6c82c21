#include "editor/LogoBypassButton.h"

#include "editor/LookAndFeel.h"

namespace kavrel
{
namespace
{
const juce::Colour bypassRed{ 0xffcc2222 };
} // namespace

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

    // The glow dies away a pixel inside the button's edges, so that no edge of it shows against the panel, and
    // it fades into its own colour rather than into black, which would leave a dark rim.
    const auto centre = picture.getCentre();
    const auto radiusX = juce::jmin (centre.x - bounds.getX(), bounds.getRight() - centre.x) - 1.0f;
    const auto radiusY = juce::jmin (centre.y - bounds.getY(), bounds.getBottom() - centre.y) - 1.0f;
    const auto glowColour = bypassed ? bypassRed.withAlpha (isHighlighted ? 0.35f : 0.18f)
                                     : SVK::Col::goldBright.withAlpha (isHighlighted ? 0.55f : 0.32f);

    if (radiusX > 0.0f && radiusY > 0.0f)
    {
        // A round gradient of radius 1 stretched to the ellipse.
        juce::FillType glow (
            juce::ColourGradient (glowColour, 0.0f, 0.0f, glowColour.withAlpha (0.0f), 0.0f, 1.0f, true));
        glow.transform = juce::AffineTransform::scale (radiusX, radiusY).translated (centre);
        g.setFillType (glow);
        g.fillEllipse (centre.x - radiusX, centre.y - radiusY, 2.0f * radiusX, 2.0f * radiusY);
    }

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
} // namespace kavrel
