find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cropview.cpp ${CMAKE_CURRENT_LIST_DIR}/cropview.h
  ${CMAKE_CURRENT_LIST_DIR}/filechooser.cpp ${CMAKE_CURRENT_LIST_DIR}/filechooser.h
  ${CMAKE_CURRENT_LIST_DIR}/heifreader.cpp ${CMAKE_CURRENT_LIST_DIR}/heifreader.h
  ${CMAKE_CURRENT_LIST_DIR}/imagedecoder.cpp ${CMAKE_CURRENT_LIST_DIR}/imagedecoder.h
  ${CMAKE_CURRENT_LIST_DIR}/imagepickercontroller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/imagepickercontroller.h
  ${CMAKE_CURRENT_LIST_DIR}/lanczos.cpp ${CMAKE_CURRENT_LIST_DIR}/lanczos.h
  ${CMAKE_CURRENT_LIST_DIR}/optionallibrary.h
  ${CMAKE_CURRENT_LIST_DIR}/webpreader.cpp ${CMAKE_CURRENT_LIST_DIR}/webpreader.h)
# WebP comes through libwebp, HEIC through libde265, AVIF through dav1d; TIFF, animated WebP
# and the HEIC and AVIF forms we do not read ourselves through libvips. All are opened at run
# time only when such a file is read (linking libvips would load a hundred libraries into
# every start); the headers of libwebp, libde265 and dav1d are used at build time.
target_link_libraries(platform PRIVATE JPEG::JPEG PNG::PNG)
