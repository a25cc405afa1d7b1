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

# The delivery program, until the app's folder lists it.
if(NOT TARGET lumaroo-notify)
  add_subdirectory(${PROJECT_SOURCE_DIR}/Lumaroo/notifier ${CMAKE_BINARY_DIR}/Lumaroo/notifier)
endif()
lumaroo_add_test(services_delivery_test
  SOURCES ${_outreach_fixture} ${CMAKE_CURRENT_LIST_DIR}/delivery_test.cpp
  LIBS lumaroo_services)
add_dependencies(services_delivery_test lumaroo-notify)
target_compile_definitions(services_delivery_test PRIVATE
  LUMAROO_NOTIFY_PROGRAM="$<TARGET_FILE:lumaroo-notify>")
