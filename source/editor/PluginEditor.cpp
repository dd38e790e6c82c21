#include "editor/PluginEditor.h"

#include "BinaryData.h"
#include "editor/RefreshRate.h"
#include "editor/Rounding.h"

#include <cmath>
#include <future>
#include <initializer_list>
#include <system_error>

namespace kavrel
{
namespace
{
// The editor's fixed size: the layout below is worked out for it alone.
constexpr int editorWidth = 820;
constexpr int editorHeight = 540;

juce::Image decodeImage (const char* data, int size)
{
    if (data == nullptr)
        return {};

    juce::MemoryInputStream stream (data, static_cast<size_t> (size), false);
    return juce::ImageFileFormat::loadFrom (stream);
}

/** Decodes on a thread of its own, or on the caller's when no thread can be started. */
std::future<juce::Image> decodeAside (const char* data, int size)
{
    const auto decode = [data, size] { return decodeImage (data, size); };

    try
    {
        return std::async (std::launch::async, decode);
    }
    catch (const std::system_error&)
    {
        return std::async (std::launch::deferred, decode);
    }
}

/** Whether `text` starts with a number, as typed into a value box: digits, or a point and digits, after an
    optional sign. */
bool startsWithNumber (const juce::String& text)
{
    auto rest = text.trimStart();

    if (rest.startsWithChar ('+') || rest.startsWithChar ('-'))
        rest = rest.substring (1);

    if (rest.startsWithChar ('.'))
        rest = rest.substring (1);

    return juce::CharacterFunctions::isDigit (rest[0]);
}

/** Text without a number leaves the knob where it was; a number, with or without its unit, goes through
    the knob's own reading of it. */
void ignoreTextWithoutNumber (juce::Slider& knob)
{
    knob.valueFromTextFunction = [&knob, read = std::move (knob.valueFromTextFunction)] (const juce::String& text)
    { return startsWithNumber (text) ? read (text) : knob.getValue(); };
}

void setupCaption (juce::Label& caption, const juce::String& text)
{
    caption.setText (text, juce::dontSendNotification);
    caption.setJustificationType (juce::Justification::centred);
    caption.setColour (juce::Label::textColourId, SVK::Col::metalDark);
}
} // namespace

//==============================================================================
KavrelEditor::KavrelEditor (KavrelProcessor& p)
    : juce::AudioProcessorEditor (&p)
    , processorRef (p)
    , numStepsValue (p.apvts.getRawParameterValue (ParamIDs::numSteps))
    , stepGrid (p.apvts, lookAndFeel, *this)
    , presetBar (p, lookAndFeel)
{
    auto& apvts = processorRef.apvts;

    setLookAndFeel (&lookAndFeel);

    // The knob strip takes most of the opening time to decode; it decodes beside the panel texture.
    auto decodedStrip = decodeAside (BinaryData::knob_strip_png, BinaryData::knob_strip_pngSize);
    panelImage = decodeImage (BinaryData::panel_metal_png, BinaryData::panel_metal_pngSize);
    knobStripImage = decodedStrip.get();
    lookAndFeel.panelTexture = panelImage;
    lookAndFeel.knobFilmstrip = knobStripImage;
    logoImage = decodeImage (BinaryData::logo_sarvik_png, BinaryData::logo_sarvik_pngSize);
    monogramImage = decodeImage (BinaryData::logo_svk_png, BinaryData::logo_svk_pngSize);
    bypassButton.logo = monogramImage;
    addAndMakeVisible (bypassButton);
    bypassAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (apvts, ParamIDs::bypass, bypassButton);

    setSize (editorWidth, editorHeight);

    //==============================================================================
    addAndMakeVisible (stepGrid);

    //==============================================================================
    rateBox.addItemList (kavrel::rateLabels(), 1);
    rateBox.setTooltip (juce::String::fromUTF8 ("División rítmica del gate (sincronizada al tempo)"));
    addAndMakeVisible (rateBox);
    rateAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (apvts, ParamIDs::rate, rateBox);
    setupCaption (rateLabel, "RATE");
    addAndMakeVisible (rateLabel);

    for (const auto* label : kavrel::syncLabels)
        syncBox.addItem (juce::String (label).toUpperCase(), syncBox.getNumItems() + 1);
    syncBox.setTooltip ("Fuente del tempo: Host (BPM del host) o Manual (BPM fijo)");
    addAndMakeVisible (syncBox);
    syncAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (apvts, ParamIDs::sync, syncBox);
    setupCaption (syncLabel, "SYNC");
    addAndMakeVisible (syncLabel);

    //==============================================================================
    setupKnob (stepsKnob, stepsLabel, "STEPS", juce::String::fromUTF8 ("Número de pasos activos (2-16)"));
    setupKnob (depthKnob, depthLabel, "DEPTH", "Profundidad del gate (0% = bypass, 100% = silencio total entre pasos)");
    setupKnob (attackKnob, attackLabel, "ATTACK", "Tiempo de apertura del gate");
    setupKnob (releaseKnob, releaseLabel, "RELEASE", "Tiempo de cierre del gate");

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    numStepsAttachment = std::make_unique<SliderAttachment> (apvts, ParamIDs::numSteps, stepsKnob);
    depthAttachment = std::make_unique<SliderAttachment> (apvts, ParamIDs::depth, depthKnob);
    attackAttachment = std::make_unique<SliderAttachment> (apvts, ParamIDs::attack, attackKnob);
    releaseAttachment = std::make_unique<SliderAttachment> (apvts, ParamIDs::release, releaseKnob);

    attackKnob.setTextValueSuffix (" ms");
    releaseKnob.setTextValueSuffix (" ms");

    // After the attachments, which install the parameters' own texts.
    depthKnob.textFromValueFunction = [] (double value) { return juce::String (wholePercent (value)) + " %"; };
    depthKnob.valueFromTextFunction = [] (const juce::String& text) { return text.getDoubleValue() / 100.0; };
    stepsKnob.textFromValueFunction = [] (double value)
    { return juce::String (static_cast<int> (roundHalfEven (value))); };
    stepsKnob.valueFromTextFunction = [] (const juce::String& text) { return roundHalfEven (text.getDoubleValue()); };
    depthKnob.updateText();
    stepsKnob.updateText();

    for (auto* knob : { &stepsKnob, &depthKnob, &attackKnob, &releaseKnob })
        ignoreTextWithoutNumber (*knob);

    //==============================================================================
    addAndMakeVisible (randomButton);
    addAndMakeVisible (allOnButton);
    addAndMakeVisible (clearButton);
    randomButton.setTooltip (juce::String::fromUTF8 ("Genera un patrón aleatorio (solo pasos activos)"));
    allOnButton.setTooltip ("Activa todos los pasos");
    clearButton.setTooltip ("Desactiva todos los pasos");
    randomButton.onClick = [this] { randomizeSteps(); };
    allOnButton.onClick = [this] { setAllSteps (1.0f); };
    clearButton.onClick = [this] { setAllSteps (0.0f); };

    //==============================================================================
    addAndMakeVisible (presetBar);

    // With nothing else focused (the name box just closed, a click on the panel) the window itself holds
    // the focus, so that no button is left focused for a Return to press.
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    // Tab follows the window: the preset bar left to right, the step bars, the columns of the controls
    // left to right with the three tools top to bottom, and the logo last.
    auto focusOrder = 0;

    for (auto* control : std::initializer_list<juce::Component*>{ &presetBar, &stepGrid, &rateBox, &syncBox, &stepsKnob,
                                                                  &depthKnob, &attackKnob, &releaseKnob, &randomButton,
                                                                  &allOnButton, &clearButton, &bypassButton })
        control->setExplicitFocusOrder (++focusOrder);

    stepGrid.onFocusMovedByKey = [this]
    {
        focusFromKeyboard = true;
        followKeyboardFocus();
    };
    presetBar.onFocusMoved = [this] { followKeyboardFocus(); };
    addMouseListener (this, true);

    // The knobs and boxes built parts of themselves (value text boxes, colours) before they had a
    // parent, from the default look-and-feel: let them rebuild from the maker's.
    sendLookAndFeelChange();

    startTimerHz (kavrel::refreshRateHz);
}

KavrelEditor::~KavrelEditor()
{
    // Nothing may paint or tick while the parts it draws are taken apart: hidden first, then the timer stopped.
    setAlpha (0.0f);
    removeMouseListener (this);

    if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        messageManager != nullptr && messageManager->isThisTheMessageThread())
        stopTimer();

