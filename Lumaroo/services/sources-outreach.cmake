# Sharing, feedback, store pages and reminder notifications.
list(APPEND LUMAROO_SERVICES_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/appinfo.cpp ${CMAKE_CURRENT_LIST_DIR}/appinfo.h
  ${CMAKE_CURRENT_LIST_DIR}/contactmanager.cpp ${CMAKE_CURRENT_LIST_DIR}/contactmanager.h
  ${CMAKE_CURRENT_LIST_DIR}/localnotificationmanager.cpp ${CMAKE_CURRENT_LIST_DIR}/localnotificationmanager.h
  ${CMAKE_CURRENT_LIST_DIR}/remindertables.cpp ${CMAKE_CURRENT_LIST_DIR}/remindertables.h
  ${CMAKE_CURRENT_LIST_DIR}/sharemanager.cpp ${CMAKE_CURRENT_LIST_DIR}/sharemanager.h
)
