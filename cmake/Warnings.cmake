# Warning flags for the project's own sources (JUCE's module sources keep JUCE's own).
set(KAVREL_WARNING_FLAGS
    -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
    -Woverloaded-virtual -Wunused -Wpedantic)

if(KAVREL_WARNINGS_AS_ERRORS)
    list(APPEND KAVREL_WARNING_FLAGS -Werror)
endif()
