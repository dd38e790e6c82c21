#include "PluginEditor.h"

#include "BinaryData.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <optional>
#include <system_error>
#include <vector>

namespace
{
// The knob arcs leave a gap at the bottom: from just past 7 o'clock round to just before 5 o'clock.
const auto arcStartAngle = juce::degreesToRadians (215.0f);
const auto arcSweepAngle = juce::degreesToRadians (289.8f);

// The step grid marks the playing step with this component property.
const juce::Identifier currentStepProperty{ "current" };

const juce::Colour bypassRed{ 0xffcc2222 };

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

// The editor's fixed size: the layout below is worked out for it alone.
constexpr int editorWidth = 820;
constexpr int editorHeight = 540;

// At 30 ticks a second: the armed DELETE waits 3 s, the refusal and the SAVE confirmation show for 1.5 s and 1 s.
constexpr int deleteConfirmTicksArmed = 90;
constexpr int deleteConfirmTicksRefused = 45;
constexpr int saveFlashTicksSaved = 30;

// Item IDs of the preset box: factory presets from 1, user presets from 1001, so one look at the ID tells them apart.
constexpr int firstUserPresetId = 1001;
constexpr int lastFactoryPresetId = 1000;


/** Rounds half-way values to the even neighbour, so that 0.5 % and 1.5 % don't both round up. */
double roundHalfEven (double value) { return std::nearbyint (value); }

juce::Image decodeImage (const char* data, int size)
{
    if (data == nullptr)
        return {};

    juce::MemoryInputStream stream (data, static_cast<size_t> (size), false);
    return juce::ImageFileFormat::loadFrom (stream);
}

/** Decodes on a thread of its own, or on the caller's when no thread can be started. */
std::future<juce::Image> decodeAside (const char* data, int size)
{
    const auto decode = [data, size] { return decodeImage (data, size); };

    try
    {
        return std::async (std::launch::async, decode);
    }
    catch (const std::system_error&)
    {
        return std::async (std::launch::deferred, decode);
    }
}

/** The popup text of a step: CLOSED, OPEN, or a whole percentage in between. */
juce::String stepLevelText (double level)
{
    const auto percent = roundHalfEven (level * 100.0);

    if (percent < 1.0)
        return "CLOSED";

    if (percent > 99.0)
        return "OPEN";

    return juce::String (static_cast<int> (percent)) + " %";
}

void paintSectionPanel (juce::Graphics& g, juce::Rectangle<float> r)
{
    g.setColour (juce::Colours::black.withAlpha (0.38f));
    g.fillRoundedRectangle (r, 8.0f);

    g.setGradientFill (juce::ColourGradient (SVK::Col::metalLight.withAlpha (0.35f), r.getTopLeft(),
                                             SVK::Col::metalDark.withAlpha (0.10f), r.getBottomRight(), false));
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 1.0f, 0.0f),
                            juce::jmax (r.getHeight() - 1.0f, 0.0f), 8.0f, 1.0f);

    // A dark groove with a faint lit edge below it, as if the panel were recessed into the metal.
    g.setColour (juce::Colours::black.withAlpha (0.85f));
    g.fillRect (r.getX() + 8.0f, r.getY(), r.getWidth() - 16.0f, 2.0f);
    g.setColour (SVK::Col::metalLight.withAlpha (0.10f));
    g.fillRect (r.getX() + 8.0f, r.getY() + 2.0f, r.getWidth() - 16.0f, 1.0f);
}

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

