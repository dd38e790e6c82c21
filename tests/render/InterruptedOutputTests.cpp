#include "RenderTestHelpers.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace
{
using namespace kavrel::render::test;

constexpr const char* olderAudio = "the user's older output";
constexpr const char* olderPlot = "the user's older plot";

/** An older output and plot in a folder, which a render that does not finish must leave as they were. */
struct OlderOutputs
{
    OlderOutputs (const juce::File& folder, const juce::String& extension, bool exist = true)
        : output (folder.getChildFile ("out." + extension)), plot (folder.getChildFile ("out.png")), existed (exist)
    {
        if (existed)
        {
            EXPECT_TRUE (output.replaceWithText (olderAudio));
            EXPECT_TRUE (plot.replaceWithText (olderPlot));
        }
    }

    void expectUntouched (const juce::String& what) const
    {
        if (!existed)
        {
            EXPECT_FALSE (output.exists()) << what << " left an output";
            EXPECT_FALSE (plot.exists()) << what << " left a plot";
            return;
        }

        EXPECT_EQ (output.loadFileAsString(), olderAudio) << what << " replaced the older output";
        EXPECT_EQ (plot.loadFileAsString(), olderPlot) << what << " replaced the older plot";
    }

    juce::File output, plot;
    bool existed;
};

/** Plots this large take a while to draw and encode, a window in which the audio's temporary file
    is complete and waiting for the plot. */
const juce::StringArray slowPlot{ "--plot-size", "4000x3000" };

/** The renderer's own program under a file-size limit of `bytes` (prlimit, from util-linux), as a
    shell would run it: what it printed and its exit code. */
ToolRun runUnderFileSizeLimit (juce::int64 bytes, const juce::StringArray& arguments)
{
    juce::StringArray command{ "prlimit", "--fsize=" + juce::String (bytes), KAVREL_RENDER_PROGRAM };
    command.addArray (arguments);
    const auto limited = runTool (command);
    EXPECT_TRUE (limited.ran) << "prlimit (Debian package util-linux) is needed to run the renderer under a "
                                 "file-size limit";
    return limited;
}

//==============================================================================
struct InterruptCase
{
    const char* name;
    int signalNumber;
    int secondSignal; // sent just after the first, while it is being handled; 0: none
    bool olderFiles; // an output and a plot from an earlier render are there to be kept
};

const InterruptCase interruptCases[] = {
    { "CtrlC", SIGINT, 0, true },
    { "Terminated", SIGTERM, 0, true },
    { "HungUp", SIGHUP, 0, true },
    { "CtrlCTwice", SIGINT, SIGINT, true },
    { "CtrlCThenTerminated", SIGINT, SIGTERM, true },
    { "CtrlCWithNothingToKeep", SIGINT, 0, false },
};

/** The program started on its own, as a shell starts it. */
pid_t startProgram (const juce::StringArray& arguments)
{
    std::vector<std::string> storage;

    for (const auto& argument : arguments)
        storage.push_back (argument.toStdString());

    std::vector<char*> argv;

    for (auto& argument : storage)
        argv.push_back (argument.data());

    argv.push_back (nullptr);
    pid_t child = 0;
    return ::posix_spawn (&child, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? child : -1;
}

class InterruptedRender : public ::testing::TestWithParam<InterruptCase>
{
protected:
    Scratch scratch;
};

TEST_P (InterruptedRender, LeavesNoTemporaryFileAndEndsAsTheSignalSays)
{
    const auto& c = GetParam();
    const auto input = scratch / "in.wav";
    writeWav (input, shortSignal (10.0, 1).samples, 48000.0, 16);
    const OlderOutputs older (scratch.folder, "wav", c.olderFiles);
    const auto before = namesIn (scratch.folder);

    juce::StringArray arguments{ KAVREL_RENDER_PROGRAM,
                                 input.getFullPathName(),
                                 "-o",
                                 older.output.getFullPathName(),
                                 "--plot",
                                 older.plot.getFullPathName(),
                                 "--quiet" };
    arguments.addArray (slowPlot);
    const auto child = startProgram (arguments);
    ASSERT_GT (child, 0) << "cannot start " << KAVREL_RENDER_PROGRAM;

    // The write phase has begun once a temporary file sits beside the output.
    auto status = 0;
    auto ended = false;
    auto seen = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (30);

    while (!seen && !ended && std::chrono::steady_clock::now() < giveUp)
    {
        const auto names = namesIn (scratch.folder);
        seen =
            std::any_of (names.begin(), names.end(), [] (const juce::String& name) { return name.contains ("_temp"); });
        ended = !seen && ::waitpid (child, &status, WNOHANG) == child;
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    if (!ended)
        ::kill (child, c.signalNumber);

    if (!ended && c.secondSignal != 0)
    {
        std::this_thread::sleep_for (std::chrono::microseconds (50));
        ::kill (child, c.secondSignal);
    }

    if (!ended)
        ::waitpid (child, &status, 0);

    ASSERT_TRUE (seen) << "the render " << (ended ? "ended" : "took 30 s") << " before its temporary file was seen";
    ASSERT_TRUE (WIFSIGNALED (status)) << "the render did not end by the signal (exit code "
                                       << (WIFEXITED (status) ? WEXITSTATUS (status) : -1) << ")";
    EXPECT_EQ (WTERMSIG (status), c.signalNumber)
        << "the shell reports " << 128 + WTERMSIG (status) << " rather than " << 128 + c.signalNumber;
    EXPECT_EQ (namesIn (scratch.folder), before) << "the interrupted render left files behind or took some away";
    older.expectUntouched ("an interrupted render");
}

INSTANTIATE_TEST_SUITE_P (Render, InterruptedRender, ::testing::ValuesIn (interruptCases), nameOf<InterruptCase>);

//==============================================================================
struct FullDiskCase
{
    const char* name;
    const char* extension;
    int bits;
    bool lastByte; // the limit refuses the last byte of the file; otherwise it falls at 64 kB
};

const FullDiskCase fullDiskCases[] = {
    { "Wav16", "wav", 16, false },          { "Wav24", "wav", 24, false },
    { "WavFloat", "wav", 32, false },       { "Aiff16", "aiff", 16, false },
    { "Aiff24", "aiff", 24, false },        { "Flac16", "flac", 16, false },
    { "Flac24", "flac", 24, false },        { "Wav16LastByte", "wav", 16, true },
    { "Wav24LastByte", "wav", 24, true },   { "WavFloatLastByte", "wav", 32, true },
    { "Aiff16LastByte", "aiff", 16, true }, { "Aiff24LastByte", "aiff", 24, true },
    { "Flac16LastByte", "flac", 16, true }, { "Flac24LastByte", "flac", 24, true },
};

class FullDisk : public ::testing::TestWithParam<FullDiskCase>
{
protected:
    Scratch scratch;
};

// A file-size limit refuses a write as a full disk does, and needs no root: the same calls fail,
// with EFBIG ("File too large") in place of ENOSPC ("No space left on device").
TEST_P (FullDisk, NamesTheSystemsReasonAndChangesNothing)
{
    const auto& c = GetParam();
    const auto folder = scratch / "disk";
    ASSERT_TRUE (kavrel::createFolder (folder));
    const OlderOutputs older (folder, c.extension);
    const auto before = namesIn (folder);
    const juce::StringArray arguments{ "-o",     older.output.getFullPathName(), "--plot", older.plot.getFullPathName(),
                                       "--bits", juce::String (c.bits),          "--quiet" };

    // The four seconds of the demo chord take more than 64 kB in every format.
    auto limit = juce::int64{ 64 * 1024 };

    if (c.lastByte)
    {
        const auto whole = scratch / (juce::String ("whole.") + c.extension);
        ASSERT_EQ (runWith ({ "-o", whole.getFullPathName(), "--bits", juce::String (c.bits), "--quiet" }).code, 0);
        limit = whole.getSize() - 1;
    }

    const auto limited = runUnderFileSizeLimit (limit, arguments);

    EXPECT_EQ (limited.exitCode, 1) << textOf (limited);
    EXPECT_TRUE (textOf (limited).contains ("cannot write '" + older.output.getFullPathName()
                                            + "': " + juce::String (std::strerror (EFBIG))))
        << "the system's reason is not named:\n"
        << textOf (limited);
    EXPECT_EQ (namesIn (folder), before) << "a failed write left a temporary file behind";
    older.expectUntouched ("a failed write");
}

INSTANTIATE_TEST_SUITE_P (Render, FullDisk, ::testing::ValuesIn (fullDiskCases), nameOf<FullDiskCase>);

//==============================================================================
TEST (RenderOutputs, APlotThatCannotBeWrittenKeepsTheOlderAudioToo)
{
    const Scratch scratch;
    const auto input = scratch / "in.wav";
    writeWav (input, shortSignal (0.5, 1).samples, 48000.0);
    const auto argumentsFor = [&] (const juce::File& output, const juce::File& plot)
    {
        juce::StringArray arguments{ input.getFullPathName(), "-o",     output.getFullPathName(), "--plot",
                                     plot.getFullPathName(),  "--quiet" };
        arguments.addArray (slowPlot);
        return arguments;
    };

    // Rendered once without a limit, to find one that the audio fits to the byte and the plot does not.
    const auto wholeAudio = scratch / "whole.wav";
    const auto wholePlot = scratch / "whole.png";
    ASSERT_EQ (runWith (argumentsFor (wholeAudio, wholePlot)).code, 0);
    ASSERT_GT (wholePlot.getSize(), wholeAudio.getSize())
        << "the plot is not the larger file, so the case tests nothing";

    const auto folder = scratch / "disk";
    ASSERT_TRUE (kavrel::createFolder (folder));
    const OlderOutputs older (folder, "wav");
    const auto before = namesIn (folder);
    const auto limited = runUnderFileSizeLimit (wholeAudio.getSize(), argumentsFor (older.output, older.plot));

    EXPECT_EQ (limited.exitCode, 1) << textOf (limited);
    EXPECT_TRUE (textOf (limited).contains ("cannot write the plot '" + older.plot.getFullPathName()
                                            + "': " + juce::String (std::strerror (EFBIG))))
        << "the system's reason is not named as the cause of the failed plot:\n"
        << textOf (limited);
    EXPECT_EQ (namesIn (folder), before) << "the failed render left a temporary file behind";
    older.expectUntouched ("a render whose plot failed");
}
} // namespace
