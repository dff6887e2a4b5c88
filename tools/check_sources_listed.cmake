# Fails when a C++ source file of the programs, the package builder or the tests is in no
# target's list of sources, which would leave it silently unbuilt.
#   cmake -DROOT=<source folder> -DLISTED=<file of listed sources, one per line> -P this file
# The fuzz target and the benchmark are configured only in their own build folders and are not
# checked here.
cmake_minimum_required(VERSION 3.20)
file(STRINGS "${LISTED}" listed)
file(GLOB_RECURSE sources RELATIVE "${ROOT}"
  "${ROOT}/src/*.cpp" "${ROOT}/tools/*.cpp" "${ROOT}/tests/*.cpp")
set(unlisted)
foreach(source IN LISTS sources)
  if(NOT "${ROOT}/${source}" IN_LIST listed)
    list(APPEND unlisted "${source}")
  endif()
endforeach()
if(unlisted)
  list(JOIN unlisted "\n  " text)
  message(FATAL_ERROR "these sources are in no target; list them in CMakeLists.txt or "
    "tests/CMakeLists.txt:\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "all ${count} sources are listed in a target")
