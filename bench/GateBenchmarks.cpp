#include "BenchmarkMain.h"
#include "PlainValue.h"
#include "SteadyTransport.h"
#include "engine/PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <chrono>

// The product's own type.
using kavrel::KavrelProcessor;

namespace
{
constexpr double sampleRate = 48000.0;

enum class Branch
{
    gate,
    open,
    transparent
};

/** One processor on a moving transport, fed a steady signal block after block. */
struct GateRig
{
    explicit GateRig (int blockSize) : buffer (2, blockSize)
    {
        processor.presetManager.loadFactory (1); // "Classic Trance 16th": a step change every 6000 samples
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    ~GateRig() { processor.setPlayHead (nullptr); }

    void processBlocks (int count)
    {
        for (auto i = 0; i < count; ++i)
        {
            // Refill so the gain never meets denormals or zeros that a real signal would not have.
            for (auto ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, buffer.getNumSamples());

            processor.processBlock (buffer, midi);
            playHead.advance (buffer.getNumSamples());
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
    }

    KavrelProcessor processor;
    kavrel::tools::SteadyTransport playHead{ sampleRate, 120.0, 0.0 };
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

void processBlocks (benchmark::State& state, Branch branch)
{
    const auto blockSize = static_cast<int> (state.range (0));

    GateRig rig (blockSize);
    rig.playHead.setPlaying (branch != Branch::open);

    if (branch == Branch::transparent)
        kavrel::tools::setPlainValue (rig.processor.apvts, ParamIDs::depth, 0.0f);

    for (auto _ : state)
        rig.processBlocks (1);

    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["ns_per_frame"] = benchmark::Counter (static_cast<double> (state.iterations() * blockSize),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** The floor: the same refill and a plain in-place multiply by a gain, nothing else. */
void gainFloor (benchmark::State& state)
{
    const auto blockSize = static_cast<int> (state.range (0));
    juce::AudioBuffer<float> buffer (2, blockSize);
    auto gain = 0.999f;

    for (auto _ : state)
    {
        for (auto ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, blockSize);

        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);

        for (auto i = 0; i < blockSize; ++i)
        {
            left[i] *= gain;
            right[i] *= gain;
        }

        benchmark::DoNotOptimize (left);
        benchmark::DoNotOptimize (gain);
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["ns_per_frame"] = benchmark::Counter (static_cast<double> (state.iterations() * blockSize),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void gateBranch (benchmark::State& state) { processBlocks (state, Branch::gate); }

/** Blocks of 32 and of 512 samples taken in turns, 2048 frames of each per turn, so that both
    sizes meet the machine in the same state: their ratio does not drift with it as two separate
    runs do. Reports each size's cost per frame and the ratio of the short blocks to the long. */
void gateBranchShortAgainstLong (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    constexpr auto framesPerTurn = 2048;

    GateRig shortBlocks (32), longBlocks (512);
    Clock::duration shortTime{}, longTime{};

    for (auto _ : state)
    {
        const auto start = Clock::now();
        shortBlocks.processBlocks (framesPerTurn / 32);
        const auto middle = Clock::now();
        longBlocks.processBlocks (framesPerTurn / 512);
        const auto end = Clock::now();

        shortTime += middle - start;
        longTime += end - middle;
    }

    const auto frames = static_cast<double> (state.iterations()) * framesPerTurn;
    const auto shortPerFrame = std::chrono::duration<double, std::nano> (shortTime).count() / frames;
    const auto longPerFrame = std::chrono::duration<double, std::nano> (longTime).count() / frames;

    state.SetItemsProcessed (state.iterations() * framesPerTurn * 2);
    state.counters["ns_per_frame_32"] = shortPerFrame;
    state.counters["ns_per_frame_512"] = longPerFrame;
    state.counters["ratio_32_to_512"] = shortPerFrame / longPerFrame;
}

void openBranch (benchmark::State& state) { processBlocks (state, Branch::open); }
void transparentBranch (benchmark::State& state) { processBlocks (state, Branch::transparent); }
} // namespace

BENCHMARK (gainFloor)->Arg (32)->Arg (512);
BENCHMARK (gateBranch)->Arg (32)->Arg (512);
BENCHMARK (gateBranchShortAgainstLong);
BENCHMARK (openBranch)->Arg (32)->Arg (512);
BENCHMARK (transparentBranch)->Arg (32)->Arg (512);

int main (int argc, char** argv) { return kavrel::bench::runBenchmarks (argc, argv); }
