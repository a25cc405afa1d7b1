# Connectivity, rating prompt, remote settings and the update check, with a loopback server.
lumaroo_add_test(services_engagement_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/engagementfixture.cpp ${CMAKE_CURRENT_LIST_DIR}/engagementfixture.h
    ${CMAKE_CURRENT_LIST_DIR}/loopbackserver.cpp ${CMAKE_CURRENT_LIST_DIR}/loopbackserver.h
    ${CMAKE_CURRENT_LIST_DIR}/ratingprompt_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/networkmanager_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/alertcontroller_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/remoteconfigmanager_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/appupdateprompt_test.cpp
  LIBS lumaroo_services)
