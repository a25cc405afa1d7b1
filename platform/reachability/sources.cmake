target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/reachability.cpp ${CMAKE_CURRENT_LIST_DIR}/reachability.h)
