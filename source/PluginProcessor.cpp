#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#if JUCE_USE_SSE_INTRINSICS
 #include <xmmintrin.h>
#endif

namespace
{
constexpr float bypassThreshold = 0.5f;
constexpr float depthThreshold = 0.0001f;
constexpr double fallbackHostBpm = 120.0;
constexpr double secondsPerMinute = 60.0;
constexpr double smallestShownBpm = static_cast<double> (std::numeric_limits<float>::min());
constexpr double largestShownBpm = static_cast<double> (std::numeric_limits<float>::max());

/** The parameters the per-block settings are made from; the step levels are read as they play. */
constexpr std::array settingsParameterIds { ParamIDs::rate,    ParamIDs::numSteps, ParamIDs::depth, ParamIDs::attack,
                                            ParamIDs::release, ParamIDs::bpm,      ParamIDs::sync };

constexpr int numRates = 6;
constexpr std::array<float, numRates> stepsPerBeatTable { 1.0f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f };

constexpr std::array<float, ParamIDs::numStepParams> defaultPattern {
    1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f
};

constexpr float defaultDepth = 1.0f;
constexpr float defaultAttackMs = 2.0f;
constexpr float defaultReleaseMs = 30.0f;
constexpr float defaultBpm = 120.0f;

const juce::Identifier stateType { "PARAMS" };
const juce::Identifier paramType { "PARAM" };
const juce::Identifier paramIdProperty { "id" };
const juce::Identifier paramValueProperty { "value" };

#if JUCE_USE_SSE_INTRINSICS
/** Whether this thread flushes denormals to zero already, told by arithmetic rather than by reading
    the control register, which waits for every calculation before it: a denormal operand counts as
    zero only with denormals-are-zero on, and a product below the normal range is zero only with
    flush-to-zero on. Some processors take a slow assist for denormals they do not flush, so this is
    asked only of a thread that flushed them on the block before. */
bool threadFlushesDenormals() noexcept
{
    auto denormal = std::numeric_limits<float>::denorm_min();
    auto smallestNormal = std::numeric_limits<float>::min();
    asm volatile ("" : "+x"(denormal), "+x"(smallestNormal)); // values the compiler cannot work out beforehand

    const auto denormalsAreZero = denormal * 16777216.0f == 0.0f; // 2^24: a normal product otherwise
    const auto flushToZero = smallestNormal * 0.5f == 0.0f;
    return denormalsAreZero && flushToZero;
}

/** Flushes denormals to zero while it lives, as juce::ScopedNoDenormals does, but leaves the
    floating-point control register alone when the host's audio thread flushes them already, as
    many do.

    Reading the register waits for the arithmetic before it (the register also holds its exception
    flags), so writing back a value made from what was just read would hold every calculation of
    the block until the last one before it had finished. The setting the host's thread had on the
    previous block is written instead, and what was read is only compared with it: the comparison
    settles a branch, which the processor predicts and does not wait for. A host that changed its
    setting gets it back the slow way, before any calculation of the block. A thread that flushed
    denormals on the block before and still does is not read at all. */
class DenormalsFlushedToZero
{
public:
    explicit DenormalsFlushedToZero (unsigned int& expectedHostSetting) noexcept
    {
        const auto expected = expectedHostSetting;
        const auto expectFlushing = (expected & flushBits) == flushBits;

        if (expectFlushing && threadFlushesDenormals())
            return;

        previous = _mm_getcsr();
        restore = (previous & flushBits) != flushBits;

        if (! expectFlushing)
            _mm_setcsr (expected | flushBits);

        if ((previous & ~exceptionFlags) != expected) [[unlikely]]
        {
            expectedHostSetting = previous & ~exceptionFlags;
            _mm_setcsr (previous | flushBits);
        }
    }

    ~DenormalsFlushedToZero()
    {
        if (restore)
            _mm_setcsr (previous);
    }

private:
    static constexpr unsigned int flushBits = 0x8040; // flush to zero, denormals are zero
    static constexpr unsigned int exceptionFlags = 0x3f; // sticky status bits, not a setting
    unsigned int previous = 0;
    bool restore = false;

