# The warnings for the project's own code live in one INTERFACE target. Targets made only of our
# sources link it; the shared-code target, which also compiles JUCE's module sources, gets them on
# our sources alone. JUCE's headers count as system headers in our code (see CMakeLists.txt), so
# what is reported is ours. CI builds with KAVREL_WARNINGS_AS_ERRORS on.
option(KAVREL_WARNINGS_AS_ERRORS "Treat a warning in our code as an error" OFF)

add_library(kavrel_warnings INTERFACE)
target_compile_options(kavrel_warnings INTERFACE
    -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
    -Woverloaded-virtual -Wunused -Wpedantic
    $<$<BOOL:${KAVREL_WARNINGS_AS_ERRORS}>:-Werror>)

# A Release is optimised at link time, and what that compiles can warn too: with warnings as errors,
# those fail the link of a target of ours as they would fail its compilation.
target_link_options(kavrel_warnings INTERFACE
    $<$<AND:$<BOOL:${KAVREL_WARNINGS_AS_ERRORS}>,$<CONFIG:Release>>:-Werror>)

# For a source file of ours in a target that also builds JUCE's sources, and for the links of what
# the shared-code target goes into.
set(KAVREL_WARNING_FLAGS "$<TARGET_PROPERTY:kavrel_warnings,INTERFACE_COMPILE_OPTIONS>")
set(KAVREL_LINK_WARNING_FLAGS "$<TARGET_PROPERTY:kavrel_warnings,INTERFACE_LINK_OPTIONS>")
