# corvalen_script_test(PREFIX LABELS ENVIRONMENT NAME [SCREEN] ARGS...): the
# integration script tests/app/NAME.sh as the test PREFIX.NAME, run with
# ARGS, labelled LABELS, with ENVIRONMENT as its ENVIRONMENT_MODIFICATION.
# SCREEN is for scripts that look at pixels on screen or type into a window:
# they share the lock "screen", so that no other such test's window covers
# theirs meanwhile. The Linux build and the Windows build (under Wine) run
# the same scripts through it.
set(CORVALEN_INTEGRATION_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/../app)

function(corvalen_script_test prefix labels environment name)
    cmake_parse_arguments(arg "SCREEN" "" "" ${ARGN})
    set(test ${prefix}.${name})
    add_test(NAME ${test} COMMAND bash ${CORVALEN_INTEGRATION_SCRIPTS}/${name}.sh ${arg_UNPARSED_ARGUMENTS})
    set_tests_properties(${test} PROPERTIES LABELS "${labels}" TIMEOUT 300
        ENVIRONMENT_MODIFICATION "${environment}")
    if(arg_SCREEN)
        set_tests_properties(${test} PROPERTIES RESOURCE_LOCK screen)
    endif()
endfunction()
