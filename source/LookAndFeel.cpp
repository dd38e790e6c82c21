#include "LookAndFeel.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace
{
// The knob arcs leave a gap at the bottom: from just past 7 o'clock round to just before 5 o'clock.
const auto arcStartAngle = juce::degreesToRadians (215.0f);
const auto arcSweepAngle = juce::degreesToRadians (289.8f);

// The playing step's glow reaches 3 pixels beyond its bar, so a kept step bar has that much room round its slot
// where it may be seen; inside a slider, clipped to the slider, one pixel is all that shows.
constexpr int stepBarMargin = 3;
constexpr int stepBarMarginInSlider = 1;

// The rounded corners of a step's slot, the only part of it that is not opaque.
constexpr int stepSlotCornerSize = 4;

// Every step of a pattern whose levels all differ, playing and not, with room to spare while a bar is dragged;
// beyond that the bar drawn longest ago makes way.
constexpr size_t maxKeptStepBars = 48;

// Bars are drawn in their places on an image as large as the window before they are kept; a bar whose place
// would need a larger image than this (16 MB) is drawn directly instead.
constexpr juce::int64 maxStepBarScratchPixels = 4096 * 1024;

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

/** Whether a bar shows above `barTop`: a closed step (and a slider too narrow for a bar) shows only its empty slot. */
bool showsStepBar (juce::Rectangle<int> slot, float barTop)
{
    const auto barHeight = (float) slot.getY() + (float) slot.getHeight() - barTop - 2.0f;
    return barHeight > 1.0f && (float) slot.getWidth() - 4.0f > 0.0f;
}

/** The dark slot with its outline and, from `barTop` down, the gold bar; the playing step's glows and is brighter. */
void drawStepBar (juce::Graphics& g, juce::Rectangle<int> slot, float barTop, bool isCurrent)
{
    const auto left = (float) slot.getX();
    const auto top = (float) slot.getY();
    const auto w = (float) slot.getWidth();
    const auto h = (float) slot.getHeight();

    g.setColour (SVK::Col::bg);
    g.fillRoundedRectangle (left, top, w, h, (float) stepSlotCornerSize);

    g.setColour (SVK::Col::metalDark.withAlpha (0.18f));
    g.drawRoundedRectangle (left + 0.5f, top + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f),
                            (float) stepSlotCornerSize, 1.0f);

    if (!showsStepBar (slot, barTop))
        return;

    const auto barHeight = top + h - barTop - 2.0f;
    const auto barLeft = left + 2.0f;
    const auto barWidth = w - 4.0f;

    auto barTopColour = SVK::Col::goldBright.withMultipliedBrightness (0.9f);
    auto barBottomColour = SVK::Col::gold.darker (0.35f);

    if (isCurrent)
    {
        g.setColour (SVK::Col::goldBright.withAlpha (0.3f));
        g.fillRoundedRectangle (barLeft - 3.0f, barTop - 3.0f, barWidth + 6.0f, barHeight + 6.0f, 5.0f);
        barTopColour = SVK::Col::goldBright;
        barBottomColour = SVK::Col::gold;
    }

    g.setGradientFill (juce::ColourGradient::vertical (barTopColour, barTop, barBottomColour, barTop + barHeight));
    g.fillRoundedRectangle (barLeft, barTop, barWidth, barHeight, 3.0f);

    g.setColour (SVK::Col::metalLight.withAlpha (0.55f));
    g.fillRoundedRectangle (barLeft, barTop, barWidth, 2.0f, 1.0f);
}

/** The components from the window down to `component` (the window itself left out), or nothing when one of
    them is transformed. */
std::optional<std::vector<const juce::Component*>> pathFromWindow (const juce::Component& component)
{
    std::vector<const juce::Component*> path;

    for (auto* c = &component; c->getParentComponent() != nullptr; c = c->getParentComponent())
    {
        if (c->isTransformed())
            return std::nullopt;

        path.insert (path.begin(), c);
    }

    return path;
}

/** Where the last of `path` lies in the window, in points. */
juce::Point<int> positionInWindow (const std::vector<const juce::Component*>& path)
{
    juce::Point<int> position;

    for (auto* component : path)
        position += component->getPosition();

    return position;
}
} // namespace

//==============================================================================
namespace SVK
{
juce::RectangleList<int> opaquePartOfStepSlot (juce::Rectangle<int> slot)
{
    juce::RectangleList<int> part (slot.reduced (stepSlotCornerSize, 0));
    part.add (slot.reduced (0, stepSlotCornerSize));
    return part;
}

juce::Font makeFont (float height, bool bold, float extraKerning)
{
    return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain).withExtraKerningFactor (extraKerning);
}

//==============================================================================
/** Step bars already drawn, each for the place and the pixel density it was drawn at. The grid
    repaints all sixteen bars at every step of the pattern, and copying a bar costs a fraction of
    filling its rounded rectangles and its gradient again. The renderer's anti-aliasing depends a
    little on where on the device a shape lies, so a bar is drawn where it will be shown, through
    the same moves of the origin as a slider's own painting, and copied from there. */
class LookAndFeel::StepBarCache
{
public:
    /** Everything a bar's pixels depend on. */
    struct Key
    {
        juce::Rectangle<int> slot;
        int margin;
        float barTop;
        bool isCurrent;
        float scale;
        /** Where the slider lies in its window, in points; none for a slider painted into a layer of its own. */
        std::optional<juce::Point<int>> placeInWindow;

