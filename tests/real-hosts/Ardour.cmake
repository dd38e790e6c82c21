#==============================================================================
# Ardour, headless: its Lua interpreter makes, records and saves a session with Kavrel on a track,
# on the Dummy backend, once with the VST3 and once with the LV2; ardour7-export renders it; the
# tests read the export and reopen the session.
find_program(KAVREL_ARDOUR_LUA NAMES ardour7-lua)
find_program(KAVREL_ARDOUR_EXPORT NAMES ardour7-export)
find_program(KAVREL_ARDOUR_VST3_SCANNER ardour-vst3-scanner PATHS /usr/lib/ardour7 NO_DEFAULT_PATH)

if(KAVREL_ARDOUR_LUA AND KAVREL_ARDOUR_EXPORT AND KAVREL_ARDOUR_VST3_SCANNER AND TARGET GTest::gtest_main)
    # Ardour only instantiates what its scanner has cached, and the cache is keyed on the module's
    # time stamp: every test run scans the bundle just built, before any Ardour test.
    get_filename_component(kavrel_ardour_library_dir "${KAVREL_ARDOUR_VST3_SCANNER}" DIRECTORY)
    # The cache file's time stamp is whole seconds: a scan in the same second as the module was
    # linked would date the cache before the module, and Ardour would take it for stale. The scan
    # waits for the next second.
    add_test(NAME Ardour.ScannerCachesTheBuiltVst3
        COMMAND sh -c "built=$(find \"$1\" -type f -printf '%T@\\n' | sort -n | tail -n 1 | cut -d. -f1); \
while [ \"$(date +%s)\" -le \"$built\" ]; do sleep 0.1; done; \
exec env \"LD_LIBRARY_PATH=$2\" timeout 60 \"$3\" --force --verbose \"$1\"" sh
            "${KAVREL_VST3_BUNDLE}" "${kavrel_ardour_library_dir}" "${KAVREL_ARDOUR_VST3_SCANNER}")
    set_tests_properties(Ardour.ScannerCachesTheBuiltVst3 PROPERTIES
        ENVIRONMENT "${KAVREL_LV2_TEST_ENVIRONMENT}"
        PASS_REGULAR_EXPRESSION "Found Plugin: Kavrel\n.*Saved VST3 plugin cache to ${KAVREL_HOSTS_HOME}/"
        FIXTURES_SETUP KavrelArdourVst3Cache
        LABELS hosts)

    add_executable(KavrelArdourTests ArdourSessionTests.cpp SessionReadback.cpp FloatWav.cpp)
    target_link_libraries(KavrelArdourTests PRIVATE GTest::gtest_main)
    target_link_libraries(KavrelArdourTests PRIVATE kavrel_warnings)
    target_compile_definitions(KavrelArdourTests PRIVATE
        ${KAVREL_HOSTS_DEFINITIONS}
        KAVREL_ARDOUR_LUA="${KAVREL_ARDOUR_LUA}"
        KAVREL_ARDOUR_EXPORT="${KAVREL_ARDOUR_EXPORT}"
        KAVREL_ARDOUR_SCRIPTS="${CMAKE_CURRENT_SOURCE_DIR}/ardour")
    add_dependencies(KavrelArdourTests Kavrel_VST3 Kavrel_LV2)

    # Ardour keeps its settings, caches and the presets the scripts take in the one home: one at a time.
    gtest_discover_tests(KavrelArdourTests
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS hosts TIMEOUT 600 FIXTURES_REQUIRED KavrelArdourVst3Cache RESOURCE_LOCK KavrelArdourSession)

    # A pass-through LV2 that appends every time:Position it is sent to a log: a tool for looking at
    # what Ardour sends in a meter, not part of the test run (see ardour/position-log/log-ardour.sh).
    set(kavrel_position_log_bundle "${CMAKE_CURRENT_BINARY_DIR}/position-log/position-log.lv2")
    add_library(KavrelPositionLog MODULE EXCLUDE_FROM_ALL ardour/position-log/position-log.c)
    # It is C: kavrel_warnings holds C++ options too.
    target_compile_options(KavrelPositionLog PRIVATE -Wall -Wextra -Wshadow -Wconversion -Wpedantic
        $<$<BOOL:${KAVREL_WARNINGS_AS_ERRORS}>:-Werror>)
    set_target_properties(KavrelPositionLog PROPERTIES
        PREFIX "" OUTPUT_NAME position-log
        LIBRARY_OUTPUT_DIRECTORY "${kavrel_position_log_bundle}")
    add_custom_command(TARGET KavrelPositionLog POST_BUILD
        COMMAND "${CMAKE_COMMAND}" -E copy
            "${CMAKE_CURRENT_SOURCE_DIR}/ardour/position-log/manifest.ttl"
            "${CMAKE_CURRENT_SOURCE_DIR}/ardour/position-log/position-log.ttl"
            "${kavrel_position_log_bundle}")
else()
    # Without Ardour the session tests cannot run: a test in their place fails and names what is missing.
    set(kavrel_ardour_missing "")
    foreach(tool IN ITEMS LUA:ardour7-lua EXPORT:ardour7-export VST3_SCANNER:ardour-vst3-scanner)
        string(REPLACE ":" ";" tool "${tool}")
        list(GET tool 0 variable)
        list(GET tool 1 program)
        if(NOT KAVREL_ARDOUR_${variable})
            string(APPEND kavrel_ardour_missing " ${program}")
        endif()
    endforeach()
    if(NOT TARGET GTest::gtest_main)
        string(APPEND kavrel_ardour_missing " GoogleTest")
    endif()
    kavrel_fail_for_missing_tools (Ardour "${kavrel_ardour_missing} (Debian packages ardour, libgtest-dev)")
endif()
