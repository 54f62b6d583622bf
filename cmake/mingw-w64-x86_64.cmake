# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (POSIX thread model, so that std::thread and
# std::mutex work). Libraries without a Debian MinGW build come from ZARN_MINGW_PREFIX, where
# scripts/build-windows-deps builds them from Debian's source packages.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZARN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZARN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZARN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZARN_MINGW_TRIPLE}-windres)

if(NOT ZARN_MINGW_PREFIX)
    if(DEFINED ENV{ZARN_MINGW_PREFIX})
        set(ZARN_MINGW_PREFIX "$ENV{ZARN_MINGW_PREFIX}")
    else()
        set(ZARN_MINGW_PREFIX /opt/zarn-mingw)
    endif()
endif()
# try_compile projects get the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZARN_MINGW_PREFIX)

# Headers and libraries come from the MinGW sysroot and the prefix only, never from the build machine;
# programs (pkg-config, the framework's juceaide) run on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ZARN_MINGW_TRIPLE} ${ZARN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${ZARN_MINGW_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The framework's CMake package is the build machine's: its module sources are plain files and its
# juceaide (binary data, resource scripts) is a build-machine program named by absolute path.
set(JUCE_DIR /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 CACHE PATH "The framework's CMake package")

# The MinGW runtime (libgcc, libstdc++, winpthread) is linked in statically: only system DLLs travel.
# Debian's framework package links zlib by its bare name (-lz): the prefix is a library folder.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -L${ZARN_MINGW_PREFIX}/lib")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -L${ZARN_MINGW_PREFIX}/lib")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -L${ZARN_MINGW_PREFIX}/lib")
# Release modules carry no symbol tables.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_MODULE_LINKER_FLAGS_RELEASE_INIT "-s")
