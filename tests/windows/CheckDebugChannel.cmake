# The module log's announcement as Wine's debugstr channel shows the texts
# passed to OutputDebugStringA: one trace line per piece, in order. The
# prefix has no folder "Ostrevik" meanwhile, so the module does not log.
cmake_minimum_required(VERSION 3.25)

if(NOT WRITER OR NOT EMULATOR)
  message(FATAL_ERROR "usage: cmake -DEMULATOR=... -DWRITER=... -P CheckDebugChannel.cmake")
endif()

list(TRANSFORM EMULATOR REPLACE "^WINEDEBUG=.*" "WINEDEBUG=+debugstr")
execute_process(COMMAND ${EMULATOR} "${WRITER}" debug_channel_check
  OUTPUT_VARIABLE output ERROR_VARIABLE trace RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${WRITER} failed (${result}):\n${output}${trace}")
endif()

set(piece "[^\n]*:debugstr:OutputDebugStringA ")
set(announcement
  "${piece}\"Module \"\n"
  "${piece}\"ImageProcessing\"\n"
  "${piece}\" does not log\"\n"
  "${piece}\"\\. For settings see: \"\n"
  "${piece}\"[A-Z]:[^\n]*\\\\\\\\Ostrevik\\\\\\\\Debug\\.ini\"\n"
  "${piece}\"\\\\n\"\n")
string(CONCAT announcement ${announcement})
if(NOT trace MATCHES "${announcement}")
  message(FATAL_ERROR "the debug channel does not show the announcement:\n${trace}")
endif()
if(trace MATCHES "debug_channel_check")
  message(FATAL_ERROR "a module that does not log wrote its message:\n${trace}")
endif()
