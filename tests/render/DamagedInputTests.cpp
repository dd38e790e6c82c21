#include "RenderTestHelpers.h"

#include <cstring>

namespace
{
using namespace kavrel::render::test;

//==============================================================================
enum class Expect
{
    whole, // rendered as long as its header says
    endsEarly, // rendered as long as what it holds, with a warning
    refused // exit 1, the old output untouched
};

struct DamagedInput
{
    const char* name;
    const char* extension;
    int bits;
    double keptAudio; // the share of the audio bytes left after the header; 1: the whole file
    int extraBytes; // added to the cut, so that it falls inside a frame
    juce::uint32 headerRate; // written into a WAV header over the real one; 0: left as it is
    Expect expect;
    const char* message; // what stderr must say
};

constexpr juce::uint32 keepRate = 0;
constexpr int sourceFrames = 24000; // half a second at 48 kHz

const DamagedInput damagedInputs[] = {
    { "Wav16Whole", "wav", 16, 1.0, 0, keepRate, Expect::whole, "" },
    { "Wav16CutInHalf", "wav", 16, 0.5, 0, keepRate, Expect::endsEarly, "ends early" },
    { "Wav16CutMidFrame", "wav", 16, 0.3, 3, keepRate, Expect::endsEarly, "ends early" },
    { "WavFloatCutAtATenth", "wav", 32, 0.1, 5, keepRate, Expect::endsEarly, "ends early" },
    { "Wav16HeaderOnly", "wav", 16, 0.0, 0, keepRate, Expect::refused, "holds no audio" },
    { "Wav16NoFrames", "wav", 16, -1.0, 0, keepRate, Expect::refused, "holds no audio" },
    { "Aiff24CutInHalf", "aiff", 24, 0.5, 0, keepRate, Expect::endsEarly, "ends early" },
    { "Aiff16CutNearTheEnd", "aiff", 16, 0.9, 1, keepRate, Expect::endsEarly, "ends early" },
    { "Aiff24HeaderOnly", "aiff", 24, 0.0, 0, keepRate, Expect::refused, "holds no audio" },
    { "Aiff16NoFrames", "aiff", 16, -1.0, 0, keepRate, Expect::refused, "holds no audio" },
    { "Flac16CutInHalf", "flac", 16, 0.5, 0, keepRate, Expect::endsEarly, "ends early" },
    { "Flac24CutEarly", "flac", 24, 0.4, 7, keepRate, Expect::endsEarly, "ends early" },
    { "Flac16HeaderOnly", "flac", 16, 0.0, 0, keepRate, Expect::refused, "holds no audio" },
    { "Flac16NoFrames", "flac", 16, -1.0, 0, keepRate, Expect::refused, "holds no audio" },
    { "RateOfOneHertz", "wav", 16, 1.0, 0, 1, Expect::refused, "sample rate of 1 Hz" },
    { "RateJustBelow8k", "wav", 16, 1.0, 0, 7999, Expect::refused, "sample rate of 7999 Hz" },
    { "RateOf8k", "wav", 16, 1.0, 0, 8000, Expect::whole, "" },
    { "RateOf768k", "wav", 16, 1.0, 0, 768000, Expect::whole, "" },
    { "RateJustAbove768k", "wav", 16, 1.0, 0, 768001, Expect::refused, "sample rate of 768001 Hz" },
    { "RateOfTwoGigahertz", "wav", 16, 1.0, 0, 2000000000, Expect::refused, "sample rate of 2000000000 Hz" },
};

/** Where the audio starts in a file as JUCE's writers make it: after WAV's data chunk header,
    AIFF's SSND header (with its offset and block size), or FLAC's last metadata block. */
size_t audioStart (const juce::MemoryBlock& bytes, const juce::String& extension)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto find = [&] (const char* tag)
    {
        for (size_t i = 0; i + 4 <= bytes.getSize(); ++i)
            if (std::memcmp (data + i, tag, 4) == 0)
                return i;

        return bytes.getSize();
    };

    if (extension == "wav")
        return find ("data") + 8;

    if (extension == "aiff")
        return find ("SSND") + 16;

    // fLaC, then metadata blocks of a 4-byte header each, the last one flagged in its first bit.
    size_t position = 4;

    for (auto last = false; !last && position + 4 <= bytes.getSize();)
    {
        const auto header = static_cast<const juce::uint8*> (bytes.getData()) + position;
        last = (header[0] & 0x80) != 0;
        position += 4 + (static_cast<size_t> (header[1]) << 16 | static_cast<size_t> (header[2]) << 8 | header[3]);
    }

    return position;
}

void writeRate (juce::MemoryBlock& bytes, juce::uint32 rate)
{
    auto* data = static_cast<char*> (bytes.getData());

    for (size_t i = 0; i + 16 <= bytes.getSize(); ++i)
        if (std::memcmp (data + i, "fmt ", 4) == 0)
        {
            // The rate follows the chunk's size, format tag and channel count.
            const auto little = juce::ByteOrder::swapIfBigEndian (rate);
            std::memcpy (data + i + 12, &little, 4);
            return;
        }
}

