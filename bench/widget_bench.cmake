# The widget: getTimeline against plain decoding, drawing per family, and (widget_memory.sh)
# the peak memory of the program.
lumaroo_add_bench(widget_bench SOURCES widget_bench.cpp widget_photos.h LIBS lumaroo_widget_core)
# Fills a store with photo slots for widget_memory.sh.
add_executable(widget_seed widget_seed.cpp widget_photos.h)
target_link_libraries(widget_seed PRIVATE lumaroo_widget_core)
