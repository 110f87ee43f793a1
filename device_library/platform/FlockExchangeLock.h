// The exchange lock of one opened hidraw node: an flock on the node's open
// file, so that it holds across handles and programs, needs no file of its
// own, and ends with the program that holds it.
//
// The lock is taken without blocking. While another open file holds it, the
// handle sleeps a little and tries again, up to the wait bound: waiting needs
// no thread, no signal and no second descriptor. A program that runs
// exchanges back to back leaves only microseconds between giving the lock
// back and taking it again, which a sleeping waiter would almost never hit;
// so a waiter also announces itself with a shared record lock on the node's
// first byte (an open-file-description lock, apart from the flock, on the
// same descriptor), and a handle whose exchanges follow each other closely
// looks for an announcement now and then and lets the waiter go first.
#pragma once

#include <chrono>

namespace pinvale::hid {

class FlockExchangeLock {
public:
    using Clock = std::chrono::steady_clock;
    // An exchange that starts within this of the handle's last give-back
    // follows it back to back: only such a handle could starve a waiter.
    static constexpr std::chrono::milliseconds BACK_TO_BACK{1};
    // How often a handle exchanging back to back looks for a waiter: one
    // system call per look, and a waiter's longest extra wait.
    static constexpr std::chrono::milliseconds LOOK_PERIOD{5};
    // A waiter's first and longest sleep between two tries.
    static constexpr std::chrono::microseconds FIRST_NAP{100};
    static constexpr std::chrono::microseconds LONGEST_NAP{1000};

    // `fd` stays open, and owned by the caller, for this object's life.
    explicit FlockExchangeLock(int fd);
    // Gives the lock back, explicitly: closing the descriptor would not
    // while a forked child still has the open file.
    ~FlockExchangeLock();
    FlockExchangeLock(const FlockExchangeLock&) = delete;
    FlockExchangeLock& operator=(const FlockExchangeLock&) = delete;

    // Starts an exchange: true once the lock is this handle's, at once when
    // the handle holds it already. Waits at most `waitBound` (none: one
    // try), then notes FailureKind::Busy and answers false.
    bool Acquire(std::chrono::milliseconds waitBound);
    // Gives the lock back; nothing when the handle does not hold it.
    void Release();

private:
    enum class Attempt { Taken, HeldElsewhere, Failed };
    Attempt TryFlock();
    bool WaitForFlock(Clock::time_point deadline, std::chrono::milliseconds waitBound);
    void LetAnnouncedWaiterGoFirst(Clock::time_point now);

    const int m_fd;
    // The process that opened the handle: a forked child's copy of the
    // handle shares the open file, and giving the lock back from the child
    // would free it under the parent's running exchange.
    const int m_owner;
    bool m_held = false;
    Clock::time_point m_lastRelease{};
    Clock::time_point m_lastLook{};
};

} // namespace pinvale::hid