class DamagedInputFile : public ::testing::TestWithParam<DamagedInput>
{
protected:
    void SetUp() override
    {
        const auto& c = GetParam();
        input = scratch / (juce::String ("in.") + c.extension);
        output = scratch / "out.wav";

        const auto source = shortSignal (0.5, 2);
        juce::AudioBuffer<float> frames (2, c.keptAudio < 0.0 ? 0 : sourceFrames);
        frames.makeCopyOf (source.samples);
        frames.setSize (2, c.keptAudio < 0.0 ? 0 : sourceFrames, true);

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        writeAudio (input, frames, 48000.0, *formats.findFormatForFileExtension (c.extension), c.bits);

        juce::MemoryBlock bytes;
        ASSERT_TRUE (input.loadFileAsData (bytes));

        if (c.headerRate != keepRate)
            writeRate (bytes, c.headerRate);

        if (c.keptAudio >= 0.0 && c.keptAudio < 1.0)
        {
            const auto start = audioStart (bytes, c.extension);
            ASSERT_LT (start, bytes.getSize()) << "the test cannot find where the audio starts";
            bytes.setSize (start + static_cast<size_t> (c.keptAudio * static_cast<double> (bytes.getSize() - start))
                           + static_cast<size_t> (c.extraBytes));
        }

        ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));
        ASSERT_TRUE (output.replaceWithText ("the user's older output"));
    }

    /** The frames sox decodes from the input, to its end, whatever its header says. */
    juce::int64 framesSoxDecodes() const
    {
        const auto raw = scratch / "decoded.raw";
        const auto decoded = runTool ({ "sox", "-V0", input.getFullPathName(), "-t", "raw", "-e", "floating-point",
                                        "-b", "32", raw.getFullPathName() });
        EXPECT_TRUE (decoded.ran) << "sox (Debian package sox) is needed to check what the damaged file holds";
        return raw.existsAsFile() ? raw.getSize() / (2 * 4) : 0;
    }

    juce::int64 framesSoxiReadsInTheHeader() const
    {
        const auto info = runTool ({ "soxi", "-V0", "-s", input.getFullPathName() });
        EXPECT_TRUE (info.ran) << "soxi (Debian package sox) is needed to check what the damaged file's header says";
        return textOf (info).trim().getLargeIntValue();
    }

    Scratch scratch;
    juce::File input, output;
};

TEST_P (DamagedInputFile, RendersWhatItHoldsOrIsRefused)
{
    const auto& c = GetParam();
    const auto outcome = runWith ({ input.getFullPathName(), "-o", output.getFullPathName(), "--quiet" });
    const auto held = framesSoxDecodes();

    EXPECT_NE (juce::String (outcome.err).contains (c.message), false) << "stderr does not say '" << c.message << "':\n"
                                                                       << outcome.err;

    if (c.expect == Expect::refused)
    {
        EXPECT_EQ (outcome.code, 1) << "a file the renderer cannot gate does not exit with 1:\n" << outcome.err;
        EXPECT_EQ (output.loadFileAsString(), "the user's older output") << "a refused input replaced the older output";

        if (c.headerRate == keepRate)
        {
            EXPECT_EQ (held, 0) << "sox finds audio in a file the renderer says holds none";
        }

        return;
    }

    ASSERT_EQ (outcome.code, 0) << outcome.err;
    const auto written = readAudio (output);
    EXPECT_EQ (written.samples.getNumSamples(), held) << "the output is not as long as what sox decodes from the input";
    EXPECT_EQ (written.sampleRate, c.headerRate != keepRate ? c.headerRate : 48000.0)
        << "the output plays at another rate than the input";

    if (c.expect == Expect::whole)
    {
        EXPECT_EQ (held, sourceFrames) << "sox does not find the whole file";
        EXPECT_FALSE (juce::String (outcome.err).contains ("ends early")) << "a whole file is said to end early";
        return;
    }

    const auto inHeader = framesSoxiReadsInTheHeader();
    EXPECT_LT (held, inHeader) << "sox does not see the cut, so the case tests nothing";
    EXPECT_GT (held, 0) << "the cut leaves no audio, so the case tests nothing";
    EXPECT_TRUE (juce::String (outcome.err)
                     .contains ("holds " + juce::String (static_cast<double> (held) / 48000.0, 2) + " s ("
                                + juce::String (held) + " frames) of the "))
        << "the warning does not say how much the file holds:\n"
        << outcome.err;
    EXPECT_TRUE (juce::String (outcome.err).contains ("(" + juce::String (inHeader) + " frames) its header gives"))
        << "the warning does not say how much the header gives:\n"
        << outcome.err;

    // Padding would end the output in silence; the chord plays to the cut.
    EXPECT_GT (written.samples.getMagnitude (0, static_cast<int> (held) - 100, 100), 0.01f)
        << "the end of the output is silence: the input was padded";
}

INSTANTIATE_TEST_SUITE_P (Render, DamagedInputFile, ::testing::ValuesIn (damagedInputs), nameOf<DamagedInput>);
} // namespace
