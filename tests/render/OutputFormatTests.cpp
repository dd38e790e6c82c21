/*
 * Renders a short signal into several file formats and sample sizes and checks that the audio
 * survives the trip to disk. Before a table case runs, the fixture writes the same render twice:
 * as 32-bit float WAV for the reference, and in the format under test. One test reads that file
 * back through JUCE, the other through sox as an outside reader, and both compare it with the
 * reference within the format's step. The last test stands apart from the table and expects a
 * refusal.
 */
#include "RenderTestHelpers.h"

#include <cmath>
#include <cstring>

namespace
{
using namespace kavrel::render::test;

//==============================================================================
struct FormatCase
{
    const char* name;
    const char* extension;
    int bits; // 0: what the renderer writes when --bits is not given
    int channels;
    double sampleRate;
    // 0.0 asks for equal samples, which the float WAV rows must meet when read through JUCE; the
    // sox test applies a floor of its own.
    double quantisationStep; // the largest difference one sample may have from the rendered floats
};

// Full scale is 2^15 steps, so 0.5 is stored as 16384. Allowing one whole step accepts a sample
// that was rounded as well as one that was cut off.
constexpr double step16 = 1.0 / 32768.0;
constexpr double step24 = 1.0 / 8388608.0;

// Every output format and sample size the README promises, mono and stereo, at several rates.
const FormatCase formatCases[] = {
    { "WavFloatByDefault", "wav", 0, 2, 48000.0, 0.0 },
    { "WavFloat", "wav", 32, 1, 44100.0, 0.0 },
    { "Wav24", "wav", 24, 2, 96000.0, step24 },
    { "Wav16", "wav", 16, 1, 48000.0, step16 },
    { "Aiff24ByDefault", "aiff", 0, 2, 44100.0, step24 },
    { "Aiff16", "aiff", 16, 2, 48000.0, step16 },
    { "Aif24", "aif", 24, 1, 48000.0, step24 },
    { "Flac24ByDefault", "flac", 0, 2, 48000.0, step24 },
    { "Flac16", "flac", 16, 1, 44100.0, step16 },
    { "Flac24", "flac", 24, 2, 96000.0, step24 },
    // The ends of the rates the renderer takes, and the highest a FLAC file holds.
    { "Wav16At8k", "wav", 16, 1, 8000.0, step16 },
    { "WavFloatAt768k", "wav", 32, 2, 768000.0, 0.0 },
    { "Aiff24At768k", "aiff", 24, 1, 768000.0, step24 },
    { "Flac24AtItsHighestRate", "flac", 24, 1, 655350.0, step24 },
};

class OutputFormat : public ::testing::TestWithParam<FormatCase>
{
protected:
    /** The same render written as 32-bit float WAV (exact) and in the format under test. */
    void SetUp() override
    {
        const auto& c = GetParam();
        source = shortSignal (0.75, c.channels, c.sampleRate);
        input = scratch / "in.wav";
        writeWav (input, source.samples, c.sampleRate);

        // The reference goes through the same program and preset as the output, so a difference
        // between them comes from the file format and not from the gate.
        reference = renderTo (scratch / "reference.wav", 32);
        output = scratch / (juce::String ("out.") + c.extension);
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can
        // rely on a file being there.
        const auto outcome = runTo (output, c.bits);
        ASSERT_EQ (outcome.code, 0) << "kavrel-render could not write a ." << c.extension << " file:\n" << outcome.err;
        ASSERT_TRUE (output.existsAsFile()) << "no ." << c.extension << " file was left";
        ASSERT_EQ (reference.samples.getNumSamples(), source.samples.getNumSamples());
    }

    // Bits of 0 leave --bits out, which is how the ByDefault rows reach the renderer's own choice.
    // The preset makes the gate work on the signal instead of passing it through.
    Outcome runTo (const juce::File& file, int bits) const
    {
        juce::StringArray arguments{ input.getFullPathName(), "-o",     file.getFullPathName(), "--preset",
                                     "Hard Trance Stab",      "--quiet" };

        if (bits != 0)
            arguments.addArray ({ "--bits", juce::String (bits) });

        return runWith (arguments);
    }

    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns the audio.
    kavrel::render::Audio renderTo (const juce::File& file, int bits) const
    {
        const auto outcome = runTo (file, bits);
        EXPECT_EQ (outcome.code, 0) << outcome.err;
        return readAudio (file);
    }

    /** The largest difference from the float render, over every sample. */
    double largestDifference (const juce::AudioBuffer<float>& samples) const
    {
        // The loops take their bounds from the argument and read the reference at the same
        // indices, so a caller has to check the length and channel count first.
        auto largest = 0.0;

        for (auto ch = 0; ch < samples.getNumChannels(); ++ch)
            for (auto i = 0; i < samples.getNumSamples(); ++i)
                largest = std::max (largest, std::abs (static_cast<double> (samples.getSample (ch, i))
                                                       - reference.samples.getSample (ch, i)));

        return largest;
    }

