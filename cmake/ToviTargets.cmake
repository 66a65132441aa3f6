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
function(tovi_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  tovi_target(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TOVI_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TOVI_FIXTURE_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    TOVI_DIST_DIR="${TOVI_DIST_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ENVIRONMENT "${T_ENV}")
endfunction()
