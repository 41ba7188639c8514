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

# velmora_provider_test(NAME base SOURCES ... LIBS ...)
# The same test sources built twice, once for each database provider:
# <base>_sqlite_test (label db) and <base>_pg_test (label pg). The sources
# see the provider's kind as VELMORA_DB_TEST_PROVIDER (2 SQLite, 1 PostgreSQL).
function(velmora_provider_test)
  if(NOT VELMORA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  velmora_test(NAME ${T_NAME}_sqlite_test SOURCES ${T_SOURCES} LIBS ${T_LIBS} LABELS db)
  target_compile_definitions(${T_NAME}_sqlite_test PRIVATE VELMORA_DB_TEST_PROVIDER=2)
  velmora_test(NAME ${T_NAME}_pg_test SOURCES ${T_SOURCES} LIBS ${T_LIBS} LABELS pg)
  target_compile_definitions(${T_NAME}_pg_test PRIVATE VELMORA_DB_TEST_PROVIDER=1)
endfunction()
