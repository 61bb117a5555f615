# Fuzz targets. Each defines LLVMFuzzerTestOneInput over the bytes of one
# outside input. With LOCKVANE_FUZZ=ON (clang) every target is a libFuzzer
# program and the whole tree is built with coverage, AddressSanitizer and
# UndefinedBehaviorSanitizer; otherwise each target is linked to a small
# replay main and its corpus is run as a test, so crashes found once stay
# fixed.
option(LOCKVANE_FUZZ "Build the fuzz targets as libFuzzer programs (needs clang)" OFF)

if(LOCKVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "LOCKVANE_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The list scripts/fuzz.sh runs: one "<program> <corpus folder>" a line.
set(LOCKVANE_FUZZ_LIST ${PROJECT_BINARY_DIR}/fuzzers.txt)
file(WRITE ${LOCKVANE_FUZZ_LIST} "")

# lockvane_fuzzer(NAME SOURCES src... LIBS lib... CORPUS folder)
function(lockvane_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_CORPUS)
    message(FATAL_ERROR "lockvane_fuzzer(${name}): a CORPUS folder is needed")
  endif()
  get_filename_component(corpus ${F_CORPUS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(LOCKVANE_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${name} PRIVATE lv_fuzz_replay)
    add_test(NAME ${name}.corpus COMMAND ${name} ${corpus})
    set_tests_properties(${name}.corpus PROPERTIES TIMEOUT 120 LABELS fuzz)
  endif()
  file(APPEND ${LOCKVANE_FUZZ_LIST} "${CMAKE_CURRENT_BINARY_DIR}/${name} ${corpus}\n")
endfunction()
