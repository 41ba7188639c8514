# velmora_test(NAME name SOURCES ... LIBS ... LABELS unit|db|pg|e2e|browser ...
#              [COST seconds] [FIXTURE fixture])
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
#
# COST is what one CTest test of the program takes, in seconds: CTest starts
# the costliest tests first when it has no timings of its own yet (a clean
# clone), so a long test does not start last and hold up the whole run.
#
# FIXTURE names a CTest fixture every case of a case by case program needs,
# such as velmora_package (tools/setup).
#
# A test labelled load measures the host under a crowd against a yardstick
# of the same run: it runs alone (RUN_SERIAL), in the optimized tree, where
# its figures mean something; ./test.sh's sanitized run leaves it out and
# CI runs it by its label in the release tree (.ci/run).
function(velmora_test)
  if(NOT VELMORA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME;COST;FIXTURE" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_COST)
    set(T_COST 0)
  endif()
  set(fixture)
  if(T_FIXTURE)
    set(fixture FIXTURES_REQUIRED ${T_FIXTURE})
  endif()
  set(alone)
  if("load" IN_LIST T_LABELS)
    set(alone RUN_SERIAL TRUE)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} velmora_test_main Threads::Threads)
  target_compile_options(${T_NAME} PRIVATE ${VELMORA_TEST_COMPILE_OPTIONS})
  target_precompile_headers(${T_NAME} REUSE_FROM velmora_test_main)
  if("pg" IN_LIST T_LABELS)
    velmora_add_pg_test(${T_NAME} ${T_NAME} "${T_LABELS}" 1 ${T_COST})
  else()
    # One variable only: discovered tests pass properties through a
    # generated script that would split a list of several.
    gtest_discover_tests(${T_NAME}
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${T_LABELS}" COST ${T_COST} ${fixture} ${alone}
        ENVIRONMENT "VELMORA_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endif()
endfunction()

# velmora_add_pg_test(test_name target labels shards cost [extra environment ...])
# Registers `target` on the run's PostgreSQL cluster: as one CTest test, or
# with shards > 1 as the tests <test_name>_shard<i>, each running every
# shards-th case (GoogleTest's sharding) in a process of its own, so the
# cases of a long program run side by side. Every process makes its own
# databases (tests/support/pg_test_cluster.h names them by process), and
# the cases of a program never depend on each other: on SQLite each runs
# alone. `cost` is the whole program's, in seconds (see velmora_test).
function(velmora_add_pg_test test_name target labels shards cost)
  set(environment
    "VELMORA_SOURCE_DIR=${PROJECT_SOURCE_DIR};VELMORA_PG_TEST_CLUSTER=${VELMORA_PG_TEST_CLUSTER_STATE};${ARGN}")
  if(shards LESS_EQUAL 1)
    add_test(NAME ${test_name} COMMAND ${target})
    set_tests_properties(${test_name} PROPERTIES
      LABELS "${labels}" COST ${cost} FIXTURES_REQUIRED pg_cluster ENVIRONMENT "${environment}")
    return()
  endif()
  math(EXPR last "${shards} - 1")
  math(EXPR shard_cost "${cost} / ${shards}")
  foreach(index RANGE ${last})
    set(shard ${test_name}_shard${index})
    add_test(NAME ${shard} COMMAND ${target})
    set_tests_properties(${shard} PROPERTIES
      LABELS "${labels}" COST ${shard_cost} FIXTURES_REQUIRED pg_cluster
      ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# velmora_provider_test(NAME base SOURCES ... LIBS ... [PG_SHARDS n] [PG_COST seconds])
# Test sources that run on both database providers, built once as
# <base>_db_test and registered twice: case by case on SQLite (label db), and
# as <base>_pg_test on PostgreSQL (label pg), in PG_SHARDS processes side by
# side when given (velmora_add_pg_test). PG_COST is what the PostgreSQL run
# of the whole program takes. The program learns its provider from
# VELMORA_DB_TEST_PROVIDER (tests/support/db_test_provider.h).
function(velmora_provider_test)
  if(NOT VELMORA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME;PG_SHARDS;PG_COST" "SOURCES;LIBS" ${ARGN})
  if(NOT T_PG_SHARDS)
    set(T_PG_SHARDS 1)
  endif()
  if(NOT T_PG_COST)
    set(T_PG_COST 0)
  endif()
  velmora_test(NAME ${T_NAME}_db_test SOURCES ${T_SOURCES} LIBS ${T_LIBS} velmora_test_support
    LABELS db)
  velmora_add_pg_test(${T_NAME}_pg_test ${T_NAME}_db_test pg ${T_PG_SHARDS} ${T_PG_COST}
    VELMORA_DB_TEST_PROVIDER=1)
endfunction()
