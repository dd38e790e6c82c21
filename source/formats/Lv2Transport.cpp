#include "formats/Lv2Transport.h"

#include "engine/GateKernel.h"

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
using gate::fallbackBpm;
using gate::secondsPerMinute;

// Time signatures and tempi beyond these are nonsense from the host; the last sensible ones stay.
constexpr double largestBeatUnit = 256.0;
constexpr double largestBeatsPerBar = 4096.0;
const double largestBeatsPerMinute = static_cast<double> (std::numeric_limits<float>::max());

// A report that continues the host's frames is checked against the position running on: within
// this many quarter notes it agrees. Hosts round what they send (Ardour to 1/1920 of a quarter note,
// barBeat is a float); a jump of the host's is far larger.
constexpr double agreeingQuarterNotes = 1.0 / 256.0;
// Hosts send whole frames; at a speed other than 1 the frames run on in fractions.
constexpr double continuingFrames = 1.0;

/* What Ardour 7.3 sends, logged on the Dummy backend at 48 kHz and 97 quarter notes a minute with the
   test position log (tests/real-hosts/ardour/position-log), while recording and exporting:

   meter  beatUnit  beatsPerMinute  barBeat at frame 203008   the position there   the fraction
   4/4    4         97              bar 1, 2.8375             bar 1, beat 2.8374   in quarters = beats
   3/4    4         97              bar 2, 0.8375             bar 2, beat 0.8374   in quarters = beats
   6/8    8         97              bar 2, 1.3375             bar 2, beat 1.6748   in quarters, up to 0.49
   7/8    8         97              bar 1, 6.3375             bar 1, beat 6.6748   in quarters, up to 0.49
   12/8   8         97              bar 1, 1.3375             bar 1, beat 1.6748   in quarters, up to 0.49

   The bar and the whole beats are right in every meter, and time:frame runs on by every block
   without a jump. In eighth-note meters the tempo counts quarter notes (97, not 194 eighths) and so
   does the beat's fraction, so within a beat the reports agree with each other and at each whole
   beat the position jumps on by half the beat: taken as sent, every block starts off the grid. With
   the tempo marker counting eighths (97 eighths a minute) the tempo is sent right and the fraction
   still in quarters. In 4/4 and 3/4 Ardour sends a position on about half the blocks, in the eighth
   meters on every block. */

LV2_URID mapped (const LV2_URID_Map& map, const char* uri) { return map.map (map.handle, uri); }

bool isPositiveUpTo (double value, double largest) { return std::isfinite (value) && value > 0.0 && value <= largest; }

bool isSame (const juce::Optional<double>& a, const juce::Optional<double>& b)
{
    return a.hasValue() == b.hasValue() && (!a.hasValue() || *a == *b);
}
} // namespace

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
    if (std::isfinite (newSampleRate) && newSampleRate > 0.0)
        sampleRate = newSampleRate;
}

void Lv2Transport::expectCounting (Counting expected) noexcept { counting = expected; }

void Lv2Transport::reset() noexcept
{
    // What was learnt of the host's counting stays: it is the same host.
    reported = false;
    speed = 0.0;
    beatsPerMinute = {};
    beatUnit = beatsPerBar = quarterNoteUnit;
    frame = {};
    hasPosition = false;
    takenWholeBeats = takenFraction = framesSinceTaken = 0.0;
}

//==============================================================================
void Lv2Transport::readEvent (const LV2_Atom_Event& event) noexcept
{
    if (event.body.type != urids.atomObject && event.body.type != urids.atomBlank)
        return;

    if (event.body.size < sizeof (LV2_Atom_Object_Body))
        return;

    const auto& object = reinterpret_cast<const LV2_Atom_Object&> (event.body);

    if (object.body.otype == urids.position)
        readPosition (object, event.time.frames);
}

