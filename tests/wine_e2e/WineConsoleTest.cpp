// TestMorvikPinvale.exe, the shipped program with the library's Windows
// backend, on a virtual USB Pinvale through Wine's HID stack: started as its
// own process and driven by control number as a user would. The device has a
// simulated ATtiny45 on its lines; the suite checks its fuses afterwards.
// Arguments: the device's ID, its firmware version and its three analog values.
#include "ConsoleResourceIds.h"
#include "Win32DialogDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> expected;  // ID, version, ADC0, ADC2, ADC3

class ConsoleProcess : public console_test::DialogDriver {
public:
    ConsoleProcess()
    {
        wchar_t command[] = L"TestMorvikPinvale.exe";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        m_started = CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &m_process);
        EXPECT_TRUE(m_started) << "error " << GetLastError();
        if (m_started) {
            EXPECT_TRUE(FindDialog(m_process.dwThreadId, L"TestMorvikPinvale", std::chrono::seconds(60)))
                << "the console's dialog did not open";
        }
    }
    ~ConsoleProcess()
    {
        if (!m_started) return;
        if (WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(m_process.hProcess, 1);
        CloseHandle(m_process.hThread);
        CloseHandle(m_process.hProcess);
    }
    // Closes the dialog from its window menu; true when the program ended.
    bool Close()
    {
        PostMessageW(Dialog(), WM_SYSCOMMAND, SC_CLOSE, 0);
        return WaitForSingleObject(m_process.hProcess, 30000) == WAIT_OBJECT_0;
    }

private:
    PROCESS_INFORMATION m_process{};
    bool m_started = false;
};

TEST(WineConsole, InitializeReadIdReadDataAndResetFuseBits)
{
    ASSERT_EQ(expected.size(), 5u) << "arguments: ID VERSION ADC0 ADC2 ADC3";
    ConsoleProcess console;
    ASSERT_NE(console.Dialog(), nullptr);

    console.Click(IDC_INITIALIZE);
    EXPECT_EQ(console.Text(IDC_INIT_STATUS), "succeeded");
    EXPECT_EQ(console.Text(IDC_ID_TEXT), expected[0]);
    console.Type(IDC_ID_TEXT, "ID");
    console.Click(IDC_READ_ID);
    EXPECT_EQ(console.Text(IDC_ID_TEXT), expected[0]);
    console.Click(IDC_READ_VERSION);
    EXPECT_EQ(console.Text(IDC_VERSION_TEXT), expected[1]);

    console.Click(IDC_READ_DATA);
    EXPECT_EQ(console.Text(IDC_ADC0_TEXT), "---");
    console.Click(IDC_MODE_D1A3);
    console.Click(IDC_SET_READ_MODE);
    console.Click(IDC_READ_DATA);
    EXPECT_EQ(console.Text(IDC_ADC0_TEXT), expected[2]);
    EXPECT_EQ(console.Text(IDC_ADC2_TEXT), expected[3]);
    EXPECT_EQ(console.Text(IDC_ADC3_TEXT), expected[4]);

    console.PostClick(IDC_RESET_FUSE);
    const console_test::SeenBox prompt = console.AnswerBox(std::chrono::seconds(30));
    EXPECT_EQ(prompt.title, "TestMorvikPinvale");
    EXPECT_NE(prompt.text.find("12V        --> 1pin (#RESET)"), std::string::npos) << prompt.text;
    console.Settle();
    EXPECT_TRUE(console.Close()) << "the console did not end";
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    expected.assign(argv + 1, argv + argc);
    return RUN_ALL_TESTS();
}
