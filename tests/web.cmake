# The web edition's tests (scripts/build-web.sh --tests): the mixer's
# identity in node, built with GoogleTest from the sources Debian ships
# (package googletest), the page's ring of shared sample frames and the mix
# shared out through the module's exports in node,
# and the page in headless Chromium and Firefox ESR
# against the Linux build's corvalen-render. Labels: "web" with "unit" or
# "integration".
set_property(DIRECTORY PROPERTY LABELS web)
# emscripten 3.1.6's loader would fetch() its .wasm in a node that has fetch.
set(CMAKE_CROSSCOMPILING_EMULATOR node --no-experimental-fetch)

# Without threads, which the module has none of.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
include(support/googletest_from_source.cmake)

add_subdirectory(sound)

# The ring the page's mix worker and worklet share, as the site has it.
add_test(NAME web.ring COMMAND node ${CMAKE_CURRENT_SOURCE_DIR}/web/ring_test.js ${CORVALEN_SITE})
set_tests_properties(web.ring PROPERTIES LABELS unit)

# The mix shared out through a module's exports, as workers would take
# their shares, against the plain mix, in node: the page's module with the
# split's entry points besides (web/split_module.cpp), built here, not for
# the site. bench/web_split_bench.js measures the same module.
set(CORVALEN_SPLIT_MODULES ${CMAKE_CURRENT_BINARY_DIR}/web)
corvalen_web_module(corvalen_split_wasm corvalen-split ${CORVALEN_SPLIT_MODULES} FALSE
    ${CMAKE_CURRENT_SOURCE_DIR}/web/split_module.cpp)
corvalen_web_module(corvalen_split_wasm_simd128 corvalen-split-simd ${CORVALEN_SPLIT_MODULES} TRUE
    ${CMAKE_CURRENT_SOURCE_DIR}/web/split_module.cpp)
add_test(NAME web.split COMMAND node ${CMAKE_CURRENT_SOURCE_DIR}/web/split_test.js ${CORVALEN_SITE}
    ${CORVALEN_SPLIT_MODULES})
set_tests_properties(web.split PROPERTIES LABELS unit)

# The page in both engines, each playing into a PulseAudio null sink of its
# own; the test starts a second browser with no sound server at all. Needs
# DISPLAY for the window's picture. CORVALEN_NATIVE_BUILD names a Linux build of
# this project with CORVALEN_BUILD_TESTS=ON: its corvalen-render writes the
# files the page's renders must equal, its window_picture the window's
# pixels the page's picture must equal.
set(CORVALEN_NATIVE_BUILD "" CACHE PATH "A Linux build of this project with CORVALEN_BUILD_TESTS=ON")
if(NOT CORVALEN_NATIVE_BUILD)
    return()
endif()
foreach(browser chromium firefox)
    add_test(NAME web.${browser}
        COMMAND bash ${PROJECT_SOURCE_DIR}/harness/with_sound_server.sh
                /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/web/browser_test.py --browser ${browser}
                ${CORVALEN_SITE} ${CORVALEN_NATIVE_BUILD})
    set_tests_properties(web.${browser} PROPERTIES LABELS integration TIMEOUT 1200)
    # corvalen-render's shared videos (.mp4, .webm), played in the same engine.
    add_test(NAME web.video.${browser}
        COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/video/video_browser_test.py --browser ${browser}
                ${CORVALEN_NATIVE_BUILD})
    set_tests_properties(web.video.${browser} PROPERTIES LABELS integration TIMEOUT 600)
    # Both drive the browsers through harness/browsers.py.
    set_tests_properties(web.${browser} web.video.${browser} PROPERTIES
        ENVIRONMENT_MODIFICATION "${CORVALEN_HARNESS_ENVIRONMENT}")
endforeach()
