target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/urlopener.cpp ${CMAKE_CURRENT_LIST_DIR}/urlopener.h)
