# lumaroo_include_parts(PATTERN)
#
# Includes every file in the current source folder whose name matches PATTERN (a glob), in
# name order, so each area lists its own files in its own part and a new part needs no edit
# anywhere else. CMake re-checks the glob at build time and configures again when a part is
# added or removed.
#
# A macro rather than a function: the parts append to the caller's variables (source lists)
# and must see them, which a function's own scope would hide.
macro(lumaroo_include_parts pattern)
  file(GLOB _lumaroo_parts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
  list(SORT _lumaroo_parts)
  foreach(_lumaroo_part IN LISTS _lumaroo_parts)
    include(${_lumaroo_part})
  endforeach()
  unset(_lumaroo_part)
  unset(_lumaroo_parts)
endmacro()
