#include "TurnTakingLock.h"

#include "HidPlatform.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace pinvale::hid {

TurnTakingLock::TurnTakingLock(TurnTakingLock&& other) noexcept
    : m_held(std::exchange(other.m_held, false)), m_lastRelease(other.m_lastRelease), m_lastLook(other.m_lastLook)
{
}

bool TurnTakingLock::Acquire(std::chrono::milliseconds waitBound)
{
    if (m_held) return true;
    const Clock::time_point now = Clock::now();
    if (now - m_lastRelease < BACK_TO_BACK && now - m_lastLook >= LOOK_PERIOD) LetAnnouncedWaiterGoFirst(now);
    switch (TryLock()) {
    case Attempt::Taken: return m_held = true;
    case Attempt::Failed: return NoteLockError();
    case Attempt::HeldElsewhere: break;
    }
    if (!WaitForLock(now + waitBound, waitBound)) return false;
    // A slice of its own before this handle, should it loop, looks for the
    // next waiter.
    m_lastLook = Clock::now();
    return m_held = true;
}

void TurnTakingLock::Release()
{
    if (!m_held) return;
    Unlock();
    m_held = false;
    m_lastRelease = Clock::now();
}

// Tries again after ever longer naps, announced all the while. An
// announcement that could not be put up (another handle was looking just
// then) is tried again with the next try.
bool TurnTakingLock::WaitForLock(Clock::time_point deadline, std::chrono::milliseconds waitBound)
{
    bool announced = Announce(true);
    std::chrono::microseconds nap = FIRST_NAP;
    Attempt attempt = Attempt::HeldElsewhere;
    for (Clock::time_point now = Clock::now(); attempt == Attempt::HeldElsewhere && now < deadline;
         now = Clock::now()) {
        std::this_thread::sleep_for(std::min<Clock::duration>(nap, deadline - now));
        nap = std::min(nap * 2, LONGEST_NAP);
        attempt = TryLock();
        if (attempt == Attempt::HeldElsewhere && !announced) announced = Announce(true);
    }
    // Noted before the withdrawal can change the system's last error.
    if (attempt == Attempt::Failed) NoteLockError();
    if (announced) Announce(false);
    if (attempt == Attempt::Taken) return true;
    if (attempt == Attempt::Failed) return false;
    return NoteFailure(FailureKind::Busy, BusyCode(), "exchange lock: another program has held the device for over %lld ms",
                       static_cast<long long>(waitBound.count()));
}

// A handle exchanging back to back gives the device up for a moment when
// someone announces a wait: until the waiter has the lock (it withdraws its
// announcement then) or the waiter's longest nap has passed twice over, so
// a waiter that was stopped delays this handle only briefly.
void TurnTakingLock::LetAnnouncedWaiterGoFirst(Clock::time_point now)
{
    m_lastLook = now;
    const Clock::time_point limit = now + 2 * LONGEST_NAP + FIRST_NAP;
    while (WaiterAnnounced() && Clock::now() < limit) std::this_thread::sleep_for(FIRST_NAP);
}

} // namespace pinvale::hid
