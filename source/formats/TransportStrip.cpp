/*
 * Shows the standalone transport's play state, tempo and position, and turns clicks, typed text
 * and taps into calls on it. Handlers change the transport, then refresh() reads it back into the
 * buttons and labels; a timer calls refresh() too, for changes made elsewhere. Typed and tapped
 * tempos meet in setTempo(), which also writes the attached parameter, and the parameter's own
 * changes come back through the attachment's callback. While a JACK position is followed, it
 * replaces the transport's own play state and position.
 */
#include "formats/TransportStrip.h"

#include "editor/RefreshRate.h"

#include <cmath>
#include <numeric>

namespace kavrel
{
namespace
{
constexpr double millisecondsPerMinute = 60000.0;
// Two taps further apart than a beat at the slowest tempo belong to different runs.
constexpr double longestTapIntervalMs = millisecondsPerMinute / StandaloneTransport::minBpm;
// Only a server that reports no frame rate needs one; the bar shown is then a guess.
constexpr double jackFallbackFrameRate = 48000.0;

juce::String barBeatText (int64_t bar, int64_t beat)
{
    return "BAR " + juce::String (bar) + "  BEAT " + juce::String (beat);
}

/** A tempo that can be typed is gold in a frame; one that is only shown loses both. */
void styleTempoField (juce::Label& field, bool editable)
{
    // The last argument keeps typed text when the field loses focus, so clicking elsewhere commits
    // it.
    field.setEditable (editable, editable, false);
    field.setColour (juce::Label::textColourId, editable ? SVK::Col::goldBright : SVK::Col::text);
    field.setColour (juce::Label::outlineColourId, SVK::Col::metalDark.withAlpha (editable ? 0.6f : 0.0f));
}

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
    // The tap is stored before it is judged, so one that breaks a run still counts as the first
    // tap of the next.
    const auto previous = std::exchange (lastTap, timeMs);

    // The negated comparison catches a NaN time as well as one that stands still or runs
    // backwards. Each stored interval is therefore above zero, and so is the total divided by
    // below.
    if (!previous.has_value() || !(timeMs > *previous) || timeMs - *previous > longestTapIntervalMs)
    {
        numIntervals = 0;
        next = 0;
        return std::nullopt;
    }

    intervals[next] = timeMs - *previous;
    next = (next + 1) % maxIntervals;
    numIntervals = juce::jmin (numIntervals + 1, maxIntervals);

