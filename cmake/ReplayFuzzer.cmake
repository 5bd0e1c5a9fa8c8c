# Runs a fuzz target once over every file of a regression folder, and over the corpus files
# named "regression-*" beside it (read at test time, so a new file needs no reconfigure).
# None at all passes.
file(GLOB inputs LIST_DIRECTORIES false ${DIR}/* ${DIR}-*)
if(NOT inputs)
  message(STATUS "no regression inputs in ${DIR}")
  return()
endif()
list(SORT inputs)
execute_process(COMMAND ${EXE} ${LIMITS} -timeout=60 ${inputs} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fuzz target ${EXE} fails on a regression input (${rc})")
endif()
