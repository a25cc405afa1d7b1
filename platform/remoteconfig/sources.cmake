target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/jsonfetch.cpp ${CMAKE_CURRENT_LIST_DIR}/jsonfetch.h
  ${CMAKE_CURRENT_LIST_DIR}/remoteconfig.cpp ${CMAKE_CURRENT_LIST_DIR}/remoteconfig.h)
