#include "FlockExchangeLock.h"

#include "HidPlatform.h"
#include "LinuxCalls.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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

} // namespace

FlockExchangeLock::FlockExchangeLock(int fd) : m_fd(fd), m_owner(::getpid())
{
}

FlockExchangeLock::~FlockExchangeLock()
{
    // A forked child's copy must not free the lock of its parent's exchange.
    if (m_held && ::getpid() == m_owner) ::flock(m_fd, LOCK_UN);
}

FlockExchangeLock::Attempt FlockExchangeLock::TryLock()
{
    if (RetryOnInterrupt([&] { return ::flock(m_fd, LOCK_EX | LOCK_NB); }) == 0) return Attempt::Taken;
    return errno == EWOULDBLOCK ? Attempt::HeldElsewhere : Attempt::Failed;
}

void FlockExchangeLock::Unlock()
{
    // LOCK_UN on an open descriptor cannot fail.
    ::flock(m_fd, LOCK_UN);
}

bool FlockExchangeLock::Announce(bool on)
{
    struct flock region = FirstByte(on ? F_RDLCK : F_UNLCK);
    return RetryOnInterrupt([&] { return ::fcntl(m_fd, F_OFD_SETLK, &region); }) == 0;
}

// A system without record locks on the node announces nothing, and waiters
// only poll.
bool FlockExchangeLock::WaiterAnnounced()
{
    struct flock region = FirstByte(F_WRLCK);
    if (RetryOnInterrupt([&] { return ::fcntl(m_fd, F_OFD_GETLK, &region); }) != 0) return false;
    return region.l_type != F_UNLCK;
}

bool FlockExchangeLock::NoteLockError()
{
    return NoteErrno("exchange lock", FailureKind::Io);
}

int FlockExchangeLock::BusyCode() const
{
    return EWOULDBLOCK;
}

} // namespace pinvale::hid
