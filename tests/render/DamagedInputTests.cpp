#include "RenderTestHelpers.h"

#include <cmath>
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
    double keptAudio; // the share of the audio bytes left after the header; 1: the whole file; noFrames
    int extraBytes; // added to the cut, so that it falls inside a frame
    juce::uint32 headerRate; // written into the header over the real one; keepRate: left as it is
    Expect expect;
    const char* message; // what stderr must say
};

constexpr juce::uint32 keepRate = 0;
constexpr double noFrames = -1.0; // written with no frames at all, rather than cut
constexpr int sourceFrames = 24000; // half a second at 48 kHz

// Each format cut at several points (on a frame's edge, inside a frame, inside the first frame),
// down to its header alone; files of no frames; and rates each format's header can say.
const DamagedInput damagedInputs[] = {
    { "Wav16Whole", "wav", 16, 1.0, 0, keepRate, Expect::whole, "" },
    { "Wav16CutInHalf", "wav", 16, 0.5, 0, keepRate, Expect::endsEarly, "ends early" },
    { "Wav16CutMidFrame", "wav", 16, 0.3, 3, keepRate, Expect::endsEarly, "ends early" },
    { "Wav16CutInTheFirstFrame", "wav", 16, 0.0, 3, keepRate, Expect::refused, "holds no audio" },
    { "Wav24CutNearTheEnd", "wav", 24, 0.95, 2, keepRate, Expect::endsEarly, "ends early" },
    { "Wav24CutEarly", "wav", 24, 0.05, 4, keepRate, Expect::endsEarly, "ends early" },
    { "WavFloatCutAtATenth", "wav", 32, 0.1, 5, keepRate, Expect::endsEarly, "ends early" },
    { "WavFloatCutInHalf", "wav", 32, 0.5, 0, keepRate, Expect::endsEarly, "ends early" },
    { "Wav16HeaderOnly", "wav", 16, 0.0, 0, keepRate, Expect::refused, "holds no audio" },
    { "Wav16NoFrames", "wav", 16, noFrames, 0, keepRate, Expect::refused, "holds no audio" },
    { "Aiff24CutInHalf", "aiff", 24, 0.5, 0, keepRate, Expect::endsEarly, "ends early" },
    { "Aiff24CutMidFrame", "aiff", 24, 0.2, 4, keepRate, Expect::endsEarly, "ends early" },
    { "Aiff16CutNearTheEnd", "aiff", 16, 0.9, 1, keepRate, Expect::endsEarly, "ends early" },
    { "Aiff16CutInTheFirstFrame", "aiff", 16, 0.0, 2, keepRate, Expect::refused, "holds no audio" },
    { "Aiff24HeaderOnly", "aiff", 24, 0.0, 0, keepRate, Expect::refused, "holds no audio" },
    { "Aiff16NoFrames", "aiff", 16, noFrames, 0, keepRate, Expect::refused, "holds no audio" },
    { "Flac16CutInHalf", "flac", 16, 0.5, 0, keepRate, Expect::endsEarly, "ends early" },
    { "Flac24CutEarly", "flac", 24, 0.4, 7, keepRate, Expect::endsEarly, "ends early" },
    { "Flac16CutNearTheEnd", "flac", 16, 0.97, 0, keepRate, Expect::endsEarly, "ends early" },
    { "Flac24CutInTheFirstFrame", "flac", 24, 0.0, 40, keepRate, Expect::refused, "holds no audio" },
    { "Flac16HeaderOnly", "flac", 16, 0.0, 0, keepRate, Expect::refused, "holds no audio" },
    { "Flac16NoFrames", "flac", 16, noFrames, 0, keepRate, Expect::refused, "holds no audio" },
    { "WavRateOfOneHertz", "wav", 16, 1.0, 0, 1, Expect::refused, "sample rate of 1 Hz" },
    { "WavRateJustBelow8k", "wav", 16, 1.0, 0, 7999, Expect::refused, "sample rate of 7999 Hz" },
    { "WavRateOf8k", "wav", 16, 1.0, 0, 8000, Expect::whole, "" },
    { "WavRateOf768k", "wav", 16, 1.0, 0, 768000, Expect::whole, "" },
    { "WavRateJustAbove768k", "wav", 16, 1.0, 0, 768001, Expect::refused, "sample rate of 768001 Hz" },
    { "WavRateOfTwoGigahertz", "wav", 16, 1.0, 0, 2000000000, Expect::refused, "sample rate of 2000000000 Hz" },
    { "AiffRateOfOneHertz", "aiff", 16, 1.0, 0, 1, Expect::refused, "sample rate of 1 Hz" },
    { "AiffRateOf768k", "aiff", 24, 1.0, 0, 768000, Expect::whole, "" },
    { "AiffRateOf100Megahertz", "aiff", 16, 1.0, 0, 100000000, Expect::refused, "sample rate of 100000000 Hz" },
    // From 2^29 Hz on, JUCE's AIFF reader refuses the header and libsndfile reads 800 MHz in it.
    { "AiffRateOfTwoGigahertz", "aiff", 16, 1.0, 0, 2000000000, Expect::refused,
      "Hz; Kavrel renders 8000 Hz to 768000 Hz" },
    { "FlacRateOfOneHertz", "flac", 16, 1.0, 0, 1, Expect::refused, "sample rate of 1 Hz" },
    // The largest rate a FLAC header can hold (20 bits).
    { "FlacRateOfAMegahertz", "flac", 16, 1.0, 0, 1048575, Expect::refused, "sample rate of 1048575 Hz" },
};

