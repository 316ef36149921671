# The include check on a small tree: kit/core may include itself, kit/text,
# all of pc and one header of transfer; each case adds one file to kit/core
# and says whether the check lets it through and, if not, what it reports.
#   cmake -DCHECK=<check_includes.cmake> -DWORK=<scratch directory> -P check_includes_test.cmake
set(tree ${WORK}/tree)
file(REMOVE_RECURSE ${tree})
foreach(header kit/core/own.h kit/text/text.h kit/console/console.h pc/chips/cpu.h comm/uart/uart.h transfer/public.h
               transfer/inner.h)
  file(WRITE ${tree}/${header} "#pragma once\n")
endforeach()

set(failures "")
# Each case: name | the file's lines | the expected report, or "" when it passes.
set(cases
  "own, a dependency's and the tree's subfolder|#include \"kit/core/own.h\"\n#include \"kit/text/text.h\"\n#include \"pc/chips/cpu.h\"|"
  "relative to its folder, system and package headers|#include \"own.h\"\n#include <vector>\n#include \"gtest/gtest.h\"|"
  "a folder above|#include \"kit/console/console.h\"|kit/core/case.cpp includes kit/console/console.h: kit/core may include only kit/core, kit/text, pc (and below)"
  "a folder above, spelt relatively|  #  include \"../console/console.h\"|kit/core/case.cpp includes kit/console/console.h"
  "a folder the dependencies do not reach|#include <comm/uart/uart.h>|kit/core/case.cpp includes comm/uart/uart.h"
  "a header allowed by name|#include \"transfer/public.h\"|"
  "its neighbour, not named|#include \"transfer/inner.h\"|kit/core/case.cpp includes transfer/inner.h: kit/core may include only kit/core, kit/text, pc (and below), transfer/public.h")
foreach(case ${cases})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 content)
  list(LENGTH parts count)
  set(expected "")
  if(count GREATER 2)
    list(GET parts 2 expected)
  endif()
  file(WRITE ${tree}/kit/core/case.cpp "${content}\n")
  file(WRITE ${WORK}/rules.cmake "
set(library kit_core)
set(folders kit/core)
set(includable \"kit/core;kit/text;pc/**;transfer/public.h\")
set(files \"${tree}/kit/core/own.h;${tree}/kit/core/case.cpp\")
")
  file(REMOVE ${WORK}/stamp)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -DRULES=${WORK}/rules.cmake -DSTAMP=${WORK}/stamp
                          -P ${CHECK}
                  RESULT_VARIABLE result ERROR_VARIABLE report OUTPUT_QUIET)
  string(REGEX REPLACE "[ \n]+" " " report "${report}")
  if(expected STREQUAL "")
    if(NOT result EQUAL 0 OR NOT EXISTS ${WORK}/stamp)
      string(APPEND failures "\n${name}: refused: ${report}")
    endif()
  elseif(result EQUAL 0 OR EXISTS ${WORK}/stamp)
    string(APPEND failures "\n${name}: let through")
  else()
    string(FIND "${report}" "${expected}" at)
    if(at EQUAL -1)
      string(APPEND failures "\n${name}: reported \"${report}\", not \"${expected}\"")
    endif()
  endif()
endforeach()

# Rules may word the report themselves, as the public headers' check does.
file(WRITE ${tree}/kit/core/case.cpp "#include \"transfer/inner.h\"\n")
file(APPEND ${WORK}/rules.cmake "set(heading \"Not public:\")\nset(refusal \"unlisted\")\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -DRULES=${WORK}/rules.cmake -DSTAMP=${WORK}/stamp
                        -P ${CHECK}
                RESULT_VARIABLE result ERROR_VARIABLE report OUTPUT_QUIET)
string(REGEX REPLACE "[ \n]+" " " report "${report}")
string(FIND "${report}" "Not public: kit/core/case.cpp includes transfer/inner.h: unlisted" at)
if(result EQUAL 0 OR at EQUAL -1)
  string(APPEND failures "\nworded report: \"${report}\"")
endif()

if(failures)
  message(FATAL_ERROR "include check:${failures}")
endif()
