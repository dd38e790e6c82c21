#include "engine/PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "engine/StateXml.h"

#include <cmath>
#include <limits>
#include <utility>

namespace kavrel
{
namespace
{
constexpr float bypassThreshold = 0.5f;
constexpr float depthThreshold = 0.0001f;
using kavrel::gate::fallbackBpm;
using kavrel::gate::secondsPerMinute;
constexpr double smallestShownBpm = static_cast<double> (std::numeric_limits<float>::min());
constexpr double largestShownBpm = static_cast<double> (std::numeric_limits<float>::max());

const juce::Identifier stateType{ kavrel::stateNames::root };
const juce::Identifier paramType{ kavrel::stateNames::parameter };
const juce::Identifier paramIdProperty{ kavrel::stateNames::id };
const juce::Identifier paramValueProperty{ kavrel::stateNames::value };

/** Truncates a raw choice or count value and clamps it; NaN gives the lower end. */
int truncatedInRange (float value, int lowest, int highest) noexcept
{
    if (!(value >= static_cast<float> (lowest)))
        return lowest;

    if (!(value <= static_cast<float> (highest)))
        return highest;

    return static_cast<int> (value);
}

/** A raw value brought into its range; a NaN a host may have written falls back to the default. */
float finiteInRange (float value, float lowest, float highest, float fallback) noexcept
{
    if (std::isnan (value))
        return fallback;

    return juce::jlimit (lowest, highest, value);
}

float finiteIn (float value, const kavrel::FloatRange& range) noexcept
{
    return finiteInRange (value, range.minimum, range.maximum, range.defaultValue);
}

} // namespace

//==============================================================================
/** What the host's play head says about the block, with nonsense already discarded. */
struct KavrelProcessor::HostClock
{
    bool hasPosition = false;
    bool playing = false;
    double bpm = fallbackBpm;
    double ppq = 0.0;
};

//==============================================================================
KavrelProcessor::KavrelProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , apvts (*this, nullptr, stateType, createParameterLayout())
    , presetManager (apvts)
    , userPresetFolder (UserPresetStore::defaultFolder())
{
    kavrel::createFolder (userPresetFolder);

    bypassParameter = apvts.getParameter (ParamIDs::bypass);
    bypassParam = apvts.getRawParameterValue (ParamIDs::bypass);
    rateParam = apvts.getRawParameterValue (ParamIDs::rate);
    numStepsParam = apvts.getRawParameterValue (ParamIDs::numSteps);
    depthParam = apvts.getRawParameterValue (ParamIDs::depth);
    attackParam = apvts.getRawParameterValue (ParamIDs::attack);
    releaseParam = apvts.getRawParameterValue (ParamIDs::release);
    bpmParam = apvts.getRawParameterValue (ParamIDs::bpm);
    syncParam = apvts.getRawParameterValue (ParamIDs::sync);

    for (auto n = 1; n <= ParamIDs::numStepParams; ++n)
        stepParams[static_cast<size_t> (n - 1)] = apvts.getRawParameterValue (ParamIDs::step (n));

    presetManager.loadFactory (0);
}

KavrelProcessor::~KavrelProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout KavrelProcessor::createParameterLayout()
{
    return kavrel::createParameterLayout();
}

//==============================================================================
const juce::String KavrelProcessor::getName() const { return JucePlugin_Name; }

void KavrelProcessor::prepareToPlay (double newSampleRate, int)
{
    // A host that reports nonsense keeps the rate we already run at.
    if (std::isfinite (newSampleRate) && newSampleRate > 0.0)
        sampleRate = newSampleRate;

    internalBeat = 0.0;
    gateGain = 1.0f;
}

void KavrelProcessor::releaseResources() {}

KavrelProcessor::BlockSettings KavrelProcessor::readBlockSettings() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const auto lastRate = static_cast<int> (kavrel::rateTable.size()) - 1;
    const auto rate = static_cast<float> (sampleRate);

