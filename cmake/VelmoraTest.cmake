# velmora_test(NAME name SOURCES ... LIBS ... LABELS unit|db|pg|e2e|browser ...)
# One GoogleTest binary with the project's test main
# (tests/support/test_main.cc) and its precompiled GoogleTest headers. Tests
# find the source tree (db scripts, templates) through the environment
# variable VELMORA_SOURCE_DIR; a test that runs another program of the build
# gets its path as a compile definition ($<TARGET_FILE:...>).
#
# A binary without the label pg has its cases registered one by one with
# CTest. A pg binary is one CTest test: its cases share the run's PostgreSQL
# cluster (the fixture pg_cluster, started once by pg_cluster_start) and one
# process start.
function(velmora_test)
  if(NOT VELMORA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} velmora_test_main Threads::Threads)
  target_precompile_headers(${T_NAME} REUSE_FROM velmora_test_main)
  if("pg" IN_LIST T_LABELS)
    velmora_add_pg_test(${T_NAME} ${T_NAME} "${T_LABELS}")
  else()
    # One variable only: discovered tests pass properties through a
    # generated script that would split a list of several.
    gtest_discover_tests(${T_NAME}
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "VELMORA_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endif()
endfunction()

# velmora_add_pg_test(test_name target labels [extra environment ...])
# Registers `target` as one CTest test on the run's PostgreSQL cluster.
function(velmora_add_pg_test test_name target labels)
  add_test(NAME ${test_name} COMMAND ${target})
  set_tests_properties(${test_name} PROPERTIES
    LABELS "${labels}"
    FIXTURES_REQUIRED pg_cluster
    ENVIRONMENT "VELMORA_SOURCE_DIR=${PROJECT_SOURCE_DIR};VELMORA_PG_TEST_CLUSTER=${VELMORA_PG_TEST_CLUSTER_STATE};${ARGN}")
endfunction()

# velmora_provider_test(NAME base SOURCES ... LIBS ...)
# Test sources that run on both database providers, built once as
# <base>_db_test and registered twice: case by case on SQLite (label db), and
# as <base>_pg_test on PostgreSQL (label pg). The program learns its provider
# from VELMORA_DB_TEST_PROVIDER (tests/support/db_test_provider.h).
function(velmora_provider_test)
  if(NOT VELMORA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  velmora_test(NAME ${T_NAME}_db_test SOURCES ${T_SOURCES} LIBS ${T_LIBS} velmora_testsupport
    LABELS db)
  velmora_add_pg_test(${T_NAME}_pg_test ${T_NAME}_db_test pg VELMORA_DB_TEST_PROVIDER=1)
endfunction()
