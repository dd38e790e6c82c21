#include "Batch.h"

#include "UserPresetStore.h"

#include <array>
#include <atomic>
#include <csignal>
#include <map>
#include <mutex>
#include <optional>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace kavrel::render
{
namespace
{
//==============================================================================
// SIGINT, SIGTERM and SIGHUP only ask the batch to stop: each worker finishes (or abandons) the file
// in hand, whose temporary copy is removed as it would be after any failed write, and starts no other.
// The handler does nothing but store the signal, which is async-signal-safe.
std::atomic<int> stopSignal{ 0 };
static_assert (std::atomic<int>::is_always_lock_free);

extern "C" void requestStop (int signalNumber) { stopSignal.store (signalNumber); }

class StopOnSignals
{
public:
    StopOnSignals()
    {
        stopSignal.store (0);
        struct sigaction action
        {
        };
        action.sa_handler = requestStop;
        sigemptyset (&action.sa_mask);

        for (size_t i = 0; i < signals.size(); ++i)
            ::sigaction (signals[i], &action, &previous[i]);
    }

    ~StopOnSignals()
    {
        for (size_t i = 0; i < signals.size(); ++i)
            ::sigaction (signals[i], &previous[i], nullptr);
    }

    StopOnSignals (const StopOnSignals&) = delete;
    StopOnSignals& operator= (const StopOnSignals&) = delete;

    static bool stopped() { return stopSignal.load() != 0; }
    static int signalNumber() { return stopSignal.load(); }

private:
    const std::array<int, 3> signals{ SIGINT, SIGTERM, SIGHUP };
    std::array<struct sigaction, 3> previous{};
};

//==============================================================================
/** The extension an output of this input gets: --format, else the input's own when we write it. */
juce::String outputExtension (const Settings& settings, const juce::File& input)
{
    if (settings.format.isNotEmpty())
        return "." + settings.format;

    if (input == juce::File())
        return ".wav";

    return input.getFileExtension().toLowerCase();
}

/** The input's own sample size when its output's type can hold it (a 16-bit WAV stays 16-bit);
    0, the type's best, for the demo chord and for sizes the type cannot hold. */
int inputBitDepth (const juce::File& input, juce::AudioFormat& outputFormat)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (input == juce::File() ? nullptr
                                                                                 : formats.createReaderFor (input));

    if (reader == nullptr)
        return 0;

    const auto bits = static_cast<int> (reader->bitsPerSample);
    return outputFormat.getPossibleBitDepths().contains (bits) ? bits : 0;
}

/** One rewritten line on a terminal while the batch runs; nothing at all anywhere else. */
class BatchProgress
{
public:
    BatchProgress (std::ostream& stream, bool enabled, size_t totalFiles)
        : err (stream), active (enabled && ::isatty (2) == 1), total (totalFiles)
    {
    }

    void fileFinished (bool failed)
    {
        const std::scoped_lock lock (mutex);
        ++done;
        failures += failed ? 1 : 0;

        if (active)
            err << "\rrendering: " << done << " of " << total << " files"
                << (failures > 0 ? " (" + std::to_string (failures) + " failed)" : std::string()) << std::flush;
    }

    void finish()
    {
        if (active && done > 0)
            err << "\n" << std::flush;
    }

private:
    std::ostream& err;
    const bool active;
    const size_t total;
    std::mutex mutex;
    size_t done = 0, failures = 0;
};

/** One file of the batch, start to end; its failure's reason, or nothing. */
juce::String renderJob (const BatchJob& job, const Settings& settings, const Audio* sharedInput,
                        const UserPresetLoader& userPresets)
{
    juce::String error;

    if (const auto danger = overwriteDanger (job.input, job.output, {}); danger.isNotEmpty())
        return danger;

    const auto format = formatForOutput (job.output);

    if (format == nullptr)
        return "its type cannot be written ('" + job.output.getFileName() + "'): give --format wav, aiff or flac";

    if (settings.bitDepth != 0 && !format->getPossibleBitDepths().contains (settings.bitDepth))
        return format->getFormatName() + " files cannot hold " + juce::String (settings.bitDepth) + "-bit samples";

    Audio input;

    if (sharedInput == nullptr && !readInput (job.input, input, error))
        return error;

    const auto& source = sharedInput != nullptr ? *sharedInput : input;

    // Each file has a processor of its own, made on the worker that renders it. Making one off the
    // message thread is sound here: the only thread-bound part is the parameter tree's timer, whose
    // start and stop take the timer thread's lock, and the renderer runs no message loop, so no
    // timer callback ever reaches a worker's processor.
    KavrelProcessor processor;

    if (settings.stateFile != juce::File() && !applyStateFile (processor, settings.stateFile, error))
        return error;

    const auto preset = job.preset.isNotEmpty() ? job.preset : settings.preset;

    if (preset.isNotEmpty() && !applyPreset (processor, preset, userPresets, error))
        return error;

    applyOverrides (processor, settings);

    if (StopOnSignals::stopped())
        return "interrupted";

    auto rendered =
        renderThrough (processor, source, transportBpm (processor, settings), settings.startBeat, settings.blockSize);

    if (StopOnSignals::stopped())
        return "interrupted";

    const auto bits = settings.bitDepth != 0 ? settings.bitDepth : inputBitDepth (job.input, *format);

    if (!writeBatchOutput (job.output, { std::move (rendered.output), source.sampleRate }, bits, error))
        return error;

    return {};
}
} // namespace

