/*
 * Loads whole files into memory, recognises a byte-order mark at their start, and hands the text
 * back in the form asked for; in the other direction it writes text to files behind the mark of
 * their form. The three readers share one path: LoadFile fetches the bytes and records the step at
 * which it stopped, the reader turns that record into a box or a quiet failure, and then trims,
 * converts and copies the bytes into a zero-filled block. Conversion between two forms passes
 * through UTF-16. When a file is written, the mark has to go out first, because the text follows
 * at the current file position. Memory shortage travels as std::bad_alloc inside the helpers and
 * becomes a return value at the public functions.
 */
#include "core/TextFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "core/BoxTexts.h"
#include "core/FileLayer.h"
#include "core/MessageBox.h"

namespace {
// Texts are counted in ints; a file larger than this cannot be held.
constexpr int64_t LargestText = 0x7FFFFFF0;
// The byte that DOS-era programs put after the last character of a text file.
constexpr char CtrlZ = 26;

enum class Mark { None, Utf16, Utf8 };

// Where loading the bytes of a file stopped.
enum class LoadStep { Done, Size, Head, Memory, Body };

// Comes back by value on failure too, so Failed has to be looked at before Bytes is used.
struct LoadedFile {
    std::string Bytes; // the file's bytes after the mark (all bytes without detection)
    Mark Found = Mark::None;
    // Separates a file checked and found without a mark from one that was too short or loaded
    // without detection; Found is None in both cases.
    bool Detected = false; // the first three bytes were looked at
    // After Body the string already has the full file size, so its length does not tell how much
    // was read.
    LoadStep Failed = LoadStep::Done;
};

// The readers call this before they open the file, so the caller's time holds a value even when
// opening fails.
void LocalTimeNow(FILETIME* time) {
    if (time == nullptr)
        return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    SystemTimeToFileTime(&now, time);
}

// The time goes into a local first, so a failed query leaves the value set by LocalTimeNow in
// place.
void LastWriteTime(HANDLE file, FILETIME* time) {
    FILETIME written;
    if (time != nullptr && GetFileTime(file, nullptr, nullptr, &written))
        *time = written;
}

// Needs three readable bytes at head. Just the little-endian UTF-16 mark is recognised; FE FF
// counts as no mark.
Mark MarkOf(const char* head) {
    if (std::memcmp(head, "\xFF\xFE", 2) == 0)
        return Mark::Utf16;
    if (std::memcmp(head, "\xEF\xBB\xBF", 3) == 0)
        return Mark::Utf8;
    return Mark::None;
}

size_t MarkLength(Mark mark) {
    return mark == Mark::Utf16 ? 2 : mark == Mark::Utf8 ? 3 : 0;
}

// Reads the whole file from its start.  With `detect` and more than two
// bytes the first three bytes are read alone and a mark among them is
// skipped.  The error of the failing step is left as the last error.
LoadedFile LoadFile(HANDLE file, bool detect) {
    LoadedFile loaded;
    int64_t size = 0;
    // A handle passed in by a caller may stand at any position, so reading begins with a seek to
    // the start.
    if (!FileSize(file, &size).Ok() || !FileSeek(file, 0, FILE_BEGIN).Ok()) {
        loaded.Failed = LoadStep::Size;
        return loaded;
    }
    // The limit lies 15 below the largest int, so the byte count plus terminators still fits an
    // int, and the casts to DWORD and int further on lose nothing.
    if (size > LargestText) {
        // No system call has failed at this point, so the error is set by hand.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        loaded.Failed = LoadStep::Memory;
        return loaded;
    }
    int64_t rest = size;
    // A file of two bytes stays out of detection even if it holds FF FE, and its bytes are kept as
    // they are.
    if (detect && size > 2) {
        char head[3];
        if (!FileReadExact(file, head, 3).Ok()) {
            loaded.Failed = LoadStep::Head;
            return loaded;
        }
        loaded.Detected = true;
        loaded.Found = MarkOf(head);
        const size_t skipped = MarkLength(loaded.Found);
        try {
            // Bytes read with the mark but not part of it belong to the text: after FF FE the
            // third byte is kept, after EF BB BF nothing, and without a mark all three.
            loaded.Bytes.assign(head + skipped, 3 - skipped);
        } catch (const std::bad_alloc&) {
            loaded.Failed = LoadStep::Memory;
            return loaded;
        }
        // Three bytes are gone from the file whatever the mark was. A ten-byte file starting with
        // FF FE keeps 1 byte here and has 7 left to read, giving 8 bytes of text.
        rest -= 3;
    }
    const size_t have = loaded.Bytes.size();
    try {
        // Growing once to the final size lets the body be read straight into place behind the kept
        // bytes.
        loaded.Bytes.resize(have + static_cast<size_t>(rest));
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        loaded.Failed = LoadStep::Memory;
        return loaded;
    }
    // Nothing is left for an empty file, or for a three-byte file whose head was read alone, so
    // the read is skipped.
    if (rest > 0 && !FileReadExact(file, &loaded.Bytes[have], static_cast<DWORD>(rest)).Ok()) {
        loaded.Failed = LoadStep::Body;
        return loaded;
    }
    return loaded;
}

// Removes the whole run of trailing Ctrl-Z bytes and leaves those inside the text. It must not be
// used on little-endian UTF-16, where the units U+1A00 to U+1AFF end in the same byte.
void CutCtrlZ(std::string& text) {
    while (!text.empty() && text.back() == CtrlZ)
        text.pop_back();
}

// The size of a buffer that holds `length` bytes of text and ends with two
// zero bytes, with one more for an odd length so a UTF-16 view of it ends
// with a whole zero unit too.
size_t TerminatedSize(size_t length) {
    // Four bytes of text need 6, five need 8: the wide view of the latter has its half-filled
    // third unit followed by one whole zero unit.
    return length + 2 + (length & 1);
}

// The zeroes from calloc are the terminator, so just the text is copied. Shortage is reported as
// null, not thrown, and the block is released with free, as FreeWholeFile does.
char* HeapText(const std::string& bytes) {
    char* text = static_cast<char*>(std::calloc(TerminatedSize(bytes.size()), 1));
    if (text != nullptr)
        std::memcpy(text, bytes.data(), bytes.size());
    return text;
}

HGLOBAL GlobalText(const std::string& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, TerminatedSize(bytes.size()));
    if (block == nullptr)
        return nullptr;
    // An empty text needs no lock, since the zero-filled block already holds it.
    if (!bytes.empty()) {
        void* place = GlobalLock(block);
        if (place == nullptr) {
            // The caller gets null and could not free the block, so it is released here.
            GlobalFree(block);
            return nullptr;
        }
        std::memcpy(place, bytes.data(), bytes.size());
        GlobalUnlock(block);
    }
    return block;
}

