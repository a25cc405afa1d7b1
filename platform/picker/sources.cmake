target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cropview.cpp ${CMAKE_CURRENT_LIST_DIR}/cropview.h
  ${CMAKE_CURRENT_LIST_DIR}/filechooser.cpp ${CMAKE_CURRENT_LIST_DIR}/filechooser.h
  ${CMAKE_CURRENT_LIST_DIR}/imagedecoder.cpp ${CMAKE_CURRENT_LIST_DIR}/imagedecoder.h
  ${CMAKE_CURRENT_LIST_DIR}/imagepickercontroller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/imagepickercontroller.h)
