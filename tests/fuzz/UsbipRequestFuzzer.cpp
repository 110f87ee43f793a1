// libFuzzer entry point for what a client sends a pinvale-usbip server: its
// first request (device list or import) and, behind a complete import, the
// URB commands (CMD_SUBMIT with their OUT data, CMD_UNLINK) that the
// imported device's connection serves. Besides memory and undefined-behaviour
// faults (caught by the sanitizers), it checks properties that hold for
// every input.
#include "UniqueFd.h"
#include "UsbipConnection.h"
#include "UsbipRequest.h"
#include "VirtualPinvale.h"

#include "PinvaleFirmware.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <span>
#include <sys/socket.h>

using namespace pinvale;
using namespace pinvale::usbip;

namespace {

// Few, so that inputs reach the bound on held interrupt submissions.
constexpr std::size_t HELD_INTERRUPTS = 4;
// The replies to this much input fit in the socket buffer of a socketpair.
constexpr std::size_t MAX_URB_STREAM = 4096;

// A request read from its prefixes says it is incomplete and asks for more,
// and the whole gives the same answer twice.
void CheckPrefixes(std::span<const std::uint8_t> bytes, const ClientRequest& request)
{
    const ClientRequest again = ParseClientRequest(bytes);
    if (again.kind != request.kind || again.size != request.size || again.busid != request.busid) std::abort();
    if (request.kind == RequestKind::Incomplete) return;
    for (std::size_t size = 0; size < request.size; ++size) {
        const ClientRequest part = ParseClientRequest(bytes.first(size));
        if (part.kind != RequestKind::Incomplete || part.size <= size || part.size > request.size) std::abort();
    }
}

// The host's side is written whole and shut, so the device's side never
// waits for more; it is non-blocking, so a reply that does not fit ends
// the connection instead of hanging the run.
void ServeUrbStream(std::span<const std::uint8_t> stream)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
    const UniqueFd host(pair[0]);
    const UniqueFd deviceEnd(pair[1]);
    const std::size_t size = std::min(stream.size(), MAX_URB_STREAM);
    if (size > 0 && send(host.Get(), stream.data(), size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) std::abort();
    shutdown(host.Get(), SHUT_WR);
    fcntl(deviceEnd.Get(), F_SETFL, O_NONBLOCK);

    sim::PinvaleFirmware firmware;
    VirtualPinvale device(DeviceIdentity{}, firmware);
    const volatile std::sig_atomic_t noStop = 0;
    sigset_t waitMask;
    sigemptyset(&waitMask);
    UsbipConnection connection(deviceEnd.Get(), device, noStop, waitMask, HELD_INTERRUPTS);
    if (connection.Serve() == UsbipConnection::End::StopRequested) std::abort();
    // Once the host has gone, nothing is held for it.
    if (connection.PendingInterruptTransfers() != 0) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    const ClientRequest request = ParseClientRequest(bytes);
    CheckPrefixes(bytes, request);
    if (request.kind == RequestKind::Import) ServeUrbStream(bytes.subspan(request.size));
    return 0;
}
