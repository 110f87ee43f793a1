// The exchange lock of one opened hidraw node: an flock on the node's open
// file, so that it holds across handles and programs, needs no file of its
// own, and ends with the program that holds it. A waiter announces itself
// with a shared open-file-description record lock on the node's first byte
// (apart from the flock, on the same descriptor). How the lock is waited for
// and shared: TurnTakingLock.h.
#pragma once

#include "TurnTakingLock.h"

namespace pinvale::hid {

class FlockExchangeLock final : public TurnTakingLock {
public:
    // `fd` stays open, and owned by the caller, for this object's life.
    explicit FlockExchangeLock(int fd);
    // Gives the lock back, explicitly: closing the descriptor would not
    // while a forked child still has the open file.
    ~FlockExchangeLock();

private:
    Attempt TryLock() override;
    void Unlock() override;
    bool Announce(bool on) override;
    bool WaiterAnnounced() override;
    bool NoteLockError() override;
    int BusyCode() const override;

    const int m_fd;
    // The process that opened the handle: a forked child's copy of the
    // handle shares the open file, and giving the lock back from the child
    // would free it under the parent's running exchange.
    const int m_owner;
};

} // namespace pinvale::hid
