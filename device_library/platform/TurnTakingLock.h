// The way a handle takes a device's exchange lock, the same on every system:
// the lock itself (an flock on a Linux node, a byte-range lock on a Windows
// lock file) is taken without blocking. While another handle holds it, the
// handle sleeps a little and tries again, up to the wait bound: waiting needs
// no thread, no signal and no second descriptor.
//
// A handle that runs exchanges back to back leaves only microseconds between
// giving the lock back and taking it again, which a sleeping waiter would
// almost never hit. So a waiter also announces itself (a shared lock on
// another byte, which never hinders the exchange lock), and a handle whose
// exchanges follow each other closely looks for an announcement now and then
// and lets the waiter go first.
#pragma once

#include <chrono>

namespace pinvale::hid {

class TurnTakingLock {
public:
    using Clock = std::chrono::steady_clock;
    // An exchange that starts within this of the handle's last give-back
    // follows it back to back: only such a handle could starve a waiter.
    static constexpr std::chrono::milliseconds BACK_TO_BACK{1};
    // How often a handle exchanging back to back looks for a waiter: one
    // or two system calls per look, and a waiter's longest extra wait.
    static constexpr std::chrono::milliseconds LOOK_PERIOD{5};
    // A waiter's first and longest sleep between two tries (a system whose
    // timer is coarser sleeps longer).
    static constexpr std::chrono::microseconds FIRST_NAP{100};
    static constexpr std::chrono::microseconds LONGEST_NAP{1000};

    // Starts an exchange: true once the lock is this handle's, at once when
    // the handle holds it already. Waits at most `waitBound` (none: one
    // try), then notes FailureKind::Busy and answers false.
    bool Acquire(std::chrono::milliseconds waitBound);
    // Gives the lock back; nothing when the handle does not hold it.
    void Release();

protected:
    enum class Attempt { Taken, HeldElsewhere, Failed };

    TurnTakingLock() = default;
    TurnTakingLock(TurnTakingLock&& other) noexcept;
    TurnTakingLock(const TurnTakingLock&) = delete;
    TurnTakingLock& operator=(const TurnTakingLock&) = delete;
    TurnTakingLock& operator=(TurnTakingLock&&) = delete;
    ~TurnTakingLock() = default;

    // What each system supplies. One try at the exchange lock, never waiting.
    virtual Attempt TryLock() = 0;
    // Gives the exchange lock back; cannot fail on an open lock.
    virtual void Unlock() = 0;
    // Puts up or withdraws this handle's announcement; false when it could
    // not be put up (the waiter then only polls).
    virtual bool Announce(bool on) = 0;
    // Whether another handle announces a wait.
    virtual bool WaiterAnnounced() = 0;
    // Notes why TryLock failed (from the system's last error); answers false.
    virtual bool NoteLockError() = 0;
    // The system's error code that a Busy failure carries.
    virtual int BusyCode() const = 0;

    // The handle holds the lock; a system's destructor reads it.
    bool m_held = false;

private:
    bool WaitForLock(Clock::time_point deadline, std::chrono::milliseconds waitBound);
    void LetAnnouncedWaiterGoFirst(Clock::time_point now);

    Clock::time_point m_lastRelease{};
    Clock::time_point m_lastLook{};
};

} // namespace pinvale::hid
