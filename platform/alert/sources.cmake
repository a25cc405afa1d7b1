target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/alertcontroller.cpp ${CMAKE_CURRENT_LIST_DIR}/alertcontroller.h)