    bypassAttachment.reset();

    lookAndFeel.panelTexture = juce::Image();
    lookAndFeel.knobFilmstrip = juce::Image();
    panelImage = juce::Image();
    knobStripImage = juce::Image();
    background = juce::Image();
    backgroundPanel = nullptr;
    backgroundLogo = nullptr;

    setLookAndFeel (nullptr);
}

void KavrelEditor::setupKnob (juce::Slider& knob, juce::Label& caption, const juce::String& name,
                              const juce::String& tooltip)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 18);
    // A 270 degree sweep from the lower left round to the lower right.
    knob.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);

    if (tooltip.isNotEmpty())
        knob.setTooltip (tooltip);

    addAndMakeVisible (knob);
    setupCaption (caption, name);
    addAndMakeVisible (caption);
}

//==============================================================================
void KavrelEditor::resized()
{
    auto area = getLocalBounds();

    headerArea = area.removeFromTop (72);
    footerArea = area.removeFromBottom (44);
    area.removeFromTop (12);
    area = area.reduced (24, 0);

    presetBarArea = area.removeFromTop (32);
    area.removeFromTop (12);
    gridArea = area.removeFromTop (220);
    area.removeFromTop (14);
    controlsArea = area.removeFromTop (128);

    //==============================================================================
    presetBar.setBounds (presetBarArea);

    //==============================================================================
    stepGrid.setBounds (gridArea);

    //==============================================================================
    auto controls = controlsArea.reduced (18, 12);

    const auto layOutBoxColumn = [] (juce::Rectangle<int> column, juce::Label& caption, juce::ComboBox& box)
    {
        caption.setBounds (column.removeFromTop (18));
        column.removeFromTop (14);
        box.setBounds (column.removeFromTop (30).reduced (4, 0));
    };

    layOutBoxColumn (controls.removeFromLeft (100), rateLabel, rateBox);
    controls.removeFromLeft (10);
    layOutBoxColumn (controls.removeFromLeft (100), syncLabel, syncBox);
    controls.removeFromLeft (10);

    auto buttons = controls.removeFromRight (120);
    randomButton.setBounds (buttons.removeFromTop (30));
    buttons.removeFromTop (7);
    allOnButton.setBounds (buttons.removeFromTop (30));
    buttons.removeFromTop (7);
    clearButton.setBounds (buttons.removeFromTop (30));

    auto knobs = controls.reduced (10, 0);
    const auto knobWidth = knobs.getWidth() / 4;

    for (auto [knob, caption] : { std::pair<juce::Slider*, juce::Label*>{ &stepsKnob, &stepsLabel },
                                  { &depthKnob, &depthLabel },
                                  { &attackKnob, &attackLabel },
                                  { &releaseKnob, &releaseLabel } })
    {
        auto column = knobs.removeFromLeft (knobWidth);
        caption->setBounds (column.removeFromTop (18));
        knob->setBounds (column);
    }

    //==============================================================================
    const auto logoHeight = juce::jmax (footerArea.getHeight() - 8, 0);
    const auto logoWidth = monogramImage.isValid()
                               ? juce::roundToInt ((float) monogramImage.getWidth() * (float) logoHeight
                                                   / (float) monogramImage.getHeight())
                               : 46;
    bypassButton.setBounds (footerArea.getRight() - 24 - logoWidth, footerArea.getY() + 4, logoWidth, logoHeight);
}

