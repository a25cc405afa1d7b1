# The picker: the desktop's file chooser, the crop view and the controller that leads a
# person through them. The photo readers it (and the import, and the widget) decode through
# are imaging's.
target_link_libraries(platform PUBLIC lumaroo_imaging)
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cropview.cpp ${CMAKE_CURRENT_LIST_DIR}/cropview.h
  ${CMAKE_CURRENT_LIST_DIR}/filechooser.cpp ${CMAKE_CURRENT_LIST_DIR}/filechooser.h
  ${CMAKE_CURRENT_LIST_DIR}/imagepickercontroller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/imagepickercontroller.h)
