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
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/decodelimits.cpp ${CMAKE_CURRENT_LIST_DIR}/decodelimits.h
  ${CMAKE_CURRENT_LIST_DIR}/decodeprocess.cpp ${CMAKE_CURRENT_LIST_DIR}/decodeprocess.h)

# The decode program: every photo file from outside is read in it, one process per read,
# within the limits of decodelimits.h. It sits where DecodeProcess::programPath looks: in
# libexec/lumaroo of the build tree, as installed.
add_executable(lumaroo-decode ${CMAKE_CURRENT_LIST_DIR}/decodemain.cpp)
target_link_libraries(lumaroo-decode PRIVATE platform)
# It loads only what decoding needs (no widgets, network or D-Bus): a faster start.
target_link_options(lumaroo-decode PRIVATE LINKER:--as-needed)
set_target_properties(lumaroo-decode PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/libexec/lumaroo)
if(LUMAROO_BUILD_TESTS)
  target_compile_definitions(lumaroo-decode PRIVATE LUMAROO_DECODE_TEST_FAULTS)
endif()
install(TARGETS lumaroo-decode RUNTIME DESTINATION libexec/lumaroo)
