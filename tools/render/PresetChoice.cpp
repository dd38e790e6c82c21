/*
 * Applies the preset named in the settings to the processor, and builds the text that lists the
 * presets there are. Both judge user files through readUserPreset and bank entries through
 * factoryIndexOf, so the listing marks a name the way the choice would treat it. applyPresetChoice
 * tries the user-preset setting first, then the factory bank, then the user's files, and returns a
 * problem with an exit code and message, or nothing when it succeeded or no preset was asked for.
 */
#include "PresetChoice.h"

#include "engine/StateXml.h"
#include "presets/UserPresetStore.h"

#include <limits>

namespace kavrel::render
{
namespace
{
/** The bank entry a name or a number stands for, as --preset reads it: a number, else the exact
    name, else the name in another case. */
std::optional<int> factoryIndexOf (const juce::String& name)
{
    const auto& bank = PresetManager::factory();
    const auto size = static_cast<int> (bank.size());

    // Text that parses as a number is used only as an index: one outside the bank gives nothing
    // and is not tried as a name.
    if (const auto index = parseInteger (name); index.has_value())
        return *index >= 0 && *index < size ? index : std::nullopt;

    // The whole bank is searched for the exact name before case is ignored, so an exact match late
    // in the bank beats an earlier one that differs in case.
    for (const auto exact : { true, false })
        for (auto i = 0; i < size; ++i)
            if (exact ? name == bank[static_cast<size_t> (i)].name
                      : name.equalsIgnoreCase (bank[static_cast<size_t> (i)].name))
                return i;

    return std::nullopt;
}

/** A user preset file as the renderer finds it. */
struct UserPresetFile
{
    enum class State
    {
        missing,
        damaged,
        good
    };

