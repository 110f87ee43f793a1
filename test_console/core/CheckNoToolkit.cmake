# cmake -DFILES="a.h;b.cpp" -P CheckNoToolkit.cmake
# Fails when one of FILES includes a Qt header (<QString>, <QtCore/...>,
# "qglobal.h" and the like): the console core must build without Qt.
foreach(file IN LISTS FILES)
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS includes)
    if(line MATCHES "include[ \t]*[<\"](Q[A-Za-z]|q[a-z]+\\.h)")
      message(NOTICE "${file}: the console core must not include Qt: ${line}")
      set(found_qt TRUE)
    endif()
  endforeach()
endforeach()
if(found_qt)
  message(FATAL_ERROR "The console core includes Qt (see above).")
endif()
