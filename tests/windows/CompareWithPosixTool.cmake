# One sample scan through the descreen tool twice, the POSIX build's and the
# Windows build's under Wine: both outputs must be the same file, byte for
# byte. METHOD, when given, is passed on as --method.
cmake_minimum_required(VERSION 3.25)

foreach(variable IN ITEMS EMULATOR WINDOWS_TOOL POSIX_TOOL SAMPLE WORK_DIR)
  if(NOT ${variable})
    message(FATAL_ERROR "CompareWithPosixTool.cmake needs -D${variable}=...")
  endif()
endforeach()

get_filename_component(name "${SAMPLE}" NAME)
file(MAKE_DIRECTORY "${WORK_DIR}")
set(method_options "")
set(prefix "")
if(METHOD)
  set(method_options --method "${METHOD}")
  set(prefix "${METHOD}-")
endif()
set(posix_output "${WORK_DIR}/posix-${prefix}${name}")
set(windows_output "${WORK_DIR}/windows-${prefix}${name}")
file(REMOVE "${posix_output}" "${windows_output}")

execute_process(COMMAND "${POSIX_TOOL}" -q ${method_options} -o "${posix_output}" "${SAMPLE}"
  RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the POSIX tool failed (${result}):\n${errors}")
endif()

# The Windows program reads Wine's own drive of the Unix root; a leading slash
# would read as an option there.
execute_process(COMMAND ${EMULATOR} "${WINDOWS_TOOL}" -q ${method_options} -o "Z:${windows_output}" "Z:${SAMPLE}"
  RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the Windows tool failed (${result}):\n${errors}")
endif()

file(SHA256 "${posix_output}" posix_hash)
file(SHA256 "${windows_output}" windows_hash)
if(NOT posix_hash STREQUAL windows_hash)
  message(FATAL_ERROR "${name}: the Windows output differs from the POSIX output")
endif()
file(REMOVE "${posix_output}" "${windows_output}")
