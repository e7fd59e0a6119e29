# imageeng.exe loads the plug-in it is given by that file's full path: a
# bare name is the file in the working folder, never one that the DLL search
# order finds first (here a decoy beside the program, which has no entry).
# Without --plugin, the default search never looks in the working folder or
# in the empty entries of IMAGEENG_PLUGIN_PATH.
cmake_minimum_required(VERSION 3.25)

foreach(variable IN ITEMS EMULATOR IMAGEENG PLUGIN DECOY WORK_DIR)
  if(NOT ${variable})
    message(FATAL_ERROR "CheckPluginByFullPath.cmake needs -D${variable}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/program" "${WORK_DIR}/work")
file(COPY_FILE "${IMAGEENG}" "${WORK_DIR}/program/imageeng.exe")
file(COPY_FILE "${DECOY}" "${WORK_DIR}/program/libzet_Descreen.dll")
file(COPY_FILE "${PLUGIN}" "${WORK_DIR}/work/libzet_Descreen.dll")
file(WRITE "${WORK_DIR}/work/run.lua" "print(type(Descreen))\n")

execute_process(COMMAND ${EMULATOR} "Z:${WORK_DIR}/program/imageeng.exe" --plugin libzet_Descreen.dll run.lua
  WORKING_DIRECTORY "${WORK_DIR}/work"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT output MATCHES "function")
  message(FATAL_ERROR "--plugin libzet_Descreen.dll did not load the working folder's file (${result}):\n${output}${errors}")
endif()

# The program folder now holds nothing of the name; the working folder does.
file(REMOVE "${WORK_DIR}/program/libzet_Descreen.dll")
foreach(search_path IN ITEMS "" ";" ";;")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "IMAGEENG_PLUGIN_PATH=${search_path}"
                          ${EMULATOR} "Z:${WORK_DIR}/program/imageeng.exe" run.lua
    WORKING_DIRECTORY "${WORK_DIR}/work"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(result EQUAL 0 OR NOT errors MATCHES "cannot find the plug-in")
    message(FATAL_ERROR "IMAGEENG_PLUGIN_PATH='${search_path}' loaded a plug-in from the working folder (${result}):\n${output}${errors}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
