# The sanitizer builds, in one place: CORVALEN_SANITIZE chooses
# ThreadSanitizer ("thread") or AddressSanitizer with
# UndefinedBehaviorSanitizer ("address", every finding fatal); the flags for
# that, and the options the tests run with.

if(CORVALEN_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -g -O1)
    add_link_options(-fsanitize=thread)
elseif(CORVALEN_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer -g -O1)
    add_link_options(-fsanitize=address,undefined)
elseif(NOT CORVALEN_SANITIZE STREQUAL "")
    message(FATAL_ERROR "CORVALEN_SANITIZE must be empty, 'thread' or 'address'")
endif()

# corvalen_sanitizer_environment(VARIABLE [WHOLE_PROGRAM]) sets VARIABLE to
# what a test's ENVIRONMENT_MODIFICATION needs in a sanitizer build (nothing
# otherwise): the shared suppression files, which name system libraries only
# (GTK's threads, fontconfig's and GLib's caches), appended so that options
# set by the caller stay. WHOLE_PROGRAM is for tests that run the built
# programs from outside: at exit the system libraries (fontconfig, GLib, the
# ALSA plugins) still hold memory that is not ours to free, some of it in
# modules already unloaded, which no suppression can name; leak checking
# therefore stays with the unit and window tests, and AddressSanitizer looks
# for memory errors only.
function(corvalen_sanitizer_environment variable)
    cmake_parse_arguments(arg "WHOLE_PROGRAM" "" "" ${ARGN})
    set(environment "")
    if(CORVALEN_SANITIZE STREQUAL "thread")
        set(environment "TSAN_OPTIONS=string_append: suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")
    elseif(CORVALEN_SANITIZE STREQUAL "address" AND arg_WHOLE_PROGRAM)
        # path_list_append joins with ':', the sanitizers' own separator.
        set(environment "ASAN_OPTIONS=path_list_append:detect_leaks=0")
    elseif(CORVALEN_SANITIZE STREQUAL "address")
        set(environment "LSAN_OPTIONS=string_append: suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
    endif()
    set(${variable} "${environment}" PARENT_SCOPE)
endfunction()