std::wstring TextToWide(int form, const std::string& bytes, UINT codePage) {
    switch (form) {
    case TextFormUtf16:
        return Utf16BytesToWide(bytes.data(), bytes.size());
    case TextFormUtf8:
        return Utf8ToWide(bytes.data(), bytes.size());
    default:
        // Any form other than UTF-16 and UTF-8 ends up here, and this is the one case that uses
        // the code page.
        return AnsiToWide(bytes.data(), bytes.size(), codePage);
    }
}

std::string WideToText(int form, const std::wstring& wide, UINT codePage) {
    switch (form) {
    case TextFormUtf16:
        // wchar_t has two bytes on Windows and lies in memory in the little-endian order of the
        // file, so the units can be taken as bytes directly.
        return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
    case TextFormUtf8:
        return WideToUtf8(wide.data(), wide.size());
    default:
        return WideToAnsi(wide.data(), wide.size(), codePage);
    }
}

// The text's bytes in another form; an odd UTF-16 text ends in U+FFFD.
std::string ConvertFileText(int from, int to, const std::string& bytes, UINT codePage) {
    // The way through UTF-16 is taken even when both forms are the same; CompleteUtf16 depends on
    // that.
    return WideToText(to, TextToWide(from, bytes, codePage), codePage);
}

// A file's text as UTF-16 in a new terminated heap buffer, converted
// straight into it: viewed files run to tens of megabytes, and every copy
// of them costs as much as the conversion.  Null when memory is short.
char* HeapWideText(int form, const std::string& bytes, size_t* units) {
    *units = 0;
    if (form == TextFormAnsi) {
        // No code page gives more UTF-16 units than it has bytes.
        char* text = static_cast<char*>(std::calloc(TerminatedSize(bytes.size() * 2), 1));
        // MultiByteToWideChar treats a length of zero as an error, so the empty text is returned
        // before the call.
        if (text == nullptr || bytes.empty())
            return text;
        // The room given is one unit per byte, which leaves the terminator untouched: 5 bytes get
        // a 12-byte buffer, of which at most 10 are filled.
        const int got =
            MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()),
                                reinterpret_cast<wchar_t*>(text), static_cast<int>(bytes.size()));
        *units = got > 0 ? static_cast<size_t>(got) : 0;
        return text;
    }
    // This string can throw std::bad_alloc while a failed calloc gives null, so a caller has to be
    // ready for both.
    const std::wstring wide = TextToWide(form, bytes, CP_ACP);
    char* text = static_cast<char*>(std::calloc(TerminatedSize(wide.size() * 2), 1));
    if (text != nullptr) {
        std::memcpy(text, wide.data(), wide.size() * 2);
        *units = wide.size();
    }
    return text;
}

