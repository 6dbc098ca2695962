#include "view/ViewText.h"

#include <cstring>
#include <cwchar>

namespace {
constexpr int IndexStep = 1000;

} // namespace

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

std::wstring ViewShownLine(const wchar_t* line, int length, bool* pageBreak) {
    std::wstring shown;
    shown.reserve(static_cast<size_t>(length > 0 ? length : 0));
    *pageBreak = false;
    for (int i = 0; i < length; ++i) {
        if (line[i] == L'\f')
            *pageBreak = true;
        else
            shown += line[i];
    }
    return shown;
}
