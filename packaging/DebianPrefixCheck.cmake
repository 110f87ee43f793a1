# Read by cpack for every generator (CPACK_PROJECT_CONFIG_FILE): Debian
# packages only from a build configured for /usr. Another prefix gives
# libraries outside the multiarch folder, programs that look for the udev
# rule elsewhere and a Python package where Debian's Python does not look.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_PINVALE_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "Debian packages need a build configured with -DCMAKE_INSTALL_PREFIX=/usr; "
                      "this one is configured for ${CPACK_PINVALE_INSTALL_PREFIX}.")
endif()
