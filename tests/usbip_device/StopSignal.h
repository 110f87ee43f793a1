// The stop signal as the program handles it: blocked throughout (a serving
// thread started meanwhile inherits the mask) and let in only while waiting.
#pragma once

#include <csignal>
#include <pthread.h>

namespace pinvale::usbip::test {

struct StopSignalMasks {
    sigset_t before;   // the thread's mask before: restore it once the server thread runs
    sigset_t waitMask; // the mask to wait with: `before` without SIGUSR1
};

// Installs `handler` for SIGUSR1 and blocks it in the calling thread; false on failure.
inline bool BlockStopSignal(void (*handler)(int), StopSignalMasks& masks)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGUSR1, &action, nullptr) != 0) return false;
    sigset_t stopSignal;
    sigemptyset(&stopSignal);
    sigaddset(&stopSignal, SIGUSR1);
    if (pthread_sigmask(SIG_BLOCK, &stopSignal, &masks.before) != 0) return false;
    masks.waitMask = masks.before;
    sigdelset(&masks.waitMask, SIGUSR1);
    return true;
}

} // namespace pinvale::usbip::test
