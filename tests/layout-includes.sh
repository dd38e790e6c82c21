#!/bin/sh
# layout-includes.sh SOURCE_DIR: fails, naming the include, when a part includes a folder that sits
# above its own: the engine and the presets include neither the editor nor the formats (only the
# processor's createEditor makes the editor) nor JUCE's GUI modules, and the editor reads the engine
# through the processor and its parameters alone.
set -u
cd "$1/source" || exit 1
status=0

refuse() { # refuse FOLDER PATTERN WHY [ALLOWED: FILE:LINE:INCLUDE, as an extended regular expression]
    found=$(grep -n -E "^#include [\"<]($2)" "$1"/* | grep -v -x -E "${4:-//none//}")
    if [ -n "$found" ]; then
        printf '%s\n' "$found" | sed "s|\$| : $3|"
        status=1
    fi
}

refuse engine 'formats/|juce_gui_basics|juce_gui_extra' 'the engine sits below the formats and the GUI'
refuse engine 'editor/' 'the engine includes no editor' 'engine/PluginProcessor\.cpp:[0-9]+:#include "editor/PluginEditor\.h"'
refuse presets 'editor/|formats/|juce_gui_basics|juce_gui_extra' 'the presets sit below the editor and the formats'
refuse editor 'formats/' 'the editor sits below the formats'
refuse editor 'engine/(GateKernel|StateXml|BlockCountingPlayHead)' 'the editor reads the engine through the processor'
[ "$status" -eq 0 ] && echo "every include follows the layout"
exit "$status"
