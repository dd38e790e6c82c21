# The Release is what ships (the Debian package and the per-user install): it is built with the
# hardening flags Debian builds its own packages with, as dpkg-buildflags gives them with every
# hardening feature on (fortified string and memory functions, the strong stack protector, a
# read-only relocation table bound at load time). What only concerns Debian's own build is left
# out: its -g and -O2 (the build type says those), its -ffile-prefix-map (debug information the
# stripped package does not carry) and -Wdate-time, a check for reproducible builds that only warns
# about JUCE's Time::getCompilationDate. Other build types are left as they are.
option(KAVREL_HARDENING "Build the Release with Debian's hardening flags" ON)

if(NOT KAVREL_HARDENING)
    return()
endif()

find_program(KAVREL_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT KAVREL_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "dpkg-buildflags (Debian package dpkg-dev) is missing: it gives the Release Debian's "
                        "hardening flags (configure with -DKAVREL_HARDENING=OFF to build without them)")
endif()

# The flags of one kind (CFLAGS, CXXFLAGS, CPPFLAGS, LDFLAGS) as a list, without Debian's own build's.
function(kavrel_debian_build_flags kind result)
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all "${KAVREL_DPKG_BUILDFLAGS}" --get ${kind}
        OUTPUT_VARIABLE flags
        OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^(-g|-O.*|-f(file|debug|macro)-prefix-map=.*|-Wdate-time)$")
    set(${result} ${flags} PARENT_SCOPE)
endfunction()

kavrel_debian_build_flags(CPPFLAGS kavrel_hardening_cppflags)
kavrel_debian_build_flags(CFLAGS kavrel_hardening_cflags)
kavrel_debian_build_flags(CXXFLAGS kavrel_hardening_cxxflags)
kavrel_debian_build_flags(LDFLAGS kavrel_hardening_ldflags)

# Every target defined after this, JUCE's module sources included, as Debian would build them.
add_compile_options("$<$<AND:$<CONFIG:Release>,$<COMPILE_LANGUAGE:C>>:${kavrel_hardening_cppflags};${kavrel_hardening_cflags}>"
                    "$<$<AND:$<CONFIG:Release>,$<COMPILE_LANGUAGE:CXX>>:${kavrel_hardening_cppflags};${kavrel_hardening_cxxflags}>")
add_link_options("$<$<CONFIG:Release>:${kavrel_hardening_ldflags}>")
