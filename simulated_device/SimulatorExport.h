// Export macro of the simulated device's classes: they live inside the
// simulated build of the library and tests reach them across its boundary.
#pragma once

#if defined(_WIN32)
#  if defined(PINVALE_SIM_BUILDING)
#    define PINVALE_SIM_API __declspec(dllexport)
#  else
#    define PINVALE_SIM_API __declspec(dllimport)
#  endif
#else
#  define PINVALE_SIM_API __attribute__((visibility("default")))
#endif
