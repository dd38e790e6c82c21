#include "AudioFiles.h"

#include "OutputFiles.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kavrel::render
{
namespace
{
constexpr int maxChannels = 2;

/** A rate as its header gives it, in whole hertz where it has a whole number ("2000000000", not "2e+09"). */
juce::String hertz (double rate)
{
    return std::isfinite (rate) && std::abs (rate) < 1.0e15
               ? juce::String (static_cast<juce::int64> (std::llround (rate)))
               : juce::String (rate);
}

/** The file as libsndfile opens it: it reads headers that JUCE's readers refuse (a rate of 1 Hz in
    an AIFF file), and its decoding stops where the audio does (a cut data chunk, a FLAC stream that
    ends mid-frame). */
class SoundFile
{
public:
    explicit SoundFile (const juce::File& file) : sound (sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info))
    {
    }

    ~SoundFile()
    {
        if (sound != nullptr)
            sf_close (sound);
    }

    SoundFile (const SoundFile&) = delete;
    SoundFile& operator= (const SoundFile&) = delete;

    bool opened() const { return sound != nullptr; }
    double sampleRate() const { return static_cast<double> (info.samplerate); }

    /** Decodes the file to its end and counts the frames it really holds. */
    juce::int64 framesHeld()
    {
        constexpr sf_count_t framesPerBlock = 8192;
        std::vector<float> block (static_cast<size_t> (framesPerBlock * juce::jmax (1, info.channels)));
        juce::int64 total = 0;

        for (sf_count_t count; (count = sf_readf_float (sound, block.data(), framesPerBlock)) > 0;)
            total += count;

        return total;
    }

private:
    SF_INFO info{};
    SNDFILE* sound;
};

bool isSupportedRate (double rate) { return rate >= minSampleRate && rate <= maxSampleRate; }

juce::String unsupportedRate (const juce::File& file, double rate)
{
    return "input '" + file.getFullPathName() + "' has a sample rate of " + hertz (rate) + " Hz; Kavrel renders "
           + juce::String (minSampleRate, 0) + " Hz to " + juce::String (maxSampleRate, 0) + " Hz";
}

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

/** Lends a stream to one of JUCE's writers, which delete the stream they are given: the file's own
    stream outlives the writer, so its status can still be read once the writer has finished. */
class LentStream : public juce::OutputStream
{
public:
    explicit LentStream (juce::OutputStream& streamToUse) : target (streamToUse) {}

    void flush() override { target.flush(); }
    bool setPosition (juce::int64 position) override { return target.setPosition (position); }
    juce::int64 getPosition() override { return target.getPosition(); }
    bool write (const void* data, size_t numBytes) override { return target.write (data, numBytes); }

private:
    juce::OutputStream& target;
};

/** Writes the whole buffer through the format's own writer; false when it will not take the setting. */
bool writeThroughJuce (juce::AudioFormat& format, juce::OutputStream& stream, const Audio& audio, int bits)
{
    auto lent = std::make_unique<LentStream> (stream);
    const std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        lent.get(), audio.sampleRate, static_cast<unsigned int> (audio.samples.getNumChannels()), bits, {}, 0));

    if (writer == nullptr)
        return false;

    // The writer owns the lent stream from here on, and finishes the file's header when it goes.
    lent.release();
    return writer->writeFromAudioSampleBuffer (audio.samples, 0, audio.samples.getNumSamples());
}

//==============================================================================
// A floating-point WAV file as the format asks for it: a fmt chunk that carries its (empty)
// extension size and a fact chunk with the frame count. JUCE's writer leaves both out for mono
// and stereo, and readers such as sox warn about every such file.
constexpr int floatFormatTag = 3; // WAVE_FORMAT_IEEE_FLOAT
constexpr int floatBytes = 4;
constexpr juce::int64 fmtChunkSize = 18;
constexpr juce::int64 factChunkSize = 4;
constexpr juce::int64 chunkHeaderSize = 8;

juce::int64 floatDataSize (const Audio& audio)
{
    return static_cast<juce::int64> (audio.samples.getNumSamples()) * audio.samples.getNumChannels() * floatBytes;
}

juce::int64 riffSizeOf (const Audio& audio)
{
    return 4 + (chunkHeaderSize + fmtChunkSize) + (chunkHeaderSize + factChunkSize) + chunkHeaderSize
           + floatDataSize (audio);
}

/** A RIFF file counts its size in 32 bits; a longer one goes to JUCE's writer, which makes it RF64. */
bool fitsPlainRiff (const Audio& audio) { return riffSizeOf (audio) <= std::numeric_limits<juce::uint32>::max(); }

void writeChunkHeader (juce::OutputStream& stream, const char* name, juce::int64 size)
{
    stream.write (name, 4);
    stream.writeInt (static_cast<int> (static_cast<juce::uint32> (size)));
}

