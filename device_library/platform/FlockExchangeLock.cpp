#include "FlockExchangeLock.h"

#include "HidPlatform.h"
#include "LinuxCalls.h"

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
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

// The node again, through this process's own descriptor.
std::string NodePath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// Rings the holder's bell: a holder that keeps the lock between exchanges
// watches the node for opens, so opening it wakes the holder to look at the
// gate at once rather than at its next period. Opening a node that is open
// already starts nothing in the device. Nothing happens when it cannot.
void RingTheHolder(int fd)
{
    const int opened = ::open(NodePath(fd).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (opened >= 0) ::close(opened);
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
    if (inGate) RingTheHolder(fd);
    return Attempt::HeldElsewhere;
}

void WaitInKernel(const std::shared_ptr<LockWaiter>& waiter, int fd, bool inGate)
{
    int result = inGate ? 0 : SetGate(fd, F_WRLCK, true);
    if (result == 0) {
        if (!inGate) RingTheHolder(fd);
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

// What the releasing thread sleeps on: an eventfd that the handle writes to
// wake it, and an inotify watch for opens of the node, which a waiter's ring
// sets off. Without the watch (no inotify or /proc), it only sleeps its period.
class ReleaserWakeUps {
public:
    explicit ReleaserWakeUps(int nodeFd)
        : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        if (m_watch >= 0 && ::inotify_add_watch(m_watch, NodePath(nodeFd).c_str(), IN_OPEN) < 0) {
            ::close(m_watch);
            m_watch = -1;
        }
    }
    ~ReleaserWakeUps()
    {
        if (m_wake >= 0) ::close(m_wake);
        if (m_watch >= 0) ::close(m_watch);
    }
    ReleaserWakeUps(const ReleaserWakeUps&) = delete;
    ReleaserWakeUps& operator=(const ReleaserWakeUps&) = delete;

    bool Usable() const { return m_wake >= 0; }
    void Wake()
    {
        const std::uint64_t one = 1;
        // Fails only with the counter full, which wakes the thread as well.
        [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
    }
    // Sleeps until woken, the node is opened, or `timeoutMs` passed (never,
    // when negative); true when the node was opened.
    bool Sleep(int timeoutMs)
    {
        pollfd sources[2] = {{m_wake, POLLIN, 0}, {m_watch, POLLIN, 0}};
        if (::poll(sources, 2, timeoutMs) <= 0) return false;
        if ((sources[0].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t drained = ::read(m_wake, &count, sizeof count);
        }
        if ((sources[1].revents & POLLIN) == 0) return false;
        alignas(inotify_event) char events[4096];
        while (::read(m_watch, events, sizeof events) > 0) {
        }
        return true;
    }

private:
    int m_wake;
    int m_watch;
};

FlockExchangeLock::FlockExchangeLock(int fd, std::chrono::milliseconds waitBound) : m_fd(fd), m_waitBound(waitBound) {}

FlockExchangeLock::~FlockExchangeLock()
{
    {
        const std::lock_guard guard(m_mutex);
        m_closing = true;
        if (m_wakeUps) m_wakeUps->Wake();
    }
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
    m_exchangesInARow = backToBack ? m_exchangesInARow + 1 : 1;
    if (!TakeFlock(start + m_waitBound, backToBack)) return false;
    const std::lock_guard guard(m_mutex);
    m_keepForABurst = m_exchangesInARow >= BURST;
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
            auto wakeUps = std::make_unique<ReleaserWakeUps>(m_fd);
            if (!wakeUps->Usable()) return false;
            m_wakeUps = std::move(wakeUps);
            m_releaser = std::make_unique<std::thread>(&FlockExchangeLock::GiveBackWhenIdle, this);
        } catch (const std::exception&) {  // no thread, or no memory for its record
            return false;
        }
        m_releaserProcess = ::getpid();
    }
    // Seen as parked until it looks again; it will watch, the lock being held.
    m_releaserParked.store(false, std::memory_order_release);
    m_wakeUps->Wake();
    return true;
}

// The releasing thread. While the handle keeps the lock it gives it to a
// waiter as soon as one rings, and looks every LOOK_PERIOD in any case: when
// another handle waits, or the whole period went by without an exchange, the
// lock goes back. Parked while the handle holds no lock, so that exchanges,
// which wake it only at the start of a burst, and its own rare looks are all
// it costs.
void FlockExchangeLock::GiveBackWhenIdle()
{
    std::unique_lock guard(m_mutex);
    Clock::time_point periodEnd{};
    unsigned long keptBefore = 0;
    while (!m_closing) {
        if (m_state.load(std::memory_order_acquire) == 0) {
            m_releaserParked.store(true, std::memory_order_release);
            periodEnd = {};
            guard.unlock();
            m_wakeUps->Sleep(-1);
            guard.lock();
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (periodEnd == Clock::time_point{}) {
            // A ring while parked went unheeded: look at the gate now.
            if (!GateIsFree(m_fd)) HandOver(false);
            if (m_state.load(std::memory_order_acquire) == 0) continue;
            periodEnd = now + LOOK_PERIOD;
            keptBefore = m_exchangesKept.load(std::memory_order_relaxed);
        }
        if (now < periodEnd) {
            guard.unlock();
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(periodEnd - now);
            const bool rung = m_wakeUps->Sleep(static_cast<int>(left.count()));
            guard.lock();
            if (rung && !m_closing && m_state.load(std::memory_order_acquire) != 0 && !GateIsFree(m_fd))
                HandOver(false);
            continue;
        }
        periodEnd = {};
        const bool idle = m_exchangesKept.load(std::memory_order_relaxed) == keptBefore;
        if (idle || !GateIsFree(m_fd)) HandOver(idle);
    }
}

// Gives the kept lock back now, or has the running exchange give it back as
// it ends. Called by the releasing thread with m_mutex held.
void FlockExchangeLock::HandOver(bool idle)
{
    unsigned between = HELD;
    if (m_state.compare_exchange_strong(between, 0, std::memory_order_acquire)) {
        ::flock(m_fd, LOCK_UN);
        // Idle: the next exchange starts no burst. Busy: it comes right after
        // a give-back, and passes the gate behind the waiter.
        m_lastGiveBack = idle ? Clock::time_point{} : Clock::now();
    } else {
        m_handOver.store(true, std::memory_order_release);
    }
}

} // namespace pinvale::hid