    JUCE_DECLARE_NON_COPYABLE (DenormalsFlushedToZero)
};
#else
class DenormalsFlushedToZero
{
public:
    explicit DenormalsFlushedToZero (unsigned int&) noexcept {}

private:
    const juce::ScopedNoDenormals noDenormals;
};
#endif

juce::uint32 bitsOf (float value) noexcept
{
    juce::uint32 bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

/** Truncates a raw choice or count value and clamps it; NaN gives the lower end. */
int truncatedInRange (float value, int lowest, int highest) noexcept
{
    if (! (value >= static_cast<float> (lowest)))
        return lowest;

    if (! (value <= static_cast<float> (highest)))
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

juce::ParameterID versioned (const juce::String& id) { return { id, 1 }; }

bool isFiniteNumber (const juce::var& value)
{
    return std::isfinite (value.toString().getDoubleValue());
}
} // namespace

//==============================================================================
PresetManager::PresetManager (juce::AudioProcessorValueTreeState& state) : apvts (state) {}

const std::vector<FactoryPreset>& PresetManager::factory()
{
    static const std::vector<FactoryPreset> bank {
        { "Init (All Open)", 3, 16, 1.0f, 2.0f, 30.0f, "################" },
        { "Classic Trance 16th", 3, 16, 1.0f, 2.0f, 25.0f, "#.##.##.#.##.##." },
        { "Offbeat Pump", 3, 16, 1.0f, 3.0f, 60.0f, "..#...#...#...#." },
        { "Uplifting Chop", 3, 16, 1.0f, 2.0f, 20.0f, "##.##.##.##.##.#" },
        { "Psy Gallop", 3, 16, 1.0f, 1.0f, 15.0f, "#..##.##..##.##." },
        { "Rolling Bass 16ths", 3, 16, 0.8f, 2.0f, 30.0f, "#+#+#+#+#+#+#+#+" },
        { "Ghost Note Groove", 3, 16, 1.0f, 2.0f, 25.0f, "#-+-#-+-#-+-#-+-" },
        { "Hard Stab", 3, 16, 1.0f, 0.5f, 12.0f, "#.#..#.#..#.#.#." },
        { "Gated Pad 1/8", 1, 8, 0.9f, 12.0f, 90.0f, "#.##.#.#" },
        { "Smooth Swell", 3, 16, 0.7f, 30.0f, 120.0f, "####....####...." },
        { "Triplet Bounce", 2, 12, 1.0f, 4.0f, 40.0f, "#.##.##.##.#" },
        { "Stutter 1/32", 5, 16, 1.0f, 0.5f, 8.0f, "#.#.#.#.####...." },
        { "Uplifting Sidechain", 3, 16, 1.0f, 12.0f, 80.0f, "#..............." },
        { "Uplifting 8th Gate", 1, 8, 0.85f, 8.0f, 120.0f, "#.#.#.#." },
        { "Uplifting Triplet Pad", 2, 12, 0.75f, 15.0f, 140.0f, "#..#..#..#.." },
        { "Uplifting Breathe Pad", 3, 16, 0.6f, 40.0f, 200.0f, "##....##....##.." },
        { "Uplifting Lead Chop", 3, 16, 0.95f, 2.0f, 30.0f, "##.#.##.##.#.##." },
        { "Uplifting Pluck Gate", 3, 16, 1.0f, 1.0f, 18.0f, "#.#.#.#.#.#.#.#." },
        { "Uplifting Chord Chop", 3, 16, 0.95f, 3.0f, 45.0f, "##..##..##..##.." },
        { "Uplifting Riser Gate", 3, 16, 0.75f, 40.0f, 180.0f, "##....##....##.." },
        { "Psy Rolling Bass", 4, 12, 1.0f, 1.0f, 15.0f, "#+#+#+#+#+#+" },
        { "Psy Full-On Roll", 3, 16, 1.0f, 1.0f, 12.0f, "#+#+#+#+#+#+#+#+" },
        { "Psy Bass Groove", 3, 16, 1.0f, 1.5f, 20.0f, "#-+#-+#-+#-+#-+-" },
        { "Psy Kick Chop", 3, 16, 1.0f, 0.5f, 8.0f, "#..............." },
        { "Psy Stab", 5, 16, 1.0f, 0.5f, 10.0f, "#.#.#.#.#.#.#.#." },
        { "Psy Acid Line", 3, 16, 1.0f, 1.0f, 18.0f, "#..#.#..#..#.#.." },
        { "Psy Bass Triple Roll", 4, 12, 1.0f, 0.8f, 10.0f, "#+#+#+#+#+#+" },
        { "Psy Hi-Hat Gate", 5, 16, 0.9f, 0.5f, 6.0f, "#.#.#.#.#.#.#.#." },
        { "Psy Kick Layer Chop", 3, 16, 1.0f, 0.5f, 8.0f, "#...#...#...#..." },
        { "Prog Pad Gate", 3, 16, 0.55f, 60.0f, 250.0f, "#...#...#...#..." },
        { "Prog 8th Groove", 1, 8, 0.9f, 5.0f, 50.0f, "#.#.#.#." },
        { "Prog Stab", 3, 16, 0.95f, 3.0f, 40.0f, "#...#...#...#..." },
        { "Prog Deep Pump", 1, 8, 0.85f, 8.0f, 100.0f, "#...#..." },
        { "Tech Bass Chop", 3, 16, 1.0f, 1.0f, 15.0f, "#.#.#.#.#.#.#.#." },
        { "Tech Perc Gate", 3, 16, 0.85f, 2.0f, 25.0f, "#..#..#..#..#..#" },
        { "Tech Stab", 3, 16, 1.0f, 1.0f, 12.0f, "##..##..##..##.." },
        { "Tech Pluck Stab", 3, 16, 1.0f, 2.0f, 20.0f, "#.#.#.#.#.#.#.#." },
        { "Classic 16th Acentos", 3, 16, 1.0f, 2.0f, 25.0f, "#+.#+.#+.#+.#+." },
        { "Breathing Gate", 3, 16, 0.7f, 80.0f, 300.0f, "##....##....##.." },
        { "Stutter FX", 5, 16, 1.0f, 0.5f, 6.0f, "###.####.###.##." },
        { "Offbeat Modern", 3, 16, 1.0f, 4.0f, 50.0f, "..#...#...#...#." },
        { "Reverse Swell Gate", 3, 16, 0.8f, 90.0f, 250.0f, "..#...#...#...#." },
        { "Hard Trance Stab", 3, 16, 1.0f, 1.0f, 15.0f, "#..##..#..##..#." },
    };

    return bank;
}

float PresetManager::levelOf (char patternCharacter) noexcept
{
    switch (patternCharacter)
    {
        case '#': return 1.0f;
        case '+': return 0.65f;
        case '-': return 0.35f;
        default: return 0.0f;
    }
}

void PresetManager::loadFactory (int index)
{
    const auto& bank = factory();

    if (index < 0 || index >= static_cast<int> (bank.size()))
        return;

    const auto& preset = bank[static_cast<size_t> (index)];

    const auto write = [this] (const juce::String& id, float plainValue)
    {
        if (auto* parameter = apvts.getParameter (id))
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
            parameter->endChangeGesture();
        }
    };

    write (ParamIDs::rate, static_cast<float> (preset.rate));
    write (ParamIDs::numSteps, static_cast<float> (preset.steps));
    write (ParamIDs::depth, preset.depth);
    write (ParamIDs::attack, preset.attack);
    write (ParamIDs::release, preset.release);
    write (ParamIDs::sync, 0.0f);

    const auto patternLength = static_cast<int> (std::strlen (preset.pattern));

    for (auto n = 1; n <= ParamIDs::numStepParams; ++n)
        write (ParamIDs::step (n), levelOf (preset.pattern[(n - 1) % patternLength]));

    apvts.state.setProperty (kavrel::presetNameProperty, juce::String (preset.name), nullptr);
}

//==============================================================================
/** What the host's play head says about the block, with nonsense already discarded. */
struct KavrelProcessor::HostClock
{
    bool hasPosition = false;
    bool playing = false;
    double bpm = fallbackHostBpm;
    double ppq = 0.0;
};

//==============================================================================
KavrelProcessor::KavrelProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, stateType, createParameterLayout()),
      presetManager (apvts),
      userPresetFolder (userApplicationDataFolder().getChildFile ("Sarvik").getChildFile ("Kavrel").getChildFile ("Presets"))
{
    userPresetFolder.createDirectory();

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

    for (const auto* id : settingsParameterIds)
        apvts.addParameterListener (id, &settingsChanges);

    presetManager.loadFactory (0);
}

