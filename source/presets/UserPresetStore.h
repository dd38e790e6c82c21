#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kavrel
{
/** Makes the folder and every missing parent. Hosts and programs start instances at the same
    moment, so a parent or the folder itself that another process makes meanwhile counts as made.
    False when the path is still no folder afterwards (a file in the way, no permission). */
bool createFolder (const juce::File& folder);

/** The user's own presets: one XML file per preset, "<name>.kvpreset", in a folder that every
    instance and every host shares. The file name is the preset's name; a file holds every parameter. */
class UserPresetStore
{
public:
    UserPresetStore (juce::AudioProcessorValueTreeState& state, const juce::File& presetFolder);

    /** The user's application data folder: an absolute $XDG_CONFIG_HOME, else ~/.config. */
    static juce::File userApplicationDataFolder();

    /** The folder every instance keeps its presets in: Sarvik/Kavrel/Presets in that folder. */
    static juce::File defaultFolder();

    /** A preset name made safe as a file name (no slashes, no characters a file system refuses),
        without the extension; the store's own files and the renderer's per-preset outputs use it. */
    static juce::String fileNameFor (const juce::String& name);

    /** The file a name is stored in. Cleaning the name keeps it inside the folder. */
    juce::File userPresetFile (const juce::String& name) const;

    /** Saves the current parameters under the cleaned text; a factory name gets " (User)".
        Returns whether a file was written; on success presetName holds the final name. */
    bool saveUserPreset (const juce::String& typedText);

    /** The names of the saved presets, in natural order. */
    juce::StringArray listUserPresets() const;

    /** Applies the named file to the parameters; a missing or malformed file changes nothing. */
    void loadUserPreset (const juce::String& name);

    /** Applies a preset file's bytes to the parameters under the given name, as loadUserPreset
        does with the file's contents; malformed bytes change nothing. */
    void loadUserPresetData (const void* data, size_t size, const juce::String& name);

    /** Deletes the named file and marks the setting as belonging to no preset. */
    void deleteUserPreset (const juce::String& name);

    static constexpr const char* fileExtension = ".kvpreset";

private:
    juce::AudioProcessorValueTreeState& apvts;
    const juce::File folder;
};
} // namespace kavrel
