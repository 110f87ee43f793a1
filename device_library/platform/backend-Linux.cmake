# Linux hidraw backend: the report-descriptor parser gives the feature report
# length; a thread may wait for a device's exchange lock.
find_package(Threads REQUIRED)
target_link_libraries(MorvikPinvale PRIVATE pinvale_report_descriptor Threads::Threads)
