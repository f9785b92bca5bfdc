# wxWidgets for the GUI targets only: varnholt_wx carries its include folders, definitions,
# flags and libraries, and only what links it sees them.
if(VARNHOLT_GUI)
  if(WIN32)
    varnholt_find_wxmsw()  # cmake/Windows.cmake
  else()
    find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base)
  endif()
  add_library(varnholt_wx INTERFACE)
  target_include_directories(varnholt_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(varnholt_wx INTERFACE ${wxWidgets_DEFINITIONS}
    $<$<CONFIG:Debug>:${wxWidgets_DEFINITIONS_DEBUG}>)
  separate_arguments(varnholt_wx_flags UNIX_COMMAND "${wxWidgets_CXX_FLAGS}")
  target_compile_options(varnholt_wx INTERFACE ${varnholt_wx_flags})
  target_link_libraries(varnholt_wx INTERFACE ${wxWidgets_LIBRARIES})
endif()

# varnholt_no_gui(<target>): the target's sources cannot see wxWidgets. A probe compiled with
# exactly their flags fails the build if a wx header can be found or a wx definition is set.
function(varnholt_no_gui target)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/NoGuiProbe.cpp)
endfunction()