//==============================================================================
void KavrelEditor::paintBackground (juce::Graphics& g) const
{
    lookAndFeel.drawPanelBackground (g, getLocalBounds().toFloat(), panelImage);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    //==============================================================================
    if (logoImage.isValid())
    {
        const auto boxHeight = juce::jmax (headerArea.getHeight() - 32, 0);
        const auto aspect = (float) logoImage.getWidth() / (float) logoImage.getHeight();
        auto drawnWidth = aspect * (float) boxHeight;
        auto drawnHeight = (float) boxHeight;

        if (drawnWidth > 220.0f)
        {
            drawnWidth = 220.0f;
            drawnHeight = 220.0f / aspect;
        }

        const auto centreY = (float) (headerArea.getY() + 14 + boxHeight / 2);
        g.drawImage (logoImage,
                     { (float) headerArea.getX() + 24.0f, centreY - drawnHeight / 2.0f, drawnWidth, drawnHeight },
                     juce::RectanglePlacement::centred);
    }

    const auto headerTextArea = [this] (int bottomGap)
    {
        return juce::Rectangle<int> (headerArea.getX(), headerArea.getY(), juce::jmax (headerArea.getWidth() - 24, 0),
                                     juce::jmax (headerArea.getHeight() - bottomGap, 0));
    };

    g.setColour (SVK::Col::metalLight);
    g.setFont (SVK::makeFont (22.0f, true, 0.3f));
    g.drawText ("KAVREL", headerTextArea (22), juce::Justification::bottomRight, true);

    g.setColour (SVK::Col::gold);
    g.setFont (SVK::makeFont (10.0f, true, 0.35f));
    g.drawText ("STEP GATE SEQUENCER", headerTextArea (8), juce::Justification::bottomRight, true);

    lookAndFeel.drawGoldDivider (g, 24.0f, (float) getWidth() - 24.0f, (float) headerArea.getBottom());
    lookAndFeel.drawSectionPanel (g, gridArea.toFloat());
    lookAndFeel.drawSectionPanel (g, controlsArea.toFloat());
}

