# Version resources (and, for the command-line programs, a manifest) of the
# DLLs and programs that the Windows download ships, written from the
# project's identity (PINVALE_COMPANY, the copyright line of LICENSE) and its
# version, so that Explorer's Details tab and installers read the same facts
# as the rest of the project.

# The copyright line of LICENSE, as the version resources state it.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE PINVALE_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT PINVALE_COPYRIGHT)
  message(FATAL_ERROR "LICENSE has no line beginning with \"Copyright \"")
endif()

# FILEVERSION takes four numbers; parts the project version leaves out are 0.
set(PINVALE_RC_VERSION_COMMAS "")
foreach(part MAJOR MINOR PATCH TWEAK)
  set(number ${PROJECT_VERSION_${part}})
  if(number STREQUAL "")
    set(number 0)
  endif()
  list(APPEND PINVALE_RC_VERSION_COMMAS ${number})
endforeach()
list(JOIN PINVALE_RC_VERSION_COMMAS "," PINVALE_RC_VERSION_COMMAS)

# Gives TARGET (a DLL or program) a version resource whose description is
# DESCRIPTION. MANIFEST FILE also links FILE in as the program's manifest; a
# program whose own resource script brings one names none.
function(pinvale_add_version_resource target description)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "MANIFEST" "")
  get_target_property(type ${target} TYPE)
  set(PINVALE_RC_FILE_NAME $<TARGET_FILE_NAME:${target}>)
  set(PINVALE_RC_FILE_TYPE VFT_APP)
  if(type STREQUAL "SHARED_LIBRARY")
    set(PINVALE_RC_FILE_TYPE VFT_DLL)
  endif()
  set(PINVALE_RC_DESCRIPTION "${description}")
  set(PINVALE_RC_MANIFEST "")
  if(arg_MANIFEST)
    set(PINVALE_RC_MANIFEST "CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"${arg_MANIFEST}\"\n")
  endif()
  # The file name is known only at generation: configure, then expand it.
  set(configured ${PROJECT_BINARY_DIR}/windows-resources/${target}.rc.in)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/VersionInfo.rc.in ${configured} @ONLY)
  set(script ${PROJECT_BINARY_DIR}/windows-resources/${target}.rc)
  file(GENERATE OUTPUT ${script} INPUT ${configured})
  target_sources(${target} PRIVATE ${script})
  if(arg_MANIFEST)
    set_property(SOURCE ${script} TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS ${arg_MANIFEST})
    if(MSVC)
      target_link_options(${target} PRIVATE /MANIFEST:NO)
    endif()
  endif()
endfunction()
