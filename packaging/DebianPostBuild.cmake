# Run by cpack after it has made the Debian packages (CPACK_POST_BUILD_SCRIPTS):
# writes what CPack 3.25 cannot say itself into the packages' control parts.
#   - "Multi-Arch: same" on the library packages (CPACK_PINVALE_MULTIARCH_SAME),
#     whose files all lie in the multiarch folder or are the same on every
#     architecture;
#   - no ldconfig call in the scripts of packages whose ldconfig trigger
#     refreshes the cache (CPACK_PINVALE_LDCONFIG_BY_TRIGGER): CPack writes a
#     postinst and postrm that only call ldconfig.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  execute_process(COMMAND dpkg-deb -f ${deb} Package OUTPUT_VARIABLE package
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(multiarch OFF)
  set(trigger OFF)
  if(package IN_LIST CPACK_PINVALE_MULTIARCH_SAME)
    set(multiarch ON)
  endif()
  if(package IN_LIST CPACK_PINVALE_LDCONFIG_BY_TRIGGER)
    set(trigger ON)
  endif()
  if(NOT multiarch AND NOT trigger)
    continue()
  endif()
  set(tree ${CPACK_PACKAGE_DIRECTORY}/post-build/${package})
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${CPACK_PACKAGE_DIRECTORY}/post-build)
  execute_process(COMMAND dpkg-deb -R ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  if(multiarch)
    file(READ ${tree}/DEBIAN/control control)
    string(REGEX REPLACE "\nDescription:" "\nMulti-Arch: same\nDescription:" control "${control}")
    file(WRITE ${tree}/DEBIAN/control "${control}")
  endif()
  if(trigger)
    foreach(script postinst postrm)
      if(EXISTS ${tree}/DEBIAN/${script})
        file(STRINGS ${tree}/DEBIAN/${script} commands REGEX "^[^#]")
        list(FILTER commands EXCLUDE REGEX "^[ \t]*(set -e|exit 0|)[ \t]*$")
        list(FILTER commands EXCLUDE REGEX "ldconfig")
        list(FILTER commands EXCLUDE REGEX "^[ \t]*(if .*|fi|then|else)[ \t]*$")
        if(commands)
          message(FATAL_ERROR "${package}'s ${script} does more than call ldconfig: ${commands}")
        endif()
        file(REMOVE ${tree}/DEBIAN/${script})
      endif()
    endforeach()
  endif()
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build ${tree} ${deb}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${CPACK_PACKAGE_DIRECTORY}/post-build)
endforeach()
