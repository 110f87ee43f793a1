#include "FlockExchangeLock.h"

#include "HidPlatform.h"
#include "LinuxCalls.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace pinvale::hid {

namespace {

// The announcement: a shared record lock on the node's first byte. Shared,
// so that any number of waiters can announce at once; the holder of the
// flock takes no record lock, so it never hinders one.
struct flock FirstByte(short type)
{
    struct flock region {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = 0;
    region.l_len = 1;
    return region;
}

bool Announce(int fd, bool on)
{
    struct flock region = FirstByte(on ? F_RDLCK : F_UNLCK);
    return RetryOnInterrupt([&] { return ::fcntl(fd, F_OFD_SETLK, &region); }) == 0;
}

// Whether another open file of the node announces a wait. A system without
// record locks on the node announces nothing, and waiters only poll.
bool WaiterAnnounced(int fd)
{
    struct flock region = FirstByte(F_WRLCK);
    if (RetryOnInterrupt([&] { return ::fcntl(fd, F_OFD_GETLK, &region); }) != 0) return false;
    return region.l_type != F_UNLCK;
}

} // namespace

FlockExchangeLock::FlockExchangeLock(int fd) : m_fd(fd), m_owner(::getpid())
{
}

FlockExchangeLock::~FlockExchangeLock()
{
    // A forked child's copy must not free the lock of its parent's exchange.
    if (m_held && ::getpid() == m_owner) ::flock(m_fd, LOCK_UN);
}

bool FlockExchangeLock::Acquire(std::chrono::milliseconds waitBound)
{
    if (m_held) return true;
    const Clock::time_point now = Clock::now();
    if (now - m_lastRelease < BACK_TO_BACK && now - m_lastLook >= LOOK_PERIOD) LetAnnouncedWaiterGoFirst(now);
    switch (TryFlock()) {
    case Attempt::Taken: return m_held = true;
    case Attempt::Failed: return NoteErrno("exchange lock", FailureKind::Io);
    case Attempt::HeldElsewhere: break;
    }
    if (!WaitForFlock(now + waitBound, waitBound)) return false;
    // A slice of its own before this handle, should it loop, looks for the
    // next waiter.
    m_lastLook = Clock::now();
    return m_held = true;
}

void FlockExchangeLock::Release()
{
    if (!m_held) return;
    // LOCK_UN on an open descriptor cannot fail.
    ::flock(m_fd, LOCK_UN);
    m_held = false;
    m_lastRelease = Clock::now();
}

FlockExchangeLock::Attempt FlockExchangeLock::TryFlock()
{
    if (RetryOnInterrupt([&] { return ::flock(m_fd, LOCK_EX | LOCK_NB); }) == 0) return Attempt::Taken;
    return errno == EWOULDBLOCK ? Attempt::HeldElsewhere : Attempt::Failed;
}

// Tries again after ever longer naps, announced all the while.
bool FlockExchangeLock::WaitForFlock(Clock::time_point deadline, std::chrono::milliseconds waitBound)
{
    const bool announced = Announce(m_fd, true);
    std::chrono::microseconds nap = FIRST_NAP;
    Attempt attempt = Attempt::HeldElsewhere;
    for (Clock::time_point now = Clock::now(); attempt == Attempt::HeldElsewhere && now < deadline;
         now = Clock::now()) {
        std::this_thread::sleep_for(std::min<Clock::duration>(nap, deadline - now));
        nap = std::min(nap * 2, LONGEST_NAP);
        attempt = TryFlock();
    }
    const int error = errno;
    if (announced) Announce(m_fd, false);
    if (attempt == Attempt::Taken) return true;
    errno = error;
    if (attempt == Attempt::Failed) return NoteErrno("exchange lock", FailureKind::Io);
    return NoteFailure(FailureKind::Busy, EWOULDBLOCK, "exchange lock: another program has held the device for over %lld ms",
                       static_cast<long long>(waitBound.count()));
}

// A handle exchanging back to back gives the device up for a moment when
// someone announces a wait: until the waiter has the lock (it withdraws its
// announcement then) or the waiter's longest nap has passed twice over, so
// a waiter that was stopped delays this handle only briefly.
void FlockExchangeLock::LetAnnouncedWaiterGoFirst(Clock::time_point now)
{
    m_lastLook = now;
    const Clock::time_point limit = now + 2 * LONGEST_NAP + FIRST_NAP;
    while (WaiterAnnounced(m_fd) && Clock::now() < limit) std::this_thread::sleep_for(FIRST_NAP);
}

} // namespace pinvale::hid