/** The part of a step's slot that the step bar covers with opaque paint: all of it but the rounded corners. */
juce::RectangleList<int> opaquePartOfStepSlot (juce::Rectangle<int> slot)
{
    juce::RectangleList<int> part (slot.reduced (stepSlotCornerSize, 0));
    part.add (slot.reduced (0, stepSlotCornerSize));
    return part;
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

//==============================================================================
KavrelEditor::KavrelEditor (KavrelProcessor& p)
    : juce::AudioProcessorEditor (&p), processorRef (p), userPresetStore (p.apvts, p.userPresetFolder)
{
    auto& apvts = processorRef.apvts;

    setLookAndFeel (&lookAndFeel);

    // The knob strip takes most of the opening time to decode; it decodes beside the panel texture.
    auto decodedStrip = decodeAside (BinaryData::knob_strip_png, BinaryData::knob_strip_pngSize);
    panelImage = decodeImage (BinaryData::panel_metal_png, BinaryData::panel_metal_pngSize);
    knobStripImage = decodedStrip.get();
    lookAndFeel.panelTexture = panelImage;
    lookAndFeel.knobFilmstrip = knobStripImage;
    logoImage = decodeImage (BinaryData::logo_sarvik_png, BinaryData::logo_sarvik_pngSize);
    monogramImage = decodeImage (BinaryData::logo_svk_png, BinaryData::logo_svk_pngSize);
    bypassButton.logo = monogramImage;

    bypassButton.repaint();
    addAndMakeVisible (bypassButton);
    bypassAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (apvts, ParamIDs::bypass, bypassButton);

    setSize (editorWidth, editorHeight);

    //==============================================================================
    for (auto i = 0; i < ParamIDs::numStepParams; ++i)
    {
        auto& slider = stepSliders[static_cast<size_t> (i)];
        slider.setSliderStyle (juce::Slider::LinearBarVertical);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setPopupDisplayEnabled (true, false, this, 2000);
        addAndMakeVisible (slider);
        stepAttachments[static_cast<size_t> (i)] =
            std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (apvts, ParamIDs::step (i + 1),
                                                                                    slider);
        // The attachment installs its own value text, so the step's own goes in after it.
        slider.textFromValueFunction = stepLevelText;
    }

    //==============================================================================
    const auto setupCaption = [] (juce::Label& caption, const juce::String& text)
    {
        caption.setText (text, juce::dontSendNotification);
        caption.setJustificationType (juce::Justification::centred);
        caption.setColour (juce::Label::textColourId, SVK::Col::metalDark);
    };

    rateBox.addItemList ({ "1/4", "1/8", "1/8T", "1/16", "1/16T", "1/32" }, 1);
    rateBox.setTooltip (juce::String::fromUTF8 ("División rítmica del gate (sincronizada al tempo)"));
    addAndMakeVisible (rateBox);
    rateAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (apvts, ParamIDs::rate, rateBox);
    setupCaption (rateLabel, "RATE");
    addAndMakeVisible (rateLabel);

    syncBox.addItemList ({ "HOST", "MANUAL" }, 1);
    syncBox.setTooltip ("Fuente del tempo: Host (BPM del host) o Manual (BPM fijo)");
    addAndMakeVisible (syncBox);
    syncAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (apvts, ParamIDs::sync, syncBox);
    setupCaption (syncLabel, "SYNC");
    addAndMakeVisible (syncLabel);

    //==============================================================================
    setupKnob (stepsKnob, stepsLabel, "STEPS", juce::String::fromUTF8 ("Número de pasos activos (2-16)"));
    setupKnob (depthKnob, depthLabel, "DEPTH", "Profundidad del gate (0% = bypass, 100% = silencio total entre pasos)");
    setupKnob (attackKnob, attackLabel, "ATTACK", "Tiempo de apertura del gate");
    setupKnob (releaseKnob, releaseLabel, "RELEASE", "Tiempo de cierre del gate");

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    numStepsAttachment = std::make_unique<SliderAttachment> (apvts, ParamIDs::numSteps, stepsKnob);
    depthAttachment = std::make_unique<SliderAttachment> (apvts, ParamIDs::depth, depthKnob);
    attackAttachment = std::make_unique<SliderAttachment> (apvts, ParamIDs::attack, attackKnob);
    releaseAttachment = std::make_unique<SliderAttachment> (apvts, ParamIDs::release, releaseKnob);

    attackKnob.setTextValueSuffix (" ms");
    releaseKnob.setTextValueSuffix (" ms");

    // After the attachments, which install the parameters' own texts.
    depthKnob.textFromValueFunction = [] (double value)
    { return juce::String (static_cast<int> (roundHalfEven (value * 100.0))) + " %"; };
    depthKnob.valueFromTextFunction = [] (const juce::String& text) { return text.getDoubleValue() / 100.0; };
    stepsKnob.textFromValueFunction = [] (double value)
    { return juce::String (static_cast<int> (roundHalfEven (value))); };
    stepsKnob.valueFromTextFunction = [] (const juce::String& text) { return roundHalfEven (text.getDoubleValue()); };
    depthKnob.updateText();
    stepsKnob.updateText();

    //==============================================================================
    addAndMakeVisible (randomButton);
    addAndMakeVisible (allOnButton);
    addAndMakeVisible (clearButton);
    randomButton.setTooltip (juce::String::fromUTF8 ("Genera un patrón aleatorio (solo pasos activos)"));
    allOnButton.setTooltip ("Activa todos los pasos");
    clearButton.setTooltip ("Desactiva todos los pasos");
    randomButton.onClick = [this] { randomizeSteps(); };
    allOnButton.onClick = [this] { setAllSteps (1.0f); };
    clearButton.onClick = [this] { setAllSteps (0.0f); };

    //==============================================================================
    presetBox.setTextWhenNothingSelected (kavrel::customPresetName);
    presetBox.setTooltip (juce::String::fromUTF8 ("Presets de fábrica y de usuario"));
    presetBox.onChange = [this] { applySelectedPreset(); };

    addAndMakeVisible (presetBox);
    addAndMakeVisible (prevPresetButton);
    addAndMakeVisible (nextPresetButton);
    addAndMakeVisible (savePresetButton);
    addAndMakeVisible (deletePresetButton);
    prevPresetButton.setTooltip ("Preset anterior");
    nextPresetButton.setTooltip ("Preset siguiente");
    savePresetButton.setTooltip ("Guardar preset de usuario");
    deletePresetButton.setTooltip ("Borrar preset de usuario");
    prevPresetButton.onClick = [this] { stepPreset (-1); };
    nextPresetButton.onClick = [this] { stepPreset (1); };
    savePresetButton.onClick = [this] { onSaveClicked(); };
    deletePresetButton.onClick = [this] { onDeleteClicked(); };

    // A click on a preset button leaves the keyboard focus where it is: otherwise clicking SAVE
    // while naming would take the focus from the name box, whose loss of focus cancels the save.
    for (auto* button : { &prevPresetButton, &nextPresetButton, &savePresetButton, &deletePresetButton })
        button->setMouseClickGrabsKeyboardFocus (false);

    presetNameEditor.setFont (SVK::makeFont (14.0f, true, 0.0f));
    presetNameEditor.setJustification (juce::Justification::centredLeft);
    presetNameEditor.setSelectAllWhenFocused (true);
    presetNameEditor.setTextToShowWhenEmpty ("Preset name...", SVK::Col::metalDark.withAlpha (0.6f));
    presetNameEditor.setInputRestrictions (40);
    presetNameEditor.onReturnKey = [this] { commitSave(); };
    presetNameEditor.onEscapeKey = [this] { hideSaveEditor(); };
    // The loss of focus arrives through the message queue, after whatever caused it; once the box is
    // closed (a save, Escape) it has nothing left to cancel, and must not reset the SAVED! text.
    presetNameEditor.onFocusLost = [this]
    {
        if (presetNameEditor.isVisible())
            hideSaveEditor();
    };
    addChildComponent (presetNameEditor);

    // The knobs and boxes built parts of themselves (value text boxes, colours) before they had a
    // parent, from the default look-and-feel: let them rebuild from the maker's.
    sendLookAndFeelChange();

    refreshPresetList();
    startTimerHz (30);
}

KavrelEditor::~KavrelEditor()
{
    setAlpha (0.0f);

    if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        messageManager != nullptr && messageManager->isThisTheMessageThread())
        stopTimer();

    bypassAttachment.reset();

    lookAndFeel.panelTexture = juce::Image();
    lookAndFeel.knobFilmstrip = juce::Image();
    panelImage = juce::Image();
    knobStripImage = juce::Image();
    background = juce::Image();
    backgroundPanel = nullptr;
    backgroundLogo = nullptr;

    setLookAndFeel (nullptr);
}

