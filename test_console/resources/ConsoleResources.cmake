# Every number and text that the console's code, its dialog templates and its
# Windows resource script share is kept once and written into the others at
# configure time:
# - control and dialog numbers: the templates (main_dialog.tsv,
#   about_dialog.tsv), columns "number" and "name" and the @dialog lines;
# - the string and icon numbers, the About entry's text and the icon sizes:
#   the variables below;
# - the version: the project's. The About template states it in words; a
#   template that states another version stops the configuration.
# - the dialogs' window styles, which only Windows uses: the variables below.
# The results: ConsoleResourceIds.h for the code, TestMorvikPinvale.rc for the
# resource compiler (with both dialogs as DIALOGEX resources, so that the Qt
# and the Win32 view show the same templates), both in
# PINVALE_CONSOLE_GENERATED_DIR.

set(PINVALE_CONSOLE_RESOURCES_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "Console templates, icon and resource script sources")
set(PINVALE_CONSOLE_GENERATED_DIR ${PROJECT_BINARY_DIR}/test_console/generated CACHE INTERNAL
    "Generated console resource header and script")
set(PINVALE_CONSOLE_IDS_ABOUTBOX 101)
set(PINVALE_CONSOLE_IDR_MAINFRAME 128)
set(PINVALE_CONSOLE_ABOUT_ENTRY_TEXT "&About TestMorvikPinvale...")
# Window styles of the two dialogs: the main dialog shows itself and has a
# taskbar button of its own; the About box is shown by its modal call.
set(PINVALE_CONSOLE_STYLE_IDD_MAIN_DIALOG
    "DS_SETFONT | DS_MODALFRAME | DS_FIXEDSYS | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU")
set(PINVALE_CONSOLE_EXSTYLE_IDD_MAIN_DIALOG "WS_EX_APPWINDOW")
set(PINVALE_CONSOLE_STYLE_IDD_ABOUTBOX "DS_SETFONT | DS_MODALFRAME | DS_FIXEDSYS | WS_POPUP | WS_CAPTION | WS_SYSMENU")
set(PINVALE_CONSOLE_EXSTYLE_IDD_ABOUTBOX "0")
# Command numbers that the templates share with the Windows dialog manager,
# which defines the same names as macros: the generated header defines them the
# same way, so that either header may come first, and a template that numbers
# one of them differently stops the configuration.
set(PINVALE_CONSOLE_DIALOG_COMMANDS "IDOK=1" "IDCANCEL=2")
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

# Window class and basic style of each control kind of the templates. The
# resource script names them through the generic CONTROL statement, so that a
# control gets exactly the styles its template line gives and no default.
set(_pinvale_control_kind_PUSHBUTTON "Button" "BS_PUSHBUTTON")
set(_pinvale_control_kind_DEFPUSHBUTTON "Button" "BS_DEFPUSHBUTTON")
set(_pinvale_control_kind_AUTORADIOBUTTON "Button" "BS_AUTORADIOBUTTON")
set(_pinvale_control_kind_AUTOCHECKBOX "Button" "BS_AUTOCHECKBOX")
set(_pinvale_control_kind_LTEXT "Static" "SS_LEFT")
set(_pinvale_control_kind_EDITTEXT "Edit" "ES_LEFT")
set(_pinvale_control_kind_ICON "Static" "SS_ICON")

