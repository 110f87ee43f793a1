# The release's facts from NEWS, whose first line is "Pinvale VERSION (DATE)":
# PINVALE_RELEASE_DATE (YYYY-MM-DD, for the metainfo and the Debian changelog)
# and PINVALE_RELEASE_NOTES (the entry's text below that line). The version
# there must be the project's, so that NEWS cannot fall behind a release.
file(READ ${PROJECT_SOURCE_DIR}/NEWS pinvale_news)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/NEWS)
if(NOT pinvale_news MATCHES "^Pinvale ([0-9.]+) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)\n")
  message(FATAL_ERROR "NEWS must begin with \"Pinvale VERSION (YYYY-MM-DD)\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "NEWS begins with release ${CMAKE_MATCH_1}, the project is ${PROJECT_VERSION}: add its entry")
endif()
set(PINVALE_RELEASE_DATE ${CMAKE_MATCH_2})
# The first entry: from its heading's end to the next heading or the end.
string(FIND "${pinvale_news}" "\n" heading_end)
string(SUBSTRING "${pinvale_news}" ${heading_end} -1 pinvale_notes)
string(FIND "${pinvale_notes}" "\nPinvale " next_entry)
string(SUBSTRING "${pinvale_notes}" 0 ${next_entry} pinvale_notes)
string(STRIP "${pinvale_notes}" PINVALE_RELEASE_NOTES)
unset(pinvale_news)
unset(pinvale_notes)
