# The save path, measured by editor_save.sh against vipsthumbnail and ImageMagick: the
# editor's picker path in one program, and the judge of each tool's output.
add_executable(editor_save_once ${CMAKE_CURRENT_LIST_DIR}/editor_save_once.cpp)
target_link_libraries(editor_save_once PRIVATE lumaroo_editor)
add_executable(save_quality ${CMAKE_CURRENT_LIST_DIR}/save_quality.cpp)
target_link_libraries(save_quality PRIVATE Qt6::Gui lumaroo_build_options)
add_executable(bare_window ${CMAKE_CURRENT_LIST_DIR}/bare_window.cpp)
target_link_libraries(bare_window PRIVATE Qt6::Widgets lumaroo_build_options)
# Opening page N of a large store (editor_open_page.sh).
add_executable(editor_open_page ${CMAKE_CURRENT_LIST_DIR}/editor_open_page.cpp)
target_link_libraries(editor_open_page PRIVATE lumaroo_editor)
target_include_directories(editor_open_page PRIVATE ${CMAKE_SOURCE_DIR})