// The division drops an odd last byte, so a UTF-16 text is made whole before it is counted.
int UnitsOf(int form, size_t bytes) {
    return static_cast<int>(form == TextFormUtf16 ? bytes / 2 : bytes);
}

// A UTF-16 text handed back as UTF-16: an odd last byte becomes U+FFFD, as
// it would in any conversion.
void CompleteUtf16(std::string& bytes) {
    // An even length is left alone, which spares the common case two copies.
    if (bytes.size() % 2 != 0)
        bytes = ConvertFileText(TextFormUtf16, TextFormUtf16, bytes, CP_ACP);
}

void ShowOutOfMemory(HWND owner, const char* label) {
    ShowMessageText(owner, MsgOutOfMemory, label, MB_OK | MB_ICONWARNING);
}

void ShowReadFailure(HWND owner, const char* path) {
    ShowMessageSystemError(owner, MsgFileReadFailed, path, MB_OK | MB_ICONWARNING);
}

// Writes all bytes at the current position.  A failure asks Retry or
// Cancel; Retry writes the whole piece again from where it began.
int WriteWithRetry(HWND owner, HANDLE file, const char* path, const char* data, size_t size) {
    int64_t start = 0;
    // Remembers where this piece begins, so a retry overwrites its own partial output and not the
    // mark or text before it.
    FileSeek(file, 0, FILE_CURRENT, &start);
    for (;;) {
        FileStatus status;
        size_t done = 0;
        while (done < size) {
            // Each length has to fit a DWORD, so the data goes out in pieces of at most 2^30
            // bytes; two and a half times that size takes two full pieces and a half one.
            const DWORD piece =
                static_cast<DWORD>(size - done < (1u << 30) ? size - done : 1u << 30);
            status = FileWriteAll(file, data + done, piece);
            if (!status.Ok())
                break;
            done += piece;
        }
        // With a size of zero the inner loop does not run, and the default status decides the
        // result.
        if (status.Ok())
            return 0;
        if (ShowMessageSystemError(owner, MsgFileWriteFailed, path,
                                   MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
            return -1;
        FileSeek(file, start, FILE_BEGIN);
    }
}

// The bytes of `length` units of a text in `textForm` as a file of
// `fileForm` holds them.
std::string FileBytesOf(int textForm, int fileForm, const void* text, int length) {
    // A negative length counts as zero. Length is in units, so 5 units of UTF-16 are 10 bytes.
    const size_t bytes =
        static_cast<size_t>(length < 0 ? 0 : length) * (textForm == TextFormUtf16 ? 2 : 1);
    std::string source(static_cast<const char*>(text), bytes);
    // Equal forms go out byte for byte, with no round trip that could alter characters.
    if (textForm == fileForm)
        return source;
    return ConvertFileText(textForm, fileForm, source, CP_ACP);
}
} // namespace

// Setting the pointer to null makes a second call on the same variable do nothing.
void FreeWholeFile(char** text) {
    if (text == nullptr || *text == nullptr)
        return;
    std::free(*text);
    *text = nullptr;
}

int ReadWholeFileDetect(HWND owner, const char* path, int wanted, char** text, FILETIME* fileTime) {
    *text = nullptr;
    LocalTimeNow(fileTime);
    HANDLE file;
    if (OpenForReading(owner, path, &file) != 0)
        return -1;
    LastWriteTime(file, fileTime);
    LoadedFile loaded = LoadFile(file, true);
    // Closed before the outcome is examined, so the file is not held open while a box waits for
    // the user.
    FileClose(&file);
    switch (loaded.Failed) {
    case LoadStep::Done:
        break;
    case LoadStep::Size:
        return -1; // no box: a size that cannot be read fails quietly
    case LoadStep::Body:
        // Fewer bytes than the file's size: as short of memory.
        ShowOutOfMemory(owner, path);
        return -1;
    case LoadStep::Head:
        ShowMessageText(owner, MsgFileNotOpened, path, MB_OK | MB_ICONWARNING);
        return -1;
    case LoadStep::Memory:
        ShowOutOfMemory(owner, path);
        return -1;
    }
    // A file that is nothing but the UTF-8 mark also has no bytes left, but it was detected, so it
    // goes on and yields an allocated empty text instead of null.
    if (loaded.Bytes.empty() && !loaded.Detected)
        return 0; // an empty file has no text
    std::string& bytes = loaded.Bytes;
    // Has to come before the UTF-8 check and the counting, which both work on the trimmed text.
    if (loaded.Found != Mark::Utf16)
        CutCtrlZ(bytes);

    // The form of the text read and the form to hand back.
    int from = loaded.Found == Mark::Utf16  ? TextFormUtf16
               : loaded.Found == Mark::Utf8 ? TextFormUtf8
                                            : TextFormAnsi;
    // A wanted value outside 1 to 3 leaves both forms equal, so nothing is converted.
    int to = from;
    if (wanted >= TextFormAnsi && wanted <= TextFormUtf8) {
        to = wanted;
        // A file without a mark is taken as UTF-8 if its bytes are valid as such and a Unicode
        // form is wanted. C3 A9 then becomes the single unit U+00E9 for form 2, but stays two ANSI
        // bytes for form 1.
        if (loaded.Found == Mark::None && wanted != TextFormAnsi &&
            IsValidUTF8(bytes.data(), bytes.size()))
            from = TextFormUtf8;
    }
    try {
        if (from == to) {
            int count = static_cast<int>(bytes.size());
            // The count is in units just when UTF-16 was asked for: two characters of a UTF-16
            // file give 2 with wanted 2, but 4 with wanted 0.
            if (wanted == TextFormUtf16) {
                CompleteUtf16(bytes);
                count = UnitsOf(TextFormUtf16, bytes.size());
            }
            *text = HeapText(bytes);
            if (*text == nullptr)
                throw std::bad_alloc();
            return count;
        }
        const std::string converted = ConvertFileText(from, to, bytes, CP_ACP);
        *text = HeapText(converted);
        if (*text == nullptr)
            throw std::bad_alloc();
        // The terminator is counted after a conversion: "abc" turned into UTF-16 has 6 bytes and
        // returns 4, while a file already in UTF-16 returns 3.
        return UnitsOf(to, converted.size()) + 1;
    } catch (const std::bad_alloc&) {
        // A string that could not grow and a null from HeapText, rethrown as bad_alloc, both
        // arrive here.
        FreeWholeFile(text);
        ShowOutOfMemory(owner, path);
        return -1;
    }
}

int ReadWholeFile(HWND owner, const char* path, int codePageChoice, int wanted, int* foundForm,
                  HANDLE file, HGLOBAL* block, FILETIME* fileTime) {
    *block = nullptr;
    if (foundForm != nullptr)
        *foundForm = wanted;
    LocalTimeNow(fileTime);
    const UINT codePage = codePageChoice > 0 ? CP_THREAD_ACP : CP_ACP;
    // Two zero bytes are an empty text in every form, so after a failure the caller can treat the
    // block like any other, provided this small allocation succeeds.
    auto failEmpty = [&]() {
        *block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 2);
        return -1;
    };
    // Null and INVALID_HANDLE_VALUE both mean that no file was passed. A handle opened here is
    // closed here; the caller's stays open.
    const bool ownFile = file == INVALID_HANDLE_VALUE || file == nullptr;
    if (ownFile && OpenForReading(owner, path, &file) != 0)
        return failEmpty();
    LastWriteTime(file, fileTime);
    // With wanted 0 no detection runs, so a mark stays in the bytes handed back.
    LoadedFile loaded = LoadFile(file, wanted > 0);
    if (ownFile)
        FileClose(&file);
    switch (loaded.Failed) {
    case LoadStep::Done:
        break;
    case LoadStep::Size:
    case LoadStep::Head:
        ShowReadFailure(owner, path);
        return failEmpty();
    case LoadStep::Memory:
        ShowOutOfMemory(owner, "ReadWholeFile");
        return failEmpty();
    case LoadStep::Body:
        ShowReadFailure(owner, path);
        loaded.Bytes.clear();
        return failEmpty();
    }
    std::string& bytes = loaded.Bytes;
    // Either mark reports UTF-16, so this value tells marked from unmarked files; ReadWholeFileMB
    // is the reader that tells UTF-8 apart.
    if (loaded.Detected && foundForm != nullptr)
        *foundForm = loaded.Found == Mark::None ? TextFormAnsi : TextFormUtf16;
    if (wanted > 0 && loaded.Found != Mark::Utf16)
        CutCtrlZ(bytes);

    int count;
    try {
        // Three pairs of found and wanted form are converted. Every other pair falls to the last
        // branch, which keeps the loaded bytes and counts bytes.
        if (loaded.Found == Mark::Utf16 && wanted == TextFormAnsi) {
            bytes = ConvertFileText(TextFormUtf16, TextFormAnsi, bytes, codePage);
            count = static_cast<int>(bytes.size());
        } else if (loaded.Found == Mark::Utf8 && wanted == TextFormAnsi) {
            bytes = ConvertFileText(TextFormUtf8, TextFormAnsi, bytes, CP_ACP);
            // This count includes the terminator, unlike the branch above: three ANSI characters
            // give 4.
            count = static_cast<int>(bytes.size()) + 1;
        } else if (loaded.Found == Mark::None && wanted == TextFormUtf16) {
            bytes = ConvertFileText(TextFormAnsi, TextFormUtf16, bytes, codePage);
            count = UnitsOf(TextFormUtf16, bytes.size());
        } else {
            count = static_cast<int>(bytes.size());
        }
    } catch (const std::bad_alloc&) {
        // A conversion that throws has not yet assigned its result, so the loaded bytes are still
        // intact and go into the block unconverted, together with -1.
        ShowOutOfMemory(owner, "ReadWholeFile");
        *block = GlobalText(loaded.Bytes);
        return *block != nullptr ? -1 : failEmpty();
    }
    *block = GlobalText(bytes);
    if (*block == nullptr) {
        ShowOutOfMemory(owner, "ReadWholeFile");
        return failEmpty();
    }
    return count;
}

