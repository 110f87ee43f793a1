#include "FlockExchangeLock.h"

#include "HidPlatform.h"
#include "LinuxCalls.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <exception>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace pinvale::hid {

// A thread that waits in flock for a node's lock on behalf of a handle.
// flock has no time-out, and breaking a blocked flock would take a signal,
// which belongs to the application; so the caller waits for this thread with
// a time-out instead. Waiting in the kernel, not polling, lets the waiter in
// as soon as the holder lets go, where a poller would mostly find the lock
// taken again by a holder that runs exchanges back to back. The thread locks
// a duplicate of the handle's descriptor, so the lock it gets is the
// handle's; when nobody wants it any more by then, it lets go at once.
struct LockWaiter {
    std::mutex mutex;
    std::condition_variable changed;
    bool wanted = true;
    bool acquired = false;
    bool finished = false;
};

namespace {

// The gate: an open-file-description lock on the node's first byte, a lock
// apart from the flock. A handle takes the flock only through the gate, and
// one that has to wait for the flock waits inside it. So the holder sees
// that someone waits (the gate is taken), and one that gives the lock back at
// the end of its slice cannot take it again ahead of the waiter, whom the
// kernel has woken but not yet run.
int SetGate(int fd, short type, bool wait)
{
    struct flock region {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = 0;
    region.l_len = 1;
    return RetryOnInterrupt([&] { return ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &region); });
}

// Whether no other open file holds the gate: nobody waits for the flock.
bool GateIsFree(int fd)
{
    struct flock region {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    region.l_start = 0;
    region.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &region) == 0 && region.l_type == F_UNLCK;
}

enum class Attempt { Taken, HeldElsewhere, Failed };

// Takes the gate without waiting: Taken, or HeldElsewhere when another handle
// waits in it.
Attempt TryTheGate(int fd)
{
    if (SetGate(fd, F_WRLCK, false) == 0) return Attempt::Taken;
    return errno == EAGAIN || errno == EACCES ? Attempt::HeldElsewhere : Attempt::Failed;
}

// The flock without waiting; errno tells a failure. A handle that has just
// given the lock back (`rightAfterGivingBack`), maybe to a waiter, passes the
// gate first, or it would take the lock again before the waiter runs; any
// other takes the flock straight away, a system call fewer. When the flock is
// held elsewhere, the handle keeps the gate if it had it or can get it
// (`inGate`), to wait for the flock inside it.
Attempt TryToTake(int fd, bool rightAfterGivingBack, bool& inGate)
{
    inGate = false;
    if (rightAfterGivingBack) {
        const Attempt gate = TryTheGate(fd);
        if (gate != Attempt::Taken) return gate;
        inGate = true;
    }
    if (RetryOnInterrupt([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0) {
        if (inGate) SetGate(fd, F_UNLCK, false);
        inGate = false;
        return Attempt::Taken;
    }
    const int error = errno;
    if (error != EWOULDBLOCK) {
        if (inGate) SetGate(fd, F_UNLCK, false);
        inGate = false;
        errno = error;
        return Attempt::Failed;
    }
    if (!inGate && TryTheGate(fd) == Attempt::Taken) inGate = true;
    return Attempt::HeldElsewhere;
}

void WaitInKernel(const std::shared_ptr<LockWaiter>& waiter, int fd, bool inGate)
{
    int result = inGate ? 0 : SetGate(fd, F_WRLCK, true);
    if (result == 0) {
        result = RetryOnInterrupt([&] { return ::flock(fd, LOCK_EX); });
        SetGate(fd, F_UNLCK, false);
    }
    {
        const std::lock_guard guard(waiter->mutex);
        if (result == 0 && waiter->wanted) {
            waiter->acquired = true;
        } else if (result == 0) {
            ::flock(fd, LOCK_UN);
        }
        waiter->finished = true;
    }
    waiter->changed.notify_all();
    ::close(fd);
}

enum class WaitOutcome { Acquired, GaveUp, TimedOut };

WaitOutcome AwaitWaiter(LockWaiter& waiter, FlockExchangeLock::Clock::time_point deadline)
{
    std::unique_lock guard(waiter.mutex);
    waiter.wanted = true;
    if (!waiter.changed.wait_until(guard, deadline, [&] { return waiter.finished; })) {
        waiter.wanted = false;
        return WaitOutcome::TimedOut;
    }
    return waiter.acquired ? WaitOutcome::Acquired : WaitOutcome::GaveUp;
}

} // namespace

FlockExchangeLock::FlockExchangeLock(int fd, std::chrono::milliseconds waitBound) : m_fd(fd), m_waitBound(waitBound) {}

FlockExchangeLock::~FlockExchangeLock()
{
    {
        const std::lock_guard guard(m_mutex);
        m_closing = true;
    }
    m_changed.notify_all();
    if (m_releaser && m_releaserProcess == ::getpid()) {
        m_releaser->join();
    } else {
        // A forked child's copy: the thread ran in the parent only, and
        // neither joining nor destroying its record can be done here.
        static_cast<void>(m_releaser.release());
    }
    // A waiting thread still holds a duplicate descriptor: it lets go of the
    // lock when it gets it.
    if (m_waiter) {
        const std::lock_guard guard(m_waiter->mutex);
        m_waiter->wanted = false;
    }
}

bool FlockExchangeLock::Acquire()
{
    unsigned state = m_state.load(std::memory_order_acquire);
    if ((state & EXCHANGING) != 0) return true;
    // Kept since the last exchange: no system call, no clock.
    if (state == HELD && m_state.compare_exchange_strong(state, HELD | EXCHANGING, std::memory_order_acquire))
        return true;
    // Not held. The releasing thread gives the lock back under the mutex:
    // once through it, no give-back of its is still under way, and it starts
    // none while the lock is not held.
    Clock::time_point lastGiveBack;
    {
        const std::lock_guard giveBackDone(m_mutex);
        lastGiveBack = m_lastGiveBack;
    }
    const Clock::time_point start = Clock::now();
    const bool backToBack = start - lastGiveBack < BACK_TO_BACK;
    if (!TakeFlock(start + m_waitBound, backToBack)) return false;
    const std::lock_guard guard(m_mutex);
    m_keepForABurst = backToBack;
    m_handOver.store(false, std::memory_order_relaxed);
    m_state.store(HELD | EXCHANGING, std::memory_order_release);
    return true;
}

void FlockExchangeLock::Release()
{
    if ((m_state.load(std::memory_order_relaxed) & EXCHANGING) == 0) return;
    if (m_keepForABurst && !m_handOver.load(std::memory_order_acquire)) {
        m_exchangesKept.fetch_add(1, std::memory_order_relaxed);
        m_state.store(HELD, std::memory_order_release);
        if (!m_releaserParked.load(std::memory_order_acquire) || WakeReleaser()) return;
    }
    const std::lock_guard guard(m_mutex);
    GiveBack();
    m_lastGiveBack = Clock::now();
}

bool FlockExchangeLock::TakeFlock(Clock::time_point deadline, bool rightAfterGivingBack)
{
    for (;;) {
        if (!m_waiter) {
            bool inGate = false;
            const Attempt attempt = TryToTake(m_fd, rightAfterGivingBack, inGate);
            if (attempt == Attempt::Taken) return true;
            if (attempt == Attempt::Failed) return NoteErrno("exchange lock", FailureKind::Io);
            if (!StartWaiter(inGate)) return false;
        }
        const WaitOutcome outcome = AwaitWaiter(*m_waiter, deadline);
        if (outcome == WaitOutcome::TimedOut) break;
        m_waiter.reset();
        if (outcome == WaitOutcome::Acquired) return true;
        if (Clock::now() >= deadline) break;
    }
    return NoteFailure(FailureKind::Busy, EWOULDBLOCK,
                       "exchange lock: another program has held the device for over %lld ms",
                       static_cast<long long>(m_waitBound.count()));
}

// The duplicate descriptor shares this handle's open file, so the gate that
// the handle may already hold is the waiter's too.
bool FlockExchangeLock::StartWaiter(bool inGate)
{
    const int copy = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        if (inGate) SetGate(m_fd, F_UNLCK, false);
        return NoteErrno("exchange lock", FailureKind::Io);
    }
    auto waiter = std::make_shared<LockWaiter>();
    try {
        std::thread(WaitInKernel, waiter, copy, inGate).detach();
    } catch (const std::system_error& error) {
        if (inGate) SetGate(m_fd, F_UNLCK, false);
        ::close(copy);
        return NoteFailure(FailureKind::Io, error.code().value(), "exchange lock: no thread to wait in");
    }
    m_waiter = std::move(waiter);
    return true;
}

void FlockExchangeLock::GiveBack()
{
    ::flock(m_fd, LOCK_UN);
    m_state.store(0, std::memory_order_release);
}

// Sets the releasing thread to watch the lock that the handle now keeps;
// false when no thread can be had (the caller gives the lock back now).
bool FlockExchangeLock::WakeReleaser()
{
    const std::lock_guard guard(m_mutex);
    if (!m_releaser) {
        try {
            m_releaser = std::make_unique<std::thread>(&FlockExchangeLock::GiveBackWhenIdle, this);
        } catch (const std::exception&) {  // no thread, or no memory for its record
            return false;
        }
        m_releaserProcess = ::getpid();
    }
    // Seen as parked until it looks again; it will watch, the lock being held.
    m_releaserParked.store(false, std::memory_order_release);
    m_changed.notify_one();
    return true;
}

// The releasing thread. While the handle keeps the lock it looks every
// LOOK_PERIOD: when another handle waits, or a whole period went by without
// an exchange, it gives the lock back, or has the running exchange give it
// back as it ends. Parked while the handle holds no lock, so that exchanges,
// which wake it only at the start of a burst, and its own looks are all it
// costs.
void FlockExchangeLock::GiveBackWhenIdle()
{
    std::unique_lock guard(m_mutex);
    while (!m_closing) {
        if (m_state.load(std::memory_order_acquire) == 0) {
            m_releaserParked.store(true, std::memory_order_release);
            m_changed.wait(guard);
            m_releaserParked.store(false, std::memory_order_release);
            continue;
        }
        const unsigned long kept = m_exchangesKept.load(std::memory_order_relaxed);
        m_changed.wait_for(guard, LOOK_PERIOD);
        if (m_closing || m_state.load(std::memory_order_acquire) == 0) continue;
        const bool idle = m_exchangesKept.load(std::memory_order_relaxed) == kept;
        if (!idle && GateIsFree(m_fd)) continue;
        unsigned between = HELD;
        if (m_state.compare_exchange_strong(between, 0, std::memory_order_acquire)) {
            ::flock(m_fd, LOCK_UN);
            // Idle: the next exchange starts no burst. Busy: it comes right
            // after a give-back, and passes the gate behind the waiter.
            m_lastGiveBack = idle ? Clock::time_point{} : Clock::now();
        } else {
            m_handOver.store(true, std::memory_order_release);
        }
    }
}

} // namespace pinvale::hid
