/*
 * Runs the renderer with several inputs or several presets at once and checks the exit code, the
 * printed text and the files left behind. Each test writes its inputs into in/ under its fixture's
 * scratch folder, passes a command line to runWith, then inspects a separate output folder. Where
 * the audio itself matters, a batch's output is compared with a single-file render of the same
 * input, or with the same batch under another job count. One table feeds a single run that mixes
 * good and bad inputs; the other gives each command line a test of its own.
 */
#include "RenderTestHelpers.h"

#include "presets/FactoryBank.h"
#include "presets/UserPresetStore.h"

#include <cmath>
#include <set>

// The product's own types.
using kavrel::PresetManager;
using kavrel::UserPresetStore;

namespace
{
using namespace kavrel::render::test;

// Lets a path be built one folder at a time, as in scratch / "in" / name.
juce::File operator/ (const juce::File& folder, const juce::String& name) { return folder.getChildFile (name); }

/** The largest difference between two renders, sample by sample; infinite when their shapes differ. */
float largestDifference (const kavrel::render::Audio& a, const kavrel::render::Audio& b)
{
    // The shapes must match before the loop runs, because it takes its bounds from a alone and
    // reads b at the same positions. Infinity is above whatever tolerance a caller allows, so a
    // wrong length or channel count fails the same check as wrong audio.
    if (a.samples.getNumChannels() != b.samples.getNumChannels()
        || a.samples.getNumSamples() != b.samples.getNumSamples())
        return INFINITY;

    auto largest = 0.0f;

    for (auto ch = 0; ch < a.samples.getNumChannels(); ++ch)
        for (auto i = 0; i < a.samples.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.samples.getSample (ch, i) - b.samples.getSample (ch, i)));

    return largest;
}

//==============================================================================
/** One input of a batch and what the batch must make of it. */
struct BatchInput
{
    // Also the name expected in the output folder, since a batch without --format keeps each
    // input's file name.
    const char* name;
    const char* type; // the format it is written in; nullptr: random bytes; "" : no file at all
    // Zero, like the rate, in the rows for which no audio is written.
    int bits, channels;
    double sampleRate;
    const char* failure; // in the summary for an input that fails; nullptr for one that renders
};

// Four rows render and three fail, and the test spells that out as "Rendered 4 of 7 files", so
// adding a row means changing that text too. The ogg row is written as real audio: its failure is
// about the type of the output, not about reading the input.
const BatchInput batchInputs[] = {
    { "loop16.wav", "wav", 16, 2, 48000.0, nullptr },
    { "loopFloat.wav", "wav", 32, 1, 44100.0, nullptr },
    { "loop24.aiff", "aiff", 24, 2, 96000.0, nullptr },
    { "loop16.flac", "flac", 16, 1, 48000.0, nullptr },
    { "noise.wav", nullptr, 0, 0, 0.0, "is not an audio file Kavrel can read" },
    { "missing.wav", "", 0, 0, 0.0, "does not exist" },
    { "loop.ogg", "ogg", 32, 2, 44100.0, "its type cannot be written ('loop.ogg'): give --format" },
};

// Any name not matched above the last return gives WAV, which is how "wav" itself is served.
std::unique_ptr<juce::AudioFormat> formatNamed (const juce::String& type)
{
    if (type == "aiff")
        return std::make_unique<juce::AiffAudioFormat>();

    if (type == "flac")
        return std::make_unique<juce::FlacAudioFormat>();

    if (type == "ogg")
        return std::make_unique<juce::OggVorbisAudioFormat>();

    return std::make_unique<juce::WavAudioFormat>();
}

// googletest builds a new fixture object for each test, so no test sees files that another one
// wrote.
class RenderBatch : public ::testing::Test
{
protected:
    /** Writes every input of the table into in/ and returns their paths as arguments. */
    juce::StringArray writeInputs()
    {
        juce::StringArray paths;
        EXPECT_TRUE (kavrel::createFolder (scratch / "in"));

        for (const auto& input : batchInputs)
        {
            const auto file = scratch / "in" / input.name;
            // Added before anything is written, so that missing.wav still reaches the command line
            // although no file is made for it.
            paths.add (file.getFullPathName());

            // Null and "" mean different things here, so null is tested first. The empty type then
            // matches neither branch, and the file stays absent.
            if (input.type == nullptr)
                file.replaceWithText ("RIFF, but then nothing an audio reader knows");
            else if (juce::String (input.type).isNotEmpty())
                writeAudio (file, shortSignal (0.4, input.channels, input.sampleRate).samples, input.sampleRate,
                            *formatNamed (input.type), input.bits);
        }

        return paths;
    }

