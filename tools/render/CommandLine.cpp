#include "CommandLine.h"

#include "AudioFiles.h"
#include "FactoryBank.h"
#include "Parameters.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace kavrel::render
{
namespace
{
constexpr double maxStartBeat = 1.0e6;
constexpr int maxBlockSize = 8192;
constexpr int maxPlotSide = 8192;
constexpr int minPlotSide = 64;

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

/** A parameter's end as the decimal number it is written as: 0.1f counts as 0.1 here, not as
    0.10000000149, so that typing the end itself is in range and the message shows it as typed. */
double decimalOf (float value)
{
    char text[32]{};
    const auto end = std::to_chars (text, text + sizeof (text), value).ptr;
    return std::strtod (std::string (text, end).c_str(), nullptr);
}

/** The lowest and highest value an option accepts. */
struct Bounds
{
    double lowest, highest;
};

Bounds boundsOf (const FloatRange& range) { return { decimalOf (range.minimum), decimalOf (range.maximum) }; }

juce::String formatRange (double lowest, double highest)
{
    return juce::String (lowest) + " to " + juce::String (highest);
}

juce::String formatRange (Bounds bounds) { return formatRange (bounds.lowest, bounds.highest); }

/** "a, b or c". */
juce::String listWithOr (const juce::StringArray& items)
{
    auto allButLast = items;
    allButLast.removeRange (items.size() - 1, 1);
    return allButLast.joinIntoString (", ") + " or " + items[items.size() - 1];
}

/** Reads a number option inside its range into `target`; returns an error message or nothing. */
template <typename Value>
juce::String readInRange (const juce::String& option, const juce::String& text, Bounds bounds,
                          std::optional<Value>& target)
{
    const auto value = parseNumber (text);

    if (!value.has_value())
        return option + " needs a number, not '" + text + "'";

    if (*value < bounds.lowest || *value > bounds.highest)
        return option + " " + text + " is out of range (" + formatRange (bounds) + ")";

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
        return readInRange (name, value, boundsOf (bpmRange), s.bpm);
    else if (name == "--depth")
        return readInRange (name, value, boundsOf (depthRange), s.depth);
    else if (name == "--attack")
        return readInRange (name, value, boundsOf (attackRange), s.attack);
    else if (name == "--release")
        return readInRange (name, value, boundsOf (releaseRange), s.release);
    else if (name == "--steps")
    {
        const auto steps = parseInteger (value);

        if (!steps.has_value())
            return "--steps needs a whole number, not '" + value + "'";

        if (*steps < minSteps || *steps > maxSteps)
            return "--steps " + value + " is out of range (" + juce::String (minSteps) + " to "
                   + juce::String (maxSteps) + ")";

        s.steps = *steps;
    }
    else if (name == "--rate")
    {
        const auto index = rateLabels().indexOf (value.trim());

        if (index < 0)
            return "--rate must be one of " + rateLabels().joinIntoString (", ") + ", not '" + value + "'";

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

        if (auto error = readInRange (name, value, { 0.0, maxStartBeat }, beat); error.isNotEmpty())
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

/** The checks that need the whole command line: the input given once, the output's type and sample
    size, the plot's type. Returns an error message or nothing. */
juce::String checkFiles (const juce::StringArray& positional, Settings& settings)
{
    if (positional.size() > 1)
        return "one input file only, and the output goes after -o (got '" + positional.joinIntoString ("', '") + "')";

    if (positional.size() == 1)
    {
        if (settings.input != juce::File())
            return "two inputs given: --input and '" + positional[0] + "'";

        settings.input = fileFromArgument (positional[0]);
    }

    if (settings.output == juce::File())
        return "no output file: give one with -o FILE (.wav, .aiff or .flac)";

    const auto format = formatForOutput (settings.output);

    if (format == nullptr)
        return "output '" + settings.output.getFileName() + "' must end in .wav, .aiff or .flac";

    if (const auto bits = settings.bitDepth; bits != 0 && !format->getPossibleBitDepths().contains (bits))
        return format->getFormatName() + " files cannot hold " + juce::String (bits) + "-bit samples";

    if (settings.plot != juce::File() && !settings.plot.hasFileExtension ("png"))
        return "plot '" + settings.plot.getFileName() + "' must end in .png";

    return {};
}
} // namespace

//==============================================================================
std::optional<int> parseInteger (const juce::String& text)
{
    const auto value = parseNumber (text);

    if (!value.has_value() || std::floor (*value) != *value || std::abs (*value) > 1.0e9)
        return std::nullopt;

    return static_cast<int> (*value);
}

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

    if (!result.helpWanted)
        result.error = checkFiles (positional, result.settings);

    return result;
}

juce::String usageText()
{
    const Settings defaults;
    const auto lastPreset = static_cast<int> (PresetManager::factory().size()) - 1;

    juce::String text;
    text << "usage: kavrel-render [INPUT] -o OUTPUT [options]\n"
         << "Gates an audio file (WAV, AIFF, FLAC, Ogg Vorbis) through Kavrel, offline, with the host\n"
         << "transport playing from --start-beat at --bpm. Without INPUT it gates a built-in demo chord.\n"
         << "\n"
         << "  -o, --output FILE     the gated audio: .wav (32-bit float), .aiff or .flac (24-bit)\n"
         << "  --preset NAME|INDEX   a factory preset by name or by its number (" << formatRange (0, lastPreset)
         << "), or a user preset\n"
         << "  --state FILE          a saved Kavrel state chunk, applied before --preset\n"
         << "  --rate R              " << listWithOr (rateLabels()) << "\n"
         << "  --steps N             " << formatRange (minSteps, maxSteps) << "\n"
         << "  --depth D             " << formatRange (boundsOf (depthRange)) << "\n"
         << "  --attack MS           " << formatRange (boundsOf (attackRange)) << "\n"
         << "  --release MS          " << formatRange (boundsOf (releaseRange)) << "\n"
         << "  --sync host|manual    follow the transport's tempo, or the BPM setting\n"
         << "  --bpm BPM             " << formatRange (boundsOf (bpmRange))
         << ": the transport's tempo and the BPM setting\n"
         << "  --start-beat BEAT     where the transport starts, in quarter notes (default "
         << juce::String (defaults.startBeat) << ")\n"
         << "  --block-size N        samples per processing block, " << formatRange (1, maxBlockSize) << " (default "
         << defaults.blockSize << ")\n"
         << "  --bits 16|24|32       sample size of the output (32 is floating point)\n"
         << "  --plot FILE.png       a picture of input, output, gain envelope and step grid\n"
         << "  --plot-size WxH       its size in pixels (default " << defaults.plotWidth << "x" << defaults.plotHeight
         << ")\n"
         << "  -q, --quiet           no report and no progress\n"
         << "\n"
         << "The state goes first, then the preset, then the single values.\n"
         << "Exit codes: 0 done, 1 a file could not be read or written, 2 a bad command line.\n";
    return text;
}
} // namespace kavrel::render
