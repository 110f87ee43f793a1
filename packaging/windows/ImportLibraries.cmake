# Import libraries for callers of a MinGW-built DLL's C interface from MSVC
# (link.exe takes NAME.lib) or other toolchains: the linker writes every export
# of the DLL into a .def file; CExportsDef.cmake keeps the C names (C++ names
# are mangled by GCC's rules, which MSVC cannot call), and binutils' dlltool
# makes NAME.lib from them. Both files go into lib/ beside the MinGW import
# library libNAME.dll.a.
if(NOT CMAKE_DLLTOOL)
  message(FATAL_ERROR "binutils' dlltool was not found (MinGW-w64 binutils); it makes the MSVC import libraries")
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(PINVALE_DLLTOOL_MACHINE i386:x86-64)
else()
  set(PINVALE_DLLTOOL_MACHINE i386)
endif()
set(PINVALE_WINDOWS_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

function(pinvale_add_msvc_import_library target)
  set(directory ${CMAKE_CURRENT_BINARY_DIR}/msvc)
  set(all_exports ${directory}/${target}-all-exports.def)
  set(def ${directory}/${target}.def)
  set(lib ${directory}/${target}.lib)
  file(MAKE_DIRECTORY ${directory})
  target_link_options(${target} PRIVATE -Wl,--output-def,${all_exports})
  add_custom_command(OUTPUT ${def} ${lib}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${all_exports} -DOUTPUT=${def} -DLIBRARY=$<TARGET_FILE_NAME:${target}>
            -P ${PINVALE_WINDOWS_PACKAGING_DIR}/CExportsDef.cmake
    # dlltool names the library's members and symbols after the output path
    # as given: a bare file name, run in its folder, keeps this build folder's
    # name out of them.
    COMMAND ${CMAKE_DLLTOOL} --machine ${PINVALE_DLLTOOL_MACHINE} --input-def ${target}.def
            --dllname $<TARGET_FILE_NAME:${target}> --output-lib ${target}.lib
    WORKING_DIRECTORY ${directory}
    DEPENDS ${target} ${PINVALE_WINDOWS_PACKAGING_DIR}/CExportsDef.cmake
    COMMENT "MSVC import library ${target}.lib"
    VERBATIM)
  add_custom_target(${target}_msvc_import_library ALL DEPENDS ${def} ${lib})
  install(FILES ${def} ${lib} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
endfunction()
