# The widget kit stand-in: families, timelines, configuration, reload watcher and host.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/autostart.cpp ${CMAKE_CURRENT_LIST_DIR}/autostart.h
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

# The widget as a layer surface on wlroots compositors: a small Wayland client beside Qt.
# The protocol's description is ours (protocols/); wayland-scanner makes its C glue.
find_program(LUMAROO_WAYLAND_SCANNER wayland-scanner REQUIRED)
pkg_check_modules(LUMAROO_WAYLAND REQUIRED IMPORTED_TARGET wayland-client)
set(lumaroo_protocols ${CMAKE_CURRENT_BINARY_DIR}/widgetkit-protocols)
file(MAKE_DIRECTORY ${lumaroo_protocols})
foreach(protocol layer-shell relative-pointer)
  add_custom_command(
    OUTPUT ${lumaroo_protocols}/${protocol}-client-protocol.h ${lumaroo_protocols}/${protocol}-protocol.c
    COMMAND ${LUMAROO_WAYLAND_SCANNER} client-header ${CMAKE_CURRENT_LIST_DIR}/protocols/${protocol}.xml
            ${lumaroo_protocols}/${protocol}-client-protocol.h
    COMMAND ${LUMAROO_WAYLAND_SCANNER} private-code ${CMAKE_CURRENT_LIST_DIR}/protocols/${protocol}.xml
            ${lumaroo_protocols}/${protocol}-protocol.c
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/protocols/${protocol}.xml
    VERBATIM)
endforeach()
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/layerplacement.cpp ${CMAKE_CURRENT_LIST_DIR}/layerplacement.h
  ${CMAKE_CURRENT_LIST_DIR}/layersurface.cpp ${CMAKE_CURRENT_LIST_DIR}/layersurface.h
  ${CMAKE_CURRENT_LIST_DIR}/layershellprotocol.cpp
  ${lumaroo_protocols}/layer-shell-client-protocol.h
  ${lumaroo_protocols}/relative-pointer-client-protocol.h
)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/layershellprotocol.cpp PROPERTIES
  OBJECT_DEPENDS "${lumaroo_protocols}/layer-shell-protocol.c;${lumaroo_protocols}/relative-pointer-protocol.c")
target_include_directories(platform PRIVATE ${lumaroo_protocols})
target_link_libraries(platform PRIVATE PkgConfig::LUMAROO_WAYLAND)
