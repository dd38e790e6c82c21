/*
 * Turns time:Position events into a running transport state that the processor reads back as a
 * play head position. readEvent filters the events and readPosition stores what they carry, with
 * the musical position converted to quarter notes and moved back to the start of the block.
 * advance then adds one block's travel to that stored state, so a block's events must be read
 * before advance is called for it. Both directions of that correction use quarterNotesPerFrame,
 * and getPosition only converts the state without changing it.
 */
#include "Lv2Transport.h"

// The LV2 headers' own inline helpers do not build cleanly under our warnings.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/util.h>
#pragma GCC diagnostic pop
#include <lv2/time/time.h>

#include <cmath>
#include <limits>

namespace kavrel::lv2
{
namespace
{
constexpr double quarterNoteUnit = 4.0;
constexpr double fallbackBeatsPerMinute = 120.0; // what the processor plays without a reported tempo
constexpr double secondsPerMinute = 60.0;

// Time signatures and tempi beyond these are nonsense from the host; the last sensible ones stay.
constexpr double largestBeatUnit = 256.0;
constexpr double largestBeatsPerBar = 4096.0;
// A tempo may arrive as a double atom, so this cap refuses finite values that a float could not
// hold.
const double largestBeatsPerMinute = static_cast<double> (std::numeric_limits<float>::max());

LV2_URID mapped (const LV2_URID_Map& map, const char* uri) { return map.map (map.handle, uri); }

// Zero is refused along with negatives because beatUnit, which passes through here, is a divisor
// in several places below. NaN and infinities fail as well.
bool isPositiveUpTo (double value, double largest) { return std::isfinite (value) && value > 0.0 && value <= largest; }
} // namespace

// The initialisers match the members of Urids by position alone. They all have the same type, so a
// swapped pair would compile and silently misread events: keep both lists in the same order.
Lv2Transport::Lv2Transport (const LV2_URID_Map& map)
    : urids{ mapped (map, LV2_ATOM__Blank),       mapped (map, LV2_ATOM__Object),
             mapped (map, LV2_ATOM__Int),         mapped (map, LV2_ATOM__Long),
             mapped (map, LV2_ATOM__Float),       mapped (map, LV2_ATOM__Double),
             mapped (map, LV2_ATOM__Bool),        mapped (map, LV2_TIME__Position),
             mapped (map, LV2_TIME__frame),       mapped (map, LV2_TIME__speed),
             mapped (map, LV2_TIME__bar),         mapped (map, LV2_TIME__barBeat),
             mapped (map, LV2_TIME__beat),        mapped (map, LV2_TIME__beatUnit),
             mapped (map, LV2_TIME__beatsPerBar), mapped (map, LV2_TIME__beatsPerMinute) }
{
}

void Lv2Transport::setSampleRate (double newSampleRate) noexcept
{
    // The rate is a divisor, so an unusable one is ignored and the previous rate, 44100 at first,
    // stays in force.
    if (std::isfinite (newSampleRate) && newSampleRate > 0.0)
        sampleRate = newSampleRate;
}

void Lv2Transport::reset() noexcept
{
    // The sample rate and the mapped URIDs are not part of a report and survive a reset.
    reported = false;
    speed = 0.0;
    beatsPerMinute = {};
    beatUnit = beatsPerBar = quarterNoteUnit;
    quarterNotes = {};
    frame = {};
}

//==============================================================================
void Lv2Transport::readEvent (const LV2_Atom_Event& event) noexcept
{
    if (event.body.type != urids.atomObject && event.body.type != urids.atomBlank)
        return;

    // The type field alone does not prove that the body is long enough to hold otype, which is
    // read below.
    if (event.body.size < sizeof (LV2_Atom_Object_Body))
        return;

    const auto& object = reinterpret_cast<const LV2_Atom_Object&> (event.body);

    if (object.body.otype == urids.position)
        readPosition (object, event.time.frames);
}

// Gives an empty result for a null atom, a non-numeric type or a body too short for its type, so
// callers handle an absent property and an unreadable one alike.
juce::Optional<double> Lv2Transport::numberIn (const LV2_Atom* atom) const noexcept
{
    if (atom == nullptr)
        return {};

    const auto* body = LV2_ATOM_BODY_CONST (atom);

    // A Bool atom has the same 32-bit integer body as an Int.
    if ((atom->type == urids.atomInt || atom->type == urids.atomBool) && atom->size >= sizeof (int32_t))
        return static_cast<double> (*static_cast<const int32_t*> (body));

    if (atom->type == urids.atomLong && atom->size >= sizeof (int64_t))
        return static_cast<double> (*static_cast<const int64_t*> (body));

    if (atom->type == urids.atomFloat && atom->size >= sizeof (float))
        return static_cast<double> (*static_cast<const float*> (body));

    if (atom->type == urids.atomDouble && atom->size >= sizeof (double))
        return *static_cast<const double*> (body);

    return {};
}

void Lv2Transport::readPosition (const LV2_Atom_Object& position, int64_t frameOffset) noexcept
{
    // Values are collected first and interpreted afterwards, because the bar needs the time
    // signature and properties may come in any order. If a key is repeated, its last value wins.
    const LV2_Atom *frameAtom = nullptr, *speedAtom = nullptr, *barAtom = nullptr, *barBeatAtom = nullptr,
                   *beatAtom = nullptr, *beatUnitAtom = nullptr, *beatsPerBarAtom = nullptr, *tempoAtom = nullptr;

    // One pass over the properties: a host sends the position with every block.
    for (auto* property = lv2_atom_object_begin (&position.body);
         !lv2_atom_object_is_end (&position.body, position.atom.size, property);
         property = lv2_atom_object_next (property))
    {
        const auto key = property->key;
        const auto* value = &property->value;

        if (key == urids.frame)
            frameAtom = value;
        else if (key == urids.speed)
            speedAtom = value;
        else if (key == urids.bar)
            barAtom = value;
        else if (key == urids.barBeat)
            barBeatAtom = value;
        else if (key == urids.beat)
            beatAtom = value;
        else if (key == urids.beatUnit)
            beatUnitAtom = value;
        else if (key == urids.beatsPerBar)
            beatsPerBarAtom = value;
        else if (key == urids.beatsPerMinute)
            tempoAtom = value;
    }

    reported = true;

    // A field the report leaves out, or fills with nonsense, keeps what the transport had.
    if (const auto value = numberIn (speedAtom); value.hasValue() && std::isfinite (*value))
        speed = *value;

    if (const auto value = numberIn (beatUnitAtom); value.hasValue() && isPositiveUpTo (*value, largestBeatUnit))
        beatUnit = *value;

    if (const auto value = numberIn (beatsPerBarAtom); value.hasValue() && isPositiveUpTo (*value, largestBeatsPerBar))
        beatsPerBar = *value;

    if (const auto value = numberIn (tempoAtom); value.hasValue() && isPositiveUpTo (*value, largestBeatsPerMinute))
        beatsPerMinute = *value;

    if (const auto value = numberIn (frameAtom); value.hasValue() && std::isfinite (*value))
        frame = *value;

    // The bar and the beat within it are right in every host; time:beat is missing in some and the
    // beat of the bar in others, so it only counts for a host that sends no bar.
    const auto barNumber = numberIn (barAtom);
    const auto beatInBar = numberIn (barBeatAtom);
    juce::Optional<double> beats;

    if (barNumber.hasValue() && beatInBar.hasValue())
        beats = *barNumber * beatsPerBar + *beatInBar;
    else if (const auto beat = numberIn (beatAtom); beat.hasValue())
        beats = *beat;

    // Uses the beat unit just taken in. In 6/8, bar 2 with beat 3 gives 2 * 6 + 3 = 15 eighths,
    // which is 15 * 4 / 8 = 7.5 quarter notes.
    if (beats.hasValue() && std::isfinite (*beats))
        quarterNotes = *beats * quarterNoteUnit / beatUnit;

    // A report from inside the block tells where the transport is there: back to the block's start.
    if (frameOffset > 0)
    {
        // At speed 1 an offset of 128 turns a reported frame 1000 into 872. In reverse the product
        // is negative, so the subtraction moves the position up instead.
        const auto framesBack = static_cast<double> (frameOffset) * speed;

        if (quarterNotes.hasValue())
            quarterNotes = *quarterNotes - framesBack * quarterNotesPerFrame();

        if (frame.hasValue())
            frame = *frame - framesBack;
    }
}

//==============================================================================
double Lv2Transport::quarterNotesPerFrame() const noexcept
{
    const auto tempo = beatsPerMinute.hasValue() ? *beatsPerMinute : fallbackBeatsPerMinute;
    // The tempo counts beat units, so 120 with a beat unit of 8 is 60 quarter notes a minute, or 1
    // / 48000 of a quarter note per frame at 48 kHz.
    return tempo * quarterNoteUnit / beatUnit / secondsPerMinute / sampleRate;
}

void Lv2Transport::advance (uint32_t numFrames) noexcept
{
    if (!reported || speed == 0.0)
        return;

    const auto framesOn = static_cast<double> (numFrames) * speed;

    if (quarterNotes.hasValue())
    {
        const auto next = *quarterNotes + framesOn * quarterNotesPerFrame();
        // A sum that overflows empties the position, and later blocks skip it until a report
        // supplies a new one.
        quarterNotes = std::isfinite (next) ? juce::Optional<double> (next) : juce::nullopt;
    }

    if (frame.hasValue())
    {
        const auto next = *frame + framesOn;
        frame = std::isfinite (next) ? juce::Optional<double> (next) : juce::nullopt;
    }
}

juce::Optional<juce::AudioPlayHead::PositionInfo> Lv2Transport::getPosition() const
{
    if (!reported)
        return {};

    PositionInfo info;
    // Reverse playback has a negative speed and counts as playing too.
    info.setIsPlaying (speed != 0.0);

    // Without a reported tempo the field stays unset: the fallback tempo moves the position but is
    // not passed off as the host's.
    if (beatsPerMinute.hasValue())
        info.setBpm (*beatsPerMinute * quarterNoteUnit / beatUnit);

    info.setPpqPosition (quarterNotes);
    info.setTimeSignature (TimeSignature{ static_cast<int> (beatsPerBar), static_cast<int> (beatUnit) });

    // The limit lies just below the largest 64-bit integer, about 9.22e18, so the rounding cannot
    // overflow. Beyond it both time fields stay unset.
    if (frame.hasValue() && std::abs (*frame) < 9.0e18)
    {
        info.setTimeInSamples (static_cast<int64_t> (std::llround (*frame)));
        info.setTimeInSeconds (*frame / sampleRate);
    }

    return info;
}
} // namespace kavrel::lv2
