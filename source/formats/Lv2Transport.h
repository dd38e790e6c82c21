#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cstdint>

namespace kavrel::lv2
{
/** The host's transport as LV2 hosts report it, handed to the processor as its play head.

    Hosts differ in what they send: Ardour and jalv leave out time:beat, Carla sends the whole beat of
    the bar there, and jalv reports only when the transport changes. All of them send time:bar and
    time:barBeat with the time signature, so the musical position is made from those (time:beat only
    for a host that sends nothing else), and between two reports the last one runs on: its position
    advances by every block at its speed and tempo, and it stays playing or stopped as reported.
    Before the first report there is no host transport at all, and the processor runs its own clock.

    The host's frame count is the reference. A report that continues it (rolling at the same speed,
    tempo and time signature, its time:frame where the frames run on to) is no locate: its position
    is checked against the one running on and not taken. When it contradicts the running position
    in a way that reading the beat's fraction and the tempo in quarter notes explains (Ardour 7 in
    meters such as 6/8), the host is read that way from then on; any other contradiction is taken as
    a jump of the host's. A start, a stop, a frame that jumps, a new tempo or time signature, or a
    report without a frame is taken as it is. */
class Lv2Transport : public juce::AudioPlayHead
{
public:
    explicit Lv2Transport (const LV2_URID_Map& map);

    void setSampleRate (double newSampleRate) noexcept;

    /** How a host counts the beat's fraction in time:barBeat and its tempo in time:beatsPerMinute:
        in the time signature's beat unit, as the time extension says, or in quarter notes. */
    struct Counting
    {
        bool fractionInQuarterNotes = false, tempoInQuarterNotes = false;

        bool operator== (const Counting&) const = default;
    };

    /** Ardour 7 counts both in quarter notes (see Lv2Transport.cpp); a host that turns out to count
        otherwise is read its own way from the first report that shows it. */
    static constexpr Counting ardourCounting{ true, true };

    /** How the host is read until its reports say otherwise. */
    void expectCounting (Counting counting) noexcept;

    /** Forgets every report, as after instantiation; what was learnt of the host's counting stays. */
    void reset() noexcept;

    /** Takes in one event of a block's input: a time:Position object (or blank), sent `frameOffset`
        frames into the block; anything else is ignored. */
    void readEvent (const LV2_Atom_Event& event) noexcept;

    /** Moves the reported transport on by a block the host has run. */
    void advance (uint32_t numFrames) noexcept;

    juce::Optional<PositionInfo> getPosition() const override;

private:
    /** The fields of one report that say where the host is; what it leaves out stays empty. */
    struct Report
    {
        juce::Optional<double> frame, wholeBeats, fraction; // the beats in the beat unit
    };

    void readPosition (const LV2_Atom_Object& position, int64_t frameOffset) noexcept;
    juce::Optional<double> numberIn (const LV2_Atom* atom) const noexcept;
    bool continuesTheFrames (const Report& report, double framesIntoBlock, double reportedSpeed,
                             juce::Optional<double> reportedTempo, double reportedBeatUnit,
                             double reportedBeatsPerBar) const noexcept;
    void checkAgainstTheRunningPosition (const Report& report, double framesIntoBlock) noexcept;
    void take (const Report& report, double framesIntoBlock) noexcept;
    void runOnFromHere (double newBeatUnit) noexcept;

    double beatUnitsAt (double wholeBeats, double fraction, double framesOn, Counting counting) const noexcept;
    double beatUnitsNow (Counting counting) const noexcept;
    double beatUnitsPerFrame (Counting counting) const noexcept;

    struct Urids
    {
        LV2_URID atomBlank, atomObject, atomInt, atomLong, atomFloat, atomDouble, atomBool;
        LV2_URID position, frame, speed, bar, barBeat, beat, beatUnit, beatsPerBar, beatsPerMinute;
    };

    const Urids urids;
    double sampleRate = 44100.0;

    bool reported = false;
    double speed = 0.0;
    juce::Optional<double> beatsPerMinute; // as the host counts it
    double beatUnit = 4.0, beatsPerBar = 4.0;
    juce::Optional<double> frame; // where the block starts

    // The position taken last, in beats of the beat unit, and the frames run since (times the speed).
    bool hasPosition = false;
    double takenWholeBeats = 0.0, takenFraction = 0.0, framesSinceTaken = 0.0;

    // Learnt from the host's own reports where they contradict its frames.
    Counting counting;
};
} // namespace kavrel::lv2
