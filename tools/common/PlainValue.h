#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kavrel::tools
{
/** Writes a parameter's plain value the way an edit the host is told about does. False when no
    parameter has the ID. */
inline bool setPlainValue (juce::AudioProcessorValueTreeState& state, const juce::String& id, float plainValue)
{
    auto* parameter = state.getParameter (id);

    if (parameter == nullptr)
        return false;

    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    return true;
}
} // namespace kavrel::tools
