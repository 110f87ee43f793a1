// Holds a device's exchange lock for the length of one exchange, so that no
// other handle's transfer falls between its set and its get.
#pragma once

#include "HidPlatform.h"
#include "PinvaleProtocol.h"

#include <cstdint>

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
    // After a raw set: a value request whose set went out keeps the lock
    // past this object, because its reply comes with the get of the next
    // call on the same handle; any other set, or one that failed, lets go.
    void KeepAfterSet(const std::uint8_t* report, bool sent)
    {
        m_kept = sent && IsValueRequest(report[COMMAND_OFFSET]);
    }

private:
    hid::Handle m_handle;
    bool m_held;
    bool m_kept = false;
};

} // namespace pinvale
