# Run with `cmake -DTTL_FILE=<bundle>/dsp.ttl -P Lv2MakerEmail.cmake` after JUCE has written the
# bundle's Turtle files. The maker has no e-mail address (the VST3 factory's stays empty), and JUCE
# then writes `foaf:mbox <>`: an empty IRI is the Turtle file itself, so hosts show the file's path
# as the maker's e-mail. The property is left out instead.
if(NOT TTL_FILE OR NOT EXISTS "${TTL_FILE}")
    message(FATAL_ERROR "Lv2MakerEmail: no Turtle file at '${TTL_FILE}'")
endif()

file(READ "${TTL_FILE}" text)
string(REGEX REPLACE "\n[ \t]*foaf:mbox[ \t]*<>[ \t]*;[ \t]*\n" "\n" text "${text}")
if(text MATCHES "foaf:mbox[ \t]*<>")
    message(FATAL_ERROR "Lv2MakerEmail: '${TTL_FILE}' still gives the maker an empty e-mail address")
endif()
file(WRITE "${TTL_FILE}" "${text}")
