# The Windows download, from the install components: cpack -G ZIP gives
# pinvale-<version>-win64.zip (pinvale-<version>-win32.zip from a 32-bit
# build), cpack -G NSIS the installer of the same files.
# Both hold bin\ (DLLs and programs), lib\ (MinGW and MSVC import libraries,
# the CMake package), include\, python\, README-Windows.txt and LICENSE.txt.
include(${CMAKE_CURRENT_LIST_DIR}/ImportLibraries.cmake)

# 64-bit or 32-bit: a download of its own each, with the installer's stubs,
# Program Files folder and registry view of that width. The 32-bit one has its
# own name, so that both can be installed side by side (for 32-bit and 64-bit
# programs) without sharing a Start-menu folder.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(PINVALE_WINDOWS_ARCH win64)
  set(PINVALE_WINDOWS_BITS 64)
  set(PINVALE_WINDOWS_TITLE "${PROJECT_NAME}")
  set(PINVALE_WINDOWS_CSHARP_PLATFORM x64)
  set(PINVALE_WHEEL_PLATFORM win_amd64)
  set(nsis_target amd64-unicode)
  set(nsis_program_files "$PROGRAMFILES64")
else()
  set(PINVALE_WINDOWS_ARCH win32)
  set(PINVALE_WINDOWS_BITS 32)
  set(PINVALE_WINDOWS_TITLE "${PROJECT_NAME} (32-bit)")
  set(PINVALE_WINDOWS_CSHARP_PLATFORM x86)
  set(PINVALE_WHEEL_PLATFORM win32)
  set(nsis_target x86-unicode)
  set(nsis_program_files "$PROGRAMFILES32")
endif()
foreach(library MorvikPinvale MorvikPinvaleSim)
  if(TARGET ${library})
    pinvale_add_msvc_import_library(${library})
  endif()
endforeach()

# Where the installer records its folder, as the Python package reads it:
# HK*\Software\<vendor>\<key>.
file(STRINGS ${PROJECT_SOURCE_DIR}/python/pinvale/_library.py installer_key_line REGEX "^INSTALLER_KEY = ")
if(NOT installer_key_line MATCHES "^INSTALLER_KEY = r\"Software\\\\([A-Za-z0-9 ._-]+)\\\\([A-Za-z0-9 ._-]+)\"$")
  message(FATAL_ERROR "python/pinvale/_library.py has no INSTALLER_KEY = r\"Software\\<vendor>\\<key>\"")
endif()
set(PINVALE_INSTALLER_KEY "${CMAKE_MATCH_2}")
if(NOT CMAKE_MATCH_1 STREQUAL PINVALE_COMPANY)
  message(FATAL_ERROR "python/pinvale/_library.py's INSTALLER_KEY names the maker \"${CMAKE_MATCH_1}\", the project \"${PINVALE_COMPANY}\"")
endif()

# Every DLL and program of bin\ with its description in the version
# resource; the command-line programs also get their manifest (the consoles'
# resource script has its own).
foreach(file_and_description
    "MorvikPinvale;Pinvale device access library"
    "MorvikPinvaleSim;Pinvale device access library on simulated devices"
    "pinvale;Pinvale command-line tool"
    "pinvale-sim;Pinvale command-line tool on simulated devices"
    "TestMorvikPinvale;Pinvale bench console"
    "TestMorvikPinvaleSim;Pinvale bench console on simulated devices")
  list(GET file_and_description 0 target)
  list(GET file_and_description 1 description)
  if(NOT TARGET ${target})
    continue()
  endif()
  get_target_property(type ${target} TYPE)
  get_target_property(win32_program ${target} WIN32_EXECUTABLE)
  if(type STREQUAL "EXECUTABLE" AND NOT win32_program)
    pinvale_add_version_resource(${target} "${description}" MANIFEST ${PROJECT_SOURCE_DIR}/cmake/windows/CommandLine.manifest)
  else()
    pinvale_add_version_resource(${target} "${description}")
  endif()
endforeach()

# The console programs, where this build has them: Start-menu entries and
# lines of the README.
set(consoles)
set(PINVALE_README_CONSOLES "")
foreach(console_and_label "TestMorvikPinvale;Pinvale test console" "TestMorvikPinvaleSim;Pinvale test console (simulated device)")
  list(GET console_and_label 0 console)
  if(TARGET ${console})
    list(APPEND consoles ${console_and_label})
    # The README's first column is 29 characters wide.
    set(file "bin\\${console}.exe")
    string(LENGTH "${file}" length)
    math(EXPR padding "29 - ${length}")
    string(REPEAT " " ${padding} spaces)
    list(GET console_and_label 1 label)
    # Windows line ends here too: configure_file converts only the template's own.
    string(APPEND PINVALE_README_CONSOLES "${file}${spaces}${label}\r\n")
  endif()
endforeach()

# The compiler a C++ caller of the class must use, named in the README.
string(REGEX MATCH "^[0-9]+" PINVALE_README_GCC_MAJOR "${CMAKE_CXX_COMPILER_VERSION}")
# MinGW-w64's exception model of each width (Debian's compilers: SEH for
# 64-bit, DWARF-2 for 32-bit), and where each installer puts the files.
if(PINVALE_WINDOWS_BITS EQUAL 64)
  set(PINVALE_README_EXCEPTIONS SEH)
  set(PINVALE_README_PROGRAM_FILES "Program Files")
else()
  set(PINVALE_README_EXCEPTIONS "DWARF-2 exceptions")
  set(PINVALE_README_PROGRAM_FILES "Program Files (x86)")
