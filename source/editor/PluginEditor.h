#pragma once

#include "editor/LogoBypassButton.h"
#include "editor/LookAndFeel.h"
#include "editor/PresetBar.h"
#include "editor/StepGrid.h"
#include "engine/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kavrel
{
//==============================================================================
/** The plug-in's window: a fixed 820 x 540 panel with the step grid, the pattern tools, the knobs and
    boxes for the settings, the preset bar and the logo that bypasses the effect. */
class KavrelEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit KavrelEditor (KavrelProcessor&);
    ~KavrelEditor() override;

    void paint (juce::Graphics&) override;
    /** The focus outline, over the control it surrounds. */
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    /** Tab and Shift+Tab move the focus through the window, left to right and top to bottom. */
    bool keyPressed (const juce::KeyPress&) override;
    /** A press anywhere in the window hides the focus outline until the keyboard moves the focus again. */
    void mouseDown (const juce::MouseEvent&) override;

    /** At the refresh rate: the preset buttons' countdowns, the step grid and the LED row, then the focus outline. */
    void timerCallback() override;

protected:
    // Protected rather than private so that tests and the screenshot tool can look inside through a
    // subclass; nothing else derives from the editor.
    void setupKnob (juce::Slider& knob, juce::Label& caption, const juce::String& name, const juce::String& tooltip);

    /** Sets every active step to `level`, each write a gesture of its own, leaving the preset name alone. */
    void setAllSteps (float level);
    /** Opens or closes every active step at random, each write a gesture of its own, and marks the setting as
        belonging to no preset. */
    void randomizeSteps();

    /** Everything painted behind the LED row: metal, vignette, frames, header, divider, section panels. */
    void paintBackground (juce::Graphics&) const;

    /** Puts the focus outline round the focused control when the keyboard brought the focus there, and
        takes it away otherwise. */
    void followKeyboardFocus();
    /** What the outline round `control` covers, in the editor's coordinates. */
    juce::Rectangle<int> focusOutlineArea (juce::Component& control);

    //==============================================================================
    SVK::LookAndFeel lookAndFeel;
    KavrelProcessor& processorRef;
    /** Read at every tick, so held rather than looked up by ID each time. */
    std::atomic<float>* const numStepsValue;

    juce::Image logoImage, monogramImage, panelImage, knobStripImage;

    LogoBypassButton bypassButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;

    StepGrid stepGrid;

    juce::ComboBox rateBox;
    juce::Label rateLabel;

    juce::Slider stepsKnob, depthKnob, attackKnob, releaseKnob;
    juce::Label stepsLabel, depthLabel, attackLabel, releaseLabel;

    juce::TextButton randomButton{ "RANDOM" }, allOnButton{ "ALL ON" }, clearButton{ "CLEAR" };

    juce::ComboBox syncBox;
    juce::Label syncLabel;

    PresetBar presetBar;

    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> rateAttachment, syncAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> numStepsAttachment, depthAttachment,
        attackAttachment, releaseAttachment;

    juce::Rectangle<int> headerArea, presetBarArea, gridArea, controlsArea, footerArea;

    float lastBpm = 0.0f;

    /** Whether the keyboard moved the focus last, rather than the mouse. */
    bool focusFromKeyboard = false;
    /** The control the focus outline surrounds, none while the outline is hidden, and where it was drawn. */
    juce::Component::SafePointer<juce::Component> focusOutlineTarget;
    juce::Rectangle<int> focusOutlineShown;

    /** `paintBackground` drawn once at the scale the window is shown at, with the images it was drawn from. */
    juce::Image background;
    float backgroundScale = 0.0f;
    juce::ImagePixelData::Ptr backgroundPanel, backgroundLogo;

    // A child of the editor rather than a desktop window of its own, so that the tips show inside
    // the host's plug-in window wherever the host puts it.
    juce::TooltipWindow tooltipWindow{ this, 700 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavrelEditor)
};
} // namespace kavrel