//==============================================================================
size_t availableCores()
{
    cpu_set_t cores;
    CPU_ZERO (&cores);

    if (::sched_getaffinity (0, sizeof (cores), &cores) == 0)
        return static_cast<size_t> (juce::jmax (1, CPU_COUNT (&cores)));

    return juce::jmax<size_t> (1, std::thread::hardware_concurrency());
}

std::vector<BatchJob> planBatch (const Settings& settings)
{
    std::vector<BatchJob> jobs;
    const auto& folder = settings.output;

    if (settings.everyPreset)
    {
        const auto extension = outputExtension (settings, settings.input);

        for (const auto& preset : PresetManager::factory())
            jobs.push_back ({ settings.input,
                              folder.getChildFile (UserPresetStore::fileNameFor (preset.name) + extension), preset.name,
                              preset.name });

        return jobs;
    }

    for (const auto& input : settings.inputs)
        jobs.push_back ({ input,
                          folder.getChildFile (input.getFileNameWithoutExtension() + outputExtension (settings, input)),
                          {},
                          input.getFileName() });

    return jobs;
}

bool writeBatchOutput (const juce::File& file, const Audio& audio, int requestedBits, juce::String& error)
{
    // Staged under a temporary name of the same type, so that a stop asked for during the write
    // still leaves the older file of this name as it was.
    juce::TemporaryFile staged (file);

    if (!writeOutput (staged.getFile(), audio, requestedBits, error))
    {
        error = error.replace (staged.getFile().getFullPathName(), file.getFullPathName());
        return false;
    }

    if (StopOnSignals::stopped())
    {
        error = "interrupted";
        return false;
    }

    if (!staged.overwriteTargetFileWithTemporary())
    {
        error = "cannot replace '" + file.getFullPathName() + "'";
        return false;
    }

    return true;
}

