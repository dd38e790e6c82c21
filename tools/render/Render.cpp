/*
 * Puts an audio file, or a demo signal when none is named, through the processor offline and
 * writes the gated audio and, if asked, a plot. `run` sets the order: the setting is built up in
 * layers on one processor (state file, then preset, then single options), the targets are checked,
 * the signal is rendered, and the files are committed last. The processor's parameter tree is the
 * shared state: the step grid and the description are read back from it, so they show what was
 * applied rather than what was typed. They therefore have to be taken after the last override.
 */
#include "Render.h"

#include "Batch.h"
#include "OutputFiles.h"
#include "Plot.h"
#include "PresetChoice.h"
#include "SteadyTransport.h"

#include <algorithm>
#include <limits>
#include <unistd.h>

namespace kavrel::render
{
namespace
{
// A file this long (in seconds) gets progress reports; shorter ones finish before anyone looks.
constexpr double progressThresholdSeconds = 30.0;

// Gives the value in the parameter's own units, not the 0 to 1 range hosts use. The id has to be
// one the tree knows, since the pointer is used directly.
float plainValueOf (KavrelProcessor& processor, const juce::String& id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

/** The preset name the setting now carries, for the report and the plot's title. */
juce::String presetNameOf (KavrelProcessor& processor)
{
    // A state without this property gives an empty name.
    return processor.apvts.state.getProperty (presetNameProperty).toString();
}

StepGrid stepGridOf (KavrelProcessor& processor, double sampleRate, double bpm, double startBeat)
{
    StepGrid grid;
    grid.sampleRate = sampleRate;
    grid.bpm = bpm;
    grid.startBeat = startBeat;

    const auto lastRate = static_cast<int> (rateTable.size()) - 1;
    // The parameter holds an index into `rateTable` as a float. The clamp keeps the lookup inside
    // the table: with six entries, a value of 7 would pick entry 5.
    const auto rate = juce::jlimit (0, lastRate, static_cast<int> (plainValueOf (processor, ParamIDs::rate)));
    grid.stepsPerBeat = rateTable[static_cast<size_t> (rate)].stepsPerBeat;
    grid.numSteps = juce::jlimit (minSteps, maxSteps, static_cast<int> (plainValueOf (processor, ParamIDs::numSteps)));

    // Step ids count from 1 and `levels` from 0, so step 1 lands in `levels[0]`. The loop covers
    // every step parameter, whatever `numSteps` is.
    for (auto n = 1; n <= ParamIDs::numStepParams; ++n)
        grid.levels[static_cast<size_t> (n - 1)] = plainValueOf (processor, ParamIDs::step (n));

    return grid;
}

/** "2.5" rather than "2.50"; the values as the editor's boxes show them. */
juce::String trimmedNumber (double value, int decimals)
{
    auto text = juce::String (value, decimals);
    // Zeros go before the point, in two passes: "3.00" becomes "3." and then "3", while one pass
    // over both characters would cut "10.00" down to "1". The test for a point protects whole
    // numbers, as "100" would otherwise lose its zeros.
    return text.containsChar ('.') ? text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".") : text;
}

/** Every setting that shapes the output, for the report and the plot's title. */
juce::String describeSetting (KavrelProcessor& processor, const StepGrid& grid)
{
    const auto rate = rateLabels()[juce::roundToInt (plainValueOf (processor, ParamIDs::rate))];
    // The switch is stored as a float, so half way is the dividing line.
    const auto manual = plainValueOf (processor, ParamIDs::sync) >= 0.5f;

    juce::String text;
    text << presetNameOf (processor) << ", " << rate << ", " << grid.numSteps << " steps, "
         << juce::String (grid.bpm, 1) << " BPM, depth " << trimmedNumber (plainValueOf (processor, ParamIDs::depth), 3)
         << ", attack " << trimmedNumber (plainValueOf (processor, ParamIDs::attack), 2) << " ms, release "
         << trimmedNumber (plainValueOf (processor, ParamIDs::release), 2) << " ms, "
         << (manual ? "manual sync" : "host sync");

    if (grid.startBeat != 0.0)
        text << ", from beat " << trimmedNumber (grid.startBeat, 3);

    return text;
}

/** Progress on stderr: one rewritten line on a terminal, a line per tenth in a log. */
class ProgressReport
{
public:
    ProgressReport (std::ostream& stream, bool enabled) : err (stream), active (enabled), onTerminal (::isatty (2) == 1)
    {
    }