void KavrelEditor::paint (juce::Graphics& g)
{
    // What lies behind the LEDs never changes: it is drawn once for the window's pixel density and copied.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (!background.isValid() || backgroundScale != scale || backgroundPanel.get() != panelImage.getPixelData()
        || backgroundLogo.get() != logoImage.getPixelData())
    {
        const auto width = juce::roundToInt ((float) getWidth() * scale);
        const auto height = juce::roundToInt ((float) getHeight() * scale);
        // Opaque (the base gradient covers it all), so that copying it needs no blending.
        background = juce::Image (juce::Image::RGB, juce::jmax (width, 1), juce::jmax (height, 1), true,
                                  juce::SoftwareImageType());
        juce::Graphics backgroundGraphics (background);
        backgroundGraphics.addTransform (juce::AffineTransform::scale (scale));
        paintBackground (backgroundGraphics);

        backgroundScale = scale;
        backgroundPanel = panelImage.getPixelData();
        backgroundLogo = logoImage.getPixelData();
    }

    {
        juce::Graphics::ScopedSaveState savedState (g);
        // A fill, so that a small repaint costs only its own area.
        g.setFillType (juce::FillType (background, juce::AffineTransform::scale (1.0f / scale)));
        g.fillAll();
    }

    g.setColour (SVK::Col::metalDark.withAlpha (0.6f));
    g.setFont (SVK::makeFont (11.0f, true, 0.2f));
    // The release as users speak of it: the version without its patch number.
    const auto release = juce::String (JucePlugin_VersionString).upToLastOccurrenceOf (".", false, false);
    g.drawText ("SARVIK  |  KAVREL  v" + release,
                juce::Rectangle<int> (footerArea.getX() + 28, footerArea.getY(), footerArea.getWidth() - 28,
                                      footerArea.getHeight()),
                juce::Justification::centredLeft, true);
}

void KavrelEditor::paintOverChildren (juce::Graphics& g)
{
    if (auto* target = focusOutlineTarget.getComponent(); target != nullptr && target->isShowing())
        lookAndFeel.drawFocusOutline (g, getLocalArea (target, target->getLocalBounds()).toFloat());
}

