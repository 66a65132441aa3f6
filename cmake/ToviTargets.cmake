# Shared settings for every target of ours.

set(TOVI_WARNINGS -Wall -Wextra)
if(TOVI_WERROR)
  list(APPEND TOVI_WARNINGS -Werror)
endif()

if(TOVI_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# tovi_target(<target>): warnings on, our include roots visible.
function(tovi_target target)
  target_compile_options(${target} PRIVATE ${TOVI_WARNINGS})
endfunction()

# tovi_deliverable(<target>): the target is shipped; it goes into the program folder and finds
# its neighbours there through RPATH $ORIGIN.
function(tovi_deliverable target)
  tovi_target(${target})
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${TOVI_DIST_DIR}
    LIBRARY_OUTPUT_DIRECTORY ${TOVI_DIST_DIR}
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
endfunction()

# tovi_test(<name> SOURCES ... LIBS ... [ENV ...]): one GoogleTest executable, registered with CTest.
include(GoogleTest)
find_package(GTest REQUIRED)

# Every test includes GoogleTest; parsing it once into a precompiled header that all test
# executables reuse saves most of a second per test file.
#
# The tests' own options, the same for every test and the header carrier, or the precompiled
# header would not fit them:
# - Qt asks its users for -fPIC.
# - Test code needs no -O2: with -Og it builds in half the time; the code under test keeps the
#   build type's optimisation.
# - GCC 12 reports false array-bounds and stringop errors inside libstdc++ when tests copy
#   strings in containers; the library code keeps every warning.
set(TOVI_TEST_OPTIONS -fPIC $<$<NOT:$<CONFIG:Debug>>:-Og>)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND TOVI_TEST_OPTIONS -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
endif()

function(tovi_test_settings target)
  tovi_target(${target})
  target_compile_options(${target} PRIVATE ${TOVI_TEST_OPTIONS})
  target_compile_definitions(${target} PRIVATE
    TOVI_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TOVI_FIXTURE_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    TOVI_DIST_DIR="${TOVI_DIST_DIR}")
  if(NOT TARGET tovi_test_pch)
    # An executable, so that it is compiled with the same position-independence as the tests.
    add_executable(tovi_test_pch ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp)
    tovi_target(tovi_test_pch)
    target_compile_options(tovi_test_pch PRIVATE ${TOVI_TEST_OPTIONS})
    target_compile_definitions(tovi_test_pch PRIVATE
      TOVI_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      TOVI_FIXTURE_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
      TOVI_DIST_DIR="${TOVI_DIST_DIR}")
    target_link_libraries(tovi_test_pch PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
    target_precompile_headers(tovi_test_pch PRIVATE
      <gtest/gtest.h> <gmock/gmock.h> <string> <vector> <map> <memory> <functional> <thread>
      <chrono> <atomic> <mutex> <filesystem> <fstream> <sstream>)
  endif()
  target_precompile_headers(${target} REUSE_FROM tovi_test_pch)
endfunction()

function(tovi_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  tovi_test_settings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  if(T_ENV)
    tovi_test_environment(${name} ${T_ENV})
  endif()
endfunction()

# tovi_test_environment(<target> VAR=value...): every variable reaches every test that
# gtest_discover_tests found in <target>.  Its PROPERTIES option splits a list value into separate
# arguments, so of ENVIRONMENT "a;b" only a would arrive; this script, included after the
# discovered tests, sets the whole list as one value.
function(tovi_test_environment target)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake")
  file(WRITE "${script}"
    "if(DEFINED ${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT [==[${ARGN}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