int ReadWholeFileMB(HWND owner, const char* path, HANDLE file, int wanted, char** text,
                    int* foundForm) {
    *text = nullptr;
    // Without detection the form reported is the one asked for.
    int found = wanted;
    if (foundForm != nullptr)
        *foundForm = wanted;
    const bool ownFile = file == INVALID_HANDLE_VALUE || file == nullptr;
    if (ownFile && OpenForReading(owner, path, &file) != 0)
        return -1;
    LoadedFile loaded = LoadFile(file, wanted > 0);
    if (ownFile)
        FileClose(&file);
    switch (loaded.Failed) {
    case LoadStep::Done:
        break;
    case LoadStep::Memory:
        ShowOutOfMemory(owner, "ReadWholeFileMB");
        return -1;
    default:
        ShowReadFailure(owner, path);
        return -1;
    }
    std::string& bytes = loaded.Bytes;
    if (wanted > 0) {
        // A file of two bytes or fewer has no room for a mark: it is taken
        // as a single-byte text, never as the raw bytes of a UTF-16 one.
        found = loaded.Found == Mark::Utf16  ? TextFormUtf16
                : loaded.Found == Mark::Utf8 ? TextFormUtf8
                                             : TextFormAnsi;
    }
    if (foundForm != nullptr)
        *foundForm = found;
    // A text with a UTF-8 mark keeps its trailing Ctrl-Z here, whereas ReadWholeFileDetect cuts
    // it.
    if (found == TextFormAnsi)
        CutCtrlZ(bytes);
    try {
        // The result goes directly into the heap buffer, and the units are counted on the way, so
        // this branch returns by itself.
        if (wanted == TextFormUtf16 && found != wanted) {
            size_t units = 0;
            *text = HeapWideText(found, bytes, &units);
            if (*text == nullptr)
                throw std::bad_alloc();
            return static_cast<int>(units);
        }
        if (wanted > 0 && found != wanted)
            bytes = ConvertFileText(found, wanted, bytes, CP_ACP);
        else if (wanted == TextFormUtf16)
            CompleteUtf16(bytes);
        *text = HeapText(bytes);
        if (*text == nullptr)
            throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
        FreeWholeFile(text);
        ShowOutOfMemory(owner, "ReadWholeFileMB");
        return -1;
    }
    return UnitsOf(wanted, bytes.size());
}

