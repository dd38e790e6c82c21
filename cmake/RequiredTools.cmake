# A suite whose tools are missing must not drop out of the results: it gets one test that fails and
# names what is missing. scripts/setup.sh installs every one of them.
function(kavrel_fail_for_missing_tools suite)
    list(JOIN ARGN ", " missing)
    message(WARNING "The ${suite} tests cannot run, missing: ${missing}")
    add_test(NAME ${suite}.ToolsAreInstalled
        COMMAND sh -c "echo \"FAIL: the ${suite} tests cannot run, missing: $1 (scripts/setup.sh installs them)\"; exit 1"
            sh "${missing}")
endfunction()

# Finds PROGRAM into KAVREL_<VARIABLE>; when it is not there, adds "PROGRAM (Debian package PACKAGE)"
# to the list MISSING names, for kavrel_fail_for_missing_tools.
function(kavrel_find_tool variable program package missing)
    find_program(KAVREL_${variable} ${program})
    if(NOT KAVREL_${variable})
        set(${missing} ${${missing}} "${program} (Debian package ${package})" PARENT_SCOPE)
    endif()
endfunction()
