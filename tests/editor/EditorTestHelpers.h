#pragma once

#include "InMemoryWindow.h"
#include "TestHelpers.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::test
{
/** The editor with its parts in reach of the tests. */
class InspectableEditor : public KavrelEditor
{
public:
    using KavrelEditor::KavrelEditor;

    using KavrelEditor::allOnButton;
    using KavrelEditor::attackKnob;
    using KavrelEditor::attackLabel;
    using KavrelEditor::bypassButton;
    using KavrelEditor::clearButton;
    using KavrelEditor::controlsArea;
    using KavrelEditor::depthKnob;
    using KavrelEditor::depthLabel;
    using KavrelEditor::footerArea;
    using KavrelEditor::gridArea;
    using KavrelEditor::headerArea;
    using KavrelEditor::lastBpm;
    using KavrelEditor::logoImage;
    using KavrelEditor::monogramImage;
    using KavrelEditor::panelImage;
    using KavrelEditor::presetBar;
    using KavrelEditor::presetBarArea;
    using KavrelEditor::randomButton;
    using KavrelEditor::rateBox;
    using KavrelEditor::rateLabel;
    using KavrelEditor::releaseKnob;
    using KavrelEditor::releaseLabel;
    using KavrelEditor::stepGrid;
    using KavrelEditor::stepsKnob;
    using KavrelEditor::stepsLabel;
    using KavrelEditor::syncBox;
    using KavrelEditor::syncLabel;
    using KavrelEditor::tooltipWindow;

    juce::Slider& step (int index) { return stepGrid.getStepSlider (index); }

    /** Where `component`, a child of the editor or of one of its parts, lies in the editor's window. */
    juce::Rectangle<int> boundsInEditor (juce::Component& component)
    {
        return getLocalArea (&component, component.getLocalBounds());
    }

    juce::Rectangle<int> stepLedArea() const { return stepGrid.getLedArea() + stepGrid.getPosition(); }
    juce::Rectangle<int> stepSliderArea() const { return stepGrid.getSliderArea() + stepGrid.getPosition(); }

    /** The whole window as the host would show it, painted by the software renderer. */
    juce::Image render()
    {
        juce::Image image (juce::Image::ARGB, getWidth(), getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        paintEntireComponent (g, true);
        return image;
    }
};

//==============================================================================
/** A headless window that remembers every region its components ask to have repainted. */
class RecordingPeer : public kavrel::tools::HeadlessPeer
{
public:
    using HeadlessPeer::HeadlessPeer;

    void repaint (const juce::Rectangle<int>& area) override { repainted.push_back (area); }

    std::vector<juce::Rectangle<int>> repainted;
};

class RecordingWindow : public kavrel::tools::InMemoryWindow<RecordingPeer>
{
public:
    using InMemoryWindow::InMemoryWindow;

    std::vector<juce::Rectangle<int>>& repainted() { return static_cast<RecordingPeer*> (getPeer())->repainted; }

    /** A key pressed on the window, reaching the focused control as a key from the keyboard does. */
    bool press (const juce::KeyPress& key) { return getPeer()->handleKeyPress (key); }
};

/** A key with modifiers, as the keyboard gives it. */
inline juce::KeyPress key (int code, int modifiers = 0)
{
    return juce::KeyPress (code, juce::ModifierKeys (modifiers), 0);
}

/** The control that has the keyboard focus: the value box, not the text field inside it, while one is typed in. */
inline juce::Component* focusedControl()
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    if (focused != nullptr)
        if (auto* box = dynamic_cast<juce::Label*> (focused->getParentComponent()))
            return box;

    return focused;
}

//==============================================================================
/** A processor with a play head and its editor in a window of its own, clicked through the mouse as
    a user would. The preset folder is a fresh temporary one. */
struct EditorRig
{
    EditorRig()
    {
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (48000.0, 512);
        editor = std::make_unique<InspectableEditor> (processor);
        window.addAndMakeVisible (*editor);
    }

    ~EditorRig()
    {
        editor.reset();
        processor.setPlayHead (nullptr);
    }

    /** One block with the transport at `ppq` (or stopped), so that the processor reports its step. */
    void play (std::optional<double> ppq, double bpm = 120.0)
    {
        playHead.report (ppq.has_value(), bpm, ppq.value_or (0.0));
        juce::AudioBuffer<float> buffer (2, 32);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    void tick() { editor->timerCallback(); }

    void mouse (juce::Point<float> position, bool buttonDown) { window.mouse (position, buttonDown); }

    /** Presses and releases the mouse over the middle of `component`. */
    void click (juce::Component& component) { window.click (component); }

    /** A key pressed on the window, reaching the focused control as a key from the keyboard does. */
    bool press (const juce::KeyPress& key) { return window.press (key); }

    juce::String presetName() const { return processor.apvts.state.getProperty ("presetName").toString(); }

    ScopedConfigHome configHome;
    KavrelProcessor processor;
    FakePlayHead playHead;
    RecordingWindow window{ 820, 540 };
    std::unique_ptr<InspectableEditor> editor;
};

//==============================================================================
// The bars' places in the window: step i (from 0) is 42 pixels wide at x = 40 + 46 i, from y = 154 down
// 184 pixels; its level runs over the 182 pixels inside its 1 pixel border, open at the top.
constexpr float barTop = 155.0f;
constexpr float barRegion = 182.0f;

inline float barLeft (int index) { return 40.0f + 46.0f * (float) index; }
inline float barMiddle (int index) { return barLeft (index) + 21.0f; }
inline float heightFor (float level) { return barTop + (1.0f - level) * barRegion; }

/** A press at `from`, then `moves` drag events evenly along the straight line to `to`, and no release. */
inline void drag (EditorRig& rig, juce::Point<float> from, juce::Point<float> to, int moves)
{
    rig.mouse (from, false);
    rig.mouse (from, true);

    for (auto k = 1; k <= moves; ++k)
        rig.mouse (from + (to - from) * ((float) k / (float) moves), true);
}

/** What the host hears from the processor: every gesture and every change, in order, as "begin stepN",
    "stepN = level", "end stepN". */
class HostLog : public juce::AudioProcessorListener
{
public:
    explicit HostLog (KavrelProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostLog() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        entries.add (idOf (index) + " = " + juce::String (value));
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        entries.add ("begin " + idOf (index));
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        entries.add ("end " + idOf (index));
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::StringArray entries;

private:
    juce::String idOf (int index) const
    {
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]))
            return withId->paramID;

        return juce::String (index);
    }

    KavrelProcessor& processor;
};
} // namespace kavrel::test
