if(REELGATE_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
endif()
if(REELGATE_BENCH)
  find_package(benchmark REQUIRED)
endif()

# The headers nearly every translation unit reads, compiled once per target instead of once per
# file (cmake/precompiled.h lists them).
set(REELGATE_PCH "${CMAKE_CURRENT_LIST_DIR}/precompiled.h")
set(REELGATE_TEST_PCH "${CMAKE_CURRENT_LIST_DIR}/precompiled_test.h")
function(reelgate_precompile target)
  target_precompile_headers(${target} PRIVATE "${REELGATE_PCH}")
endfunction()

# reelgate_add_tests(NAME SOURCES... LIBS... [SHARDS n]): the folder's one test program, run by
# ctest as one entry (or n shards of it, each a process running its share of the tests), so the
# sanitizer and loader start is paid once per program rather than once per test. Without SHARDS a
# program gets one shard per three test files (at most four), so a folder's growing screen tests
# keep spreading over the machine's cores.
function(reelgate_add_tests name)
  if(NOT REELGATE_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SHARDS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock rg_test_main)
  target_precompile_headers(${name} PRIVATE "${REELGATE_TEST_PCH}")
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
