# Test of the layer check itself: small trees under CV_WORK, each checked as
# configure would check the real one. Run: cmake -DCV_WORK=<dir> -P this file.
cmake_minimum_required(VERSION 3.25)
if(NOT CV_WORK)
  message(FATAL_ERROR "usage: cmake -DCV_WORK=<scratch dir> -P layers_test.cmake")
endif()
get_filename_component(layers "${CMAKE_CURRENT_LIST_DIR}/../layers.cmake" ABSOLUTE)
include("${layers}")
file(REMOVE_RECURSE "${CV_WORK}")
set(failures "")

# expect(NAME PASSES CODE OUTPUT REGEX): record a failure unless the run
# ended as expected and its output matched.
function(expect name ok code output regex)
  if(ok AND NOT code EQUAL 0)
    list(APPEND failures "${name}: should pass, failed with:\n${output}")
  elseif(NOT ok AND code EQUAL 0)
    list(APPEND failures "${name}: should fail, passed")
  elseif(NOT regex STREQUAL "" AND NOT output MATCHES "${regex}")
    list(APPEND failures "${name}: output does not match '${regex}':\n${output}")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# Includes, table of {name, file, text, passes, output}.
set(cases
  "own-and-lower|prefs/a.cpp|#include \"prefs/b.h\"\n#include \"runtime/rtio.h\"\n#include <vector>\n|1|"
  "same-layer|security/token/t.cpp|#include \"script/jsapi.h\"\n|1|"
  "exception-header|runtime/r.cpp|#include \"xcompose/xcwindows.h\"\n|1|"
  "unknown-folder|script/s.cpp|#include \"gtest/gtest.h\"\n#include \"tests/support/testsupport.h\"\n|1|"
  "climbing-include|runtime/bad.cpp|#include \"runtime/ok.h\"\n  #  include \"shell/shmain.h\"\n|0|runtime/bad.cpp includes shell/shmain.h: shell/ is in layer 7")
list(APPEND cases
  "test-file-climbs|objdb/tests/t_test.cpp|#include \"mail/store/x.h\"\n|0|objdb/tests/t_test.cpp includes mail/store/x.h"
  "subfolder-above-sibling|security/token/k.h|#include \"security/ui/suipages.h\"\n|0|security/ui/ is in layer 6"
  "header-climbs|compat/grid/g.h|#include \"xview/v.h\"\n|0|compat/grid/g.h includes xview/v.h"
  "network-library-climbs|net/n.cpp|#include \"layout/layout.h\"\n|0|net/n.cpp includes layout/layout.h"
  "listed-up-call|net/n.cpp|#include \"xcompose/xcwindows.h\"\n|1|"
  "next-up-from-the-layer-below|xframe/f.cpp|#include \"shell/shup.h\"\n|1|"
  "next-up-from-further-below|layout/l.cpp|#include \"shell/shup.h\"\n|0|layout/l.cpp includes shell/shup.h"
  "next-up-only-when-listed|xframe/f.cpp|#include \"shell/shother.h\"\n|0|xframe/f.cpp includes shell/shother.h")
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" c "${c}")
  list(GET c 0 name)
  list(GET c 1 path)
  list(GET c 2 text)
  list(GET c 3 ok)
  list(LENGTH c n)
  set(regex "")
  if(n GREATER 4)
    list(GET c 4 regex)
  endif()
  set(root "${CV_WORK}/${name}")
  file(WRITE "${root}/${path}" "${text}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DCV_ROOT=${root} -DCV_EXCEPTIONS=xcompose/xcwindows.h -DCV_NEXT_UP=shell/shup.h -P ${layers}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  expect(${name} ${ok} "${code}" "${out}${err}" "${regex}")
endforeach()

# Library dependencies: a configure of a small project whose low library
# declares a higher one fails and names both.
foreach(case "down|runtime|shell|1|" "up|shell|runtime|0|library low_lib .runtime/, layer 0. depends on high_lib .shell/")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 highDir)
  list(GET case 2 lowDir)
  list(GET case 3 ok)
  list(GET case 4 regex)
  set(root "${CV_WORK}/lib-${name}")
  file(WRITE "${root}/CMakeLists.txt"
    "cmake_minimum_required(VERSION 3.25)\nproject(layers_selftest LANGUAGES NONE)\n"
    "include(\"${layers}\")\nadd_subdirectory(${highDir})\nadd_subdirectory(${lowDir})\ncv_check_layers()\n")
  file(WRITE "${root}/${highDir}/CMakeLists.txt" "add_library(high_lib INTERFACE)\n")
  file(WRITE "${root}/${lowDir}/CMakeLists.txt" "add_library(low_lib INTERFACE)\ntarget_link_libraries(low_lib INTERFACE high_lib)\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${root} -B ${root}/build
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  expect(library-${name} ${ok} "${code}" "${out}${err}" "${regex}")
endforeach()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "layer check self-test passed")
