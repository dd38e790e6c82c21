#include "Batch.h"

#include "OutputFiles.h"
#include "PresetChoice.h"
#include "presets/UserPresetStore.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <sched.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace kavrel::render
{
namespace
{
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
juce::String renderJob (const BatchJob& job, const Settings& settings, const Audio* sharedInput)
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

    // Checked before the render, as a single render checks it, so that a long one is not thrown away.
    if (const auto problem = describeUnwritableRate (job.output, source.sampleRate); problem.isNotEmpty())
        return problem;

    // Each file has a processor of its own, made on the worker that renders it. Making one off the
    // message thread is sound here: the only thread-bound part is the parameter tree's timer, whose
    // start and stop take the timer thread's lock, and the renderer runs no message loop, so no
    // timer callback ever reaches a worker's processor.
    KavrelProcessor processor;

    if (settings.stateFile != juce::File() && !applyStateFile (processor, settings.stateFile, error))
        return error;

    // Every preset's own name, or the command line's choice, whose warnings the batch gave once.
    auto choice = settings;

    if (job.preset.isNotEmpty())
    {
        choice.preset = job.preset;
        choice.userPreset = {};
    }

    std::ostringstream warningsGivenOnce;

    if (const auto problem = applyPresetChoice (processor, choice, warningsGivenOnce); problem.has_value())
        return problem->message;

    applyOverrides (processor, settings);

    auto rendered =
        renderThrough (processor, source, transportBpm (processor, settings), settings.startBeat, settings.blockSize);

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
    // Written beside its target and moved over it once complete: a failure, or a signal that ends
    // the program, leaves the older file of this name as it was and no temporary file.
    OutputSet outputs;
    const auto staged = outputs.temporaryFor (file, error);

    return staged != juce::File() && writeAudioTo (staged, file, audio, requestedBits, error) && outputs.commit (error);
}

int runBatch (const Settings& settings, std::ostream& out, std::ostream& err)
{
    const auto fail = [&err] (const juce::String& message, ExitCode code = exitFailure)
    {
        err << "kavrel-render: " << message << "\n";

        if (code == exitUsage)
            err << "Try 'kavrel-render --help'.\n";

        return static_cast<int> (code);
    };

    // The state and the preset are the same for every file: one that cannot be applied is reported
    // once, as a single render reports it, before anything is written.
    {
        KavrelProcessor trial;
        juce::String error;

        if (settings.stateFile != juce::File() && !applyStateFile (trial, settings.stateFile, error))
            return fail (error);

        if (const auto problem = applyPresetChoice (trial, settings, err); problem.has_value())
            return fail (problem->message, static_cast<ExitCode> (problem->exitCode));
    }

    const auto& folder = settings.output;

    if (!folder.isDirectory())
    {
        if (!folder.getParentDirectory().isDirectory())
            return fail ("the folder '" + folder.getParentDirectory().getFullPathName()
                         + "' for the output folder does not exist");

        // Another batch may make the same folder at the same moment: that counts as made.
        if (!kavrel::createFolder (folder))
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

    const auto threadCount = juce::jlimit<size_t> (
        1, juce::jmax<size_t> (1, jobs.size()),
        settings.jobs > 0 ? static_cast<size_t> (settings.jobs)
                          : juce::jmin (availableCores(), static_cast<size_t> (maxTemporaryFiles)));

    BatchProgress progress (err, !settings.quiet, jobs.size());
    std::atomic<size_t> next{ 0 };

    // SIGINT, SIGTERM and SIGHUP end the program as they end a single render: each output being
    // written leaves no temporary file, and older files of those names stay as they were.
    {
        std::vector<std::thread> workers;

        for (size_t t = 0; t < threadCount; ++t)
            workers.emplace_back (
                [&]
                {
                    for (auto i = next++; i < jobs.size(); i = next++)
                    {
                        if (failures[i].isEmpty())
                            failures[i] = renderJob (jobs[i], settings, sharedInput ? &*sharedInput : nullptr);

                        progress.fileFinished (failures[i].isNotEmpty());
                    }
                });

        for (auto& worker : workers)
            worker.join();

        progress.finish();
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