int SmallFileRead(HWND owner, const char* path, char* buffer, int size) {
    auto fail = [&](const char* what) {
        const std::string text = std::string(what) + " " + (path != nullptr ? path : "");
        HostMessageBox(owner, text.c_str(), "TAVIR file error", MB_OK | MB_ICONWARNING);
        return -1;
    };
    HGLOBAL block = nullptr;
    int found = 0;
    // Wanted 0 reads the bytes unchanged, so a mark or a trailing Ctrl-Z ends up in the buffer.
    const int count =
        ReadWholeFile(owner, path, 0, 0, &found, INVALID_HANDLE_VALUE, &block, nullptr);
    // An empty file is refused like an unreadable one. A failed read also leaves a small block,
    // which must be freed.
    if (count <= 0) {
        if (block != nullptr)
            GlobalFree(block);
        return fail(BoxUnableToRead);
    }
    // Equality is refused too, so at least one zero byte follows the contents: a buffer of 80
    // takes up to 79 bytes.
    if (count >= size) {
        GlobalFree(block);
        return fail(BoxContentsTooLarge);
    }
    const void* contents = GlobalLock(block);
    if (contents == nullptr) {
        GlobalFree(block);
        return fail(BoxUnableToLock);
    }
    std::memset(buffer, 0, size);
    std::memcpy(buffer, contents, count);
    GlobalUnlock(block);
    GlobalFree(block);
    return 0;
}

