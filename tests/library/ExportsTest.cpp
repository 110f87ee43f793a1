// The library exports the class whole: every member by name, the inline
// accessors included, and nothing of its internals; its C entry points by
// their plain names.
#include <gtest/gtest.h>

#if defined(__linux__)

#include <dlfcn.h>

namespace {

void* LoadedLibrary()
{
    return dlopen("libMorvikPinvaleSim.so.1", RTLD_NOW | RTLD_NOLOAD);
}

} // namespace

TEST(ExportsTest, EveryMemberOfTheClassIsExported)
{
    void* library = LoadedLibrary();
    ASSERT_NE(library, nullptr) << dlerror();
    const char* members[] = {
        "_ZN14CMorvikPinvaleC1Ev",                        // constructor
        "_ZN14CMorvikPinvaleD1Ev",                        // destructor
        "_ZN14CMorvikPinvale10InitializeEh",
        "_ZN14CMorvikPinvale12UninitializeEv",
        "_ZNK14CMorvikPinvale13IsInitializedEv",
        "_ZNK14CMorvikPinvale26GetFeatureReportByteLengthEv",
        "_ZN14CMorvikPinvale5WriteEh",
        "_ZN14CMorvikPinvale5WriteEhh",
        "_ZN14CMorvikPinvale12SetDirectionEh",
        "_ZN14CMorvikPinvale4ReadEPh",
        "_ZN14CMorvikPinvale8WriteRAWEPKh",
        "_ZN14CMorvikPinvale7ReadRAWEPh",
        "_ZN14CMorvikPinvale15GetCapabilitiesEv",
        "_ZN14CMorvikPinvale11GetDeviceIDEv",
    };
    for (const char* member : members) EXPECT_NE(dlsym(library, member), nullptr) << member;
    EXPECT_NE(dlsym(library, "pinvale_library_version"), nullptr);
    // Internals stay hidden: the search's helpers and the HID platform layer.
    EXPECT_EQ(dlsym(library, "_ZN7pinvale3hid19EnumerateInterfacesERKNS0_15InterfaceFilterERSt6vectorINS0_13InterfaceInfoESaIS5_EE"), nullptr);
    dlclose(library);
}

#endif

#include "pinvale_version.h"

TEST(VersionTest, LibraryReportsTheVersionOfItsHeaders)
{
    EXPECT_STREQ(pinvale_library_version(), PINVALE_VERSION_STRING);
}
