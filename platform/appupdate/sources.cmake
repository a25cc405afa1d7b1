target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/updatecheck.cpp ${CMAKE_CURRENT_LIST_DIR}/updatecheck.h)
