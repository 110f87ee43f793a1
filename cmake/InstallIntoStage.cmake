# Part of an install check (pinvale_add_install_test): installs COMPONENT of
# the build in BINARY_DIR into the empty DESTDIR STAGE.
file(REMOVE_RECURSE "${STAGE}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "DESTDIR=${STAGE}"
          ${CMAKE_COMMAND} --install "${BINARY_DIR}" --component ${COMPONENT}
  OUTPUT_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install --component ${COMPONENT} failed: ${result}")
endif()
