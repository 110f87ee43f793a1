# Linux hidraw backend (pinvale_hidraw_platform): the report-descriptor parser
# gives the feature report length; the exchange lock is an flock on the node's
# open file.
target_link_libraries(MorvikPinvale PRIVATE pinvale_hidraw_platform)
# Only the API is exported.
target_link_options(MorvikPinvale PRIVATE "LINKER:--version-script=${CMAKE_CURRENT_LIST_DIR}/MorvikPinvale.map")
set_property(TARGET MorvikPinvale APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/MorvikPinvale.map)
