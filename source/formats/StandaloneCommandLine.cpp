/*
 * Hands the arguments to CLI11 and turns the exceptions its parser throws into text on one of the
 * two streams and an exit code: 0 for help or version, 2 for a refusal, no value when parsing
 * returns normally.
 */
#include "formats/StandaloneCommandLine.h"

#include <CLI/CLI.hpp>

namespace kavrel
{
namespace
{
// Exit code of a command line the program refuses, as most Linux programs give.
constexpr int usageError = 2;
} // namespace

std::optional<int> answerCommandLine (const juce::StringArray& arguments, std::ostream& out, std::ostream& err)
{
    CLI::App app ("Kavrel, the tempo-synchronised step gate, in a window of its own. It plays through JACK when a "
                  "JACK server runs, otherwise through ALSA; the Options menu holds the audio settings.",
                  "kavrel");
    app.set_help_flag ("-h,--help", "Print this help and exit");
    app.set_version_flag ("-V,--version", std::string (JucePlugin_Name " " JucePlugin_VersionString),
                          "Print the version and exit");

    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed;

    // The decrement sits in the condition, so an empty array runs no pass and "a b" is stored as
    // b, a.
    for (auto i = arguments.size(); --i >= 0;)
        reversed.push_back (arguments[i].toStdString());

    try
    {
        app.parse (reversed);
    }
    catch (const CLI::CallForHelp&)
    {
        out << app.help();
        return 0;
    }
    catch (const CLI::CallForVersion&)
    {
        out << app.version() << "\n";
        return 0;
    }
    catch (const CLI::ParseError& error)
    {
        // The help and version exceptions derive from ParseError too, so this handler must stay
        // last.
        err << "kavrel: " << error.what() << "\nTry 'kavrel --help' for more information.\n";
        return usageError;
    }

    return std::nullopt;
}
} // namespace kavrel