    BlockSettings settings;
    settings.stepsPerBeat = static_cast<double> (
        kavrel::rateTable[static_cast<size_t> (truncatedInRange (rateParam->load (relaxed), 0, lastRate))]
            .stepsPerBeat);
    settings.numSteps = truncatedInRange (numStepsParam->load (relaxed), kavrel::minSteps, kavrel::maxSteps);
    settings.depth = finiteIn (depthParam->load (relaxed), kavrel::depthRange);
    settings.attackCoeff = attackCoefficient.get (finiteIn (attackParam->load (relaxed), kavrel::attackRange), rate);
    settings.releaseCoeff =
        releaseCoefficient.get (finiteIn (releaseParam->load (relaxed), kavrel::releaseRange), rate);
    settings.manualSync = truncatedInRange (syncParam->load (relaxed), 0, 1) == 1;
    settings.manualBpm = static_cast<double> (finiteIn (bpmParam->load (relaxed), kavrel::bpmRange));

    // A host may have written NaN or a value beyond the range into a level.
    for (size_t i = 0; i < settings.levels.size(); ++i)
        settings.levels[i] = finiteInRange (stepParams[i]->load (relaxed), 0.0f, 1.0f, kavrel::defaultPattern[i]);

    return settings;
}

KavrelProcessor::HostClock KavrelProcessor::readHostClock() const
{
    HostClock clock;

    auto* hostPlayHead = getPlayHead();

    if (hostPlayHead == nullptr)
        return clock;

    const auto position = hostPlayHead->getPosition();

    if (!position.hasValue())
        return clock;

    clock.hasPosition = true;
    clock.playing = position->getIsPlaying();

    // A tempo that is not a positive number, or a position that is not finite, counts as not reported;
    // so does a tempo the float the editor shows it from cannot hold (it would read 0 or infinity).
    if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm >= smallestShownBpm && *bpm <= largestShownBpm)
        clock.bpm = *bpm;

    if (const auto ppq = position->getPpqPosition(); clock.playing && ppq.hasValue() && std::isfinite (*ppq))
        clock.ppq = *ppq;

    return clock;
}

void KavrelProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    juce::AudioProcessor::setPlayHead (newPlayHead);
    countingPlayHead.store (dynamic_cast<kavrel::BlockCountingPlayHead*> (newPlayHead), std::memory_order_release);
}

void KavrelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    runBlock (buffer);

    if (auto* counting = countingPlayHead.load (std::memory_order_acquire))
        counting->blockProcessed (buffer.getNumSamples());
}

void KavrelProcessor::runBlock (juce::AudioBuffer<float>& buffer) noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();

    if (buffer.getNumChannels() == 0 || numSamples == 0)
        return;

    if (bypassParam != nullptr && bypassParam->load (std::memory_order_relaxed) >= bypassThreshold)
        return;

    const auto settings = readBlockSettings();
    const auto host = readHostClock();

    // While the host plays, the gate runs at the host's tempo in either sync: the next block starts where the
    // host says, so any other tempo would drift inside each block and jump back at the next one. Manual's
    // tempo runs where the host gives no position or stands still.
    const auto followsHostTempo = host.hasPosition && (host.playing || !settings.manualSync);
    const auto bpm = followsHostTempo ? host.bpm : settings.manualBpm;
    currentBpm.store (static_cast<float> (bpm), std::memory_order_relaxed);

    const auto beatsPerSample = bpm / secondsPerMinute / sampleRate;
    const auto running = host.playing || settings.manualSync || !host.hasPosition;

    // While the host plays its position leads; otherwise our own clock runs on from where it was.
    const auto start = host.playing ? host.ppq : internalBeat;

    if (settings.depth <= depthThreshold)
        runTransparent (running, start, settings);
    else if (!running)
        runOpenGate (buffer, settings);
    else
        runSteppedGate (buffer, start, beatsPerSample, settings);

    const auto nextBeat = start + numSamples * beatsPerSample;
    internalBeat = std::isfinite (nextBeat) ? nextBeat : 0.0;
}

void KavrelProcessor::runTransparent (bool running, double start, const BlockSettings& settings) noexcept
{
    // The audio passes untouched and the envelope holds its value, ready for when depth comes back.
    const auto step = running ? kavrel::gate::patternIndexOf (kavrel::gate::stepNumberAt (start, settings.stepsPerBeat),
                                                              settings.numSteps)
                              : -1;
    currentStep.store (step, std::memory_order_relaxed);
}

