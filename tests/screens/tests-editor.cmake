lumaroo_add_test(screens_editor_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/previewvc_test.cpp ${CMAKE_CURRENT_LIST_DIR}/styledviews_test.cpp
  LIBS lumaroo_screens)
