# corvalen_expose_headers(TARGET [HEADER...]): the headers beside TARGET's
# CMakeLists.txt (or only the HEADERs named) become the only ones of ours
# that TARGET gives to what links it. Each is linked into a folder of
# TARGET's own in the build tree, at its path from the project's root, so
# that "sound/mixer.h" is found by whatever links corvalen_sound and by
# nothing else: an include against the libraries' arrows (DEVELOPERS.md)
# fails to build instead of holding by habit. Headers are guarded by
# macros, not #pragma once, so a header reached both beside its source and
# through its link is read once.
function(corvalen_expose_headers target)
    file(RELATIVE_PATH from_root ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    set(exposed ${CMAKE_BINARY_DIR}/exposed/${target})
    if(ARGN)
        list(TRANSFORM ARGN PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE headers)
    else()
        file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    endif()
    file(REMOVE_RECURSE ${exposed})
    file(MAKE_DIRECTORY ${exposed}/${from_root})
    foreach(header IN LISTS headers)
        get_filename_component(name ${header} NAME)
        file(CREATE_LINK ${header} ${exposed}/${from_root}/${name} SYMBOLIC)
    endforeach()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${exposed})
    else()
        target_include_directories(${target} PUBLIC ${exposed})
    endif()
endfunction()