void KavrelEditor::setupKnob (juce::Slider& knob, juce::Label& caption, const juce::String& name,
                              const juce::String& tooltip)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 18);
    // A 270 degree sweep from the lower left round to the lower right.
    knob.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);

    if (tooltip.isNotEmpty())
        knob.setTooltip (tooltip);

    addAndMakeVisible (knob);

    caption.setText (name, juce::dontSendNotification);
    caption.setJustificationType (juce::Justification::centred);
    caption.setColour (juce::Label::textColourId, SVK::Col::metalDark);
    addAndMakeVisible (caption);
}

//==============================================================================
void KavrelEditor::resized()
{
    auto area = getLocalBounds();

    headerArea = area.removeFromTop (72);
    footerArea = area.removeFromBottom (44);
    area.removeFromTop (12);
    area = area.reduced (24, 0);

    presetBarArea = area.removeFromTop (32);
    area.removeFromTop (12);
    gridArea = area.removeFromTop (220);
    area.removeFromTop (14);
    controlsArea = area.removeFromTop (128);

    //==============================================================================
    auto bar = presetBarArea;
    deletePresetButton.setBounds (bar.removeFromRight (92));
    bar.removeFromRight (6);
    savePresetButton.setBounds (bar.removeFromRight (72));
    bar.removeFromRight (12);
    prevPresetButton.setBounds (bar.removeFromLeft (34));
    nextPresetButton.setBounds (bar.removeFromRight (34));
    presetBox.setBounds (bar.reduced (6, 0));
    presetNameEditor.setBounds (presetBox.getBounds());

    //==============================================================================
    auto inner = gridArea.reduced (14, 10);
    stepLedArea = inner.removeFromTop (8);
    inner.removeFromTop (8);
    stepSliderArea = inner;

    const auto columnWidth = stepSliderArea.getWidth() / ParamIDs::numStepParams;

    for (auto i = 0; i < ParamIDs::numStepParams; ++i)
        stepSliders[static_cast<size_t> (i)].setBounds (stepSliderArea.getX() + i * columnWidth + 2,
                                                        stepSliderArea.getY(), columnWidth - 4,
                                                        stepSliderArea.getHeight());

    //==============================================================================
    auto controls = controlsArea.reduced (18, 12);

    const auto layOutBoxColumn = [] (juce::Rectangle<int> column, juce::Label& caption, juce::ComboBox& box)
    {
        caption.setBounds (column.removeFromTop (18));
        column.removeFromTop (14);
        box.setBounds (column.removeFromTop (30).reduced (4, 0));
    };

    layOutBoxColumn (controls.removeFromLeft (100), rateLabel, rateBox);
    controls.removeFromLeft (10);
    layOutBoxColumn (controls.removeFromLeft (100), syncLabel, syncBox);
    controls.removeFromLeft (10);

    auto buttons = controls.removeFromRight (120);
    randomButton.setBounds (buttons.removeFromTop (30));
    buttons.removeFromTop (7);
    allOnButton.setBounds (buttons.removeFromTop (30));
    buttons.removeFromTop (7);
    clearButton.setBounds (buttons.removeFromTop (30));

    auto knobs = controls.reduced (10, 0);
    const auto knobWidth = knobs.getWidth() / 4;

    for (auto [knob, caption] : { std::pair<juce::Slider*, juce::Label*>{ &stepsKnob, &stepsLabel },
                                  { &depthKnob, &depthLabel },
                                  { &attackKnob, &attackLabel },
                                  { &releaseKnob, &releaseLabel } })
    {
        auto column = knobs.removeFromLeft (knobWidth);
        caption->setBounds (column.removeFromTop (18));
        knob->setBounds (column);
    }

    //==============================================================================
    const auto logoHeight = juce::jmax (footerArea.getHeight() - 8, 0);
    const auto logoWidth = monogramImage.isValid()
                               ? juce::roundToInt ((float) monogramImage.getWidth() * (float) logoHeight
                                                   / (float) monogramImage.getHeight())
                               : 46;
    bypassButton.setBounds (footerArea.getRight() - 24 - logoWidth, footerArea.getY() + 4, logoWidth, logoHeight);
}