int runBatch (const Settings& settings, std::ostream& out, std::ostream& err, const UserPresetLoader& userPresets)
{
    const auto fail = [&err] (const juce::String& message, ExitCode code = exitFailure)
    {
        err << "kavrel-render: " << message << "\n";

        if (code == exitUsage)
            err << "Try 'kavrel-render --help'.\n";

        return static_cast<int> (code);
    };

    const auto presets = userPresets ? userPresets : userPresetStoreLoader();

    // The state and the preset are the same for every file: one that cannot be applied is reported
    // once, as a single render reports it, before anything is written.
    {
        KavrelProcessor trial;
        juce::String error;

        if (settings.stateFile != juce::File() && !applyStateFile (trial, settings.stateFile, error))
            return fail (error);

        if (settings.preset.isNotEmpty() && !applyPreset (trial, settings.preset, presets, error))
            return fail (error, exitUsage);
    }

    const auto& folder = settings.output;

    if (!folder.isDirectory())
    {
        if (!folder.getParentDirectory().isDirectory())
            return fail ("the folder '" + folder.getParentDirectory().getFullPathName()
                         + "' for the output folder does not exist");

        if (!folder.createDirectory() || !folder.isDirectory())
            return fail ("cannot make the output folder '" + folder.getFullPathName() + "'");
    }

    if (const auto problem = describeUnwritable (folder.getChildFile ("output"), "outputs"); problem.isNotEmpty())
        return fail (problem);

    // One input through every preset is read once and shared, read-only, by every worker.
    std::optional<Audio> sharedInput;

    if (settings.everyPreset)
    {
        Audio input;
        juce::String error;

        if (settings.input == juce::File())
            input = demoSignal();
        else if (!readInput (settings.input, input, error))
            return fail (error);

        sharedInput = std::move (input);
    }

    const auto jobs = planBatch (settings);
    std::vector<juce::String> failures (jobs.size());

    // Two inputs of the same name would write one file twice: the later ones fail instead.
    std::map<juce::String, size_t> firstWriter;

    for (size_t i = 0; i < jobs.size(); ++i)
        if (const auto [first, isNew] = firstWriter.emplace (jobs[i].output.getFullPathName(), i); !isNew)
            failures[i] = "its output '" + jobs[i].output.getFileName() + "' is already the output of '"
                          + jobs[first->second].input.getFullPathName() + "'";

    const auto threadCount =
        juce::jlimit<size_t> (1, juce::jmax<size_t> (1, jobs.size()),
                              settings.jobs > 0 ? static_cast<size_t> (settings.jobs) : availableCores());

    BatchProgress progress (err, !settings.quiet, jobs.size());
    std::atomic<size_t> next{ 0 }, written{ 0 };

    {
        const StopOnSignals stopOnSignals;
        std::vector<std::thread> workers;

        for (size_t t = 0; t < threadCount; ++t)
            workers.emplace_back (
                [&]
                {
                    for (auto i = next++; i < jobs.size() && !StopOnSignals::stopped(); i = next++)
                    {
                        if (failures[i].isEmpty())
                            failures[i] = renderJob (jobs[i], settings, sharedInput ? &*sharedInput : nullptr, presets);

                        written += failures[i].isEmpty() ? 1 : 0;
                        progress.fileFinished (failures[i].isNotEmpty());
                    }
                });

        for (auto& worker : workers)
            worker.join();

        progress.finish();

        if (StopOnSignals::stopped())
        {
            const auto signalNumber = StopOnSignals::signalNumber();
            err << "kavrel-render: stopped by signal " << signalNumber << ": " << written.load() << " of "
                << jobs.size()
                << " files rendered; the unfinished ones left no file behind, and older files of "
                   "their names are as they were\n";
            return 128 + signalNumber;
        }
    }

    size_t rendered = 0;

    for (size_t i = 0; i < jobs.size(); ++i)
    {
        if (failures[i].isEmpty())
            ++rendered;
        else
            err << "kavrel-render: " << jobs[i].label << " failed: " << failures[i] << "\n";
    }

    if (!settings.quiet || rendered < jobs.size())
        out << "Rendered " << rendered << " of " << jobs.size() << " files into " << folder.getFullPathName()
            << (rendered < jobs.size() ? "; " + juce::String (jobs.size() - rendered) + " failed" : juce::String())
            << "\n";

    return rendered == jobs.size() ? exitSuccess : exitFailure;
}
} // namespace kavrel::render
