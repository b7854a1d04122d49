# The Windows build's programs under Wine (scripts/wine-run.sh runs each in
# a private, quiet Wine prefix), driven from outside by the same integration
# scripts as the Linux build, with Wine as the runner; the Linux build's
# tools (CORVALEN_NATIVE_BUILD: wav-analyse for recordings) read what they
# write. The test folders' own tests, cross-built, run under Wine too
# (tests/CMakeLists.txt).
include(support/script_test.cmake)
# Wine draws Windows' frame inside the X window (see scripts/wine.sh): with
# its default theme a 4-pixel border and a caption that ends 23 pixels down.
set(wine_environment
    "CORVALEN_RUNNER=set:${wine_run}"
    "CORVALEN_PLATFORM=set:windows"
    "CORVALEN_FRAME_INSETS=set:4 23 4 4")
function(corvalen_wine_test name)
    corvalen_script_test(windows "windows;integration" "${wine_environment}" ${name} ${ARGN})
endfunction()

corvalen_wine_test(count $<TARGET_FILE:corvalen>)
if(TARGET corvalen-render)
    corvalen_wine_test(command_line SCREEN ${PROJECT_VERSION} ${PROJECT_SOURCE_DIR}
        $<TARGET_FILE:corvalen> $<TARGET_FILE:corvalen-render>)
else()
    corvalen_wine_test(command_line SCREEN ${PROJECT_VERSION} ${PROJECT_SOURCE_DIR} $<TARGET_FILE:corvalen>)
endif()
corvalen_wine_test(window SCREEN $<TARGET_FILE:corvalen>)
corvalen_wine_test(no_server SCREEN $<TARGET_FILE:corvalen>)
corvalen_wine_test(server_killed SCREEN $<TARGET_FILE:corvalen>)
corvalen_wine_test(busy_window SCREEN $<TARGET_FILE:corvalen>)
# Each restart leaves MME's dead stream behind and opens another.
corvalen_wine_test(server_restarts $<TARGET_FILE:corvalen>)
if(CORVALEN_NATIVE_BUILD)
    corvalen_wine_test(audio $<TARGET_FILE:corvalen> ${CORVALEN_NATIVE_BUILD}/tests/wav-analyse/wav-analyse)
    # Through MME, whose dead stream will not close once the server is
    # gone: the sound comes back from beside it.
    corvalen_wine_test(server_back $<TARGET_FILE:corvalen> ${CORVALEN_NATIVE_BUILD}/tests/wav-analyse/wav-analyse)
    # A recording under a name that is not ASCII, and a device so named.
    corvalen_wine_test(record SCREEN $<TARGET_FILE:corvalen> ${CORVALEN_NATIVE_BUILD}/tests/wav-analyse/wav-analyse
        ${CORVALEN_NATIVE_BUILD}/tests/wav-analyse/wav-compare)
    corvalen_wine_test(devices SCREEN $<TARGET_FILE:corvalen> ${CORVALEN_NATIVE_BUILD}/tests/wav-analyse/wav-analyse)
endif()

# corvalen-render.exe against the Linux build's corvalen-render.
if(TARGET corvalen-render AND CORVALEN_NATIVE_BUILD)
    add_test(NAME windows.render_identity
        COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tools/render/cross_build_identity.sh
                ${CORVALEN_NATIVE_BUILD}/tools/render/corvalen-render $<TARGET_FILE:corvalen-render>)
    set_tests_properties(windows.render_identity PROPERTIES LABELS "windows;integration" TIMEOUT 600
        ENVIRONMENT_MODIFICATION "CORVALEN_RUNNER=set:${wine_run}")
endif()
