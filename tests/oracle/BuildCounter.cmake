# Builds the exact counter from SOURCE (its folder with build.sh) into
# DESTINATION, reusing an earlier build; does nothing, saying so, when SOURCE
# is absent, and the counter suite then skips itself.
if(NOT EXISTS "${SOURCE}/build.sh")
  message(STATUS "${SOURCE} is absent: the counter is not built and its suite is skipped")
  return()
endif()
execute_process(COMMAND "${SOURCE}/build.sh" "${DESTINATION}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building the counter from ${SOURCE} into ${DESTINATION} failed (status ${status})")
endif()
