/*
 * Turns the program's arguments into a CommandLine: settings, a wish for help, or one error
 * message. Options declares every option with the validator that checks its text and may rewrite
 * it before CLI11 stores it. parseCommandLine() builds an Options, lets CLI11 parse, then calls
 * settle(), which turns the remaining texts into indices, sizes and files and makes the checks
 * that span several options. Parse errors come back as text through explain(). The steps lean on
 * each other: settle() looks texts up in exactly the spelling the validators leave behind.
 */
#include "CommandLine.h"

#include "AudioFiles.h"
#include "OutputFiles.h"
#include "engine/Parameters.h"
#include "presets/FactoryBank.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace kavrel::render
{
namespace
{
constexpr double maxStartBeat = 1.0e6;
constexpr int maxBlockSize = 8192;
constexpr int maxPlotSide = 8192;
// Below these the title, the legend, the time axis and the lane labels leave the lanes no room.
constexpr int minPlotWidth = 320;
constexpr int minPlotHeight = 200;

/** A whole-string number, or nothing: "12x" and "" are not numbers here, unlike String::getDoubleValue. */
std::optional<double> parseNumber (const std::string& text)
{
    // strtod skips leading spaces but stops at trailing ones, which the end check below would
    // refuse; trimming first makes " 12 " count as 12.
    const auto trimmed = juce::String (text).trim().toStdString();

    // Needed on its own: for an empty text strtod returns 0 with `end` at the start, which is also
    // the end, so the check below would accept it as 0.
    if (trimmed.empty())
        return std::nullopt;

    // strtod sets errno on a range error but does not clear it on success, so a value left by an
    // earlier call would refuse a good number.
    char* end = nullptr;
    errno = 0;
    const auto value = std::strtod (trimmed.c_str(), &end);

    // Three refusals: errno for a number too large ("1e999"), `end` for text left over ("12x"
    // stops at the x), isfinite for "inf" and "nan", which strtod reads as numbers.
    if (errno != 0 || end != trimmed.c_str() + trimmed.size() || !std::isfinite (value))
        return std::nullopt;

    return value;
}

/** A parameter's end as the decimal number it is written as: 0.1f counts as 0.1 here, not as
    0.10000000149, so that typing the end itself is in range and the message shows it as typed. */
double decimalOf (float value)
{
    char text[32]{};
    // Without a format or precision, to_chars writes the shortest text that reads back as the same
    // float, so 0.1f becomes "0.1" and strtod then gives the double nearest 0.1. No terminating
    // zero is relied on: the string is built from the two pointers.
    const auto end = std::to_chars (text, text + sizeof (text), value).ptr;
    return std::strtod (std::string (text, end).c_str(), nullptr);
}

/** A number as a user would type it: 1000000 and 0.1, never 1e+06 or 0.100000. */
std::string plainNumber (double value)
{
    // Fixed notation spells out every digit, and the largest double has 309 before the point,
    // hence a buffer far longer than the one in decimalOf().
    char text[400]{};
    const auto end = std::to_chars (text, text + sizeof (text), value, std::chars_format::fixed).ptr;
    return { text, end };
}

/** The lowest and highest value an option accepts. */
struct Bounds
{
    double lowest, highest;

    // Serves both the help and the out-of-range message, so the two show the same limits.
    std::string text() const { return plainNumber (lowest) + " to " + plainNumber (highest); }
};

Bounds boundsOf (const FloatRange& range) { return { decimalOf (range.minimum), decimalOf (range.maximum) }; }

/** "a, b or c". */
std::string listWithOr (const std::vector<std::string>& items)
{
    // The separator goes before each item: none before the first, " or " before the last, ", "
    // before the others, so 16, 24, 32 gives "16, 24 or 32". The first-item test comes first,
    // which lets a single item stand alone.
    std::string text;

    for (size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : (i + 1 == items.size() ? " or " : ", ")) + items[i];

    return text;
}

std::string inQuotes (const std::string& text) { return "'" + text + "'"; }

//==============================================================================
// The checks each option declares. CLI11 puts the option's name in front of what they return.
CLI::Validator numberIn (Bounds bounds)
{
    // A CLI11 validator returns an empty text to accept and a message to refuse. The bounds are
    // captured by value because the lambda outlives this call. The text after the lambda is the
    // description that addSetting() puts in the help.
    return { [bounds] (std::string& text) -> std::string
             {
                 const auto value = parseNumber (text);

                 if (!value.has_value())
                     return inQuotes (text) + " is not a number";

                 // Both ends are allowed.
                 if (*value < bounds.lowest || *value > bounds.highest)
                     return text + " is out of range (" + bounds.text() + ")";

                 return {};
             },
             bounds.text() };
}

/** A whole number, rewritten plainly ("1e1" as "10") for the conversion that follows. */
CLI::Validator wholeNumberIn (int lowest, int highest)
{
    // Whole numbers up to an int's limits are exact as doubles, so the comparisons below lose
    // nothing.
    const Bounds bounds{ static_cast<double> (lowest), static_cast<double> (highest) };

    return { [bounds] (std::string& text) -> std::string
             {
                 const auto value = parseInteger (text);

                 // parseInteger() also refuses anything beyond 1e9, so "2e9" gets this message and
                 // not the out-of-range one.
                 if (!value.has_value())
                     return inQuotes (text) + " is not a whole number";

                 if (*value < bounds.lowest || *value > bounds.highest)
                     return text + " is out of range (" + bounds.text() + ")";

                 text = std::to_string (*value);
                 return {};
             },
             bounds.text() };
}

/** One of a few words, in any case, rewritten in its own spelling. */
CLI::Validator oneOf (const std::vector<std::string>& choices)
{
    // Captures a copy of the list, since callers pass temporaries such as rateChoices().
    return { [choices] (std::string& text) -> std::string
             {
                 const auto typed = juce::String (text).trim();

                 for (const auto& choice : choices)
                     if (typed.equalsIgnoreCase (juce::String (choice)))
                     {
                         // The listed spelling replaces the typed one ("HOST" becomes "host"),
                         // because settle() later searches the same lists with exact comparisons.
                         text = choice;
                         return {};
                     }

                 // Two choices read "is neither host nor manual", longer lists "is not one of 16,
                 // 24 or 32".
                 return inQuotes (text)
                        + (choices.size() == 2 ? " is neither " + choices[0] + " nor " + choices[1]
                                               : " is not one of " + listWithOr (choices));
             },
             listWithOr (choices) };
}

/** WIDTHxHEIGHT, each side within the plot's limits, rewritten plainly ("1e3x600" as "1000x600") for
    the conversion that follows. */
CLI::Validator plotSize()
{
    const Bounds widths{ static_cast<double> (minPlotWidth), static_cast<double> (maxPlotSide) };
    const Bounds heights{ static_cast<double> (minPlotHeight), static_cast<double> (maxPlotSide) };
    const auto limits = "width " + widths.text() + ", height " + heights.text();

    return { [widths, heights, limits] (std::string& text) -> std::string
             {
                 const auto size = juce::String (text).trim();
                 // Each half goes through parseInteger(), which trims, so "1200 x 600" is
                 // accepted. Only the first x splits: "1200x600x2" leaves "600x2" as the height,
                 // which is no number.
                 const auto width = parseInteger (size.upToFirstOccurrenceOf ("x", false, true).toStdString());
                 const auto height = parseInteger (size.fromFirstOccurrenceOf ("x", false, true).toStdString());

                 if (!size.containsChar ('x') || !width.has_value() || !height.has_value())
                     return inQuotes (text) + " is not WIDTHxHEIGHT, e.g. 1200x600";

                 if (*width < widths.lowest || *width > widths.highest || *height < heights.lowest
                     || *height > heights.highest)
                     return text + " is out of range (" + limits + ")";

                 // settle() reads the sides back with getIntValue(), which stops at the first
                 // character that is not a digit: left as typed, "1e3" would become 1.
                 text = std::to_string (*width) + "x" + std::to_string (*height);
                 return {};
             },
             limits };
}

/** A preset's name: a blank one (an unset shell variable) would quietly render without a preset. */
CLI::Validator presetName()
{
    // Only tests for blankness: the name passes on as typed, and whether such a preset exists is
    // not decided here.
    return { [] (std::string& text) -> std::string
             { return juce::String (text).trim().isEmpty() ? "needs a name, not an empty text" : std::string(); },
             "" };
}

// Built from rateLabels() in its own order and spelling, so a text that passes oneOf() is found
// again by settle() in that same list.
std::vector<std::string> rateChoices()
{
    std::vector<std::string> choices;

    for (const auto& label : rateLabels())
        choices.push_back (label.toStdString());

    return choices;
}

// The order carries meaning: settle() stores the position as the setting, 0 for host and 1 for
// manual.
const std::vector<std::string> syncChoices{ "host", "manual" };
// Each word doubles as a file extension: checkBatch() appends it to a made-up name to find its
// format.
const std::vector<std::string> formatChoices{ "wav", "aiff", "flac" };
// Each temporary file takes one slot of a fixed table of this size, and claiming one more fails,
// so more jobs than slots could not all write at once.
constexpr int maxJobs = maxTemporaryFiles;

juce::File fileFromArgument (const std::string& path)
{
    // A relative path is resolved against the working directory; getChildFile() returns an
    // absolute one as it is.
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
}

/** The name a user knows a format by, for the messages. */
juce::String formatNameOf (const juce::File& file)
{
    // Whatever is neither FLAC nor WAV is called AIFF, so this is only for names whose type has
    // already been accepted.
    const auto extension = file.getFileExtension().toLowerCase();
    return extension == ".flac" ? "FLAC" : (extension == ".wav" ? "WAV" : "AIFF");
}

juce::String bitDepthsOf (juce::AudioFormat& format)
{
    // A format offering 8, 16 and 24 bits gives "16 or 24".
    juce::StringArray sizes;

    // Only the sizes --bits offers: JUCE's AIFF writer also knows 8 bits, which the option refuses.
    for (const auto bits : format.getPossibleBitDepths())
        if (bits == 16 || bits == 24 || bits == 32)
            sizes.add (juce::String (bits));

    return sizes.joinIntoString (" or ");
}

//==============================================================================
/** The usage line first, then what the program does; CLI11 would put them the other way round. */
class HelpLayout : public CLI::Formatter
{
public:
    // Empty because make_usage() already prints the description; returning it here as well would
    // show it twice.
    std::string make_description (const CLI::App*) const override { return {}; }

    // The name CLI11 passes in is ignored, as the usage lines spell it out themselves.
    std::string make_usage (const CLI::App* app, std::string) const override
    {
        return "usage: kavrel-render [INPUT] -o OUTPUT [options]\n"
               "       kavrel-render INPUT... -o FOLDER/ [options]\n"
               "       kavrel-render [INPUT] --every-preset -o FOLDER/ [options]\n"
               + app->get_description() + "\n";
    }
};

/** Every option, declared once with its range or choices: the parser checks them and the help shows them. */
class Options
{
public:
    Options() : app (description(), "kavrel-render")
    {
        // Set before the column width, which belongs to the formatter in place at the time and
        // would be lost with the old one.
        app.formatter (std::make_shared<HelpLayout>());
        app.get_formatter()->column_width (28);
        // Applies only to options added after it, so it has to stay above them. A repeated option
        // then takes its last value: "--bpm 120 --bpm 90" gives 90.
        app.option_defaults()->multi_option_policy (CLI::MultiOptionPolicy::TakeLast);
        app.set_help_flag ("-h,--help", "this text");

        // A fresh Settings supplies the defaults the help shows, so changing one in the struct
        // changes the help too.
        const Settings defaults;
        // Presets are numbered from 0, so the last number is one less than the count.
        const auto lastPreset = static_cast<int> (PresetManager::factory().size()) - 1;

        // A name without dashes makes this positional, and the vector collects as many as are
        // given. settle() refuses them next to --input.
        app.add_option ("INPUT", positionalInputs, "the audio to gate (or --input FILE); several make a batch")
            ->option_text (" ");
        app.add_option ("--input", inputOption, "the audio to gate")->option_text ("FILE");
        app.add_option ("-o,--output", output,
                        "the gated audio: .wav (32-bit float), .aiff or .flac (24-bit); a folder for a batch")
            ->option_text ("FILE|DIR/");
        auto* preset = app.add_option ("--preset", settings.preset,
                                       "a factory preset by name or by its number (0 to " + std::to_string (lastPreset)
                                           + "), else one of your presets")
                           ->option_text ("NAME|INDEX")
                           ->check (presetName());
        // excludes() needs the --preset option itself, so that one must be declared first; giving
        // both is then a parse error.
        app.add_option ("--user-preset", settings.userPreset,
                        "one of your presets, even where a factory preset has its name or number")
            ->option_text ("NAME")
            ->check (presetName())
            ->excludes (preset);
        app.add_flag ("--list-presets", settings.listPresets,
                      "print the factory presets (number, name, rate, steps) and yours, and exit");
        app.add_option ("--state", stateFile, "a saved Kavrel state chunk, applied before --preset")
            ->option_text ("FILE");
        // --rate and --sync are kept as text at first, because Settings holds an index for them;
        // settle() converts.
        addSetting<std::string> ("--rate", rate, oneOf (rateChoices()), "RATE", "the step length");
        addSetting<int> ("--steps", settings.steps, wholeNumberIn (minSteps, maxSteps), "N", "steps in the pattern");
        addSetting<float> ("--depth", settings.depth, numberIn (boundsOf (depthRange)), "D",
                           "how far a closed step attenuates");
        addSetting<float> ("--attack", settings.attack, numberIn (boundsOf (attackRange)), "MS",
                           "the envelope's rise, in milliseconds");
        addSetting<float> ("--release", settings.release, numberIn (boundsOf (releaseRange)), "MS",
                           "the envelope's fall, in milliseconds");
        addSetting<std::string> ("--sync", sync, oneOf (syncChoices), "MODE",
                                 "the Sync setting (the transport plays throughout and leads in both)");
        addSetting<double> ("--bpm", settings.bpm, numberIn (boundsOf (bpmRange)), "BPM",
                            "the transport's tempo and the BPM setting");
        // Only values with a fixed default name it in the help. An unset rate, depth or tempo
        // leaves the processor's own setting, so there is no single number to show.
        addSetting<double> ("--start-beat", settings.startBeat, numberIn ({ 0.0, maxStartBeat }), "BEAT",
                            "where the transport starts, in quarter notes",
                            ", default " + plainNumber (defaults.startBeat));
        addSetting<int> ("--block-size", settings.blockSize, wholeNumberIn (1, maxBlockSize), "N",
                         "samples per processing block", ", default " + std::to_string (defaults.blockSize));
        // Checked as words, not as a number, so "24.0" is refused. Whether the output's type can
        // hold the size is known only later, in checkFiles() or checkBatch().
        addSetting<int> ("--bits", settings.bitDepth, oneOf ({ "16", "24", "32" }), "BITS",
                         "sample size of the output (32 is floating point)");
        app.add_option ("--plot", plot, "a picture of input, output, gain envelope and step grid")
            ->option_text ("FILE.png");
        addSetting<std::string> ("--plot-size", plotSizeText, plotSize(), "WxH", "its size in pixels",
                                 ", default " + std::to_string (defaults.plotWidth) + "x"
                                     + std::to_string (defaults.plotHeight));
        app.add_flag ("-q,--quiet", settings.quiet, "no report and no progress");
        app.add_flag ("--every-preset", settings.everyPreset,
                      "a batch: the input once through each factory preset, one file per preset");
        addSetting<int> ("--jobs", settings.jobs, wholeNumberIn (1, maxJobs), "N", "files a batch renders at once",
                         ", default the number of cores, at most " + std::to_string (maxJobs));
        addSetting<std::string> ("--format", settings.format, oneOf (formatChoices), "TYPE",
                                 "the type of a batch's outputs", ", default each input's own");

        // The default pattern's name is read from the first factory preset, so reordering the bank
        // changes this text. front() needs the bank not to be empty.
        app.footer (
            "The state goes first, then the preset, then the single values. Without --preset or --state\n"
            "the pattern is \""
            + std::string (PresetManager::factory().front().name)
            + "\", every step open: the audio passes through unchanged.\n"
              "A batch (several inputs, --every-preset, or -o ending in '/') writes into the -o folder,\n"
              "made if missing, each output named after its input (or preset).\n"
              "Exit codes: 0 done, 1 a file could not be read or written or a user preset is damaged,\n"
              "2 a bad command line, 130, 143, 129 stopped by SIGINT, SIGTERM, SIGHUP: the output being written\n"
              "replaces nothing and leaves no temporary file; a batch keeps the files it finished.");
    }

    /** The command line's values in Settings; an error message, or nothing. */
    juce::String settle()
    {
        // oneOf() has already put the text into the label's own spelling; any other spelling would
        // give -1 here.
        if (!rate.empty())
            settings.rate = rateLabels().indexOf (juce::String (rate));

        // The test for empty matters: searching for "" would find nothing and store 2, one past
        // the last choice.
        if (!sync.empty())
            settings.sync =
                static_cast<int> (std::find (syncChoices.begin(), syncChoices.end(), sync) - syncChoices.begin());

        // Without --plot-size the width and height keep their defaults from Settings.
        if (!plotSizeText.empty())
        {
            settings.plotWidth = juce::String (plotSizeText).upToFirstOccurrenceOf ("x", false, true).getIntValue();
            settings.plotHeight = juce::String (plotSizeText).fromFirstOccurrenceOf ("x", false, true).getIntValue();
        }

        // Has to come before the two sources are merged, since the next line keeps only one of
        // them.
        if (!inputOption.empty() && !positionalInputs.empty())
            return "two inputs given: --input and " + inQuotes (positionalInputs.front());

        const auto inputs = inputOption.empty() ? positionalInputs : std::vector<std::string>{ inputOption };

        for (const auto& input : inputs)
            settings.inputs.add (fileFromArgument (input));

        // An empty File stands for the demo chord. The single render reads this field, while
        // `inputs` keeps the whole list.
        settings.input = settings.inputs.isEmpty() ? juce::File() : settings.inputs.getFirst();
        // An option not given stays an empty File, which the checks look for; resolving an empty
        // text would give the working directory instead. The typed text is still needed below,
        // because juce::File drops the trailing slash that marks a folder.
        settings.output = output.empty() ? juce::File() : fileFromArgument (output);
        // A single input into a folder says so with the slash; without it the single render's own
        // message ("is a folder, not a file") applies.
        settings.batch = settings.everyPreset || settings.inputs.size() > 1 || output.ends_with ("/");
        settings.stateFile = stateFile.empty() ? juce::File() : fileFromArgument (stateFile);
        settings.plot = plot.empty() ? juce::File() : fileFromArgument (plot);

        // Last, because the checks read the fields filled above, and `batch` decides which set of
        // them applies.
        return checkFiles();
    }

    /** What CLI11 found wrong, in the words of this program. */
    juce::String explain (const CLI::ParseError& error) const
    {
        const std::string what = error.what();

        // The error arrives as its base class, so its real type is asked for here. Leftover
        // arguments get a message of their own, built from what the parser could not place.
        if (dynamic_cast<const CLI::ExtrasError*> (&error) != nullptr)
            return explainExtras();

        // CLI11 names the option first: "--bpm: 1 required BPM missing".
        if (dynamic_cast<const CLI::ArgumentMismatch*> (&error) != nullptr)
            return juce::String (what).upToFirstOccurrenceOf (":", false, false) + " needs a value";

        // Validator messages land here unchanged, with the option's name already in front.
        return what;
    }

    // Its options hold references to the settings and texts below, so an Options must stay where
    // it was built; only the settings are copied out of it.
    CLI::App app;
    Settings settings;

private:
    // Static, so the constructor can call it before any member exists.
    static std::string description()
    {
        return "Gates an audio file (WAV, AIFF, FLAC, Ogg Vorbis) through Kavrel, offline, with the host\n"
               "transport playing from --start-beat at --bpm. Without INPUT it gates a built-in demo chord.";
    }

    /** An option whose value is checked (and maybe rewritten) by `validator`; its help shows what it accepts. */
    template <typename Value, typename Target>
    void addSetting (const std::string& name, Target& target, const CLI::Validator& validator,
                     const std::string& valueName, const std::string& purpose, const std::string& note = {})
    {
        // Value is the plain type CLI11 converts to, and assigning it to an optional target marks
        // that as set. transform() is used because check() would discard the validator's
        // rewriting. For --block-size the help reads "samples per processing block: 1 to 8192,
        // default 512".
        app.add_option_function<Value> (
               name, [&target] (const Value& value) { target = value; },
               purpose + ": " + validator.get_description() + note)
            ->transform (validator)
            ->option_text (valueName);
    }

    juce::String explainExtras() const
    {
        // The inputs already accepted come first, so the message lists all of them and not just
        // the leftovers.
        juce::StringArray inputs;

        for (const auto& input : positionalInputs)
            inputs.add (input);

        for (const auto& extra : app.remaining())
        {
            const auto argument = juce::String (extra);

            // The first argument that looks like an option ends the search, without its value:
            // "--foo=3" is reported as "--foo". A lone "-" and negative numbers such as "-5" are
            // listed with the inputs instead.
            if (argument.startsWith ("-") && argument != "-" && !parseNumber (extra).has_value())
                return "unknown option " + argument.upToFirstOccurrenceOf ("=", false, false);

            inputs.add (argument);
        }

        return "one input file only, and the output goes after -o (got '" + inputs.joinIntoString ("', '") + "')";
    }

    /** The checks that need the whole command line: the output's type and sample size, the plot's type. */
    juce::String checkFiles() const
    {
        // A batch leaves first: its output is a folder, so the tests on the file's extension below
        // cannot apply.
        if (settings.batch)
            return checkBatch();

        if (settings.format.isNotEmpty())
            return "--format is for a batch; a single output takes its type from its name";

        if (settings.output == juce::File())
            return "no output file: give one with -o FILE (.wav, .aiff or .flac)";

        const auto format = formatForOutput (settings.output);

        if (format == nullptr)
            return "output '" + settings.output.getFileName() + "' must end in .wav, .aiff or .flac";

        // 0 means --bits was not given and passes. With a format offering 16 and 24 bits, --bits
        // 32 is refused here, before anything is rendered.
        if (const auto bits = settings.bitDepth; bits != 0 && !format->getPossibleBitDepths().contains (bits))
            return formatNameOf (settings.output) + " files cannot hold " + juce::String (bits)
                   + "-bit samples (--bits " + bitDepthsOf (*format) + ")";

        if (settings.plot != juce::File() && !settings.plot.hasFileExtension ("png"))
            return "plot '" + settings.plot.getFileName() + "' must end in .png";

        return {};
    }

    /** A batch writes into a folder, with its outputs' types and sizes known only per input. */
    juce::String checkBatch() const
    {
        if (settings.output == juce::File())
            return "no output folder: give one with -o FOLDER/";

        if (settings.output.existsAsFile())
            return "the output '" + settings.output.getFullPathName() + "' is a file; a batch writes into a folder";

        // --every-preset always writes into a folder; several inputs say so by the folder's name.
        if (!settings.everyPreset && !settings.output.isDirectory() && !output.ends_with ("/"))
            return juce::String (settings.inputs.size()) + " inputs need an output folder: -o FOLDER/ (got '"
                   + juce::String (output) + "')";

        // No input at all is fine here: the presets then play the demo chord.
        if (settings.everyPreset && settings.inputs.size() > 1)
            return "--every-preset renders one input (got " + juce::String (settings.inputs.size()) + ")";

        if (settings.everyPreset && settings.preset.isNotEmpty())
            return "--every-preset and --preset cannot go together";

        if (!settings.everyPreset && settings.inputs.isEmpty())
            return "a batch needs input files (or --every-preset for the demo chord)";

        if (settings.plot != juce::File())
            return "--plot draws a single render; it does not go with a batch";

        // Only with both options is the combination known now; without --format the type depends
        // on each input.
        if (settings.format.isNotEmpty() && settings.bitDepth != 0)
        {
            // A made-up name that only carries the extension; nothing is opened.
            const auto sample = juce::File ("/x." + settings.format);
            // Used without a null test: oneOf() has limited --format to formatChoices, so a word
            // added there must also be a type formatForOutput() knows.
            const auto format = formatForOutput (sample);

            if (!format->getPossibleBitDepths().contains (settings.bitDepth))
                return formatNameOf (sample) + " files cannot hold " + juce::String (settings.bitDepth)
                       + "-bit samples (--bits " + bitDepthsOf (*format) + ")";
        }

        return {};
    }

    std::vector<std::string> positionalInputs;
    // Texts as CLI11 leaves them; settle() takes an empty one to mean that the option was not
    // given.
    std::string inputOption, output, stateFile, plot, rate, sync, plotSizeText;
};
} // namespace

//==============================================================================
std::optional<int> parseInteger (const juce::String& text)
{
    // Going through a double lets "1e1" and "10.0" count as 10, while "4.5" fails the floor test.
    // The limit of 1e9 lies below the largest int, 2147483647, so the cast below cannot overflow;
    // negative numbers pass.
    const auto value = parseNumber (text.toStdString());

    if (!value.has_value() || std::floor (*value) != *value || std::abs (*value) > 1.0e9)
        return std::nullopt;

    return static_cast<int> (*value);
}

// Expects the arguments without the program's name, which would be taken for an input. After help
// or a parse error the settings keep their defaults.
CommandLine parseCommandLine (const juce::StringArray& arguments)
{
    CommandLine result;
    Options options;

    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed;

    // Starts at the last index, and with no arguments does not run at all. "in.wav -o out.wav" is
    // handed over as out.wav, -o, in.wav.
    for (auto i = arguments.size(); --i >= 0;)
        reversed.push_back (arguments[i].toStdString());

    try
    {
        // Reports help by throwing as well: CallForHelp derives from ParseError, so its handler
        // has to stand before the general one.
        options.app.parse (reversed);
    }
    catch (const CLI::CallForHelp&)
    {
        result.helpWanted = true;
        return result;
    }
    catch (const CLI::ParseError& error)
    {
        // explain() still asks the parser for its leftover arguments, which is why `options` lives
        // outside the try block.
        result.error = options.explain (error);
        return result;
    }

    // settle() fills in the settings, so they are copied only after it, and they are copied even
    // when it returns an error.
    result.error = options.settle();
    result.settings = options.settings;
    return result;
}

juce::String usageText()
{
    // Builds the options only to print them, so the help shows the same ranges and choices the
    // parser enforces.
    Options options;
    return options.app.help();
}
} // namespace kavrel::render
