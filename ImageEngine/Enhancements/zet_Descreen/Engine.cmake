# The filter engine CImageDescreen: target descreen_engine.
add_library(descreen_engine STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ImageDescreen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EngineBuffers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ColourConversion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LineIngest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowGeneration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EdgeDetection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PixelEnhancement.cpp
)
target_include_directories(descreen_engine PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
target_compile_definitions(descreen_engine PUBLIC ZET_DESCREEN_BUILDING)
target_link_libraries(descreen_engine PUBLIC shared_services)
