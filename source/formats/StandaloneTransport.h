#pragma once

#include "engine/BlockCountingPlayHead.h"
#include "engine/Parameters.h"
#include "formats/JackTransport.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <optional>

namespace kavrel
{
/** The standalone program's own transport, the host the processor follows when it runs on its own.

    Play, stop and the tempo are set on the message thread. The processor reads the position as its play
    head (stopped at bar 1, or playing from bar 1 in 4/4 at the tempo) and tells it of every block it has
    run, which moves the position on by that block; what was asked for in between (play, stop, a new
    tempo) takes effect from the next block on. So the position follows the audio even where JUCE's
    standalone holder cuts a device's block into pieces (it does when a JACK or PipeWire period grows
    while the program runs). The audio device runs this as a callback of its own to learn its sample
    rate and where each of its cycles starts. The audio thread neither locks nor allocates; the two threads meet in
   atomics only.

    On a JACK server it follows JACK's transport instead, unless the user turned that off: JACK's rolling
    state, and the bar, beat and tick and the tempo of its timebase master (without one, JACK's frame at
    the transport's own tempo). Play and stop then roll and stop JACK's transport. */
class StandaloneTransport final : public BlockCountingPlayHead, public juce::AudioIODeviceCallback
{
public:
    // The transport's tempo is the BPM parameter's, with its range and default.
    static constexpr double minBpm = bpmRange.minimum;
    static constexpr double maxBpm = bpmRange.maximum;
    static constexpr double defaultBpm = bpmRange.defaultValue;
    static constexpr int beatsPerBar = 4;

    StandaloneTransport();

    //==============================================================================
    /** Starts from bar 1 or stops and goes back there, from the next block on; following JACK, rolls or
        stops JACK's transport. */
    void setPlaying (bool shouldPlay) noexcept;
    void togglePlaying() noexcept;
    /** Whether play was asked for (the button's state), whether or not a block has run since; following
        JACK, whether JACK's transport rolls. */
    bool isPlaying() const noexcept;

    //==============================================================================
    /** The JACK transport to follow while the program runs on JACK; set before the device starts. */
    void setJackClock (JackClock* clockToFollow) noexcept;
    /** The user's choice to follow JACK's transport when there is one (on at first). */
    void setFollowsJack (bool shouldFollow) noexcept;
    bool followsJack() const noexcept;
    /** JACK's position while the transport follows it; none when it follows its own. */
    std::optional<JackPosition> followedJackPosition() const noexcept;

    /** A play head position from JACK's: at `framesIntoCycle` frames into JACK's cycle, in quarter notes
        at JACK's tempo, or at `ownBpm` when no timebase master gives one. */
    static PositionInfo positionFromJack (const JackPosition& jack, double framesIntoCycle, double ownBpm,
                                          double fallbackSampleRate) noexcept;

    /** The tempo, brought into 40 to 240 BPM; a number that is not finite changes nothing. */
    void setBpm (double newBpm) noexcept;
    double getBpm() const noexcept;

    /** Quarter notes since bar 1 at the start of the next block. */
    double getPpqPosition() const noexcept;

    //==============================================================================
    juce::Optional<PositionInfo> getPosition() const override;
    /** Moves the position on by the block the processor has run. */
    void blockProcessed (int numSamples) noexcept override;

    //==============================================================================
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    /** Leaves its own outputs silent (the device manager adds them to the processor's); runs after
        every cycle's blocks, or before all of them. */
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceStopped() override;

    /** Moves the position on by `numSamples` and takes in what was asked for meanwhile. */
    void advance (int numSamples) noexcept;

private:
    /** JACK's frame rate, or the device's where JACK gives none that makes sense. */
    static double frameRateOf (const JackPosition& jack, double fallbackSampleRate) noexcept;

    // What was asked for, written on the message thread.
    std::atomic<bool> playRequested{ false };
    std::atomic<double> requestedBpm{ defaultBpm };
    std::atomic<double> sampleRate{ 44100.0 };

    // What the next block runs at, written by the audio thread only (and once at construction).
    std::atomic<bool> playing{ false };
    std::atomic<double> bpm{ defaultBpm };
    std::atomic<double> ppq{ 0.0 };
    std::atomic<int64_t> samplesPlayed{ 0 };

    /** Where the gate stands in JACK's transport at the start of each cycle. A master's ticks are whole
        (1920 a beat is a tick of 10 frames at 140 BPM), so a report only bounds the position from below:
        while JACK rolls on at one tempo the position runs on with its frames, raised to each bound a
        report gives, and within a few cycles it is exact. A report off that course is a jump. */
    class JackCourse
    {
    public:
        double quartersAtCycleStart (const JackPosition& jack, const PositionInfo& reported) noexcept;

    private:
        bool onCourse = false;
        double quarters = 0.0, frame = 0.0, quartersPerFrame = 0.0;
    };

    // The audio thread's own: only the processor's blocks ask for the position.
    mutable JackCourse jackCourse;
    std::atomic<JackClock*> jackClock{ nullptr };
    std::atomic<bool> followJack{ true };
    // The frames the processor has run since the device's cycle began, which JACK's position is for.
    std::atomic<int64_t> framesIntoCycle{ 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneTransport)
};
} // namespace kavrel
