target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tableview.cpp ${CMAKE_CURRENT_LIST_DIR}/tableview.h)
