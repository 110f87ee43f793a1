# Every number and text that the console's code, its dialog templates and its
# Windows resource script share is kept once and written into the others at
# configure time:
# - control and dialog numbers: the templates (main_dialog.tsv,
#   about_dialog.tsv), columns "number" and "name" and the @dialog lines;
# - the string and icon numbers, the About entry's text and the icon sizes:
#   the variables below;
# - the version: the project's. The About template states it in words; a
#   template that states another version stops the configuration.
# The results: ConsoleResourceIds.h for the code, TestMorvikPinvale.rc for the
# resource compiler, both in PINVALE_CONSOLE_GENERATED_DIR.

set(PINVALE_CONSOLE_RESOURCES_DIR ${CMAKE_CURRENT_LIST_DIR})
set(PINVALE_CONSOLE_GENERATED_DIR ${PROJECT_BINARY_DIR}/test_console/generated CACHE INTERNAL
    "Generated console resource header and script")
set(PINVALE_CONSOLE_IDS_ABOUTBOX 101)
set(PINVALE_CONSOLE_IDR_MAINFRAME 128)
set(PINVALE_CONSOLE_ABOUT_ENTRY_TEXT "&About TestMorvikPinvale...")
# The PNG renderings of the icon that the program loads (render-icons.sh draws them).
set(PINVALE_CONSOLE_ICON_SIZES 16 24 32 48 64 128 256)

# Appends "NAME=NUMBER" for every named control and dialog of a template.
function(_pinvale_template_ids template out)
  set(ids ${${out}})
  file(STRINGS ${template} lines ENCODING UTF-8)
  foreach(line IN LISTS lines)
    if(line MATCHES "^@dialog\t([0-9]+)\t(ID[A-Z0-9_]+)\t")
      list(APPEND ids "${CMAKE_MATCH_2}=${CMAKE_MATCH_1}")
    elseif(line MATCHES "^([0-9]+)\t(ID[A-Z0-9_]+)\t")
      list(APPEND ids "${CMAKE_MATCH_2}=${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} ${ids} PARENT_SCOPE)
endfunction()

# One number per name: a name that two templates give different numbers stops
# the configuration.
function(_pinvale_check_ids ids)
  set(seen)
  foreach(entry IN LISTS ids)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 name)
    list(GET pair 1 number)
    if(DEFINED _number_${name} AND NOT _number_${name} EQUAL number)
      message(FATAL_ERROR "console templates: ${name} is ${_number_${name}} in one place and ${number} in another")
    endif()
    set(_number_${name} ${number})
  endforeach()
endfunction()

function(_pinvale_check_about_version template)
  file(STRINGS ${template} lines ENCODING UTF-8 REGEX ", Version [0-9.]+\t")
  string(REGEX MATCH ", Version ([0-9.]+)\t" found "${lines}")
  set(expected "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
  if(NOT CMAKE_MATCH_1 STREQUAL expected)
    message(FATAL_ERROR "${template} states version '${CMAKE_MATCH_1}'; the project's is ${expected} "
                        "(project(VERSION ${PROJECT_VERSION}))")
  endif()
endfunction()

function(pinvale_generate_console_resources)
  set(dir ${PINVALE_CONSOLE_RESOURCES_DIR})
  set(ids)
  _pinvale_template_ids(${dir}/main_dialog.tsv ids)
  _pinvale_template_ids(${dir}/about_dialog.tsv ids)
  _pinvale_check_ids("${ids}")
  _pinvale_check_about_version(${dir}/about_dialog.tsv)
  list(REMOVE_DUPLICATES ids)

  set(PINVALE_CONSOLE_CONTROL_IDS "")
  foreach(entry IN LISTS ids)
    string(REPLACE "=" " = " entry "${entry}")
    string(APPEND PINVALE_CONSOLE_CONTROL_IDS "inline constexpr int ${entry};\n")
  endforeach()
  list(JOIN PINVALE_CONSOLE_ICON_SIZES ", " PINVALE_CONSOLE_ICON_SIZE_LIST)
  list(LENGTH PINVALE_CONSOLE_ICON_SIZES PINVALE_CONSOLE_ICON_COUNT)
  # FILEVERSION takes four numbers; parts the project version leaves out are 0.
  set(PINVALE_CONSOLE_VERSION_COMMAS "")
  foreach(part MAJOR MINOR PATCH TWEAK)
    set(number ${PROJECT_VERSION_${part}})
    if(number STREQUAL "")
      set(number 0)
    endif()
    list(APPEND PINVALE_CONSOLE_VERSION_COMMAS ${number})
  endforeach()
  list(JOIN PINVALE_CONSOLE_VERSION_COMMAS "," PINVALE_CONSOLE_VERSION_COMMAS)
  configure_file(${dir}/ConsoleResourceIds.h.in ${PINVALE_CONSOLE_GENERATED_DIR}/ConsoleResourceIds.h @ONLY)
  configure_file(${dir}/TestMorvikPinvale.rc.in ${PINVALE_CONSOLE_GENERATED_DIR}/TestMorvikPinvale.rc @ONLY)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${dir}/main_dialog.tsv ${dir}/about_dialog.tsv)
endfunction()
