#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <ostream>

namespace kavrel
{
/** Answers what the standalone program's command line asks before anything opens: the usage
    (--help) or the version (--version) on `out`, a refused argument and a pointer to --help on `err`.
    Gives the program's exit code when it should stop there, nothing when it should open its window. */
std::optional<int> answerCommandLine (const juce::StringArray& arguments, std::ostream& out, std::ostream& err);
} // namespace kavrel
