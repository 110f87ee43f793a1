# Debian packages by CPack (cpack -G DEB in the build directory), one per
# group of install components. Configure with -DCMAKE_INSTALL_PREFIX=/usr:
# cpack refuses to package a build configured for another prefix, whose
# libraries would land outside the multiarch folder and whose programs would
# look for the udev rule elsewhere.
set(PINVALE_PACKAGE_CONTACT "The Pinvale authors <pinvale@morvik.example>")
set(PINVALE_DEB_RELEASE 1)
set(PINVALE_DEB_VERSION ${PROJECT_VERSION}-${PINVALE_DEB_RELEASE})
set(runtime_package libmorvikpinvale1)
set(simruntime_package libmorvikpinvalesim1)
set(dev_package libmorvikpinvale-dev)
set(tools_package pinvale)
set(python_package python3-pinvale)
set(groups runtime simruntime dev tools)
# The Python package exists where the build has Python (every Linux build).
if(DEFINED PINVALE_PYTHON_MINIMUM)
  list(APPEND groups python)
endif()

# The licence lives in LICENSE; the packages' machine-readable copyright file
# carries its text from there, each line indented, blank lines as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(FIND "${license}" "\n\n" title_end)
string(SUBSTRING "${license}" ${title_end} -1 license)
string(REGEX REPLACE "^\n*Copyright[^\n]*\n+" "" license "${license}")
string(STRIP "${license}" license)
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " PINVALE_LICENSE_TEXT " ${license}")
configure_file(debian/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/copyright @ONLY)

# The Debian changelog is the release's entry of NEWS.
string(REPLACE "\n" "\n  " PINVALE_DEB_CHANGES "  ${PINVALE_RELEASE_NOTES}")
execute_process(COMMAND env LC_ALL=C date -u -R -d "${PINVALE_RELEASE_DATE} 00:00"
  OUTPUT_VARIABLE PINVALE_DEB_DATE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
foreach(group ${groups})
  set(PINVALE_PACKAGE ${${group}_package})
  set(doc_dir ${CMAKE_CURRENT_BINARY_DIR}/doc/${PINVALE_PACKAGE})
  configure_file(debian/changelog.in ${doc_dir}/changelog.Debian @ONLY)
  # gzip -n: no name or time stamp inside.
  execute_process(COMMAND gzip -9n -c ${doc_dir}/changelog.Debian
    OUTPUT_FILE ${doc_dir}/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${doc_dir}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PINVALE_PACKAGE} COMPONENT ${group})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pinvale)
