# The plug-in: target zet_Descreen (libzet_Descreen.so), and the status
# channel that it shares with the LBitmapData methods (status_channel).

add_library(status_channel STATIC
  ${CMAKE_CURRENT_LIST_DIR}/BoundedStrings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CancelPoll.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StatusChannel.cpp
)
target_include_directories(status_channel PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
target_link_libraries(status_channel PUBLIC lua_headers platform)

# The Descreen command without the entry point, for tests that drive it with
# engines of their own.
add_library(descreen_command STATIC
  ${CMAKE_CURRENT_LIST_DIR}/FilterCopy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DescreenCommand.cpp
)
target_include_directories(descreen_command PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
target_link_libraries(descreen_command PUBLIC descreen_engine script_bitmap status_channel)

# The engine's objects go in whole, so that every member of the exported class
# is there for native callers, whether the command uses it or not.
add_library(zet_Descreen SHARED
  ${CMAKE_CURRENT_LIST_DIR}/PluginEntry.cpp
  $<TARGET_OBJECTS:descreen_engine>
)
set_target_properties(zet_Descreen PROPERTIES PREFIX "lib" OUTPUT_NAME zet_Descreen)
target_link_libraries(zet_Descreen PRIVATE
  descreen_command
  descreen_engine
  script_bitmap
  status_channel
  shared_services
  platform
)
if(WIN32)
  # A DLL resolves its imports when it is built.
  target_link_libraries(zet_Descreen PRIVATE PkgConfig::LUA51)
else()
  # Template code of the C++ library would otherwise leave with default
  # visibility; the export list names exactly the entry and the class.
  set(zet_descreen_exports "${CMAKE_CURRENT_LIST_DIR}/zet_Descreen.exports")
  target_link_options(zet_Descreen PRIVATE "LINKER:--version-script=${zet_descreen_exports}")
  set_property(TARGET zet_Descreen APPEND PROPERTY LINK_DEPENDS "${zet_descreen_exports}")
endif()