int CreateTextFile(HWND owner, const char* path, int form, DWORD shareMode, HANDLE* file) {
    // CREATE_ALWAYS empties an existing file as soon as the open succeeds, before anything is
    // written.
    for (;;) {
        *file = FileOpen(path, GENERIC_READ | GENERIC_WRITE, shareMode, CREATE_ALWAYS, nullptr);
        if (*file != INVALID_HANDLE_VALUE)
            break;
        if (ShowMessageSystemError(owner, MsgFileWriteFailed, path,
                                   MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
            return -1;
    }
    const char* mark = TextFormMark(form);
    // The mark can be measured with strlen because neither FF FE nor EF BB BF contains a zero
    // byte.
    if (mark[0] != '\0' && WriteWithRetry(owner, *file, path, mark, std::strlen(mark)) != 0) {
        // After -1 the caller has no open handle to look after.
        FileClose(file);
        return -1;
    }
    return 0;
}

int WriteTextConverted(HWND owner, HANDLE file, const char* path, int textForm, int fileForm,
                       const void* text, int length) {
    std::string bytes;
    try {
        bytes = FileBytesOf(textForm, fileForm, text, length);
    } catch (const std::bad_alloc&) {
        // Returns without a box, unlike a failed write, which WriteWithRetry reports.
        return -1;
    }
    return WriteWithRetry(owner, file, path, bytes.data(), bytes.size());
}

int WriteWholeFile(HWND owner, const char* path, int textForm, const void* text, int length,
                   int fileForm) {
    // Gives the boxes a parent window when the caller names none.
    if (owner == nullptr)
        owner = GetFocus();
    HANDLE file;
    // Share mode 0 keeps others from opening the file until it is complete.
    if (CreateTextFile(owner, path, fileForm, 0, &file) != 0)
        return -1;
    if (WriteTextConverted(owner, file, path, textForm, fileForm, text, length) != 0) {
        FileClose(&file);
        return -1;
    }
    // Retry repeats just the truncation and the flush; the text is already written and the
    // position stands at its end.
    for (;;) {
        FileStatus status = FileTruncateHere(file);
        if (status.Ok())
            status = FileFlush(file);
        if (status.Ok())
            break;
        if (ShowMessageSystemError(owner, MsgFileWriteFailed, path,
                                   MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY) {
            FileClose(&file);
            return -1;
        }
    }
    // The handle is given up at this point, so the box offers no Retry.
    if (!FileClose(&file).Ok()) {
        ShowMessageSystemError(owner, MsgFileWriteFailed, path, MB_OK | MB_ICONWARNING);
        return -1;
    }
    return 0;
}

int WriteTextStream(HWND owner, FILE* stream, const char* path, int textForm, int fileForm,
                    const void* text) {
    std::string bytes;
    try {
        // The length comes from the terminator, which is two zero bytes for UTF-16 and one for the
        // other forms.
        const size_t length = textForm == TextFormUtf16
                                  ? std::wcslen(static_cast<const wchar_t*>(text))
                                  : std::strlen(static_cast<const char*>(text));
        bytes = FileBytesOf(textForm, fileForm, text, static_cast<int>(length));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    size_t done = 0;
    for (;;) {
        // Cleared so that an ENOSPC left by an earlier call is not taken for the cause of this
        // failure.
        errno = 0;
        // Adds up what the stream accepted, so Retry goes on with the remaining bytes instead of
        // starting over as WriteWithRetry does. If just the flush failed, the next round writes
        // nothing and flushes again.
        done += std::fwrite(bytes.data() + done, 1, bytes.size() - done, stream);
        if (done == bytes.size() && std::fflush(stream) == 0)
            return 0;
        // The C library reports through errno, so the cause is translated into a Windows error for
        // the system-error box.
        SetLastError(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
        std::clearerr(stream);
        if (ShowMessageSystemError(owner, MsgFileWriteFailed, path,
                                   MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
            return -1;
    }
}
