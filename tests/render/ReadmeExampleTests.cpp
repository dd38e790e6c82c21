#include "RenderTestHelpers.h"

#include <algorithm>
#include <cmath>

namespace
{
using namespace kavrel::render::test;

/** The gate a documented command's text describes. */
struct Gate
{
    double stepSeconds; // at the command's tempo
    const char* heard; // the steps from the file's start on, repeated: '#' open, '.' closed
    double depth; // how far the closed steps go down
    double releaseMs; // how fast a step after an open one closes
};

/** A kavrel-render command that the README or the manual page shows, as a user types it (the
    program's folder left out), and the gate its text describes. */
struct Example
{
    const char* name;
    const char* command;
    Gate gate;
};

const Example examples[] = {
    // "gates a song on the off-beat sixteenths at 128 BPM"
    { "SongWithPresetAndPlot",
      R"(song.wav -o gated.wav --preset "Offbeat Pump" --bpm 128 --plot gated.png)",
      { 60.0 / 128.0 / 4.0, "..#...#...#...#.", 1.0, 60.0 } },
    // "the first twelve steps of Hard Stab as eighth-note triplets over the demo chord, at 80 % depth"
    { "DemoChordWithValues",
      R"(-o demo.wav --preset "Hard Stab" --rate 1/8T --steps 12 --depth 0.8)",
      { 60.0 / 120.0 / 3.0, "#.#..#.#..#.", 0.8, 12.0 } },
    // "one sixteenth per bar, the transport starting on beat 2": the bar's first step is beat 4
    { "FlacFromBeatTwo",
      R"(song.flac -o chopped.flac --preset "Psy Kick Chop" --start-beat 2 --bits 16)",
      { 60.0 / 120.0 / 4.0, "........#.......", 1.0, 8.0 } },
};

/** The batches the README shows: the outputs of one command, each gated as its text says. */
struct BatchOutput
{
    const char* file; // in the command's output folder
    Gate gate;
};

struct BatchExample
{
    const char* name;
    const char* command; // as the README shows it, before the shell expands the wildcard
    int numOutputs;
    BatchOutput checked;
};

// "Hard Stab" and "Offbeat Pump" at 1/16 and 120 BPM.
const BatchExample batchExamples[] = {
    { "LoopsIntoAFolder",
      R"(loops/*.wav -o gated/ --preset "Hard Stab")",
      2,
      { "pad.wav", { 60.0 / 120.0 / 4.0, "#.#..#.#..#.#.#.", 1.0, 12.0 } } },
    { "OneLoopThroughEveryPreset",
      R"(loop.wav --every-preset -o patterns/ --format flac)",
      43,
      { "Offbeat Pump.flac", { 60.0 / 120.0 / 4.0, "..#...#...#...#.", 1.0, 60.0 } } },
};

/** The loudness of the output against the input's over a stretch of channel 0. */
double levelOf (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int start, int length)
{
    const auto in = static_cast<double> (input.getRMSLevel (0, start, length));
    return static_cast<double> (output.getRMSLevel (0, start, length)) / juce::jmax (in, 1.0e-9);
}

/** Every step of the output against the input: the open ones let the audio through, the closed
    ones fall to the depth's level. Each step is measured over its last 30 %, where a closed step
    after an open one has released. */
void expectGatedAs (const kavrel::render::Audio& input, const kavrel::render::Audio& output, const Gate& gate,
                    const juce::String& command)
{
    const auto stepSeconds = gate.stepSeconds, depth = gate.depth, releaseMs = gate.releaseMs;
    const juce::String pattern (gate.heard);
    ASSERT_EQ (output.samples.getNumSamples(), input.samples.getNumSamples())
        << "kavrel-render " << command << ": the output is not as long as the input";

    const auto rate = input.sampleRate;
    const auto numSteps = static_cast<int> (input.samples.getNumSamples() / rate / stepSeconds);
    const auto closedLow = 1.0 - depth - 0.05;
    const auto closedHigh = 1.0 - depth + std::exp (-0.7 * stepSeconds * 1000.0 / releaseMs) + 0.05;
    auto closedSteps = 0;

    for (auto step = 0; step < numSteps; ++step)
    {
        const auto start = static_cast<int> (std::lround ((step + 0.7) * stepSeconds * rate));
        const auto length = static_cast<int> (0.25 * stepSeconds * rate);
        const auto level = levelOf (input.samples, output.samples, start, length);
        const auto open = pattern[step % pattern.length()] == '#';
        closedSteps += open ? 0 : 1;

        if (open)
            EXPECT_GT (level, 0.9) << "kavrel-render " << command << ": step " << step
                                   << " should let the audio through, and plays at " << level;
        else
            EXPECT_TRUE (level >= closedLow && level <= closedHigh)
                << "kavrel-render " << command << ": closed step " << step << " plays at " << level
                << " of the input, not at " << 1.0 - depth << " as the text says";
    }

    EXPECT_GT (closedSteps, 0) << "kavrel-render " << command << " closes no step: a reader hears no gate";
}

/** Runs a command in the scratch folder, where the documents' relative file names are. */
Outcome runIn (const Scratch& scratch, const juce::StringArray& arguments)
{
    const auto previous = juce::File::getCurrentWorkingDirectory();
    scratch.folder.setAsCurrentWorkingDirectory();
    const auto outcome = runWith (arguments);
    previous.setAsCurrentWorkingDirectory();
    return outcome;
}

class DocumentedExample : public ::testing::TestWithParam<Example>
{
};

TEST_P (DocumentedExample, GatesTheStepsItsTextSays)
{
    const auto& example = GetParam();
    Scratch scratch;
    const auto song = shortSignal (4.0, 2);
    writeWav (scratch / "song.wav", song.samples, song.sampleRate);
    juce::FlacAudioFormat flac;
    writeAudio (scratch / "song.flac", song.samples, song.sampleRate, flac, 24);

    const auto arguments = argumentsOf (example.command);
    const auto outcome = runIn (scratch, arguments);

    ASSERT_EQ (outcome.code, 0) << "the documented command fails: kavrel-render " << example.command << "\n"
                                << outcome.err;

    const auto outputName = arguments[arguments.indexOf ("-o") + 1];
    const auto input =
        arguments[0].startsWith ("-") ? kavrel::render::demoSignal() : readAudio (scratch / arguments[0]);
    const auto output = readAudio (scratch / outputName);

    expectGatedAs (input, output, example.gate, example.command);
}

INSTANTIATE_TEST_SUITE_P (Commands, DocumentedExample, ::testing::ValuesIn (examples), nameOf<Example>);

class DocumentedBatch : public ::testing::TestWithParam<BatchExample>
{
};

TEST_P (DocumentedBatch, WritesEveryFileGatedAsItsTextSays)
{
    const auto& example = GetParam();
    Scratch scratch;
    const auto loop = shortSignal (4.0, 2);
    ASSERT_TRUE (kavrel::createFolder (scratch / "loops"));

    for (const auto* name : { "loops/kick.wav", "loops/pad.wav", "loop.wav" })
        writeWav (scratch / name, loop.samples, loop.sampleRate);

    // The shell's part: the wildcard becomes the files it matches.
    juce::StringArray arguments;

    for (const auto& argument : argumentsOf (example.command))
        if (argument == "loops/*.wav")
            arguments.addArray ({ "loops/kick.wav", "loops/pad.wav" });
        else
            arguments.add (argument);

    const auto outcome = runIn (scratch, arguments);
    ASSERT_EQ (outcome.code, 0) << "the documented command fails: kavrel-render " << example.command << "\n"
                                << outcome.err;

    const auto folder = scratch / arguments[arguments.indexOf ("-o") + 1].upToLastOccurrenceOf ("/", false, false);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), example.numOutputs)
        << "kavrel-render " << example.command << " writes one file per input or preset";

    const auto& checked = example.checked;
    expectGatedAs (loop, readAudio (folder.getChildFile (checked.file)), checked.gate, example.command);
}

