# lockvane_test(NAME SOURCES src... LIBS lib...)
# One GoogleTest executable per unit, linked with the test support and the
# project's test main (a skip fails under LOCKVANE_FAIL_ON_SKIP=1); every test
# case becomes a CTest test.
function(lockvane_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} lv_testsupport lv_test_main GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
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