    /** A short stereo loop in in/, for the batches that need only one. */
    juce::File oneLoop (const juce::String& name = "loop.wav")
    {
        // Runs again on every call, six times in the job-count test, so createFolder has to report
        // success for a folder that already exists.
        EXPECT_TRUE (kavrel::createFolder (scratch / "in"));
        const auto file = scratch / "in" / name;
        writeWav (file, shortSignal (0.25, 2).samples, 48000.0);
        return file;
    }

    Scratch scratch;
};

TEST_F (RenderBatch, RendersEveryGoodInputInItsOwnTypeAndSizeAndReportsEachBadOne)
{
    auto arguments = writeInputs();
    // Three jobs for seven inputs, so good and bad files share the workers and a failure must not
    // stop the files after it.
    arguments.addArray ({ "-o", (scratch / "gated").getFullPathName() + "/", "--preset", "Hard Stab", "--jobs", "3" });
    const auto outcome = runWith (arguments);

    EXPECT_EQ (outcome.code, 1) << "a batch with failed files must not report success";
    EXPECT_NE (outcome.out.find ("Rendered 4 of 7 files"), std::string::npos)
        << "the summary does not count the rendered files:\n"
        << outcome.out;
    EXPECT_EQ (outcome.err.find ("rendering:"), std::string::npos)
        << "progress went to stderr that is not a terminal:\n"
        << outcome.err;

    // Collects only the inputs that render; the comparison at the end then also catches leftovers
    // that no row accounts for.
    std::set<juce::String> expectedNames;

    for (const auto& input : batchInputs)
    {
        SCOPED_TRACE (input.name);
        const auto output = scratch / "gated" / input.name;

        if (input.failure != nullptr)
        {
            EXPECT_NE (outcome.err.find (juce::String (input.name + juce::String (" failed: ")).toStdString()),
                       std::string::npos)
                << "the summary does not name the failed input:\n"
                << outcome.err;
            EXPECT_NE (outcome.err.find (input.failure), std::string::npos) << "the summary does not give the reason:\n"
                                                                            << outcome.err;
            EXPECT_FALSE (output.exists()) << "a failed input left an output";
            continue;
        }

        expectedNames.insert (input.name);
        EXPECT_EQ (soxiField ("-t", output), juce::String (input.type)) << "the output is not in its input's type";
        EXPECT_EQ (soxiField ("-b", output), juce::String (input.bits)) << "the output changed the sample size";
        EXPECT_EQ (soxiField ("-c", output), juce::String (input.channels)) << "the output changed the channels";
        EXPECT_EQ (soxiField ("-r", output), juce::String (juce::roundToInt (input.sampleRate)))
            << "the output changed the rate";

        // The same input alone, through the single-file path, as floats: the batch output holds that.
        const auto single = scratch / (juce::String ("single-") + input.name + ".wav");
        // An assertion rather than an expectation, because the comparison below needs this file to
        // read.
        ASSERT_EQ (runWith ({ (scratch / "in" / input.name).getFullPathName(), "-o", single.getFullPathName(),
                              "--preset", "Hard Stab", "-q" })
                       .code,
                   0);
        // One step of the output's sample size over the range -1 to 1: 2 / 65536, about 3.1e-5,
        // for 16 bits and 2 / 16777216, about 1.2e-7, for 24. The 32-bit case is kept apart
        // because 1 << 32 does not fit an int; its files hold floats, so only a tiny difference is
        // allowed.
        const auto step = input.bits == 32 ? 1.0e-6f : 2.0f / static_cast<float> (1 << input.bits);
        EXPECT_LE (largestDifference (readAudio (output), readAudio (single)), step)
            << "the batch gated the file otherwise than a render of it alone";
    }

    EXPECT_EQ (namesIn (scratch / "gated"), expectedNames) << "the folder holds other files than the outputs";
}

