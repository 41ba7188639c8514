# velmora_browser_test(NAME name SCRIPT file.py [TARGETS target ...]
#                      [ROADS road ...] [COST seconds ...])
#   Registers `file.py` (relative to the calling folder) with CTest under the
#   label "browser". The script gets --build-dir, --source-dir and, for each
#   target, --target-file target=<built file>; browser_support.py is on its
#   PYTHONPATH. CTest does not build: build the targets first. ROADS splits a
#   script whose roads stand on their own (each in a machine root of its
#   own) into one CTest test per road, <name>_<road>, that runs the script
#   with --road road: the roads then run side by side. COST is what each
#   test takes, in seconds (see velmora_test in VelmoraTest.cmake), one
#   figure for every road or one for each road in the order of ROADS; a
#   browser test takes a minute unless it says otherwise. A browser test
#   takes one of ctest -j's slots like any other: CTest keeps no slot free for
#   a test that needs two, so on a small machine such tests waited for every
#   one-slot test to end and ran last, one after the other. Each also takes
#   one slot of the resource "browser": given a resource spec file
#   (test.sh writes one), CTest runs no more browser tests at once than that
#   file has slots, and starts other tests meanwhile; without one, the
#   limit does not apply.
function(velmora_browser_test)
  if(NOT VELMORA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME;SCRIPT" "TARGETS;ROADS;COST" ${ARGN})
  if(NOT T_COST)
    set(T_COST 60)
  endif()
  set(arguments --build-dir ${PROJECT_BINARY_DIR} --source-dir ${PROJECT_SOURCE_DIR})
  foreach(target IN LISTS T_TARGETS)
    list(APPEND arguments --target-file "${target}=$<TARGET_FILE:${target}>")
  endforeach()
  if(NOT T_ROADS)
    velmora_add_browser_test(${T_NAME} ${T_SCRIPT} ${T_COST} ${arguments})
    return()
  endif()
  list(LENGTH T_ROADS roads)
  list(LENGTH T_COST costs)
  if(NOT costs EQUAL 1 AND NOT costs EQUAL roads)
    message(FATAL_ERROR "${T_NAME}: COST takes one figure or one for each of its ${roads} roads")
  endif()
  foreach(road IN LISTS T_ROADS)
    set(cost ${T_COST})
    if(costs GREATER 1)
      list(FIND T_ROADS ${road} index)
      list(GET T_COST ${index} cost)
    endif()
    velmora_add_browser_test(${T_NAME}_${road} ${T_SCRIPT} ${cost} ${arguments} --road ${road})
  endforeach()
endfunction()

# One CTest test of velmora_browser_test: `script` run with the arguments
# after `cost`.
function(velmora_add_browser_test name script cost)
  add_test(NAME ${name}
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/${script} ${ARGN})
  set_tests_properties(${name} PROPERTIES
    LABELS browser
    COST ${cost}
    RESOURCE_GROUPS browser:1
    TIMEOUT 600
    # No bytecode caches written into the source tree.
    ENVIRONMENT "PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/browser;PYTHONDONTWRITEBYTECODE=1")
endfunction()
