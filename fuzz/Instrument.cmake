# Included by the top level before any library is added when MODCFG_FUZZ is
# on: every library is built with coverage feedback for libFuzzer and with
# AddressSanitizer and UndefinedBehaviorSanitizer, so a fault anywhere below
# a fuzz target stops the run. Only clang has libFuzzer.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  return()
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
