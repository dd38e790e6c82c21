#include "editor/StepGrid.h"

#include "editor/Rounding.h"

#include <cmath>

namespace kavrel
{
namespace
{
/** The popup text of a step: CLOSED, OPEN, or a whole percentage in between. */
juce::String stepLevelText (double level)
{
    const auto percent = wholePercent (level);

    if (percent < 1)
        return "CLOSED";

    if (percent > 99)
        return "OPEN";

    return juce::String (percent) + " %";
}

// What one press of Up or Down moves a bar by, and with Shift held.
constexpr double levelKeyStep = 0.01;
constexpr double levelKeyShiftStep = 0.1;
} // namespace

//==============================================================================
StepGrid::StepBar::StepBar (StepGrid& owner, int barIndex) : grid (owner), index (barIndex)
{
    setWantsKeyboardFocus (true);
}

void StepGrid::StepBar::mouseDown (const juce::MouseEvent& e)
{
    grid.startStroke (index, e.getEventRelativeTo (&grid).position);
    juce::Slider::mouseDown (e);
}

void StepGrid::StepBar::mouseDrag (const juce::MouseEvent& e)
{
    if (!grid.continueStroke (e.getEventRelativeTo (&grid)))
        juce::Slider::mouseDrag (e);
}

void StepGrid::StepBar::mouseUp (const juce::MouseEvent& e) { grid.endStroke (e.getEventRelativeTo (&grid)); }

bool StepGrid::StepBar::keyPressed (const juce::KeyPress& key)
{
    const auto step = key.getModifiers().isShiftDown() ? levelKeyShiftStep : levelKeyStep;
    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::upKey)
        grid.changeLevel (index, getValue() + step);
    else if (code == juce::KeyPress::downKey)
        grid.changeLevel (index, getValue() - step);
    else if (code == juce::KeyPress::homeKey)
        grid.changeLevel (index, 0.0);
    else if (code == juce::KeyPress::endKey)
        grid.changeLevel (index, 1.0);
    else if (code == juce::KeyPress::leftKey)
        grid.focusNeighbour (index, -1);
    else if (code == juce::KeyPress::rightKey)
        grid.focusNeighbour (index, 1);
    else
        return false;

    return true;
}

//==============================================================================
StepGrid::StepGrid (juce::AudioProcessorValueTreeState& apvts, const SVK::LookAndFeel& lf, juce::Component& popupParent)
    : lookAndFeel (lf)
{
    // The panel behind the bars belongs to the editor's background; the grid only takes the bars' clicks.
    setInterceptsMouseClicks (false, true);

    for (auto i = 0; i < ParamIDs::numStepParams; ++i)
    {
        sliders[static_cast<size_t> (i)] = std::make_unique<StepBar> (*this, i);
        auto& slider = *sliders[static_cast<size_t> (i)];
        slider.setSliderStyle (juce::Slider::LinearBarVertical);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setPopupDisplayEnabled (true, false, &popupParent, 2000);
        addAndMakeVisible (slider);
        attachments[static_cast<size_t> (i)] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            apvts, ParamIDs::step (i + 1), slider);
        // The attachment installs its own value text, so the step's own goes in after it.
        slider.textFromValueFunction = stepLevelText;
    }
}

StepGrid::~StepGrid() = default;

//==============================================================================
void StepGrid::resized()
{
    auto inner = getLocalBounds().reduced (14, 10);
    ledArea = inner.removeFromTop (8);
    inner.removeFromTop (8);
    sliderArea = inner;

    const auto columnWidth = sliderArea.getWidth() / ParamIDs::numStepParams;

    for (auto i = 0; i < ParamIDs::numStepParams; ++i)
        sliders[static_cast<size_t> (i)]->setBounds (sliderArea.getX() + i * columnWidth + 2, sliderArea.getY(),
                                                     columnWidth - 4, sliderArea.getHeight());
}

void StepGrid::paint (juce::Graphics& g)
{
    const auto cell = (float) ledArea.getWidth() / (float) ParamIDs::numStepParams;

    for (auto j = 0; j < ParamIDs::numStepParams; ++j)
        lookAndFeel.drawStepLed (g,
                                 { (float) ledArea.getX() + (float) j * cell + cell / 4.0f, (float) ledArea.getY(),
                                   cell / 2.0f, (float) ledArea.getHeight() },
                                 j == playingStep, j < activeSteps);
}

//==============================================================================
void StepGrid::refresh (int newPlayingStep, int newActiveSteps)
{
    playingStep = newPlayingStep;
    activeSteps = newActiveSteps;

    auto keepFocusInside = false;

    // Only the bars whose look changes are repainted: at each step the one that stops playing and the
    // one that starts. A change of alpha or of enablement repaints its bar by itself.
    for (auto i = 0; i < ParamIDs::numStepParams; ++i)
    {
        auto& slider = *sliders[static_cast<size_t> (i)];
        const auto isPlaying = i == playingStep;
        const auto active = i < activeSteps;
        auto& marks = slider.getProperties();

        if (!marks.contains (SVK::currentStepProperty) || (bool) marks[SVK::currentStepProperty] != isPlaying)
        {
            marks.set (SVK::currentStepProperty, isPlaying);
            slider.repaint();
        }

        slider.setAlpha (active ? 1.0f : SVK::disabledAlpha);
        // A bar that the count closes hands the keyboard focus to the last active one, rather than to nothing.
        keepFocusInside = keepFocusInside || (!active && slider.hasKeyboardFocus (true));
        slider.setEnabled (active);
    }

    if (keepFocusInside && isActive (activeSteps - 1))
        sliders[static_cast<size_t> (activeSteps - 1)]->grabKeyboardFocus();

    // The LED row with the glow around a lit LED.
    repaint (ledArea.expanded (4));
}

