# Recompiling JUCE is most of a clean build; ccache makes repeated builds cheap. Paths inside the
# checkout are hashed relative to it, so a second clone of the project (a CI checkout) reuses what
# the first one compiled.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(kavrel_ccache "${CMAKE_COMMAND}" -E env "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}" CCACHE_NOHASHDIR=1 "${CCACHE_PROGRAM}")
    set(CMAKE_C_COMPILER_LAUNCHER ${kavrel_ccache})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${kavrel_ccache})
endif()
