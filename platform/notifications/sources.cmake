target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/desktopnotifications.cpp ${CMAKE_CURRENT_LIST_DIR}/desktopnotifications.h
  ${CMAKE_CURRENT_LIST_DIR}/notificationrequest.cpp ${CMAKE_CURRENT_LIST_DIR}/notificationrequest.h
  ${CMAKE_CURRENT_LIST_DIR}/notificationstore.cpp ${CMAKE_CURRENT_LIST_DIR}/notificationstore.h
  ${CMAKE_CURRENT_LIST_DIR}/usernotificationcenter.cpp ${CMAKE_CURRENT_LIST_DIR}/usernotificationcenter.h
  ${CMAKE_CURRENT_LIST_DIR}/usertimers.cpp ${CMAKE_CURRENT_LIST_DIR}/usertimers.h)
