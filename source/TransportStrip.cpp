/*
 * Puts a row of controls over a transport it holds by reference. Clicks, typed tempos and taps
 * write to the transport, and refresh() copies its state back into the controls, both after an
 * action and from a timer that also catches changes made elsewhere. The transport stays the one
 * source of truth, so nothing here keeps a tempo or position of its own beyond the tap intervals.
 * Taps go through a small ring of recent intervals whose mean becomes the tempo.
 */
#include "TransportStrip.h"

#include <cmath>
#include <numeric>

namespace kavrel
{
namespace
{
constexpr double millisecondsPerMinute = 60000.0;
// Two taps further apart than a beat at the slowest tempo belong to different runs.
constexpr double longestTapIntervalMs = millisecondsPerMinute / StandaloneTransport::minBpm;
constexpr int refreshRateHz = 30;

void styleCaption (juce::Label& caption, const juce::String& text)
{
    caption.setText (text, juce::dontSendNotification);
    caption.setJustificationType (juce::Justification::centredLeft);
    caption.setColour (juce::Label::textColourId, SVK::Col::metalDark);
}
} // namespace

//==============================================================================
std::optional<double> TapTempo::tap (double timeMs) noexcept
{
    // The tap is stored before it is judged, so one that is refused still counts as the first of a
    // new run.
    const auto previous = std::exchange (lastTap, timeMs);

    // The negated comparison also catches equal times and NaN, so only positive intervals reach
    // the ring and the division below never meets a zero total.
    if (!previous.has_value() || !(timeMs > *previous) || timeMs - *previous > longestTapIntervalMs)
    {
        numIntervals = 0;
        next = 0;
        return std::nullopt;
    }

    // The fifth interval of a run overwrites the oldest. Taps at 0, 500 and 1000 ms store 500
    // twice, which gives 60000 * 2 / 1000 = 120 BPM.
    intervals[next] = timeMs - *previous;
    next = (next + 1) % maxIntervals;
    numIntervals = juce::jmin (numIntervals + 1, maxIntervals);

    // A run fills the ring from slot 0, so the first numIntervals slots are the valid ones; once
    // it is full, their order doesn't matter to the sum.
    const auto total = std::accumulate (intervals.begin(), intervals.begin() + static_cast<long> (numIntervals), 0.0);
    return millisecondsPerMinute * static_cast<double> (numIntervals) / total;
}

//==============================================================================
TransportStrip::PlayButton::PlayButton() : juce::TextButton ("PLAY") {}

void TransportStrip::PlayButton::paintButton (juce::Graphics& g, bool isHighlighted, bool isDown)
{
    // The toggle state counts as a press, which keeps the pressed face on between clicks.
    juce::TextButton::paintButton (g, isHighlighted, isDown || getToggleState());
}

//==============================================================================
TransportStrip::TransportStrip (StandaloneTransport& transportToControl) : transport (transportToControl)
{
    setLookAndFeel (&lookAndFeel);
    setOpaque (true);

    playButton.setTooltip ("Reproduce o detiene el transporte (barra espaciadora)");
    playButton.onClick = [this]
    {
        transport.togglePlaying();
        refresh();
    };
    addAndMakeVisible (playButton);

    styleCaption (tempoCaption, "TEMPO");
    addAndMakeVisible (tempoCaption);

    // The last argument keeps typed text when the field loses focus, so clicking elsewhere commits
    // it just as Return does.
    tempoField.setEditable (true, true, false);
    tempoField.setJustificationType (juce::Justification::centred);
    tempoField.setColour (juce::Label::backgroundColourId, SVK::Col::bg);
    tempoField.setColour (juce::Label::outlineColourId, SVK::Col::metalDark.withAlpha (0.6f));
    tempoField.setColour (juce::Label::textColourId, SVK::Col::goldBright);
    tempoField.setTooltip ("Tempo del transporte (40-240 BPM)");
    // The label makes a new editor for each edit, so the restrictions have to be set every time
    // one opens.
    tempoField.onEditorShow = [this]
    {
        if (auto* editor = tempoField.getCurrentTextEditor())
            editor->setInputRestrictions (6, "0123456789.");
    };
    tempoField.onTextChange = [this] { commitTypedTempo(); };
    addAndMakeVisible (tempoField);

    styleCaption (bpmCaption, "BPM");
    addAndMakeVisible (bpmCaption);

    tapButton.setTooltip ("Marca el tempo pulsando al ritmo");
    tapButton.onClick = [this] { tapped(); };
    addAndMakeVisible (tapButton);

    positionDisplay.setJustificationType (juce::Justification::centredRight);
    positionDisplay.setColour (juce::Label::textColourId, SVK::Col::text);
    positionDisplay.setTooltip (juce::String::fromUTF8 ("Compás y tiempo del transporte"));
    addAndMakeVisible (positionDisplay);

    setSize (820, height);
    refresh();
    startTimerHz (refreshRateHz);
}

TransportStrip::~TransportStrip()
{
    // The look is a member and is destroyed before the Component base, which must not be left
    // pointing at it.
    stopTimer();
    setLookAndFeel (nullptr);
}

//==============================================================================
juce::String TransportStrip::positionText (double ppqPosition)
{
    // NaN, infinite and negative positions show as bar 1, beat 1; casting a non-finite value to an
    // integer would be undefined. With four beats to the bar, 9.7 floors to 9: bar 9 / 4 + 1 = 3,
    // beat 9 % 4 + 1 = 2.
    const auto beats = std::isfinite (ppqPosition) && ppqPosition > 0.0 ? std::floor (ppqPosition) : 0.0;
    const auto bar = static_cast<int64_t> (beats) / StandaloneTransport::beatsPerBar + 1;
    const auto beat = static_cast<int64_t> (beats) % StandaloneTransport::beatsPerBar + 1;
    return "BAR " + juce::String (bar) + "  BEAT " + juce::String (beat);
}

juce::String TransportStrip::tempoText (double bpm) { return juce::String (bpm, 1); }

void TransportStrip::refresh()
{
    const auto playing = transport.isPlaying();
    // Without notification, so that showing the state doesn't fire the callbacks that change the
    // transport.
    playButton.setToggleState (playing, juce::dontSendNotification);
    playButton.setButtonText (playing ? "STOP" : "PLAY");

    // Never under the user's typing.
    if (!tempoField.isBeingEdited())
        tempoField.setText (tempoText (transport.getBpm()), juce::dontSendNotification);

    positionDisplay.setText (positionText (transport.getPpqPosition()), juce::dontSendNotification);
}

void TransportStrip::timerCallback() { refresh(); }

void TransportStrip::commitTypedTempo()
{
    const auto typed = tempoField.getText().trim();

    // Text without a number leaves the tempo as it was.
    if (typed.containsAnyOf ("0123456789"))
        transport.setBpm (typed.getDoubleValue());

    // Shows the tempo the transport now holds rather than the typed text, which also replaces an
    // entry that was ignored.
    tempoField.setText (tempoText (transport.getBpm()), juce::dontSendNotification);
}

void TransportStrip::tapped()
{
    // The first tap of a run gives no value and leaves the tempo alone.
    if (const auto bpm = tapTempo.tap (juce::Time::getMillisecondCounterHiRes()))
        transport.setBpm (*bpm);

    refresh();
}

//==============================================================================
void TransportStrip::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setGradientFill (juce::ColourGradient::vertical (SVK::Col::panel, area.getY(), SVK::Col::bg, area.getBottom()));
    g.fillAll();

    lookAndFeel.drawGoldDivider (g, area.getX(), area.getRight(), area.getBottom() - 2.0f);
}

void TransportStrip::resized()
{
    auto area = getLocalBounds().reduced (24, 6);
    // Keeps the controls clear of the gold divider along the bottom edge.
    area.removeFromBottom (2);

    playButton.setBounds (area.removeFromLeft (84));
    area.removeFromLeft (18);
    tempoCaption.setBounds (area.removeFromLeft (58));
    tempoField.setBounds (area.removeFromLeft (64));
    area.removeFromLeft (4);
    bpmCaption.setBounds (area.removeFromLeft (40));
    area.removeFromLeft (8);
    tapButton.setBounds (area.removeFromLeft (60));
    positionDisplay.setBounds (area.removeFromRight (180));
}
} // namespace kavrel
