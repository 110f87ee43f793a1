# Windows HID backend: HID.DLL and SETUPAPI.dll besides the kernel.
target_link_libraries(MorvikPinvale PRIVATE hid setupapi)

# The same library sources as a static archive whose backend counts every
# handle, device information set and preparsed data it obtains and releases
# (HidPlatformWindowsTesting.h). Only the Windows smoke program links it; it is
# never installed.
if(BUILD_TESTING)
  add_library(MorvikPinvaleCounted STATIC
    src/MorvikPinvale.cpp
    src/DeviceSearch.cpp
    platform/HidPlatformWindows.cpp)
  target_include_directories(MorvikPinvaleCounted
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR}/platform
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(MorvikPinvaleCounted
    PUBLIC pinvale_protocol hid setupapi
    PRIVATE pinvale_build_config pinvale_warnings)
  target_compile_definitions(MorvikPinvaleCounted
    # The class is linked into the program itself, so its declarations must not
    # ask for a DLL import.
    PUBLIC MORVIKPINVALE_BUILDING
    PRIVATE PINVALE_HID_COUNTERS)
endif()
