// MorvikPinvale: finds, opens and drives a Pinvale USB HID device.
//
// One CMorvikPinvale object stands for at most one open device. Every method
// reports by its result (0 means failure); nothing is thrown, shown or logged.
// The two data members and their order are part of the interface: callers
// expand IsInitialized and GetFeatureReportByteLength in their own code.
#pragma once

#include "pinvale_identity.h" // PINVALE_VENDOR_ID, PINVALE_PRODUCT_ID, PINVALE_PRODUCT

#include <cstdint>

#if defined(_WIN32)
#  if defined(MORVIKPINVALE_BUILDING)
#    define MORVIKPINVALE_API __declspec(dllexport)
#  else
#    define MORVIKPINVALE_API __declspec(dllimport)
#  endif
#else
#  define MORVIKPINVALE_API __attribute__((visibility("default")))
#endif

// Initialize with this ID accepts the first matching device whatever its ID.
inline constexpr unsigned char ANY_DEVICE_ID = 255;

class MORVIKPINVALE_API CMorvikPinvale {
public:
    CMorvikPinvale();
    virtual ~CMorvikPinvale();
    CMorvikPinvale(const CMorvikPinvale&) = delete;
    CMorvikPinvale& operator=(const CMorvikPinvale&) = delete;

    // Closes any open device, then opens the first matching device; with an ID
    // from 0 to 254 only a device that answers with that ID. Non-zero when a
    // device was accepted, 0 otherwise (the object is then closed).
    std::int32_t Initialize(unsigned char id);
    // Closes the device if one is open. Always 1.
    std::int32_t Uninitialize();

    // 1 while a device is open, 0 otherwise.
    std::int32_t IsInitialized() const { return m_hDevice != nullptr ? 1 : 0; }
    // Feature report length L of the device last looked at, report ID included.
    std::int32_t GetFeatureReportByteLength() const { return m_nFeatureReportByteLength; }

    // Command methods: open the first device of any ID when none is open.
    // Write(data) drives all four lines: it is Write(data, 0x0F).
    std::int32_t Write(unsigned char data);
    std::int32_t Write(unsigned char data, unsigned char mask);
    std::int32_t SetDirection(unsigned char direction);
    // One state read: byte 2 of the reply (the line bits), 0 on failure.
    // `success`, when not null, receives 1 or 0.
    unsigned char Read(unsigned char* success);

    // Send or fill a whole report of GetFeatureReportByteLength() bytes that
    // the caller owns; report ID 0 in byte 0. They never open a device and
    // allocate nothing.
    std::int32_t WriteRAW(const unsigned char* report);
    std::int32_t ReadRAW(unsigned char* report);

private:
    std::int32_t GetCapabilities();
    std::int32_t GetDeviceID();

    void* m_hDevice;
    std::int32_t m_nFeatureReportByteLength;
};
