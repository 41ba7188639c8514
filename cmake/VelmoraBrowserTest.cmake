# velmora_browser_test(NAME name SCRIPT file.py [TARGETS target ...] [COST seconds])
#   Registers `file.py` (relative to the calling folder) with CTest under the
#   label "browser". The script gets --build-dir, --source-dir and, for each
#   target, --target-file target=<built file>; browser_support.py is on its
#   PYTHONPATH. CTest does not build: build the targets first. COST is what
#   the test takes, in seconds (see velmora_test in VelmoraTest.cmake); a
#   browser test takes a minute unless it says otherwise. A browser test
#   takes one of ctest -j's slots like any other: CTest keeps no slot free for
#   a test that needs two, so on a small machine such tests waited for every
#   one-slot test to end and ran last, one after the other.
function(velmora_browser_test)
  if(NOT VELMORA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME;SCRIPT;COST" "TARGETS" ${ARGN})
  if(NOT T_COST)
    set(T_COST 60)
  endif()
  set(arguments --build-dir ${PROJECT_BINARY_DIR} --source-dir ${PROJECT_SOURCE_DIR})
  foreach(target IN LISTS T_TARGETS)
    list(APPEND arguments --target-file "${target}=$<TARGET_FILE:${target}>")
  endforeach()
  add_test(NAME ${T_NAME}
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/${T_SCRIPT} ${arguments})
  set_tests_properties(${T_NAME} PROPERTIES
    LABELS browser
    COST ${T_COST}
    TIMEOUT 600
    # No bytecode caches written into the source tree.
    ENVIRONMENT "PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/browser;PYTHONDONTWRITEBYTECODE=1")
endfunction()
