# velmora_test(NAME name SOURCES ... LIBS ... LABELS unit|db|pg|e2e|browser ...)
# One GoogleTest binary, its cases registered one by one with CTest under the
# given labels. Tests find the build's staged web/ and db/ folders through
# VELMORA_SOURCE_DIR and VELMORA_BINARY_DIR.
function(velmora_test)
  if(NOT VELMORA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  set(test_env "VELMORA_SOURCE_DIR=${PROJECT_SOURCE_DIR};VELMORA_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if("pg" IN_LIST T_LABELS)
    # PostgreSQL tests share one throwaway cluster per program, so the whole
    # program is one CTest test rather than one process per case.
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "${test_env}")
  else()
    # Discovered tests take their properties through a generated script,
    # where a list separator must arrive escaped.
    string(REPLACE ";" "\\;" escaped_env "${test_env}")
    gtest_discover_tests(${T_NAME}
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "${escaped_env}")
  endif()
endfunction()
