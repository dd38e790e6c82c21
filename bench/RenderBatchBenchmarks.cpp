// What a folder of loops costs through kavrel-render, as a user runs it: 200 one-minute stereo
// loops in one batch on one job, the same batch on every core, and the single-file renderer started
// once per loop. Every run writes the same 16-bit WAV files.

#include "AudioFiles.h"
#include "Batch.h"
#include "BenchmarkMain.h"
#include "OutputFiles.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int loopCount = 200;
constexpr double loopSeconds = 60.0;
constexpr double sampleRate = 48000.0;
constexpr int loopBits = 16;
const char* const preset = "Hard Stab";

/** The loops, made once for the whole run and removed at its end: about 2.3 GB, and twice that
    with the outputs. */
class Loops
{
public:
    Loops()
    {
        folder.deleteRecursively();
        folder.getChildFile ("in").createDirectory();

        // One loop written by the renderer's own writer, then copied: rendering the chord 200 times
        // would take longer than the benchmark.
        const auto first = folder.getChildFile ("in").getChildFile ("loop000.wav");
        juce::String error;
        kavrel::render::Audio audio = kavrel::render::demoSignal (sampleRate, loopSeconds);

        if (!kavrel::render::writeAudioTo (first, first, audio, loopBits, error))
            problem = error;

        for (auto n = 0; n < loopCount && problem.isEmpty(); ++n)
        {
            const auto loop =
                folder.getChildFile ("in").getChildFile ("loop" + juce::String (n).paddedLeft ('0', 3) + ".wav");

            if (n > 0 && !first.copyFileTo (loop))
                problem = "cannot copy the loop to " + loop.getFullPathName();

            files.add (loop.getFullPathName());
        }
    }

    ~Loops() { folder.deleteRecursively(); }

    /** An empty output folder for the next run. */
    juce::File freshOutput() const
    {
        const auto out = folder.getChildFile ("out");
        out.deleteRecursively();
        out.createDirectory();
        return out;
    }

    bool allWritten (const juce::File& out) const
    {
        return out.getNumberOfChildFiles (juce::File::findFiles, "*.wav") == loopCount;
    }

    const juce::File folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavrel-render-batch-bench");
    juce::StringArray files;
    juce::String problem;
};

const Loops& loops()
{
    static const Loops made;
    return made;
}

/** Runs the renderer to its end, its output thrown away; its exit code, or -1 when it did not start. */
int runRenderer (const juce::StringArray& arguments)
{
    juce::StringArray command{ KAVREL_BENCH_RENDER_PROGRAM };
    command.addArray (arguments);

    juce::ChildProcess process;

    if (!process.start (command, 0))
        return -1;

    process.waitForProcessToFinish (-1);
    return static_cast<int> (process.getExitCode());
}

void reportRates (benchmark::State& state)
{
    state.counters["files_per_s"] = benchmark::Counter (loopCount, benchmark::Counter::kIsRate);
    state.counters["audio_s_per_s"] = benchmark::Counter (loopCount * loopSeconds, benchmark::Counter::kIsRate);
}

//==============================================================================
/** The whole folder as one batch; range(0) jobs, 0 for the program's own default: one job per core,
    at most as many as it keeps temporary files for. */
void batch (benchmark::State& state)
{
    const auto& made = loops();

    if (made.problem.isNotEmpty())
    {
        state.SkipWithError (made.problem.toRawUTF8());
        return;
    }

    const auto cores = kavrel::render::availableCores();
    const auto chosen = state.range (0) > 0;
    const auto jobs = chosen ? static_cast<size_t> (state.range (0))
                             : juce::jmin (cores, static_cast<size_t> (kavrel::render::maxTemporaryFiles));
    state.counters["jobs"] = static_cast<double> (jobs);
    state.counters["cores"] = static_cast<double> (cores);

    for (auto _ : state)
    {
        state.PauseTiming();
        const auto out = made.freshOutput();
        auto arguments = made.files;
        arguments.addArray ({ "-o", out.getFullPathName() + "/", "--preset", preset, "-q" });

        if (chosen)
            arguments.addArray ({ "--jobs", juce::String (jobs) });

        state.ResumeTiming();

        if (runRenderer (arguments) != 0 || !made.allWritten (out))
            state.SkipWithError ("the batch did not write every loop");
    }

    reportRates (state);
}

/** The single-file renderer started once for each loop, one after the other. */
void singleFileRenders (benchmark::State& state)
{
    const auto& made = loops();

    if (made.problem.isNotEmpty())
    {
        state.SkipWithError (made.problem.toRawUTF8());
        return;
    }

    for (auto _ : state)
    {
        state.PauseTiming();
        const auto out = made.freshOutput();
        state.ResumeTiming();

        for (const auto& file : made.files)
        {
            const auto output = out.getChildFile (juce::File (file).getFileName()).getFullPathName();

            if (runRenderer ({ file, "-o", output, "--preset", preset, "--bits", juce::String (loopBits), "-q" }) != 0)
            {
                state.SkipWithError ("a single render failed");
                break;
            }
        }
    }

    reportRates (state);
}
} // namespace

BENCHMARK (batch)->ArgName ("jobs")->Arg (1)->Arg (0)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK (singleFileRenders)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();

int main (int argc, char** argv) { return kavrel::bench::runBenchmarks (argc, argv); }
