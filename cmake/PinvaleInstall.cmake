# Helpers for what cmake --install puts in place: programs that find the
# library from wherever the prefix is, and man pages built from scdoc sources.

# Installs programs into bindir, into the install component given, with a
# RUNPATH of $ORIGIN/<bindir to libdir>, so that an install under any prefix
# (/usr/local, /opt/pinvale, ~/.local) runs without ldconfig or LD_LIBRARY_PATH.
function(pinvale_install_programs component)
  if(UNIX AND NOT APPLE)
    file(RELATIVE_PATH bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
    set_target_properties(${ARGN} PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
  endif()
  install(TARGETS ${ARGN} RUNTIME COMPONENT ${component})
endfunction()

# Builds NAME.SECTION.gz from the scdoc source NAME.SECTION.scd, in which
# @VARIABLE@ stands for a CMake variable (the device's USB IDs), and installs
# it into man/manSECTION of the component given; further arguments name
# programs that the same page documents, which get a link to it.
function(pinvale_add_man_page source component)
  if(NOT UNIX)
    return()
  endif()
  find_program(PINVALE_SCDOC scdoc REQUIRED)
  find_program(PINVALE_GZIP gzip REQUIRED)
  get_filename_component(page ${source} NAME_WLE)       # pinvale.1
  string(REGEX MATCH "[0-9]$" section ${page})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz)
  set(configured ${CMAKE_CURRENT_BINARY_DIR}/${page}.scd)
  configure_file(${source} ${configured} @ONLY)
  # gzip -n: no name or time stamp inside, so every build gives the same bytes.
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "'${PINVALE_SCDOC}' < '${configured}' | '${PINVALE_GZIP}' -9n > '${output}'"
    DEPENDS ${configured}
    COMMENT "Man page ${page}"
    VERBATIM)
  string(REPLACE "." "_" target pinvale_man_${page})
  add_custom_target(${target} ALL DEPENDS ${output})
  set(links)
  foreach(program IN LISTS ARGN)
    file(CREATE_LINK ${page}.gz ${CMAKE_CURRENT_BINARY_DIR}/${program}.${section}.gz SYMBOLIC)
    list(APPEND links ${CMAKE_CURRENT_BINARY_DIR}/${program}.${section}.gz)
  endforeach()
  install(FILES ${output} ${links} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()

# A test that installs COMPONENT into a scratch DESTDIR (STAGE) and then runs
# the check SCRIPT on what arrived there; further arguments are -D settings
# for the script. The script installs by including InstallIntoStage.cmake.
function(pinvale_add_install_test name component script)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND}
      -D BINARY_DIR=${PROJECT_BINARY_DIR}
      -D STAGE=${CMAKE_CURRENT_BINARY_DIR}/${name}-stage
      -D COMPONENT=${component}
      -D INSTALL_SCRIPT=${PROJECT_SOURCE_DIR}/cmake/InstallIntoStage.cmake
      ${ARGN}
      -P ${script})
endfunction()
