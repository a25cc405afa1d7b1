# Run by `cmake --install` (and CPack): the menu entries with Exec lines for this prefix.
set(CMAKE_INSTALL_FULL_BINDIR "${CMAKE_INSTALL_PREFIX}/${LUMAROO_BINDIR}")
foreach(entry org.lumaroo.Lumaroo org.lumaroo.LumarooWidget)
  configure_file("${LUMAROO_DESKTOP_SOURCES}/${entry}.desktop.in"
                 "${LUMAROO_DESKTOP_STAGING}/${entry}.desktop" @ONLY)
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${LUMAROO_DATADIR}/applications"
       TYPE FILE PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
       FILES "${LUMAROO_DESKTOP_STAGING}/${entry}.desktop")
endforeach()
