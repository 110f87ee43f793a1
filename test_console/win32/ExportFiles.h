// Files the signals window writes, each whole or not at all: the bytes go to
// a file beside the target, which then replaces it, so a failure leaves any
// earlier file of that name as it was.
#pragma once

#include "GdiHandles.h"

#include <string>
#include <string_view>

namespace pinvale::console::win32 {

// Each returns false and puts the reason in `error` on failure.
bool WriteWholeFile(const std::wstring& path, std::string_view bytes, std::string* error);
// The picture as a PNG, encoded by the Windows Imaging Component.
bool WritePngFile(const std::wstring& path, const DibPicture& picture, std::string* error);

} // namespace pinvale::console::win32
