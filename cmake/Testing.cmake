# Time budgets of the tests are those of a plain build; a sanitizer build runs the same tests
# several times slower, ThreadSanitizer the most, and gets budgets as many times larger.
if(SANITIZE STREQUAL "address")
  set(TEST_TIME_SCALE 3)
elseif(SANITIZE STREQUAL "thread")
  set(TEST_TIME_SCALE 5)
else()
  set(TEST_TIME_SCALE 1)
endif()

# tumbra_timeout(<var> <seconds>): the budget of a test that takes <seconds> in a plain build.
function(tumbra_timeout var seconds)
  math(EXPR scaled "${seconds} * ${TEST_TIME_SCALE}")
  set(${var} ${scaled} PARENT_SCOPE)
endfunction()

# tumbra_test(<name> SOURCES ... LIBS ... [LABELS ...] [GL] [TIMEOUT s])
#
# One GoogleTest binary, each case registered with CTest. GL marks a binary that needs a
# display: every case then runs under its own Xvfb (tests/xvfb-run-test) and carries the
# label "gl". Every case runs in a fresh temporary working directory (tests/run-test).
#
# The cases are listed when CTest starts (PRE_TEST), by running the binary through the same
# launcher, which lists without a display. On a busy machine even starting a process can take
# seconds, so the listing gets a minute instead of CMake's five seconds.
function(tumbra_test name)
  cmake_parse_arguments(T "GL" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(labels ${T_LABELS})
  set(launcher ${PROJECT_SOURCE_DIR}/tests/run-test)
  if(T_GL)
    list(APPEND labels gl)
    set(launcher ${PROJECT_SOURCE_DIR}/tests/xvfb-run-test)
  endif()
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${launcher})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  tumbra_timeout(timeout ${T_TIMEOUT})
  set(properties TIMEOUT ${timeout})
  if(labels)
    # gtest_discover_tests flattens list-valued properties, so the labels travel as one
    # comma-joined label; ctest -L and -LE match it by regular expression (-L slow, -LE gl).
    list(JOIN labels "," label_text)
    list(APPEND properties LABELS ${label_text})
  endif()
  gtest_discover_tests(${name}
    PROPERTIES ${properties}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60)
endfunction()

# tumbra_fuzz(<name> SOURCES ... LIBS ... CORPUS <dir>)
#
# A fuzz entry point (LLVMFuzzerTestOneInput). Always built as a replay driver that feeds
# every file of the checked-in corpus once and is registered with CTest; with TUMBRA_FUZZ
# and clang, also built as a libFuzzer binary <name>_fuzzer.
function(tumbra_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name}_replay ${F_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
  add_test(NAME fuzz_replay.${name} COMMAND ${name}_replay ${F_CORPUS})
  tumbra_timeout(timeout 120)
  set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS fuzz TIMEOUT ${timeout})
  if(TUMBRA_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_executable(${name}_fuzzer ${F_SOURCES})
    target_compile_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name}_fuzzer PRIVATE ${F_LIBS})
  endif()
endfunction()
