/*
 * Writes export files on Windows, either raw bytes or a picture encoded as PNG. Each is first
 * written to a ".part" file beside the target and moved over the target only once writing has
 * fully succeeded. On any failure the part file is deleted and false is returned. When `error` is
 * not null, it receives a reason that includes the Windows or COM code in hex. PNG encoding goes
 * through WIC, with COM initialised for the length of the call.
 */
#include "ExportFiles.h"

#include <wincodec.h>

#include <cstdio>
#include <memory>

namespace pinvale::console::win32 {

namespace {

// Lets a unique_ptr close the file handle on every return path, including the early error returns.
struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using FileHandle = std::unique_ptr<void, HandleCloser>;

struct ComReleaser {
    void operator()(IUnknown* object) const { object->Release(); }
};
// Each raw out-pointer is wrapped right after its creation succeeds, so any later early return
// releases it exactly once.
template <typename Interface>
using ComRef = std::unique_ptr<Interface, ComReleaser>;

// COM on this thread for as long as this lives, if it was not on already in
// another mode (then what is there serves).
class ComScope {
public:
    // When COM is already on in another mode, m_result is a failure and the destructor leaves COM
    // alone; S_FALSE counts as success and is balanced by CoUninitialize.
    ComScope() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope()
    {
        if (SUCCEEDED(m_result)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT m_result;
};

std::string Reason(const char* what, unsigned long code)
{
    char text[96];
    // For example, a code of 5 gives "... (error 0x00000005)"; longer text is cut to fit the 96
    // chars.
    std::snprintf(text, sizeof text, "%s (error 0x%08lX)", what, code);
    return text;
}

std::wstring PartPath(const std::wstring& path)
{
    // For example, "out.png" becomes "out.png.part".
    return path + L".part";
}

// Puts the finished part file in the target's place.
bool ReplaceWithPart(const std::wstring& path, std::string* error)
{
    // An existing target is overwritten; if the move fails, the part file is deleted so none is
    // left behind.
    if (MoveFileExW(PartPath(path).c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    if (error) *error = Reason("the file could not be replaced", GetLastError());
    DeleteFileW(PartPath(path).c_str());
    return false;
}

HRESULT EncodePng(IWICImagingFactory& factory, const std::wstring& path, const DibPicture& picture)
{
    IWICBitmap* bitmapRaw = nullptr;
    // Rows are packed at 4 bytes a pixel: a width of 100 gives a stride of 400 and a buffer of 400
    // times the height.
    const UINT stride = static_cast<UINT>(picture.Width()) * 4;
    HRESULT hr = factory.CreateBitmapFromMemory(
        static_cast<UINT>(picture.Width()), static_cast<UINT>(picture.Height()), GUID_WICPixelFormat32bppBGR, stride,
        stride * static_cast<UINT>(picture.Height()),
        reinterpret_cast<BYTE*>(const_cast<std::uint32_t*>(picture.Pixels())), &bitmapRaw);
    if (FAILED(hr)) return hr;
    const ComRef<IWICBitmap> bitmap(bitmapRaw);
    IWICStream* streamRaw = nullptr;
    if (FAILED(hr = factory.CreateStream(&streamRaw))) return hr;
    const ComRef<IWICStream> stream(streamRaw);
    if (FAILED(hr = stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE))) return hr;
    IWICBitmapEncoder* encoderRaw = nullptr;
    if (FAILED(hr = factory.CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoderRaw))) return hr;
    const ComRef<IWICBitmapEncoder> encoder(encoderRaw);
    if (FAILED(hr = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache))) return hr;
    IWICBitmapFrameEncode* frameRaw = nullptr;
    IPropertyBag2* optionsRaw = nullptr;
    if (FAILED(hr = encoder->CreateNewFrame(&frameRaw, &optionsRaw))) return hr;
    const ComRef<IWICBitmapFrameEncode> frame(frameRaw);
    const ComRef<IPropertyBag2> options(optionsRaw);
    if (FAILED(hr = frame->Initialize(options.get()))) return hr;
    if (FAILED(hr = frame->SetSize(static_cast<UINT>(picture.Width()), static_cast<UINT>(picture.Height())))) return hr;
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    if (FAILED(hr = frame->SetPixelFormat(&format))) return hr;
    // The encoder converts the picture into the format it agreed to.
    if (FAILED(hr = frame->WriteSource(bitmap.get(), nullptr))) return hr;
    if (FAILED(hr = frame->Commit())) return hr;
    // The encoder is committed only after its frame has been committed.
    return encoder->Commit();
}

} // namespace

bool WriteWholeFile(const std::wstring& path, std::string_view bytes, std::string* error)
{
    bool ok = false;
    {
        // CREATE_ALWAYS truncates any part file left from an earlier run, and share mode 0 keeps
        // others out while writing.
        HANDLE created = CreateFileW(PartPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE) {
            if (error) *error = Reason("the file could not be created", GetLastError());
            return false;
        }
        const FileHandle file(created);
        DWORD written = 0;
        // A short write counts as a failure even when WriteFile itself succeeds.
        ok = WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
             written == bytes.size();
        if (!ok && error) *error = Reason("the file could not be written", GetLastError());
    }
    // The part file is closed by now, so it can go or take the target's place.
    if (!ok) {
        DeleteFileW(PartPath(path).c_str());
        return false;
    }
    return ReplaceWithPart(path, error);
}

bool WritePngFile(const std::wstring& path, const DibPicture& picture, std::string* error)
{
    // Declared before the factory, so the factory is released before COM is uninitialised.
    const ComScope com;
    IWICImagingFactory* factoryRaw = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factoryRaw));
    if (SUCCEEDED(hr)) {
        const ComRef<IWICImagingFactory> factory(factoryRaw);
        // The stream and encoder are released when EncodePng returns, so the part file is closed
        // before it is moved.
        hr = EncodePng(*factory, PartPath(path), picture);
    }
    if (FAILED(hr)) {
        // Failed HRESULTs are negative; the cast prints them as their unsigned hex code.
        if (error) *error = Reason("the picture could not be written", static_cast<unsigned long>(hr));
        DeleteFileW(PartPath(path).c_str());
        return false;
    }
    return ReplaceWithPart(path, error);
}

} // namespace pinvale::console::win32
