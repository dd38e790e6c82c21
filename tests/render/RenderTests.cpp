/*
 * Runs kavrel-render inside the test process and checks what a user gets from it: exit codes,
 * messages, gated audio, progress reports and plots. Tables or literal lists supply the arguments,
 * runWith() passes them to the renderer and hands back its code with the captured stdout and
 * stderr, and the written files are then read back from disk. The expected audio comes from a
 * KavrelProcessor that the test drives block by block with the same settings. Each test works in a
 * Scratch folder that goes away with it, so inputs have to be in place before the run and results
 * read before the test ends. The user preset test also writes to the plug-in's own preset folder
 * and has to tidy up there itself.
 */
#include "RenderTestHelpers.h"
#include "TestHelpers.h"
#include "presets/UserPresetStore.h"

#include "engine/StateXml.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <unistd.h>

// The product's own types.
using kavrel::KavrelProcessor;
using kavrel::PresetManager;
using kavrel::UserPresetStore;

namespace
{
using namespace kavrel::render::test;

//==============================================================================
struct InvocationCase
{
    // nameOf() makes this the last part of the test's name, as in
    // Table/Invocation.ExitsWithItsCodeAndSaysWhy/Help, so it has to be unique in the table and
    // made of letters and digits.
    const char* name;
    const char* arguments; // "{in}", "{out}", "{dir}" are replaced by paths in the scratch folder
    // In this table 2 goes with a command line that is refused as written, such as a value out of
    // range or an output that is the input, and 1 with a file or folder that turns out to be
    // missing or unusable. 0 is success.
    int exitCode;
    const char* message; // found in what the program printed (stdout or stderr)
    // Left out of a row it stays null, and the test skips the check.
    const char* never = nullptr; // a wrong or garbled message that must not appear
};

// A row without an input gates the demo chord, which keeps option checks independent of any input
// file. Preset numbers count from zero, so 2 is "Offbeat Pump" here and in loadFactory (2). The
// bank's 43 presets end at 42, which makes 43 the first number to be refused. Where a message ends
// in "\n", the line has to stop there: "--frobnicate=3" must be reported without its "=3".
const InvocationCase invocationCases[] = {
    { "Help", "--help", 0, "usage: kavrel-render" },
    { "HelpShowsRanges", "-h", 0,
      "--start-beat BEAT         where the transport starts, in quarter notes: 0 to 1000000", "e+0" },
    { "NothingAtAll", "", 2, "no output file" },
    { "InputButNoOutput", "{in}", 2, "no output file" },
    { "DemoWithoutInput", "-o {out}", 0, "Gated the demo chord" },
    { "FileInput", "{in} -o {out}", 0, "Init (All Open)" },
    { "InputAsOption", "--input={in} --output={out}", 0, "Output: " },
    { "FactoryName", "{in} -o {out} --preset \"Offbeat Pump\"", 0, "Offbeat Pump" },
    { "FactoryNameInOtherCase", "{in} -o {out} --preset \"offbeat pump\"", 0, "Offbeat Pump" },
    { "FactoryIndex", "{in} -o {out} --preset 2", 0, "Offbeat Pump" },
    { "UnknownName", "{in} -o {out} --preset \"My Pad\"", 2, "unknown preset 'My Pad'" },
    { "IndexPastTheBank", "{in} -o {out} --preset 43", 2, "unknown preset 43" },
    { "EveryValue",
      "{in} -o {out} --rate 1/8T --steps 12 --depth 0.5 --attack 4 --release 80 --bpm 96 --start-beat 1.5 --sync "
      "manual",
      0, "1/8T, 12 steps, 96.0 BPM, depth 0.5, attack 4 ms, release 80 ms, manual sync, from beat 1.5" },
    { "BpmTooHigh", "-o {out} --bpm 300", 2, "--bpm: 300 is out of range (40 to 240)" },
    { "BpmTooLow", "-o {out} --bpm 39.9", 2, "out of range" },
    { "BpmNotANumber", "-o {out} --bpm fast", 2, "--bpm: 'fast' is not a number" },
    { "BpmHalfANumber", "-o {out} --bpm 120x", 2, "--bpm: '120x' is not a number" },
    { "UnknownRate", "-o {out} --rate 1/12", 2, "--rate: '1/12' is not one of 1/4, 1/8, 1/8T, 1/16, 1/16T or 1/32" },
    { "RateInOtherCase", "-o {out} --rate 1/8t", 0, "1/8T, 16 steps" },
    { "TooFewSteps", "-o {out} --steps 1", 2, "--steps: 1 is out of range (2 to 16)" },
    { "TooManySteps", "-o {out} --steps 17", 2, "out of range" },
    { "FractionalSteps", "-o {out} --steps 4.5", 2, "--steps: '4.5' is not a whole number" },
    { "DepthAboveOne", "-o {out} --depth 1.5", 2, "--depth: 1.5 is out of range (0 to 1)" },
    { "AttackZero", "-o {out} --attack 0", 2, "--attack: 0 is out of range (0.1 to 100)", "0.10000" },
    { "ReleaseTooLong", "-o {out} --release 600", 2, "--release: 600 is out of range (0.1 to 500)" },
    { "NegativeStartBeat", "-o {out} --start-beat -1", 2, "--start-beat: -1 is out of range (0 to 1000000)", "e+0" },
    { "StartBeatPastTheEnd", "-o {out} --start-beat 2e6", 2, "(0 to 1000000)", "e+0" },
    { "UnknownSync", "-o {out} --sync free", 2, "--sync: 'free' is neither host nor manual" },
    { "SyncInCapitals", "-o {out} --sync MANUAL", 0, "manual sync" },
    { "BlockSizeZero", "-o {out} --block-size 0", 2, "--block-size: 0 is out of range (1 to 8192)" },
    { "EightBits", "-o {out} --bits 8", 2, "--bits: '8' is not one of 16, 24 or 32" },
    { "FlacCannotFloat", "-o {dir}/out.flac --bits 32", 2, "FLAC files cannot hold 32-bit samples (--bits 16 or 24)",
      "file files" },
    { "AiffCannotFloat", "-o {dir}/out.aiff --bits 32", 2, "AIFF files cannot hold 32-bit samples (--bits 16 or 24)",
      "8 or" },
    { "ValueMissing", "-o {out} --bpm", 2, "--bpm needs a value" },
    { "ValueMissingBeforeAnOption", "-o {out} --bpm --quiet", 2, "--bpm: '--quiet' is not a number" },
    { "OutputMissingItsName", "-o", 2, "--output needs a value" },
    { "UnknownLongOptionWithValue", "-o {out} --frobnicate 1", 2, "unknown option --frobnicate", "needs a value" },
    { "UnknownLongOptionAlone", "-o {out} --frobnicate", 2, "unknown option --frobnicate", "needs a value" },
    { "UnknownLongOptionLast", "--frobnicate", 2, "unknown option --frobnicate", "needs a value" },
    { "UnknownLongOptionWithEquals", "-o {out} --frobnicate=3", 2, "unknown option --frobnicate\n", "needs a value" },
    { "UnknownShortOption", "-o {out} -z", 2, "unknown option -z", "needs a value" },
    { "UnknownShortOptionWithValue", "-z 3 -o {out}", 2, "unknown option -z", "needs a value" },
    { "RepeatedOptionTakesTheLast", "-o {out} --steps 4 --steps 12", 0, "12 steps" },
    { "QuietTakesNoValue", "-o {out} --quiet=fast", 2, "--quiet" },
    { "TwoInputs", "{in} {dir}/other.wav -o {out}", 2, "2 inputs need an output folder: -o FOLDER/" },
    { "OutputNotAudio", "-o {dir}/out.mp3", 2, "must end in .wav, .aiff or .flac" },
    { "PlotNotPng", "-o {out} --plot {dir}/plot.jpg", 2, "must end in .png" },
    { "PlotTooSmall", "-o {out} --plot {dir}/plot.png --plot-size 10x10", 2,
      "--plot-size: 10x10 is out of range (width 320 to 8192, height 200 to 8192)" },
    // Narrower than this, the lanes have no room beside their labels.
    { "PlotTooNarrow", "-o {out} --plot {dir}/plot.png --plot-size 64x600", 2, "out of range (width 320 to 8192" },
    { "PlotSizeNotASize", "-o {out} --plot {dir}/plot.png --plot-size big", 2,
      "--plot-size: 'big' is not WIDTHxHEIGHT" },
    { "MissingInput", "{dir}/missing.wav -o {out}", 1, "does not exist" },
    { "FolderAsInput", "{dir} -o {out}", 1, "is a folder" },
    { "TextAsInput", "{dir}/notes.wav -o {out}", 1, "not an audio file Kavrel can read" },
    { "FourChannels", "{dir}/quad.wav -o {out}", 1, "has 4 channels; Kavrel gates mono or stereo" },
    { "OutputFolderMissing", "{in} -o {dir}/nowhere/out.wav", 1, "/nowhere' for the output does not exist" },
    { "OutputInAFile", "{in} -o {dir}/notes.wav/out.wav", 1,
      "notes.wav' is a file, not a folder the output can go in" },
    { "OutputIsAFolder", "{in} -o {dir}/sub.wav", 1, "sub.wav' is a folder, not a file" },
    { "PlotFolderMissing", "{in} -o {out} --plot {dir}/nowhere/plot.png", 1, "/nowhere' for the plot does not exist" },
    { "MissingState", "-o {out} --state {dir}/missing.kvstate", 1, "state file '" },
    { "StateThatIsNot", "-o {out} --state {dir}/notes.wav", 1, "is not a saved Kavrel state" },
    // JUCE's own reader loops for ever on the first and runs out of stack on the second.
    { "StateWithAnInstructionInside", "-o {out} --state {dir}/instruction.kvstate", 1, "is damaged" },
    { "StateNestedDeep", "-o {out} --state {dir}/nested.kvstate", 1, "is damaged" },
    { "GoodState", "-o {out} --state {dir}/pump.kvstate", 0, "Offbeat Pump" },
    { "StateThenPreset", "-o {out} --state {dir}/pump.kvstate --preset 1", 0, "Classic Trance 16th" },
    { "OutputIsInput", "{in} -o {in}", 2, "is the input file" },
    { "OutputIsInputSpeltOtherwise", "{in} -o {dir}/sub/../in.wav", 2, "is the input file" },
    { "OutputIsALinkToInput", "{in} -o {dir}/link.wav", 2, "is the input file" },
    { "OutputIsAHardLinkToInput", "{in} -o {dir}/hard.wav", 2, "is the input file" },
    { "OutputInLinkedFolder", "{in} -o {dir}/linked-folder/in.wav", 2, "is the input file" },
    { "PlotIsInput", "{in} -o {out} --plot {in}", 2, "must end in .png" },
};

// Gives each case a fresh folder holding the files that the table's patterns name. A new row that
// needs another file has to have it made in SetUp().
class Invocation : public ::testing::TestWithParam<InvocationCase>
{
protected:
    // Builds the whole set for each case, whichever files its row uses. The ASSERTs matter here:
    // after a fatal failure in SetUp() GoogleTest skips the test body, so a case does not go on to
    // fail for want of a file.
    void SetUp() override
    {
        // Set first, because the links below point at this file and argumentsOf() puts its path in
        // place of "{in}".
        input = scratch / "in.wav";
        writeWav (input, shortSignal (0.5, 2).samples, 48000.0);
        (scratch / "notes.wav").replaceWithText ("not audio at all");
        // Has to exist for "{dir}/sub/../in.wav" to lead back to the input on disk.
        ASSERT_TRUE (kavrel::createFolder (scratch / "sub"));
        // A folder whose name ends in .wav: it has an accepted extension, so the refusal has to
        // come from its being a folder.
        ASSERT_TRUE (kavrel::createFolder (scratch / "sub.wav"));

        // A tenth of a second at 48 kHz. The buffer's memory starts out uninitialised, hence the
        // clear() before it is written.
        juce::AudioBuffer<float> quad (4, 4800);
        quad.clear();
        writeWav (scratch / "quad.wav", quad, 48000.0);

        // The good state comes from the processor's own getStateInformation(), so the row follows
        // the real format if that changes. Factory preset 2 is "Offbeat Pump", the name GoodState
        // looks for in the report.
        KavrelProcessor processor;
        processor.presetManager.loadFactory (2);
        juce::MemoryBlock chunk;
        processor.getStateInformation (chunk);
        (scratch / "pump.kvstate").replaceWithData (chunk.getData(), chunk.getSize());

        // Magic number and length are right in both damaged chunks, so it is the XML text alone
        // that the program has to refuse.
        writeChunk (scratch / "instruction.kvstate", "<PARAMS><?x?>N</PARAMS>");
        // 100000 tags opened and none closed, 300000 characters in all. A reader that calls itself
        // for each level would need that many stack frames.
        juce::String nested;
        for (auto i = 0; i < 100000; ++i)
            nested << "<a>";
        writeChunk (scratch / "nested.kvstate", "<PARAMS>" + nested + "</PARAMS>");

        // Three more ways to reach the input follow: a symbolic link, a hard link and a linked
        // folder. Writing through any of them would overwrite the user's file, though the path
        // differs from the input's.
        input.createSymbolicLink (scratch / "link.wav", true);
        // A hard link is a second name for the same file, with no target path to resolve, so
        // comparing paths cannot reveal it; the file's identity on disk has to be compared. Both
        // names must be on one file system, which the shared scratch folder ensures.
        ASSERT_EQ (::link (input.getFullPathName().toRawUTF8(), (scratch / "hard.wav").getFullPathName().toRawUTF8()),
                   0);
        // Points back at the folder that contains it, so linked-folder/in.wav is the input. Code
        // that walks the scratch folder must not follow this link, or it would go round in
        // circles.
        scratch.folder.createSymbolicLink (scratch / "linked-folder", true);
    }

