# Windows HID backend: HID.DLL and SETUPAPI.dll besides the kernel.
target_link_libraries(MorvikPinvale PRIVATE hid setupapi)

# The same library sources as a static archive whose backend counts every
# handle, device information set and preparsed data it obtains and releases
# (HidPlatformWindowsTesting.h). Only test programs link it; it is never
# installed. BUILD_CONFIG as in pinvale_add_device_library.
function(pinvale_add_counted_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "BUILD_CONFIG" "")
  if(NOT arg_BUILD_CONFIG)
    set(arg_BUILD_CONFIG pinvale_build_config)
  endif()
  set(dir ${PINVALE_DEVICE_LIBRARY_DIR})
  add_library(${name} STATIC
    ${dir}/src/MorvikPinvale.cpp
    ${dir}/src/DeviceSearch.cpp
    ${dir}/platform/HidPlatformWindows.cpp)
  target_include_directories(${name}
    PUBLIC ${dir}/include ${dir}/platform
    PRIVATE ${dir}/src)
  target_link_libraries(${name}
    PUBLIC pinvale_protocol hid setupapi
    PRIVATE ${arg_BUILD_CONFIG} pinvale_warnings)
  target_compile_definitions(${name}
    # The class is linked into the program itself, so its declarations must not
    # ask for a DLL import.
    PUBLIC MORVIKPINVALE_BUILDING
    PRIVATE PINVALE_HID_COUNTERS)
endfunction()

if(BUILD_TESTING)
  pinvale_add_counted_library(MorvikPinvaleCounted)
endif()
