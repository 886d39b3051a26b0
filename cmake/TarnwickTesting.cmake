# GoogleTest for both builds: Debian's package natively, its installed sources cross-compiled.
if(CMAKE_CROSSCOMPILING AND WIN32)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(t gtest gtest_main gmock gmock_main)
    target_compile_options(${t} PRIVATE -w)
  endforeach()
  # Recent GoogleTest trees define the namespaced aliases themselves.
  foreach(t gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${t})
      add_library(GTest::${t} ALIAS ${t})
    endif()
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# Every program the portable tests (label unit) run: a build that runs only those builds this target alone.
add_custom_target(unit_test_programs)

# The test framework's and the JSON library's headers are most of what compiling a test file costs;
# a program of more than a couple of files parses them once.
function(tarnwick_precompile_test_headers name)
  get_target_property(sources ${name} SOURCES)
  list(LENGTH sources count)
  if(count GREATER 2)
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <nlohmann/json.hpp>)
  endif()
endfunction()

# One test executable; every case becomes a CTest entry.
function(tarnwick_gtest name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main nlohmann_json::nlohmann_json
                                        tarnwick_warnings)
  tarnwick_precompile_test_headers(${name})
  if(CMAKE_CROSSCOMPILING AND WIN32)
    target_link_options(${name} PRIVATE -static)
  endif()
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(T_LABEL STREQUAL "unit")
    add_dependencies(unit_test_programs ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} ${T_PROPERTIES})
endfunction()

# One CTest entry per case of a Python unittest module, found in its source at configure time
# (`unittest_cases.py`: the test methods each class writes itself); a change of the module
# configures again. COMMAND runs one case, named by the last argument: CASE_PREFIX (say, the
# module's name and a dot) then Class.method. The entries are PREFIX.Class.method, or PREFIX.method
# with BARE_NAMES; their names go into `out`, for the caller's set_tests_properties.
function(tarnwick_python_tests out)
  cmake_parse_arguments(P "BARE_NAMES" "PREFIX;MODULE;CASE_PREFIX;WORKING_DIRECTORY" "CLASSES;COMMAND" ${ARGN})
  if(NOT Python3_EXECUTABLE)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${P_MODULE})
  execute_process(COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/unittest_cases.py ${P_MODULE} ${P_CLASSES}
    OUTPUT_VARIABLE cases ERROR_VARIABLE error RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    message(FATAL_ERROR "${error}")
  endif()
  string(REPLACE "\n" ";" cases "${cases}")
  set(names)
  foreach(case IN LISTS cases)
    if(P_BARE_NAMES)
      string(REGEX REPLACE "^[^.]*\\." "" name ${case})
    else()
      set(name ${case})
    endif()
    set(name ${P_PREFIX}.${name})
    if(P_WORKING_DIRECTORY)
      add_test(NAME ${name} COMMAND ${P_COMMAND} ${P_CASE_PREFIX}${case} WORKING_DIRECTORY ${P_WORKING_DIRECTORY})
    else()
      add_test(NAME ${name} COMMAND ${P_COMMAND} ${P_CASE_PREFIX}${case})
    endif()
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()
