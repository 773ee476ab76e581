if(REELGATE_TESTS)
  enable_testing()
endif()
# Benches drive screens through the UI test driver, which reports through gtest.
if(REELGATE_TESTS OR REELGATE_BENCH)
  find_package(GTest REQUIRED)
endif()
if(REELGATE_BENCH)
  find_package(benchmark REQUIRED)
endif()

# What the sanitizer build's programs get in LSAN_OPTIONS: the font library's suppression (its
# count not printed, so a clean run is silent), and
# binutils' addr2line to name frames. Matching a suppression names the allocator's own frame of
# each suppressed block, and llvm-symbolizer loads a 100 MB library in every program's exit check
# to do it; addr2line starts at once. (CMake's own addr2line is llvm-addr2line under clang, which
# the sanitizer does not accept.)
find_program(REELGATE_ADDR2LINE NAMES addr2line)
set(REELGATE_LSAN_OPTIONS "suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0")
if(REELGATE_ADDR2LINE)
  string(APPEND REELGATE_LSAN_OPTIONS ":external_symbolizer_path=${REELGATE_ADDR2LINE}")
endif()

# The headers nearly every translation unit reads, compiled once per target instead of once per
# file (cmake/precompiled.h lists them).
set(REELGATE_PCH "${CMAKE_CURRENT_LIST_DIR}/precompiled.h")
set(REELGATE_TEST_PCH "${CMAKE_CURRENT_LIST_DIR}/precompiled_test.h")
function(reelgate_precompile target)
  target_precompile_headers(${target} PRIVATE "${REELGATE_PCH}")
endfunction()

# reelgate_add_tests(NAME SOURCES... LIBS... [SHARDS n] [SNAPSHOTS]): the folder's one test
# program, run by ctest as one entry (or n shards of it, each a process running its share of the
# tests), so the sanitizer and loader start is paid once per program rather than once per test.
# Without SHARDS a program gets one shard per three test files (at most four), so a folder's growing
# screen tests keep spreading over the machine's cores. SNAPSHOTS: its tests write snapshots of the
# window (RG_SCREENS_DIR, RG_SCREENS_DOCS_DIR).
function(reelgate_add_tests name)
  if(NOT REELGATE_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "SNAPSHOTS" "SHARDS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock rg_test_main)
  target_precompile_headers(${name} PRIVATE "${REELGATE_TEST_PCH}")
  if(ARG_SNAPSHOTS)
    # Snapshots go to the build folder; REELGATE_UPDATE_SCREENS=1 writes them to docs/screens.
    target_compile_definitions(${name} PRIVATE RG_SCREENS_DIR="${CMAKE_BINARY_DIR}/screens"
                                               RG_SCREENS_DOCS_DIR="${CMAKE_SOURCE_DIR}/docs/screens")
  endif()
  # The test main (platform/testing/TestMain.cpp) sets the environment every test expects.
  if(NOT ARG_SHARDS)
    list(LENGTH ARG_SOURCES files)
    math(EXPR ARG_SHARDS "(${files} + 2) / 3")
    if(ARG_SHARDS GREATER 4)
      set(ARG_SHARDS 4)
    endif()
  endif()
  if(ARG_SHARDS EQUAL 1)
    add_test(NAME ${name} COMMAND ${name})
    return()
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(i RANGE ${last})
    add_test(NAME ${name}/${i} COMMAND ${name})
    set_tests_properties(${name}/${i} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${i}")
  endforeach()
endfunction()

# reelgate_add_bench(NAME SOURCES... LIBS ...)
function(reelgate_add_bench name)
  if(NOT REELGATE_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()
