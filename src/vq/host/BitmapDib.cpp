// LoadBitmapDib: a Windows bitmap file as a device-dependent bitmap for a
// device context (offered to a hosting program).
#include <cstdlib>
#include <vector>

#include "EngineFiles.h"
#include "core/FileLayer.h"

int LoadBitmapDib(void*, const char* path, HDC dc, HBITMAP* bitmap, int* width, int* height) {
    *bitmap = nullptr;
    FileStatus status;
    HANDLE file = FileOpen(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, &status);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    int64_t size = 0;
    BITMAPFILEHEADER header{};
    bool ok = FileSize(file, &size).Ok() && size > static_cast<int64_t>(sizeof header) &&
              size < 0x7FFFFFFF && FileReadExact(file, &header, sizeof header).Ok() &&
              header.bfType == 0x4D42 &&
              header.bfOffBits > sizeof header + sizeof(BITMAPINFOHEADER) - 1 &&
              header.bfOffBits < size;
    std::vector<unsigned char> info;
    std::vector<unsigned char> pixels;
    if (ok) {
        info.resize(header.bfOffBits - sizeof header);
        pixels.resize(static_cast<size_t>(size - header.bfOffBits));
        ok = FileReadExact(file, info.data(), static_cast<DWORD>(info.size())).Ok() &&
             FileReadExact(file, pixels.data(), static_cast<DWORD>(pixels.size())).Ok();
    }
    FileClose(&file);
    if (!ok)
        return -1;
    const auto* bitmapInfo = reinterpret_cast<const BITMAPINFO*>(info.data());
    *bitmap = CreateDIBitmap(dc, &bitmapInfo->bmiHeader, CBM_INIT, pixels.data(), bitmapInfo,
                             DIB_RGB_COLORS);
    if (*bitmap == nullptr)
        return -1;
    *width = bitmapInfo->bmiHeader.biWidth;
    *height = bitmapInfo->bmiHeader.biHeight;
    return 0;
}
