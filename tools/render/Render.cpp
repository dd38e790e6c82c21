#include "Render.h"

#include "Plot.h"
#include "StateXml.h"
#include "UserPresetStore.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel::render
{
namespace
{
constexpr double minBpm = 40.0;
constexpr double maxBpm = 240.0;
constexpr double maxStartBeat = 1.0e6;
constexpr int maxBlockSize = 8192;
constexpr int maxPlotSide = 8192;
constexpr int minPlotSide = 64;
constexpr int maxChannels = 2;

// A file this long (in seconds) gets progress reports; shorter ones finish before anyone looks.
constexpr double progressThresholdSeconds = 30.0;

const juce::StringArray rateNames{ "1/4", "1/8", "1/8T", "1/16", "1/16T", "1/32" };
constexpr std::array<double, 6> stepsPerBeatOfRate{ 1.0, 2.0, 3.0, 4.0, 6.0, 8.0 };

/** A whole-string number, or nothing: "12x" and "" are not numbers here, unlike String::getDoubleValue. */
std::optional<double> parseNumber (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();

    if (utf8.empty())
        return std::nullopt;

    char* end = nullptr;
    errno = 0;
    const auto value = std::strtod (utf8.c_str(), &end);

    if (errno != 0 || end != utf8.c_str() + utf8.size() || !std::isfinite (value))
        return std::nullopt;

    return value;
}

std::optional<int> parseInteger (const juce::String& text)
{
    const auto value = parseNumber (text);

    if (!value.has_value() || std::floor (*value) != *value || std::abs (*value) > 1.0e9)
        return std::nullopt;

    return static_cast<int> (*value);
}

juce::String formatRange (double lowest, double highest)
{
    return juce::String (lowest) + " to " + juce::String (highest);
}

/** Reads a number option inside its range into `target`; returns an error message or nothing. */
template <typename Value>
juce::String readInRange (const juce::String& option, const juce::String& text, double lowest, double highest,
                          std::optional<Value>& target)
{
    const auto value = parseNumber (text);

    if (!value.has_value())
        return option + " needs a number, not '" + text + "'";

    if (*value < lowest || *value > highest)
        return option + " " + text + " is out of range (" + formatRange (lowest, highest) + ")";

    target = static_cast<Value> (*value);
    return {};
}

juce::String readSize (const juce::String& text, int& width, int& height)
{
    const auto w = parseInteger (text.upToFirstOccurrenceOf ("x", false, true));
    const auto h = parseInteger (text.fromFirstOccurrenceOf ("x", false, true));

    if (!text.containsChar ('x') || !w.has_value() || !h.has_value())
        return "--plot-size needs WIDTHxHEIGHT, e.g. 1200x600, not '" + text + "'";

    if (*w < minPlotSide || *h < minPlotSide || *w > maxPlotSide || *h > maxPlotSide)
        return "--plot-size " + text + " is out of range (each side " + juce::String (minPlotSide) + " to "
               + juce::String (maxPlotSide) + ")";

    width = *w;
    height = *h;
    return {};
}

juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

/** The option's value, from "--name=value" or the next argument. */
struct OptionReader
{
    const juce::StringArray& arguments;
    int index = 0;

    bool atEnd() const { return index >= arguments.size(); }

    juce::String take() { return arguments[index++]; }
};

juce::String applyOption (const juce::String& name, const juce::String& value, Settings& s)
{
    if (name == "--input")
        s.input = fileFromArgument (value);
    else if (name == "--output" || name == "-o")
        s.output = fileFromArgument (value);
    else if (name == "--state")
        s.stateFile = fileFromArgument (value);
    else if (name == "--plot")
        s.plot = fileFromArgument (value);
    else if (name == "--preset")
        s.preset = value;
    else if (name == "--bpm")
        return readInRange (name, value, minBpm, maxBpm, s.bpm);
    else if (name == "--depth")
        return readInRange (name, value, 0.0, 1.0, s.depth);
    else if (name == "--attack")
        return readInRange (name, value, 0.1, 100.0, s.attack);
    else if (name == "--release")
        return readInRange (name, value, 0.1, 500.0, s.release);
    else if (name == "--steps")
    {
        const auto steps = parseInteger (value);

        if (!steps.has_value())
            return "--steps needs a whole number, not '" + value + "'";

        if (*steps < 2 || *steps > ParamIDs::numStepParams)
            return "--steps " + value + " is out of range (2 to 16)";

        s.steps = *steps;
    }
    else if (name == "--rate")
    {
        const auto index = rateNames.indexOf (value.trim());

        if (index < 0)
            return "--rate must be one of " + rateNames.joinIntoString (", ") + ", not '" + value + "'";

        s.rate = index;
    }
    else if (name == "--sync")
    {
        if (value.equalsIgnoreCase ("host"))
            s.sync = 0;
        else if (value.equalsIgnoreCase ("manual"))
            s.sync = 1;
        else
            return "--sync must be host or manual, not '" + value + "'";
    }
    else if (name == "--start-beat")
    {
        std::optional<double> beat;

        if (auto error = readInRange (name, value, 0.0, maxStartBeat, beat); error.isNotEmpty())
            return error;

        s.startBeat = *beat;
    }
    else if (name == "--block-size")
    {
        const auto size = parseInteger (value);

        if (!size.has_value())
            return "--block-size needs a whole number, not '" + value + "'";

        if (*size < 1 || *size > maxBlockSize)
            return "--block-size " + value + " is out of range (1 to " + juce::String (maxBlockSize) + ")";

        s.blockSize = *size;
    }
    else if (name == "--bits")
    {
        const auto bits = parseInteger (value);

        if (!bits.has_value() || (*bits != 16 && *bits != 24 && *bits != 32))
            return "--bits must be 16, 24 or 32, not '" + value + "'";

        s.bitDepth = *bits;
    }
    else if (name == "--plot-size")
        return readSize (value, s.plotWidth, s.plotHeight);
    else
        return "unknown option " + name;

    return {};
}

bool takesNoValue (const juce::String& name)
{
    return name == "--help" || name == "-h" || name == "--quiet" || name == "-q";
}

//==============================================================================
void setPlainValue (KavrelProcessor& processor, const juce::String& id, float plainValue)
{
    if (auto* parameter = processor.apvts.getParameter (id))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
        parameter->endChangeGesture();
    }
}

float plainValueOf (KavrelProcessor& processor, const juce::String& id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

/** The preset name the setting now carries, for the report and the plot's title. */
juce::String presetNameOf (KavrelProcessor& processor)
{
    return processor.apvts.state.getProperty ("presetName").toString();
}

//==============================================================================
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

juce::String describeMissing (const juce::File& file, const juce::String& what)
{
    if (file.isDirectory())
        return what + " '" + file.getFullPathName() + "' is a folder, not a file";

    if (!file.existsAsFile())
        return what + " '" + file.getFullPathName() + "' does not exist";

    return what + " '" + file.getFullPathName() + "' cannot be read";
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

/** The writer's format from the output's extension; nullptr for one we do not write. */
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

StepGrid stepGridOf (KavrelProcessor& processor, double sampleRate, double bpm, double startBeat)
{
    StepGrid grid;
    grid.sampleRate = sampleRate;
    grid.bpm = bpm;
    grid.startBeat = startBeat;

    const auto rate = juce::jlimit (0, 5, static_cast<int> (plainValueOf (processor, ParamIDs::rate)));
    grid.stepsPerBeat = stepsPerBeatOfRate[static_cast<size_t> (rate)];
    grid.numSteps =
        juce::jlimit (2, ParamIDs::numStepParams, static_cast<int> (plainValueOf (processor, ParamIDs::numSteps)));

    for (auto n = 1; n <= ParamIDs::numStepParams; ++n)
        grid.levels[static_cast<size_t> (n - 1)] = plainValueOf (processor, ParamIDs::step (n));

    return grid;
}

bool writePlot (const juce::File& file, const juce::Image& image, juce::String& error)
{
    juce::TemporaryFile temporary (file);

    {
        auto stream = temporary.getFile().createOutputStream();
        juce::PNGImageFormat png;

        const auto written = stream != nullptr && png.writeImageToStream (image, *stream);

        if (written)
            stream->flush();

        if (!written || stream->getStatus().failed())
        {
            error = "cannot write the plot '" + file.getFullPathName() + "'";
            return false;
        }
    }

    if (!temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot replace the plot '" + file.getFullPathName() + "'";
        return false;
    }

    return true;
}

/** Progress on stderr: one rewritten line on a terminal, a line per tenth in a log. */
class ProgressReport
{
public:
    ProgressReport (std::ostream& stream, bool enabled) : err (stream), active (enabled), onTerminal (::isatty (2) == 1)
    {
    }

    void operator() (double fraction)
    {
        if (!active)
            return;

        const auto percent = static_cast<int> (fraction * 100.0);
        const auto step = onTerminal ? percent : percent / 10 * 10;

        if (step == lastReported)
            return;

        lastReported = step;

        if (onTerminal)
            err << "\rrendering: " << step << "%" << (step >= 100 ? "\n" : "") << std::flush;
        else
            err << "rendering: " << step << "%\n" << std::flush;
    }

private:
    std::ostream& err;
    bool active, onTerminal;
    int lastReported = -1;
};
} // namespace

//==============================================================================
CommandLine parseCommandLine (const juce::StringArray& arguments)
{
    CommandLine result;
    OptionReader reader{ arguments };
    juce::StringArray positional;

    while (!reader.atEnd())
    {
        const auto argument = reader.take();

        if (argument == "--")
        {
            while (!reader.atEnd())
                positional.add (reader.take());

            break;
        }

        if (!argument.startsWith ("-") || argument == "-")
        {
            positional.add (argument);
            continue;
        }

        if (argument == "--help" || argument == "-h")
        {
            result.helpWanted = true;
            continue;
        }

        if (argument == "--quiet" || argument == "-q")
        {
            result.settings.quiet = true;
            continue;
        }

        auto name = argument;
        juce::String value;

        if (argument.containsChar ('='))
        {
            name = argument.upToFirstOccurrenceOf ("=", false, false);
            value = argument.fromFirstOccurrenceOf ("=", false, false);
        }
        else if (reader.atEnd())
        {
            result.error = name + " needs a value";
            return result;
        }
        else
        {
            value = reader.take();
        }

        if (takesNoValue (name))
        {
            result.error = name + " takes no value";
            return result;
        }

        if (auto error = applyOption (name, value, result.settings); error.isNotEmpty())
        {
            result.error = error;
            return result;
        }
    }

    if (result.helpWanted)
        return result;

    if (positional.size() > 1)
    {
        result.error =
            "one input file only, and the output goes after -o (got '" + positional.joinIntoString ("', '") + "')";
        return result;
    }

    if (positional.size() == 1)
    {
        if (result.settings.input != juce::File())
        {
            result.error = "two inputs given: --input and '" + positional[0] + "'";
            return result;
        }

        result.settings.input = fileFromArgument (positional[0]);
    }

    if (result.settings.output == juce::File())
    {
        result.error = "no output file: give one with -o FILE (.wav, .aiff or .flac)";
        return result;
    }

    if (formatForOutput (result.settings.output) == nullptr)
    {
        result.error = "output '" + result.settings.output.getFileName() + "' must end in .wav, .aiff or .flac";
        return result;
    }

    if (const auto bits = result.settings.bitDepth; bits != 0)
    {
        const auto format = formatForOutput (result.settings.output);

        if (!format->getPossibleBitDepths().contains (bits))
        {
            result.error = format->getFormatName() + " files cannot hold " + juce::String (bits) + "-bit samples";
            return result;
        }
    }

    if (result.settings.plot != juce::File() && !result.settings.plot.hasFileExtension ("png"))
    {
        result.error = "plot '" + result.settings.plot.getFileName() + "' must end in .png";
        return result;
    }

    return result;
}

juce::String usageText()
{
    return "usage: kavrel-render [INPUT] -o OUTPUT [options]\n"
           "Gates an audio file (WAV, AIFF, FLAC, Ogg Vorbis) through Kavrel, offline, with the host\n"
           "transport playing from --start-beat at --bpm. Without INPUT it gates a built-in demo chord.\n"
           "\n"
           "  -o, --output FILE     the gated audio: .wav (32-bit float), .aiff or .flac (24-bit)\n"
           "  --preset NAME|INDEX   a factory preset by name or by its number (0 to 42), or a user preset\n"
           "  --state FILE          a saved Kavrel state chunk, applied before --preset\n"
           "  --rate R              1/4, 1/8, 1/8T, 1/16, 1/16T or 1/32\n"
           "  --steps N             2 to 16\n"
           "  --depth D             0 to 1\n"
           "  --attack MS           0.1 to 100\n"
           "  --release MS          0.1 to 500\n"
           "  --sync host|manual    follow the transport's tempo, or the BPM setting\n"
           "  --bpm BPM             40 to 240: the transport's tempo and the BPM setting\n"
           "  --start-beat BEAT     where the transport starts, in quarter notes (default 0)\n"
           "  --block-size N        samples per processing block, 1 to 8192 (default 512)\n"
           "  --bits 16|24|32       sample size of the output (32 is floating point)\n"
           "  --plot FILE.png       a picture of input, output, gain envelope and step grid\n"
           "  --plot-size WxH       its size in pixels (default 1200x600)\n"
           "  -q, --quiet           no report and no progress\n"
           "\n"
           "The state goes first, then the preset, then the single values.\n"
           "Exit codes: 0 done, 1 a file could not be read or written, 2 a bad command line.\n";
}

//==============================================================================
bool applyPreset (KavrelProcessor& processor, const juce::String& nameOrIndex, const UserPresetLoader& userPresets,
                  juce::String& error)
{
    const auto& bank = PresetManager::factory();
    const auto name = nameOrIndex.trim();

    if (const auto index = parseInteger (name); index.has_value())
    {
        if (*index < 0 || *index >= static_cast<int> (bank.size()))
        {
            error = "unknown preset " + name + ": the factory bank has presets 0 to " + juce::String (bank.size() - 1);
            return false;
        }

        processor.presetManager.loadFactory (*index);
        return true;
    }

    // An exact name first; a name typed in another case still finds its preset.
    for (const auto exact : { true, false })
        for (size_t i = 0; i < bank.size(); ++i)
            if (exact ? name == bank[i].name : name.equalsIgnoreCase (bank[i].name))
            {
                processor.presetManager.loadFactory (static_cast<int> (i));
                return true;
            }

    if (userPresets && userPresets (processor, name))
        return true;

    error = "unknown preset '" + name + "': not a factory preset"
            + juce::String (userPresets ? " nor a user preset" : " (user presets cannot be loaded here yet)");
    return false;
}

UserPresetLoader userPresetStoreLoader()
{
    return [] (KavrelProcessor& processor, const juce::String& name)
    {
        UserPresetStore store{ processor.apvts, processor.userPresetFolder };

        if (!store.userPresetFile (name).existsAsFile())
            return false;

        // The store names the setting after the preset only when the file could be applied.
        store.loadUserPreset (name);
        return processor.apvts.state.getProperty ("presetName").toString() == name;
    };
}

bool applyStateFile (KavrelProcessor& processor, const juce::File& file, juce::String& error)
{
    juce::MemoryBlock chunk;

    if (!file.existsAsFile() || !file.loadFileAsData (chunk))
    {
        error = describeMissing (file, "state file");
        return false;
    }

    // The file is read as carefully as a host's chunk: a damaged one is reported, never trusted.
    const auto xml = chunk.getSize() <= static_cast<size_t> (std::numeric_limits<int>::max())
                         ? kavrel::parseStateChunk (chunk.getData(), static_cast<int> (chunk.getSize()))
                         : nullptr;

    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase ("PARAMS"))
    {
        error = "state file '" + file.getFullPathName() + "' is damaged or is not a saved Kavrel state";
        return false;
    }

    processor.setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
    return true;
}

void applyOverrides (KavrelProcessor& processor, const Settings& settings)
{
    const auto write = [&processor] (const char* id, auto value)
    {
        if (value.has_value())
            setPlainValue (processor, id, static_cast<float> (*value));
    };

    write (ParamIDs::rate, settings.rate);
    write (ParamIDs::numSteps, settings.steps);
    write (ParamIDs::depth, settings.depth);
    write (ParamIDs::attack, settings.attack);
    write (ParamIDs::release, settings.release);
    write (ParamIDs::sync, settings.sync);
    write (ParamIDs::bpm, settings.bpm);
}

double transportBpm (KavrelProcessor& processor, const Settings& settings)
{
    return settings.bpm.has_value() ? *settings.bpm : static_cast<double> (plainValueOf (processor, ParamIDs::bpm));
}

//==============================================================================
OfflinePlayHead::OfflinePlayHead (double rate, double tempo, double beat)
    : sampleRate (rate), bpm (tempo), startBeat (beat)
{
}

juce::Optional<juce::AudioPlayHead::PositionInfo> OfflinePlayHead::getPosition() const
{
    PositionInfo info;
    info.setIsPlaying (true);
    info.setBpm (bpm);
    info.setTimeSignature (TimeSignature{});
    info.setTimeInSamples (position);
    info.setTimeInSeconds (static_cast<double> (position) / sampleRate);
    info.setPpqPosition (startBeat + static_cast<double> (position) / sampleRate * bpm / 60.0);
    return info;
}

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

Rendered renderThrough (KavrelProcessor& processor, const Audio& input, double bpm, double startBeat, int blockSize,
                        const std::function<void (double)>& progress)
{
    const auto numChannels = input.samples.getNumChannels();
    const auto length = input.samples.getNumSamples();
    const auto layout = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    // A twin with the same setting gates a signal of ones: what comes out is the gain itself.
    KavrelProcessor envelope;
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    envelope.setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    OfflinePlayHead playHead (input.sampleRate, bpm, startBeat);

    processor.setBusesLayout ({ { layout }, { layout } });
    envelope.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } });

    for (auto* p : { &processor, &envelope })
    {
        p->setRateAndBufferSizeDetails (input.sampleRate, blockSize);
        p->setNonRealtime (true);
        p->setPlayHead (&playHead);
        p->prepareToPlay (input.sampleRate, blockSize);
    }

    Rendered rendered;
    rendered.output.makeCopyOf (input.samples);
    rendered.gain.assign (static_cast<size_t> (length), 1.0f);

    juce::AudioBuffer<float> ones (1, blockSize);
    juce::MidiBuffer midi;

    for (auto start = 0; start < length; start += blockSize)
    {
        const auto count = juce::jmin (blockSize, length - start);
        playHead.moveTo (start);

        juce::AudioBuffer<float> block (rendered.output.getArrayOfWritePointers(), numChannels, start, count);
        processor.processBlock (block, midi);

        ones.setSize (1, count, false, false, true);
        juce::FloatVectorOperations::fill (ones.getWritePointer (0), 1.0f, count);
        envelope.processBlock (ones, midi);
        std::copy (ones.getReadPointer (0), ones.getReadPointer (0) + count, rendered.gain.begin() + start);

        if (progress)
            progress (static_cast<double> (start + count) / length);
    }

    for (auto* p : { &processor, &envelope })
    {
        p->releaseResources();
        p->setPlayHead (nullptr);
    }

    return rendered;
}

