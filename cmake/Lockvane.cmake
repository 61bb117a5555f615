include(${CMAKE_CURRENT_LIST_DIR}/Precompiled.cmake)

# lockvane_test(NAME SOURCES src... LIBS lib... [TIMEOUT seconds, 300 by default])
# One GoogleTest executable per unit, linked with the test support and the
# project's test main (a skip fails under LOCKVANE_FAIL_ON_SKIP=1); every test
# case becomes a CTest test.
function(lockvane_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} lv_testsupport lv_test_main GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()

# lockvane_benchmark(NAME SOURCES src... LIBS lib...): built, never run by CI.
function(lockvane_benchmark name)
  if(NOT LOCKVANE_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# lockvane_display_test(NAME SOURCES src... LIBS lib...)
# A GoogleTest executable whose cases need a display: its own main starts wx
# (testsupport/display_test), and CTest runs it as one test under a virtual X
# server. Screenshots go to <build tree>/screenshots.
function(lockvane_display_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} lv_display_testsupport GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-display.sh $<TARGET_FILE:${name}>)
  # COST: a display test runs for a minute or more, mostly waiting; ctest
  # starts the costly ones first. Each runs several whole-program cases one
  # after another: on two busy cores that takes several times as long, and the
  # timeout is only there to end a hang.
  set_tests_properties(${name} PROPERTIES TIMEOUT 900 LABELS display COST 60
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/display-leaks.supp:print_suppressions=0")
endfunction()