KavrelProcessor::~KavrelProcessor()
{
    for (const auto* id : settingsParameterIds)
        apvts.removeParameterListener (id, &settingsChanges);
}

juce::AudioProcessorValueTreeState::ParameterLayout KavrelProcessor::createParameterLayout()
{
    using juce::AudioParameterBool;
    using juce::AudioParameterChoice;
    using juce::AudioParameterFloat;
    using juce::AudioParameterInt;
    using Range = juce::NormalisableRange<float>;

    const auto milliseconds = juce::AudioParameterFloatAttributes().withLabel ("ms");

    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<AudioParameterBool> (versioned (ParamIDs::bypass), "Bypass", false));
    layout.add (std::make_unique<AudioParameterChoice> (versioned (ParamIDs::rate), "Rate",
                                                        juce::StringArray { "1/4", "1/8", "1/8T", "1/16", "1/16T", "1/32" }, 3));
    layout.add (std::make_unique<AudioParameterInt> (versioned (ParamIDs::numSteps), "Steps", 2, 16, 16));
    layout.add (std::make_unique<AudioParameterFloat> (versioned (ParamIDs::depth), "Depth",
                                                       Range (0.0f, 1.0f, 0.001f, 1.0f), defaultDepth));
    layout.add (std::make_unique<AudioParameterFloat> (versioned (ParamIDs::attack), "Attack",
                                                       Range (0.1f, 100.0f, 0.01f, 0.4f), defaultAttackMs, milliseconds));
    layout.add (std::make_unique<AudioParameterFloat> (versioned (ParamIDs::release), "Release",
                                                       Range (0.1f, 500.0f, 0.01f, 0.4f), defaultReleaseMs, milliseconds));
    layout.add (std::make_unique<AudioParameterFloat> (versioned (ParamIDs::bpm), "BPM",
                                                       Range (40.0f, 240.0f, 0.1f, 1.0f), defaultBpm));
    layout.add (std::make_unique<AudioParameterChoice> (versioned (ParamIDs::sync), "Sync",
                                                        juce::StringArray { "Host", "Manual" }, 0));

    for (auto n = 1; n <= ParamIDs::numStepParams; ++n)
        layout.add (std::make_unique<AudioParameterFloat> (versioned (ParamIDs::step (n)), "Step " + juce::String (n),
                                                           Range (0.0f, 1.0f, 0.01f, 1.0f),
                                                           defaultPattern[static_cast<size_t> (n - 1)]));

    return layout;
}