//==============================================================================
bool KavrelEditor::keyPressed (const juce::KeyPress& key)
{
    if (!key.isKeyCode (juce::KeyPress::tabKey))
        return false;

    const auto forwards = !key.getModifiers().isShiftDown();
    auto* focused = getCurrentlyFocusedComponent();

    if (focused != nullptr && focused != this && isParentOf (focused))
    {
        focused->moveKeyboardFocusToSibling (forwards);
    }
    else if (auto traverser = createKeyboardFocusTraverser())
    {
        // From the window itself Tab starts at the first control and Shift+Tab at the last.
        if (const auto controls = traverser->getAllComponents (this); !controls.empty())
            (forwards ? controls.front() : controls.back())->grabKeyboardFocus();
    }

    focusFromKeyboard = true;
    followKeyboardFocus();
    return true;
}

void KavrelEditor::mouseDown (const juce::MouseEvent&)
{
    focusFromKeyboard = false;
    followKeyboardFocus();
}

void KavrelEditor::followKeyboardFocus()
{
    juce::Component* target = nullptr;

    if (auto* focused = getCurrentlyFocusedComponent();
        focusFromKeyboard && focused != nullptr && focused != this && isParentOf (focused) && focused->isShowing())
    {
        target = focused;

        // Typing into a value box: the outline goes round the box rather than the text field inside it.
        if (auto* box = dynamic_cast<juce::Label*> (focused->getParentComponent()))
            target = box;
    }

    const auto shown = target != nullptr ? focusOutlineArea (*target) : juce::Rectangle<int>();

    if (target == focusOutlineTarget.getComponent() && shown == focusOutlineShown)
        return;

    repaint (focusOutlineShown);
    focusOutlineTarget = target;
    focusOutlineShown = shown;
    repaint (focusOutlineShown);
}

juce::Rectangle<int> KavrelEditor::focusOutlineArea (juce::Component& control)
{
    // The outline lies 2 pixels out; one more for its anti-aliased edge.
    return getLocalArea (&control, control.getLocalBounds()).expanded (4);
}

//==============================================================================
void KavrelEditor::timerCallback()
{
    presetBar.tick();

    const auto step = processorRef.currentStep.load (std::memory_order_relaxed);
    const auto bpm = processorRef.currentBpm.load (std::memory_order_relaxed);
    const auto numSteps = static_cast<int> (numStepsValue->load());

    if (step != stepGrid.getPlayingStep() || numSteps != stepGrid.getActiveSteps())
    {
        lastBpm = bpm;
        stepGrid.refresh (step, numSteps);
    }
    else if (std::abs (bpm - lastBpm) > 0.05f)
    {
        lastBpm = bpm;
        repaint (gridArea);
    }

    // The focus also moves without a key or a click of ours: a button's action, a box that closes.
    followKeyboardFocus();
}

//==============================================================================
// Each step is written in a gesture of its own, as a preset load writes it: hosts recording automation in
// touch or latch mode take an edit outside a gesture for noise, or drop it.
void KavrelEditor::setAllSteps (float level)
{
    const auto numSteps = static_cast<int> (numStepsValue->load());

    for (auto j = 1; j <= numSteps; ++j)
        if (auto* parameter = processorRef.apvts.getParameter (ParamIDs::step (j)))
            kavrel::writeWithGesture (*parameter, level);
}

void KavrelEditor::randomizeSteps()
{
    const auto numSteps = static_cast<int> (numStepsValue->load());
    juce::Random random;

    for (auto j = 1; j <= numSteps; ++j)
        if (auto* parameter = processorRef.apvts.getParameter (ParamIDs::step (j)))
            kavrel::writeWithGesture (*parameter, random.nextFloat() < 0.65f ? 1.0f : 0.0f);

    processorRef.apvts.state.setProperty (kavrel::presetNameProperty, kavrel::customPresetName, nullptr);
}
} // namespace kavrel
