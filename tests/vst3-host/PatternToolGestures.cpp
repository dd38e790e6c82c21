// Clicks ALL ON, CLEAR and RANDOM in the built plug-in's editor, open in a host's window, and checks what
// reaches the host for each: every step the tool writes must arrive inside a change gesture of its own
// (beginEdit, performEdit, endEdit on the host's component handler, which JUCE's hosting passes on to the
// hosted parameters' listeners one for one). Run under a display with a window manager:
// kavrel-pattern-gestures <bundle> <xdotool>
//
// Prints what each tool sent and "exit code N"; any failure is a non-zero code with the reason above it.

#include "PluginWindow.h"

#include <iostream>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numSteps = 16;

// The editor's fixed layout: the three tool buttons are 120 x 30, stacked at x = 658 from y = 374.
struct Tool
{
    const char* name;
    juce::Point<int> centre;
    bool (*isExpectedLevel) (float);
};

const Tool tools[] = {
    { "ALL ON", { 718, 426 }, [] (float level) { return level == 1.0f; } },
    { "CLEAR", { 718, 463 }, [] (float level) { return level == 0.0f; } },
    { "RANDOM", { 718, 389 }, [] (float level) { return level == 0.0f || level == 1.0f; } },
};

/** One call the plug-in made on the host's component handler, as the hosted parameter heard it. */
struct Edit
{
    enum class Kind
    {
        begin,
        perform,
        end
    };

    Kind kind;
    int parameterIndex;
    float value;
};

/** Writes down every edit of every hosted parameter, in the order the host receives them. */
class EditLog : public juce::AudioProcessorParameter::Listener
{
public:
    void parameterValueChanged (int index, float value) override
    {
        edits.push_back ({ Edit::Kind::perform, index, value });
    }

    void parameterGestureChanged (int index, bool starting) override
    {
        edits.push_back ({ starting ? Edit::Kind::begin : Edit::Kind::end, index, 0.0f });
    }

    int countWrites() const
    {
        auto count = 0;

        for (const auto& edit : edits)
            count += edit.kind == Edit::Kind::perform ? 1 : 0;

        return count;
    }

    std::vector<Edit> edits;
};

/** Drives the session from the message loop: open, click each tool in turn, check, close, unload. */
class Session : public kavrel::host::WindowSession
{
public:
    Session (const juce::File& bundle, const juce::String& xdotoolPath) : WindowSession (bundle), xdotool (xdotoolPath)
    {
    }

private:
    void finish() override
    {
        if (plugin != nullptr)
            for (auto* parameter : plugin->getParameters())
                parameter->removeListener (&log);

        WindowSession::finish();
    }

    void timerCallback() override
    {
        if (plugin == nullptr)
        {
            open();
            return;
        }

        ++ticks;

        // A second for the editor to be mapped into the host's window and painted before the first click.
        if (toolIndex < 0)
        {
            if (ticks < 50 || !editor->isShowing())
                return;

            return clickNext();
        }

        // The writes arrive as the plug-in handles the click; a few more ticks catch any that trail behind.
        const auto waitedEnough = ticks > 150;
        const auto allArrived = log.countWrites() >= numSteps && ticks > settleTicks;

        if (!waitedEnough && !allArrived)
            return;

        if (!check (tools[toolIndex]))
            return;

        if (toolIndex + 1 < (int) std::size (tools))
            return clickNext();

        finish();
    }

    void open()
    {
        if (!load (sampleRate, blockSize))
            return;

        for (auto n = 1; n <= numSteps; ++n)
        {
            auto* step = kavrel::host::findParameter (*plugin, "Step " + juce::String (n));

            if (step == nullptr)
                return fail ("the host lists no parameter named Step " + juce::String (n));

            stepIndices.push_back (step->getParameterIndex());
        }

        for (auto* parameter : plugin->getParameters())
            parameter->addListener (&log);

        openEditor();
    }

