# libFuzzer targets: KAVREL_BUILD_FUZZERS=ON with clang and KAVREL_SANITIZER=address.
# The shared code gets the fuzzer's coverage instrumentation without libFuzzer's main
# (fuzzer-no-link), so JUCE is compiled once for the configuration and every fuzz target
# links the same objects; only the fuzz targets themselves link libFuzzer.

# Writes a sanitizer's list of what to leave out into FOLDER and sets OUT to its path. The list is
# read when a file is compiled: its name carries a hash of what it says, so that a change to it
# changes the command line, and the build (and the compiler cache) compile again.
function(kavrel_write_sanitizer_list out folder stem content)
    string(MD5 hash "${content}")
    string(SUBSTRING "${hash}" 0 12 hash)
    set(path "${folder}/${stem}-${hash}.txt")
    file(WRITE "${path}" "${content}")
    set(${out} "${path}" PARENT_SCOPE)
endfunction()

option(KAVREL_BUILD_FUZZERS "Build the libFuzzer targets (clang, with KAVREL_SANITIZER=address)" OFF)

if(KAVREL_BUILD_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "KAVREL_BUILD_FUZZERS needs clang (libFuzzer); use the fuzz preset")
    endif()

    if(NOT KAVREL_SANITIZER STREQUAL "address")
        message(FATAL_ERROR "KAVREL_BUILD_FUZZERS needs KAVREL_SANITIZER=address: a fuzzer that cannot see memory errors finds little")
    endif()

    # JUCE's code (its module sources, and its templates wherever they are compiled), the checks
    # the targets make, the signal they feed in, and the gate's per-sample loops are left out of
    # the coverage the fuzzer steers by; they keep AddressSanitizer and UndefinedBehaviorSanitizer
    # (only the host-block target's own checks leave UndefinedBehaviorSanitizer out, see fuzz/).
    # Tracing every comparison in them took most of each input's time, for branches that say little
    # about ours: a per-sample loop compares its counter once a sample.
    string(CONCAT ignored "src:*/modules/juce_*\nfun:_ZN4juce*\nfun:_ZNK4juce*\nfun:*InvariantChecker*\nfun:*EngineView*\n"
                          "fun:*HostAudio*\nfun:*4gate6detail8multiply*\nfun:*4gate6detail5glide*\nfun:*4gate6detail14smoothAndApply*\n")
    kavrel_write_sanitizer_list (KAVREL_FUZZ_COVERAGE_IGNORED "${CMAKE_BINARY_DIR}" fuzz-coverage-ignored "${ignored}")
    target_compile_options(kavrel_sanitizers INTERFACE -fsanitize=fuzzer-no-link
                                                       "-fsanitize-coverage-ignorelist=${KAVREL_FUZZ_COVERAGE_IGNORED}")
endif()

# A fuzz target linking the shared code; its sources define LLVMFuzzerTestOneInput.
function(kavrel_add_fuzzer name)
    add_executable(${name} ${ARGN})
    target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:Kavrel,INCLUDE_DIRECTORIES>)
    target_link_libraries(${name} PRIVATE Kavrel kavrel_warnings)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined
                                           "-fsanitize-coverage-ignorelist=${KAVREL_FUZZ_COVERAGE_IGNORED}")
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
endfunction()