void KavrelProcessor::runOpenGate (juce::AudioBuffer<float>& buffer, const BlockSettings& settings) noexcept
{
    kavrel::gate::runOpen (buffer.getArrayOfWritePointers(), juce::jmin (buffer.getNumChannels(), 2),
                           buffer.getNumSamples(), settings.releaseCoeff, gateGain);

    currentStep.store (-1, std::memory_order_relaxed);
}

void KavrelProcessor::runSteppedGate (juce::AudioBuffer<float>& buffer, double start, double beatsPerSample,
                                      const BlockSettings& settings) noexcept
{
    const kavrel::gate::StepClock clock{ start, beatsPerSample, settings.stepsPerBeat, settings.numSteps };

    const auto lastStep = kavrel::gate::runGate (
        buffer.getArrayOfWritePointers(), juce::jmin (buffer.getNumChannels(), 2), buffer.getNumSamples(), clock,
        settings.levels.data(), settings.depth, settings.attackCoeff, settings.releaseCoeff, gateGain);

    currentStep.store (lastStep, std::memory_order_relaxed);
}

double KavrelProcessor::getTailLengthSeconds() const { return 0.0; }
bool KavrelProcessor::acceptsMidi() const { return false; }
bool KavrelProcessor::producesMidi() const { return false; }

// Taken once at construction: the container's tree is valid from then on. An LV2 host's bypass is its
// enabled port, which the LV2 entry points turn into writes of this parameter when it is switched:
// JUCE's LV2 client is not told of the parameter, or it would write it from the port on every block.
juce::AudioProcessorParameter* KavrelProcessor::getBypassParameter() const
{
    return wrapperType == wrapperType_LV2 ? nullptr : bypassParameter;
}

//==============================================================================
juce::AudioProcessorEditor* KavrelProcessor::createEditor() { return new KavrelEditor (*this); }
bool KavrelProcessor::hasEditor() const { return true; }

//==============================================================================
// The factory bank lives in the editor, not in a host program list. The one program has a name
// because VST3 validation rejects a program list entry without one.
int KavrelProcessor::getNumPrograms() { return 1; }
int KavrelProcessor::getCurrentProgram() { return 0; }
void KavrelProcessor::setCurrentProgram (int) {}
const juce::String KavrelProcessor::getProgramName (int index) { return index == 0 ? "Default" : juce::String(); }
void KavrelProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void KavrelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (const auto xml = apvts.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void KavrelProcessor::setStateInformation (const void* data, int sizeInBytes) { restoreState (data, sizeInBytes); }

bool KavrelProcessor::restoreState (const void* data, int sizeInBytes)
{
    const auto xml = kavrel::parseStateChunk (data, sizeInBytes);

    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase (stateType.toString()))
        return false;

    auto restored = juce::ValueTree::fromXml (*xml);

    if (!restored.isValid())
        return false;

    // The loader has left out every value that is not a finite number: none reaches the gate as NaN.
    // A parameter the chunk does not mention keeps its value; the container would reset it.
    for (auto* parameter : getParameters())
    {
        auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (withId == nullptr || restored.getChildWithProperty (paramIdProperty, withId->paramID).isValid())
            continue;

        juce::ValueTree child{ paramType };
        child.setProperty (paramIdProperty, withId->paramID, nullptr);
        child.setProperty (paramValueProperty, withId->convertFrom0to1 (withId->getValue()), nullptr);
        restored.appendChild (child, nullptr);
    }

    apvts.replaceState (restored);

    // The container writes a value back into the tree only for a parameter whose value changed, so a
    // child that came without a usable value (none, not a number, out of range) would be saved again
    // as it came. Every parameter's child holds the value the parameter plays with.
    for (auto* parameter : getParameters())
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            apvts.getParameterAsValue (withId->paramID) = apvts.getRawParameterValue (withId->paramID)->load();

    return true;
}

//==============================================================================
bool KavrelProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output =
        layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    const auto input =
        layouts.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layouts.getMainInputChannelSet();
    return input == output;
}

//==============================================================================
namespace
{
thread_local KavrelProcessor* newestProcessor = nullptr;
}

KavrelProcessor* KavrelProcessor::takeNewestOnThisThread() noexcept { return std::exchange (newestProcessor, nullptr); }
} // namespace kavrel

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    kavrel::newestProcessor = new kavrel::KavrelProcessor();
    return kavrel::newestProcessor;
}
