# velmora_test(NAME name SOURCES ... LIBS ... LABELS unit|db|pg|e2e|browser ...)
# One GoogleTest binary, its cases registered one by one with CTest under the
# given labels. Tests find the source tree (db scripts, templates) through the
# environment variable VELMORA_SOURCE_DIR; a test that runs another program of
# the build gets its path as a compile definition ($<TARGET_FILE:...>).
function(velmora_test)
  if(NOT VELMORA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  # One variable only: discovered tests pass properties through a generated
  # script that would split a list of several.
  set(test_env "VELMORA_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if("pg" IN_LIST T_LABELS)
    # PostgreSQL tests share one throwaway cluster per program, so the whole
    # program is one CTest test rather than one process per case.
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "${test_env}")
  else()
    gtest_discover_tests(${T_NAME}
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "${test_env}")
  endif()
endfunction()
