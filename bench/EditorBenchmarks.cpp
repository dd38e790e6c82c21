// The editor's costs on the message thread: opening the window (the images decoded), painting all
// of it (the first time and after), and one refresh tick while the transport plays, with the
// repaint that tick causes.

#include "InMemoryWindow.h"
#include "editor/PluginEditor.h"

#include <benchmark/benchmark.h>

#include <memory>

// The product's own types.
using kavrel::KavrelEditor;
using kavrel::KavrelProcessor;

namespace
{
/** A window that only collects the regions its editor asks to repaint, as a real one would. */
class CollectingPeer : public kavrel::tools::HeadlessPeer
{
public:
    using HeadlessPeer::HeadlessPeer;

    void repaint (const juce::Rectangle<int>& area) override { dirty.add (area); }

    juce::RectangleList<int> dirty;
};

class CollectingWindow : public juce::Component
{
public:
    CollectingWindow()
    {
        setSize (820, 540);
        setVisible (true);
        addToDesktop (0);
    }

    ~CollectingWindow() override { removeFromDesktop(); }

    juce::ComponentPeer* createNewPeer (int styleFlags, void*) override
    {
        return new CollectingPeer (*this, styleFlags);
    }

    juce::RectangleList<int>& dirty() { return static_cast<CollectingPeer*> (getPeer())->dirty; }
};

juce::Image windowImage() { return { juce::Image::ARGB, 820, 540, true, juce::SoftwareImageType() }; }

void editorOpen (benchmark::State& state)
{
    KavrelProcessor processor;

    for (auto _ : state)
    {
        auto editor = std::make_unique<KavrelEditor> (processor);
        benchmark::DoNotOptimize (editor.get());

        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK (editorOpen)->Unit (benchmark::kMillisecond);

void editorFullPaint (benchmark::State& state)
{
    KavrelProcessor processor;
    KavrelEditor editor (processor);
    editor.timerCallback();
    auto image = windowImage();

    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (editorFullPaint)->Unit (benchmark::kMillisecond);

// The first paint after opening also draws the background it keeps for the paints after it.
void editorFirstPaint (benchmark::State& state)
{
    KavrelProcessor processor;
    auto image = windowImage();

    for (auto _ : state)
    {
        state.PauseTiming();
        auto editor = std::make_unique<KavrelEditor> (processor);
        editor->timerCallback();
        state.ResumeTiming();

        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        benchmark::ClobberMemory();

        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK (editorFirstPaint)->Unit (benchmark::kMillisecond);

void editorPlayingTick (benchmark::State& state)
{
    KavrelProcessor processor;
    CollectingWindow window;
    auto editor = std::make_unique<KavrelEditor> (processor);
    window.addAndMakeVisible (*editor);
    auto image = windowImage();
    auto step = 0;

    for (auto _ : state)
    {
        // What the audio thread publishes when the pattern moves on to its next step.
        step = (step + 1) % 16;
        processor.currentStep.store (step);

        window.dirty().clear();
        editor->timerCallback();

        juce::Graphics g (image);
        g.reduceClipRegion (window.dirty());
        window.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }

    editor.reset();
}
BENCHMARK (editorPlayingTick)->Unit (benchmark::kMicrosecond);
} // namespace