//==============================================================================
void KavrelEditor::paintBackground (juce::Graphics& g) const
{
    const auto b = getLocalBounds().toFloat();
    const auto x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();

    g.setGradientFill (juce::ColourGradient (SVK::Col::bg, 0.0f, 0.0f, SVK::Col::panel, 0.0f, h, false));
    g.fillAll();

    if (panelImage.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (panelImage, b, juce::RectanglePlacement::stretchToFit);

        g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, x + w / 2.0f, y + h / 2.0f,
                                                 juce::Colours::black.withAlpha (0.55f), x + w / 2.0f, -h / 4.0f,
                                                 true));
        g.fillRect (b);

        g.setColour (SVK::Col::metalLight.withAlpha (0.18f));
        g.drawRoundedRectangle (x + 1.5f, y + 1.5f, juce::jmax (w - 3.0f, 0.0f), juce::jmax (h - 3.0f, 0.0f), 6.0f,
                                1.5f);
        g.setColour (juce::Colours::black.withAlpha (0.8f));
        g.drawRoundedRectangle (x + 4.5f, y + 4.5f, juce::jmax (w - 9.0f, 0.0f), juce::jmax (h - 9.0f, 0.0f), 4.0f,
                                1.5f);
    }

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    //==============================================================================
    if (logoImage.isValid())
    {
        const auto boxHeight = juce::jmax (headerArea.getHeight() - 32, 0);
        const auto aspect = (float) logoImage.getWidth() / (float) logoImage.getHeight();
        auto drawnWidth = aspect * (float) boxHeight;
        auto drawnHeight = (float) boxHeight;

        if (drawnWidth > 220.0f)
        {
            drawnWidth = 220.0f;
            drawnHeight = 220.0f / aspect;
        }

        const auto centreY = (float) (headerArea.getY() + 14 + boxHeight / 2);
        g.drawImage (logoImage,
                     { (float) headerArea.getX() + 24.0f, centreY - drawnHeight / 2.0f, drawnWidth, drawnHeight },
                     juce::RectanglePlacement::centred);
    }

    const auto headerTextArea = [this] (int bottomGap)
    {
        return juce::Rectangle<int> (headerArea.getX(), headerArea.getY(), juce::jmax (headerArea.getWidth() - 24, 0),
                                     juce::jmax (headerArea.getHeight() - bottomGap, 0));
    };

    g.setColour (SVK::Col::metalLight);
    g.setFont (SVK::makeFont (22.0f, true, 0.3f));
    g.drawText ("KAVREL", headerTextArea (22), juce::Justification::bottomRight, true);

    g.setColour (SVK::Col::gold);
    g.setFont (SVK::makeFont (10.0f, true, 0.35f));
    g.drawText ("STEP GATE SEQUENCER", headerTextArea (8), juce::Justification::bottomRight, true);

    //==============================================================================
    // A gold hair line, brightest in the middle and fading out at both ends, in a soft glow.
    const auto dividerY = (float) headerArea.getBottom();
    const auto dividerLeft = 24.0f;
    const auto dividerRight = w - 24.0f;

    juce::ColourGradient line (SVK::Col::gold.withAlpha (0.0f), dividerLeft, dividerY, SVK::Col::gold.withAlpha (0.0f),
                               dividerRight, dividerY, false);
    auto glow = line;
    line.addColour (0.5, SVK::Col::goldBright);
    glow.addColour (0.5, SVK::Col::gold.withAlpha (0.25f));

    g.setGradientFill (line);
    g.fillRect (dividerLeft, dividerY, dividerRight - dividerLeft, 1.5f);
    g.setGradientFill (glow);
    g.fillRect (dividerLeft, dividerY - 3.0f, dividerRight - dividerLeft, 7.0f);

    paintSectionPanel (g, gridArea.toFloat());
    paintSectionPanel (g, controlsArea.toFloat());
}

