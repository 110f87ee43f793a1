// The application: names the settings location (never used) and runs the
// main dialog modally.
#pragma once

class CTestMorvikPinvaleApp {
public:
    // The organisation and application names of the settings location.
    static void NameSettingsLocation();
    // Runs the main dialog until it ends; the device is closed with it.
    // Returns 0: no message loop of its own follows.
    int InitInstance();
};