TEST_F (RenderBatch, EveryPresetWritesOneSafelyNamedFilePerPresetGatedLikeThatPreset)
{
    const auto loop = oneLoop();
    const auto folder = scratch / "every";
    const auto outcome = runWith ({ loop.getFullPathName(), "--every-preset", "-o", folder.getFullPathName(), "-q" });
    ASSERT_EQ (outcome.code, 0) << outcome.err;

    const auto& bank = PresetManager::factory();
    std::set<juce::String> expectedNames;

    for (size_t i = 0; i < bank.size(); ++i)
    {
        SCOPED_TRACE (bank[i].name);
        const auto name = UserPresetStore::fileNameFor (bank[i].name) + ".wav";
        expectedNames.insert (name);
        EXPECT_FALSE (name.containsChar ('/')) << "a preset's name made a path, not a file name";

        // Overwritten on each turn, and kept outside the folder under test so that it does not
        // show up in the final list of names.
        const auto single = scratch / "single.wav";
        // The preset is chosen by its index in the bank, while the batch's file is found by the
        // preset's name, so a file saved under the wrong preset's name shows up as a difference.
        ASSERT_EQ (
            runWith ({ loop.getFullPathName(), "-o", single.getFullPathName(), "--preset", juce::String (i), "-q" })
                .code,
            0);
        EXPECT_TRUE (single.hasIdenticalContentTo (folder / name))
            << "the file named after the preset is not that preset's render";
    }

    // The set drops duplicates, so two presets mapped to one file name leave it smaller than the
    // bank.
    EXPECT_EQ (expectedNames.size(), bank.size()) << "two presets' files share a name";
    EXPECT_EQ (namesIn (folder), expectedNames) << "the folder holds other files than one per preset";
}

TEST_F (RenderBatch, OneJobAndManyJobsWriteTheSameFiles)
{
    juce::StringArray loops;

    for (auto n = 0; n < 6; ++n)
        loops.add (oneLoop ("loop" + juce::String (n) + ".wav").getFullPathName());

    for (const auto* jobs : { "1", "6" })
    {
        // A fresh copy for each pass, so the second run does not inherit the first one's folder
        // and job count.
        auto arguments = loops;
        arguments.addArray ({ "-o", (scratch / (juce::String ("jobs") + jobs)).getFullPathName() + "/", "--jobs", jobs,
                              "--preset", "Psy Gallop", "-q" });
        ASSERT_EQ (runWith (arguments).code, 0);
    }

    // The loop below walks only the first folder's names; this check is what notices a file
    // missing from it or extra in the other.
    EXPECT_EQ (namesIn (scratch / "jobs1"), namesIn (scratch / "jobs6"));

    for (const auto& name : namesIn (scratch / "jobs1"))
        EXPECT_TRUE ((scratch / "jobs1" / name).hasIdenticalContentTo (scratch / "jobs6" / name))
            << name << " differs between one job and six";
}

TEST_F (RenderBatch, FlacAboveItsHighestRateIsRefusedBeforeTheRenderAsASingleRenderRefusesIt)
{
    EXPECT_TRUE (kavrel::createFolder (scratch / "in"));
    const auto input = scratch / "in" / "fast.wav";
    // 768000 Hz is a rate the renderer accepts, so the refusal can come only from FLAC's lower
    // limit of 655350 Hz.
    writeWav (input, shortSignal (0.1, 1, 768000.0).samples, 768000.0);
    const auto output = scratch / "out" / "fast.flac";

    const auto outcome = runWith (
        { input.getFullPathName(), "-o", (scratch / "out").getFullPathName() + "/", "--format", "flac", "-q" });

    EXPECT_EQ (outcome.code, 1) << outcome.err;
    // The batch's own "failed:" prefix is followed by the reason, which names the full path of the
    // output rather than the input.
    const auto reason = "fast.wav failed: FLAC files hold sample rates up to 655350 Hz, and the audio is at 768000 Hz; "
                        "write '"
                        + output.getFullPathName().toStdString() + "' as WAV or AIFF";
    EXPECT_NE (outcome.err.find (reason), std::string::npos) << "missing '" << reason << "' in:\n" << outcome.err;
    EXPECT_FALSE (output.exists()) << "a FLAC file was left";
}

//==============================================================================
struct BatchCommandCase
{
    const char* name;
    const char* arguments; // "{in}" is a short loop in in/, "{dir}" the scratch folder
    // 2 where the command line itself is refused, 1 where the run or one of its files fails, 0
    // where everything renders.
    int exitCode;
    const char* message; // in what the program printed, with "{in}" and "{dir}" as in the arguments
    const char* made = nullptr; // a file the batch must have written, relative to {dir}; none: no out/
};