void KavrelEditor::paintStepLeds (juce::Graphics& g) const
{
    // Every LED and its glow lie inside this strip; outside it there is nothing to draw.
    juce::Graphics::ScopedSaveState savedState (g);

    if (!g.reduceClipRegion (stepLedArea.expanded (4)))
        return;

    const auto cell = (float) stepLedArea.getWidth() / (float) ParamIDs::numStepParams;
    const auto ledWidth = cell / 2.0f;
    const auto ledHeight = (float) stepLedArea.getHeight();

    for (auto j = 0; j < ParamIDs::numStepParams; ++j)
    {
        const auto left = (float) stepLedArea.getX() + (float) j * cell + cell / 4.0f;
        const auto top = (float) stepLedArea.getY();

        if (j == lastStep)
        {
            g.setColour (SVK::Col::goldBright.withAlpha (0.35f));
            g.fillRoundedRectangle (left - 3.0f, top - 3.0f, ledWidth + 6.0f, ledHeight + 6.0f, 4.0f);
            g.setColour (SVK::Col::goldBright);
        }
        else
        {
            g.setColour (SVK::Col::metalDark.withAlpha (j < lastNumSteps ? 0.45f : 0.12f));
        }

        g.fillRoundedRectangle (left, top, ledWidth, ledHeight, 2.5f);
    }
}

