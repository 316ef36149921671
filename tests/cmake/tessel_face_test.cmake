# A face on a small tree: "low" is a part, "board" implements it, "face" shows
# low and links board behind it; "above" links the face and "runner" the board.
# Each case builds a library that includes one header and says whether its
# include check lets it through.
#   cmake -DLIBRARY=<TesselLibrary.cmake> -DWORK=<scratch directory> -DGENERATOR=<generator> -P tessel_face_test.cmake
set(tree ${WORK}/tree)
file(REMOVE_RECURSE ${WORK})
file(WRITE ${tree}/CMakeLists.txt "
cmake_minimum_required(VERSION 3.20)
project(face_test LANGUAGES CXX)
include(${LIBRARY})
tessel_library(low FOLDERS low)
tessel_library(board FOLDERS board DEPENDS low)
tessel_face(face FACE low BEHIND board)
tessel_library(above FOLDERS above DEPENDS face)
tessel_library(runner FOLDERS runner DEPENDS above board)
")
file(WRITE ${tree}/low/low.cpp "int low() { return 1; }\n")
file(WRITE ${tree}/low/low.h "#pragma once\nint low();\n")
file(WRITE ${tree}/board/board.cpp "int board() { return 2; }\n")
file(WRITE ${tree}/board/board.h "#pragma once\nint board();\n")

set(failures "")
# Each case: the library | the header its file includes | whether the check lets it through.
foreach(case "above|low/low.h|yes" "above|board/board.h|no" "runner|board/board.h|yes")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 library)
  list(GET parts 1 header)
  list(GET parts 2 allowed)
  file(REMOVE_RECURSE ${tree}/above ${tree}/runner)
  file(WRITE ${tree}/above/above.cpp "int above() { return 3; }\n")
  file(WRITE ${tree}/runner/runner.cpp "int runner() { return 4; }\n")
  file(WRITE ${tree}/${library}/${library}.cpp "#include \"${header}\"\nint ${library}() { return 0; }\n")
  file(REMOVE_RECURSE ${WORK}/build)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${tree} -B ${WORK}/build -G ${GENERATOR}
                  RESULT_VARIABLE configured OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT configured EQUAL 0)
    message(FATAL_ERROR "face test: the scratch tree does not configure:\n${output}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build --target ${library}
                  RESULT_VARIABLE built OUTPUT_VARIABLE report ERROR_VARIABLE report)
  if(allowed AND NOT built EQUAL 0)
    string(APPEND failures "\n${library} including ${header}: refused: ${report}")
  elseif(NOT allowed)
    if(built EQUAL 0)
      string(APPEND failures "\n${library} including ${header}: let through")
    elseif(NOT report MATCHES "includes ${header}")
      string(APPEND failures "\n${library} including ${header}: failed otherwise: ${report}")
    endif()
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "face:${failures}")
endif()
