lumaroo_add_test(screens_shell_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/launchsequence_test.cpp ${CMAKE_CURRENT_LIST_DIR}/morescreen_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/shellfixture.cpp ${CMAKE_CURRENT_LIST_DIR}/shellfixture.h
  LIBS lumaroo_editor lumaroo_screens)
