# Windows HID backend: HID.DLL and SETUPAPI.dll besides the kernel; SHELL32.dll
# and ole32.dll name the ProgramData folder of the exchange lock files (uuid
# holds the folder's ID, linked in).
set(PINVALE_WINDOWS_BACKEND_LIBRARIES hid setupapi shell32 ole32 uuid pinvale_windows_text
  CACHE INTERNAL "What the Windows HID backend links")
target_link_libraries(MorvikPinvale PRIVATE ${PINVALE_WINDOWS_BACKEND_LIBRARIES})

# The same library as a static archive whose backend counts every handle,
# device information set, preparsed data and lock file it obtains and releases
# (HidPlatformWindowsTesting.h). Only test programs link it; it is never
# installed. Arguments as for pinvale_add_device_library.
function(pinvale_add_counted_library name)
  pinvale_add_device_library(${name} STATIC ${ARGN} ${PINVALE_WINDOWS_BACKEND_SOURCES})
  target_include_directories(${name} PUBLIC ${PINVALE_DEVICE_LIBRARY_DIR}/platform)
  target_link_libraries(${name} PUBLIC ${PINVALE_WINDOWS_BACKEND_LIBRARIES})
  target_compile_definitions(${name}
    # The class is linked into the program itself, so its declarations must not
    # ask for a DLL import.
    PUBLIC MORVIKPINVALE_BUILDING
    PRIVATE PINVALE_HID_COUNTERS)
endfunction()

if(BUILD_TESTING)
  pinvale_add_counted_library(MorvikPinvaleCounted)
endif()