    /** A state chunk around any text: magic number, length, the text and its zero byte. */
    static void writeChunk (const juce::File& file, const juce::String& text)
    {
        juce::MemoryOutputStream chunk;
        chunk.writeInt (static_cast<int> (kavrel::stateChunkMagicNumber));
        // Counts UTF-8 bytes and leaves out the closing zero. For "<PARAMS><?x?>N</PARAMS>" that
        // is 23, and the chunk is 4 + 4 + 23 + 1 = 32 bytes long.
        chunk.writeInt (static_cast<int> (text.getNumBytesAsUTF8()));
        chunk << text;
        // The stream writes the text without a terminator, so the zero byte is added by hand.
        chunk.writeByte (0);
        file.replaceWithData (chunk.getData(), chunk.getDataSize());
    }

    // Fills in the paths before the text is split, so a placeholder also works inside a longer
    // word, as in "--input={in}" or "{dir}/sub/../in.wav".
    juce::StringArray argumentsOf (const char* pattern) const
    {
        auto text = juce::String (pattern)
                        .replace ("{in}", input.getFullPathName())
                        .replace ("{out}", (scratch / "out.wav").getFullPathName())
                        .replace ("{dir}", scratch.folder.getFullPathName());

        // Needs the full name: inside the class a plain argumentsOf would find this member instead
        // of the helper that splits the text.
        return kavrel::render::test::argumentsOf (text);
    }

