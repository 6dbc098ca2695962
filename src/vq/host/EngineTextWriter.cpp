// EngineTextWriter: the one writer of engine text files, straight to the file
// or gathered in blocks.  Short texts, the common case, are converted in
// fixed buffers on the stack; only long texts (whole table pages, large
// syntax files) pay for a heap block.
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "vq/host/EngineFiles.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunMessages.h"
#include "core/ByteFind.h"
#include "core/FileLayer.h"
#include "core/MessageBox.h"
#include "core/EngineCatalogues.h"

namespace {
// Rooms are counted in elements, not bytes. ConvertText keeps one buffer of each kind on its
// stack, so with two-byte wide characters one call takes 5,000 + 4,999 + 2,500 = 12,499 bytes
// there; larger rooms raise that for each write.
constexpr int WideRoom = 2500;
constexpr int Utf8Room = 4999;
constexpr int AnsiRoom = 2500;

// A conversion target: the fixed buffer when the result fits, else a heap
// block released with the object.
template <typename T> class Staging {
  public:
    Staging(T* fixed, int room) : fixed_(fixed), room_(room) {}
    ~Staging() { std::free(heap_); }
    // Two copies would free the same heap block twice, so copying is ruled out.
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    // Space for count elements, or null when the heap has none.
    T* Take(int count) {
        // A result that fills the room exactly still uses the fixed buffer. No place is kept for a
        // terminator, because the converted texts are passed on with their counts.
        if (count <= room_)
            return fixed_;
        // The heap pointer is simply overwritten, so Take may be called once per object; a second
        // long request would lose the first block. Decode and Encode each call it once, and
        // ConvertText uses each staging for one conversion.
        heap_ = static_cast<T*>(std::malloc(static_cast<size_t>(count) * sizeof(T)));
        return heap_;
    }

  private:
    T* fixed_;
    int room_;
    T* heap_ = nullptr;
};

// Without an engine state there is no box to show, but the result is -1 either way, so callers can
// return it directly.
int NoMemory(vqvars* vq, const char* fileName) {
    if (vq != nullptr)
        EngineErrorBox(vq, VqUnableAllocateResourceCloseAll, fileName);
    return -1;
}

// Decodes count bytes of code page cp into UTF-16 held by the staging.
wchar_t* Decode(UINT cp, const char* text, int count, Staging<wchar_t>& staging, int* units) {
    *units = count > 0 ? MultiByteToWideChar(cp, 0, text, count, nullptr, 0) : 0;
    // At least one element is asked for, so an empty text still yields a usable pointer and null
    // means that memory ran out.
    wchar_t* wide = staging.Take(*units > 0 ? *units : 1);
    if (wide != nullptr && *units > 0)
        MultiByteToWideChar(cp, 0, text, count, wide, *units);
    return wide;
}

// Works in two passes like Decode, first asking the system for the size and then converting into
// the staging. Null again means lack of memory; an empty text gives a pointer and 0 bytes.
char* Encode(UINT cp, const wchar_t* text, int count, Staging<char>& staging, int* bytes) {
    // Plain ASCII is the same bytes in UTF-8: narrowed here, without the
    // two passes of the system's conversion.
    if (cp == CP_UTF8 && count > 0 && IsAsciiText(text, static_cast<size_t>(count))) {
        // Each ASCII unit becomes exactly one byte, so the count of units is also the count of
        // bytes and no sizing call is needed.
        char* out = staging.Take(count);
        if (out != nullptr)
            for (int i = 0; i < count; ++i)
                out[i] = static_cast<char>(text[i]);
        *bytes = count;
        return out;
    }
    *bytes = count > 0 ? WideCharToMultiByte(cp, 0, text, count, nullptr, 0, nullptr, nullptr) : 0;
    char* out = staging.Take(*bytes > 0 ? *bytes : 1);
    if (out != nullptr && *bytes > 0)
        WideCharToMultiByte(cp, 0, text, count, out, *bytes, nullptr, nullptr);
    return out;
}

// Repeats the write for as long as the failure report is answered with IDRETRY. The result is 0
// once the bytes are written and -1 after another answer.
int WriteWithRetry(vqvars* vq, HANDLE file, const char* fileName, const void* bytes, DWORD size) {
    // The log is recognised by its handle, not by its name, and this comparison settles the last
    // argument of the failure report.
    const bool isLogFile = vq != nullptr && file == vq->logFile;
    for (;;) {
        if (FileWriteAll(file, bytes, size).Ok())
            return 0;
        if (EngineFileFailure(vq, VqUnableWriteFollowingFileReason, "File Error", fileName,
                              !isLogFile) != IDRETRY)
            return -1;
    }
}

// Converts the text from its form to the file's form and hands the bytes to
// `pass` (0 or -1); 0 with nothing to pass, -1 when memory ran out.
template <typename Pass>
int ConvertText(vqvars* vq, HANDLE file, const char* fileName, int sourceForm, int destinationForm,
                const void* text, int length, Pass&& pass) {
    // A source form outside 1 to 3 counts as nothing to write: the caller gets 0 and pass is not
    // called.
    if (sourceForm < TextAnsi || sourceForm > TextUtf8)
        return 0;
    // A length of -1 stands for a terminated text and is measured without its terminator, in units
    // for UTF-16 and in bytes otherwise. Other negative lengths become an empty text.
    if (length == -1) {
        length = sourceForm == TextUtf16
                     ? static_cast<int>(std::wcslen(static_cast<const wchar_t*>(text)))
                     : static_cast<int>(std::strlen(static_cast<const char*>(text)));
    }
    if (length < 0)
        length = 0;

    wchar_t wideFixed[WideRoom];
    char utf8Fixed[Utf8Room];
    char ansiFixed[AnsiRoom];
    Staging<wchar_t> wideStage(wideFixed, WideRoom);
    Staging<char> utf8Stage(utf8Fixed, Utf8Room);
    Staging<char> ansiStage(ansiFixed, AnsiRoom);

    // Both pointers view the same text; which one is read depends on sourceForm.
    const char* bytes = static_cast<const char*>(text);
    const wchar_t* units = static_cast<const wchar_t*>(text);
    const void* out = nullptr;
    int outBytes = 0;

    if (sourceForm == TextAnsi || sourceForm == TextUtf8) {
        const UINT cp = sourceForm == TextAnsi ? CP_ACP : CP_UTF8;
        // Equal forms are passed on without a copy. An ANSI text with an unknown destination form
        // also goes out unchanged, whereas UTF-8 and UTF-16 texts with an unknown destination are
        // dropped with result 0.
        if (destinationForm == sourceForm ||
            (sourceForm == TextAnsi && destinationForm != TextUtf16 &&
             destinationForm != TextUtf8)) {
            out = bytes;
            outBytes = length;
        } else if (sourceForm == TextUtf8 && destinationForm != TextAnsi &&
                   destinationForm != TextUtf16) {
            return 0;
        } else {
            int wideCount = 0;
            // UTF-16 is the middle step between the two byte forms, so ANSI to UTF-8 uses two
            // stagings, wideStage here and utf8Stage below.
            wchar_t* wide = Decode(cp, bytes, length, wideStage, &wideCount);
            if (wide == nullptr) {
                if (sourceForm == TextUtf8 && destinationForm == TextAnsi) {
                    // The first stage of UTF-8 to ANSI is reported as a write
                    // failure, with a plain box in interactive runs.
                    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                    EngineFileFailure(vq, VqUnableWriteFollowingFileReason, "File Error", fileName,
                                      vq == nullptr || file != vq->logFile, false);
                    return -1;
                }
                return NoMemory(vq, fileName);
            }
            if (destinationForm == TextUtf16) {
                out = wide;
                outBytes = wideCount * 2;
            } else {
                const UINT target = destinationForm == TextAnsi ? CP_ACP : CP_UTF8;
                Staging<char>& stage = destinationForm == TextAnsi ? ansiStage : utf8Stage;
                int count = 0;
                char* encoded = Encode(target, wide, wideCount, stage, &count);
                if (encoded == nullptr)
                    return NoMemory(vq, fileName);
                out = encoded;
                outBytes = count;
            }
        }
    } else { // UTF-16 source
        if (destinationForm == TextUtf16) {
            out = units;
            outBytes = length * 2;
        } else if (destinationForm == TextAnsi || destinationForm == TextUtf8) {
            const UINT target = destinationForm == TextAnsi ? CP_ACP : CP_UTF8;
            Staging<char>& stage = destinationForm == TextAnsi ? ansiStage : utf8Stage;
            int count = 0;
            char* encoded = Encode(target, units, length, stage, &count);
            if (encoded == nullptr)
                return NoMemory(vq, fileName);
            out = encoded;
            outBytes = count;
        } else {
            return 0;
        }
    }
    if (outBytes <= 0)
        return 0;
    // The bytes may lie in the stagings above, which end with this function, so pass has to write
    // or copy them before it returns.
    return pass(out, static_cast<DWORD>(outBytes));
}
} // namespace

