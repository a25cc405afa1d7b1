target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/storereview.cpp ${CMAKE_CURRENT_LIST_DIR}/storereview.h)
