# Warnings on and treated as errors for our own code.
add_library(lumaroo_warnings INTERFACE)
target_compile_options(lumaroo_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Werror
  -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
  -Wnull-dereference -Wimplicit-fallthrough
  # moc-generated code trips this one
  -Wno-null-dereference)
