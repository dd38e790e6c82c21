#pragma once

#include <cstdint>
#include <optional>

/** A host's transport as an LV2 plug-in hears of it: the time:Position a block carries, the forms
    hosts write it in, and a timeline that tells which blocks carry one. Without lilv or JUCE. */
namespace kavrel::lv2
{
/** Where a rolling transport is at the start of a block, sent as a time:Position object with every key. */
struct TransportPosition
{
    int64_t frame = 0;
    double beat = 0.0; // quarter notes from the start of the timeline
    float bpm = 120.0f;
};

/** A host's transport at the start of a block in the terms of time:Position: the bar counts from
    0, barBeat is the beat within the bar with its fraction, both in beatUnit notes, and the tempo
    counts beatUnit notes per minute. */
struct HostPosition
{
    int64_t frame = 0;
    float speed = 0.0f;
    int64_t bar = 0;
    double barBeat = 0.0;
    int32_t beatUnit = 4;
    float beatsPerBar = 4.0f;
    float beatsPerMinute = 120.0f;
};

/** How a host writes a time:Position: which beat it adds to the keys every host sends, and whether
    the object is typed atom:Blank (older hosts) instead of atom:Object. */
struct PositionForm
{
    enum class Beat
    {
        absent, // Ardour 7, jalv 1.6.6
        wholeBeatInBar, // Carla 2.5: the whole beat within the bar, the fraction only in barBeat
        sinceStart // the beats from the start of the timeline, as the time extension describes
    };

    Beat beat = Beat::absent;
    bool blank = false;

    bool operator== (const PositionForm&) const = default;
};

/** Which blocks a host sends a position with. */
enum class PositionTiming
{
    everyBlock, // Ardour 7 at the usual block sizes
    firstBlockOfEachBeat, // Ardour 7 at small blocks, and on any change of the transport
    onTransportChange, // jalv: start, stop, locate, tempo
    everyRollingBlock // Carla: every block while rolling, and a stop, locate or tempo change
};

/** A host's timeline: playing or stopped, its tempo and time signature, where it stands in quarter
    notes; it tells which blocks carry a position and what that position says. */
class HostTransport
{
public:
    HostTransport (double sampleRate, double quarterNoteBpm, int beatsPerBar = 4, int beatUnit = 4);

    void play();
    void stop();
    void locate (double quarterNotes);
    void setTempo (double quarterNoteBpm);

    bool isPlaying() const { return playing; }
    double quarterNotes() const { return position; }
    double quarterNoteBpm() const { return tempo; }

    /** The position as the host reports it now. */
    HostPosition report() const;

    /** The position the host sends with its next block, when it sends one. */
    std::optional<HostPosition> reportForBlock (PositionTiming timing);

    /** The block has been played: a rolling transport moves on by its length. */
    void advance (int numFrames);

private:
    double beatUnitsAt (double quarterNotes) const { return quarterNotes * beatUnit / 4.0; }

    double sampleRate, tempo, position = 0.0;
    int beatsPerBar, beatUnit;
    int64_t frame = 0;
    bool playing = false, changed = true; // the first block tells the plug-in where the host stands
    double lastReportedBeat = -1.0;
};
} // namespace kavrel::lv2
