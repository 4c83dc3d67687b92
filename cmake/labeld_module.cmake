# labeld_module(<name> [DEPS <targets>...])
# One static library per source folder, built from the folder's .cpp files.
function(labeld_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC labeld_options ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE labeld_options ${ARG_DEPS})
  endif()
endfunction()

# labeld_unit_tests(<name> [DETACHED_THREADS] [DEPS <targets>...])
# One GoogleTest binary per test folder, from its .cpp files, labelled "unit".
function(labeld_unit_tests name)
  cmake_parse_arguments(ARG "DETACHED_THREADS" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  # The shared helpers (tests/support) come with their folder as an include path:
  # #include "support/scratch_dir.hpp".
  target_link_libraries(${name} PRIVATE labeld_options ${ARG_DEPS} labeld_test_support GTest::gtest GTest::gmock)
  # Tests that leave detached threads running end the way the service does.
  if(ARG_DETACHED_THREADS)
    target_link_libraries(${name} PRIVATE labeld_detached_threads_main)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES PROPERTIES LABELS unit)
endfunction()
