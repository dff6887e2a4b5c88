# Fails when a source below src/ includes a header of a layer above its own, or of a folder
# that is not its layer's to know. The layers run one way:
#   io                            the package reader, output files, the console, the log
#   package, resources            discovery: they find the pieces and write nothing
#   forms                         the forms a piece is written in (ILBM, pixels as greys, PO)
#   pictures                      the pictures written with libpng (--png, the sheets)
#   main, pack, diff              kelbo's run, kelbo-pack and kelbo-diff, none of them
#                                 knowing another; kelbo-pack draws no picture
# Each folder below names the folders its #include lines may reach (quoted or in angle
# brackets, by a path from src/); a folder below src/ that has no line here fails too, so
# that a new one is given its place. The libraries in CMakeLists.txt link in the same order.
#   cmake -DROOT=<source folder> -P this file
cmake_minimum_required(VERSION 3.20)

set(reach_io io)
set(reach_package io package resources)
set(reach_resources io package resources)
set(reach_forms io package resources forms)
set(reach_pictures io package resources forms pictures)
set(reach_main io package resources forms pictures main)
set(reach_pack io package resources forms pack)
set(reach_diff io package resources forms pictures diff)
set(layers io package resources forms pictures main pack diff)

file(GLOB folders LIST_DIRECTORIES true RELATIVE "${ROOT}/src" "${ROOT}/src/*")
set(faults)
set(checked 0)
foreach(folder IN LISTS folders)
  if(NOT IS_DIRECTORY "${ROOT}/src/${folder}")
    continue()
  endif()
  if(NOT DEFINED reach_${folder})
    list(APPEND faults "src/${folder}/ is no layer: give it a line in tools/check_layers.cmake")
    continue()
  endif()
  list(JOIN reach_${folder} ", " reach)
  file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/src/${folder}/*.h"
    "${ROOT}/src/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${ROOT}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" path "${line}")
      if(NOT path MATCHES "/")
        continue()  # a system header, or one generated into the build folder
      endif()
      string(REGEX REPLACE "/.*$" "" first "${path}")
      if(first STREQUAL ".." OR first STREQUAL ".")
        list(APPEND faults "${source}: ${path}: name a header by its path from src/")
      elseif(first IN_LIST layers AND NOT first IN_LIST reach_${folder})
        list(APPEND faults "${source}: ${path}: src/${folder} includes only from ${reach}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "includes that climb a layer:\n  ${text}")
endif()
message(STATUS "the includes of ${checked} sources follow the layers")
