# Linux hidraw backend: the report-descriptor parser gives the feature report
# length.
target_link_libraries(MorvikPinvale PRIVATE pinvale_report_descriptor)