juce::Optional<double> Lv2Transport::numberIn (const LV2_Atom* atom) const noexcept
{
    if (atom == nullptr)
        return {};

    const auto* body = LV2_ATOM_BODY_CONST (atom);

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

    // A field the report leaves out, or fills with nonsense, keeps what the transport had.
    auto newSpeed = speed, newBeatUnit = beatUnit, newBeatsPerBar = beatsPerBar;
    auto newTempo = beatsPerMinute;

    if (const auto value = numberIn (speedAtom); value.hasValue() && std::isfinite (*value))
        newSpeed = *value;

    if (const auto value = numberIn (beatUnitAtom); value.hasValue() && isPositiveUpTo (*value, largestBeatUnit))
        newBeatUnit = *value;

    if (const auto value = numberIn (beatsPerBarAtom); value.hasValue() && isPositiveUpTo (*value, largestBeatsPerBar))
        newBeatsPerBar = *value;

    if (const auto value = numberIn (tempoAtom); value.hasValue() && isPositiveUpTo (*value, largestBeatsPerMinute))
        newTempo = *value;

    Report report;

    if (const auto value = numberIn (frameAtom); value.hasValue() && std::isfinite (*value))
        report.frame = *value;

    // The bar and the beat within it are right in every host; time:beat is missing in some and the
    // beat of the bar in others, so it only counts for a host that sends no bar.
    const auto barNumber = numberIn (barAtom);
    const auto beatInBar = numberIn (barBeatAtom);

    if (barNumber.hasValue() && beatInBar.hasValue())
    {
        report.wholeBeats = *barNumber * newBeatsPerBar + std::floor (*beatInBar);
        report.fraction = *beatInBar - std::floor (*beatInBar);
    }
    else if (const auto beat = numberIn (beatAtom); beat.hasValue())
    {
        report.wholeBeats = *beat;
        report.fraction = 0.0;
    }

    if (report.wholeBeats.hasValue() && !(std::isfinite (*report.wholeBeats) && std::isfinite (*report.fraction)))
        report.wholeBeats = report.fraction = {};

    // A report from inside the block tells where the transport is there: back to the block's start.
    const auto framesIntoBlock = frameOffset > 0 ? static_cast<double> (frameOffset) * newSpeed : 0.0;
    const auto continues =
        continuesTheFrames (report, framesIntoBlock, newSpeed, newTempo, newBeatUnit, newBeatsPerBar);

    // The position so far ran on at the old tempo and in the old beat unit.
    if (!isSame (newTempo, beatsPerMinute) || newBeatUnit != beatUnit)
        runOnFromHere (newBeatUnit);

    reported = true;
    speed = newSpeed;
    beatUnit = newBeatUnit;
    beatsPerBar = newBeatsPerBar;
    beatsPerMinute = newTempo;

    if (report.frame.hasValue())
        frame = *report.frame - framesIntoBlock;

    if (!report.wholeBeats.hasValue())
        return;

    if (continues)
        checkAgainstTheRunningPosition (report, framesIntoBlock);
    else
        take (report, framesIntoBlock);
}

bool Lv2Transport::continuesTheFrames (const Report& report, double framesIntoBlock, double reportedSpeed,
                                       juce::Optional<double> reportedTempo, double reportedBeatUnit,
                                       double reportedBeatsPerBar) const noexcept
{
    if (!hasPosition || speed == 0.0 || reportedSpeed != speed || !frame.hasValue() || !report.frame.hasValue())
        return false;

    if (!isSame (reportedTempo, beatsPerMinute) || reportedBeatUnit != beatUnit || reportedBeatsPerBar != beatsPerBar)
        return false;

    // The host's frame at the block's start is where the frames it ran since have brought ours.
    return std::abs (*report.frame - framesIntoBlock - *frame) <= continuingFrames;
}

