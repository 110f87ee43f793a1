# Warnings on every target of ours; errors only when asked (the presets and CI
# ask), so that a newer compiler's new warning does not stop a user's build.
option(PINVALE_WERROR "Treat compiler warnings as errors" OFF)
add_library(pinvale_warnings INTERFACE)
if(MSVC)
  target_compile_options(pinvale_warnings INTERFACE /W4 /utf-8 $<$<BOOL:${PINVALE_WERROR}>:/WX>)
else()
  target_compile_options(pinvale_warnings INTERFACE -Wall -Wextra $<$<BOOL:${PINVALE_WERROR}>:-Werror>)
endif()

set(PINVALE_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined")
if(PINVALE_SANITIZE)
  add_compile_options(-fsanitize=${PINVALE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${PINVALE_SANITIZE})
endif()
