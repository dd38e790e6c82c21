#pragma once

#include "editor/LookAndFeel.h"
#include "engine/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace kavrel
{
//==============================================================================
/** The sixteen step bars on their recessed panel with the row of LEDs above them: the playing step
    lit, the steps beyond the count dimmed and closed to the mouse and the keyboard.

    A drag that leaves its bar paints: every active bar the pointer crosses takes the pointer's height,
    each in a change gesture of its own, with the level pop-up on the bar under the pointer. A focused
    bar takes Up and Down (1 %, 10 % with Shift), Home and End (closed, open), and Left and Right, which
    move the focus to the neighbouring active bar. */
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
    juce::Slider& getStepSlider (int index) { return *sliders[static_cast<size_t> (index)]; }

    juce::Rectangle<int> getLedArea() const noexcept { return ledArea; }
    juce::Rectangle<int> getSliderArea() const noexcept { return sliderArea; }

    /** Called when Left or Right has moved the keyboard focus to another bar. */
    std::function<void()> onFocusMovedByKey;

private:
    /** A step slider that hands its drags to the grid once they leave it, and takes the bar keys. */
    class StepBar : public juce::Slider
    {
    public:
        StepBar (StepGrid&, int index);

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        bool keyPressed (const juce::KeyPress&) override;

    private:
        StepGrid& grid;
        const int index;
    };

    //==============================================================================
    /** The column (0 to 15) under `x`, in the grid's coordinates, the nearest one beside the columns. */
    int columnAt (float x) const;
    /** Whether bar `index` is among the active steps, the ones that take the mouse and the keys. */
    bool isActive (int index) const;
    /** Sets bar `index` to the level at `y` (in the grid's coordinates), in a gesture of its own. */
    void setBarToHeight (int index, float y);
    /** The bar under the pointer takes the drag as if it had been pressed there. */
    void holdBar (int index, const juce::MouseEvent&);
    void releaseHeldBar (const juce::MouseEvent&);

    void startStroke (int index, juce::Point<float> position);
    /** Whether the drag, in the grid's coordinates, has left its bar: from then on it paints. */
    bool continueStroke (const juce::MouseEvent&);
    void endStroke (const juce::MouseEvent&);

    /** Sets bar `index` to `level` (limited to 0..1), in a gesture of its own when it changes. */
    void changeLevel (int index, double level);
    /** Moves the focus from bar `index` to the next active bar in `direction` (-1 or 1), if there is one. */
    void focusNeighbour (int index, int direction);

    const SVK::LookAndFeel& lookAndFeel;

    std::array<std::unique_ptr<StepBar>, ParamIDs::numStepParams> sliders;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, ParamIDs::numStepParams>
        attachments;

    juce::Rectangle<int> ledArea, sliderArea;

    int playingStep = -2;
    int activeSteps = -1;

    // The stroke in progress: the bar it started on, the bar that holds the drag now (-1 for none, over
    // the inactive steps) and where the pointer was at the last drag event.
    int strokeOrigin = -1;
    int heldBar = -1;
    bool painting = false;
    juce::Point<float> lastStrokePoint;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepGrid)
};
} // namespace kavrel
