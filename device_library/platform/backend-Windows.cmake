# Windows HID backend: HID.DLL and SETUPAPI.dll besides the kernel.
target_link_libraries(MorvikPinvale PRIVATE hid setupapi pinvale_windows_text)

# The same library as a static archive whose backend counts every handle,
# device information set and preparsed data it obtains and releases
# (HidPlatformWindowsTesting.h). Only test programs link it; it is never
# installed. Arguments as for pinvale_add_device_library.
function(pinvale_add_counted_library name)
  pinvale_add_device_library(${name} STATIC ${ARGN} platform/HidPlatformWindows.cpp)
  target_include_directories(${name} PUBLIC ${PINVALE_DEVICE_LIBRARY_DIR}/platform)
  target_link_libraries(${name} PUBLIC hid setupapi pinvale_windows_text)
  target_compile_definitions(${name}
    # The class is linked into the program itself, so its declarations must not
    # ask for a DLL import.
    PUBLIC MORVIKPINVALE_BUILDING
    PRIVATE PINVALE_HID_COUNTERS)
endfunction()

if(BUILD_TESTING)
  pinvale_add_counted_library(MorvikPinvaleCounted)
endif()
