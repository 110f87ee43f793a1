/*
 * Picks the device class for a transport and names the transport for test names: TCP gets the
 * usbip-exported device, anything else the socketpair one.
 */
#include "PluggedDevice.h"

#include "RemoteUsbDevice.h"
#include "VirtualUsbDevice.h"

namespace pinvale::e2e {

const char* TransportName(Transport transport)
{
    return transport == Transport::Tcp ? "Tcp" : "Socketpair";
}

std::unique_ptr<PluggedDevice> PlugDevice(Transport transport, DeviceOptions options)
{
    if (transport == Transport::Tcp) return std::make_unique<RemoteUsbDevice>(options);
    return std::make_unique<VirtualUsbDevice>(std::move(options));
}

} // namespace pinvale::e2e
