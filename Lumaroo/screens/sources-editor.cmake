# The editor's part of the screens: instructions screen, styled views, the preview controls
# and the app's image assets.
list(APPEND LUMAROO_SCREENS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/accent.cpp ${CMAKE_CURRENT_LIST_DIR}/accent.h
  ${CMAKE_CURRENT_LIST_DIR}/assets.cpp ${CMAKE_CURRENT_LIST_DIR}/assets.h
  ${CMAKE_CURRENT_LIST_DIR}/buttonstyle.cpp ${CMAKE_CURRENT_LIST_DIR}/buttonstyle.h
  ${CMAKE_CURRENT_LIST_DIR}/captionlabel.cpp ${CMAKE_CURRENT_LIST_DIR}/captionlabel.h
  ${CMAKE_CURRENT_LIST_DIR}/designableview.h
  ${CMAKE_CURRENT_LIST_DIR}/gradientview.cpp ${CMAKE_CURRENT_LIST_DIR}/gradientview.h
  ${CMAKE_CURRENT_LIST_DIR}/photoview.cpp ${CMAKE_CURRENT_LIST_DIR}/photoview.h
  ${CMAKE_CURRENT_LIST_DIR}/layer.cpp ${CMAKE_CURRENT_LIST_DIR}/layer.h
  ${CMAKE_CURRENT_LIST_DIR}/noticebar.cpp ${CMAKE_CURRENT_LIST_DIR}/noticebar.h
  ${CMAKE_CURRENT_LIST_DIR}/pagecontrol.cpp ${CMAKE_CURRENT_LIST_DIR}/pagecontrol.h
  ${CMAKE_CURRENT_LIST_DIR}/previewvc.cpp ${CMAKE_CURRENT_LIST_DIR}/previewvc.h
  ${CMAKE_CURRENT_LIST_DIR}/segmentedcontrol.cpp ${CMAKE_CURRENT_LIST_DIR}/segmentedcontrol.h
  ${CMAKE_SOURCE_DIR}/Lumaroo/ui/previewvc.ui
  ${CMAKE_SOURCE_DIR}/Lumaroo/assets/lumaroo.qrc
)
