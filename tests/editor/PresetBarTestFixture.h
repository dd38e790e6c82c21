#pragma once

#include "EditorTestHelpers.h"
#include "editor/RefreshRate.h"

#include <gtest/gtest.h>

#include <memory>

namespace kavrel::test
{
/** A processor in a fresh preset folder, with its editor opened on demand, as a host opens it. */
class PresetBarTest : public ::testing::Test
{
public:
    ~PresetBarTest() override { editor.reset(); }

    InspectableEditor& open()
    {
        editor = std::make_unique<InspectableEditor> (processor);
        window.addAndMakeVisible (*editor);
        return *editor;
    }

    /** Writes a user preset of the current setting, as SAVE would, without an editor. */
    void saveUserPreset (const juce::String& name)
    {
        UserPresetStore (processor.apvts, folder()).saveUserPreset (name);
    }

    juce::File folder() const { return processor.userPresetFolder; }
    juce::File presetFile (const juce::String& name) const { return folder().getChildFile (name + ".kvpreset"); }
    juce::String presetName() const { return processor.apvts.state.getProperty ("presetName").toString(); }
    void setPresetName (const juce::String& name) { processor.apvts.state.setProperty ("presetName", name, nullptr); }

    void mouse (juce::Component& component, bool down) { window.mouse (window.centreOf (component), down); }
    void click (juce::Component& component) { window.click (component); }

    void ticks (int count)
    {
        for (auto i = 0; i < count; ++i)
            editor->timerCallback();
    }

    /** The ticks of the window's timer in `seconds`. */
    static int ticksIn (double seconds) { return juce::roundToInt (seconds * kavrel::refreshRateHz); }

    /** What the framework delivers from its message queue after the name box has lost the focus. */
    void deliverFocusLoss() { editor->presetBar.presetNameEditor.onFocusLost(); }

    ScopedConfigHome configHome;
    KavrelProcessor processor;
    RecordingWindow window{ 820, 540 };
    std::unique_ptr<InspectableEditor> editor;
};
} // namespace kavrel::test
