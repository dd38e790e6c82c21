// Renders the editor with a pattern playing, once processing and once bypassed, to editor.png and
// editor-bypassed.png, then with the keyboard focus outlined on a step bar (editor-focus.png) and
// halfway through a stroke painted across the bars (editor-painting.png):
// kavrel-editor-shot <output folder> [scale]
//
// The plug-in makes its preset folder when it starts: run it with XDG_CONFIG_HOME pointing at a
// scratch folder to keep that out of the home.

#include "InMemoryWindow.h"
#include "PlainValue.h"
#include "PngFile.h"
#include "SteadyTransport.h"
#include "editor/PluginEditor.h"
#include "presets/UserPresetStore.h"

#include <iostream>

// The product's own types.
using kavrel::KavrelEditor;
using kavrel::KavrelProcessor;
using kavrel::PresetManager;

namespace
{
/** The editor seen through its refresh tick, as the host's window would show it. */
class ShotEditor : public KavrelEditor
{
public:
    using KavrelEditor::KavrelEditor;

    juce::Image render (float scale)
    {
        timerCallback();

        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) getWidth() * scale),
                           juce::roundToInt ((float) getHeight() * scale), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        paintEntireComponent (g, true);
        return image;
    }

    /** The point in the window at the middle of bar `index` (from 0), at the height that gives `level`. */
    juce::Point<float> barPoint (int index, float level)
    {
        auto& bar = stepGrid.getStepSlider (index);
        const auto bounds = getLocalArea (&bar, bar.getLocalBounds());
        const auto region = getLocalArea (&bar, bar.getLookAndFeel().getSliderLayout (bar).sliderBounds);
        return { (float) bounds.getCentreX(), (float) region.getY() + (1.0f - level) * (float) region.getHeight() };
    }
};

bool writePicture (const juce::Image& image, const juce::File& file) { return kavrel::tools::writePng (image, file); }

/** One block of silence through the processor, so that it reports the step the transport is on. */
void playOneBlock (KavrelProcessor& processor, juce::AudioPlayHead& transport)
{
    processor.setPlayHead (&transport);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    processor.setPlayHead (nullptr);
}

} // namespace

int main (int argc, char** argv)
{
    const auto scale = argc == 3 ? juce::String (argv[2]).getFloatValue() : 1.0f;

    if (argc < 2 || argc > 3 || scale <= 0.0f)
    {
        std::cerr << "usage: kavrel-editor-shot <output folder> [scale]\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1]));

    if (!kavrel::createFolder (folder))
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    KavrelProcessor processor;

    // A twelve-step pattern with two levels, so that the picture shows full and part-open steps and
    // the four steps beyond the count dimmed; the sixth step is playing.
    const auto& bank = PresetManager::factory();

    for (size_t i = 0; i < bank.size(); ++i)
        if (juce::String (bank[i].name) == "Psy Rolling Bass")
            processor.presetManager.loadFactory (static_cast<int> (i));

    // A transport that has been playing for a while at 128 BPM.
    kavrel::tools::SteadyTransport transport (48000.0, 128.0, 5.0 / 4.0 + 0.01);
    processor.prepareToPlay (48000.0, 512);
    playOneBlock (processor, transport);
    const auto playingStep = processor.currentStep.load();

    auto ok = true;

    {
        ShotEditor editor (processor);
        ok = writePicture (editor.render (scale), folder.getChildFile ("editor.png")) && ok;

        kavrel::tools::setPlainValue (processor.apvts, ParamIDs::bypass, 1.0f);
        playOneBlock (processor, transport);
        ok = writePicture (editor.render (scale), folder.getChildFile ("editor-bypassed.png")) && ok;
    }

    kavrel::tools::setPlainValue (processor.apvts, ParamIDs::bypass, 0.0f);
    playOneBlock (processor, transport);

    {
        // In a window of its own, so that the keys and the mouse reach it as they reach a host's window.
        ShotEditor editor (processor);
        kavrel::tools::HeadlessWindow window (editor.getWidth(), editor.getHeight());
        window.addAndMakeVisible (editor);

        // Tab from the window: the five controls of the preset bar, then the bars up to the fifth.
        editor.grabKeyboardFocus();

        for (auto press = 0; press < 10; ++press)
            window.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey));

        ok = writePicture (editor.render (scale), folder.getChildFile ("editor-focus.png")) && ok;

        // Pressed low on the second bar and drawn up to the eighth, the button still down.
        const auto from = editor.barPoint (1, 0.15f), to = editor.barPoint (7, 0.85f);
        window.mouse (from, false);
        window.mouse (from, true);

        for (auto move = 1; move <= 40; ++move)
            window.mouse (from + (to - from) * ((float) move / 40.0f), true);

        ok = writePicture (editor.render (scale), folder.getChildFile ("editor-painting.png")) && ok;
        window.mouse (to, false);
    }

    if (!ok)
    {
        std::cerr << "cannot write the pictures into " << folder.getFullPathName() << "\n";
        return 1;
    }

    std::cout << "Wrote editor.png, editor-bypassed.png, editor-focus.png and editor-painting.png into "
              << folder.getFullPathName() << " (playing step " << playingStep + 1 << ")\n";
    return 0;
}
