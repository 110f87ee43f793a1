// Small helpers for the Linux backend's system calls: retrying a call that a
// signal interrupted, and noting a failure with the system's text for errno.
#pragma once

#include "HidPlatform.h"

#include <cerrno>
#include <cstring>

namespace pinvale::hid {

template <typename Call>
auto RetryOnInterrupt(Call call)
{
    auto result = call();
    while (result == -1 && errno == EINTR) result = call();
    return result;
}

// The system's text for an errno value (the GNU strerror_r, thread-safe).
inline const char* SystemText(int error, char (&buffer)[128])
{
    return ::strerror_r(error, buffer, sizeof buffer);
}

// Notes why an open or a call failed, from errno.
inline bool NoteErrno(const char* operation, FailureKind kind)
{
    const int error = errno;
    char buffer[128];
    return NoteFailure(kind, error, "%s: %s", operation, SystemText(error, buffer));
}

} // namespace pinvale::hid
