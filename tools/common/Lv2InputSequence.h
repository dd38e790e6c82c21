#pragma once

#include "Lv2HostTransport.h"
#include "UridMap.h"

#include <lv2/atom/forge.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kavrel::lv2
{
/** What a host writes to the plug-in's control port before a block: the patch:Set messages queued
    since the last one, then the transport's position when the block carries one. A block with
    nothing to say gets an empty sequence written in place; a rolling transport alone gets its new
    numbers written into the position object of the block before, as lean hosts do. */
class InputSequence
{
public:
    InputSequence (UridMap& urids, size_t capacityBytes);

    /** The buffer the plug-in's atom input port reads. */
    void* data() { return atoms.data(); }

    /** Queues a patch:Set of a parameter, by its URID, for the next block. */
    void queueParameter (LV2_URID property, float value) { pendingParameters.emplace_back (property, value); }

    /** Writes what the next block carries; `sinceStartBeats` is the beat a sinceStart form sends. */
    void write (const std::optional<HostPosition>& position, PositionForm form, double sinceStartBeats);

private:
    /** Where the numbers of the time:Position object in the input sequence are, while it holds one. */
    struct PositionSlots
    {
        int64_t *frame = nullptr, *bar = nullptr;
        float *speed = nullptr, *barBeat = nullptr, *beatsPerBar = nullptr, *beatsPerMinute = nullptr;
        double* beat = nullptr;
        int32_t* beatUnit = nullptr;
        PositionForm form;

        void write (const HostPosition& position, double beatValue) const;
    };

    PositionSlots forgePosition (PositionForm form);

    std::vector<uint64_t> atoms; // 64-bit words keep the sequence aligned
    LV2_Atom_Forge forge;
    // Mapped once, so that a block maps no URI of its own.
    struct Keys
    {
        LV2_URID sequence, blank, patchSet, patchProperty, patchValue, position, frame, speed, bar, barBeat, beat,
            beatUnit, beatsPerBar, beatsPerMinute;
    };

    const Keys keys;
    std::vector<std::pair<LV2_URID, float>> pendingParameters;
    PositionSlots slots;
};
} // namespace kavrel::lv2