/** Where a four-byte chunk tag first appears in a file; the file's size when it does not. */
size_t findTag (const juce::MemoryBlock& bytes, const char* tag)
{
    const auto* data = static_cast<const char*> (bytes.getData());

    for (size_t i = 0; i + 4 <= bytes.getSize(); ++i)
        if (std::memcmp (data + i, tag, 4) == 0)
            return i;

    return bytes.getSize();
}

/** Where the audio starts in a file as JUCE's writers make it: after WAV's data chunk header,
    AIFF's SSND header (with its offset and block size), or FLAC's last metadata block. */
size_t audioStart (const juce::MemoryBlock& bytes, const juce::String& extension)
{
    if (extension == "wav")
        return findTag (bytes, "data") + 8;

    if (extension == "aiff")
        return findTag (bytes, "SSND") + 16;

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

/** Puts `rate` into the header where each format keeps it: WAV's fmt chunk (32 bits, little-endian),
    AIFF's COMM chunk (an 80-bit extended float) or FLAC's STREAMINFO (20 bits). */
void writeRate (juce::MemoryBlock& bytes, const juce::String& extension, juce::uint32 rate)
{
    auto* data = static_cast<juce::uint8*> (bytes.getData());

    if (extension == "wav")
    {
        // After the chunk's size, format tag and channel count.
        const auto fmt = findTag (bytes, "fmt ");
        ASSERT_LT (fmt, bytes.getSize()) << "no fmt chunk in the test's own file";
        const auto little = juce::ByteOrder::swapIfBigEndian (rate);
        std::memcpy (data + fmt + 12, &little, 4);
    }
    else if (extension == "aiff")
    {
        // After the chunk's size, channel count, frame count and sample size: a sign and 15-bit
        // exponent, then a 64-bit mantissa whose top bit is the whole one.
        const auto comm = findTag (bytes, "COMM");
        ASSERT_LT (comm, bytes.getSize()) << "no COMM chunk in the test's own file";
        auto* extended = data + comm + 16;
        const auto exponent = static_cast<int> (std::floor (std::log2 (static_cast<double> (rate))));
        const auto mantissa = static_cast<juce::uint64> (rate) << (63 - exponent);
        const auto biased = static_cast<juce::uint16> (16383 + exponent);
        extended[0] = static_cast<juce::uint8> (biased >> 8);
        extended[1] = static_cast<juce::uint8> (biased);

        for (auto i = 0; i < 8; ++i)
            extended[2 + i] = static_cast<juce::uint8> (mantissa >> (56 - 8 * i));
    }
    else
    {
        // fLaC, STREAMINFO's own header, its block and frame sizes, then the rate's 20 bits.
        auto* streamInfo = data + 18;
        streamInfo[0] = static_cast<juce::uint8> (rate >> 12);
        streamInfo[1] = static_cast<juce::uint8> (rate >> 4);
        streamInfo[2] = static_cast<juce::uint8> ((streamInfo[2] & 0x0f) | (rate & 0x0f) << 4);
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
        juce::AudioBuffer<float> frames;
        frames.makeCopyOf (source.samples);
        frames.setSize (2, c.keptAudio == noFrames ? 0 : sourceFrames, true);

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        writeAudio (input, frames, 48000.0, *formats.findFormatForFileExtension (c.extension), c.bits);

        juce::MemoryBlock bytes;
        ASSERT_TRUE (input.loadFileAsData (bytes));

        if (c.headerRate != keepRate)
            writeRate (bytes, c.extension, c.headerRate);

        if (c.keptAudio != noFrames && c.keptAudio < 1.0)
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

    Scratch scratch;
    juce::File input, output;
};

TEST_P (DamagedInputFile, RendersWhatItHoldsOrIsRefused)
{
    const auto& c = GetParam();
    const auto outcome = runWith ({ input.getFullPathName(), "-o", output.getFullPathName() });
    const auto rate = c.headerRate != keepRate ? static_cast<double> (c.headerRate) : 48000.0;
    const juce::String err (outcome.err);

    EXPECT_TRUE (err.contains (c.message)) << "stderr does not say '" << c.message << "':\n" << err;

    if (c.headerRate != keepRate)
    {
        // soxi gives the rate to six digits.
        EXPECT_NEAR (soxiField ("-r", input).getDoubleValue(), c.headerRate, c.headerRate * 1.0e-5)
            << "sox reads another rate in the header than the case says";
    }

    if (c.expect == Expect::refused)
    {
        EXPECT_EQ (outcome.code, 1) << "a file the renderer cannot gate does not exit with 1:\n" << err;
        EXPECT_EQ (output.loadFileAsString(), "the user's older output") << "a refused input replaced the older output";

        if (c.headerRate == keepRate)
        {
            EXPECT_EQ (framesSoxDecodes(), 0) << "sox finds audio in a file the renderer says holds none";
        }

        return;
    }

    const auto held = framesSoxDecodes();
    ASSERT_EQ (outcome.code, 0) << err;
    const auto written = readAudio (output);
    EXPECT_EQ (written.samples.getNumSamples(), held) << "the output is not as long as what sox decodes from the input";
    EXPECT_EQ (written.sampleRate, rate) << "the output plays at another rate than the input";
    EXPECT_NE (outcome.out.find ("(" + juce::String (static_cast<double> (held) / rate, 2).toStdString() + " s, 2 ch, "
                                 + juce::String (rate, 0).toStdString() + " Hz)"),
               std::string::npos)
        << "the report does not give the length that was rendered:\n"
        << outcome.out;

    if (c.expect == Expect::whole)
    {
        EXPECT_EQ (held, sourceFrames) << "sox does not find the whole file";
        EXPECT_FALSE (err.contains ("ends early")) << "a whole file is said to end early";
        return;
    }

    const auto inHeader = static_cast<juce::int64> (soxiField ("-s", input).getDoubleValue());
    EXPECT_LT (held, inHeader) << "sox does not see the cut, so the case tests nothing";
    EXPECT_GT (held, 0) << "the cut leaves no audio, so the case tests nothing";
    EXPECT_TRUE (err.contains ("holds " + juce::String (static_cast<double> (held) / rate, 2) + " s ("
                               + juce::String (held) + " frames) of the "))
        << "the warning does not say how much the file holds:\n"
        << err;
    EXPECT_TRUE (err.contains ("(" + juce::String (inHeader) + " frames) its header gives"))
        << "the warning does not say how much the header gives:\n"
        << err;

    // Padding would end the output in silence; the chord plays to the cut.
    EXPECT_GT (written.samples.getMagnitude (0, static_cast<int> (held) - 100, 100), 0.01f)
        << "the end of the output is silence: the input was padded";
}

INSTANTIATE_TEST_SUITE_P (Render, DamagedInputFile, ::testing::ValuesIn (damagedInputs), nameOf<DamagedInput>);
} // namespace
