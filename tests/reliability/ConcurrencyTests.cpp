#include "TestHelpers.h"
#include "presets/UserPresetStore.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The product's own types.
using kavrel::KavrelProcessor;
using kavrel::PresetManager;
using kavrel::UserPresetStore;

using namespace kavrel::test;

namespace
{
using Clock = std::chrono::steady_clock;

/** How long the threads run against each other; KAVREL_STRESS_SECONDS makes a longer soak. */
std::chrono::milliseconds stressDuration()
{
    const auto seconds = juce::SystemStats::getEnvironmentVariable ("KAVREL_STRESS_SECONDS", "3").getDoubleValue();
    return std::chrono::milliseconds (static_cast<long long> (juce::jlimit (0.5, 3600.0, seconds) * 1000.0));
}

/** The first thing that went wrong on any thread, kept for the test to report. */
class FirstFailure
{
public:
    void report (const std::string& what)
    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (message.empty())
            message = what;
    }

    std::string get()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return message;
    }

private:
    std::mutex mutex;
    std::string message;
};

/** The host's audio thread: blocks of every size without pause, the transport moving on,
    stopping, jumping and changing tempo, and every output sample checked. */
void runAudioThread (KavrelProcessor& processor, const std::atomic<bool>& stop, std::atomic<long>& blocks,
                     FirstFailure& failure)
{
    FakePlayHead playHead; // owned by this thread: a host's play head answers on the audio thread
    processor.setPlayHead (&playHead);

    juce::Random random (1);
    juce::AudioBuffer<float> buffer (2, 2048);
    juce::MidiBuffer midi;
    auto ppq = 0.0, bpm = 128.0;
    auto playing = true;

    while (!stop.load())
    {
        switch (random.nextInt (64))
        {
            case 0: playing = !playing; break;
            case 1: ppq = random.nextDouble() * 32.0; break;
            case 2: bpm = 60.0 + random.nextDouble() * 120.0; break;
            default: break;
        }

        const auto numSamples = 1 + random.nextInt (2048);
        buffer.setSize (2, numSamples, false, false, true);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 1.0f, numSamples);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (1), -0.5f, numSamples);

        playHead.report (playing, bpm, ppq);

        // JUCE's VST3 wrapper asks this before every block, while the message thread restores state.
        if (processor.getBypassParameter() == nullptr)
            failure.report ("audio thread: the host found no bypass parameter");

        processor.processBlock (buffer, midi);

        for (auto i = 0; i < numSamples; ++i)
        {
            const auto gain = buffer.getSample (0, i);

            // Denormals are flushed inside the engine, hence the smallest-normal margin.
            if (!(gain >= 0.0f && gain <= 1.0f)
                || std::abs (buffer.getSample (1, i) + 0.5f * gain) > std::numeric_limits<float>::min())
            {
                failure.report ("audio thread: sample " + std::to_string (i) + " came out as " + std::to_string (gain)
                                + " for an input of 1.0");
                break;
            }
        }

        const auto step = processor.currentStep.load();

        if (step < -1 || step > 15)
            failure.report ("audio thread: the step display shows " + std::to_string (step));

        if (playing)
            ppq += numSamples * bpm / 60.0 / 48000.0;

        blocks.fetch_add (1);
    }

    processor.setPlayHead (nullptr);
}

/** A host's automation thread writing the parameters as hosts do: with host notification inside
    a gesture, and the VST3 way (setValue, then tell the listeners). */
void runAutomationThread (KavrelProcessor& processor, const std::atomic<bool>& stop, std::atomic<long>& writes)
{
    const auto& parameters = processor.getParameters();
    juce::Random random (2);

    while (!stop.load())
    {
        auto* parameter = parameters[random.nextInt (parameters.size())];

        // Bypass is automated too, but rarely, so that most blocks are gated.
        if (parameter == processor.getBypassParameter() && random.nextInt (50) != 0)
            continue;

        const auto value = random.nextFloat();

        if (random.nextBool())
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (value);
            parameter->endChangeGesture();
        }
        else
        {
            parameter->setValue (value);
            parameter->sendValueChangedMessageToListeners (value);
        }

        if (writes.fetch_add (1) % 64 == 0)
            std::this_thread::yield();
    }
}

/** The message thread's part: everything a user and the host's project handling do there (factory
    and user presets, state save and restore, the editor's display reads), run from a timer inside
    the message loop so that JUCE's own timers run between them too. */
