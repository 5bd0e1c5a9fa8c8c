# Runs a whole test executable in one process, its tests in a shuffled order, so that a test
# that leans on what an earlier one left behind (or breaks what a later one needs) fails.
# EXE: the executable; SEED: the order's seed (1 to 99999), or "run" for the environment's
# PELM_SHUFFLE_SEED (1 when unset), so that each test run may try another order and a failing
# one repeats when that seed is set again; FILTER: an optional test filter.
if(NOT DEFINED SEED OR SEED STREQUAL "")
  message(FATAL_ERROR "RunShuffled: SEED is required")
endif()
if(SEED STREQUAL "run")
  set(SEED "$ENV{PELM_SHUFFLE_SEED}")
  if(SEED STREQUAL "")
    set(SEED 1)
  endif()
endif()
if(NOT SEED MATCHES "^[1-9][0-9]*$" OR SEED GREATER 99999)
  message(FATAL_ERROR "RunShuffled: the seed must be a number from 1 to 99999, not \"${SEED}\"")
endif()
set(args --gtest_shuffle --gtest_random_seed=${SEED})
if(DEFINED FILTER AND NOT FILTER STREQUAL "")
  list(APPEND args --gtest_filter=${FILTER})
endif()
message(STATUS "shuffled run of ${EXE} with seed ${SEED}")
execute_process(COMMAND ${EXE} ${args} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  list(JOIN args " " shown)
  message(FATAL_ERROR "${EXE} failed shuffled (${rc}) with seed ${SEED}; repeat with PELM_SHUFFLE_SEED=${SEED}, or ${EXE} ${shown}")
endif()
