# JUCE writes the LV2 bundle's Turtle files after the build by loading the plug-in into a small
# helper program. Loading it runs the processor's constructor, which makes the user preset folder:
# the helper runs here with its own XDG_CONFIG_HOME so that a build never writes into the home.
#
# JUCE only builds its own helper when no target called juce_lv2_helper exists yet, so this
# defines one first: a script that sets the folder and runs the helper Debian's JUCE ships.
# Without that helper JUCE's own target is left to do the job.
if(TARGET juce::juce_lv2_helper)
    get_target_property(kavrel_prebuilt_lv2_helper juce::juce_lv2_helper IMPORTED_LOCATION_NONE)

    if(kavrel_prebuilt_lv2_helper AND EXISTS "${kavrel_prebuilt_lv2_helper}")
        set(kavrel_lv2_helper_script "${CMAKE_BINARY_DIR}/lv2-manifest/juce_lv2_helper.sh")
        file(GENERATE OUTPUT "${kavrel_lv2_helper_script}"
            CONTENT "#!/bin/sh\nXDG_CONFIG_HOME=\"${CMAKE_BINARY_DIR}/lv2-manifest/config\" exec \"${kavrel_prebuilt_lv2_helper}\" \"$@\"\n"
            FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

        add_executable(juce_lv2_helper IMPORTED)
        set_target_properties(juce_lv2_helper PROPERTIES IMPORTED_LOCATION "${kavrel_lv2_helper_script}")
    endif()
endif()