void writeFloatWav (juce::OutputStream& stream, const Audio& audio)
{
    const auto numChannels = audio.samples.getNumChannels();
    const auto numFrames = audio.samples.getNumSamples();
    const auto rate = static_cast<juce::uint32> (std::lround (audio.sampleRate));
    const auto frameBytes = numChannels * floatBytes;

    writeChunkHeader (stream, "RIFF", riffSizeOf (audio));
    stream.write ("WAVE", 4);

    writeChunkHeader (stream, "fmt ", fmtChunkSize);
    stream.writeShort (static_cast<short> (floatFormatTag));
    stream.writeShort (static_cast<short> (numChannels));
    stream.writeInt (static_cast<int> (rate));
    stream.writeInt (static_cast<int> (rate * static_cast<juce::uint32> (frameBytes))); // bytes per second
    stream.writeShort (static_cast<short> (frameBytes)); // block align
    stream.writeShort (static_cast<short> (8 * floatBytes));
    stream.writeShort (0); // no extension follows

    writeChunkHeader (stream, "fact", factChunkSize);
    stream.writeInt (numFrames);

    writeChunkHeader (stream, "data", floatDataSize (audio));

    // Interleaved a block at a time; the file's floats are little-endian, as the machine's are.
    constexpr int framesPerBlock = 4096;
    std::vector<float> interleaved (static_cast<size_t> (framesPerBlock * numChannels));

    for (auto start = 0; start < numFrames; start += framesPerBlock)
    {
        const auto count = juce::jmin (framesPerBlock, numFrames - start);

        for (auto i = 0; i < count; ++i)
            for (auto ch = 0; ch < numChannels; ++ch)
                interleaved[static_cast<size_t> (i * numChannels + ch)] =
                    juce::ByteOrder::swapIfBigEndian (audio.samples.getSample (ch, start + i));

        stream.write (interleaved.data(), static_cast<size_t> (count * frameBytes));
    }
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

bool readInput (const juce::File& file, Audio& audio, juce::String& error, juce::String* warning)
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
        // JUCE's AIFF reader refuses a header whose rate is absurd: that rate is the reason to give.
        if (const SoundFile sound (file); sound.opened() && !isSupportedRate (sound.sampleRate()))
        {
            error = unsupportedRate (file, sound.sampleRate());
            return false;
        }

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

    if (!isSupportedRate (reader->sampleRate))
    {
        error = unsupportedRate (file, reader->sampleRate);
        return false;
    }

    // JUCE's readers fill whatever lies past the end of a short file with silence: only what the
    // file really holds is rendered. A file libsndfile does not know is taken at its header's word.
    const auto framesInHeader = reader->lengthInSamples;
    SoundFile sound (file);
    const auto framesHeld = sound.opened() ? juce::jmin (framesInHeader, sound.framesHeld()) : framesInHeader;

    if (framesHeld <= 0)
    {
        error = "input '" + file.getFullPathName() + "' holds no audio";
        return false;
    }

    if (framesHeld > std::numeric_limits<int>::max())
    {
        error = "input '" + file.getFullPathName() + "' is too long to render in one go";
        return false;
    }

    if (framesHeld < framesInHeader && warning != nullptr)
    {
        const auto duration = [rate = reader->sampleRate] (juce::int64 frames)
        { return juce::String (static_cast<double> (frames) / rate, 2) + " s (" + juce::String (frames) + " frames)"; };

        *warning = "input '" + file.getFullPathName() + "' ends early: it holds " + duration (framesHeld) + " of the "
                   + duration (framesInHeader) + " its header gives; the output is as long as what it holds";
    }

    const auto length = static_cast<int> (framesHeld);
    audio.sampleRate = reader->sampleRate;
    audio.samples.setSize (numChannels, length);

    if (!reader->read (&audio.samples, 0, length, 0, true, numChannels > 1))
    {
        error = "input '" + file.getFullPathName() + "' could not be read to its end";
        return false;
    }

    return true;
}

juce::String describeUnwritableRate (const juce::File& output, double sampleRate)
{
    if (dynamic_cast<juce::FlacAudioFormat*> (formatForOutput (output).get()) != nullptr
        && sampleRate > maxFlacSampleRate)
        return "FLAC files hold sample rates up to " + hertz (maxFlacSampleRate) + " Hz, and the audio is at "
               + hertz (sampleRate) + " Hz; write '" + output.getFullPathName() + "' as WAV or AIFF";

    return {};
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

bool writeAudioTo (const juce::File& destination, const juce::File& target, const Audio& audio, int requestedBits,
                   juce::String& error)
{
    const auto format = formatForOutput (target);
    const auto possible = format->getPossibleBitDepths();
    // The command line has checked a requested size against the format already.
    const auto bits = requestedBits != 0 ? requestedBits : possible.getLast();

    OutputFile file (destination);
    const auto isFloatWav = dynamic_cast<juce::WavAudioFormat*> (format.get()) != nullptr && bits == 32;
    auto accepted = true;

    if (file.failure().isEmpty())
    {
        if (isFloatWav && fitsPlainRiff (audio))
            writeFloatWav (file, audio);
        else
            accepted = writeThroughJuce (*format, file, audio, bits);
    }

    // Every write above went through this file, which keeps the system's reason for the first one
    // it refused (a full disk, a file-size limit).
    if (!file.finish())
    {
        error = "cannot write '" + target.getFullPathName() + "': " + file.failure();
        return false;
    }

    if (!accepted)
    {
        error = "cannot write " + format->getFormatName() + " at " + hertz (audio.sampleRate) + " Hz to '"
                + target.getFullPathName() + "'";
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
juce::String describeUnwritable (const juce::File& file, const juce::String& what)
{
    const auto folder = file.getParentDirectory();

    if (file.isDirectory())
        return what + " '" + file.getFullPathName() + "' is a folder, not a file";

    if (!folder.exists())
        return "the folder '" + folder.getFullPathName() + "' for the " + what + " does not exist";

    if (!folder.isDirectory())
        return "'" + folder.getFullPathName() + "' is a file, not a folder the " + what + " can go in";

    if (::access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) != 0)
        return "the folder '" + folder.getFullPathName() + "' for the " + what + " cannot be written to";

    return {};
}
} // namespace kavrel::render