    State state = State::missing;
    juce::File file;
    // Kept so that the caller loads the very bytes that were checked.
    juce::MemoryBlock bytes;
    juce::String damage; // why a damaged file cannot be used
};

/** Reads the file the store keeps `name` in and checks it: well-formed to the store's strict loader, and a
    parameter set of this processor (its root is the state's own element, which the loader itself does
    not ask for). */
UserPresetFile readUserPreset (const UserPresetStore& store, const juce::String& name,
                               const juce::Identifier& stateType)
{
    UserPresetFile found;
    found.file = store.userPresetFile (name);

    if (!found.file.existsAsFile())
        return found;

    // Damaged until proven good: the early returns below only add a reason, and the last line
    // alone marks the file as good.
    found.state = UserPresetFile::State::damaged;

    if (!found.file.loadFileAsData (found.bytes))
    {
        found.damage = "it cannot be read";
        return found;
    }

    // The parser takes its length as an int, so a larger file is not parsed and counts as damaged
    // instead of having its size wrapped by the cast.
    const auto size = found.bytes.getSize();
    const auto xml =
        size <= static_cast<size_t> (std::numeric_limits<int>::max())
            ? kavrel::parseParameterXml (static_cast<const char*> (found.bytes.getData()), static_cast<int> (size))
            : nullptr;

    if (xml == nullptr || !xml->hasTagName (stateType.toString()))
    {
        found.damage = size == 0 ? "it is empty" : "it is cut short or is not a Kavrel preset";
        return found;
    }

    found.state = UserPresetFile::State::good;
    return found;
}

juce::String quoted (const juce::String& text) { return "'" + text + "'"; }

// Returns an optional so that callers can pass it straight on. A damaged file ends with
// exitFailure, while a name that matches nothing ends with exitUsage.
std::optional<PresetProblem> damagedProblem (const juce::String& name, const UserPresetFile& found)
{
    return PresetProblem{ exitFailure, "user preset " + quoted (name) + " is damaged (" + found.damage
                                           + "): " + found.file.getFullPathName() };
}

// Call only with a file whose state is good. It loads the bytes already in memory, so a change on
// disk after the check has no effect.
void applyUserPreset (UserPresetStore& store, const juce::String& name, const UserPresetFile& found)
{
    store.loadUserPresetData (found.bytes.getData(), found.bytes.getSize(), name);
}
} // namespace

//==============================================================================
std::optional<PresetProblem> applyPresetChoice (KavrelProcessor& processor, const Settings& settings,
                                                std::ostream& warnings)
{
    const auto& folder = processor.userPresetFolder;
    const auto stateType = processor.apvts.state.getType();
    UserPresetStore store{ processor.apvts, folder };

    // This setting wins: each path in the block returns, so settings.preset is not looked at when
    // both are given. A name of blanks counts as not given.
    if (const auto name = settings.userPreset.trim(); name.isNotEmpty())
    {
        const auto found = readUserPreset (store, name, stateType);

        if (found.state == UserPresetFile::State::missing)
            return PresetProblem{ exitUsage, "no user preset " + quoted (name) + " in " + folder.getFullPathName()
                                                 + " (--list-presets shows them)" };

        if (found.state == UserPresetFile::State::damaged)
            return damagedProblem (name, found);

        applyUserPreset (store, name, found);
        return std::nullopt;
    }

    const auto name = settings.preset.trim();

    if (name.isEmpty())
        return std::nullopt;

    // Read before the factory lookup, although the factory preset wins, because the warning below
    // needs to know whether a user file has the same name.
    const auto found = readUserPreset (store, name, stateType);

    if (const auto index = factoryIndexOf (name); index.has_value())
    {
        processor.presetManager.loadFactory (*index);

        // The factory preset is loaded in any case; the warning tells the user that their own file
        // was passed over and, if it is usable, how to ask for it.
        if (found.state != UserPresetFile::State::missing)
        {
            warnings << "kavrel-render: --preset " << quoted (name) << " is the factory preset " << *index << " "
                     << quoted (PresetManager::factory()[static_cast<size_t> (*index)].name);

            if (found.state == UserPresetFile::State::damaged)
                warnings << "; your preset of that name is damaged (" << found.damage
                         << "): " << found.file.getFullPathName() << "\n";
            else
                warnings << "; for your preset of that name (" << found.file.getFullPathName() << ") use --user-preset "
                         << quoted (name) << "\n";
        }

        return std::nullopt;
    }

    // Reported ahead of the unknown-preset messages, as the file does exist. A number outside the
    // bank also gets here, so a user preset with such a name can still be chosen.
    if (found.state == UserPresetFile::State::damaged)
        return damagedProblem (name, found);

    if (found.state == UserPresetFile::State::good)
    {
        applyUserPreset (store, name, found);
        return std::nullopt;
    }

    const auto lastIndex = static_cast<int> (PresetManager::factory().size()) - 1;

    // A number gets the valid range in its message: a bank of 20 presets reports 0 to 19.
    if (parseInteger (name).has_value())
        return PresetProblem{ exitUsage, "unknown preset " + name + ": the factory bank has presets 0 to "
                                             + juce::String (lastIndex) + " (--list-presets shows them)" };

    return PresetProblem{ exitUsage, "unknown preset " + quoted (name)
                                         + ": not a factory preset nor a user preset (--list-presets shows them)" };
}

juce::String presetListing (KavrelProcessor& processor)
{
    const auto& bank = PresetManager::factory();
    const auto labels = rateLabels();
    auto nameWidth = 0;

    // A first pass finds the longest name, so the columns after it line up in the second.
    for (const auto& preset : bank)
        nameWidth = juce::jmax (nameWidth, static_cast<int> (juce::String (preset.name).length()));

    juce::String text;
    text << "Factory presets (--preset NUMBER or --preset NAME):\n";

    // The number printed is the position in the bank, the same index --preset accepts.
    for (size_t i = 0; i < bank.size(); ++i)
        text << juce::String (static_cast<int> (i)).paddedLeft (' ', 4) << "  "
             << juce::String (bank[i].name).paddedRight (' ', nameWidth) << "  "
             << labels[bank[i].rate].paddedRight (' ', 5) << "  " << bank[i].steps << " steps\n";

    const auto& folder = processor.userPresetFolder;
    const UserPresetStore store{ processor.apvts, folder };
    const auto names = store.listUserPresets();
    text << "\nUser presets in " << folder.getFullPathName() << " (--preset NAME or --user-preset NAME):";

    if (names.isEmpty())
        text << " none";

    text << "\n";

    for (const auto& name : names)
    {
        text << "      " << name;

        // Each file is read and checked in full, so a damaged one is marked here before anyone
        // chooses it. The other note also covers a user preset named "3", for example, which
        // --preset would take as a bank number.
        if (readUserPreset (store, name, processor.apvts.state.getType()).state != UserPresetFile::State::good)
            text << "  (damaged)";
        else if (factoryIndexOf (name).has_value())
            text << "  (--user-preset only: --preset " << quoted (name) << " is a factory preset)";

        text << "\n";
    }

    return text;
}
} // namespace kavrel::render
