# Sharing, feedback, reminders and the notification centre beneath them.
set(_outreach_fixture
  ${CMAKE_CURRENT_LIST_DIR}/outreachfixture.cpp ${CMAKE_CURRENT_LIST_DIR}/outreachfixture.h)
lumaroo_add_test(services_reminders_test
  SOURCES ${_outreach_fixture} ${CMAKE_CURRENT_LIST_DIR}/reminders_test.cpp
  LIBS lumaroo_services)
# Daylight saving must be real in these tests.
set_property(TEST services_reminders_test APPEND PROPERTY ENVIRONMENT TZ=Europe/Berlin)
lumaroo_add_test(services_sharing_test
  SOURCES ${_outreach_fixture} ${CMAKE_CURRENT_LIST_DIR}/sharing_test.cpp
  LIBS lumaroo_services)
lumaroo_add_test(services_notificationcentre_test
  SOURCES ${_outreach_fixture} ${CMAKE_CURRENT_LIST_DIR}/notificationcentre_test.cpp
  LIBS lumaroo_services)
