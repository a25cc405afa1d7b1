# The editor's save path, measured by editor_save.sh against vipsthumbnail and ImageMagick.
add_executable(editor_save_once ${CMAKE_CURRENT_LIST_DIR}/editor_save_once.cpp)
target_link_libraries(editor_save_once PRIVATE lumaroo_editor)