void Lv2Transport::checkAgainstTheRunningPosition (const Report& report, double framesIntoBlock) noexcept
{
    const auto agreeing = agreeingQuarterNotes * beatUnit / quarterNoteUnit;

    const auto agreesWhenCountedIn = [&] (Counting way)
    {
        const auto sent = beatUnitsAt (*report.wholeBeats, *report.fraction, -framesIntoBlock, way);
        return std::abs (sent - beatUnitsNow (way)) <= agreeing;
    };

    if (agreesWhenCountedIn (counting))
        return;

    // Counted another way, the host's reports agree with its own frames: that is how it counts. In
    // quarter-note meters every way is the same.
    if (beatUnit != quarterNoteUnit)
        for (const auto fractionInQuarterNotes : { false, true })
            for (const auto tempoInQuarterNotes : { false, true })
                if (const Counting way{ fractionInQuarterNotes, tempoInQuarterNotes };
                    way != counting && agreesWhenCountedIn (way))
                {
                    counting = way;
                    return;
                }

    take (report, framesIntoBlock);
}

void Lv2Transport::take (const Report& report, double framesIntoBlock) noexcept
{
    hasPosition = true;
    takenWholeBeats = *report.wholeBeats;
    takenFraction = *report.fraction;
    framesSinceTaken = -framesIntoBlock;
}

void Lv2Transport::runOnFromHere (double newBeatUnit) noexcept
{
    if (!hasPosition)
        return;

    const auto here = beatUnitsNow (counting) * newBeatUnit / beatUnit;
    hasPosition = std::isfinite (here);
    takenWholeBeats = hasPosition ? here : 0.0;
    takenFraction = framesSinceTaken = 0.0;
}

//==============================================================================
double Lv2Transport::beatUnitsPerFrame (Counting way) const noexcept
{
    // Without a reported tempo the position runs on at the tempo the processor then plays, which
    // counts quarter notes in every meter.
    const auto tempoInQuarterNotes = way.tempoInQuarterNotes || !beatsPerMinute.hasValue();
    const auto tempo = beatsPerMinute.hasValue() ? *beatsPerMinute : fallbackBpm;
    const auto beatUnitsPerMinute = tempoInQuarterNotes ? tempo * beatUnit / quarterNoteUnit : tempo;
    return beatUnitsPerMinute / secondsPerMinute / sampleRate;
}

double Lv2Transport::beatUnitsAt (double wholeBeats, double fraction, double framesOn, Counting way) const noexcept
{
    const auto fractionScale = way.fractionInQuarterNotes ? beatUnit / quarterNoteUnit : 1.0;
    return wholeBeats + fraction * fractionScale + framesOn * beatUnitsPerFrame (way);
}

double Lv2Transport::beatUnitsNow (Counting way) const noexcept
{
    return beatUnitsAt (takenWholeBeats, takenFraction, framesSinceTaken, way);
}

void Lv2Transport::advance (uint32_t numFrames) noexcept
{
    if (!reported || speed == 0.0)
        return;

    const auto framesOn = static_cast<double> (numFrames) * speed;
    framesSinceTaken += framesOn;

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
    info.setIsPlaying (speed != 0.0);

    // The tempo is the rate the position runs on at while the host plays, so that the steps inside a
    // block move as the position does from block to block: at a varispeed other than 1 that is the
    // tempo times the speed, reported even when the host gave no tempo.
    const auto playedSpeed = speed > 0.0 ? speed : 1.0;

    if (beatsPerMinute.hasValue() || playedSpeed != 1.0)
        info.setBpm (beatUnitsPerFrame (counting) * playedSpeed * secondsPerMinute * sampleRate * quarterNoteUnit
                     / beatUnit);

    if (hasPosition)
        if (const auto quarterNotes = beatUnitsNow (counting) * quarterNoteUnit / beatUnit;
            std::isfinite (quarterNotes))
            info.setPpqPosition (quarterNotes);

    info.setTimeSignature (TimeSignature{ static_cast<int> (beatsPerBar), static_cast<int> (beatUnit) });

    if (frame.hasValue() && std::abs (*frame) < 9.0e18)
    {
        info.setTimeInSamples (static_cast<int64_t> (std::llround (*frame)));
        info.setTimeInSeconds (*frame / sampleRate);
    }

    return info;
}
} // namespace kavrel::lv2
