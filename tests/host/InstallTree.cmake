# Installs the build into a fresh prefix, then configures, builds and runs a
# native caller against it with find_package(zet_Descreen).
# -DBUILD_DIR= -DWORK_DIR= -DSOURCE_DIR= -DGENERATOR= -DCALLER_FLAGS=
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${output}")
  endif()
  set(last_output "${output}" PARENT_SCOPE)
endfunction()

run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
foreach(installed bin/descreen bin/imageeng include/zet_Descreen/ImageDescreen.h)
  if(NOT EXISTS "${prefix}/${installed}")
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/build" -G "${GENERATOR}"
    "-DCMAKE_PREFIX_PATH=${prefix}" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS=${CALLER_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${CALLER_FLAGS}")
run("${CMAKE_COMMAND}" --build "${WORK_DIR}/build")
run("${WORK_DIR}/build/native_caller")
message(STATUS "${last_output}")

# The installed tool finds the installed plug-in on its own.
run("${prefix}/bin/descreen" --version)
run("${prefix}/bin/imageeng" "${SOURCE_DIR}/../install_check.lua")
