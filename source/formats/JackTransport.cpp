/*
 * Keeps a JACK client open while a JACK audio device runs, and reads and steers the server's
 * transport through it. The device callbacks set the client's life: a start replaces it, a stop or
 * the destructor closes it. query() and requestRolling() load the atomic pointer and do nothing
 * when it is null. The atomic guards the pointer, not the client behind it, so neither may be
 * under way while close() runs.
 */
#include "formats/JackTransport.h"

#include <jack/jack.h>
#include <jack/transport.h>

#include <cmath>

namespace kavrel
{
namespace
{
// JUCE names its JACK device's type so; the program's own client sits beside the device's on its server.
const juce::String jackDeviceType{ "JACK" };

// The finite test also turns away NaN and infinity.
bool isPositive (double value) noexcept { return std::isfinite (value) && value > 0.0; }
} // namespace

JackTransport::JackTransport (const juce::String& programName) : clientName (programName + " transport") {}

JackTransport::~JackTransport() { close(); }

//==============================================================================
std::optional<JackPosition> JackTransport::query() const noexcept
{
    auto* jack = client.load (std::memory_order_acquire);

    if (jack == nullptr)
        return std::nullopt;

    // Zeroed first, so a field JACK leaves unset reads as 0 and an unset valid mask means no bar
    // and beat.
    jack_position_t raw{};
    const auto state = jack_transport_query (jack, &raw);

    JackPosition position;
    // JACK's starting state, in which it waits for slow clients, counts as not rolling.
    position.rolling = state == JackTransportRolling;
    position.frame = static_cast<double> (raw.frame);
    position.frameRate = static_cast<double> (raw.frame_rate);

    // A master's fields count only when they make a meter and a tempo.
    if ((raw.valid & JackPositionBBT) != 0 && isPositive (raw.beats_per_minute) && isPositive (raw.beats_per_bar)
        && isPositive (raw.beat_type) && isPositive (raw.ticks_per_beat))
    {
        position.hasBarBeatTick = true;
        // Bars and beats count from 1, ticks from 0: bar 3, beat 2, tick 960 of 1920 in 4/4 lies 8
        // + 1 + 0.5 = 9.5 beats in.
        position.bar = raw.bar;
        position.beat = raw.beat;
        position.tick = static_cast<double> (raw.tick);
        position.ticksPerBeat = raw.ticks_per_beat;
        position.beatsPerBar = static_cast<double> (raw.beats_per_bar);
        position.beatType = static_cast<double> (raw.beat_type);
        position.beatsPerMinute = raw.beats_per_minute;
    }

    return position;
}

void JackTransport::requestRolling (bool shouldRoll) noexcept
{
    if (auto* jack = client.load (std::memory_order_acquire))
    {
        // JACK takes these as requests, so a query made straight after may still report the old
        // state.
        if (shouldRoll)
            jack_transport_start (jack);
        else
            jack_transport_stop (jack);
    }
}

//==============================================================================
void JackTransport::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // Comes before the type check, so that a change to another kind of device also drops the old
    // client.
    close();

    if (device == nullptr || device->getTypeName() != jackDeviceType)
        return;

    // The device's server is up: ours must never start one of its own.
    client.store (jack_client_open (clientName.toRawUTF8(), JackNoStartServer, nullptr), std::memory_order_release);
}

void JackTransport::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputChannelData,
                                                      int numOutputChannels, int numSamples,
                                                      const juce::AudioIODeviceCallbackContext&)
{
    for (int channel = 0; channel < numOutputChannels; ++channel)
        if (outputChannelData[channel] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[channel], numSamples);
}

void JackTransport::audioDeviceStopped() { close(); }

void JackTransport::close() noexcept
{
    // The exchange hands the pointer to one caller only, so a stop followed by the destructor
    // closes the client once.
    if (auto* jack = client.exchange (nullptr, std::memory_order_acq_rel))
        jack_client_close (jack);
}
} // namespace kavrel
