#include "AudioFiles.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel::render
{
namespace
{
constexpr int maxChannels = 2;

/** Same file, whatever the spelling: the same path after resolving links, or the same inode. */
bool isSameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;

    struct stat statA
    {
    }, statB{};

    if (::stat (a.getFullPathName().toRawUTF8(), &statA) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &statB) == 0)
        return statA.st_dev == statB.st_dev && statA.st_ino == statB.st_ino;

    // A file that does not exist yet can still name an existing one through a linked folder.
    const auto resolvedParent = [] (const juce::File& file)
    {
        char* resolved = ::realpath (file.getParentDirectory().getFullPathName().toRawUTF8(), nullptr);

        if (resolved == nullptr)
            return file;

        const auto result = juce::File (juce::String::fromUTF8 (resolved)).getChildFile (file.getFileName());
        std::free (resolved);
        return result;
    };

    return resolvedParent (a) == resolvedParent (b);
}
} // namespace

//==============================================================================
Audio demoSignal (double sampleRate, double seconds)
{
    // A minor chord, A2 to E4, each voice a few harmonics of a soft saw, the right channel detuned
    // a little so that the stereo image is not a single point.
    constexpr std::array<double, 5> voices{ 110.0, 220.0, 261.63, 329.63, 440.0 };
    constexpr int numHarmonics = 6;
    constexpr double level = 0.07;
    constexpr double fadeSeconds = 0.02;

    Audio audio;
    audio.sampleRate = sampleRate;
    const auto length = static_cast<int> (std::lround (sampleRate * seconds));
    audio.samples.setSize (2, length);

    for (auto channel = 0; channel < 2; ++channel)
    {
        const auto detune = channel == 0 ? 1.0 : 1.0015;
        auto* samples = audio.samples.getWritePointer (channel);

        for (auto i = 0; i < length; ++i)
        {
            const auto t = i / sampleRate;
            double value = 0.0;

            for (const auto frequency : voices)
                for (auto h = 1; h <= numHarmonics; ++h)
                    value += std::sin (juce::MathConstants<double>::twoPi * frequency * detune * h * t) / h;

            // Short fades keep the ends of the file from clicking, which would look like gating.
            const auto fade = juce::jmin (1.0, t / fadeSeconds, (seconds - t) / fadeSeconds);
            samples[i] = static_cast<float> (value * level * juce::jmax (0.0, fade));
        }
    }

    return audio;
}

bool readInput (const juce::File& file, Audio& audio, juce::String& error)
{
    if (!file.existsAsFile() || ::access (file.getFullPathName().toRawUTF8(), R_OK) != 0)
    {
        error = describeMissing (file, "input");
        return false;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
    {
        error = "input '" + file.getFullPathName() + "' is not an audio file Kavrel can read ("
                + formats.getWildcardForAllFormats() + ")";
        return false;
    }

    const auto numChannels = static_cast<int> (reader->numChannels);

    if (numChannels < 1 || numChannels > maxChannels)
    {
        error = "input '" + file.getFullPathName() + "' has " + juce::String (numChannels)
                + " channels; Kavrel gates mono or stereo audio";
        return false;
    }

    if (reader->lengthInSamples <= 0 || reader->sampleRate <= 0.0)
    {
        error = "input '" + file.getFullPathName() + "' holds no audio";
        return false;
    }

    if (reader->lengthInSamples > std::numeric_limits<int>::max())
    {
        error = "input '" + file.getFullPathName() + "' is too long to render in one go";
        return false;
    }

    const auto length = static_cast<int> (reader->lengthInSamples);
    audio.sampleRate = reader->sampleRate;
    audio.samples.setSize (numChannels, length);

    if (!reader->read (&audio.samples, 0, length, 0, true, numChannels > 1))
    {
        error = "input '" + file.getFullPathName() + "' could not be read to its end";
        return false;
    }

    return true;
}

std::unique_ptr<juce::AudioFormat> formatForOutput (const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();

    if (extension == ".wav")
        return std::make_unique<juce::WavAudioFormat>();

    if (extension == ".aif" || extension == ".aiff")
        return std::make_unique<juce::AiffAudioFormat>();

    if (extension == ".flac")
        return std::make_unique<juce::FlacAudioFormat>();

    return nullptr;
}

bool writeOutput (const juce::File& file, const Audio& audio, int requestedBits, juce::String& error)
{
    const auto format = formatForOutput (file);
    const auto possible = format->getPossibleBitDepths();
    // The command line has checked a requested size against the format already.
    const auto bits = requestedBits != 0 ? requestedBits : possible.getLast();

    // Written beside the target and moved over it at the end, so a failed render leaves an old file whole.
    juce::TemporaryFile temporary (file);
    auto stream = temporary.getFile().createOutputStream();

    if (stream == nullptr)
    {
        error = "cannot write '" + file.getFullPathName() + "'";
        return false;
    }

    std::unique_ptr<juce::OutputStream> streamForWriter (stream.release());
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (streamForWriter.get(), audio.sampleRate,
                                 static_cast<unsigned int> (audio.samples.getNumChannels()), bits, {}, 0));

    if (writer == nullptr)
    {
        error = "cannot write " + format->getFormatName() + " at " + juce::String (audio.sampleRate) + " Hz to '"
                + file.getFullPathName() + "'";
        return false;
    }

    // The writer owns the stream from here on.
    streamForWriter.release();

    const auto written = writer->writeFromAudioSampleBuffer (audio.samples, 0, audio.samples.getNumSamples());

    if (!written || !writer->flush())
    {
        error = "cannot write '" + file.getFullPathName() + "' (disk full?)";
        return false;
    }

    // The writer finishes the header when it goes away.
    writer.reset();

    if (!temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot replace '" + file.getFullPathName() + "'";
        return false;
    }

    return true;
}

//==============================================================================
juce::String overwriteDanger (const juce::File& input, const juce::File& output, const juce::File& plot)
{
    const auto hasInput = input != juce::File();
    const auto hasPlot = plot != juce::File();

    if (hasInput && isSameFile (input, output))
        return "the output '" + output.getFullPathName() + "' is the input file; choose another name";

    if (hasInput && hasPlot && isSameFile (input, plot))
        return "the plot '" + plot.getFullPathName() + "' is the input file; choose another name";

    if (hasPlot && isSameFile (output, plot))
        return "the plot and the output are the same file";

    return {};
}

juce::String describeMissing (const juce::File& file, const juce::String& what)
{
    if (file.isDirectory())
        return what + " '" + file.getFullPathName() + "' is a folder, not a file";

    if (!file.existsAsFile())
        return what + " '" + file.getFullPathName() + "' does not exist";

    return what + " '" + file.getFullPathName() + "' cannot be read";
}
} // namespace kavrel::render