juce::File KavrelProcessor::userApplicationDataFolder()
{
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});

    if (juce::File::isAbsolutePath (configHome))
        return juce::File (configHome);

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
}

//==============================================================================
const juce::String KavrelProcessor::getName() const { return JucePlugin_Name; }

void KavrelProcessor::prepareToPlay (double newSampleRate, int)
{
    // A host that reports nonsense keeps the rate we already run at.
    if (std::isfinite (newSampleRate) && newSampleRate > 0.0)
        sampleRate = newSampleRate;

    // The envelope coefficients and the step length follow the sample rate.
    blockSettingsValid = false;
    lastBpm = -1.0;
    internalBeat = 0.0;
    gateGain = 1.0f;
}

void KavrelProcessor::releaseResources() {}

const KavrelProcessor::BlockSettings& KavrelProcessor::readBlockSettings() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;

    // Most blocks find the parameters as the last one left them: one count of their changes tells,
    // where reading and checking them all again would cost a short block more than its gating.
    const auto changeCount = settingsChanges.count.load (std::memory_order_acquire);

    if (blockSettingsValid && changeCount == blockSettingsChangeCount)
        return blockSettings;

    blockSettingsChangeCount = changeCount;
    blockSettingsValid = true;
    stepTargets.valid = 0; // they were made at the depth of the settings before

    auto& settings = blockSettings;
    settings.stepsPerBeat = stepsPerBeatTable[static_cast<size_t> (truncatedInRange (rateParam->load (relaxed), 0, numRates - 1))];
    settings.numSteps = truncatedInRange (numStepsParam->load (relaxed), 2, ParamIDs::numStepParams);
    settings.depth = finiteInRange (depthParam->load (relaxed), 0.0f, 1.0f, defaultDepth);
    const auto rate = static_cast<float> (sampleRate);
    settings.attackCoeff = attackCoefficient.get (finiteInRange (attackParam->load (relaxed), 0.1f, 100.0f, defaultAttackMs), rate);
    settings.releaseCoeff = releaseCoefficient.get (finiteInRange (releaseParam->load (relaxed), 0.1f, 500.0f, defaultReleaseMs), rate);
    settings.manualSync = truncatedInRange (syncParam->load (relaxed), 0, 1) == 1;
    settings.manualBpm = static_cast<double> (finiteInRange (bpmParam->load (relaxed), 40.0f, 240.0f, defaultBpm));
    return settings;
}

