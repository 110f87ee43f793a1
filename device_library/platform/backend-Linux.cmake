# Linux hidraw backend: the report-descriptor parser gives the feature report
# length; a thread may wait for a device's exchange lock.
find_package(Threads REQUIRED)
target_link_libraries(MorvikPinvale PRIVATE pinvale_report_descriptor Threads::Threads)
# Only the API is exported.
target_link_options(MorvikPinvale PRIVATE "LINKER:--version-script=${CMAKE_CURRENT_LIST_DIR}/MorvikPinvale.map")
set_property(TARGET MorvikPinvale APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/MorvikPinvale.map)
