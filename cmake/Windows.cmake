# The Windows build (cmake/toolchains/mingw-w64-x86_64-posix.cmake): a program that imports only
# system DLLs, the platform layer of engine/platform/win32, and GoogleTest built from Debian's
# source (/usr/src/googletest, package googletest) with the same compilers.
if(NOT WIN32)
  return()
endif()

# <windows.h> without the multimedia, sockets and other extras (mmsystem.h is included by the
# WinMM backend alone), and without its min and max macros. Wide-character system calls.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0601)
# The C and C++ run-time libraries and the threads go into the executable.
add_link_options(-static -static-libgcc -static-libstdc++)

if(VARNHOLT_TESTS)
  set(VARNHOLT_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source, built for Windows")
  if(NOT EXISTS ${VARNHOLT_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest source at ${VARNHOLT_GOOGLETEST_SOURCE} (apt-get install googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VARNHOLT_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

# Every file of the project sees the system's headers first, then the engine's names that also
# exist there (after GoogleTest, which is built as it comes).
add_compile_options(-include ${CMAKE_SOURCE_DIR}/engine/platform/win32/SystemNames.h)
