#include "presets/UserPresetStore.h"

#include "engine/StateXml.h"
#include "presets/FactoryBank.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

namespace kavrel
{
namespace
{
const juce::String userSuffix{ " (User)" };

bool isFactoryName (const juce::String& name)
{
    for (const auto& preset : PresetManager::factory())
        if (name == preset.name)
            return true;

    return false;
}

} // namespace

bool createFolder (const juce::File& folder)
{
    // JUCE's createDirectory() fails when a missing parent appears between its look and its mkdir;
    // the standard library's counts a folder that is already there as made. Its error alone is not
    // the answer: what counts is whether a folder stands there now.
    std::error_code error;
    std::filesystem::create_directories (folder.getFullPathName().toStdString(), error);
    return folder.isDirectory();
}

UserPresetStore::UserPresetStore (juce::AudioProcessorValueTreeState& state, const juce::File& presetFolder)
    : apvts (state), folder (presetFolder)
{
}

juce::File UserPresetStore::userApplicationDataFolder()
{
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});

    if (juce::File::isAbsolutePath (configHome))
        return juce::File (configHome);

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
}

juce::File UserPresetStore::defaultFolder()
{
    return userApplicationDataFolder().getChildFile ("Sarvik").getChildFile ("Kavrel").getChildFile ("Presets");
}

juce::String UserPresetStore::fileNameFor (const juce::String& name) { return juce::File::createLegalFileName (name); }

juce::File UserPresetStore::userPresetFile (const juce::String& name) const
{
    return folder.getChildFile (fileNameFor (name) + fileExtension);
}

bool UserPresetStore::saveUserPreset (const juce::String& typedText)
{
    auto name = fileNameFor (typedText.trim());

    if (name.isEmpty())
        return false;

    // A user preset never shadows a factory one: the two would be indistinguishable in the list.
    if (isFactoryName (name))
        name += userSuffix;

    const auto xml = apvts.copyState().createXml();

    if (xml == nullptr)
        return false;

    // The file name is the preset's name, so the file carries none of its own.
    xml->removeAttribute (kavrel::presetNameProperty);

    if (!xml->writeTo (userPresetFile (name)))
        return false;

    apvts.state.setProperty (kavrel::presetNameProperty, name, nullptr);
    return true;
}

juce::StringArray UserPresetStore::listUserPresets() const
{
    juce::StringArray names;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + fileExtension))
        names.add (file.getFileNameWithoutExtension());

    // Natural order ignores case; names that differ only in case are then put in code-point order, so
    // the list is the same on every file system, whatever order it lists the folder in.
    std::sort (names.begin(), names.end(),
               [] (const juce::String& a, const juce::String& b)
               {
                   const auto natural = a.compareNatural (b);
                   return natural != 0 ? natural < 0 : a.compare (b) < 0;
               });
    return names;
}

void UserPresetStore::loadUserPreset (const juce::String& name)
{
    juce::MemoryBlock bytes;

    if (userPresetFile (name).loadFileAsData (bytes))
        loadUserPresetData (bytes.getData(), bytes.getSize(), name);
}

void UserPresetStore::loadUserPresetData (const void* data, size_t size, const juce::String& name)
{
    // A damaged file must not take the host down: it is read by the same strict loader as a host's chunk.
    if (size > static_cast<size_t> (std::numeric_limits<int>::max()))
        return;

    const auto xml = kavrel::parseParameterXml (static_cast<const char*> (data), static_cast<int> (size));

    if (xml == nullptr)
        return;

    constexpr auto largestFloat = static_cast<double> (std::numeric_limits<float>::max());

    // The loader leaves out every value that is not a finite number, so none reaches the gate.
    for (auto* child : xml->getChildIterator())
        if (child->hasAttribute (kavrel::stateNames::id) && child->hasAttribute (kavrel::stateNames::value))
            if (auto* parameter = apvts.getParameter (child->getStringAttribute (kavrel::stateNames::id)))
                kavrel::writeWithGesture (*parameter, static_cast<float> (juce::jlimit (
                                                          -largestFloat, largestFloat,
                                                          child->getDoubleAttribute (kavrel::stateNames::value))));

    apvts.state.setProperty (kavrel::presetNameProperty, name, nullptr);
}

void UserPresetStore::deleteUserPreset (const juce::String& name)
{
    userPresetFile (name).deleteFile();
    apvts.state.setProperty (kavrel::presetNameProperty, kavrel::customPresetName, nullptr);
}
} // namespace kavrel