    void operator() (double fraction)
    {
        if (!active)
            return;

        // Both steps round down: a fraction of 0.379 shows as 37 on a terminal and as 30 in a log,
        // and 100 appears only once the fraction reaches 1.
        const auto percent = static_cast<int> (fraction * 100.0);
        const auto step = onTerminal ? percent : percent / 10 * 10;

        // The call comes after every block, and many blocks can fall within one step; only a
        // change is printed.
        if (step == lastReported)
            return;

        lastReported = step;

        // The carriage return goes back to the line's start, so each figure overwrites the last.
        // The newline at 100 lets later output begin on a line of its own.
        if (onTerminal)
            err << "\rrendering: " << step << "%" << (step >= 100 ? "\n" : "") << std::flush;
        else
            err << "rendering: " << step << "%\n" << std::flush;
    }

private:
    std::ostream& err;
    bool active, onTerminal;
    // No real step is -1, so the first call prints even at 0%.
    int lastReported = -1;
};
} // namespace

//==============================================================================
bool applyStateFile (KavrelProcessor& processor, const juce::File& file, juce::String& error)
{
    juce::MemoryBlock chunk;

    if (!file.existsAsFile() || !file.loadFileAsData (chunk))
    {
        error = describeMissing (file, "state file");
        return false;
    }

    // The file is read as carefully as a host's chunk: a damaged one is reported, never trusted.
    if (chunk.getSize() > static_cast<size_t> (std::numeric_limits<int>::max())
        || !processor.restoreState (chunk.getData(), static_cast<int> (chunk.getSize())))
    {
        // A chunk too large for an int and one that `restoreState` refuses share this message. The
        // size is tested first so that the cast cannot change its value.
        error = "state file '" + file.getFullPathName() + "' is damaged or is not a saved Kavrel state";
        return false;
    }

    return true;
}

void applyOverrides (KavrelProcessor& processor, const Settings& settings)
{
    // `auto` lets one lambda take optionals of different value types. An option that was not given
    // is empty and leaves its parameter as the state file or preset set it.
    const auto write = [&processor] (const char* id, auto value)
    {
        if (auto* parameter = processor.apvts.getParameter (id); parameter != nullptr && value.has_value())
            writeWithGesture (*parameter, static_cast<float> (*value));
    };

    write (ParamIDs::rate, settings.rate);
    write (ParamIDs::numSteps, settings.steps);
    write (ParamIDs::depth, settings.depth);
    write (ParamIDs::attack, settings.attack);
    write (ParamIDs::release, settings.release);
    write (ParamIDs::sync, settings.sync);
    write (ParamIDs::bpm, settings.bpm);
}

double transportBpm (KavrelProcessor& processor, const Settings& settings)
{
    // A tempo from the command line is used as given, not read back from the parameter, so it does
    // not pass through a float on the way.
    return settings.bpm.has_value() ? *settings.bpm : static_cast<double> (plainValueOf (processor, ParamIDs::bpm));
}

//==============================================================================
Rendered renderThrough (KavrelProcessor& processor, const Audio& input, double bpm, double startBeat, int blockSize,
                        const std::function<void (double)>& progress)
{
    const auto numChannels = input.samples.getNumChannels();
    const auto length = input.samples.getNumSamples();
    // Any count other than one is run as stereo, so the input is expected to have one or two
    // channels.
    const auto layout = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    // A twin with the same setting gates a signal of ones: what comes out is the gain itself.
    KavrelProcessor envelope;
    juce::MemoryBlock state;
    // The twin copies the setting as it stands now, so the caller must have finished changing the
    // processor.
    processor.getStateInformation (state);
    envelope.setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    // Both processors read this one transport, which keeps the audio and the gain curve at the
    // same beat.
    kavrel::tools::SteadyTransport transport (input.sampleRate, bpm, startBeat);

    // The layouts come before `prepareToPlay`, which has to see the final channel counts. One
    // channel is enough for the twin, as `gain` holds one value per sample.
    processor.setBusesLayout ({ { layout }, { layout } });
    envelope.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } });

    for (auto* p : { &processor, &envelope })
    {
        p->setRateAndBufferSizeDetails (input.sampleRate, blockSize);
        p->setNonRealtime (true);
        p->setPlayHead (&transport);
        p->prepareToPlay (input.sampleRate, blockSize);
    }

    Rendered rendered;
    // `processBlock` works in place, so it is given a copy; the caller still needs the untouched
    // input for the plot.
    rendered.output.makeCopyOf (input.samples);
    rendered.gain.assign (static_cast<size_t> (length), 1.0f);

    juce::AudioBuffer<float> ones (1, blockSize);
    juce::MidiBuffer midi;

    // The last block may be short: 1000 samples in blocks of 512 run as 512 and then 488. An empty
    // input skips the loop, and with it the division by `length`.
    for (auto start = 0; start < length; start += blockSize)
    {
        const auto count = juce::jmin (blockSize, length - start);

        // This buffer only points into `rendered.output` at `start`, so the processed samples need
        // no copying back.
        juce::AudioBuffer<float> block (rendered.output.getArrayOfWritePointers(), numChannels, start, count);
        processor.processBlock (block, midi);

        // Shrinks to a short last block without reallocating. The ones are written afresh each
        // time because the twin has overwritten them with its gain.
        ones.setSize (1, count, false, false, true);
        juce::FloatVectorOperations::fill (ones.getWritePointer (0), 1.0f, count);
        envelope.processBlock (ones, midi);
        std::copy (ones.getReadPointer (0), ones.getReadPointer (0) + count, rendered.gain.begin() + start);

        // Moves on only after both processors have run, or the twin would gate this block from a
        // later beat.
        transport.advance (count);

        if (progress)
            progress (static_cast<double> (start + count) / length);
    }

    // The transport is local while the processor belongs to the caller, so the play head is
    // cleared before the pointer can dangle.
    for (auto* p : { &processor, &envelope })
    {
        p->releaseResources();
        p->setPlayHead (nullptr);
    }

    return rendered;
}

