# Runs one fuzz target for a bounded time: a scratch corpus grows from the committed seeds,
# which are only read. A fixed seed makes the mutations the same on every run, so a machine
# only differs in how far it gets in the time.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(
  COMMAND ${EXE} -seed=1 -max_total_time=${SECONDS} -rss_limit_mb=2048 -timeout=10
          -print_final_stats=1 ${WORK} ${SEED}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fuzz target ${EXE} failed (${rc})")
endif()
