# The plug-in DLL's tables, read with objdump -p:
# - register_in_engine is exported undecorated, and the class CImageDescreen
#   with its members (under the names of mingw's C++ ABI);
# - nothing else leaves the DLL, the platform layer and the C++ runtime least of
#   all;
# - it imports only from system DLLs and lua51.dll: the C and C++ runtimes
#   are linked in.
cmake_minimum_required(VERSION 3.25)

if(NOT OBJDUMP OR NOT MODULE)
  message(FATAL_ERROR "usage: cmake -DOBJDUMP=... -DMODULE=... -P CheckExportTable.cmake")
endif()

execute_process(COMMAND "${OBJDUMP}" -p "${MODULE}" OUTPUT_VARIABLE tables RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${MODULE} failed")
endif()

# The name table runs to the first empty line.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([^\n]+\n)*)" export_section "${tables}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" export_lines "${CMAKE_MATCH_1}")
set(exports "")
foreach(line IN LISTS export_lines)
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${line}")
  list(APPEND exports "${name}")
endforeach()
string(REGEX MATCHALL "DLL Name: [^\n]+" import_lines "${tables}")
set(imports "")
foreach(line IN LISTS import_lines)
  string(REGEX REPLACE "^DLL Name: " "" name "${line}")
  string(TOLOWER "${name}" name)
  list(APPEND imports "${name}")
endforeach()

set(failures "")
if(NOT "register_in_engine" IN_LIST exports)
  string(APPEND failures "register_in_engine is not exported undecorated\n")
endif()
foreach(member IN ITEMS "_ZN14CImageDescreenC1Ev" "_ZN14CImageDescreenD1Ev" "_ZN14CImageDescreen6CreateE")
  set(found ${exports})
  list(FILTER found INCLUDE REGEX "^${member}")
  if(NOT found)
    string(APPEND failures "no export of CImageDescreen matches ${member}\n")
  endif()
endforeach()
foreach(name IN LISTS exports)
  if(NOT name STREQUAL "register_in_engine" AND NOT name MATCHES "^_ZN14CImageDescreen|^_ZTV14CImageDescreen|^_ZTI14CImageDescreen|^_ZTS14CImageDescreen|^_ZNK14CImageDescreen")
    string(APPEND failures "unexpected export ${name}\n")
  endif()
endforeach()
set(allowed_imports kernel32.dll msvcrt.dll user32.dll advapi32.dll shell32.dll ole32.dll lua51.dll)
foreach(name IN LISTS imports)
  if(NOT name IN_LIST allowed_imports)
    string(APPEND failures "imports from ${name}\n")
  endif()
endforeach()
if(NOT "lua51.dll" IN_LIST imports)
  string(APPEND failures "does not import lua51.dll\n")
endif()

if(failures)
  message(FATAL_ERROR "${MODULE}:\n${failures}exports: ${exports}\nimports: ${imports}")
endif()
list(LENGTH exports export_count)
message(STATUS "${MODULE}: ${export_count} exports, imports ${imports}")
