# Fails when a product file includes a sandbox or test header. Product files are the sources of
# src/ and platform/ outside testing/ and tests/ folders that are not tests themselves (*Test.cpp,
# *Test.h, *TestSupport.h). Run as `cmake -DSOURCE_DIR=<tree> [-DSTAMP=<file>] -P` this script.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp
     ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/platform/*.cpp)
# A sandbox header, one of a testing/ folder, a test's own header, or the test framework.
set(quoted [["(sandbox/[^"]*|[^"]*/testing/[^"]*|[^"]*Test(Support)?\.h)"]])
set(framework [[<(gtest|gmock)/]])
set(faults "")
foreach(f ${files})
  if("/${f}" MATCHES "/(testing|tests)/" OR f MATCHES "(Test\\.cpp|Test\\.h|TestSupport\\.h)$")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${f} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${lines})
    if(line MATCHES "${quoted}" OR line MATCHES "${framework}")
      string(STRIP "${line}" line)
      string(APPEND faults "  ${f}: ${line}\n")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "Product files include sandbox or test headers; move what they need out of "
                      "the test support, or the file into a testing/ folder:\n${faults}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
