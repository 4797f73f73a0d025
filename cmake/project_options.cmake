# Compile options shared by the project's own targets (not by whisper.cpp).
add_library(ondrelis_options INTERFACE)
target_compile_options(ondrelis_options INTERFACE -Wall -Wextra -Wno-unused-parameter)
target_compile_definitions(ondrelis_options INTERFACE
  QT_NO_CAST_FROM_BYTEARRAY)
if(ONDRELIS_SANITIZE)
  target_compile_options(ondrelis_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(ondrelis_options INTERFACE -fsanitize=address,undefined)
endif()
