# The filter engine CImageDescreen: target descreen_engine.
add_library(descreen_engine STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ImageDescreen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EngineBuffers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ColourConversion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LineIngest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowGeneration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EdgeDetection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PixelEnhancement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FastLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FastLinePortable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EngineKernels.cpp
)
# The kernels pass 32-byte vectors between their own internal functions,
# whose calling convention without AVX does not matter.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/FastLinePortable.cpp PROPERTIES COMPILE_OPTIONS "-Wno-psabi")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86|x86)$")
  target_sources(descreen_engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/FastLineAvx2.cpp)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/FastLineAvx2.cpp PROPERTIES COMPILE_OPTIONS "-mavx2;-Wno-psabi")
endif()
target_include_directories(descreen_engine PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
target_compile_definitions(descreen_engine PUBLIC ZET_DESCREEN_BUILDING)
target_link_libraries(descreen_engine PUBLIC shared_services)