void KavrelEditor::paint (juce::Graphics& g)
{
    // What lies behind the LEDs never changes, so it is drawn once, at the pixel density the
    // window is shown at, and copied from then on: the 30 Hz refresh repaints the bars and LEDs
    // through it, and resampling the panel texture and filling the vignette again every time
    // would cost several milliseconds a frame.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (!background.isValid() || backgroundScale != scale || backgroundPanel.get() != panelImage.getPixelData()
        || backgroundLogo.get() != logoImage.getPixelData())
    {
        const auto width = juce::roundToInt ((float) getWidth() * scale);
        const auto height = juce::roundToInt ((float) getHeight() * scale);
        // Opaque (the base gradient covers it all), so that copying it needs no blending.
        background = juce::Image (juce::Image::RGB, juce::jmax (width, 1), juce::jmax (height, 1), true,
                                  juce::SoftwareImageType());
        juce::Graphics backgroundGraphics (background);
        backgroundGraphics.addTransform (juce::AffineTransform::scale (scale));
        paintBackground (backgroundGraphics);

        backgroundScale = scale;
        backgroundPanel = panelImage.getPixelData();
        backgroundLogo = logoImage.getPixelData();
    }

    {
        juce::Graphics::ScopedSaveState savedState (g);

        // A step slider in full view paints its slot opaque but for the corners, so the background
        // behind that would only be painted over; it is the larger part of every refresh. The
        // renderer leaves out only the device pixels wholly inside, so at any pixel density a
        // pixel the slot's edge shares with the background still gets the background.
        if (!g.getInternalContext().isVectorDevice())
            for (auto& slider : stepSliders)
                if (slider.isVisible() && slider.getAlpha() >= 1.0f && !slider.isTransformed()
                    && slider.getSliderStyle() == juce::Slider::LinearBarVertical
                    && &slider.getLookAndFeel() == &lookAndFeel && g.clipRegionIntersects (slider.getBounds()))
                    for (const auto& opaque : opaquePartOfStepSlot (lookAndFeel.getSliderLayout (slider).sliderBounds
                                                                    + slider.getPosition()))
                        g.excludeClipRegion (opaque);

        // As a fill rather than a drawn image: JUCE copies a fill rectangle by rectangle of the dirty
        // region, while it clips a drawn image to that region line by line.
        g.setFillType (juce::FillType (background, juce::AffineTransform::scale (1.0f / scale)));
        g.fillAll();
    }

    paintStepLeds (g);

    g.setColour (SVK::Col::metalDark.withAlpha (0.6f));
    g.setFont (SVK::makeFont (11.0f, true, 0.2f));
    g.drawText ("SARVIK  |  KAVREL  v1.2",
                juce::Rectangle<int> (footerArea.getX() + 28, footerArea.getY(), footerArea.getWidth() - 28,
                                      footerArea.getHeight()),
                juce::Justification::centredLeft, true);
}

