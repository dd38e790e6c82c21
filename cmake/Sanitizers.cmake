# Sanitizers are build options: KAVREL_SANITIZER=address (with undefined) or thread.
# Every target that links kavrel_sanitizers, the shared code and so JUCE itself among them,
# is instrumented: a race or overflow inside JUCE's code on our behalf is found too.
set(KAVREL_SANITIZER "" CACHE STRING "Sanitizer to build with: empty, address or thread")
set_property(CACHE KAVREL_SANITIZER PROPERTY STRINGS "" address thread)

add_library(kavrel_sanitizers INTERFACE)

if(KAVREL_SANITIZER STREQUAL "address")
    # Undefined behaviour stops the run at once, so a test cannot pass past it.
    target_compile_options(kavrel_sanitizers INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(kavrel_sanitizers INTERFACE -fsanitize=address,undefined)
elseif(KAVREL_SANITIZER STREQUAL "thread")
    target_compile_options(kavrel_sanitizers INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(kavrel_sanitizers INTERFACE -fsanitize=thread)
elseif(NOT KAVREL_SANITIZER STREQUAL "")
    message(FATAL_ERROR "Unknown KAVREL_SANITIZER '${KAVREL_SANITIZER}': use address or thread")
endif()