        bool operator== (const Key& other) const
        {
            return slot == other.slot && margin == other.margin && barTop == other.barTop
                   && isCurrent == other.isCurrent && scale == other.scale && placeInWindow == other.placeInWindow;
        }

        /** The device pixels of the kept image, placed as the bar is shown. */
        juce::Rectangle<int> deviceArea() const
        {
            const auto area = slot.expanded (margin).toFloat() + placeInWindow.value_or (juce::Point<int>()).toFloat();
            return { juce::roundToInt (area.getX() * scale), juce::roundToInt (area.getY() * scale),
                     (int) std::ceil (area.getWidth() * scale), (int) std::ceil (area.getHeight() * scale) };
        }
    };

    /** The bar of `key` with its margin round the slot, drawn now unless it was kept; `path` leads from the
        window down to the slider. */
    const juce::Image& get (const Key& key, const std::vector<const juce::Component*>& path)
    {
        ++useCount;

        for (auto& entry : entries)
        {
            if (entry.key == key)
            {
                entry.lastUse = useCount;
                return entry.image;
            }
        }

        auto& entry = entries.size() < maxKeptStepBars
                          ? entries.emplace_back()
                          : *std::min_element (entries.begin(), entries.end(),
                                               [] (const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
        entry = { key, draw (key, path), useCount };
        return entry.image;
    }

private:
    struct Entry
    {
        Key key;
        juce::Image image;
        juce::uint64 lastUse = 0;
    };

    juce::Image draw (const Key& key, const std::vector<const juce::Component*>& path)
    {
        const auto area = key.deviceArea();

        if (scratch.getWidth() < area.getRight() || scratch.getHeight() < area.getBottom())
            // Not cleared: each bar clears only the part it draws into.
            scratch =
                juce::Image (juce::Image::ARGB, juce::jmax (scratch.getWidth(), area.getRight()),
                             juce::jmax (scratch.getHeight(), area.getBottom()), false, juce::SoftwareImageType());

        scratch.clear (area);

        {
            juce::Graphics g (scratch);
            g.reduceClipRegion (area);
            g.addTransform (juce::AffineTransform::scale (key.scale));

            if (key.placeInWindow.has_value())
                for (auto* component : path)
                    g.setOrigin (component->getPosition());

            drawStepBar (g, key.slot, key.barTop, key.isCurrent);
        }

        return scratch.getClippedImage (area).createCopy();
    }

    std::vector<Entry> entries;
    juce::uint64 useCount = 0;
    /** Where bars are drawn in their places before they are kept, as large as the furthest one needed. */
    juce::Image scratch;
};

//==============================================================================
LookAndFeel::LookAndFeel() : stepBarCache (std::make_unique<StepBarCache>())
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
    const juce::Rectangle<int> slot (x, y, width, height);
    const auto barTop = juce::jlimit ((float) y, (float) y + (float) height, sliderPos);
    auto& context = g.getInternalContext();
    const auto scale = context.getPhysicalPixelScaleFactor();
    // A slider's own painting is clipped to the slider, one pixel round the slot.
    const auto inSlider = slot.expanded (stepBarMarginInSlider).contains (g.getClipBounds());
    const auto margin = inSlider ? stepBarMarginInSlider : stepBarMargin;
    const auto origin = slot.expanded (margin).getTopLeft();

    // A kept bar is copied pixel for pixel, which works out only where it starts on a whole device
    // pixel; the window is taken to start on one, as a host's window and a picture of the editor do.
    const auto path = pathFromWindow (slider);
    const auto place = path.has_value() ? positionInWindow (*path) : juce::Point<int>();
    const auto onDevice = (origin + place).toFloat() * scale;
    const auto isWhole = [] (float v) { return std::abs (v - std::round (v)) < 0.01f; };

    // Steps that show no bar look alike whatever their level and whether they play. A dimmed slider
    // paints into a layer of its own that starts at its top left, so its bar lies at the same place
    // of the layer wherever the slider is.
    const auto showsBar = showsStepBar (slot, barTop);
    const StepBarCache::Key key{ slot,
                                 margin,
                                 showsBar ? barTop : (float) slot.getBottom(),
                                 isCurrent && showsBar,
                                 scale,
                                 inSlider && slider.getAlpha() < 1.0f ? std::nullopt : std::optional (place) };
    const auto area = key.deviceArea();

    if (context.isVectorDevice() || !path.has_value() || !isWhole (onDevice.x) || !isWhole (onDevice.y)
        || area.getX() < 0 || area.getY() < 0
        || (juce::int64) area.getRight() * area.getBottom() > maxStepBarScratchPixels)
    {
        drawStepBar (g, slot, barTop, isCurrent);
        return;
    }

    const auto& bar = stepBarCache->get (key, *path);

    {
        juce::Graphics::ScopedSaveState savedState (g);
        g.setOpacity (1.0f);
        // On a whole pixel the copy needs no resampling; this keeps float rounding from asking for it.
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed (bar, juce::AffineTransform::scale (1.0f / scale).translated (origin.toFloat()));
    }

    // Next the slider outlines itself in its text box outline colour. Transparent, that shows nothing
    // but costs a quarter of the bar's copy; nothing is left of the clip for it.
    if (inSlider && slider.findColour (juce::Slider::textBoxOutlineColourId).isTransparent())
        g.reduceClipRegion (juce::Rectangle<int>());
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