//==============================================================================
void KavrelEditor::timerCallback()
{
    if (deleteConfirmTicks > 0 && --deleteConfirmTicks == 0)
    {
        deleteArmed = false;
        deletePresetButton.setButtonText ("DELETE");
    }

    if (saveFlashTicks > 0 && --saveFlashTicks == 0)
        savePresetButton.setButtonText ("SAVE");

    const auto step = processorRef.currentStep.load (std::memory_order_relaxed);
    const auto bpm = processorRef.currentBpm.load (std::memory_order_relaxed);
    const auto numSteps = static_cast<int> (processorRef.apvts.getRawParameterValue (ParamIDs::numSteps)->load());

    if (step != lastStep || numSteps != lastNumSteps)
    {
        lastBpm = bpm;
        refreshStepGrid (step, numSteps);
    }

    if (std::abs (bpm - lastBpm) > 0.05f)
    {
        lastStep = step;
        lastNumSteps = numSteps;
        lastBpm = bpm;
        repaint (gridArea);
    }
}

void KavrelEditor::refreshStepGrid (int playingStep, int activeSteps)
{
    lastStep = playingStep;
    lastNumSteps = activeSteps;

    for (auto i = 0; i < ParamIDs::numStepParams; ++i)
    {
        auto& slider = stepSliders[static_cast<size_t> (i)];
        const auto active = i < activeSteps;
        slider.getProperties().set (currentStepProperty, i == playingStep);
        slider.setAlpha (active ? 1.0f : 0.3f);
        slider.setEnabled (active);
        slider.repaint();
    }

    // The LED row with the glow around a lit LED.
    repaint (stepLedArea.expanded (4));
}

//==============================================================================
void KavrelEditor::setAllSteps (float level)
{
    const auto numSteps = static_cast<int> (processorRef.apvts.getRawParameterValue (ParamIDs::numSteps)->load());

    for (auto j = 1; j <= numSteps; ++j)
        if (auto* parameter = processorRef.apvts.getParameter (ParamIDs::step (j)))
            parameter->setValueNotifyingHost (level);
}

void KavrelEditor::randomizeSteps()
{
    const auto numSteps = static_cast<int> (processorRef.apvts.getRawParameterValue (ParamIDs::numSteps)->load());
    juce::Random random;

    for (auto j = 1; j <= numSteps; ++j)
        if (auto* parameter = processorRef.apvts.getParameter (ParamIDs::step (j)))
            parameter->setValueNotifyingHost (random.nextFloat() < 0.65f ? 1.0f : 0.0f);

    processorRef.apvts.state.setProperty (kavrel::presetNameProperty, kavrel::customPresetName, nullptr);
    selectCurrentPresetInBox();
}

//==============================================================================
juce::String KavrelEditor::currentPresetName() const
{
    return processorRef.apvts.state.getProperty (kavrel::presetNameProperty, "Init").toString();
}

