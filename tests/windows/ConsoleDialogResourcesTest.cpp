// The dialogs of the console's resource script, created by the platform's
// dialog manager and compared control by control with the templates that the
// Qt view reads. <windows.h> comes first here on purpose: the console's own
// header defines IDOK and IDCANCEL just as it does.
#include <windows.h>

#include "ConsoleResourceIds.h"
#include "ConsoleTemplates.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Fails the build unless the IDs that the templates use for OK and Cancel are 1 and 2.
static_assert(IDOK == 1 && IDCANCEL == 2);

// Cuts text at each separator. getline drops a final empty field, so it is added back: "a\tb\t"
// gives "a", "b" and "", while empty text gives no parts.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
    if (!text.empty() && text.back() == separator) parts.emplace_back();
    return parts;
}

struct Expected {
    int number;
    std::string kind, caption, styles;
    RECT dialogUnits;
};

struct Template {
    std::string title;
    std::vector<Expected> controls;
};

// Each template line is tab-separated: field 0 is the control number, field 2 its kind, field 3
// its caption, fields 4 to 7 its x, y, width and height in dialog units, and field 8 its styles.
// An @dialog line gives the title in field 3. Blank lines, including the one after a final
// newline, and lines starting with # are skipped.
Template Parse(const char* text)
{
    Template parsed;
    for (const std::string& line : Split(text, '\n')) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = Split(line, '\t');
        if (f[0] == "@dialog") {
            parsed.title = f[3];
            continue;
        }
        // Width and height become the far corner, so x 7, y 10, width 50 and height 14 are stored
        // as {7, 10, 57, 24}.
        const int x = std::stoi(f[4]), y = std::stoi(f[5]);
        parsed.controls.push_back({std::stoi(f[0]), f[2], f[3], f[8],
                                   RECT{x, y, x + std::stoi(f[6]), y + std::stoi(f[7])}});
    }
    return parsed;
}