    // Until the ring is full its filled slots are the first numIntervals ones, and afterwards all
    // of them count, so summing from the start suits both cases. Taps at 0, 500 and 1000 ms leave
    // two intervals totalling 1000 ms: 60000 * 2 / 1000 gives 120 BPM.
    const auto total = std::accumulate (intervals.begin(), intervals.begin() + static_cast<long> (numIntervals), 0.0);
    return millisecondsPerMinute * static_cast<double> (numIntervals) / total;
}

//==============================================================================
TransportStrip::PlayButton::PlayButton (const juce::String& caption) : juce::TextButton (caption) {}

// The toggle state is drawn as a held button; refresh() sets it from the transport.
void TransportStrip::PlayButton::paintButton (juce::Graphics& g, bool isHighlighted, bool isDown)
{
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

    styleTempoField (tempoField, true);
    tempoField.setJustificationType (juce::Justification::centred);
    tempoField.setColour (juce::Label::backgroundColourId, SVK::Col::bg);
    tempoField.setTooltip ("Tempo del transporte (40-240 BPM)");
    // The label makes a new editor each time editing begins, so the limits are set on each
    // showing. Digits and a point leave no way to type a sign or an exponent.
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

    followButton.setTooltip ("Sigue el transporte de JACK cuando el programa usa JACK");
    followButton.onClick = [this]
    {
        transport.setFollowsJack (!transport.followsJack());
        refresh();
    };
    addAndMakeVisible (followButton);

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
    // The timer stops first, so no refresh() reaches a strip being taken down. The look and feel
    // is a member and goes before the Component base does, so the component must let go of it
    // here.
    stopTimer();
    setLookAndFeel (nullptr);
}

//==============================================================================
juce::String TransportStrip::positionText (double ppqPosition)
{
    // A negative, infinite or NaN position counts as beat zero, shown as BAR 1 BEAT 1; NaN and
    // infinity must not reach the integer casts, where they are undefined. With four beats to a
    // bar, 9.5 floors to 9: bar 9 / 4 + 1 = 3, beat 9 % 4 + 1 = 2.
    const auto beats = std::isfinite (ppqPosition) && ppqPosition > 0.0 ? std::floor (ppqPosition) : 0.0;
    const auto bar = static_cast<int64_t> (beats) / StandaloneTransport::beatsPerBar + 1;
    const auto beat = static_cast<int64_t> (beats) % StandaloneTransport::beatsPerBar + 1;
    return barBeatText (bar, beat);
}

juce::String TransportStrip::tempoText (double bpm) { return juce::String (bpm, 1); }

juce::String TransportStrip::positionText (const JackPosition& jack, double ownBpm)
{
    // Bars and beats count from 1, so a lower number from JACK is not shown and positionFromJack()
    // works the position out instead.
    if (jack.hasBarBeatTick && jack.bar >= 1 && jack.beat >= 1)
        return barBeatText (jack.bar, jack.beat);

    const auto position = StandaloneTransport::positionFromJack (jack, 0.0, ownBpm, jackFallbackFrameRate);
    return positionText (position.getPpqPosition().orFallback (0.0));
}

void TransportStrip::refresh()
{
    // JACK is asked once a tick, so that what the strip shows comes from one answer.
    const auto jack = transport.followedJackPosition();
    const auto playing = jack.has_value() ? jack->rolling : transport.isPlaying();
    playButton.setToggleState (playing, juce::dontSendNotification);
    playButton.setButtonText (playing ? "STOP" : "PLAY");

    followButton.setToggleState (transport.followsJack(), juce::dontSendNotification);

    // A timebase master's tempo is shown as it comes: it is not ours to type or tap.
    std::optional<double> jackTempo;

    if (jack.has_value() && jack->hasBarBeatTick)
        jackTempo =
            *StandaloneTransport::positionFromJack (*jack, 0.0, transport.getBpm(), jackFallbackFrameRate).getBpm();

    // True when the field is the reverse of what is needed: open to typing while JACK gives a
    // tempo, or closed while it gives none. Other timer ticks leave its style alone.
    if (tempoField.isEditableOnSingleClick() == jackTempo.has_value())
        styleTempoField (tempoField, !jackTempo.has_value());

    tapButton.setEnabled (!jackTempo.has_value());
    tapButton.setAlpha (jackTempo.has_value() ? SVK::disabledAlpha : 1.0f);

    // Never under the user's typing.
    if (!tempoField.isBeingEdited())
        tempoField.setText (tempoText (jackTempo.value_or (transport.getBpm())), juce::dontSendNotification);

    positionDisplay.setText (jack.has_value() ? "JACK  " + positionText (*jack, transport.getBpm())
                                              : positionText (transport.getPpqPosition()),
                             juce::dontSendNotification);
}

void TransportStrip::timerCallback() { refresh(); }

void TransportStrip::attachToTempo (juce::RangedAudioParameter* bpmParameter)
{
    // The old attachment goes first, so its callback can no longer write the old parameter's tempo
    // into the transport. It is set and cleared together with tempoParameter, which lets
    // setTempo() test just the attachment.
    tempoAttachment.reset();
    tempoParameter = bpmParameter;

    if (bpmParameter == nullptr)
        return;

    tempoAttachment = std::make_unique<juce::ParameterAttachment> (*bpmParameter,
                                                                   [this] (float bpm)
                                                                   {
                                                                       transport.setBpm (static_cast<double> (bpm));
                                                                       refresh();
                                                                   });
    // Runs the callback with the parameter's present value, which so replaces the tempo the
    // transport had.
    tempoAttachment->sendInitialUpdate();
}

void TransportStrip::setTempo (double bpm)
{
    transport.setBpm (bpm);

    // The parameter snaps the tempo to its own steps, and the transport takes the snapped value back.
    if (tempoAttachment != nullptr)
    {
        tempoAttachment->setValueAsCompleteGesture (static_cast<float> (transport.getBpm()));
        transport.setBpm (static_cast<double> (tempoParameter->convertFrom0to1 (tempoParameter->getValue())));
    }

    refresh();
}

void TransportStrip::commitTypedTempo()
{
    const auto typed = tempoField.getText().trim();

    // Text without a number leaves the tempo as it was.
    if (typed.containsAnyOf ("0123456789"))
        setTempo (typed.getDoubleValue());

    // Puts the text in its one-decimal form, 128 becoming 128.0, and restores the old tempo after
    // text such as a lone point.
    tempoField.setText (tempoText (transport.getBpm()), juce::dontSendNotification);
}

void TransportStrip::tapped()
{
    if (const auto bpm = tapTempo.tap (juce::Time::getMillisecondCounterHiRes()))
        setTempo (*bpm);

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

// Spare width falls between the controls, cut from the left, and the position display, cut from
// the right. The left side takes 408 pixels and the display 220: a width of 820 leaves 772 inside
// the margins, so 144 are spare, and below 676 the display shrinks. A height of 40 gives controls
// of 40 - 12 - 2 = 26.
void TransportStrip::resized()
{
    auto area = getLocalBounds().reduced (24, 6);
    area.removeFromBottom (2);

    playButton.setBounds (area.removeFromLeft (84));
    area.removeFromLeft (18);
    tempoCaption.setBounds (area.removeFromLeft (58));
    tempoField.setBounds (area.removeFromLeft (64));
    area.removeFromLeft (4);
    bpmCaption.setBounds (area.removeFromLeft (40));
    area.removeFromLeft (8);
    tapButton.setBounds (area.removeFromLeft (60));
    area.removeFromLeft (8);
    followButton.setBounds (area.removeFromLeft (64));
    positionDisplay.setBounds (area.removeFromRight (220));
}
} // namespace kavrel
