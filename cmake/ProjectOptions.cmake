# Warnings as errors everywhere, and sanitizers when the preset asks for them.
add_library(pinvale_warnings INTERFACE)
if(MSVC)
  target_compile_options(pinvale_warnings INTERFACE /W4 /WX /utf-8)
else()
  target_compile_options(pinvale_warnings INTERFACE -Wall -Wextra -Werror)
endif()

set(PINVALE_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined")
if(PINVALE_SANITIZE)
  add_compile_options(-fsanitize=${PINVALE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${PINVALE_SANITIZE})
endif()
