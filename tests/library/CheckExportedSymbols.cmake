# Fails when the shared library exports anything but the C interface
# (pinvale_*) and the class CMorvikPinvale (its members, and its type
# information where a sanitizer's checks use it): a leaked template instance
# binds programs to the library's copy of it.
# Usage: cmake -D LIBRARY=... -D NM=... -P CheckExportedSymbols.cmake
execute_process(COMMAND ${NM} -D -C --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR symbols STREQUAL "")
  message(FATAL_ERROR "${NM} -D ${LIBRARY} failed (${result})")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(api 0)
set(others)
foreach(line IN LISTS lines)
  # "address type name"; the name may hold spaces.
  if(NOT line MATCHES "^[0-9a-f]+ [A-Za-z] (.*)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  if(name MATCHES "^pinvale_" OR name MATCHES "^CMorvikPinvale::" OR name MATCHES "^typeinfo (name )?for CMorvikPinvale$")
    math(EXPR api "${api} + 1")
  else()
    list(APPEND others "${name}")
  endif()
endforeach()
if(others)
  list(JOIN others "\n  " shown)
  message(FATAL_ERROR "${LIBRARY} exports more than its API:\n  ${shown}")
endif()
if(api LESS 20)
  message(FATAL_ERROR "${LIBRARY} exports only ${api} API symbols; is the list read right?")
endif()
message(STATUS "${api} API symbols exported, nothing else")