//==============================================================================
int run (const juce::StringArray& arguments, std::ostream& out, std::ostream& err, const UserPresetLoader& userPresets)
{
    const auto fail = [&err] (int code, const juce::String& message)
    {
        err << "kavrel-render: " << message << "\n";

        if (code == exitUsage)
            err << "Try 'kavrel-render --help'.\n";

        return code;
    };

    const auto commandLine = parseCommandLine (arguments);

    if (commandLine.helpWanted)
    {
        out << usageText();
        return exitSuccess;
    }

    if (commandLine.error.isNotEmpty())
        return fail (exitUsage, commandLine.error);

    const auto& settings = commandLine.settings;
    const auto hasInput = settings.input != juce::File();

    // Checked before anything is read, so that no mistake can ever overwrite the user's audio.
    if (hasInput && isSameFile (settings.input, settings.output))
        return fail (exitUsage,
                     "the output '" + settings.output.getFullPathName() + "' is the input file; choose another name");

    if (hasInput && settings.plot != juce::File() && isSameFile (settings.input, settings.plot))
        return fail (exitUsage,
                     "the plot '" + settings.plot.getFullPathName() + "' is the input file; choose another name");

    if (settings.plot != juce::File() && isSameFile (settings.output, settings.plot))
        return fail (exitUsage, "the plot and the output are the same file");

    Audio input;
    juce::String error;

    if (hasInput)
    {
        if (!readInput (settings.input, input, error))
            return fail (exitFailure, error);
    }
    else
    {
        input = demoSignal();
    }

    KavrelProcessor processor;

    if (settings.stateFile != juce::File() && !applyStateFile (processor, settings.stateFile, error))
        return fail (exitFailure, error);

    if (settings.preset.isNotEmpty()
        && !applyPreset (processor, settings.preset, userPresets ? userPresets : userPresetStoreLoader(), error))
        return fail (exitUsage, error);

    applyOverrides (processor, settings);

    const auto bpm = transportBpm (processor, settings);
    const auto grid = stepGridOf (processor, input.sampleRate, bpm, settings.startBeat);
    const auto seconds = input.samples.getNumSamples() / input.sampleRate;

    ProgressReport progress (err, !settings.quiet && seconds >= progressThresholdSeconds);
    auto rendered = renderThrough (processor, input, bpm, settings.startBeat, settings.blockSize,
                                   [&progress] (double fraction) { progress (fraction); });

    const Audio gated{ std::move (rendered.output), input.sampleRate };

    if (!writeOutput (settings.output, gated, settings.bitDepth, error))
        return fail (exitFailure, error);

    const auto rate = rateNames[juce::roundToInt (plainValueOf (processor, ParamIDs::rate))];
    const auto description = presetNameOf (processor) + ", " + rate + ", " + juce::String (grid.numSteps) + " steps, "
                             + juce::String (bpm, 1) + " BPM";

    if (settings.plot != juce::File())
    {
        const auto image = drawPlot (input.samples, gated.samples, rendered.gain, grid, "Kavrel: " + description,
                                     settings.plotWidth, settings.plotHeight);

        if (!writePlot (settings.plot, image, error))
            return fail (exitFailure, error);
    }

    if (!settings.quiet)
    {
        out << "Gated " << (hasInput ? settings.input.getFullPathName() : juce::String ("the demo chord")) << " ("
            << juce::String (seconds, 2) << " s, " << input.samples.getNumChannels() << " ch, "
            << juce::String (input.sampleRate, 0) << " Hz) with " << description << "\n";
        out << "Output: " << settings.output.getFullPathName() << "\n";

        if (settings.plot != juce::File())
            out << "Plot:   " << settings.plot.getFullPathName() << "\n";
    }

    return exitSuccess;
}
} // namespace kavrel::render