# A caption as a resource-script string: quotes doubled.
function(_pinvale_rc_string text out)
  string(REPLACE "\"" "\"\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# One control line of a template as a CONTROL statement. An icon's caption
# names the icon resource, whose number stands in the script.
function(_pinvale_rc_control line out)
  string(REPLACE "\t" ";" fields "${line}")
  list(LENGTH fields count)
  if(NOT count EQUAL 9)
    message(FATAL_ERROR "console templates: a control line needs 9 fields: '${line}'")
  endif()
  list(GET fields 0 number)
  list(GET fields 2 kind)
  list(GET fields 3 caption)
  list(SUBLIST fields 4 4 rect)
  list(GET fields 8 style)
  if(NOT DEFINED _pinvale_control_kind_${kind})
    message(FATAL_ERROR "console templates: no Windows control for the kind '${kind}'")
  endif()
  list(GET _pinvale_control_kind_${kind} 0 class)
  list(GET _pinvale_control_kind_${kind} 1 styles)
  if(kind STREQUAL "ICON")
    set(text "${PINVALE_CONSOLE_${caption}}")
  else()
    _pinvale_rc_string("${caption}" text)
  endif()
  if(NOT style STREQUAL "0")
    string(REPLACE "|" " | " style "${style}")
    string(APPEND styles " | ${style}")
  endif()
  list(JOIN rect ", " rect)
  set(${out} "    CONTROL ${text}, ${number}, \"${class}\", ${styles}, ${rect}\n" PARENT_SCOPE)
endfunction()

# A template as a DIALOGEX resource, appended to `out`.
function(_pinvale_rc_dialog template out)
  file(STRINGS ${template} lines ENCODING UTF-8)
  set(controls "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^@dialog\t([0-9]+)\t([A-Z_]+)\t([^\t]*)\t([0-9]+)\t([0-9]+)\t([^\t]+)\t([0-9]+)$")
      set(number ${CMAKE_MATCH_1})
      set(name ${CMAKE_MATCH_2})
      _pinvale_rc_string("${CMAKE_MATCH_3}" caption)
      set(size "${CMAKE_MATCH_4}, ${CMAKE_MATCH_5}")
      set(font "${CMAKE_MATCH_7}, \"${CMAKE_MATCH_6}\", 400, 0, 0x1")
    elseif(line MATCHES "^-?[0-9]+\t")
      _pinvale_rc_control("${line}" control)
      string(APPEND controls "${control}")
    endif()
  endforeach()
  if(NOT DEFINED name OR NOT DEFINED PINVALE_CONSOLE_STYLE_${name})
    message(FATAL_ERROR "${template}: no @dialog line, or no window style for its dialog")
  endif()
  get_filename_component(source ${template} NAME)
  set(text "${${out}}// ${name}, from ${source}\n")
  string(APPEND text "${number} DIALOGEX 0, 0, ${size}\n")
  string(APPEND text "STYLE ${PINVALE_CONSOLE_STYLE_${name}}\n")
  string(APPEND text "EXSTYLE ${PINVALE_CONSOLE_EXSTYLE_${name}}\n")
  string(APPEND text "CAPTION ${caption}\nFONT ${font}\nBEGIN\n${controls}END\n\n")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The names that the Windows dialog manager also defines, as the same macros.
function(_pinvale_dialog_command_ids ids out)
  set(text "")
  foreach(entry IN LISTS PINVALE_CONSOLE_DIALOG_COMMANDS)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 name)
    list(GET pair 1 number)
    foreach(used IN LISTS ids)
      if(used MATCHES "^${name}=(.*)$" AND NOT CMAKE_MATCH_1 EQUAL number)
        message(FATAL_ERROR "console templates: ${name} must be ${number}, the Windows dialog manager's number")
      endif()
    endforeach()
    string(APPEND text "#define ${name} ${number}\n")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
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

  _pinvale_dialog_command_ids("${ids}" PINVALE_CONSOLE_DIALOG_COMMAND_IDS)
  set(command_names ${PINVALE_CONSOLE_DIALOG_COMMANDS})
  list(TRANSFORM command_names REPLACE "=.*" "")
  set(PINVALE_CONSOLE_CONTROL_IDS "")
  foreach(entry IN LISTS ids)
    string(REGEX REPLACE "=.*" "" name "${entry}")
    if(name IN_LIST command_names)
      continue()
    endif()
    string(REPLACE "=" " = " entry "${entry}")
    string(APPEND PINVALE_CONSOLE_CONTROL_IDS "inline constexpr int ${entry};\n")
  endforeach()
  list(JOIN PINVALE_CONSOLE_ICON_SIZES ", " PINVALE_CONSOLE_ICON_SIZE_LIST)
  list(LENGTH PINVALE_CONSOLE_ICON_SIZES PINVALE_CONSOLE_ICON_COUNT)
  set(PINVALE_CONSOLE_DIALOGS "")
  _pinvale_rc_dialog(${dir}/about_dialog.tsv PINVALE_CONSOLE_DIALOGS)
  _pinvale_rc_dialog(${dir}/main_dialog.tsv PINVALE_CONSOLE_DIALOGS)
  configure_file(${dir}/ConsoleResourceIds.h.in ${PINVALE_CONSOLE_GENERATED_DIR}/ConsoleResourceIds.h @ONLY)
  configure_file(${dir}/TestMorvikPinvale.rc.in ${PINVALE_CONSOLE_GENERATED_DIR}/TestMorvikPinvale.rc @ONLY)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${dir}/main_dialog.tsv ${dir}/about_dialog.tsv)
endfunction()
