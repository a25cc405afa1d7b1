# Menu entries, the icon at the hicolor sizes, the AppStream metainfo and the Debian package.

include(GNUInstallDirs)

# The entries' Exec lines name the programs where they are installed: written at install
# time, so `cmake --install --prefix ~/.local` and the package (/usr) each get their own.
install(CODE "set(LUMAROO_DESKTOP_SOURCES \"${CMAKE_CURRENT_SOURCE_DIR}/data\")
set(LUMAROO_DESKTOP_STAGING \"${CMAKE_BINARY_DIR}/data/install\")
set(LUMAROO_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
set(LUMAROO_DATADIR \"${CMAKE_INSTALL_DATADIR}\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/InstallDesktopEntries.cmake)

install(FILES data/org.lumaroo.Lumaroo.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# Debian wants every package to say who holds the copyright and under which terms.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumaroo)

# Smaller icons are scaled down from the 256 px one; stripped of dates, so every build
# gives the same bytes.
set(LUMAROO_ICON_SIZES 16 22 24 32 48 64 128)
set(LUMAROO_ICON_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/data/icons/lumaroo.png)
install(FILES ${LUMAROO_ICON_SOURCE} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
find_program(LUMAROO_CONVERT convert)
if(LUMAROO_CONVERT)
  set(icons)
  foreach(size IN LISTS LUMAROO_ICON_SIZES)
    set(icon ${CMAKE_BINARY_DIR}/data/icons/${size}x${size}/lumaroo.png)
    add_custom_command(OUTPUT ${icon}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/data/icons/${size}x${size}
      COMMAND ${LUMAROO_CONVERT} ${LUMAROO_ICON_SOURCE} -strip -filter Lanczos
              -resize ${size}x${size} -depth 8 -define png:exclude-chunks=date,time PNG32:${icon}
      DEPENDS ${LUMAROO_ICON_SOURCE}
      COMMENT "Icon ${size}x${size}" VERBATIM)
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    list(APPEND icons ${icon})
  endforeach()
  add_custom_target(lumaroo_icons ALL DEPENDS ${icons})
else()
  message(WARNING "ImageMagick's convert was not found: only the 256x256 icon is installed")
endif()

# make package: lumaroo_<version>_<arch>.deb in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumaroo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Lumaroo developers")
set(CPACK_PACKAGE_CONTACT "The Lumaroo developers <${LUMAROO_FEEDBACK_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Your favourite photos in a widget on the desktop")
set(CPACK_PACKAGE_DESCRIPTION
  "Lumaroo puts your favourite photos on your Linux desktop. The editor (lumaroo) picks and crops photos and gives them captions; the desktop widget (lumaroo-widget) sits below your windows and shows one of them, changing it every ten minutes.")
# Installed with DESTDIR and the prefix /usr, so the menu entries name /usr/bin programs.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${LUMAROO_SHARE_LINK})
# The linked libraries come from dpkg-shlibdeps, added to the ones named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opened at run time, not linked, so dpkg-shlibdeps cannot see them, yet a photo of their
# format cannot be read without them: libwebp reads WebP, libde265 HEIC, libdav1d AVIF,
# libvips TIFF and what the others leave (imaging/*reader.cpp open each by its soname; only
# libvips' headers, libvips-dev, are a build dependency, never a run one). Qt's Wayland
# platform runs the programs natively on a Wayland session.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libwebp7, libde265-0, libdav1d6, libvips42, qt6-wayland")
# Opens web addresses and mail; the desktop's own file chooser through its portal, without
# which Qt's own is shown.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-xdgdesktopportal-platformtheme")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xwayland")
include(CPack)