//==============================================================================
int run (const juce::StringArray& arguments, std::ostream& out, std::ostream& err)
{
    // Hands the code back so that a caller can report and return in one statement.
    const auto fail = [&err] (int code, const juce::String& message)
    {
        err << "kavrel-render: " << message << "\n";

        if (code == exitUsage)
            err << "Try 'kavrel-render --help'.\n";

        return code;
    };

    const auto commandLine = parseCommandLine (arguments);

    if (commandLine.helpWanted)
    {
        out << usageText();
        return exitSuccess;
    }

    // Like --help, the listing needs no output file and ignores the rest of the command line.
    if (commandLine.settings.listPresets)
    {
        KavrelProcessor processor;
        out << presetListing (processor);
        return exitSuccess;
    }

    // A parsing error is acted on only after help and the listing have had their turn.
    if (commandLine.error.isNotEmpty())
        return fail (exitUsage, commandLine.error);

    const auto& settings = commandLine.settings;

    if (settings.batch)
        return runBatch (settings, out, err);

    // An empty `File` stands for an option that was not given, here and for the state file and
    // plot below.
    const auto hasInput = settings.input != juce::File();

    // Checked before anything is read, so that no mistake can ever overwrite the user's audio.
    if (const auto danger = overwriteDanger (settings.input, settings.output, settings.plot); danger.isNotEmpty())
        return fail (exitUsage, danger);

    Audio input;
    juce::String error;

    if (hasInput)
    {
        juce::String warning;

        if (!readInput (settings.input, input, error, &warning))
            return fail (exitFailure, error);

        if (warning.isNotEmpty())
            err << "kavrel-render: " << warning << "\n";
    }
    else
    {
        input = demoSignal();
    }

    KavrelProcessor processor;

    if (settings.stateFile != juce::File() && !applyStateFile (processor, settings.stateFile, error))
        return fail (exitFailure, error);

    if (const auto problem = applyPresetChoice (processor, settings, err); problem.has_value())
        return fail (problem->exitCode, problem->message);

    applyOverrides (processor, settings);

    // Checked before the render, so that a long one is not thrown away at its end.
    for (const auto& [file, what] : { std::pair (settings.output, "output"), std::pair (settings.plot, "plot") })
        if (file != juce::File())
            if (const auto problem = describeUnwritable (file, what); problem.isNotEmpty())
                return fail (exitFailure, problem);

    if (const auto problem = describeUnwritableRate (settings.output, input.sampleRate); problem.isNotEmpty())
        return fail (exitFailure, problem);

    // The grid and the render share this one tempo, so the plotted steps line up with the gated
    // audio.
    const auto bpm = transportBpm (processor, settings);
    const auto grid = stepGridOf (processor, input.sampleRate, bpm, settings.startBeat);
    const auto seconds = input.samples.getNumSamples() / input.sampleRate;

    // The lambda below captures this by reference, since `std::function` would otherwise keep its
    // own copy of the last step reported.
    ProgressReport progress (err, !settings.quiet && seconds >= progressThresholdSeconds);
    auto rendered = renderThrough (processor, input, bpm, settings.startBeat, settings.blockSize,
                                   [&progress] (double fraction) { progress (fraction); });

    // Only the samples are moved out; `rendered.gain` stays in place for the plot.
    const Audio gated{ std::move (rendered.output), input.sampleRate };

    const auto description = describeSetting (processor, grid);

    // The audio and the plot replace their targets together once both are complete, or neither does.
    OutputSet outputs;
    const auto audioFile = outputs.temporaryFor (settings.output, error);

    if (audioFile == juce::File() || !writeAudioTo (audioFile, settings.output, gated, settings.bitDepth, error))
        return fail (exitFailure, error);

    if (settings.plot != juce::File())
    {
        const auto image = drawPlot (input.samples, gated.samples, rendered.gain, grid, "Kavrel: " + description,
                                     settings.plotWidth, settings.plotHeight);
        const auto plotFile = outputs.temporaryFor (settings.plot, error);

        if (plotFile == juce::File() || !writePlot (plotFile, settings.plot, image, error))
            return fail (exitFailure, error);
    }

    if (!outputs.commit (error))
        return fail (exitFailure, error);

    // Printed after the commit, so it names only files that are in place.
    if (!settings.quiet)
    {
        out << "Gated " << (hasInput ? settings.input.getFullPathName() : juce::String ("the demo chord")) << " ("
            << juce::String (seconds, 2) << " s, " << input.samples.getNumChannels() << " ch, "
            << juce::String (input.sampleRate, 0) << " Hz) with " << description << "\n";
        out << "Output: " << settings.output.getFullPathName() << "\n";

        if (settings.plot != juce::File())
            out << "Plot:   " << settings.plot.getFullPathName() << "\n";
    }

    return exitSuccess;
}
} // namespace kavrel::render
