# The Windows build (cmake/toolchains/mingw-w64-x86_64-posix.cmake): a program that imports only
# system DLLs, the platform layer of engine/platform/win32, and GoogleTest built from Debian's
# source (/usr/src/googletest, package googletest) with the same compilers.
if(NOT WIN32)
  return()
endif()
enable_language(RC)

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

# wxMSW from scripts/build-wxmsw: its wx-config (VARNHOLT_WXMSW_CONFIG) gives the flags and the
# static libraries in the variables FindwxWidgets sets on Linux.
macro(varnholt_find_wxmsw)
  set(VARNHOLT_WXMSW_CONFIG "" CACHE FILEPATH "wx-config of the wxMSW that scripts/build-wxmsw built")
  if(NOT EXISTS "${VARNHOLT_WXMSW_CONFIG}")
    message(FATAL_ERROR "Set VARNHOLT_WXMSW_CONFIG to the bin/wx-config in the folder scripts/build-wxmsw prints")
  endif()
  foreach(query cxxflags libs)
    execute_process(COMMAND sh ${VARNHOLT_WXMSW_CONFIG} --static=yes --unicode=yes --${query} core,base
                    OUTPUT_VARIABLE wxmsw_${query} OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${VARNHOLT_WXMSW_CONFIG} --${query} failed")
    endif()
  endforeach()
  separate_arguments(wxmsw_cxxflags UNIX_COMMAND "${wxmsw_cxxflags}")
  set(wxWidgets_INCLUDE_DIRS)
  set(wxWidgets_DEFINITIONS)
  set(wxWidgets_CXX_FLAGS)
  foreach(flag IN LISTS wxmsw_cxxflags)
    if(flag MATCHES "^-I(.*)$")
      list(APPEND wxWidgets_INCLUDE_DIRS "${CMAKE_MATCH_1}")
    elseif(flag MATCHES "^-D(.*)$")
      list(APPEND wxWidgets_DEFINITIONS "${CMAKE_MATCH_1}")
    else()
      string(APPEND wxWidgets_CXX_FLAGS " ${flag}")
    endif()
  endforeach()
  # The program is a GUI program (-mwindows), which the libraries' flags already say.
  separate_arguments(wxWidgets_LIBRARIES UNIX_COMMAND "${wxmsw_libs}")
  set(wxWidgets_DEFINITIONS_DEBUG)
endmacro()