void KavrelEditor::refreshPresetList()
{
    presetBox.clear (juce::dontSendNotification);

    presetBox.addSectionHeading ("FACTORY");
    const auto& bank = PresetManager::factory();

    for (size_t i = 0; i < bank.size(); ++i)
        presetBox.addItem (bank[i].name, static_cast<int> (i) + 1);

    const auto userNames = userPresetStore.listUserPresets();

    if (!userNames.isEmpty())
    {
        presetBox.addSeparator();
        presetBox.addSectionHeading ("USER");

        for (auto j = 0; j < userNames.size(); ++j)
            presetBox.addItem (userNames[j], firstUserPresetId + j);
    }

    selectCurrentPresetInBox();
}

void KavrelEditor::selectCurrentPresetInBox()
{
    const auto name = currentPresetName();

    for (auto i = 0; i < presetBox.getNumItems(); ++i)
    {
        if (presetBox.getItemText (i) == name)
        {
            presetBox.setSelectedItemIndex (i, juce::dontSendNotification);
            return;
        }
    }

    presetBox.setSelectedId (0, juce::dontSendNotification);
}

void KavrelEditor::applySelectedPreset()
{
    const auto id = presetBox.getSelectedId();

    if (id <= 0)
        return;

    if (id <= lastFactoryPresetId)
        processorRef.presetManager.loadFactory (id - 1);
    else
        userPresetStore.loadUserPreset (presetBox.getText());
}

void KavrelEditor::stepPreset (int delta)
{
    const auto numItems = presetBox.getNumItems();

    if (numItems == 0)
        return;

    const auto index = presetBox.getSelectedItemIndex();
    const auto target = index == -1 ? (delta < 1 ? numItems - 1 : 0) : (index + delta + numItems) % numItems;

    presetBox.setSelectedItemIndex (target, juce::sendNotificationSync);
}

//==============================================================================
void KavrelEditor::onSaveClicked()
{
    if (presetNameEditor.isVisible())
    {
        commitSave();
        return;
    }

    const auto name = currentPresetName();
    presetNameEditor.setBounds (presetBox.getBounds());
    // Naming a user preset again suggests its own name, so that Return overwrites it.
    presetNameEditor.setText (userPresetStore.userPresetFile (name).existsAsFile() ? name : "My Preset", false);
    presetNameEditor.setVisible (true);
    presetNameEditor.toFront (true);
    presetNameEditor.grabKeyboardFocus();
    presetNameEditor.selectAll();
    savePresetButton.setButtonText ("OK");
}

void KavrelEditor::commitSave()
{
    const auto typed = presetNameEditor.getText();
    hideSaveEditor();

    if (!userPresetStore.saveUserPreset (typed))
        return;

    refreshPresetList();
    saveFlashTicks = saveFlashTicksSaved;
    savePresetButton.setButtonText ("SAVED!");
    repaint (presetBarArea);
}

void KavrelEditor::hideSaveEditor()
{
    presetNameEditor.setVisible (false);
    savePresetButton.setButtonText ("SAVE");
}

void KavrelEditor::onDeleteClicked()
{
    const auto name = currentPresetName();

    if (!userPresetStore.userPresetFile (name).existsAsFile())
    {
        deletePresetButton.setButtonText ("USER ONLY");
        deleteArmed = false;
        deleteConfirmTicks = deleteConfirmTicksRefused;
        return;
    }

    // Armed on another preset (the user moved on before confirming), the click starts afresh.
    if (deleteArmed && name == deleteArmedPresetName)
    {
        userPresetStore.deleteUserPreset (name);
        deleteArmed = false;
        deleteConfirmTicks = 0;
        deletePresetButton.setButtonText ("DELETE");
        refreshPresetList();
        return;
    }

    deleteArmed = true;
    deleteArmedPresetName = name;
    deleteConfirmTicks = deleteConfirmTicksArmed;
    deletePresetButton.setButtonText ("SURE?");
}
