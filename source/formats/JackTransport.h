#pragma once

#include "engine/GateKernel.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <optional>

struct _jack_client;

namespace kavrel
{
/** What JACK's transport says of the cycle that runs: its frame, whether it rolls, and the bar, beat
    and tick and tempo a timebase master gives. */
struct JackPosition
{
    bool rolling = false;
    double frame = 0.0;
    double frameRate = 0.0;

    /** Set when a timebase master gives the fields below. */
    bool hasBarBeatTick = false;
    int bar = 1, beat = 1;
    double tick = 0.0, ticksPerBeat = 1920.0;
    double beatsPerBar = 4.0, beatType = 4.0;
    double beatsPerMinute = kavrel::gate::fallbackBpm;
};

//==============================================================================
/** A transport the standalone program's own one can follow, and start and stop. */
class JackClock
{
public:
    virtual ~JackClock() = default;

    /** JACK's position for the cycle that runs; none when there is no server to ask. Called on the audio
        thread: neither locks nor allocates. */
    virtual std::optional<JackPosition> query() const noexcept = 0;

    /** Asks the transport to roll or to stop, for every client of the server. */
    virtual void requestRolling (bool shouldRoll) noexcept = 0;
};

//==============================================================================
/** JACK's transport, through a client of our own (without ports) on the server the audio device runs
    on. JUCE's JACK device keeps its client to itself; ours opens when a JACK device starts and closes
    when it stops, so that no block asks it while it opens or closes. */
class JackTransport final : public JackClock, public juce::AudioIODeviceCallback
{
public:
    /** The client is named after the program, as "Kavrel transport". */
    explicit JackTransport (const juce::String& programName);
    ~JackTransport() override;

    std::optional<JackPosition> query() const noexcept override;
    void requestRolling (bool shouldRoll) noexcept override;

    //==============================================================================
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    /** Leaves its own outputs silent: the device manager adds them to the processor's. */
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceStopped() override;

private:
    void close() noexcept;

    const juce::String clientName;
    std::atomic<_jack_client*> client{ nullptr };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackTransport)
};
} // namespace kavrel
