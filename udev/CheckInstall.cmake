# Runs cmake --install of the udev component into a scratch DESTDIR and checks
# that the rule arrives byte for byte where udev will look for it.
file(REMOVE_RECURSE "${STAGE}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "DESTDIR=${STAGE}"
          ${CMAKE_COMMAND} --install "${BINARY_DIR}" --component udev
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
if(IS_ABSOLUTE "${RULES_DIR}")
  set(installed "${STAGE}${RULES_DIR}/70-pinvale.rules")
else()
  set(installed "${STAGE}${PREFIX}/${RULES_DIR}/70-pinvale.rules")
endif()
if(NOT EXISTS "${installed}")
  message(FATAL_ERROR "the udev rule is not at ${installed}")
endif()
file(READ "${installed}" got)
file(READ "${SOURCE}" expected)
if(NOT got STREQUAL expected)
  message(FATAL_ERROR "the installed udev rule differs from ${SOURCE}")
endif()
string(REGEX MATCH "KERNEL==\"hidraw\\*\", ATTRS{idVendor}==\"16c0\", ATTRS{idProduct}==\"05df\", TAG\\+=\"uaccess\"" rule "${got}")
if(NOT rule)
  message(FATAL_ERROR "the installed file lacks the hidraw uaccess rule for 16c0:05df")
endif()
# Users with no seat (CI runners, SSH sessions, services) get access through the group.
string(FIND "${got}" "TAG+=\"uaccess\", GROUP=\"plugdev\", MODE=\"0660\"" group_access)
if(group_access EQUAL -1)
  message(FATAL_ERROR "the installed rule does not give the group plugdev read and write access")
endif()
file(REMOVE_RECURSE "${STAGE}")
message(STATUS "udev rule installed at ${installed}")
