# Connectivity, rating prompt, remote settings and the update check.
list(APPEND LUMAROO_SERVICES_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/networkmanager.cpp ${CMAKE_CURRENT_LIST_DIR}/networkmanager.h
  ${CMAKE_CURRENT_LIST_DIR}/ratingprompt.cpp ${CMAKE_CURRENT_LIST_DIR}/ratingprompt.h
)
