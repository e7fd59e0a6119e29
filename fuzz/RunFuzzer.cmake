# Runs one fuzz target for a fixed number of inputs from a fixed seed, over
# its committed corpus (seeds and the inputs of crashes once found), so that
# a run is repeatable and bounded. New inputs go to a scratch folder that each
# run starts empty; the committed corpus is only read.
#
# -DFUZZER= -DCORPUS= -DSCRATCH= -DRUNS= -DMAX_SECONDS= -DMAX_LEN=
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
execute_process(
  COMMAND "${FUZZER}" -seed=1 -runs=${RUNS} -max_total_time=${MAX_SECONDS} -max_len=${MAX_LEN}
          -timeout=20 -rss_limit_mb=2048 -print_final_stats=1
          "-artifact_prefix=${SCRATCH}/" "${SCRATCH}" "${CORPUS}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${result}); the input that failed is in ${SCRATCH}")
endif()