int EngineWriteText(vqvars* vq, HANDLE file, const char* fileName, int sourceForm,
                    int destinationForm, const void* text, int length) {
    return ConvertText(vq, file, fileName, sourceForm, destinationForm, text, length,
                       [&](const void* bytes, DWORD size) {
                           return WriteWithRetry(vq, file, fileName, bytes, size);
                       });
}

// Last resort for a file that was not closed: the gathered text is written once, without a retry
// box, and the result is not reported. A caller that needs to know the outcome has to call Close.
EngineTextFile::~EngineTextFile() {
    if (!IsOpen())
        return;
    if (!gathered_.empty())
        FileWriteAll(handle_, gathered_.data(), static_cast<DWORD>(gathered_.size()));
    FileClose(&handle_);
}

int EngineTextFile::Create(vqvars* vq, const char* path, int textForm, DWORD share) {
    // Text left over from an earlier file must not end up at the start of the new one.
    gathered_.clear();
    return EngineCreateFile(vq, path, textForm, share, &handle_);
}

int EngineTextFile::Write(vqvars* vq, const char* fileName, int sourceForm, int destinationForm,
                          const void* text, int length) {
    return ConvertText(vq, handle_, fileName, sourceForm, destinationForm, text, length,
                       [&](const void* bytes, DWORD size) {
                           gathered_.append(static_cast<const char*>(bytes), size);
                           // A write failure shows up in the call that brings the gathered text to
                           // BlockBytes, or later in Flush or Close, so a result of 0 does not yet
                           // mean that the text is in the file.
                           return gathered_.size() >= BlockBytes ? Flush(vq, fileName) : 0;
                       });
}

int EngineTextFile::Flush(vqvars* vq, const char* fileName) {
    if (gathered_.empty())
        return 0;
    const int result = WriteWithRetry(vq, handle_, fileName, gathered_.data(),
                                      static_cast<DWORD>(gathered_.size()));
    // The text is dropped even when the write failed. If it stayed, the following Close would try
    // the same bytes again and ask the user a second time.
    gathered_.clear();
    return result;
}

int EngineTextFile::Close(vqvars* vq, const char* fileName) {
    if (!IsOpen())
        return 0;
    // The gathered text needs the open handle, so it goes out first. The handle is then closed
    // whether or not that worked, and the caller gets the result of the flush; a file already
    // closed gives 0.
    const int result = Flush(vq, fileName);
    FileClose(&handle_);
    return result;
}
