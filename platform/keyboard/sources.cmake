target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/keyboardobserver.cpp ${CMAKE_CURRENT_LIST_DIR}/keyboardobserver.h)
