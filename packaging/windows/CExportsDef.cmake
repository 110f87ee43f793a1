# cmake -DINPUT=all.def -DOUTPUT=c.def -DLIBRARY=NAME.dll -P CExportsDef.cmake
# Writes a module-definition file with the C functions among the exports that
# the linker listed in INPUT (--output-def): plain names, no C++-mangled ones
# (they start with an underscore), no ordinals, so that callers bind by name.
file(STRINGS "${INPUT}" lines)
set(names)
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]+([A-Za-z][A-Za-z0-9_]*)[ \t]*(@[0-9]+)?[ \t]*$")
    list(APPEND names "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT names)
  message(FATAL_ERROR "${INPUT}: the DLL exports no C function")
endif()
list(SORT names)
list(JOIN names "\n    " exports)
file(WRITE "${OUTPUT}" "LIBRARY ${LIBRARY}\nEXPORTS\n    ${exports}\n")
