find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
# The readers of photo files, and the decode program's two sides: a library of their own, so
# that the decode program links them and Qt's core and image code alone (it starts faster,
# and holds no widget, network or D-Bus code).
add_library(lumaroo_decoding STATIC
  ${CMAKE_CURRENT_LIST_DIR}/decodelimits.cpp ${CMAKE_CURRENT_LIST_DIR}/decodelimits.h
  ${CMAKE_CURRENT_LIST_DIR}/decodeprocess.cpp ${CMAKE_CURRENT_LIST_DIR}/decodeprocess.h
  ${CMAKE_CURRENT_LIST_DIR}/heifreader.cpp ${CMAKE_CURRENT_LIST_DIR}/heifreader.h
  ${CMAKE_CURRENT_LIST_DIR}/imagedecoder.cpp ${CMAKE_CURRENT_LIST_DIR}/imagedecoder.h
  ${CMAKE_CURRENT_LIST_DIR}/lanczos.cpp ${CMAKE_CURRENT_LIST_DIR}/lanczos.h
  ${CMAKE_CURRENT_LIST_DIR}/optionallibrary.h
  ${CMAKE_CURRENT_LIST_DIR}/webpreader.cpp ${CMAKE_CURRENT_LIST_DIR}/webpreader.h)
# WebP comes through libwebp, HEIC through libde265, AVIF through dav1d; TIFF, animated WebP
# and the HEIC and AVIF forms we do not read ourselves through libvips. All are opened at run
# time only when such a file is read (linking libvips would load a hundred libraries into
# every start); the headers of libwebp, libde265 and dav1d are used at build time.
target_link_libraries(lumaroo_decoding PUBLIC Qt6::Core Qt6::Gui lumaroo_build_options
  PRIVATE JPEG::JPEG PNG::PNG)
target_link_libraries(platform PUBLIC lumaroo_decoding)
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cropview.cpp ${CMAKE_CURRENT_LIST_DIR}/cropview.h
  ${CMAKE_CURRENT_LIST_DIR}/filechooser.cpp ${CMAKE_CURRENT_LIST_DIR}/filechooser.h
  ${CMAKE_CURRENT_LIST_DIR}/imagepickercontroller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/imagepickercontroller.h)

# The decode program: every photo file from outside is read in it, one process per read,
# within the limits of decodelimits.h. It sits where DecodeProcess::programPath looks: in
# libexec/lumaroo of the build tree, as installed.
add_executable(lumaroo-decode ${CMAKE_CURRENT_LIST_DIR}/decodemain.cpp)
target_link_libraries(lumaroo-decode PRIVATE lumaroo_decoding)
target_link_options(lumaroo-decode PRIVATE LINKER:--as-needed)
set_target_properties(lumaroo-decode PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/libexec/lumaroo)
if(LUMAROO_BUILD_TESTS)
  target_compile_definitions(lumaroo-decode PRIVATE LUMAROO_DECODE_TEST_FAULTS)
endif()
install(TARGETS lumaroo-decode RUNTIME DESTINATION libexec/lumaroo)
