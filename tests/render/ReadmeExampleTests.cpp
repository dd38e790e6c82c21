#include "RenderTestHelpers.h"

namespace
{
using namespace kavrel::render::test;

/** The kavrel-render commands the README shows, as a user types them (the program's folder left out). */
struct Example
{
    const char* name;
    const char* command;
};

const Example readmeExamples[] = {
    { "SongWithPresetAndPlot", R"(song.wav -o gated.wav --preset "Offbeat Pump" --bpm 128 --plot gated.png)" },
    { "DemoChordWithValues", R"(-o demo.wav --preset "Hard Stab" --rate 1/8T --steps 12 --depth 0.8)" },
    { "FlacFromBeatTwo", R"(song.flac -o chopped.flac --preset "Psy Kick Chop" --start-beat 2 --bits 16)" },
};

/** How far the output is from the input, against the input's loudness: 0 for a file passed through. */
double changeOf (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output)
{
    auto difference = 0.0, loudness = 0.0;

    for (auto ch = 0; ch < input.getNumChannels(); ++ch)
        for (auto i = 0; i < input.getNumSamples(); ++i)
        {
            const auto in = static_cast<double> (input.getSample (ch, i));
            const auto out = static_cast<double> (output.getSample (ch, i));
            difference += (out - in) * (out - in);
            loudness += in * in;
        }

    return std::sqrt (difference / juce::jmax (loudness, 1.0e-12));
}

class ReadmeExample : public ::testing::TestWithParam<Example>
{
};

TEST_P (ReadmeExample, ShowsTheGateAtWork)
{
    Scratch scratch;
    const auto song = shortSignal (4.0, 2);
    writeWav (scratch / "song.wav", song.samples, song.sampleRate);
    juce::FlacAudioFormat flac;
    writeAudio (scratch / "song.flac", song.samples, song.sampleRate, flac, 24);

    juce::StringArray arguments;
    arguments.addTokens (GetParam().command, " ", "\"");
    arguments.removeEmptyStrings();

    for (auto& argument : arguments)
        argument = argument.unquoted();

    // The README's relative file names, in a folder of the test's own.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    scratch.folder.setAsCurrentWorkingDirectory();
    const auto outcome = runWith (arguments);
    previous.setAsCurrentWorkingDirectory();

    ASSERT_EQ (outcome.code, 0) << "the README's command fails: kavrel-render " << GetParam().command << "\n"
                                << outcome.err;

    const auto outputName = arguments[arguments.indexOf ("-o") + 1];
    const auto input =
        arguments[0].startsWith ("-") ? kavrel::render::demoSignal() : readAudio (scratch / arguments[0]);
    const auto output = readAudio (scratch / outputName);

    ASSERT_EQ (output.samples.getNumSamples(), input.samples.getNumSamples())
        << "the output is not as long as the input";
    EXPECT_GT (changeOf (input.samples, output.samples), 0.1)
        << "a reader who runs the README's 'kavrel-render " << GetParam().command
        << "' hears no gate: the output is its input";
}

INSTANTIATE_TEST_SUITE_P (Commands, ReadmeExample, ::testing::ValuesIn (readmeExamples), nameOf<Example>);
} // namespace
