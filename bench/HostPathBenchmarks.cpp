// What a frame of Kavrel costs a host, through the two ways hosts load it: the built LV2 bundle run
// by lilv, and the built VST3 module through JUCE's VST3 hosting. The two take rounds in turns, so
// the machine's state drifts under both alike and their ratio holds still.
//
// With KAVREL_BENCH_OTHER_VST3 set to another build's Kavrel.vst3, the build's VST3 also takes rounds
// in turns with that one, so that a change to the audio code is weighed as a host sees it.

#include "BenchmarkMain.h"
#include "HostPathSetup.h"
#include "PluginHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace kavrel::bench;
using Clock = std::chrono::steady_clock;

constexpr int framesPerRound = 4096;
constexpr float inputLevel = 0.5f;
constexpr int warmUpFrames = 24000; // one beat at 120 BPM: four sixteenths, two of them closed

enum class Clocking
{
    manualSync,
    hostTransport
};

/** The gain a beat of warm-up went through: a gate that chops reaches both ends. */
struct GainRange
{
    void take (const float* samples, int count)
    {
        for (auto i = 0; i < count; ++i)
        {
            lowest = std::min (lowest, samples[i] / inputLevel);
            highest = std::max (highest, samples[i] / inputLevel);
        }
    }

    bool chops() const { return lowest < 0.05f && highest > 0.95f; }

    float lowest = 1.0f, highest = 0.0f;
};

//==============================================================================
/** The LV2 bundle in a lilv host, its ports connected once, its settings sent as patch:Set. */
struct Lv2Path
{
    Lv2Path (int block, Clocking clocking)
        : blocks (KAVREL_BENCH_LV2_BUNDLE, block, clocking == Clocking::hostTransport), blockSize (block)
    {
        if (!blocks.plugin.error().empty())
            return;

        GainRange range;

        for (auto done = 0; done < warmUpFrames; done += blockSize)
        {
            runBlock();
            range.take (blocks.plugin.output (0), blockSize);
        }

        chops = range.chops();
    }

    void runBlock()
    {
        blocks.runBlock (inputLevel);
        benchmark::DoNotOptimize (blocks.plugin.output (0));
    }

    Lv2Blocks blocks;
    const int blockSize;
    bool chops = false;
};

/** The VST3 module through JUCE's VST3 hosting, its settings typed in as the host tools do. */
struct Vst3Path
{
    Vst3Path (const juce::File& bundle, int block, Clocking clocking)
        : blockSize (block), buffer (2, block), transport (hostSampleRate, hostBpm, 0.0)
    {
        plugin = kavrel::host::loadPlugin (bundle, hostSampleRate, blockSize, error);

        if (plugin == nullptr)
            return;

        // A VST3 host knows the parameters by their place in its list, which is the order hosts store.
        const auto settings = gateSettings (clocking == Clocking::manualSync);
        const auto& parameters = plugin->getParameters();

        if (parameters.size() < static_cast<int> (settings.size()))
        {
            error = "the VST3 lists " + std::to_string (parameters.size()) + " parameters";
            return;
        }

        for (size_t index = 0; index < settings.size(); ++index)
        {
            auto* parameter = parameters[static_cast<int> (index)];
            parameter->setValue (parameter->getValueForText (settings[index].text));
        }

        plugin->prepareToPlay (hostSampleRate, blockSize);
        plugin->setPlayHead (clocking == Clocking::hostTransport ? &transport : nullptr);

        GainRange range;

        for (auto done = 0; done < warmUpFrames; done += blockSize)
        {
            runBlock();
            range.take (buffer.getReadPointer (0), blockSize);
        }

        chops = range.chops();
    }

    ~Vst3Path()
    {
        if (plugin != nullptr)
        {
            plugin->setPlayHead (nullptr);
            plugin->releaseResources();
        }
    }

    void runBlock()
    {
        // Processed in place, so the host refills it as it would copy a new block in.
        for (auto ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), inputLevel, blockSize);

        midi.clear();
        plugin->processBlock (buffer, midi);
        transport.advance (blockSize);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const int blockSize;
    juce::String error;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    kavrel::host::HostTransport transport;
    bool chops = false;
};

//==============================================================================
/** The cost per frame of every round one path ran. */
struct Rounds
{
    template <typename Path>
    void run (Path& path)
    {
        const auto start = Clock::now();

        for (auto done = 0; done < framesPerRound; done += path.blockSize)
            path.runBlock();

        const auto elapsed = std::chrono::duration<double, std::nano> (Clock::now() - start).count();
        nsPerFrame.push_back (elapsed / framesPerRound);
    }

    double mean() const
    {
        auto total = 0.0;

        for (auto value : nsPerFrame)
            total += value;

        return nsPerFrame.empty() ? 0.0 : total / static_cast<double> (nsPerFrame.size());
    }

    double median() const
    {
        if (nsPerFrame.empty())
            return 0.0;

        auto sorted = nsPerFrame;
        const auto middle = sorted.begin() + static_cast<std::ptrdiff_t> (sorted.size() / 2);
        std::nth_element (sorted.begin(), middle, sorted.end());
        return *middle;
    }

    double max() const { return nsPerFrame.empty() ? 0.0 : *std::max_element (nsPerFrame.begin(), nsPerFrame.end()); }

    std::vector<double> nsPerFrame;
};

