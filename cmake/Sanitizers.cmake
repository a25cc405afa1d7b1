# AddressSanitizer + UndefinedBehaviorSanitizer for the test build.
add_library(lumaroo_sanitizers INTERFACE)
if(LUMAROO_FUZZ)
  # Every library of ours is instrumented for libFuzzer's coverage; the fuzz targets link
  # its main (-fsanitize=fuzzer).
  set(_san -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  target_compile_options(lumaroo_sanitizers INTERFACE ${_san})
  target_link_options(lumaroo_sanitizers INTERFACE ${_san})
  # clang warns where gcc does not; the gcc build keeps them errors.
  target_compile_options(lumaroo_sanitizers INTERFACE -Wno-error)
elseif(LUMAROO_SANITIZE)
  set(_san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_compile_options(lumaroo_sanitizers INTERFACE ${_san})
  target_link_options(lumaroo_sanitizers INTERFACE ${_san})
endif()
