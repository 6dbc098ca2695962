#include "ViewText.h"

#include <climits>
#include <cstring>
#include <memory>

#include "../core/FileLayer.h"

namespace {
// Files beyond this size would overflow the int positions of the line
// index once converted.
constexpr int64_t ViewFileLimit = INT_MAX / 2 - 2;

constexpr int IndexStep = 1000;

wchar_t* DecodeToWide(const unsigned char* bytes, int count, int* length) {
    if (count >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        const int units = (count - 2) / 2;
        auto* text = new (std::nothrow) wchar_t[units + 1];
        if (text == nullptr)
            return nullptr;
        std::memcpy(text, bytes + 2, static_cast<size_t>(units) * 2);
        text[units] = L'\0';
        *length = units;
        return text;
    }
    if (count >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        const int units = (count - 2) / 2;
        auto* text = new (std::nothrow) wchar_t[units + 1];
        if (text == nullptr)
            return nullptr;
        for (int i = 0; i < units; ++i)
            text[i] = static_cast<wchar_t>(bytes[2 + 2 * i] << 8 | bytes[3 + 2 * i]);
        text[units] = L'\0';
        *length = units;
        return text;
    }
    UINT codePage = CP_ACP;
    if (count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        codePage = CP_UTF8;
        bytes += 3;
        count -= 3;
    }
    const char* source = reinterpret_cast<const char*>(bytes);
    // One character per byte is the most either conversion can give.
    auto* text = new (std::nothrow) wchar_t[static_cast<size_t>(count) + 1];
    if (text == nullptr)
        return nullptr;
    const int units = count == 0 ? 0 : MultiByteToWideChar(codePage, 0, source, count, text, count);
    text[units] = L'\0';
    *length = units;
    return text;
}
} // namespace

int ViewTextRead(const char* path, wchar_t** text) {
    *text = nullptr;
    FileStatus status;
    HANDLE file =
        FileOpen(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, &status);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    int64_t size = 0;
    status = FileSize(file, &size);
    if (!status.Ok() || size > ViewFileLimit) {
        FileClose(&file);
        if (status.Ok())
            SetLastError(ERROR_FILE_TOO_LARGE);
        return -1;
    }
    std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[size + 1]);
    if (!bytes) {
        FileClose(&file);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
    status = FileReadExact(file, bytes.get(), static_cast<DWORD>(size));
    FileClose(&file);
    if (!status.Ok()) {
        SetLastError(status.Error);
        return -1;
    }
    int length = 0;
    *text = DecodeToWide(bytes.get(), static_cast<int>(size), &length);
    if (*text == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
    return length;
}

int ViewLineIndexBuild(const wchar_t* text, int length, HGLOBAL* index, int* capacity,
                       int* lineCount) {
    *lineCount = 0;
    if (*index == nullptr || *capacity < IndexStep) {
        if (*index != nullptr)
            GlobalFree(*index);
        *index = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, IndexStep * sizeof(int));
        *capacity = *index != nullptr ? IndexStep : 0;
        if (*index == nullptr)
            return -2;
    }
    int* starts = static_cast<int*>(GlobalLock(*index));
    int count = 0;
    int result = 0;
    int position = 0;
    while (position < length) {
        // Room for this line's start and the closing entry.  The index grows
        // by half its size (at least by 1,000 entries) so that a file of a
        // million lines is indexed without a million-fold copy.
        if (count >= *capacity - 3) {
            const int grow = *capacity / 2 > IndexStep ? *capacity / 2 : IndexStep;
            GlobalUnlock(*index);
            HGLOBAL bigger =
                GlobalReAlloc(*index, static_cast<SIZE_T>(*capacity + grow) * sizeof(int),
                              GMEM_MOVEABLE | GMEM_ZEROINIT);
            if (bigger == nullptr) {
                starts = static_cast<int*>(GlobalLock(*index));
                result = -1;
                break;
            }
            *index = bigger;
            *capacity += grow;
            starts = static_cast<int*>(GlobalLock(*index));
        }
        starts[count++] = position;
        const wchar_t* at = text + position;
        const wchar_t* end = text + length;
        // A line ends at the next CR LF pair; a lone CR or LF is text.
        for (;;) {
            at = static_cast<const wchar_t*>(wmemchr(at, L'\r', end - at));
            if (at == nullptr) {
                position = length;
                break;
            }
            if (at + 1 < end && at[1] == L'\n') {
                position = static_cast<int>(at - text) + 2;
                break;
            }
            ++at;
        }
    }
    // The closing entry: the text length, or, when the index could not
    // grow, where the first line left out would have started.
    starts[count] = result == 0 ? length : position;
    GlobalUnlock(*index);
    *lineCount = count;
    return result;
}

int ViewLineLength(const wchar_t* text, const int* index, int line) {
    const int start = index[line];
    int end = index[line + 1];
    if (end - start >= 2 && text[end - 2] == L'\r' && text[end - 1] == L'\n')
        end -= 2;
    return end - start;
}
