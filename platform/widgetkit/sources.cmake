# The widget kit stand-in: families, timelines, configuration, reload watcher and host.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/hoststate.cpp ${CMAKE_CURRENT_LIST_DIR}/hoststate.h
  ${CMAKE_CURRENT_LIST_DIR}/intents.h
  ${CMAKE_CURRENT_LIST_DIR}/reloadwatcher.cpp ${CMAKE_CURRENT_LIST_DIR}/reloadwatcher.h
  ${CMAKE_CURRENT_LIST_DIR}/drawingprocess.cpp ${CMAKE_CURRENT_LIST_DIR}/drawingprocess.h
  ${CMAKE_CURRENT_LIST_DIR}/sessionplatform.cpp ${CMAKE_CURRENT_LIST_DIR}/sessionplatform.h
  ${CMAKE_CURRENT_LIST_DIR}/timeline.h
  ${CMAKE_CURRENT_LIST_DIR}/widgetconfiguration.h
  ${CMAKE_CURRENT_LIST_DIR}/widgetfamily.cpp ${CMAKE_CURRENT_LIST_DIR}/widgetfamily.h
  ${CMAKE_CURRENT_LIST_DIR}/widgethost.cpp ${CMAKE_CURRENT_LIST_DIR}/widgethost.h
)

# The widget's window as a desktop citizen: EWMH state set through xcb where Qt sets none.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/desktopwindow.cpp ${CMAKE_CURRENT_LIST_DIR}/desktopwindow.h
  ${CMAKE_CURRENT_LIST_DIR}/appicon.qrc
)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LUMAROO_XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(platform PRIVATE PkgConfig::LUMAROO_XCB)
