# Cross-builds the Windows (x86-64) program on Debian with the mingw-w64 compilers of the posix
# thread model, in which std::thread and std::mutex exist (the default win32 model has neither).
#   cmake -S . -B build/windows --toolchain cmake/toolchains/mingw-w64-x86_64-posix.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VARNHOLT_MINGW_HOST x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VARNHOLT_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNHOLT_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${VARNHOLT_MINGW_HOST}-windres)

# Headers and libraries of the target come from the mingw-w64 tree only; programs run here.
set(CMAKE_FIND_ROOT_PATH /usr/${VARNHOLT_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test executables run through wine (scripts/with-wine sets up a private prefix).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../scripts/with-wine)

# pkg-config answers for the mingw-w64 tree only, so that no library of this machine (ALSA,
# JACK, FUSE) is taken for a Windows one.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${VARNHOLT_MINGW_HOST}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
