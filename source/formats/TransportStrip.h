#pragma once

#include "editor/LookAndFeel.h"
#include "formats/StandaloneTransport.h"

#include <array>
#include <memory>
#include <optional>

namespace kavrel
{
//==============================================================================
/** The tempo of a run of taps: the mean of the last few intervals between them. A pause longer than any
    tempo the transport takes starts a new run. */
class TapTempo
{
public:
    /** Takes a tap at `timeMs`; gives the run's tempo from its second tap on. */
    std::optional<double> tap (double timeMs) noexcept;

private:
    static constexpr size_t maxIntervals = 4;

    std::array<double, maxIntervals> intervals{};
    size_t numIntervals = 0, next = 0;
    std::optional<double> lastTap;
};

//==============================================================================
/** The standalone window's transport strip, above the editor: play/stop, the tempo with a tap button, the
    switch that follows JACK's transport, and the bar and beat the transport stands at. Following JACK,
    the position is JACK's, and so is the tempo when a timebase master gives one (shown, not typed). */
class TransportStrip final : public juce::Component, private juce::Timer
{
public:
    static constexpr int height = 40;

    explicit TransportStrip (StandaloneTransport& transportToControl);
    ~TransportStrip() override;

    /** Shows the transport as it is now: the timer calls it, and so does whoever changed it from outside. */
    void refresh();

    /** Makes the processor's `bpm` parameter the strip's tempo: what the strip sets goes into the parameter,
        and the parameter's value (a restored state, a reset) into the transport and the strip. Null lets go. */
    void attachToTempo (juce::RangedAudioParameter* bpmParameter);
    /** Sets the transport's tempo, and the parameter's when one is attached, as TEMPO and TAP do. */
    void setTempo (double bpm);

    /** "BAR 3  BEAT 2" for the second beat of the third bar. */
    static juce::String positionText (double ppqPosition);
    static juce::String tempoText (double bpm);
    /** What the strip shows of JACK's position: the master's bar and beat, else the frame at `ownBpm`. */
    static juce::String positionText (const JackPosition& jack, double ownBpm);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    /** Lit gold while it is on (the transport plays, JACK's transport is followed). */
    class PlayButton final : public juce::TextButton
    {
    public:
        explicit PlayButton (const juce::String& caption = "PLAY");
        void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;
    };

    void timerCallback() override;
    void commitTypedTempo();
    void tapped();

    SVK::LookAndFeel lookAndFeel;
    StandaloneTransport& transport;

    PlayButton playButton;
    juce::Label tempoCaption, tempoField, bpmCaption;
    juce::TextButton tapButton{ "TAP" };
    PlayButton followButton{ "JACK" };
    juce::Label positionDisplay;

    TapTempo tapTempo;
    juce::RangedAudioParameter* tempoParameter = nullptr;
    std::unique_ptr<juce::ParameterAttachment> tempoAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportStrip)
};
} // namespace kavrel
