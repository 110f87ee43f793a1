// The version resource and manifest of every DLL and program that the Windows
// download ships, read back through the platform as Explorer reads them. The
// files are the build's own (the folder of this program), or those of the
// folder named by PINVALE_SHIPPED_BIN (the download stage names the unpacked
// archive's bin folder).
#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One shipped file: its name in the folder, the FileDescription it must carry, and its fixed-info
// file type, program or DLL.
struct ShippedFile {
    const wchar_t* name;
    const wchar_t* description;
    DWORD type;
    bool commandLine;  // a console-subsystem program, with the command-line manifest
};

// Every parameterised test below runs once for each of these six files.
const ShippedFile SHIPPED_FILES[] = {
    {L"MorvikPinvale.dll", L"Pinvale device access library", VFT_DLL, false},
    {L"MorvikPinvaleSim.dll", L"Pinvale device access library on simulated devices", VFT_DLL, false},
    {L"pinvale.exe", L"Pinvale command-line tool", VFT_APP, true},
    {L"pinvale-sim.exe", L"Pinvale command-line tool on simulated devices", VFT_APP, true},
    {L"TestMorvikPinvale.exe", L"Pinvale bench console", VFT_APP, false},
    {L"TestMorvikPinvaleSim.exe", L"Pinvale bench console on simulated devices", VFT_APP, false},
};

// gtest prints the test parameter with this function. Each unit of the name is narrowed to one
// char, which keeps ASCII names intact.
void PrintTo(const ShippedFile& file, std::ostream* out)
{
    for (const wchar_t* c = file.name; *c != L'\0'; ++c) *out << static_cast<char>(*c);
}

// Each byte becomes one wide unit with no code page conversion, so only ASCII text compares
// correctly with what the resources hold.
std::wstring Wide(const char* text)
{
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

std::wstring ShippedFolder()
{
    // When set, the variable is used as given, with no check that the folder exists.
    if (const char* named = std::getenv("PINVALE_SHIPPED_BIN")) return Wide(named);
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    // Otherwise the folder is this program's path cut at its last separator, so a path ending
    // \build\tests.exe gives the part ending \build.
    return folder.substr(0, folder.find_last_of(L"\\/"));
}

class VersionResources : public ::testing::TestWithParam<ShippedFile> {
protected:
    void SetUp() override
    {
        m_path = ShippedFolder() + L"\\" + GetParam().name;
        DWORD ignored = 0;
        // A size of 0 means the file has no version resource or could not be read. The assertion
        // then stops the test before its body uses m_data.
        const DWORD size = GetFileVersionInfoSizeW(m_path.c_str(), &ignored);
        ASSERT_GT(size, 0u) << "no version resource (error " << GetLastError() << ")";
        m_data.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(m_path.c_str(), 0, size, m_data.data()));
    }

    std::wstring Text(const wchar_t* field) const
    {
        // The block name is the language, then the code page, in hex: 0409 is English (United
        // States) and 04e4 is 1252, the same pair that the Translation check expects.
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904e4\\") + field;
        void* value = nullptr;
        UINT length = 0;
        // A missing or empty field reads as <missing>, so a failed comparison shows that the field
        // was absent rather than showing an empty string.
        if (!VerQueryValueW(m_data.data(), query.c_str(), &value, &length) || length == 0) return L"<missing>";
        // The value points into m_data and is copied into the returned string.
        return static_cast<const wchar_t*>(value);
    }

    // The manifest linked in as resource 1, or "" when there is none.
    std::string Manifest() const
    {
        // The file is mapped only as data and image resources, so none of its code runs, yet its
        // resources can still be found.
        HMODULE module = LoadLibraryExW(m_path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        if (module == nullptr) return {};
        std::string text;
        if (HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST)) {
            HGLOBAL loaded = LoadResource(module, info);
            if (const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr)
                text.assign(static_cast<const char*>(bytes), SizeofResource(module, info));
        }
        // The text was copied out first, because the resource bytes belong to the mapping that is
        // freed here.
        FreeLibrary(module);
        return text;
    }

    // Full path of the file under test, built in SetUp.
    std::wstring m_path;
    // The file's whole version block, which every version query in the tests reads.
    std::vector<std::uint8_t> m_data;
};

TEST_P(VersionResources, FixedPartHoldsTheProjectVersion)
{
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(m_data.data(), L"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const DWORD ms = (PINVALE_VERSION_MAJOR << 16) | PINVALE_VERSION_MINOR;
    const DWORD ls = (PINVALE_VERSION_PATCH << 16) | PINVALE_VERSION_TWEAK;
    EXPECT_EQ(fixed->dwFileVersionMS, ms);
    EXPECT_EQ(fixed->dwFileVersionLS, ls);
    EXPECT_EQ(fixed->dwProductVersionMS, ms);
    EXPECT_EQ(fixed->dwProductVersionLS, ls);
    // The file type tells a program from a DLL, and the file flags must all be clear.
    EXPECT_EQ(fixed->dwFileType, GetParam().type);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    EXPECT_EQ(fixed->dwFileFlags, 0u);
}

TEST_P(VersionResources, TextFieldsNameTheFileAndTheProject)
{
    EXPECT_EQ(Text(L"CompanyName"), Wide(PINVALE_COMPANY));
    EXPECT_EQ(Text(L"FileDescription"), GetParam().description);
    EXPECT_EQ(Text(L"ProductName"), Wide(PINVALE_PRODUCT_NAME));
    EXPECT_EQ(Text(L"LegalCopyright"), Wide(PINVALE_COPYRIGHT));
    EXPECT_EQ(Text(L"FileVersion"), Wide(PINVALE_VERSION_TEXT));
    EXPECT_EQ(Text(L"ProductVersion"), Wide(PINVALE_VERSION_TEXT));
    EXPECT_EQ(Text(L"InternalName"), GetParam().name);
    EXPECT_EQ(Text(L"OriginalFilename"), GetParam().name);

    // Two WORDs, language then code page, as one translation entry is laid out. The length check
    // allows exactly one entry.
    struct Translation { WORD language, codePage; };
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(m_data.data(), L"\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, sizeof(Translation));
    const auto* translation = static_cast<const Translation*>(value);
    EXPECT_EQ(translation->language, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    EXPECT_EQ(translation->codePage, 1252);
}

// Programs run as the invoking user; the consoles' manifest also asks for
// version 6 of the common controls, the DLLs carry none.
TEST_P(VersionResources, ProgramsCarryTheirManifest)
{
    const std::string manifest = Manifest();
    const bool program = GetParam().type == VFT_APP;
    // For a DLL the search must fail; for a program the asInvoker level must be present.
    EXPECT_EQ(manifest.find("level=\"asInvoker\"") != std::string::npos, program) << manifest;
    // Common controls version 6 is expected only for programs that are not command-line ones, that
    // is, the two consoles.
    EXPECT_EQ(manifest.find("Microsoft.Windows.Common-Controls") != std::string::npos,
              program && !GetParam().commandLine) << manifest;
}

// Each test name uses the file name up to its first dot, with any other non-alphanumeric character
// turned into _, so pinvale-sim.exe becomes pinvale_sim.
INSTANTIATE_TEST_SUITE_P(Shipped, VersionResources, ::testing::ValuesIn(SHIPPED_FILES),
                         [](const ::testing::TestParamInfo<ShippedFile>& info) {
                             std::string name;
                             for (const wchar_t* c = info.param.name; *c != L'.'; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? static_cast<char>(*c) : '_';
                             return name;
                         });

} // namespace