//==============================================================================
bool StepGrid::isActive (int index) const
{
    return index >= 0 && index < ParamIDs::numStepParams && sliders[static_cast<size_t> (index)]->isEnabled();
}

int StepGrid::columnAt (float x) const
{
    const auto columnWidth = (float) (sliderArea.getWidth() / ParamIDs::numStepParams);

    if (columnWidth <= 0.0f)
        return 0;

    return juce::jlimit (0, ParamIDs::numStepParams - 1,
                         (int) std::floor ((x - (float) sliderArea.getX()) / columnWidth));
}

void StepGrid::setBarToHeight (int index, float y)
{
    auto& bar = *sliders[static_cast<size_t> (index)];
    // The level a press at this height gives, from the region the bar's own drag maps onto its range.
    const auto region = bar.getLookAndFeel().getSliderLayout (bar).sliderBounds + bar.getPosition();
    const auto proportion = 1.0 - (double) (y - (float) region.getY()) / (double) juce::jmax (region.getHeight(), 1);
    changeLevel (index, bar.proportionOfLengthToValue (juce::jlimit (0.0, 1.0, proportion)));
}

void StepGrid::holdBar (int index, const juce::MouseEvent& e)
{
    heldBar = isActive (index) ? index : -1;

    if (heldBar >= 0)
    {
        auto& bar = *sliders[static_cast<size_t> (heldBar)];
        bar.juce::Slider::mouseDown (e.getEventRelativeTo (&bar));
    }
}

void StepGrid::releaseHeldBar (const juce::MouseEvent& e)
{
    if (heldBar >= 0)
    {
        auto& bar = *sliders[static_cast<size_t> (heldBar)];
        bar.juce::Slider::mouseUp (e.getEventRelativeTo (&bar));
    }

    heldBar = -1;
}

void StepGrid::startStroke (int index, juce::Point<float> position)
{
    strokeOrigin = index;
    heldBar = index;
    painting = false;
    lastStrokePoint = position;
}

bool StepGrid::continueStroke (const juce::MouseEvent& e)
{
    if (strokeOrigin < 0)
        return false;

    const auto to = e.position;
    const auto target = columnAt (to.x);

    if (!painting)
    {
        if (target == strokeOrigin)
        {
            lastStrokePoint = to;
            return false;
        }

        painting = true;
    }

    if (target != heldBar)
    {
        const auto from = heldBar >= 0 ? heldBar : columnAt (lastStrokePoint.x);
        releaseHeldBar (e);

        // The bars a fast stroke jumps over take the height the straight line between the two
        // positions crosses their middle at.
        const auto direction = target > from ? 1 : -1;

        for (auto column = from + direction; from != target && column != target; column += direction)
        {
            if (!isActive (column))
                continue;

            const auto& bar = *sliders[static_cast<size_t> (column)];
            const auto middle = (float) bar.getBounds().getCentreX();
            const auto span = to.x - lastStrokePoint.x;
            const auto along = span != 0.0f ? juce::jlimit (0.0f, 1.0f, (middle - lastStrokePoint.x) / span) : 1.0f;
            setBarToHeight (column, lastStrokePoint.y + along * (to.y - lastStrokePoint.y));
        }

        holdBar (target, e);
    }
    else if (heldBar >= 0)
    {
        auto& bar = *sliders[static_cast<size_t> (heldBar)];
        bar.juce::Slider::mouseDrag (e.getEventRelativeTo (&bar));
    }

    lastStrokePoint = to;
    return true;
}

void StepGrid::endStroke (const juce::MouseEvent& e)
{
    releaseHeldBar (e);
    strokeOrigin = -1;
    painting = false;
}

//==============================================================================
void StepGrid::changeLevel (int index, double level)
{
    if (!isActive (index))
        return;

    auto& bar = *sliders[static_cast<size_t> (index)];
    const auto limited = juce::jlimit (bar.getMinimum(), bar.getMaximum(), level);

    // Within half a step of the 1 % grid the bar shows the level already: no gesture for nothing.
    if (std::abs (limited - bar.getValue()) < bar.getInterval() / 2.0)
        return;

    // The attachment opens the host's gesture when the drag starts and closes it when it ends.
    const juce::Slider::ScopedDragNotification gesture (bar);
    bar.setValue (limited, juce::sendNotificationSync);
}

void StepGrid::focusNeighbour (int index, int direction)
{
    const auto neighbour = index + direction;

    if (!isActive (neighbour))
        return;

    sliders[static_cast<size_t> (neighbour)]->grabKeyboardFocus();

    if (onFocusMovedByKey != nullptr)
        onFocusMovedByKey();
}
} // namespace kavrel
