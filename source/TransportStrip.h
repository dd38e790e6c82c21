#pragma once

#include "LookAndFeel.h"
#include "StandaloneTransport.h"

#include <array>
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
/** The standalone window's transport strip, above the editor: play/stop, the tempo with a tap button, and
    the bar and beat the transport stands at. */
class TransportStrip final : public juce::Component, private juce::Timer
{
public:
    static constexpr int height = 40;

    explicit TransportStrip (StandaloneTransport& transportToControl);
    ~TransportStrip() override;

    /** Shows the transport as it is now: the timer calls it, and so does whoever changed it from outside. */
    void refresh();

    /** "BAR 3  BEAT 2" for the second beat of the third bar. */
    static juce::String positionText (double ppqPosition);
    static juce::String tempoText (double bpm);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    /** Lit gold while the transport plays. */
    class PlayButton final : public juce::TextButton
    {
    public:
        PlayButton();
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
    juce::Label positionDisplay;

    TapTempo tapTempo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportStrip)
};
} // namespace kavrel
