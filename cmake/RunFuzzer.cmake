# Runs one fuzz target for a bounded time: a scratch corpus grows from the committed seeds,
# which are only read. A fixed seed makes the mutations the same on every run, so a machine
# only differs in how far it gets in the time. An input gets 30 s before it counts as a hang:
# a busy machine stalls file writes for seconds. A finding is written beside the scratch folder,
# never into the source tree.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(
  COMMAND ${EXE} -seed=1 -max_total_time=${SECONDS} ${LIMITS} -timeout=30
          -print_final_stats=1 -artifact_prefix=${WORK}. ${WORK} ${SEED}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fuzz target ${EXE} failed (${rc}); the input is beside ${WORK}")
endif()
