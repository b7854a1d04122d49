# Cross build for 64-bit Windows with Debian's MinGW-w64 toolchain.
# The posix threading variant: the program uses std::thread and std::mutex,
# which GCC 12's win32 variant does not provide.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)
set(CMAKE_AR ${MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Win64 GCC does not realign the stack for 32- and 64-byte aligned spills,
# so vector moves the compiler emits for them must not require alignment.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
# Self-contained programs: no MinGW runtime DLLs beside the .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The cross-built libraries (scripts/windows-deps.sh prints their prefixes):
# searched like the MinGW system folder, and the only place pkg-config looks,
# so that no Linux library is ever picked up by mistake.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CORVALEN_WINDOWS_PREFIXES)
list(APPEND CMAKE_FIND_ROOT_PATH ${CORVALEN_WINDOWS_PREFIXES})
set(_corvalen_pkgconfig_dirs "")
foreach(_prefix ${CORVALEN_WINDOWS_PREFIXES})
    list(APPEND _corvalen_pkgconfig_dirs ${_prefix}/lib/pkgconfig)
endforeach()
string(REPLACE ";" ":" _corvalen_pkgconfig_dirs "${_corvalen_pkgconfig_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${_corvalen_pkgconfig_dirs}")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
# They are static: what each needs in turn (pkg-config's Libs.private, such
# as FFmpeg's encoders' libraries) is linked too.
set(PKG_CONFIG_ARGN --static)
