#pragma once

#include "engine/BlockCountingPlayHead.h"
#include "engine/GateKernel.h"
#include "engine/Parameters.h"
#include "presets/FactoryBank.h"
#include "presets/UserPresetStore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <vector>

namespace kavrel
{
//==============================================================================
/** The step gate: chops the audio into a tempo-locked pattern of 2 to 16 steps. */
class KavrelProcessor : public juce::AudioProcessor
{
public:
    KavrelProcessor();
    ~KavrelProcessor() override;

    /** The 24 parameters, in the order hosts list them. */
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** The processor made last on the calling thread, handed over once: the LV2 entry points find their instance's
        processor here, since JUCE's LV2 client keeps it to itself. */
    static KavrelProcessor* takeNewestOnThisThread() noexcept;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Restores a state chunk as setStateInformation does; false, with nothing changed, when the chunk
        is damaged or is no saved Kavrel state. */
    bool restoreState (const void* data, int sizeInBytes);

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    juce::AudioProcessorValueTreeState apvts;
    PresetManager presetManager;
    const juce::File userPresetFolder;

    /** The playing step at the end of the last block (-1 while the gate is held open). */
    std::atomic<int> currentStep{ 0 };
    /** The tempo the last block ran at. */
    std::atomic<float> currentBpm{ static_cast<float> (kavrel::gate::fallbackBpm) };

private:
    //==============================================================================
    /** Everything a block needs from the parameters, made safe to use, read once at its start. */
    struct BlockSettings
    {
        double stepsPerBeat{};
        int numSteps{};
        float depth{};
        float attackCoeff{}; // per sample, at the sample rate the block runs at
        float releaseCoeff{};
        bool manualSync{};
        double manualBpm{};
        std::array<float, ParamIDs::numStepParams> levels{};
    };

    struct HostClock;

    void runBlock (juce::AudioBuffer<float>& buffer) noexcept;
    BlockSettings readBlockSettings() noexcept;
    HostClock readHostClock() const;
    void runTransparent (bool running, double start, const BlockSettings& settings) noexcept;
    void runOpenGate (juce::AudioBuffer<float>& buffer, const BlockSettings& settings) noexcept;
    void runSteppedGate (juce::AudioBuffer<float>& buffer, double start, double beatsPerSample,
                         const BlockSettings& settings) noexcept;

    // The play head, when it wants to hear of every block run (the standalone program's transport).
    std::atomic<kavrel::BlockCountingPlayHead*> countingPlayHead{ nullptr };

    // The raw values the audio thread reads, taken once so that it never searches by ID.
    std::atomic<float>* bypassParam = nullptr;
    std::atomic<float>* rateParam = nullptr;
    std::atomic<float>* numStepsParam = nullptr;
    std::atomic<float>* depthParam = nullptr;
    std::atomic<float>* attackParam = nullptr;
    std::atomic<float>* releaseParam = nullptr;
    std::atomic<float>* bpmParam = nullptr;
    std::atomic<float>* syncParam = nullptr;
    std::array<std::atomic<float>*, ParamIDs::numStepParams> stepParams{};

    // Hosts ask for the bypass parameter on the audio thread (JUCE's VST3 wrapper does, every block),
    // while a state restore replaces the container's tree on the message thread: the answer is
    // taken once, so that asking never reads the tree.
    juce::AudioProcessorParameter* bypassParameter = nullptr;

    // Running state of the audio thread.
    double sampleRate = 44100.0;
    double internalBeat = 0.0;
    float gateGain = 1.0f;
    kavrel::gate::CachedCoefficient attackCoefficient, releaseCoefficient;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavrelProcessor)
};
} // namespace kavrel
