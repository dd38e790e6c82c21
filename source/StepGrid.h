#pragma once

#include "LookAndFeel.h"
#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

//==============================================================================
/** The sixteen step bars on their recessed panel with the row of LEDs above them: the playing step
    lit, the steps beyond the count dimmed and closed to the mouse. */
class StepGrid : public juce::Component
{
public:
    /** A dragged bar shows its level in a pop-up on `popupParent`, so that the pop-up is not cut off
        at the grid's edge. */
    StepGrid (juce::AudioProcessorValueTreeState&, const SVK::LookAndFeel&, juce::Component& popupParent);
    ~StepGrid() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Marks the playing step and dims the steps beyond the count, repainting the LED row and only the bars
        whose look changes. */
    void refresh (int playingStep, int activeSteps);

    /** The step the grid shows as playing (-1 for none, -2 before the first refresh). */
    int getPlayingStep() const noexcept { return playingStep; }
    /** The count the grid shows (-1 before the first refresh). */
    int getActiveSteps() const noexcept { return activeSteps; }

    /** The bar of step `index`, counted from 0. */
    juce::Slider& getStepSlider (int index) { return sliders[static_cast<size_t> (index)]; }

    juce::Rectangle<int> getLedArea() const noexcept { return ledArea; }
    juce::Rectangle<int> getSliderArea() const noexcept { return sliderArea; }

private:
    const SVK::LookAndFeel& lookAndFeel;

    std::array<juce::Slider, ParamIDs::numStepParams> sliders;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, ParamIDs::numStepParams>
        attachments;

    juce::Rectangle<int> ledArea, sliderArea;

    int playingStep = -2;
    int activeSteps = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepGrid)
};
