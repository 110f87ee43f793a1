# Fails when the shared library calls what a library that others link must
# leave to the application: starting threads, watching files, installing
# signal handlers, reading the environment.
# Usage: cmake -D LIBRARY=... -D NM=... -P CheckImportedCalls.cmake
execute_process(COMMAND ${NM} -D --undefined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT symbols MATCHES "ioctl")
  message(FATAL_ERROR "${NM} -D --undefined-only ${LIBRARY} failed (${result}) or lists no ioctl")
endif()
string(REGEX MATCHALL "[ \n](pthread_create|thrd_create|clone3?|inotify_[a-z0-9_]+|fanotify_[a-z_]+|eventfd|signalfd|signal|sigaction|getenv|secure_getenv)(@[^\n]*)?\n"
       forbidden "${symbols}")
if(forbidden)
  string(STRIP "${forbidden}" forbidden)
  message(FATAL_ERROR "${LIBRARY} calls what belongs to the application: ${forbidden}")
endif()
