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
    Before the first report there is no host transport at all, and the processor runs its own clock. */
class Lv2Transport : public juce::AudioPlayHead
{
public:
    explicit Lv2Transport (const LV2_URID_Map& map);

    void setSampleRate (double newSampleRate) noexcept;

    /** Forgets every report, as after instantiation. */
    void reset() noexcept;

    /** Takes in one event of a block's input: a time:Position object (or blank), sent `frameOffset`
        frames into the block; anything else is ignored. */
    void readEvent (const LV2_Atom_Event& event) noexcept;

    /** Moves the reported transport on by a block the host has run. */
    void advance (uint32_t numFrames) noexcept;

    juce::Optional<PositionInfo> getPosition() const override;

private:
    void readPosition (const LV2_Atom_Object& position, int64_t frameOffset) noexcept;
    juce::Optional<double> numberIn (const LV2_Atom* atom) const noexcept;
    double quarterNotesPerFrame() const noexcept;

    struct Urids
    {
        LV2_URID atomBlank, atomObject, atomInt, atomLong, atomFloat, atomDouble, atomBool;
        LV2_URID position, frame, speed, bar, barBeat, beat, beatUnit, beatsPerBar, beatsPerMinute;
    };

    const Urids urids;
    double sampleRate = 44100.0;

    bool reported = false;
    double speed = 0.0;
    juce::Optional<double> beatsPerMinute; // in beat units, as the host counts them
    double beatUnit = 4.0, beatsPerBar = 4.0;
    juce::Optional<double> quarterNotes; // where the block starts
    juce::Optional<double> frame;
};
} // namespace kavrel::lv2
