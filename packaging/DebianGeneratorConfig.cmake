# Read by cpack for every generator (CPACK_PROJECT_CONFIG_FILE).
#
# Debian packages only from a build configured for /usr. Another prefix gives
# libraries outside the multiarch folder, programs that look for the udev
# rule elsewhere and a Python package where Debian's Python does not look.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_PINVALE_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "Debian packages need a build configured with -DCMAKE_INSTALL_PREFIX=/usr; "
                      "this one is configured for ${CPACK_PINVALE_INSTALL_PREFIX}.")
endif()

# Each Debian package's description begins with its own synopsis (the
# CPACK_DEBIAN_<GROUP>_DESCRIPTION texts); CPack would put the project's one
# summary in front of every one of them.
if(CPACK_GENERATOR STREQUAL "DEB")
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
endif()
