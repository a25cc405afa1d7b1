# The widget kit stand-in: families, timelines, configuration, reload watcher and host.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/hoststate.cpp ${CMAKE_CURRENT_LIST_DIR}/hoststate.h
  ${CMAKE_CURRENT_LIST_DIR}/intents.h
  ${CMAKE_CURRENT_LIST_DIR}/reloadwatcher.cpp ${CMAKE_CURRENT_LIST_DIR}/reloadwatcher.h
  ${CMAKE_CURRENT_LIST_DIR}/drawingprocess.cpp ${CMAKE_CURRENT_LIST_DIR}/drawingprocess.h
  ${CMAKE_CURRENT_LIST_DIR}/sessionplatform.cpp ${CMAKE_CURRENT_LIST_DIR}/sessionplatform.h
  ${CMAKE_CURRENT_LIST_DIR}/timeline.h
  ${CMAKE_CURRENT_LIST_DIR}/widgetconfiguration.h
  ${CMAKE_CURRENT_LIST_DIR}/widgetfamily.cpp ${CMAKE_CURRENT_LIST_DIR}/widgetfamily.h
  ${CMAKE_CURRENT_LIST_DIR}/widgethost.cpp ${CMAKE_CURRENT_LIST_DIR}/widgethost.h
)
