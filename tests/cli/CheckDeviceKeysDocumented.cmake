# Fails when a key that PINVALE_SIM_DEVICES takes is missing from a document
# that lists them. The keys come from the simulated program itself: the
# error for an unknown key names every key (a short one: the library keeps
# 192 bytes of a platform error).
# Usage: cmake -D PROGRAM=pinvale-sim -D DOCUMENTS="a;b" -P CheckDeviceKeysDocumented.cmake
# (EMULATOR, if set, runs a cross build's PROGRAM)
execute_process(COMMAND ${CMAKE_COMMAND} -E env PINVALE_SIM_DEVICES=x=1 ${EMULATOR} ${PROGRAM} list
  ERROR_VARIABLE error OUTPUT_QUIET)
if(NOT error MATCHES "unknown key 'x' \\(keys: ([^)]*)\\)")
  message(FATAL_ERROR "${PROGRAM} did not name the keys: ${error}")
endif()
string(REPLACE ", " ";" keys "${CMAKE_MATCH_1}")
set(missing)
foreach(document IN LISTS DOCUMENTS)
  file(READ "${document}" text)
  foreach(key IN LISTS keys)
    # As the documents write a key: `key`, *key* or *key=...*.
    if(NOT text MATCHES "[`*]${key}[`*=]")
      list(APPEND missing "${key} (${document})")
    endif()
  endforeach()
endforeach()
if(missing)
  message(FATAL_ERROR "keys of PINVALE_SIM_DEVICES not documented: ${missing}")
endif()