    /** Clicks the next tool's button with the pointer, as a user would. */
    void clickNext()
    {
        ++toolIndex;
        log.edits.clear();
        ticks = 0;

        const auto& tool = tools[toolIndex];
        auto* peer = window->getPeer();

        if (peer == nullptr)
            return fail ("the host's window has no place on the desktop");

        const auto inWindow = window->getLocalPoint (editor.get(), tool.centre);
        const auto windowId = juce::String ((juce::pointer_sized_uint) peer->getNativeHandle());

        juce::ChildProcess click;

        if (!click.start (juce::StringArray{ xdotool, "mousemove", "--sync", "--window", windowId,
                                             juce::String (inWindow.x), juce::String (inWindow.y), "click", "1" }))
            return fail ("xdotool does not start: " + xdotool);

        if (!click.waitForProcessToFinish (10000) || click.getExitCode() != 0)
            return fail ("xdotool could not click " + juce::String (tool.name) + ": " + click.readAllProcessOutput());
    }

    /** Whether every write of `tool` came in a gesture of its own: begin, one write, end, step by step. */
    bool check (const Tool& tool)
    {
        const auto& edits = log.edits;
        const juce::String name (tool.name);

        if (edits.empty())
        {
            fail ("clicking " + name + " reached the host with no edit at all");
            return false;
        }
        std::vector<int> writesPerStep (numSteps, 0);

        const auto stepOf = [this] (int parameterIndex)
        {
            for (size_t n = 0; n < stepIndices.size(); ++n)
                if (stepIndices[n] == parameterIndex)
                    return (int) n;

            return -1;
        };

        for (size_t i = 0; i < edits.size(); ++i)
        {
            const auto& edit = edits[i];

            if (edit.kind != Edit::Kind::perform)
                continue;

            const auto step = stepOf (edit.parameterIndex);

            if (step < 0)
            {
                fail (name + " changed parameter " + juce::String (edit.parameterIndex) + ", which is no step");
                return false;
            }

            const auto opened =
                i > 0 && edits[i - 1].kind == Edit::Kind::begin && edits[i - 1].parameterIndex == edit.parameterIndex;
            const auto closed = i + 1 < edits.size() && edits[i + 1].kind == Edit::Kind::end
                                && edits[i + 1].parameterIndex == edit.parameterIndex;

            if (!opened || !closed)
            {
                fail (name + " wrote Step " + juce::String (step + 1)
                      + " outside a gesture of its own: a host recording automation in touch or latch mode"
                        " would miss or garble it");
                return false;
            }

            if (!tool.isExpectedLevel (edit.value))
            {
                fail (name + " set Step " + juce::String (step + 1) + " to " + juce::String (edit.value));
                return false;
            }

            ++writesPerStep[(size_t) step];
        }

        for (auto n = 0; n < numSteps; ++n)
        {
            if (writesPerStep[(size_t) n] != 1)
            {
                fail (name + " wrote Step " + juce::String (n + 1) + " " + juce::String (writesPerStep[(size_t) n])
                      + " times instead of once, with all 16 steps active");
                return false;
            }
        }

        const auto gestures = (int) edits.size() - log.countWrites();

        if (gestures != 2 * numSteps)
        {
            fail (name + " opened or closed " + juce::String (gestures - 2 * numSteps) + " gestures around no write");
            return false;
        }

        std::cout << name << ": " << numSteps << " writes, each in a gesture of its own\n";
        return true;
    }

    static constexpr int settleTicks = 10;

    const juce::String xdotool;
    int ticks = 0;
    int toolIndex = -1;
    std::vector<int> stepIndices;
    EditLog log;
};
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cout << "usage: kavrel-pattern-gestures <bundle> <xdotool>\nexit code 2\n";
        return 2;
    }

    return kavrel::host::runWindowSession (
        [argv] (const juce::File& here)
        { return std::make_unique<Session> (here.getChildFile (argv[1]), juce::String (argv[2])); });
}