INSTANTIATE_TEST_SUITE_P (Commands, DocumentedBatch, ::testing::ValuesIn (batchExamples), nameOf<BatchExample>);

//==============================================================================
/** Where a document shows its kavrel-render examples: the section under `heading`, in lines that
    start with `prefix`. */
struct Document
{
    const char* path; // in the source tree
    const char* heading;
    const char* prefix;
};

/** The commands the section shows, without the prefix and a trailing "# comment"; the manual
    page's "\-" is a plain "-". */
juce::StringArray commandsIn (const juce::File& file, const Document& document)
{
    const juce::String heading{ document.heading }, prefix{ document.prefix };
    const auto headingLevel = heading.upToFirstOccurrenceOf (" ", true, false);
    juce::StringArray commands;
    auto inSection = false;

    for (auto line : juce::StringArray::fromLines (file.loadFileAsString()))
    {
        if (line.startsWith (headingLevel))
            inSection = line == heading;

        line = line.replace ("\\-", "-");

        if (inSection && line.startsWith (prefix))
            commands.add (line.substring (prefix.length()).upToFirstOccurrenceOf ("  #", false, false).trim());
    }

    return commands;
}

TEST (DocumentedExamples, EveryOneIsCheckedHere)
{
    const juce::File sources{ KAVREL_SOURCE_DIR };
    const Document documents[] = {
        { "README.md", "## Rendering files offline", "build/release/tools/kavrel-render " },
        { "packaging/kavrel-render.1.in", ".SH EXAMPLES", "kavrel-render " },
    };

    juce::StringArray shown;

    for (const auto& document : documents)
    {
        const auto file = sources.getChildFile (document.path);
        const auto commands = commandsIn (file, document);
        EXPECT_FALSE (commands.isEmpty()) << file.getFullPathName() << " shows no kavrel-render example";

        for (const auto& command : commands)
        {
            const auto checked = std::any_of (std::begin (examples), std::end (examples),
                                              [&command] (const Example& e) { return command == e.command; })
                                 || std::any_of (std::begin (batchExamples), std::end (batchExamples),
                                                 [&command] (const BatchExample& e) { return command == e.command; });
            EXPECT_TRUE (checked) << document.path << " shows 'kavrel-render " << command
                                  << "', which no test runs: a reader may hear nothing of what its text promises";
        }

        shown.addArray (commands);
    }

    for (const auto& example : examples)
        EXPECT_TRUE (shown.contains (example.command))
            << "'" << example.command << "' is checked but no document shows it any more";

    for (const auto& example : batchExamples)
        EXPECT_TRUE (shown.contains (example.command))
            << "'" << example.command << "' is checked but no document shows it any more";
}
} // namespace
