# Connectivity, rating prompt, remote settings and the update check.
list(APPEND LUMAROO_SERVICES_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/networkmanager.cpp ${CMAKE_CURRENT_LIST_DIR}/networkmanager.h
  ${CMAKE_CURRENT_LIST_DIR}/ratingprompt.cpp ${CMAKE_CURRENT_LIST_DIR}/ratingprompt.h
  ${CMAKE_CURRENT_LIST_DIR}/remoteconfigmanager.cpp ${CMAKE_CURRENT_LIST_DIR}/remoteconfigmanager.h
  ${CMAKE_CURRENT_LIST_DIR}/appupdateprompt.cpp ${CMAKE_CURRENT_LIST_DIR}/appupdateprompt.h
)
