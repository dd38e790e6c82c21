# Sanitizers are build options: KAVREL_SANITIZER=address (with undefined) or thread.
set(KAVREL_SANITIZER "" CACHE STRING "Sanitizer to build with: empty, address or thread")

add_library(kavrel_sanitizers INTERFACE)

if(KAVREL_SANITIZER STREQUAL "address")
    target_compile_options(kavrel_sanitizers INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(kavrel_sanitizers INTERFACE -fsanitize=address,undefined)
elseif(KAVREL_SANITIZER STREQUAL "thread")
    target_compile_options(kavrel_sanitizers INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(kavrel_sanitizers INTERFACE -fsanitize=thread)
elseif(NOT KAVREL_SANITIZER STREQUAL "")
    message(FATAL_ERROR "Unknown KAVREL_SANITIZER '${KAVREL_SANITIZER}'")
endif()
