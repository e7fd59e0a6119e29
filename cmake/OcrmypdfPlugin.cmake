# The OCRmyPDF plug-in, the module zet_descreen.ocrmypdf: copied into the
# package in the build tree (PYTHONPATH=<build>/python) and installed with it.
set(ocrmypdf_plugin_source "${CMAKE_SOURCE_DIR}/python/zet_descreen/ocrmypdf.py")
set(ocrmypdf_plugin_copy "${CMAKE_BINARY_DIR}/python/zet_descreen/ocrmypdf.py")
add_custom_command(OUTPUT "${ocrmypdf_plugin_copy}"
  COMMAND ${CMAKE_COMMAND} -E copy "${ocrmypdf_plugin_source}" "${ocrmypdf_plugin_copy}"
  DEPENDS "${ocrmypdf_plugin_source}"
  COMMENT "Copying zet_descreen/ocrmypdf.py")
add_custom_target(zet_descreen_ocrmypdf_plugin ALL DEPENDS "${ocrmypdf_plugin_copy}")
add_dependencies(zet_descreen_ocrmypdf_plugin zet_descreen_python)
install(FILES "${ocrmypdf_plugin_source}" DESTINATION "${DESCREEN_PYTHON_INSTALL_DIR}/zet_descreen" COMPONENT python)
