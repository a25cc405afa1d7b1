# The import's per-photo work with the photo read in this process and in the decode program,
# side by side (decode_wall.sh). It compiles the import's own files and links only the
# readers, not the whole platform.
add_executable(decode_wall ${CMAKE_CURRENT_LIST_DIR}/decode_wall.cpp
  ${PROJECT_SOURCE_DIR}/shared/photoimport.cpp
  ${PROJECT_SOURCE_DIR}/shared/terminaltext.cpp)
target_include_directories(decode_wall PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(decode_wall PRIVATE lumaroo_imaging)
add_dependencies(decode_wall lumaroo-decode)
