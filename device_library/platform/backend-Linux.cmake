# Extra sources of the Linux hidraw backend: the report-descriptor parser that
# gives the feature report length.
target_sources(MorvikPinvale PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ReportDescriptor.h
  ${CMAKE_CURRENT_LIST_DIR}/ReportDescriptor.cpp)