// Giving {in} twice makes two inputs that want the same output name, so a batch that does start
// renders 1 of 2 and exits with 1. In SameNameInAnotherType loop.flac is never created, yet the
// clash is the reason expected, so names must be compared before the input is looked for. The line
// breaks inside the UnknownPresetOnce and MissingStateOnce messages pin what follows the reason.
// "Rendered 43 of 43" depends on the size of the factory bank.
const BatchCommandCase batchCommandCases[] = {
    { "ManyInputsIntoAFile", "{in} {in} -o {dir}/gated.wav", 2, "2 inputs need an output folder" },
    { "OutputFolderIsAFile", "{in} {in} -o {in}", 2, "is a file; a batch writes into a folder" },
    { "EveryPresetOfTwoInputs", "{in} {in} --every-preset -o {dir}/every/", 2, "--every-preset renders one input" },
    { "EveryPresetWithAPreset", "{in} --every-preset --preset 3 -o {dir}/every/", 2, "cannot go together" },
    { "PlotInABatch", "{in} -o {dir}/out/ --plot {dir}/p.png", 2, "--plot draws a single render" },
    { "FormatForOneFile", "{in} -o {dir}/one.wav --format flac", 2, "--format is for a batch" },
    { "FlacFormatCannotHoldFloats", "{in} -o {dir}/out/ --format flac --bits 32", 2, "FLAC files cannot hold 32-bit" },
    { "NoJobs", "{in} -o {dir}/out/ --jobs 0", 2, "--jobs: 0 is out of range (1 to 64)" },
    { "UnknownPresetOnce", "{in} {in} -o {dir}/out/ --preset Nope", 2,
      "kavrel-render: unknown preset 'Nope': not a factory preset nor a user preset (--list-presets shows them)\nTry" },
    { "MissingStateOnce", "{in} {in} -o {dir}/out/ --state {dir}/none.state", 1,
      "kavrel-render: state file '{dir}/none.state' does not exist\n" },
    { "FolderInAMissingFolder", "{in} -o {dir}/no/such/", 1, "for the output folder does not exist" },
    { "OneInputIntoAFolder", "{in} -o {dir}/out/", 0, "Rendered 1 of 1 files", "out/loop.wav" },
    { "OneInputIntoAFolderWithoutSlash", "{in} -o {dir}", 2, "must end in .wav, .aiff or .flac" },
    { "ManyInputsIntoAFolderWithoutSlash", "{in} {in} -o {dir}", 1, "Rendered 1 of 2", "loop.wav" },
    { "FormatChangesTheType", "{in} -o {dir}/out/ --format aiff", 0, "Rendered 1 of 1", "out/loop.aiff" },
    { "SameNameTwice", "{in} {dir}/in/../in/loop.wav -o {dir}/out/", 1, "is already the output of '{in}'",
      "out/loop.wav" },
    { "SameNameInAnotherType", "{in} {dir}/in/loop.flac -o {dir}/out/ --format wav", 1,
      "loop.flac failed: its output 'loop.wav' is already the output of '{in}'", "out/loop.wav" },
    { "OutputWouldBeTheInput", "{in} -o {dir}/in/", 1, "is the input file" },
    { "EveryPresetOfTheDemo", "--every-preset -o {dir}/demo/", 0, "Rendered 43 of 43", "demo/Stutter 132.wav" },
};

// Takes WithParamInterface rather than TestWithParam, since RenderBatch already derives from
// ::testing::Test and a second copy of that base would be ambiguous.
class RenderBatchCommand : public RenderBatch, public ::testing::WithParamInterface<BatchCommandCase>
{
};

TEST_P (RenderBatchCommand, ExitsWithItsCodeAndSaysWhy)
{
    const auto& c = GetParam();
    const auto loop = oneLoop();
    // Applied to the expected message as well as the arguments, because the program prints real
    // paths that differ with the scratch folder.
    const auto withPaths = [&] (const char* text)
    {
        return juce::String (text)
            .replace ("{in}", loop.getFullPathName())
            .replace ("{dir}", scratch.folder.getFullPathName());
    };
    const auto outcome = runWith (argumentsOf (withPaths (c.arguments)));
    const auto message = withPaths (c.message).toStdString();

    EXPECT_EQ (outcome.code, c.exitCode) << outcome.out << outcome.err;
    // Both streams are searched together, since the rendered count goes to stdout and the reasons
    // for failures to stderr.
    EXPECT_NE ((outcome.out + outcome.err).find (message), std::string::npos) << "missing '" << message << "' in:\n"
                                                                              << outcome.out << outcome.err;

    if (c.made != nullptr)
    {
        EXPECT_TRUE ((scratch / c.made).existsAsFile()) << c.made << " was not written";
    }
    else
    {
        EXPECT_FALSE ((scratch / "out").exists()) << "a batch refused as a whole still made its output folder";
    }

    // Holds for every row, including the one whose output folder is in/ itself: nothing may be
    // added beside the input, and the input must still be there.
    EXPECT_EQ (namesIn (scratch / "in"), std::set<juce::String>{ "loop.wav" }) << "the input's folder changed";
}

INSTANTIATE_TEST_SUITE_P (Table, RenderBatchCommand, ::testing::ValuesIn (batchCommandCases), nameOf<BatchCommandCase>);
} // namespace
