/*
 * Turns a .bmp file into a device-dependent bitmap. The file is read front to back: its 14-byte
 * header gives the offset of the pixels, which splits the rest into an information block (header
 * and colours) and a pixel block. Both are read whole into locked memory, the header is checked
 * against their sizes, and only then does GDI build the bitmap. The blocks free themselves, and
 * the file is closed after the nested steps, whichever of them fails.
 */
#include "core/BitmapFile.h"

#include <cstdint>
#include <cstring>

#include "core/FileLayer.h"

namespace {
// Pictures larger than this are refused rather than read whole.
constexpr int64_t LargestBitmapFile = 256 * 1024 * 1024;

// Joins four little-endian bytes at any alignment. The top byte is widened to unsigned first,
// because 0x80 or more shifted by 24 would reach the sign bit of an int. Bytes 36 00 00 00 give
// 0x36, which is 54.
uint32_t Read32(const unsigned char* at) {
    return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

// A movable block locked for as long as the object lives.
class LockedBlock {
  public:
    explicit LockedBlock(size_t size) {
        // A movable block of size 0 would be created discarded and could not be locked, so an
        // empty part still gets one byte.
        block_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size == 0 ? 1 : size);
        if (block_ != nullptr)
            data_ = static_cast<unsigned char*>(GlobalLock(block_));
    }
    ~LockedBlock() {
        if (data_ != nullptr)
            GlobalUnlock(block_);
        if (block_ != nullptr)
            GlobalFree(block_);
    }
    // A copy would unlock and free the same block a second time.
    LockedBlock(const LockedBlock&) = delete;
    LockedBlock& operator=(const LockedBlock&) = delete;
    unsigned char* Data() const { return data_; }

  private:
    HGLOBAL block_ = nullptr;
    unsigned char* data_ = nullptr;
};

// Whether the information header, its colour table and the pixel data
// fit in what the file holds.  A header that claims more than the file
// gives would make the system read past the blocks.
bool HeadersFit(const BITMAPINFOHEADER& header, uint32_t infoSize, uint64_t pixelBytes) {
    // Longer headers than the 40-byte one pass as long as they lie inside the information block;
    // the older, shorter form is refused.
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biSize > infoSize)
        return false;
    // INT32_MIN has no positive counterpart in an int, and a negative height is negated later.
    if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT32_MIN ||
        header.biPlanes != 1)
        return false;
    const unsigned bits = header.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    uint64_t tableBytes = 0;
    if (bits <= 8) {
        const uint32_t most = 1u << bits;
        if (header.biClrUsed > most)
            return false;
        // A colour count of 0 stands for the full table: 8 bits give 256 entries of 4 bytes, 1024
        // in all.
        tableBytes = 4ull * (header.biClrUsed != 0 ? header.biClrUsed : most);
    }
    const uint64_t rows =
        header.biHeight < 0 ? -static_cast<int64_t>(header.biHeight) : header.biHeight;
    switch (header.biCompression) {
    case BI_RGB:
        break;
    case BI_BITFIELDS:
        if (bits != 16 && bits != 32)
            return false;
        if (header.biSize == sizeof(BITMAPINFOHEADER))
            tableBytes = 12; // the three colour masks follow the header
        break;
    case BI_RLE8:
    case BI_RLE4:
        // Run-length data has no fixed stride: its size is in the header.
        if (bits != (header.biCompression == BI_RLE8 ? 8u : 4u) || header.biHeight < 0)
            return false;
        return header.biSize + tableBytes <= infoSize && header.biSizeImage > 0 &&
               header.biSizeImage <= pixelBytes;
    default:
        return false;
    }
    if (header.biSize + tableBytes > infoSize)
        return false;
    // Rows are padded to whole 4-byte units. A width of 5 at 24 bits is 120 bits; (120 + 31) / 32
    // * 4 gives 16 bytes.
    const uint64_t stride = (static_cast<uint64_t>(header.biWidth) * bits + 31) / 32 * 4;
    return stride * rows <= pixelBytes;
}
} // namespace

int ReadBitmapFile(const char* path, HDC dc, HBITMAP* bitmap, int* width, int* height) {
    *bitmap = nullptr;
    if (width != nullptr)
        *width = 0;
    if (height != nullptr)
        *height = 0;
    HANDLE file = FileOpen(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    int result = -1;
    int64_t size = 0;
    unsigned char fileHeader[14];
    if (FileSize(file, &size).Ok() && size <= LargestBitmapFile &&
        FileReadExact(file, fileHeader, sizeof fileHeader).Ok()) {
        const uint32_t offset = Read32(fileHeader + 10);
        // These bounds keep both subtractions below from wrapping and make the information block
        // large enough for the header copied out of it.
        if (offset >= sizeof fileHeader + sizeof(BITMAPINFOHEADER) && offset <= size) {
            const uint32_t infoSize = offset - sizeof fileHeader;
            const uint64_t pixelBytes = static_cast<uint64_t>(size) - offset;
            LockedBlock info(infoSize);
            LockedBlock pixels(pixelBytes);
            BITMAPINFOHEADER header;
            if (info.Data() != nullptr && pixels.Data() != nullptr &&
                FileReadExact(file, info.Data(), infoSize).Ok() &&
                FileReadExact(file, pixels.Data(), static_cast<DWORD>(pixelBytes)).Ok()) {
                std::memcpy(&header, info.Data(), sizeof header);
                if (HeadersFit(header, infoSize, pixelBytes)) {
                    *bitmap = CreateDIBitmap(
                        dc, reinterpret_cast<BITMAPINFOHEADER*>(info.Data()), CBM_INIT,
                        pixels.Data(), reinterpret_cast<BITMAPINFO*>(info.Data()), DIB_RGB_COLORS);
                    if (*bitmap != nullptr) {
                        if (width != nullptr)
                            *width = header.biWidth;
                        // A negative height marks rows stored top-down; the caller gets the plain
                        // pixel count.
                        if (height != nullptr)
                            *height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
                        result = 0;
                    }
                }
            }
        }
    }
    FileClose(&file);
    return result;
}