KavrelProcessor::HostClock KavrelProcessor::readHostClock() const
{
    HostClock clock;

    auto* hostPlayHead = getPlayHead();

    if (hostPlayHead == nullptr)
        return clock;

    const auto position = hostPlayHead->getPosition();

    if (! position.hasValue())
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

void KavrelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const DenormalsFlushedToZero denormalsFlushed (expectedFloatingPointSetting);

    const auto numSamples = buffer.getNumSamples();

    if (buffer.getNumChannels() == 0 || numSamples == 0)
        return;

    if (bypassParam != nullptr && bypassParam->load (std::memory_order_relaxed) >= bypassThreshold)
        return;

    const auto& settings = readBlockSettings();
    const auto host = readHostClock();

    const auto bpm = settings.manualSync || ! host.hasPosition ? settings.manualBpm : host.bpm;
    currentBpm.store (static_cast<float> (bpm), std::memory_order_relaxed);

    // The tempo rarely changes between blocks: two divisions are worth skipping.
    if (bpm != lastBpm)
    {
        lastBpm = bpm;
        lastBeatsPerSample = bpm / secondsPerMinute / sampleRate;
    }

    const auto beatsPerSample = lastBeatsPerSample;
    const auto running = host.playing || settings.manualSync || ! host.hasPosition;

    // While the host plays its position leads; otherwise our own clock runs on from where it was.
    const auto start = host.playing ? host.ppq : internalBeat;

    if (settings.depth <= depthThreshold)
        runTransparent (running, start, settings);
    else if (! running)
        runOpenGate (buffer, settings);
    else
        runSteppedGate (buffer, start, beatsPerSample, settings);

    const auto nextBeat = start + numSamples * beatsPerSample;
    internalBeat = std::isfinite (nextBeat) ? nextBeat : 0.0;
}