std::string Text(HWND window)
{
    // Holds at most 255 characters, so longer text comes back cut short.
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string ClassOf(HWND window)
{
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

// Checks the control's window class and type bits against its template kind, then four style flags
// against the template's style text.
void ExpectStyle(HWND control, const Expected& expected)
{
    static const std::map<std::string, std::pair<const char*, LONG>> kinds = {
        {"PUSHBUTTON", {"Button", BS_PUSHBUTTON}},        {"DEFPUSHBUTTON", {"Button", BS_DEFPUSHBUTTON}},
        {"AUTORADIOBUTTON", {"Button", BS_AUTORADIOBUTTON}}, {"AUTOCHECKBOX", {"Button", BS_AUTOCHECKBOX}},
        {"LTEXT", {"Static", SS_LEFT}},                   {"EDITTEXT", {"Edit", ES_LEFT}},
        {"ICON", {"Static", SS_ICON}}};
    // A kind missing from the table makes at() throw, which fails the test.
    const auto& [windowClass, typeStyle] = kinds.at(expected.kind);
    EXPECT_STRCASEEQ(ClassOf(control).c_str(), windowClass);
    LONG style = GetWindowLongW(control, GWL_STYLE);
    // An edit box in a dialog trades its border for a sunken client edge.
    if (GetWindowLongW(control, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) style |= WS_BORDER;
    // The low five bits hold the control's type, for example BS_DEFPUSHBUTTON for DEFPUSHBUTTON;
    // the WS_ flags lie above these bits and do not affect the comparison.
    EXPECT_EQ(style & 0x1F, typeStyle);
    const std::pair<const char*, LONG> flags[] = {
        {"WS_TABSTOP", WS_TABSTOP}, {"WS_GROUP", WS_GROUP}, {"WS_DISABLED", WS_DISABLED}, {"WS_BORDER", WS_BORDER}};
    // Each flag must be set exactly when its name appears anywhere in the style text. The search
    // is by substring, so the order and separators used there do not matter.
    for (const auto& [name, bit] : flags)
        EXPECT_EQ((style & bit) != 0, expected.styles.find(name) != std::string::npos) << name;
    // Every control must be visible, whatever its template styles say.
    EXPECT_TRUE(style & WS_VISIBLE);
}

// The dialog manager maps x, y, width and height each on its own.
void ExpectPlace(HWND dialog, HWND control, const Expected& expected)
{
    const RECT& units = expected.dialogUnits;
    // Right and bottom carry width and height, so {7, 10, 57, 24} goes in as {7, 10, 50, 14}, and
    // the mapped right and bottom values are pixel sizes.
    RECT pixels{units.left, units.top, units.right - units.left, units.bottom - units.top};
    MapDialogRect(dialog, &pixels);
    RECT actual;
    GetWindowRect(control, &actual);
    // The rectangle's two corners, treated as two points, are moved from screen to dialog client
    // coordinates so that they compare with the mapped offsets.
    MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&actual), 2);
    EXPECT_EQ(actual.left, pixels.left);
    EXPECT_EQ(actual.top, pixels.top);
    // A static icon takes the size of its icon.
    if (expected.kind == "ICON") return;
    EXPECT_EQ(actual.right - actual.left, pixels.right);
    EXPECT_EQ(actual.bottom - actual.top, pixels.bottom);
}

// Returns FALSE for every message and leaves all handling to the dialog manager, so the controls
// stay as the template built them.
INT_PTR CALLBACK Inert(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

void ExpectDialogMatches(int number, const char* templateText)
{
    const Template expected = Parse(templateText);
    // Builds the dialog from this program's own resources, modeless and without an owner.
    HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(number), nullptr, Inert, 0);
    ASSERT_NE(dialog, nullptr) << "error " << GetLastError();
    EXPECT_EQ(Text(dialog), expected.title);
    // Walks the children in window order, which is the order the template lists them in, one
    // template line per control.
    HWND control = GetWindow(dialog, GW_CHILD);
    for (const Expected& want : expected.controls) {
        SCOPED_TRACE(want.caption);
        ASSERT_NE(control, nullptr);
        // GetDlgCtrlID widens the 16-bit ID without sign, so reading it as a short turns 0xFFFF
        // back into -1 before the comparison.
        EXPECT_EQ(static_cast<int>(static_cast<short>(GetDlgCtrlID(control))), want.number);
        ExpectStyle(control, want);
        // An icon control shows no text, so the check is that an icon was loaded into it.
        if (want.kind == "ICON")
            EXPECT_NE(SendMessageW(control, STM_GETICON, 0, 0), 0);
        else
            EXPECT_EQ(Text(control), want.caption);
        ExpectPlace(dialog, control, want);
        control = GetWindow(control, GW_HWNDNEXT);
    }
    // Any child left after the last template line fails here.
    EXPECT_EQ(control, nullptr) << "the dialog has more controls than its template";
    DestroyWindow(dialog);
}

TEST(ConsoleDialogResources, MainDialogIsItsTemplate)
{
    ExpectDialogMatches(IDD_MAIN_DIALOG, MAIN_DIALOG_TEMPLATE);
}

TEST(ConsoleDialogResources, AboutBoxIsItsTemplate)
{
    ExpectDialogMatches(IDD_ABOUTBOX, ABOUT_DIALOG_TEMPLATE);
}

TEST(ConsoleDialogResources, WindowStyles)
{
    // The expected raw style and extended style of each dialog, read from the compiled template
    // bytes rather than from a created window.
    const struct {
        int number;
        DWORD style, extended;
    } dialogs[] = {{IDD_MAIN_DIALOG, 0x90C800C8, WS_EX_APPWINDOW}, {IDD_ABOUTBOX, 0x80C800C8, 0}};
    for (const auto& d : dialogs) {
        HRSRC info = FindResourceW(nullptr, MAKEINTRESOURCEW(d.number), MAKEINTRESOURCEW(5));
        ASSERT_NE(info, nullptr) << d.number;
        // DLGTEMPLATEEX: version, signature, help ID, extended style, style.
        const auto* words = static_cast<const WORD*>(LockResource(LoadResource(nullptr, info)));
        // 0xFFFF in the second word marks the extended template layout that the offsets below
        // assume.
        ASSERT_EQ(words[1], 0xFFFF);
        DWORD extended, style;
        // After a two-byte version, a two-byte signature and a four-byte help ID, the extended
        // style starts at word 4 and the style at word 6. memcpy reads them without assuming
        // four-byte alignment.
        std::memcpy(&extended, words + 4, sizeof extended);
        std::memcpy(&style, words + 6, sizeof style);
        EXPECT_EQ(style, d.style) << d.number;
        EXPECT_EQ(extended, d.extended) << d.number;
    }
}

} // namespace
