# The app shell: launch sequence, container, More screen.
list(APPEND LUMAROO_SCREENS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/appdelegate.cpp ${CMAKE_CURRENT_LIST_DIR}/appdelegate.h
  ${CMAKE_CURRENT_LIST_DIR}/containerviewcontroller.cpp ${CMAKE_CURRENT_LIST_DIR}/containerviewcontroller.h
  ${CMAKE_CURRENT_LIST_DIR}/moreviewcontroller.cpp ${CMAKE_CURRENT_LIST_DIR}/moreviewcontroller.h
  ${CMAKE_CURRENT_LIST_DIR}/shellscenes.cpp ${CMAKE_CURRENT_LIST_DIR}/shellscenes.h
  ${CMAKE_SOURCE_DIR}/Lumaroo/ui/containerviewcontroller.ui
  ${CMAKE_SOURCE_DIR}/Lumaroo/ui/homevc.ui
  ${CMAKE_SOURCE_DIR}/Lumaroo/ui/launchscreen.ui
  ${CMAKE_SOURCE_DIR}/Lumaroo/ui/moreviewcontroller.ui
)