endif()
# Texts for Notepad: Windows line ends.
configure_file(${CMAKE_CURRENT_LIST_DIR}/README-Windows.txt.in ${CMAKE_CURRENT_BINARY_DIR}/README-Windows.txt
  @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README-Windows.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
  DESTINATION . COMPONENT runtime)

# The Python package as source: pure Python, found through PYTHONPATH; it
# finds the DLL in bin\ of the same tree.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/pinvale ${PROJECT_SOURCE_DIR}/python/examples
  DESTINATION python COMPONENT python
  FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/python/pyproject.toml ${PROJECT_SOURCE_DIR}/python/README.md
  DESTINATION python COMPONENT python)

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME pinvale)
set(CPACK_PACKAGE_VENDOR "${PINVALE_COMPANY}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME pinvale-${PROJECT_VERSION}-${PINVALE_WINDOWS_ARCH})
set(CPACK_PACKAGE_HOMEPAGE_URL "https://morvik.example/pinvale")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt)
# The values reach CPack as written (NSIS code has quotes and $).
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_PACKAGE_INSTALL_DIRECTORY Pinvale)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "${PINVALE_INSTALLER_KEY}")
# The installer of the build's width (NSIS's amd64 or x86 stubs): a 64-bit
# one installs into Program Files and writes the registry's 64-bit view, where
# 64-bit Python reads; a 32-bit one Program Files (x86) and the 32-bit view.
# The target must be set before the script's first line, on makensis' command
# line, which CPack passes only as words without spaces: a wrapper.
find_program(PINVALE_MAKENSIS makensis)
if(PINVALE_MAKENSIS)
  if(CMAKE_HOST_WIN32)
    set(wrapper ${CMAKE_CURRENT_BINARY_DIR}/makensis-${nsis_target}.cmd)
    file(WRITE ${wrapper} "@\"${PINVALE_MAKENSIS}\" \"-XTarget ${nsis_target}\" %*\r\n")
  else()
    set(wrapper ${CMAKE_CURRENT_BINARY_DIR}/makensis-${nsis_target})
    file(WRITE ${wrapper} "#!/bin/sh\nexec '${PINVALE_MAKENSIS}' '-XTarget ${nsis_target}' \"$@\"\n")
    file(CHMOD ${wrapper} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
  set(CPACK_NSIS_EXECUTABLE ${wrapper})
endif()
set(CPACK_NSIS_INSTALL_ROOT "${nsis_program_files}")
# No version in the name: it is also the Start-menu folder, which an upgrade
# must find where the last version put it.
set(CPACK_NSIS_PACKAGE_NAME "${PINVALE_WINDOWS_TITLE}")
set(CPACK_NSIS_DISPLAY_NAME "${PINVALE_WINDOWS_TITLE}")
# The installer, the uninstaller and Windows' list of installed programs show
# the console's icon; the list takes it from Uninstall.exe, which every
# installation has, whichever parts were chosen.
set(CPACK_NSIS_MUI_ICON ${PINVALE_CONSOLE_RESOURCES_DIR}/TestMorvikPinvale.ico)
set(CPACK_NSIS_MUI_UNIICON ${PINVALE_CONSOLE_RESOURCES_DIR}/TestMorvikPinvale.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME "Uninstall.exe")
set(CPACK_NSIS_CONTACT "pinvale@morvik.example")
set(CPACK_NSIS_URL_INFO_ABOUT "${CPACK_PACKAGE_HOMEPAGE_URL}")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# The options page asks whether bin\ goes on PATH; a silent install takes
# /ADD_TO_PATH for the current user's PATH.
set(CPACK_NSIS_MODIFY_PATH ON)
set(CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS "!include \"${CMAKE_CURRENT_LIST_DIR}/add-to-path-option.nsh\"")
configure_file(${CMAKE_CURRENT_LIST_DIR}/uninstall-cleanup.nsh.in ${CMAKE_CURRENT_BINARY_DIR}/uninstall-cleanup.nsh @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/install-record.nsh.in ${CMAKE_CURRENT_BINARY_DIR}/install-record.nsh @ONLY)
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "!include \"${CMAKE_CURRENT_BINARY_DIR}/install-record.nsh\"")
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "!include \"${CMAKE_CURRENT_BINARY_DIR}/uninstall-cleanup.nsh\"")
set(CPACK_PACKAGE_EXECUTABLES ${consoles})
include(CPack)

# The installer's components page.
cpack_add_component(runtime REQUIRED DISPLAY_NAME "Library"
  DESCRIPTION "MorvikPinvale.dll, README-Windows.txt and the licence")
# The simulated programs need MorvikPinvaleSim.dll, which is in dev.
cpack_add_component(tools DISPLAY_NAME "Programs" DEPENDS runtime dev
  DESCRIPTION "pinvale.exe and the simulated pinvale-sim.exe")
cpack_add_component(console DISPLAY_NAME "Test console" DEPENDS runtime dev
  DESCRIPTION "TestMorvikPinvale.exe and TestMorvikPinvaleSim.exe, with Start-menu entries")
cpack_add_component(dev DISPLAY_NAME "Development files" DEPENDS runtime
  DESCRIPTION "Headers, import libraries for MinGW-w64 and MSVC, the CMake package, the simulated MorvikPinvaleSim.dll")
cpack_add_component(python DISPLAY_NAME "Python package" DEPENDS runtime
  DESCRIPTION "The Python package pinvale and its examples")
