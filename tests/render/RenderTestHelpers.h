#pragma once

#include "Render.h"
#include "presets/UserPresetStore.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

/** What the renderer's suites share: a scratch folder, WAV files in and out, and run() in-process. */
namespace kavrel::render::test
{
using kavrel::render::run;

/** A folder of its own for every test, removed afterwards. */
struct Scratch
{
    Scratch()
    {
        // ctest runs the cases as separate processes at once: each takes a name no other can pick.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("kavrel-render-tests")
                     .getChildFile (juce::String (::getpid()) + "-"
                                    + juce::String::toHexString (juce::Random().nextInt64()));
        EXPECT_TRUE (kavrel::createFolder (folder)) << "no scratch folder " << folder.getFullPathName();
    }

    ~Scratch() { folder.deleteRecursively(); }

    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }

    juce::File folder;
};

/** Writes `samples` as a file of `format` with `bits` per sample, through JUCE's own writer. */
inline void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate,
                        juce::AudioFormat& format, int bits)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr) << file.getFullPathName();

    std::unique_ptr<juce::OutputStream> owned (stream.release());
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        owned.get(), sampleRate, static_cast<unsigned int> (samples.getNumChannels()), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    owned.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
}

inline void writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, int bits = 32)
{
    juce::WavAudioFormat wav;
    writeAudio (file, samples, sampleRate, wav, bits);
}

inline kavrel::render::Audio readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    kavrel::render::Audio audio;

    if (reader == nullptr)
        return audio;

    audio.sampleRate = reader->sampleRate;
    audio.samples.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&audio.samples, 0, audio.samples.getNumSamples(), 0, true, true);
    return audio;
}

struct Outcome
{
    int code;
    std::string out, err;
};

inline Outcome runWith (const juce::StringArray& arguments)
{
    std::ostringstream out, err;
    const auto code = run (arguments, out, err);
    return { code, out.str(), err.str() };
}

/** The demo chord cut to a length a test can afford, as mono or stereo. */
inline kavrel::render::Audio shortSignal (double seconds, int channels, double sampleRate = 48000.0)
{
    auto audio = kavrel::render::demoSignal (sampleRate, seconds);

    if (channels == 1)
        audio.samples.setSize (1, audio.samples.getNumSamples(), true);

    return audio;
}

/** A command line as a shell splits it: at spaces, a "quoted text" one argument. */
inline juce::StringArray argumentsOf (const juce::String& text)
{
    juce::StringArray arguments;
    arguments.addTokens (text, " ", "\"");
    arguments.removeEmptyStrings();

    for (auto& argument : arguments)
        argument = argument.unquoted();

    return arguments;
}

/** Runs a program to its end and returns what it printed on stdout and stderr, or nothing when it
    cannot be started or does not finish in time. */
struct ToolRun
{
    bool ran = false;
    int exitCode = -1;
    juce::MemoryBlock output; // stdout and stderr, as the child process reads them together
};

inline ToolRun runTool (const juce::StringArray& command)
{
    ToolRun result;
    juce::ChildProcess process;

    if (!process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;

    juce::MemoryOutputStream printed (result.output, false);

    for (;;)
    {
        char buffer[65536];
        const auto count = process.readProcessOutput (buffer, sizeof (buffer));

        if (count <= 0)
            break;

        printed.write (buffer, static_cast<size_t> (count));
    }

    printed.flush();
    result.ran = process.waitForProcessToFinish (60000);
    result.exitCode = static_cast<int> (process.getExitCode());
    return result;
}

inline juce::String textOf (const ToolRun& run) { return run.output.toString(); }

/** One field soxi reads in a file's header ("-r" its rate, "-s" its frames, "-t" its type...), as
    soxi prints it. -V0 keeps sox's warnings about a damaged file out of the text. */
inline juce::String soxiField (const char* option, const juce::File& file)
{
    const auto info = runTool ({ "soxi", "-V0", option, file.getFullPathName() });
    EXPECT_TRUE (info.ran) << "soxi (Debian package sox) is needed to read the files with an outside reader";
    return textOf (info).trim();
}

/** The names of the files and folders in a folder: what a user sees there, temporary files included. */
inline std::set<juce::String> namesIn (const juce::File& folder)
{
    std::set<juce::String> names;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.insert (entry.getFile().getFileName());

    return names;
}

template <typename Case>
std::string nameOf (const ::testing::TestParamInfo<Case>& testInfo)
{
    return testInfo.param.name;
}

} // namespace kavrel::render::test