    Scratch scratch;
    kavrel::render::Audio source, reference;
    juce::File input, output;
};

TEST_P (OutputFormat, ReadsBackThroughJuceAsRendered)
{
    const auto& c = GetParam();
    const auto written = readAudio (output);

    // These two checks end the test early, since largestDifference would otherwise read past the
    // end of the reference.
    ASSERT_EQ (written.samples.getNumChannels(), c.channels) << "the file has another channel count than the input";
    ASSERT_EQ (written.samples.getNumSamples(), source.samples.getNumSamples())
        << "the file is not as long as the input";
    EXPECT_EQ (written.sampleRate, c.sampleRate) << "the file plays at another speed than the input";
    EXPECT_LE (largestDifference (written.samples), c.quantisationStep)
        << "the file does not hold the gated audio within its sample size";
}

TEST_P (OutputFormat, ReadsBackThroughSoxAsRenderedAndWithoutWarnings)
{
    const auto& c = GetParam();
    const auto path = output.getFullPathName();

    const auto info = runTool ({ "soxi", path });
    ASSERT_TRUE (info.ran) << "soxi (Debian package sox) is needed to check the files with an outside reader";
    ASSERT_EQ (info.exitCode, 0) << "soxi cannot read the file:\n" << textOf (info);

    EXPECT_EQ (soxiField ("-s", output), juce::String (source.samples.getNumSamples()))
        << "sox finds another length than the input's";
    EXPECT_EQ (soxiField ("-c", output), juce::String (c.channels)) << "sox finds another channel count";
    EXPECT_EQ (soxiField ("-r", output), juce::String (juce::roundToInt (c.sampleRate))) << "sox finds another rate";

    // The first command reads the header, the second decodes the samples to the end, so a fault in
    // the audio data shows up as well.
    for (const auto& command :
         { juce::StringArray{ "sox", "--i", path }, juce::StringArray{ "sox", path, "-n", "stat" } })
    {
        const auto checked = runTool (command);
        ASSERT_TRUE (checked.ran) << "sox (Debian package sox) is needed to check the files";
        EXPECT_FALSE (textOf (checked).containsIgnoreCase ("WARN"))
            << "a standard reader complains about the file (" << command.joinIntoString (" ") << "):\n"
            << textOf (checked);
    }

    // The samples as sox decodes them, as 32-bit floats in the machine's order.
    const auto raw = runTool ({ "sox", "-V1", path, "-t", "raw", "-e", "floating-point", "-b", "32", "-" });
    ASSERT_TRUE (raw.ran) << "sox (Debian package sox) is needed to check the files";
    // Guards the cast and the loop below, which trust the size. For example, 36000 stereo frames
    // have to give 36000 * 2 * 4 = 288000 bytes.
    ASSERT_EQ (raw.output.getSize(), static_cast<size_t> (source.samples.getNumSamples() * c.channels) * sizeof (float))
        << "sox decodes another number of samples than the input has";

    juce::AudioBuffer<float> decoded (c.channels, source.samples.getNumSamples());
    const auto* interleaved = static_cast<const float*> (raw.output.getData());

    // Frames follow one another with their channels side by side: in stereo, sample 3 of channel 1
    // is at 3 * 2 + 1 = 7.
    for (auto i = 0; i < decoded.getNumSamples(); ++i)
        for (auto ch = 0; ch < c.channels; ++ch)
            decoded.setSample (ch, i, interleaved[i * c.channels + ch]);

    // sox carries every sample as a 32-bit integer, so it keeps a float to 25 bits ("Precision: 25-bit").
    constexpr double soxFloatStep = 1.0 / 16777216.0;
    // The floor matters to the float rows, whose own step is 0.0. The 16-bit and 24-bit steps,
    // 2^-15 and 2^-23, are larger than 2^-24 and stay in force.
    EXPECT_LE (largestDifference (decoded), std::max (c.quantisationStep, soxFloatStep))
        << "sox hears other samples than the gated audio, beyond the format's sample size";
}

INSTANTIATE_TEST_SUITE_P (Table, OutputFormat, ::testing::ValuesIn (formatCases), nameOf<FormatCase>);

//==============================================================================
TEST (RenderOutputFormat, FlacAboveItsHighestRateIsRefusedBeforeTheRender)
{
    const Scratch scratch;
    const auto input = scratch / "in.wav";
    const auto output = scratch / "out.flac";
    // The input is a WAV at 768000 Hz, a rate the table shows the renderer accepting, so the FLAC
    // output is what causes the refusal.
    writeWav (input, shortSignal (0.1, 1, 768000.0).samples, 768000.0);

    const auto outcome = runWith ({ input.getFullPathName(), "-o", output.getFullPathName(), "--quiet" });

    EXPECT_EQ (outcome.code, 1) << outcome.err;
    EXPECT_NE (outcome.err.find ("FLAC files hold sample rates up to 655350 Hz, and the audio is at 768000 Hz"),
               std::string::npos)
        << "the reason is not given:\n"
        << outcome.err;
    EXPECT_FALSE (output.exists()) << "a FLAC file was left";
}

} // namespace
