#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kavrel
{
/** A play head that the processor tells of every block it has run, so that its position moves on
    with the audio exactly as the processor was handed it. The standalone program's own transport is
    one: whoever calls the processor may cut a device's block into several, and each piece must see
    the position it starts at. */
class BlockCountingPlayHead : public juce::AudioPlayHead
{
public:
    /** Called on the audio thread after each block, bypassed or not. Must neither lock nor allocate. */
    virtual void blockProcessed (int numSamples) noexcept = 0;
};
} // namespace kavrel
