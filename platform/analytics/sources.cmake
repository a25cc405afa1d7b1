target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/analytics.cpp ${CMAKE_CURRENT_LIST_DIR}/analytics.h)
