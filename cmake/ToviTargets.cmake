# Shared settings for every target of ours.

set(TOVI_WARNINGS -Wall -Wextra)
if(TOVI_WERROR)
  list(APPEND TOVI_WARNINGS -Werror)
endif()

# LLVM's linker links the test executables several times faster than the GNU linker, and a build
# links some two hundred of them; without it the compiler's default linker does the same job.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld TOVI_HAVE_LLD)
if(TOVI_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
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

# The Qt headers nearly every widget file reads.  Parsing them is most of such a file's compile
# time, so the Qt libraries and the Qt tests read them once from a precompiled header.
set(TOVI_QT_PCH_HEADERS
  <QApplication> <QWidget> <QPainter> <QPainterPath> <QImage> <QString> <QTimer> <QPointer>
  <QEvent> <QMouseEvent> <QKeyEvent> <QResizeEvent> <QLabel> <QLineEdit> <QComboBox> <QMenu>
  <QTreeView> <QDir>)

# tovi_qt_target(<target>): a library of Qt widgets; its files share the precompiled Qt headers.
function(tovi_qt_target target)
  tovi_target(${target})
  target_precompile_headers(${target} PRIVATE ${TOVI_QT_PCH_HEADERS})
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

# tovi_test(<name> [QT] SOURCES ... LIBS ... [ENV ...]): one GoogleTest executable, registered with
# CTest; QT for tests of widgets.
include(GoogleTest)
find_package(GTest REQUIRED)

# Every test includes GoogleTest; parsing it once into a precompiled header that all test
# executables reuse saves most of a second per test file.  The tests of widgets reuse a second
# one that holds the Qt headers as well, which cost several seconds per file to parse.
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

# tovi_test_definitions(<target>): the folders a test finds its sources, fixtures and the program
# folder in.  Read when called: the program folder is set after this file is included.
function(tovi_test_definitions target)
  target_compile_definitions(${target} PRIVATE
    TOVI_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TOVI_FIXTURE_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    TOVI_DIST_DIR="${TOVI_DIST_DIR}")
endfunction()

# tovi_test_settings(<target> [QT]): a test executable's options and precompiled header; QT for
# tests of widgets, whose header holds the Qt headers as well.
function(tovi_test_settings target)
  cmake_parse_arguments(T "QT" "" "" ${ARGN})
  tovi_target(${target})
  target_compile_options(${target} PRIVATE ${TOVI_TEST_OPTIONS})
  tovi_test_definitions(${target})
  set(headers <gtest/gtest.h> <gmock/gmock.h> <string> <vector> <map> <memory> <functional>
              <thread> <chrono> <atomic> <mutex> <filesystem> <fstream> <sstream>)
  if(T_QT)
    tovi_test_pch_carrier(tovi_qt_test_pch Qt6::Widgets ${headers} ${TOVI_QT_PCH_HEADERS})
    target_precompile_headers(${target} REUSE_FROM tovi_qt_test_pch)
  else()
    tovi_test_pch_carrier(tovi_test_pch "" ${headers})
    target_precompile_headers(${target} REUSE_FROM tovi_test_pch)
  endif()
endfunction()

# tovi_test_pch_carrier(<carrier> <library> <headers>...): the executable that builds a precompiled
# header for the test executables, once per build.  An executable, so that it is compiled with the
# same position-independence as the tests.
function(tovi_test_pch_carrier carrier library)
  if(TARGET ${carrier})
    return()
  endif()
  add_executable(${carrier} ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp)
  tovi_target(${carrier})
  target_compile_options(${carrier} PRIVATE ${TOVI_TEST_OPTIONS})
  tovi_test_definitions(${carrier})
  if(library)
    target_link_libraries(${carrier} PRIVATE ${library})
  endif()
  target_link_libraries(${carrier} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  target_precompile_headers(${carrier} PRIVATE ${ARGN})
endfunction()

function(tovi_test name)
  cmake_parse_arguments(T "QT" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_QT)
    tovi_test_settings(${name} QT)
  else()
    tovi_test_settings(${name})
  endif()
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

# tovi_test_processors(<target> <n>): every test that gtest_discover_tests found in <target> takes
# <n> of the tests that ctest -j runs at a time, as a test that starts the web engine keeps about
# two cores busy.  Like tovi_test_environment, a script included after the discovered tests.
function(tovi_test_processors target n)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_processors.cmake")
  file(WRITE "${script}"
    "if(DEFINED ${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES PROCESSORS ${n})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
