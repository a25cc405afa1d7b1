# AddressSanitizer + UndefinedBehaviorSanitizer for the test build.
add_library(lumaroo_sanitizers INTERFACE)
if(LUMAROO_SANITIZE)
  set(_san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_compile_options(lumaroo_sanitizers INTERFACE ${_san})
  target_link_options(lumaroo_sanitizers INTERFACE ${_san})
endif()
