# Installs the library, development and tool components under PREFIX, runs the
# installed pinvale-sim with the loader's search path emptied, and checks the
# files that find_package and pkg-config read. With PYTHON set, installs the
# Python package too and lists the simulated devices with it from there. With
# EMULATOR set (a cross build), the programs run through it.
file(REMOVE_RECURSE "${PREFIX}")
set(components runtime simruntime dev tools)
if(PYTHON)
  list(APPEND components python)
endif()
foreach(component ${components})
  execute_process(
    COMMAND ${CMAKE_COMMAND} --install "${BINARY_DIR}" --prefix "${PREFIX}" --component ${component}
    OUTPUT_QUIET RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install --component ${component} failed: ${result}")
  endif()
endforeach()

# pinvale-sim needs libMorvikPinvaleSim from PREFIX/LIBDIR: only its RUNPATH
# can lead it there.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${EMULATOR} "${PREFIX}/bin/pinvale-sim" read
  OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT output MATCHES "^mode D4A0 ")
  message(FATAL_ERROR "installed pinvale-sim did not run (${result}): ${output}${error}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${EMULATOR} "${PREFIX}/bin/pinvale" --version
  OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT output STREQUAL "pinvale ${VERSION} (library MorvikPinvale ${VERSION})\n")
  message(FATAL_ERROR "installed pinvale --version gave (${result}): ${output}${error}")
endif()

foreach(file
    include/MorvikPinvale/MorvikPinvale.h
    include/MorvikPinvale/pinvale_version.h
    include/MorvikPinvale/pinvale_identity.h
    include/MorvikPinvale/pinvale_export.h
    include/MorvikPinvale/PinvaleProtocol.h
    include/MorvikPinvale/simulated/SimulatedBus.h
    ${LIBDIR}/cmake/MorvikPinvale/MorvikPinvaleConfig.cmake
    ${LIBDIR}/cmake/MorvikPinvale/MorvikPinvaleConfigVersion.cmake
    ${LIBDIR}/pkgconfig/MorvikPinvale.pc
    ${LIBDIR}/pkgconfig/MorvikPinvaleSim.pc)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# The version header is the generated one, not its template.
file(READ "${PREFIX}/include/MorvikPinvale/pinvale_version.h" header)
if(NOT header MATCHES "#define PINVALE_VERSION_STRING \"${VERSION}\"")
  message(FATAL_ERROR "the installed pinvale_version.h does not carry version ${VERSION}")
endif()
# pkg-config finds the prefix from where the .pc file lies, wherever the
# build was configured to install.
find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  foreach(library MorvikPinvale MorvikPinvaleSim)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env "PKG_CONFIG_PATH=${PREFIX}/${LIBDIR}/pkgconfig" ${PKG_CONFIG} --cflags --libs ${library}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
    string(REGEX MATCH "-I([^ ]*)" include "${flags}")
    string(REGEX MATCH "-L([^ ]*)" libdir "${flags}")
    file(REAL_PATH "${CMAKE_MATCH_1}" libdir)
    string(REGEX MATCH "-I([^ ]*)" include "${flags}")
    file(REAL_PATH "${CMAKE_MATCH_1}" include)
    file(REAL_PATH "${PREFIX}" real_prefix)
    if(NOT result EQUAL 0 OR NOT include STREQUAL "${real_prefix}/include/MorvikPinvale"
       OR NOT libdir STREQUAL "${real_prefix}/${LIBDIR}")
      message(FATAL_ERROR "pkg-config ${library} under ${PREFIX} gave (${result}): ${flags}")
    endif()
  endforeach()
endif()
if(PYTHON)
  # Imported from PREFIX (not the source tree), with its metadata, over the
  # installed simulated library.
  set(script [=[
import importlib.metadata, pinvale
print(pinvale.__file__, importlib.metadata.version("pinvale"), [d.id for d in pinvale.list_devices()])
]=])
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "PYTHONPATH=${PREFIX}/${PYTHON_DIR}" PYTHONDONTWRITEBYTECODE=1
            "PINVALE_LIBRARY=${PREFIX}/${LIBDIR}/libMorvikPinvaleSim.so" PINVALE_SIM_DEVICES=id=7
            "${PYTHON}" -c "${script}"
    WORKING_DIRECTORY "${PREFIX}"
    OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT output STREQUAL "${PREFIX}/${PYTHON_DIR}/pinvale/__init__.py ${VERSION} [7]\n")
    message(FATAL_ERROR "the installed Python package gave (${result}): ${output}${error}")
  endif()
endif()

# A consumer of the installed package compiles against its public headers,
# and cannot reach the library's internal platform interface.
set(consumer "${PREFIX}-consumer")
file(REMOVE_RECURSE "${consumer}")
file(WRITE "${consumer}/CMakeLists.txt" [=[
cmake_minimum_required(VERSION 3.25)
project(consumer CXX)
find_package(MorvikPinvale REQUIRED)
foreach(library MorvikPinvale MorvikPinvaleSim)
  add_library(public_${library} OBJECT public.cpp)
  add_library(platform_${library} OBJECT platform.cpp)
  target_link_libraries(public_${library} PRIVATE MorvikPinvale::${library})
  target_link_libraries(platform_${library} PRIVATE MorvikPinvale::${library})
endforeach()
]=])
file(WRITE "${consumer}/public.cpp" "#include <MorvikPinvale/MorvikPinvale.h>\n#include \"pinvale.h\"\n")
file(WRITE "${consumer}/platform.cpp" "#include \"HidPlatform.h\"\n")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${consumer}" -B "${consumer}/build" -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX}"
          "-DCMAKE_PREFIX_PATH=${PREFIX}"
  OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a consumer of the installed package could not configure (${result}): ${output}${error}")
endif()
foreach(library MorvikPinvale MorvikPinvaleSim)
  execute_process(COMMAND ${CMAKE_COMMAND} --build "${consumer}/build" --target public_${library}
    OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the public headers of ${library} did not compile (${result}): ${output}${error}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build "${consumer}/build" --target platform_${library}
    OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE result)
  if(result EQUAL 0 OR NOT "${output}${error}" MATCHES "HidPlatform.h")
    message(FATAL_ERROR "a consumer of ${library} reached HidPlatform.h (${result}): ${output}${error}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}" "${consumer}")
message(STATUS "installed under a prefix; the programs run from there")
