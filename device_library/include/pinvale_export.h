/* Export macro of the library's C entry points. Usable from C and C++. */
#ifndef PINVALE_EXPORT_H
#define PINVALE_EXPORT_H

#if defined(_WIN32)
#  if defined(MORVIKPINVALE_BUILDING)
#    define PINVALE_EXPORT __declspec(dllexport)
#  else
#    define PINVALE_EXPORT __declspec(dllimport)
#  endif
#else
#  define PINVALE_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#  define PINVALE_API extern "C" PINVALE_EXPORT
#else
#  define PINVALE_API PINVALE_EXPORT
#endif

#endif
