/*
 * Keeps a musical position in quarter notes beside a running frame count, and turns both into the
 * bar, beat and tempo numbers a block reports. Transport calls raise a shared flag that the next
 * reportForBlock() consumes, so a block asks for its report once, before advance() moves the
 * timeline past it.
 */
#include "Lv2HostTransport.h"

#include <cmath>

namespace kavrel::lv2
{
HostTransport::HostTransport (double rate, double quarterNoteBpm, int barLength, int unit)
    : sampleRate (rate), tempo (quarterNoteBpm), beatsPerBar (barLength), beatUnit (unit)
{
}

void HostTransport::play()
{
    changed = changed || !playing;
    playing = true;
}

void HostTransport::stop()
{
    changed = changed || playing;
    playing = false;
}

void HostTransport::locate (double quarterNotes)
{
    position = quarterNotes;
    // Uses the current tempo for the whole stretch from zero: quarter note 4 at 120 BPM and 48000
    // Hz gives frame 96000. A later setTempo() leaves the frame as it stands.
    frame = static_cast<int64_t> (std::llround (quarterNotes * 60.0 / tempo * sampleRate));
    changed = true;
}

void HostTransport::setTempo (double quarterNoteBpm)
{
    changed = changed || quarterNoteBpm != tempo;
    tempo = quarterNoteBpm;
}

HostPosition HostTransport::report() const
{
    const auto units = beatUnitsAt (position);
    HostPosition reported;
    reported.frame = frame;
    reported.speed = playing ? 1.0f : 0.0f;
    // In 6/8, quarter note 4 is 8 eighths, giving bar 1 and barBeat 2, and 120 quarter notes per
    // minute become 240. Rounding down keeps barBeat from going negative ahead of the start.
    reported.bar = static_cast<int64_t> (std::floor (units / beatsPerBar));
    reported.barBeat = units - static_cast<double> (reported.bar) * beatsPerBar;
    reported.beatUnit = beatUnit;
    reported.beatsPerBar = static_cast<float> (beatsPerBar);
    reported.beatsPerMinute = static_cast<float> (tempo * beatUnit / 4.0);
    return reported;
}

std::optional<HostPosition> HostTransport::reportForBlock (PositionTiming timing)
{
    const auto beat = std::floor (beatUnitsAt (position));
    const auto newBeat = beat != lastReportedBeat;
    lastReportedBeat = beat;

    auto sends = changed;

    switch (timing)
    {
        case PositionTiming::everyBlock: sends = true; break;
        case PositionTiming::firstBlockOfEachBeat: sends = sends || (playing && newBeat); break;
        case PositionTiming::onTransportChange: break;
        case PositionTiming::everyRollingBlock: sends = sends || playing; break;
    }

    changed = false;
    return sends ? std::optional<HostPosition> (report()) : std::nullopt;
}

void HostTransport::advance (int numFrames)
{
    if (!playing)
        return;

    position += numFrames * tempo / 60.0 / sampleRate;
    frame += numFrames;
}
} // namespace kavrel::lv2
