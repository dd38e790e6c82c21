#include "StepGrid.h"

#include <cmath>

namespace
{
/** The popup text of a step: CLOSED, OPEN, or a whole percentage in between. */
juce::String stepLevelText (double level)
{
    // Half-way values round to the even neighbour, so that 0.5 % and 1.5 % don't both round up.
    const auto percent = std::nearbyint (level * 100.0);

    if (percent < 1.0)
        return "CLOSED";

    if (percent > 99.0)
        return "OPEN";

    return juce::String (static_cast<int> (percent)) + " %";
}
} // namespace

//==============================================================================
StepGrid::StepGrid (juce::AudioProcessorValueTreeState& apvts, const SVK::LookAndFeel& lf, juce::Component& popupParent)
    : lookAndFeel (lf)
{
    // The panel behind the bars belongs to the editor's background; the grid only takes the bars' clicks.
    setInterceptsMouseClicks (false, true);

    for (auto i = 0; i < ParamIDs::numStepParams; ++i)
    {
        auto& slider = sliders[static_cast<size_t> (i)];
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
        sliders[static_cast<size_t> (i)].setBounds (sliderArea.getX() + i * columnWidth + 2, sliderArea.getY(),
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

    // Only the bars whose look changes are repainted: at each step the one that stops playing and the
    // one that starts. A change of alpha or of enablement repaints its bar by itself.
    for (auto i = 0; i < ParamIDs::numStepParams; ++i)
    {
        auto& slider = sliders[static_cast<size_t> (i)];
        const auto isPlaying = i == playingStep;
        const auto active = i < activeSteps;
        auto& marks = slider.getProperties();

        if (!marks.contains (SVK::currentStepProperty) || (bool) marks[SVK::currentStepProperty] != isPlaying)
        {
            marks.set (SVK::currentStepProperty, isPlaying);
            slider.repaint();
        }

        slider.setAlpha (active ? 1.0f : 0.3f);
        slider.setEnabled (active);
    }

    // The LED row with the glow around a lit LED.
    repaint (ledArea.expanded (4));
}