set(CPACK_PACKAGE_VENDOR "The Pinvale authors")
set(CPACK_PACKAGE_CONTACT ${PINVALE_PACKAGE_CONTACT})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_HOMEPAGE_URL ${PROJECT_HOMEPAGE_URL})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${PINVALE_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The shlibs entries are ours (debian/*/shlibs): a program built against 1.0
# runs with any later 1.x library.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# dpkg-shlibdeps finds our own libraries in the build tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/device_library ${PROJECT_BINARY_DIR}/simulated_device)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# A cross build's packages are for its target, whose Debian architecture the
# toolchain file names; CPack would ask dpkg for the host's.
if(CMAKE_CROSSCOMPILING)
  if(NOT PINVALE_DEBIAN_ARCHITECTURE)
    message(FATAL_ERROR "the toolchain file sets no PINVALE_DEBIAN_ARCHITECTURE for the Debian packages")
  endif()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${PINVALE_DEBIAN_ARCHITECTURE})
endif()

set(CPACK_COMPONENTS_ALL ${groups} console udev)
set(CPACK_COMPONENT_RUNTIME_GROUP runtime)
set(CPACK_COMPONENT_SIMRUNTIME_GROUP simruntime)
set(CPACK_COMPONENT_DEV_GROUP dev)
set(CPACK_COMPONENT_TOOLS_GROUP tools)
set(CPACK_COMPONENT_CONSOLE_GROUP tools)
set(CPACK_COMPONENT_UDEV_GROUP tools)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${runtime_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The packages with a shared library refresh the library cache by dpkg's
# ldconfig trigger; DebianPostBuild.cmake takes out the ldconfig calls that
# CPack writes into their scripts as well.
set(runtime_library MorvikPinvale)
set(simruntime_library MorvikPinvaleSim)
foreach(group runtime simruntime)
  string(TOUPPER ${group} GROUP)
  set(PINVALE_SHLIBS_NAME ${${group}_library})
  set(PINVALE_SHLIBS_PACKAGE ${${group}_package})
  configure_file(debian/library/shlibs.in ${CMAKE_CURRENT_BINARY_DIR}/${group}/shlibs @ONLY)
  set(CPACK_DEBIAN_${GROUP}_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/debian/library/triggers ${CMAKE_CURRENT_BINARY_DIR}/${group}/shlibs)
endforeach()
# Read by cpack: the prefix check, and what CPack 3.25 cannot write itself.
set(CPACK_PINVALE_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PINVALE_MULTIARCH_SAME ${runtime_package} ${simruntime_package} ${dev_package})
set(CPACK_PINVALE_LDCONFIG_BY_TRIGGER ${runtime_package} ${simruntime_package})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/DebianGeneratorConfig.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/DebianPostBuild.cmake)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "library for the Pinvale USB I/O device
MorvikPinvale finds a Pinvale device (USB ${PINVALE_VENDOR_ID_LOWER}:${PINVALE_PRODUCT_ID_LOWER}, a HID device with four
I/O lines and up to three analog inputs) among the machine's hidraw nodes,
opens it and sends its commands through HID feature reports.")

set(CPACK_DEBIAN_SIMRUNTIME_PACKAGE_NAME ${simruntime_package})
set(CPACK_DEBIAN_SIMRUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_SIMRUNTIME_DESCRIPTION "Pinvale USB I/O device library over a simulated device
MorvikPinvaleSim is the MorvikPinvale library with a simulated HID bus
behind it: programs find, open and drive simulated Pinvale devices as they
would real ones, for demos and tests without hardware. The devices come from
the environment variable PINVALE_SIM_DEVICES or from the control API in
${dev_package}.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${dev_package})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "${runtime_package} (= ${PINVALE_DEB_VERSION}), ${simruntime_package} (= ${PINVALE_DEB_VERSION})")
# The examples, for users to start from, in the package's documentation.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${dev_package}/examples COMPONENT dev)
set(CPACK_DEBIAN_DEV_DESCRIPTION "development files for the Pinvale USB I/O device library
Headers (MorvikPinvale/MorvikPinvale.h, C++17), the CMake package
(find_package(MorvikPinvale)) and pkg-config files of MorvikPinvale.

Also the development files of the simulated build MorvikPinvaleSim (in
${simruntime_package}): the control API that attaches devices, injects
faults and records transfers, for testing programs without hardware. The
examples are in /usr/share/doc/${dev_package}/examples.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${tools_package})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS
  "${runtime_package} (= ${PINVALE_DEB_VERSION}), ${simruntime_package} (= ${PINVALE_DEB_VERSION})")
# The captures and the HVSP decoder are for sigrok's tools.
set(CPACK_DEBIAN_TOOLS_PACKAGE_SUGGESTS "sigrok-cli, pulseview")
# A build without the console (the ARM cross builds) ships the tools alone.
set(console_text "")
set(console_title "")
if(PINVALE_BUILD_CONSOLE)
  set(console_title " and bench console")
  # The console's fuse-reset prompt holds Japanese text: a font with its glyphs.
  set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-ipafont-gothic")
  set(console_text "
TestMorvikPinvale is a Qt console with the same actions. TestMorvikPinvaleSim
runs it over a simulated device.")
endif()
# The maintainer scripts reload udev only where it runs; the test for that is
# written once, in udev-running.sh.
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/debian/udev-running.sh PINVALE_UDEV_RUNNING)
foreach(script postinst postrm)
  configure_file(debian/${script}.in ${CMAKE_CURRENT_BINARY_DIR}/tools/${script} @ONLY)
  list(APPEND CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/tools/${script})
endforeach()
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "command-line tool${console_title} for the Pinvale USB I/O device
pinvale sets and reads the lines and analog inputs of a Pinvale device,
selects its read mode, reads and writes its ID, measures the link and
resets the fuses of an ATtiny25/45/85 by high-voltage serial programming.
pinvale-sim runs over a simulated device, without hardware. Its captures
open in sigrok-cli and PulseView, and the sigrok decoder pinvale_hvsp names
the HVSP instructions of a fuse reset's trace.${console_text}

The udev rule gives the user logged in at the machine, and the members of
the group plugdev, access to the device.")

if(python IN_LIST groups)
  set(CPACK_COMPONENT_PYTHON_GROUP python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME ${python_package})
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  # Pure Python: the same package for every architecture.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "${runtime_package} (>= ${PROJECT_VERSION}), python3:any (>= ${PINVALE_PYTHON_MINIMUM})")
  set(PINVALE_PACKAGE ${python_package})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/examples/
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${python_package}/examples COMPONENT python)
  cmake_path(ABSOLUTE_PATH PINVALE_PYTHON_DIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" OUTPUT_VARIABLE python_dir)
  set(PINVALE_PYTHON_MODULE_DIR ${python_dir}/pinvale)
  foreach(script postinst prerm)
    configure_file(debian/python/${script}.in ${CMAKE_CURRENT_BINARY_DIR}/python/${script} @ONLY)
    list(APPEND CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/python/${script})
  endforeach()
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION "Python module for the Pinvale USB I/O device
The module pinvale drives a Pinvale device from Python: it lists the
attached devices, opens one by ID or path, sets the levels and directions
of its four lines, selects the read mode, reads the lines and the analog
inputs, and reads and writes the device ID. Failures raise exceptions that
carry the library's reason.

It is pure Python over the C interface of the MorvikPinvale library, loaded
with ctypes. With PINVALE_LIBRARY naming the simulated library (in
${simruntime_package}) it runs over a simulated device, without hardware.")
endif()

include(CPack)
