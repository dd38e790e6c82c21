# Run with `cmake -DTTL_FILE=<bundle>/dsp.ttl -P Lv2ScalePoints.cmake` after JUCE has written the
# bundle's Turtle files. JUCE gives an enumeration's scale points normalised values (0, 0.2 ... 1 for
# the six rates) while the parameter's range, and every value a host sends, are plain (0 to 5): a
# host menu would show and send the wrong entry. The n-th scale point of an enumeration whose range
# starts at a whole number m gets the plain value m + n, its index in the choice.
if(NOT TTL_FILE OR NOT EXISTS "${TTL_FILE}")
    message(FATAL_ERROR "Lv2ScalePoints: no Turtle file at '${TTL_FILE}'")
endif()

# Turtle ends its statements with semicolons, which CMake lists split on, and groups with square
# brackets, which CMake lists do not split inside: both are kept apart while the text is taken line
# by line.
file(READ "${TTL_FILE}" text)
string(REPLACE ";" "<semicolon>" text "${text}")
string(REPLACE "[" "<open>" text "${text}")
string(REPLACE "]" "<close>" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
set(result "")
set(minimum "")
set(point 0)

foreach(line IN LISTS lines)
    if(line MATCHES "^plug:")
        set(minimum "")
        set(point 0)
    elseif(line MATCHES "^[ \t]*lv2:minimum[ \t]+([^ \t<]+)")
        set(minimum "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^([ \t]*rdf:value[ \t]+)[^ \t<]+(.*)$")
        set(before "${CMAKE_MATCH_1}")
        set(after "${CMAKE_MATCH_2}")
        if(NOT minimum MATCHES "^-?[0-9]+$")
            message(FATAL_ERROR "Lv2ScalePoints: a scale point in '${TTL_FILE}' belongs to a range that does not start at a whole number ('${minimum}')")
        endif()
        math(EXPR plain "${minimum} + ${point}")
        set(line "${before}${plain}${after}")
        math(EXPR point "${point} + 1")
    endif()
    string(APPEND result "${line}\n")
endforeach()

string(REPLACE "<semicolon>" ";" result "${result}")
string(REPLACE "<open>" "[" result "${result}")
string(REPLACE "<close>" "]" result "${result}")
file(WRITE "${TTL_FILE}" "${result}")
