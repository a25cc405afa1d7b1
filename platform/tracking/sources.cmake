target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/trackingmanager.cpp ${CMAKE_CURRENT_LIST_DIR}/trackingmanager.h)
