target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mailcomposeviewcontroller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mailcomposeviewcontroller.h)