class MessageThreadWork : private juce::Timer
{
public:
    MessageThreadWork (KavrelProcessor& processorToUse, Clock::time_point endTime)
        : processor (processorToUse), end (endTime)
    {
        KavrelProcessor other;
        other.presetManager.loadFactory (12);
        setPlain (other, ParamIDs::sync, 1.0f);
        other.getStateInformation (otherInstanceChunk);
        processor.getStateInformation (lastSaved);

        actions = {
            [this] {
                processor.presetManager.loadFactory (
                    random.nextInt (static_cast<int> (PresetManager::factory().size())));
            },
            [this] { processor.getStateInformation (lastSaved); },
            [this] { processor.setStateInformation (lastSaved.getData(), static_cast<int> (lastSaved.getSize())); },
            [this] {
                processor.setStateInformation (otherInstanceChunk.getData(),
                                               static_cast<int> (otherInstanceChunk.getSize()));
            },
            [this] { processor.setStateInformation (lastSaved.getData(), static_cast<int> (lastSaved.getSize() / 2)); },
            [this] { displayReads += processor.currentStep.load() + static_cast<int> (processor.currentBpm.load()); },
            [this] { userPresets.saveUserPreset ("Stress " + juce::String (random.nextInt (3))); },
            [this] { userPresets.loadUserPreset ("Stress " + juce::String (random.nextInt (3))); },
            [this] { userPresets.listUserPresets(); },
        };

        startTimer (1);
    }

    long actionsDone() const noexcept { return done; }

private:
    void timerCallback() override
    {
        for (auto i = 0; i < 8; ++i, ++done)
            actions[static_cast<size_t> (random.nextInt (static_cast<int> (actions.size())))]();

        if (Clock::now() >= end)
        {
            stopTimer();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
    }

    KavrelProcessor& processor;
    UserPresetStore userPresets{ processor.apvts, processor.userPresetFolder };
    const Clock::time_point end;
    juce::Random random{ 3 };
    juce::MemoryBlock lastSaved, otherInstanceChunk;
    std::vector<std::function<void()>> actions;
    long done = 0;
    long displayReads = 0;
};
} // namespace

//==============================================================================
/** The audio thread, a host's automation thread and the message thread work on one instance at
    once for a few seconds. Under ThreadSanitizer this finds data races; everywhere it finds NaN,
    gain above unity and deadlocks (a watchdog ends the run if the threads stop making progress). */
TEST (Concurrency, AudioAutomationAndMessageThreadsShareOneInstance)
{
    KavrelProcessor processor;
    processor.prepareToPlay (48000.0, 2048);

    const auto duration = stressDuration();
    std::atomic<bool> stop{ false }, finished{ false };
    std::atomic<long> blocks{ 0 }, writes{ 0 };
    FirstFailure failure;

    std::thread watchdog (
        [&]
        {
            const auto deadline = Clock::now() + duration + std::chrono::seconds (60);

            while (!finished.load())
            {
                if (Clock::now() > deadline)
                {
                    std::fprintf (stderr,
                                  "Concurrency: the threads made no progress for a minute past the run: deadlock\n");
                    std::abort();
                }

                std::this_thread::sleep_for (std::chrono::milliseconds (50));
            }
        });

    std::thread audio (runAudioThread, std::ref (processor), std::cref (stop), std::ref (blocks), std::ref (failure));
    std::thread automation (runAutomationThread, std::ref (processor), std::cref (stop), std::ref (writes));

    long messageActions = 0;
    {
        MessageThreadWork work (processor, Clock::now() + duration);
        juce::MessageManager::getInstance()->runDispatchLoop();
        messageActions = work.actionsDone();
    }

    stop.store (true);
    audio.join();
    automation.join();
    finished.store (true);
    watchdog.join();

    EXPECT_EQ (failure.get(), "");
    EXPECT_GT (blocks.load(), 100) << "the audio thread hardly ran: it was starved or blocked";
    EXPECT_GT (writes.load(), 1000) << "the automation thread hardly ran: it was starved or blocked";
    EXPECT_GT (messageActions, 100) << "the message thread hardly ran: it was starved or blocked";

    // Afterwards the instance is whole: its state survives a round trip through a fresh one.
    juce::MemoryBlock saved, again;
    processor.getStateInformation (saved);
    KavrelProcessor fresh;
    fresh.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    fresh.getStateInformation (again);
    EXPECT_EQ (again, saved) << "the state saved after the stress does not restore byte for byte";
}
