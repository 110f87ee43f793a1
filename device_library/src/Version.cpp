// The library's own version, for callers that compare it with the headers'.
#include "pinvale_version.h"

const char* pinvale_library_version(void)
{
    return PINVALE_VERSION_STRING;
}
