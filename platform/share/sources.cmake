target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/activityviewcontroller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/activityviewcontroller.h)