/** One round of each path per iteration, the one that goes first taking turns. */
template <typename First, typename Second>
void runInTurns (benchmark::State& state, First& first, Rounds& firstRounds, Second& second, Rounds& secondRounds)
{
    auto firstGoesFirst = true;

    for (auto _ : state)
    {
        if (firstGoesFirst)
        {
            firstRounds.run (first);
            secondRounds.run (second);
        }
        else
        {
            secondRounds.run (second);
            firstRounds.run (first);
        }

        firstGoesFirst = !firstGoesFirst;
    }

    state.SetItemsProcessed (state.iterations() * framesPerRound * 2);
}

/** One LV2 round and one VST3 round of 4096 frames per iteration, the one that goes first taking
    turns. Reports each path's mean and slowest round per frame, and the LV2's cost against the
    VST3's: of the means, and of the medians, which slow rounds do not move. */
void lv2AgainstVst3 (benchmark::State& state, Clocking clocking)
{
    const auto blockSize = static_cast<int> (state.range (0));

    Lv2Path lv2 (blockSize, clocking);
    Vst3Path vst3 (juce::File (KAVREL_BENCH_VST3_BUNDLE), blockSize, clocking);

    if (!lv2.blocks.plugin.error().empty())
        return state.SkipWithError (lv2.blocks.plugin.error().c_str());

    if (vst3.plugin == nullptr || vst3.error.isNotEmpty())
        return state.SkipWithError (vst3.error.toRawUTF8());

    if (!lv2.chops || !vst3.chops)
        return state.SkipWithError (!lv2.chops ? "the LV2 does not gate with the benchmark's setting"
                                               : "the VST3 does not gate with the benchmark's setting");

    Rounds lv2Rounds, vst3Rounds;
    const auto warmUpBlocks = lv2.blocks.framesRun / blockSize;
    const auto warmUpBlocksSending = lv2.blocks.blocksSendingEvents;

    runInTurns (state, lv2, lv2Rounds, vst3, vst3Rounds);

    const auto timedBlocks = static_cast<double> (lv2.blocks.framesRun / blockSize - warmUpBlocks);

    state.counters["lv2_ns_per_frame"] = lv2Rounds.mean();
    state.counters["vst3_ns_per_frame"] = vst3Rounds.mean();
    state.counters["lv2_to_vst3"] = lv2Rounds.mean() / vst3Rounds.mean();
    state.counters["lv2_to_vst3_median"] = lv2Rounds.median() / vst3Rounds.median();
    state.counters["lv2_max"] = lv2Rounds.max();
    state.counters["vst3_max"] = vst3Rounds.max();
    // Blocks on which the LV2 wrote to its atom output: a parameter reported back to the host.
    state.counters["lv2_blocks_sending"] =
        timedBlocks > 0.0 ? static_cast<double> (lv2.blocks.blocksSendingEvents - warmUpBlocksSending) / timedBlocks
                          : 0.0;
}

/** The build's VST3 against another build's, loaded side by side in one program and run in turns
    like the two paths above: each one's mean cost per frame, and the build's against the other's,
    of the means and of the medians. A ratio below 1 means the build costs a host less. */
void vst3AgainstOther (benchmark::State& state, Clocking clocking, const juce::File& otherBundle)
{
    const auto blockSize = static_cast<int> (state.range (0));

    Vst3Path build (juce::File (KAVREL_BENCH_VST3_BUNDLE), blockSize, clocking);
    Vst3Path other (otherBundle, blockSize, clocking);

    for (const auto* path : { &build, &other })
    {
        if (path->plugin == nullptr || path->error.isNotEmpty())
            return state.SkipWithError (path->error.toRawUTF8());

        if (!path->chops)
            return state.SkipWithError ("a VST3 does not gate with the benchmark's setting");
    }

    Rounds buildRounds, otherRounds;
    runInTurns (state, build, buildRounds, other, otherRounds);

    state.counters["build_ns_per_frame"] = buildRounds.mean();
    state.counters["other_ns_per_frame"] = otherRounds.mean();
    state.counters["build_to_other"] = buildRounds.mean() / otherRounds.mean();
    state.counters["build_to_other_median"] = buildRounds.median() / otherRounds.median();
}

/** Registers the comparison with another build when KAVREL_BENCH_OTHER_VST3 names its bundle. */
void registerComparisonWithOtherBuild()
{
    const auto* other = std::getenv ("KAVREL_BENCH_OTHER_VST3");

    if (other == nullptr || *other == 0)
        return;

    const juce::File otherBundle (juce::File::getCurrentWorkingDirectory().getChildFile (other));

    for (const auto& [name, clocking] : { std::pair{ "vst3AgainstOther/manualSync", Clocking::manualSync },
                                          std::pair{ "vst3AgainstOther/hostTransport", Clocking::hostTransport } })
    {
        benchmark::RegisterBenchmark (name, vst3AgainstOther, clocking, otherBundle)->Arg (32)->Arg (512);
    }
}
} // namespace

BENCHMARK_CAPTURE (lv2AgainstVst3, manualSync, Clocking::manualSync)->Arg (32)->Arg (512);
BENCHMARK_CAPTURE (lv2AgainstVst3, hostTransport, Clocking::hostTransport)->Arg (32)->Arg (512);

int main (int argc, char** argv)
{
    const ScratchHome home;

    if (!home.isValid())
        return 1;

    return kavrel::bench::runBenchmarks (argc, argv, registerComparisonWithOtherBuild);
}
