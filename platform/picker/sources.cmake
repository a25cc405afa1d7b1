find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cropview.cpp ${CMAKE_CURRENT_LIST_DIR}/cropview.h
  ${CMAKE_CURRENT_LIST_DIR}/filechooser.cpp ${CMAKE_CURRENT_LIST_DIR}/filechooser.h
  ${CMAKE_CURRENT_LIST_DIR}/imagedecoder.cpp ${CMAKE_CURRENT_LIST_DIR}/imagedecoder.h
  ${CMAKE_CURRENT_LIST_DIR}/imagepickercontroller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/imagepickercontroller.h
  ${CMAKE_CURRENT_LIST_DIR}/lanczos.cpp ${CMAKE_CURRENT_LIST_DIR}/lanczos.h)
# WebP, TIFF, HEIC and AVIF come through libvips, opened at run time only when such a file
# is read (linking it would load a hundred libraries into every start).
target_link_libraries(platform PRIVATE JPEG::JPEG PNG::PNG)
