#==============================================================================
# jalv, the LV2 project's own host, on a JACK server of the suite's own (the dummy driver, no sound
# card): a program of ours on libjack is the timebase master at 140 BPM, drives the transport, feeds
# jalv DC and records what Kavrel makes of it; the tests lay the host's beats over the recording.
set(kavrel_jalv_missing)
kavrel_find_tool (JACKD jackd jackd2 kavrel_jalv_missing)
kavrel_find_tool (JALV jalv jalv kavrel_jalv_missing)
pkg_check_modules(KAVREL_JACK IMPORTED_TARGET jack)

if(NOT KAVREL_JACK_FOUND)
    list(APPEND kavrel_jalv_missing "libjack (Debian package libjack-jackd2-dev)")
endif()

if(kavrel_jalv_missing OR NOT TARGET GTest::gtest_main)
    if(NOT TARGET GTest::gtest_main)
        list(APPEND kavrel_jalv_missing "GoogleTest (Debian package libgtest-dev)")
    endif()
    kavrel_fail_for_missing_tools (Jalv ${kavrel_jalv_missing})
    return()
endif()

add_executable(kavrel-jack-session JackSession.cpp FloatWav.cpp)
target_link_libraries(kavrel-jack-session PRIVATE PkgConfig::KAVREL_JACK)
target_link_libraries(kavrel-jack-session PRIVATE kavrel_warnings)

# What the tests on the session program share (jalv's and the standalone program's): the session,
# the plug-in state they hand a host and the reading of what was recorded (JackSessionRecording.h).
add_library(KavrelJackSessionRecording STATIC JackSessionRecording.cpp SessionReadback.cpp FloatWav.cpp)
target_link_libraries(KavrelJackSessionRecording PRIVATE kavrel_warnings)
target_compile_definitions(KavrelJackSessionRecording PUBLIC
    ${KAVREL_HOSTS_DEFINITIONS}
    KAVREL_LV2_URI="${KAVREL_LV2_URI}"
    KAVREL_JACKD="${KAVREL_JACKD}"
    KAVREL_JALV="${KAVREL_JALV}"
    KAVREL_JACK_SESSION_PROGRAM="$<TARGET_FILE:kavrel-jack-session>")

add_executable(KavrelJalvTests jalv/JalvSessionTests.cpp)
target_link_libraries(KavrelJalvTests PRIVATE KavrelJackSessionRecording GTest::gtest_main kavrel_warnings)
# The tests run the bundle in jalv through the session program: building them builds both.
add_dependencies(KavrelJalvTests Kavrel_LV2 kavrel-jack-session)

# The session runs about 15 seconds of transport in real time on the dummy driver: one test records
# it, the others read the recording (the executable run by hand records it itself).
kavrel_add_recorded_session_tests(KavrelJalvTests
    RECORDER Jalv.RecordSession
    RECORDING JalvSession.SessionRanWithTheTransportScript
    TIMEOUT 120 LOCK KavrelJalvSession PREFIX Jalv.)

#==============================================================================
# Kavrel's editor in jalv.gtk3 on a virtual display, on the same kind of session: a user clicks the
# logo, which bypasses the effect until it is clicked again, and pictures of the editor show the
# logo dimmed meanwhile. One virtual display at a time: xvfb-run picks its display number racily.
# The window tools are found with the other tests on a virtual display (see CMakeLists.txt).
set(kavrel_jalv_window_missing ${kavrel_window_tools_missing})
kavrel_find_tool (JALV_GTK3 jalv.gtk3 jalv kavrel_jalv_window_missing)

if(kavrel_jalv_window_missing)
    kavrel_fail_for_missing_tools (JalvWindow ${kavrel_jalv_window_missing})
    return()
endif()

add_executable(KavrelJalvWindowTests jalv/JalvWindowTests.cpp)
target_link_libraries(KavrelJalvWindowTests PRIVATE KavrelJackSessionRecording GTest::gtest_main kavrel_warnings)
target_compile_definitions(KavrelJalvWindowTests PRIVATE
    KAVREL_JALV_GTK3="${KAVREL_JALV_GTK3}"
    KAVREL_JALV_WINDOW_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/jalv/jalv-window.sh")
add_dependencies(KavrelJalvWindowTests Kavrel_LV2 kavrel-jack-session)

# About 22 seconds on the virtual display: one test records them, the others read the recording.
kavrel_add_recorded_session_tests(KavrelJalvWindowTests
    RECORDER Jalv.RecordWindowSession
    RECORDING JalvWindow.SessionRanWithTheEditorOpen
    TIMEOUT 120 LOCK KavrelVirtualDisplay PREFIX Jalv.)
