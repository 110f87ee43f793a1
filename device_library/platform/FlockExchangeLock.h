// The exchange lock of one opened hidraw node: an flock on the node's open
// file, so that it holds across handles and programs, needs no file of its
// own, and ends with the program that holds it.
//
// Taking and giving back an flock are system calls, dear where system calls
// are (under emulation, a few percent of a transfer each). A handle whose
// exchanges come back to back therefore keeps the lock between them: inside
// such a burst (from its BURST-th exchange on), an exchange makes no system
// call for its lock. A handle that
// has to wait rings the holder, whose thread hands the lock over after the
// running exchange; the thread also gives the lock back once it has gone a
// whole LOOK_PERIOD unused. An exchange that does not follow another closely
// gives the lock back at once, so a program that exchanges now and then (a
// console polling the lines) never holds the device beyond its exchange.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <sys/types.h>
#include <thread>

namespace pinvale::hid {

struct LockWaiter;
class ReleaserWakeUps;

class FlockExchangeLock {
public:
    using Clock = std::chrono::steady_clock;
    // An exchange that starts within this of the handle's last give-back
    // follows it back to back.
    static constexpr std::chrono::milliseconds BACK_TO_BACK{1};
    // After this many exchanges back to back the handle keeps the lock: a
    // loop gets there at once, while a short sequence (a search reading a
    // device's ID and version before it closes it) does not set up the
    // thread that keeping takes.
    static constexpr unsigned BURST = 4;
    // How often the handle's thread looks at a lock kept between exchanges:
    // an unused lock goes back within twice this. A waiter rings (see the
    // source) and gets the device after the running exchange; where it
    // cannot ring (no inotify, no /proc), within this. Each look is a thread
    // switch and a system call, which under emulation cost about a transfer.
    static constexpr std::chrono::milliseconds LOOK_PERIOD{100};

    // `fd` stays open, and owned by the caller, for this object's life.
    FlockExchangeLock(int fd, std::chrono::milliseconds waitBound);
    // Stops the thread that gives the lock back; closing the descriptor then
    // frees the flock.
    ~FlockExchangeLock();
    FlockExchangeLock(const FlockExchangeLock&) = delete;
    FlockExchangeLock& operator=(const FlockExchangeLock&) = delete;

    // Starts an exchange: true once the lock is this handle's, at once when
    // an exchange of its own still runs. Waits at most the bound, then notes
    // FailureKind::Busy and answers false.
    bool Acquire();
    // Ends the running exchange; nothing when none runs.
    void Release();

private:
    static constexpr unsigned HELD = 1;        // this open file holds the flock
    static constexpr unsigned EXCHANGING = 2;  // between Acquire and Release

    bool TakeFlock(Clock::time_point deadline, bool rightAfterGivingBack);
    bool StartWaiter(bool inGate);
    bool WakeReleaser();
    void GiveBack();  // with m_mutex held
    void GiveBackWhenIdle();
    void HandOver(bool idle);

    const int m_fd;
    const std::chrono::milliseconds m_waitBound;
    std::atomic<unsigned> m_state{0};
    // Exchanges after which the lock was kept: the releasing thread's sign
    // that the handle is still busy.
    std::atomic<unsigned long> m_exchangesKept{0};
    std::atomic<bool> m_releaserParked{true};
    // Set by the releasing thread for a waiter: the running exchange gives
    // the lock back as it ends.
    std::atomic<bool> m_handOver{false};

    // Touched by the exchanging thread only.
    bool m_keepForABurst = false;
    unsigned m_exchangesInARow = 0;
    // A thread still waiting in the kernel for the flock: while it lives, the
    // lock is only taken through it, so that its late success cannot undo a
    // later hold.
    std::shared_ptr<LockWaiter> m_waiter;

    std::mutex m_mutex;  // taking and giving back the flock; what follows
    std::unique_ptr<ReleaserWakeUps> m_wakeUps;
    Clock::time_point m_lastGiveBack{};
    bool m_closing = false;
    std::unique_ptr<std::thread> m_releaser;
    pid_t m_releaserProcess = 0;
};

} // namespace pinvale::hid
