/*
 * Builds the atom sequence a plug-in reads before a block, in one buffer allocated up front.
 * Queued parameters and an optional transport position go through the forge, which lays out the
 * atoms; the addresses of the position's numbers are then kept in slots. While those slots stay
 * filled, later blocks overwrite the numbers and skip the forge. A write that changes the buffer's
 * layout must therefore also renew or clear the slots.
 */
#include "Lv2InputSequence.h"

#include <lv2/atom/atom.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>

#include <cmath>

namespace kavrel::lv2
{
// The capacity is rounded down to whole 64-bit words, so 100 bytes become 12 words, or 96 bytes.
InputSequence::InputSequence (UridMap& urids, size_t capacityBytes)
    : atoms (capacityBytes / sizeof (uint64_t))
    , keys{ urids.map (LV2_ATOM__Sequence),    urids.map (LV2_ATOM__Blank),         urids.map (LV2_PATCH__Set),
            urids.map (LV2_PATCH__property),   urids.map (LV2_PATCH__value),        urids.map (LV2_TIME__Position),
            urids.map (LV2_TIME__frame),       urids.map (LV2_TIME__speed),         urids.map (LV2_TIME__bar),
            urids.map (LV2_TIME__barBeat),     urids.map (LV2_TIME__beat),          urids.map (LV2_TIME__beatUnit),
            urids.map (LV2_TIME__beatsPerBar), urids.map (LV2_TIME__beatsPerMinute) }
{
    lv2_atom_forge_init (&forge, urids.mapFeature());
}

// Every pointer except beat must be set, so callers come here only with slots that forgePosition()
// has filled. barBeat is narrowed because its atom was forged as a float.
void InputSequence::PositionSlots::write (const HostPosition& position, double beatValue) const
{
    *frame = position.frame;
    *speed = position.speed;
    *bar = position.bar;
    *barBeat = static_cast<float> (position.barBeat);
    *beatUnit = position.beatUnit;
    *beatsPerBar = position.beatsPerBar;
    *beatsPerMinute = position.beatsPerMinute;

    if (beat != nullptr)
        *beat = beatValue;
}

// Forges the object with zeros and returns where each number's body lies; the caller fills them in
// through PositionSlots::write(). A sequence must already be open in the forge, since the object
// is added as an event at frame 0.
InputSequence::PositionSlots InputSequence::forgePosition (PositionForm form)
{
    // A forge reference leads to the atom's header, which holds size and type; adding one steps
    // over it to the value itself.
    const auto bodyOf = [this] (LV2_Atom_Forge_Ref ref) { return lv2_atom_forge_deref (&forge, ref) + 1; };
    PositionSlots written;
    written.form = form;

    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time (&forge, 0);
    const auto ref = lv2_atom_forge_object (&forge, &object, 0, keys.position);

    // The forge types the object as atom:Object, so the older type is written over its header
    // afterwards; the layout of the body is the same.
    if (form.blank)
        lv2_atom_forge_deref (&forge, ref)->type = keys.blank;

    lv2_atom_forge_key (&forge, keys.frame);
    written.frame = reinterpret_cast<int64_t*> (bodyOf (lv2_atom_forge_long (&forge, 0)));
    lv2_atom_forge_key (&forge, keys.speed);
    written.speed = reinterpret_cast<float*> (bodyOf (lv2_atom_forge_float (&forge, 0.0f)));
    lv2_atom_forge_key (&forge, keys.bar);
    written.bar = reinterpret_cast<int64_t*> (bodyOf (lv2_atom_forge_long (&forge, 0)));
    lv2_atom_forge_key (&forge, keys.barBeat);
    written.barBeat = reinterpret_cast<float*> (bodyOf (lv2_atom_forge_float (&forge, 0.0f)));

    // Without this key the beat slot stays null, which is how PositionSlots::write() knows to
    // leave it out.
    if (form.beat != PositionForm::Beat::absent)
    {
        lv2_atom_forge_key (&forge, keys.beat);
        written.beat = reinterpret_cast<double*> (bodyOf (lv2_atom_forge_double (&forge, 0.0)));
    }

    lv2_atom_forge_key (&forge, keys.beatUnit);
    written.beatUnit = reinterpret_cast<int32_t*> (bodyOf (lv2_atom_forge_int (&forge, 0)));
    lv2_atom_forge_key (&forge, keys.beatsPerBar);
    written.beatsPerBar = reinterpret_cast<float*> (bodyOf (lv2_atom_forge_float (&forge, 0.0f)));
    lv2_atom_forge_key (&forge, keys.beatsPerMinute);
    written.beatsPerMinute = reinterpret_cast<float*> (bodyOf (lv2_atom_forge_float (&forge, 0.0f)));
    lv2_atom_forge_pop (&forge, &object);
    return written;
}

void InputSequence::write (const std::optional<HostPosition>& position, PositionForm form, double sinceStartBeats)
{
    // A barBeat of 2.75 sends 2 in the wholeBeatInBar form. With the absent form the value is
    // computed but has no slot to go to.
    const auto beatValue = form.beat == PositionForm::Beat::wholeBeatInBar
                               ? (position.has_value() ? std::floor (position->barBeat) : 0.0)
                               : sinceStartBeats;

    if (pendingParameters.empty())
    {
        // What hosts send on most blocks: an empty sequence, written in place.
        if (!position.has_value())
        {
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (atoms.data());
            sequence->atom = { sizeof (LV2_Atom_Sequence_Body), keys.sequence };
            sequence->body = { 0, 0 };
            // The empty sequence has just overwritten the start of the buffer, so the old slots no
            // longer point into a valid object. Clearing them makes the next position forge a new
            // one.
            slots = {};
            return;
        }

        // A rolling transport changes only its numbers from block to block: like a lean host,
        // this one builds the position object once and then writes the new numbers into it.
        if (slots.frame != nullptr && slots.form == form)
        {
            slots.write (*position, beatValue);
            return;
        }
    }

    // Points the forge back at the start of the buffer, replacing the previous block's sequence.
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atoms.data()),
                               static_cast<uint32_t> (atoms.size() * sizeof (uint64_t)));
    LV2_Atom_Forge_Frame sequenceFrame;
    lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);

    // All messages carry frame 0 and keep their queue order, so a parameter queued twice is sent
    // twice, with the later value last.
    for (const auto& [property, value] : pendingParameters)
    {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, keys.patchSet);
        lv2_atom_forge_key (&forge, keys.patchProperty);
        lv2_atom_forge_urid (&forge, property);
        lv2_atom_forge_key (&forge, keys.patchValue);
        lv2_atom_forge_float (&forge, value);
        lv2_atom_forge_pop (&forge, &object);
    }

    PositionSlots written;

    if (position.has_value())
    {
        written = forgePosition (form);
        written.write (*position, beatValue);
    }

    lv2_atom_forge_pop (&forge, &sequenceFrame);

    // The numbers can be rewritten in place only while the sequence holds the position alone.
    slots = pendingParameters.empty() ? written : PositionSlots{};
    // Has to follow the choice of slots above, which depends on whether the queue was empty.
    // Clearing keeps the vector's capacity for later blocks.
    pendingParameters.clear();
}
} // namespace kavrel::lv2