void KavrelProcessor::runTransparent (bool running, double start, const BlockSettings& settings) noexcept
{
    // The audio passes untouched and the envelope holds its value, ready for when depth comes back.
    const auto step = running ? kavrel::gate::stepPositionAt (start, settings.stepsPerBeat, settings.numSteps).index : -1;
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
    // The targets of the steps are kept from block to block with the level bits they were made
    // from, so a block that finds them unchanged starts its envelope without waiting for a level to
    // be checked and scaled. Only the steps the block plays are read, each at most once.
    juce::uint32 levelsRead = 0;

    const auto targetOf = [&] (int index) noexcept
    {
        const auto i = static_cast<size_t> (index);
        const auto bit = juce::uint32 { 1 } << index;

        if ((levelsRead & bit) != 0)
            return stepTargets.targets[i];

        levelsRead |= bit;
        const auto level = stepParams[i]->load (std::memory_order_relaxed);
        const auto bits = bitsOf (level);

        if ((stepTargets.valid & bit) != 0 && stepTargets.levelBits[i] == bits)
            return stepTargets.targets[i];

        // Levels are in range unless a host wrote NaN or a value beyond it.
        const auto safeLevel = level >= 0.0f && level <= 1.0f ? level : finiteInRange (level, 0.0f, 1.0f, defaultPattern[i]);
        stepTargets.valid |= bit;
        stepTargets.levelBits[i] = bits;
        stepTargets.targets[i] = kavrel::gate::stepTarget (safeLevel, settings.depth);
        return stepTargets.targets[i];
    };

    const kavrel::gate::StepClock clock { start, beatsPerSample, settings.stepsPerBeat, settings.numSteps };

    const auto lastStep = kavrel::gate::runGateWithTargets (buffer.getArrayOfWritePointers(), juce::jmin (buffer.getNumChannels(), 2),
                                                            buffer.getNumSamples(), clock, targetOf, settings.attackCoeff,
                                                            settings.releaseCoeff, gateGain);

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

namespace
{
/** Whether text is UTF-8 as RFC 3629 defines it, up to its end or a zero byte. JUCE's own check lets
    overlong forms such as C1 B2 through, which its reader decodes and its writer then mangles into a
    chunk it refuses to read back; its reader also trusts a lead byte's count of the bytes that
    follow it, so a sequence cut short at the end sends the XML parser past the end of the chunk. */
bool isStrictUtf8 (const char* text, int length)
{
    const auto* bytes = reinterpret_cast<const juce::uint8*> (text);

    for (auto i = 0; i < length && bytes[i] != 0;)
    {
        const auto lead = bytes[i];
        auto extra = 0;
        juce::uint8 lowest = 0x80, highest = 0xbf; // the range of the byte after the lead

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            lowest = lead == 0xe0 ? 0xa0 : 0x80;  // no overlong forms
            highest = lead == 0xed ? 0x9f : 0xbf; // no surrogates
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3;
            lowest = lead == 0xf0 ? 0x90 : 0x80;  // no overlong forms
            highest = lead == 0xf4 ? 0x8f : 0xbf; // nothing beyond U+10FFFF
        }
        else
            return false;

        if (length - i <= extra)
            return false;

        for (auto k = 1; k <= extra; ++k)
        {
            const auto next = bytes[i + k];

            if (next < (k == 1 ? lowest : 0x80) || next > (k == 1 ? highest : 0xbf))
                return false;
        }

        i += extra + 1;
    }

    return true;
}

/** Whether JUCE can read a number from the text without overflowing its own counters: it builds the
    exponent as an int digit by digit, so "1e9999999999" is undefined behaviour there. A text longer
    than any number we write, or with an exponent of more than six digits, is not a usable number. */
bool isReadableNumber (const juce::String& text)
{
    if (text.length() > 64)
        return false;

    const auto exponent = text.indexOfAnyOf ("eE");

    if (exponent < 0)
        return true;

    auto p = text.getCharPointer() + exponent + 1;

    if (*p == '+' || *p == '-')
        ++p;

    auto digits = 0;

    for (; p.isDigit(); ++p)
        ++digits;

    return digits <= 6;
}

/** Drops every value attribute JUCE could not read safely; a missing value counts as no value. */
void dropUnreadableValues (juce::XmlElement& element)
{
    if (element.hasAttribute ("value") && ! isReadableNumber (element.getStringAttribute ("value")))
        element.removeAttribute ("value");

    for (auto* child : element.getChildIterator())
        dropUnreadableValues (*child);
}

/** An attribute named twice is not XML; JUCE keeps both, the tree would play the first and save the
    last, so the project would reopen with another value than the one that played. */
bool repeatsAnAttribute (const juce::XmlElement& element)
{
    for (auto i = 1; i < element.getNumAttributes(); ++i)
        for (auto j = 0; j < i; ++j)
            if (element.getAttributeName (i) == element.getAttributeName (j))
                return true;

    for (auto* child : element.getChildIterator())
        if (repeatsAnAttribute (*child))
            return true;

    return false;
}

/** Whether JUCE's parser can be trusted with the structure of a text. It recurses once per level of
    nesting, so a few hundred kilobytes of nested elements overflow the host's stack; it loops for
    ever on a processing instruction followed by text inside an element ("<P><?x?>N"); and the
    entities of a document type declaration can build elements the text does not show. So a text
    has at most 1024 places where an element may open (every '<' counts, wherever it stands, so the
    bound holds however damaged the text is; a state has 25 elements), no document type declaration,
    and no processing instruction but the XML declaration it may start with. */
bool hasParsableStructure (const char* text, int length)
{
    constexpr auto maximumElements = 1024;

    auto start = 0; // where the XML declaration may stand: after a byte order mark and white space
    if (length >= 3 && std::memcmp (text, "\xef\xbb\xbf", 3) == 0)
        start = 3;
    while (start < length && juce::CharacterFunctions::isWhitespace (text[start]))
        ++start;

    auto elements = 0;

    for (auto i = 0; i < length && text[i] != 0; ++i)
    {
        if (text[i] != '<' || i + 1 >= length)
            continue;

        const auto next = text[i + 1];

        if (next == '?' && i != start)
            return false;

        if (next == '!' && length - i >= 9 && std::memcmp (text + i, "<!DOCTYPE", 9) == 0)
            return false;

        if (next != '/' && next != '!' && next != '?' && ++elements > maximumElements)
            return false;
    }

    return true;
}

/** The XML inside a state chunk: magic number, unsigned length, text. Anything else gives nothing. */
std::unique_ptr<juce::XmlElement> parseStateChunk (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magicXmlNumber = 0x21324356;

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
        return {};

    const auto textLength = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (textLength == 0)
        return {};

    const auto available = static_cast<juce::uint32> (sizeInBytes - 8);
    const auto length = static_cast<int> (juce::jmin (available, textLength));
    return kavrel::parseUntrustedXml (static_cast<const char*> (data) + 8, length);
}
} // namespace

