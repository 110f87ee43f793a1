// Holds a device's exchange lock for the length of one exchange, so that no
// other handle's transfer falls between its set and its get.
#pragma once

#include "HidPlatform.h"

namespace pinvale {

class ExchangeLock {
public:
    explicit ExchangeLock(hid::Handle handle) : m_handle(handle), m_held(hid::LockExchange(handle)) {}
    ~ExchangeLock()
    {
        if (m_held && !m_kept) hid::UnlockExchange(m_handle);
    }
    ExchangeLock(const ExchangeLock&) = delete;
    ExchangeLock& operator=(const ExchangeLock&) = delete;

    // False when the lock could not be had: hid::LastFailure() says why.
    explicit operator bool() const { return m_held; }
    // Leaves the lock held past this object, for an exchange whose second
    // transfer comes in a later call on the same handle.
    void Keep() { m_kept = true; }

private:
    hid::Handle m_handle;
    bool m_held;
    bool m_kept = false;
};

} // namespace pinvale
