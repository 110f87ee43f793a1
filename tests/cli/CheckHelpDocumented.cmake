# Fails when a command or option that `PROGRAM --help` lists is missing from a
# file that documents the tool: its man page source (MANUAL), which must name
# the arguments too, and its shell completion (COMPLETION), which offers the
# commands, options and fixed values but no placeholders such as DATA.
# Usage: cmake -D PROGRAM=... -D MANUAL=... -D COMPLETION=... -P CheckHelpDocumented.cmake
# (EMULATOR, if set, runs a cross build's PROGRAM)
execute_process(COMMAND ${EMULATOR} ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help failed (${result})")
endif()

# Brackets would split CMake lists oddly: they are only punctuation here.
string(REGEX REPLACE "[][]" " " help "${help}")

# Every option anywhere in the help, and every word of the first column of the
# command and option tables (lines indented by two to six spaces: a deeper line
# continues the row above; the column ends at two spaces).
string(REGEX MATCHALL "[^-A-Za-z0-9]--?[A-Za-z][-A-Za-z0-9]*" options " ${help}")
string(REPLACE "\n" ";" lines "${help}")
set(words)
foreach(line IN LISTS lines)
  if(line MATCHES "^  {1,5}([^ ].*)$")
    string(REGEX REPLACE "  .*$" "" column "${CMAKE_MATCH_1}")
    string(REGEX MATCHALL "-*[A-Za-z][-A-Za-z0-9_]*" column_words "${column}")
    list(APPEND words ${column_words})
  endif()
endforeach()
foreach(option IN LISTS options)
  string(SUBSTRING "${option}" 1 -1 option)
  list(APPEND words "${option}")
endforeach()
list(REMOVE_DUPLICATES words)
list(LENGTH words count)
if(count LESS 10)
  message(FATAL_ERROR "read only ${count} words from ${PROGRAM} --help; has its layout changed?")
endif()

set(missing)
function(check_document document skip_placeholders)
  file(READ "${document}" text)
  foreach(word IN LISTS words)
    if(skip_placeholders AND word MATCHES "^[A-Z][A-Z0-9_]*$")
      continue()
    endif()
    # A whole word: not part of a longer name such as --id in --idle.
    if(NOT text MATCHES "(^|[^-A-Za-z0-9])${word}([^-A-Za-z0-9]|$)")
      list(APPEND missing "${word} (${document})")
    endif()
  endforeach()
  set(missing ${missing} PARENT_SCOPE)
endfunction()
check_document("${MANUAL}" OFF)
check_document("${COMPLETION}" ON)

# Every default that a command's help states (the code's own value) stands in
# the manual too.
file(READ "${MANUAL}" manual)
string(REGEX MATCHALL "\n  [a-z][-a-z]*" commands "${help}")
set(defaults 0)
foreach(command IN LISTS commands)
  string(STRIP "${command}" command)
  execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${command} --help OUTPUT_VARIABLE command_help RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${command} --help failed (${result})")
  endif()
  string(REGEX MATCHALL "\\(default [^,)]+" stated "${command_help}")
  foreach(default IN LISTS stated)
    string(SUBSTRING "${default}" 1 -1 default)
    math(EXPR defaults "${defaults} + 1")
    string(FIND "${manual}" "${default}" at)
    if(at EQUAL -1)
      list(APPEND missing "'${default}' of ${command} (${MANUAL})")
    endif()
  endforeach()
endforeach()
if(defaults EQUAL 0)
  message(FATAL_ERROR "read no default from the commands' help; has its layout changed?")
endif()
if(missing)
  list(JOIN missing "\n  " missing_text)
  message(FATAL_ERROR "${PROGRAM} --help lists words that a document lacks:\n  ${missing_text}")
endif()
message(STATUS "${count} commands, options and arguments of --help are documented")