std::unique_ptr<juce::XmlElement> kavrel::parseUntrustedXml (const char* text, int numBytes)
{
    if (text == nullptr || numBytes <= 0 || ! isStrictUtf8 (text, numBytes) || ! hasParsableStructure (text, numBytes))
        return {};

    // A byte order mark may open a file; the parser expects the XML itself.
    if (numBytes >= 3 && std::memcmp (text, "\xef\xbb\xbf", 3) == 0)
    {
        text += 3;
        numBytes -= 3;
    }

    // JUCE's parser steps one character past the end of a text that stops inside a character
    // reference ("&#x1"); a few spaces after it, which XML ignores after the root, keep that step
    // inside the text.
    auto xml = juce::parseXML (juce::String::fromUTF8 (text, numBytes) + "        ");

    if (xml == nullptr || repeatsAnAttribute (*xml))
        return {};

    dropUnreadableValues (*xml);
    return xml;
}

void KavrelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = parseStateChunk (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType.toString()))
        return;

    auto restored = juce::ValueTree::fromXml (*xml);

    if (! restored.isValid())
        return;

    // A value that is not a finite number would reach the gate as NaN: treat it as absent.
    for (auto child : restored)
        if (child.hasProperty (paramValueProperty) && ! isFiniteNumber (child[paramValueProperty]))
            child.removeProperty (paramValueProperty, nullptr);

    // A parameter the chunk does not mention keeps its value; the container would reset it.
    for (auto* parameter : getParameters())
    {
        auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (withId == nullptr || restored.getChildWithProperty (paramIdProperty, withId->paramID).isValid())
            continue;

        juce::ValueTree child { paramType };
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
}

//==============================================================================
bool KavrelProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    const auto input = layouts.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layouts.getMainInputChannelSet();
    return input == output;
}

//==============================================================================
namespace
{
thread_local KavrelProcessor* newestProcessor = nullptr;
}

KavrelProcessor* KavrelProcessor::takeNewestOnThisThread() noexcept { return std::exchange (newestProcessor, nullptr); }

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    newestProcessor = new KavrelProcessor();
    return newestProcessor;
}
