# Runs a whole test executable in one process, its tests in a shuffled order, so that a test
# that leans on what an earlier one left behind (or breaks what a later one needs) fails.
# EXE: the executable; SEED: the order's seed (1 to 99999), fixed by the caller so that a
# failure repeats; FILTER: an optional test filter.
if(NOT DEFINED SEED OR SEED STREQUAL "")
  message(FATAL_ERROR "RunShuffled: SEED is required")
endif()
set(args --gtest_shuffle --gtest_random_seed=${SEED})
if(DEFINED FILTER AND NOT FILTER STREQUAL "")
  list(APPEND args --gtest_filter=${FILTER})
endif()
message(STATUS "shuffled run of ${EXE} with seed ${SEED}")
execute_process(COMMAND ${EXE} ${args} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  list(JOIN args " " shown)
  message(FATAL_ERROR "${EXE} failed shuffled (${rc}); repeat with ${shown}")
endif()