    // Constructed anew for each case and deleted with its contents when the fixture is destroyed,
    // after the test body has read its results.
    Scratch scratch;
    juce::File input;
};

// Checks the code, the wanted message, the unwanted message and the stream with EXPECTs, so one
// run shows everything that is off about a case.
TEST_P (Invocation, ExitsWithItsCodeAndSaysWhy)
{
    const auto& testCase = GetParam();
    // The bytes are taken before the run, so the comparison at the end catches any write to the
    // input, including one made through a link and one made by a command that succeeds.
    juce::MemoryBlock before;
    ASSERT_TRUE (input.loadFileAsData (before));

    const auto outcome = runWith (argumentsOf (testCase.arguments));
    // Joined because a report goes to stdout and an error to stderr, and the table does not say
    // which one holds the message.
    const auto printed = outcome.out + outcome.err;

    EXPECT_EQ (outcome.code, testCase.exitCode)
        << "a script calling kavrel-render " << testCase.arguments << " would misread the result; it printed:\n"
        << printed;
    EXPECT_NE (printed.find (testCase.message), std::string::npos)
        << "the user is not told '" << testCase.message << "'; the program printed:\n"
        << printed;

    if (testCase.never != nullptr)
    {
        EXPECT_EQ (printed.find (testCase.never), std::string::npos)
            << "the user is told something garbled or wrong ('" << testCase.never << "'):\n"
            << printed;
    }

    // The message check above accepts either stream. A failure must also put the program's name on
    // stderr, or a script that discards stdout would lose the reason.
    if (testCase.exitCode != 0)
    {
        EXPECT_NE (outcome.err.find ("kavrel-render: "), std::string::npos)
            << "a failure is not reported on stderr, where a user looks for it:\n"
            << printed;
    }

    juce::MemoryBlock after;
    ASSERT_TRUE (input.loadFileAsData (after)) << "the input file is gone";
    EXPECT_EQ (before, after) << "the user's input file was changed by kavrel-render " << testCase.arguments;
}

INSTANTIATE_TEST_SUITE_P (Table, Invocation, ::testing::ValuesIn (invocationCases), nameOf<InvocationCase>);

//==============================================================================
/** The same setting applied by hand to a processor in the test, driven by its own play head. */
struct RenderCase
{
    const char* name;
    const char* preset;
    // Null keeps the rate that comes with the preset: neither the command nor the reference
    // processor is then given one.
    const char* rate;
    double bpm;
    // In quarter notes, like --start-beat; 0.25 starts one sixteenth into the bar.
    double startBeat;
    // Goes to --block-size and to the reference's prepareToPlay() and loop alike, so that both
    // sides cut the audio at the same samples.
    int blockSize;
    int channels;
    double sampleRate;
    bool manualSync;
};

// The rows vary sample rate, channel count, tempo, start beat and block size together. Blocks of
// 333 do not divide 72000 samples: 216 full blocks cover 71928 and leave a last one of 72.
const RenderCase renderCases[] = {
    { "ClassicTrance", "Classic Trance 16th", nullptr, 128.0, 0.0, 512, 2, 48000.0, false },
    { "TripletsFromBeatThree", "Triplet Bounce", "1/8T", 140.0, 3.0, 256, 2, 44100.0, false },
    { "MonoStutter", "Stutter 1/32", nullptr, 174.0, 0.25, 480, 1, 48000.0, false },
    { "ManualSyncOddBlocks", "Hard Trance Stab", "1/16", 100.0, 1.0, 333, 2, 48000.0, true },
    { "QuarterNotesSlow", "Offbeat Pump", "1/4", 60.0, 0.0, 64, 2, 96000.0, false },
};

class RenderMatchesProcessor : public ::testing::TestWithParam<RenderCase>
{
};

// Compares for exact equality, which works because the source is written as 32-bit float WAV and
// the same settings go through the same processor. The command names no --bits, so the default
// output format has to carry float samples without rounding.
TEST_P (RenderMatchesProcessor, SampleForSample)
{
    const auto& c = GetParam();
    Scratch scratch;
    const auto source = shortSignal (1.5, c.channels, c.sampleRate);
    const auto inputFile = scratch / "in.wav";
    const auto outputFile = scratch / "out.wav";
    writeWav (inputFile, source.samples, c.sampleRate);

    juce::StringArray arguments{ inputFile.getFullPathName(),
                                 "-o",
                                 outputFile.getFullPathName(),
                                 "--preset",
                                 c.preset,
                                 "--bpm",
                                 juce::String (c.bpm),
                                 "--start-beat",
                                 juce::String (c.startBeat),
                                 "--block-size",
                                 juce::String (c.blockSize),
                                 "--quiet" };

    if (c.rate != nullptr)
        arguments.addArray ({ "--rate", c.rate });

    if (c.manualSync)
        arguments.addArray ({ "--sync", "manual" });

    const auto outcome = runWith (arguments);
    ASSERT_EQ (outcome.code, 0) << outcome.err;

    // The reference: the processor set up by hand, the transport reported block by block.
    KavrelProcessor processor;
    // The bank is searched for the exact name, and the position found is the index loadFactory()
    // takes. The ASSERT stops a misspelt row before end() is turned into an index.
    const auto& bank = PresetManager::factory();
    const auto found =
        std::find_if (bank.begin(), bank.end(), [&c] (const auto& p) { return juce::String (p.name) == c.preset; });
    ASSERT_NE (found, bank.end());
    // The preset is loaded first so that the single settings below have the last word, as the
    // options of the command do over its preset.
    processor.presetManager.loadFactory (static_cast<int> (found - bank.begin()));

    // The rate's plain value is its position in this list: "1/4" is 0, "1/8T" is 2 and "1/16" is
    // 3. The order therefore has to match the parameter's own choices.
    if (c.rate != nullptr)
        kavrel::test::setPlain (
            processor, ParamIDs::rate,
            static_cast<float> (juce::StringArray{ "1/4", "1/8", "1/8T", "1/16", "1/16T", "1/32" }.indexOf (c.rate)));

    // The tempo is set here as well as in the play head below, so the reference has the row's
    // tempo under either sync setting.
    kavrel::test::setPlain (processor, ParamIDs::bpm, static_cast<float> (c.bpm));
    kavrel::test::setPlain (processor, ParamIDs::sync, c.manualSync ? 1.0f : 0.0f);

    // The layout has to be settled before prepareToPlay(), with the same single bus in and out. A
    // channel count other than 1 is taken as stereo.
    const auto layout = c.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    ASSERT_TRUE (processor.setBusesLayout ({ { layout }, { layout } }));

    kavrel::test::FakePlayHead playHead;
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (c.sampleRate, c.blockSize);

    // A copy, gated in place by the loop, while `source` keeps the ungated audio for the last
    // check.
    auto expected = source.samples;
    juce::MidiBuffer midi;

    for (auto start = 0; start < expected.getNumSamples(); start += c.blockSize)
    {
        // The last block is cut to the samples that remain, so the view below never reaches past
        // the buffer's end.
        const auto count = std::min (c.blockSize, expected.getNumSamples() - start);
        // The position of the block's first sample in quarter notes. At 100 BPM and 48 kHz from
        // beat 1, the block at sample 333 reports 1 + 333 / 48000 * 100 / 60 = 1.0115625. Working
        // it out from `start` each time keeps rounding errors from adding up over the blocks.
        playHead.report (true, c.bpm, c.startBeat + static_cast<double> (start) / c.sampleRate * c.bpm / 60.0);
        // This constructor makes a view and copies nothing, so processBlock() writes its result
        // straight into `expected`.
        juce::AudioBuffer<float> block (expected.getArrayOfWritePointers(), expected.getNumChannels(), start, count);
        processor.processBlock (block, midi);
    }

    // The play head is declared after the processor and destroyed before it; without this the
    // processor would be left with a dangling pointer.
    processor.setPlayHead (nullptr);

    const auto rendered = readAudio (outputFile);
    // readAudio() returns an empty buffer for a file it cannot open, which stops the test here.
    // The two ASSERTs also keep the loops below within both buffers.
    ASSERT_EQ (rendered.samples.getNumChannels(), c.channels) << "the output has another channel count than the input";
    ASSERT_EQ (rendered.samples.getNumSamples(), expected.getNumSamples()) << "the output is not as long as the input";
    EXPECT_EQ (rendered.sampleRate, c.sampleRate) << "the output plays at another speed than the input";

    auto mismatches = 0;
    auto firstMismatch = -1;
    // Guards against an empty success: if neither side gated anything, the two would still match.
    // One sample that differs from the source is enough.
    auto differsFromInput = false;

    for (auto ch = 0; ch < c.channels; ++ch)
        for (auto i = 0; i < expected.getNumSamples(); ++i)
        {
            if (rendered.samples.getSample (ch, i) != expected.getSample (ch, i))
            {
                ++mismatches;
                // Channel 0 is scanned to its end before channel 1, so this is the first
                // difference in the first channel that has one, not always the earliest in time.
                firstMismatch = firstMismatch < 0 ? i : firstMismatch;
            }

            differsFromInput =
                differsFromInput || rendered.samples.getSample (ch, i) != source.samples.getSample (ch, i);
        }

    EXPECT_EQ (mismatches, 0)
        << "the file gated by kavrel-render does not sound like the plug-in in a host; first difference at sample "
        << firstMismatch;
    EXPECT_TRUE (differsFromInput) << "the render passed the audio through ungated";
}

INSTANTIATE_TEST_SUITE_P (Table, RenderMatchesProcessor, ::testing::ValuesIn (renderCases), nameOf<RenderCase>);

//==============================================================================
/** The loudness of a stretch of channel 0. */
float rmsOf (const juce::AudioBuffer<float>& buffer, int start, int length)
{
    // A linear level, not decibels: the limit of 0.001 used below is 60 dB under full scale, and
    // 0.05 about 26 dB under.
    return buffer.getRMSLevel (0, start, length);
}

TEST (RenderTransport, StartBeatMovesThePatternOnTheTimeline)
{
    // "Psy Kick Chop" opens on the first sixteenth of every bar only. From beat 2 the first open
    // step is beat 4, one second in at 120 BPM.
    Scratch scratch;
    const auto outputFile = scratch / "out.wav";

    for (const auto startBeat : { 0.0, 2.0 })
    {
        const auto outcome = runWith ({ "-o", outputFile.getFullPathName(), "--preset", "Psy Kick Chop", "--bpm", "120",
                                        "--start-beat", juce::String (startBeat), "--quiet" });
        ASSERT_EQ (outcome.code, 0) << outcome.err;

        const auto rendered = readAudio (outputFile);
        // A beat lasts half a second, or 24000 samples, and a sixteenth is a quarter of that.
        const auto sixteenth = 6000; // samples at 48 kHz and 120 BPM
        // From beat 2 the next bar begins two beats later, at sample 48000; from beat 0 it begins
        // at once. Swapping the two offsets makes each run silent where the other one sounds, so a
        // start beat that is ignored fails the test.
        const auto openAt = startBeat == 0.0 ? 0 : 48000;
        const auto closedAt = startBeat == 0.0 ? 48000 : 0;

        // Leaves out 600 samples, 12.5 ms, at each end of the step, so that the gate's attack and
        // release do not weigh on the level.
        EXPECT_GT (rmsOf (rendered.samples, openAt + 600, sixteenth - 1200), 0.05f)
            << "from start beat " << startBeat << " the bar's open step is not where the transport puts it";
        // With the 12000 added, both runs measure the same closed sixteenth, the one at beat 2.5:
        // sample 60000 from beat 0 and sample 12000 from beat 2. It lies well after any open step,
        // so no release tail is left in it.
        EXPECT_LT (rmsOf (rendered.samples, closedAt + 12000, sixteenth), 0.001f)
            << "from start beat " << startBeat << " a closed step lets the chord through";
    }
}

TEST (RenderPresets, AUserPresetIsFoundInThePluginsOwnFolder)
{
    Scratch scratch;
    const auto outputFile = scratch / "out.wav";

    {
        // The inner scope ends this processor before the command runs, so the preset can reach the
        // renderer only through the saved file.
        KavrelProcessor processor;
        processor.presetManager.loadFactory (23); // "Psy Kick Chop"
        UserPresetStore store{ processor.apvts, processor.userPresetFolder };
        ASSERT_TRUE (store.saveUserPreset ("Render Kick"));
    }

    const auto outcome = runWith ({ "-o", outputFile.getFullPathName(), "--preset", "Render Kick", "--quiet" });
    // An EXPECT and not an ASSERT: a failure here must not leave the test before the preset is
    // deleted below.
    EXPECT_EQ (outcome.code, 0) << outcome.err;

    const auto rendered = readAudio (outputFile);
    // At 120 BPM these samples are the third sixteenth of the bar, and this preset opens the first
    // one alone. If the name led to an open pattern, the chord would be heard here.
    EXPECT_LT (rmsOf (rendered.samples, 12000, 6000), 0.001f) << "the user preset's closed steps were not applied";

    // The preset lies in the plug-in's own folder, outside the scratch folder, so nothing else
    // would remove it and it would show up among the user's presets.
    KavrelProcessor cleanup;
    UserPresetStore (cleanup.apvts, cleanup.userPresetFolder).deleteUserPreset ("Render Kick");
}

TEST (RenderTransport, ReportsProgressOnLongFilesOnly)
{
    Scratch scratch;
    const auto longInput = scratch / "long.wav";
    // 31 seconds of mono, 1488000 samples. Silence will do, since the test looks at the messages
    // and not at the sound, and 16 bits halve the file's size.
    juce::AudioBuffer<float> silence (1, 48000 * 31);
    silence.clear();
    writeWav (longInput, silence, 48000.0, 16);

    // Neither run passes --quiet, so the missing progress text of the short one is down to its
    // length.
    const auto longRun = runWith ({ longInput.getFullPathName(), "-o", (scratch / "out.wav").getFullPathName() });
    ASSERT_EQ (longRun.code, 0) << longRun.err;
    EXPECT_NE (longRun.err.find ("rendering: 100%"), std::string::npos) << "a long render gives no sign of life:\n"
                                                                        << longRun.err;

    const auto shortRun = runWith ({ "-o", (scratch / "out.wav").getFullPathName() });
    EXPECT_EQ (shortRun.err.find ("rendering:"), std::string::npos) << "a short render clutters the terminal";
}

//==============================================================================
TEST (RenderPlot, IsAPngOfTheStatedSizeShowingBothWaveforms)
{
    Scratch scratch;
    const auto plot = scratch / "plot.png";

    const auto outcome = runWith ({ "-o", (scratch / "out.wav").getFullPathName(), "--preset", "Offbeat Pump", "--plot",
                                    plot.getFullPathName(), "--plot-size", "900x420" });
    ASSERT_EQ (outcome.code, 0) << outcome.err;
    EXPECT_NE (outcome.out.find (plot.getFullPathName().toStdString()), std::string::npos)
        << "the report does not say where the plot is";

    juce::MemoryBlock bytes;
    ASSERT_TRUE (plot.loadFileAsData (bytes)) << "no plot file was written";
    // The width and height read below take up bytes 16 to 23, so anything shorter would be read
    // past its end.
    ASSERT_GT (bytes.getSize(), 24u);

    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    const unsigned char signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    EXPECT_EQ (std::memcmp (data, signature, sizeof (signature)), 0)
        << "an image viewer would not open the plot as a PNG";

    // PNG stores its numbers with the highest byte first, whatever the machine's own order: 900 is
    // stored as 0, 0, 3, 132, and 3 * 256 + 132 gives 900 again.
    const auto bigEndian = [data] (size_t at)
    { return (data[at] << 24) | (data[at + 1] << 16) | (data[at + 2] << 8) | data[at + 3]; };
    EXPECT_EQ (bigEndian (16), 900) << "the plot is not as wide as asked";
    EXPECT_EQ (bigEndian (20), 420) << "the plot is not as tall as asked";

    // The checks above see the first 24 bytes alone; decoding also covers the picture data behind
    // them.
    const auto image = juce::ImageFileFormat::loadFrom (plot);
    ASSERT_TRUE (image.isValid()) << "the plot does not decode";
    EXPECT_EQ (image.getWidth(), 900);
    EXPECT_EQ (image.getHeight(), 420);

    // Something is drawn across the picture, not a blank canvas: count distinct colours on the middle row of each half.
    std::set<juce::uint32> colours;

    for (const auto y : { 420 / 3, 420 * 3 / 4 })
        for (auto x = 0; x < 900; ++x)
            colours.insert (image.getPixelAt (x, y).getARGB());

    // The set keeps each colour once, so a blank canvas would give 1. At least five are needed to
    // pass.
    EXPECT_GT (colours.size(), 4u) << "the plot shows no waveforms, envelope or grid";
}

TEST (RenderPlot, IsAsLargeAsAskedInAnyWayTheSizeIsWritten)
{
    struct SizeCase
    {
        // Split at the "x", with the exponent belonging to its side: "800x6e2" is 800 wide and 6 *
        // 100 = 600 high.
        const char* text;
        int width, height;
    };

    // A side in scientific notation passes the range check as the number it is, and is drawn at that size.
    for (const auto& c : { SizeCase{ "1e3x420", 1000, 420 }, SizeCase{ "800x6e2", 800, 600 } })
    {
        // A new folder for each size, so a plot left by the previous one cannot be mistaken for
        // this one's.
        Scratch scratch;
        const auto plot = scratch / "plot.png";
        const auto outcome = runWith (
            { "-o", (scratch / "out.wav").getFullPathName(), "--plot", plot.getFullPathName(), "--plot-size", c.text });
        ASSERT_EQ (outcome.code, 0) << c.text << ": " << outcome.err;

        const auto image = juce::ImageFileFormat::loadFrom (plot);
        ASSERT_TRUE (image.isValid()) << c.text << ": the plot does not decode";
        EXPECT_EQ (image.getWidth(), c.width) << "--plot-size " << c.text << " drew a plot of another width";
        EXPECT_EQ (image.getHeight(), c.height) << "--plot-size " << c.text << " drew a plot of another height";
    }
}
} // namespace
