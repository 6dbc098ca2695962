// EngineFiles: opening, creating and reading the engine's text files, the
// file failure report they share, and the small text services built on them.
#include "vq/host/EngineFiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"
#include "core/Encodings.h"
#include "core/FileLayer.h"
#include "core/MessageBox.h"
#include "core/EngineCatalogues.h"

namespace {
void LogWide(vqvars* vq, const std::wstring& text, bool toFile) {
    if (toFile)
        RunLogAdd(vq, LogError, text.c_str());
    else
        RunLogAddNotToFile(vq, LogError, text.c_str());
}

// File names follow the engine's text setting; without an engine state they are read as ANSI.
std::wstring EngineWide(const vqvars* vq, const char* text) {
    const int length = static_cast<int>(std::strlen(text));
    return vq != nullptr && vq->unicodeText ? Utf8ToWide(text, length) : AnsiToWide(text, length);
}

// One opening step with its failure report, repeated while Retry is chosen.
template <typename Open>
int OpenWithReport(vqvars* vq, const char* path, unsigned m, const char* word, HANDLE* handle,
                   Open open) {
    // The failure report takes its reason from GetLastError, so nothing that may change the last
    // error belongs between the failed open and the report. In a batch run the report answers
    // IDCANCEL, which ends the loop after the first attempt.
    for (;;) {
        FileStatus status;
        *handle = open(&status);
        if (*handle != INVALID_HANDLE_VALUE)
            return 0;
        if (EngineFileFailure(vq, m, word, path) != IDRETRY)
            return -1;
    }
}

// Gives -1 for a failed query, so that callers can tell it from the 0 of an empty file.
int64_t SizeOf(HANDLE file) {
    int64_t size = 0;
    if (!FileSize(file, &size).Ok())
        return -1;
    return size;
}
} // namespace

int EngineFileFailure(vqvars* vq, unsigned m, const char* captionWord, const char* fileName,
                      bool toLogFile, bool ask) {
    // Saved before anything else, since loading texts and writing the log can change the last
    // error; it is set again just before the box.
    const DWORD error = GetLastError();
    char reason[501];
    SystemErrorText(reason, sizeof reason);
    LogWide(vq, AnsiToWide(reason, std::strlen(reason)), toLogFile);

    char vqText[512];
    LoadVQErrorText(vq != nullptr ? vq->programInstance : nullptr, m, vqText, sizeof vqText);
    LogWide(vq, AnsiToWide(vqText, std::strlen(vqText)), toLogFile);

    std::string message = reason;
    message += "\r\n";
    message += vqText;
    if (fileName != nullptr && fileName[0] != '\0') {
        LogWide(vq, EngineWide(vq, fileName), toLogFile);
        message += "\r\n";
        // The box shows at most 260 bytes of the name, while the log line above gets it whole.
        message.append(fileName, strnlen(fileName, 260));
    }
    char caption[128];
    EngineCaption(vq, captionWord, m, caption, sizeof caption);
    LogWide(vq, AnsiToWide(caption, std::strlen(caption)), toLogFile);

    // The log lines are all written by now, so a batch run leaves the same record as an
    // interactive one. A missing engine state counts as interactive.
    if (vq != nullptr && vq->runMode > 0)
        return IDCANCEL;
    SetLastError(error);
    if (!ask) {
        HostMessageBox(EngineOwner(vq), message.c_str(), caption, MB_OK | MB_ICONWARNING);
        return IDCANCEL;
    }
    return HostMessageBox(EngineOwner(vq), message.c_str(), caption,
                          MB_RETRYCANCEL | MB_ICONWARNING);
}

// Writes the mark at the current file position, so the file must be freshly created or empty. A
// form other than UTF-16 and UTF-8 has no mark and succeeds without a write. When the user gives
// up, the handle is closed here, and the caller must not go on to use it.
int WriteByteOrderMark(vqvars* vq, const char* path, int textForm, HANDLE* handle) {
    static const unsigned char Utf16Mark[] = {0xFF, 0xFE};
    static const unsigned char Utf8Mark[] = {0xEF, 0xBB, 0xBF};
    const void* mark;
    DWORD size;
    if (textForm == TextUtf16) {
        mark = Utf16Mark;
        size = sizeof Utf16Mark;
    } else if (textForm == TextUtf8) {
        mark = Utf8Mark;
        size = sizeof Utf8Mark;
    } else {
        return 0;
    }
    for (;;) {
        if (FileWriteAll(*handle, mark, size).Ok())
            return 0;
        if (EngineFileFailure(vq, VqUnableWriteFollowingFileReason, "File Error", path) != IDRETRY)
            break;
    }
    FileClose(handle);
    return -1;
}

// CREATE_ALWAYS empties a file that already exists, so the mark lands at offset 0. On -1 no open
// file is left for the caller to close, whether the opening or the mark failed.
int EngineCreateFile(vqvars* vq, const char* path, int textForm, DWORD share, HANDLE* handle) {
    if (OpenWithReport(vq, path, VqUnableWriteFollowingFileReason, "File Error", handle,
                       [&](FileStatus* status) {
                           return FileOpen(path, GENERIC_READ | GENERIC_WRITE, share, CREATE_ALWAYS,
                                           status);
                       }) != 0)
        return -1;
    return WriteByteOrderMark(vq, path, textForm, handle);
}

int EngineAppendFile(vqvars* vq, const char* path, int textForm, DWORD share, HANDLE* handle) {
    if (OpenWithReport(vq, path, VqUnableWriteFollowingFileReason, "File Error", handle,
                       [&](FileStatus* status) {
                           // With append access alone the system puts each write at the end of the
                           // file, so no seek is needed before writing.
                           return FileOpen(path, FILE_APPEND_DATA, share, OPEN_ALWAYS, status);
                       }) != 0)
        return -1;
    // Only an empty file gets the mark; text already there keeps its form.
    if (SizeOf(*handle) == 0)
        return WriteByteOrderMark(vq, path, textForm, handle);
    // The file also stays open without a mark when its size could not be read, as SizeOf then
    // gives -1 and not 0.
    return 0;
}

// Sharing both reading and writing lets the engine read a file that another program still holds
// open for writing, if that program shares it too.
int EngineOpenRead(vqvars* vq, const char* path, HANDLE* handle) {
    return OpenWithReport(vq, path, VqUnableReadFollowingFileReason, "File error number", handle,
                          [&](FileStatus* status) {
                              return FileOpen(path, GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                                              status);
                          });
}

// Keeps the content of an existing file and creates a missing one. A share mode of 0 keeps other
// openers out until the handle is closed.
int EngineOpenAlways(vqvars* vq, const char* path, HANDLE* handle) {
    return OpenWithReport(vq, path, VqUnableWriteFollowingFileReason, "File error number", handle,
                          [&](FileStatus* status) {
                              return FileOpen(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS,
                                              status);
                          });
}

namespace {
// The numbers appear in the run log as the file conversion code, so renumbering them changes what
// a log line means.
enum Conversion {
    NoConversion = 0,
    AnsiToUtf16 = 1,
    Utf16ToAnsi = 2,
    Utf8ToAnsi = 3,
    AnsiToUtf8 = 4,
    Utf16ToUtf8 = 5,
    Utf8ToUtf16 = 6,
};

// A heap block of the given bytes, terminated by two zero bytes.
char* BlockOf(const void* data, size_t size) {
    // Two zero bytes serve both kinds of text: the first ends a byte text, and the pair ends a
    // UTF-16 text.
    char* block = static_cast<char*>(std::malloc(size + 2));
    if (block == nullptr)
        return nullptr;
    if (size > 0)
        std::memcpy(block, data, size);
    block[size] = '\0';
    block[size + 1] = '\0';
    return block;
}
} // namespace

// Works in three stages: the first bytes decide the mark and a provisional conversion, the rest is
// read into a block and trimmed, and the block is converted if needed. An empty file returns 0
// with a null buffer, and every failure returns -1 with a null buffer. A file of nothing but
// Ctrl-Z still yields a block that the caller must free. A wanted form of 0 leaves the start
// unexamined, so a mark there stays in the text.
int EngineReadTextFile(vqvars* vq, const char* path, int wantedForm, char** buffer) {
    *buffer = nullptr;
    HANDLE file;
    if (EngineOpenRead(vq, path, &file) != 0)
        return -1;
    const int64_t size = SizeOf(file);
    // The upper limit keeps the size plus two terminator bytes within a signed 32-bit count:
    // 0x7FFFFFFD + 2 = 0x7FFFFFFF.
    if (size <= 0 || size > 0x7FFFFFFD) {
        FileClose(&file);
        return size == 0 ? 0 : -1;
    }
    int64_t skip = 0;
    int conversion = NoConversion;
    bool marked = false;
    // Small files are looked at too: a one- or two-byte text still needs its
    // conversion, and FF FE alone is an empty UTF-16 text.
    if (wantedForm != 0) {
        unsigned char head[3] = {};
        const DWORD headCount = size < 3 ? static_cast<DWORD>(size) : 3;
        if (!FileReadExact(file, head, headCount).Ok()) {
            EngineErrorBox(vq, VqUnableReadFollowingFileReason, path);
            FileClose(&file);
            return -1;
        }
        if (headCount >= 2 && head[0] == 0xFF && head[1] == 0xFE) {
            skip = 2;
            marked = true;
            conversion = wantedForm == TextAnsi   ? Utf16ToAnsi
                         : wantedForm == TextUtf8 ? Utf16ToUtf8
                                                  : NoConversion;
        } else if (headCount == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
            skip = 3;
            marked = true;
            conversion = wantedForm == TextAnsi    ? Utf8ToAnsi
                         : wantedForm == TextUtf16 ? Utf8ToUtf16
                                                   : NoConversion;
        } else {
            // Without a mark the bytes are taken as ANSI for now; the check after the read changes
            // this when they turn out to be UTF-8.
            conversion = wantedForm == TextUtf16  ? AnsiToUtf16
                         : wantedForm == TextUtf8 ? AnsiToUtf8
                                                  : NoConversion;
        }
        // The look at the head moved the file position by up to three bytes, so go back to just
        // after the mark, or to the start when there is none.
        FileSeek(file, skip, FILE_BEGIN);
    }
    const size_t rest = static_cast<size_t>(size - skip);
    char* block = static_cast<char*>(std::malloc(rest + 2));
    if (block == nullptr) {
        EngineErrorBox(vq, VqUnableAllocateResourceCloseAll, path);
        FileClose(&file);
        return -1;
    }
    if (!FileReadExact(file, block, static_cast<DWORD>(rest)).Ok()) {
        EngineErrorBox(vq, VqUnableReadFollowingFileReason, path);
        std::free(block);
        FileClose(&file);
        return -1;
    }
    FileClose(&file);
    // Trailing Ctrl-Z characters are dropped.  In UTF-16 text a Ctrl-Z is
    // the unit 1A 00; a byte 1A there is the high half of a character of
    // U+1A00-U+1AFF, which must stay whole; an odd last byte is half a
    // unit and is left out, so that the text stays whole units.
    size_t count = rest;
    // Only the FF FE mark skips two bytes. The trimming goes by the form stored in the file, not
    // by the wanted one.
    const bool utf16 = skip == 2;
    if (utf16) {
        count &= ~static_cast<size_t>(1);
        while (count >= 2 && block[count - 2] == 26 && block[count - 1] == 0)
            count -= 2;
    } else {
        while (count > 0 && block[count - 1] == 26)
            --count;
    }
    block[count] = '\0';
    block[count + 1] = '\0';

    if (wantedForm < 0) {
        *buffer = block;
        // This length is in bytes even when the file holds UTF-16.
        return static_cast<int>(count);
    }
    // Unmarked bytes that form valid UTF-8 are treated as such: C3 A9 becomes the single character
    // U+00E9, while a lone E9 fails the check and goes through the active code page. Plain ASCII
    // passes too, and for a wanted UTF-8 text it then needs no conversion. When ANSI is wanted,
    // unmarked bytes are returned unchanged.
    if (!marked && (conversion == AnsiToUtf16 || conversion == AnsiToUtf8) &&
        IsValidUTF8(block, count))
        conversion = conversion == AnsiToUtf16 ? Utf8ToUtf16 : NoConversion;
    if (conversion == NoConversion) {
        *buffer = block;
        // The terminator is not counted here, unlike in a converted text: a marked UTF-16 file
        // holding "ab" gives 2 when UTF-16 is wanted, but an unmarked byte file holding "ab" gives
        // 3.
        return static_cast<int>(wantedForm == TextUtf16 ? count / 2 : count);
    }
    if (vq != nullptr && vq->flushLogOnError > 0)
        RunLogNumber(vq, LogDetail, "File conversion code", conversion);

    // The whole text is converted with its terminator, which the returned
    // length counts.
    char* converted = nullptr;
    int length = 0;
    const int terminatedBytes = static_cast<int>(count) + 1;
    switch (conversion) {
    case AnsiToUtf16:
    case Utf8ToUtf16: {
        std::wstring wide = conversion == AnsiToUtf16 ? AnsiToWide(block, terminatedBytes)
                                                      : Utf8ToWide(block, terminatedBytes);
        converted = BlockOf(wide.data(), wide.size() * 2);
        length = static_cast<int>(wide.size());
        break;
    }
    case Utf16ToAnsi:
    case Utf16ToUtf8: {
        const auto* units = reinterpret_cast<const wchar_t*>(block);
        // Six bytes of text make 3 + 1 units; the last unit is the pair of zero bytes set above,
        // so both of them are needed.
        const int unitCount = static_cast<int>(count / 2) + 1;
        std::string bytes =
            conversion == Utf16ToAnsi ? WideToAnsi(units, unitCount) : WideToUtf8(units, unitCount);
        converted = BlockOf(bytes.data(), bytes.size());
        length = static_cast<int>(bytes.size());
        break;
    }
    default: { // through UTF-16
        std::wstring wide = conversion == Utf8ToAnsi ? Utf8ToWide(block, terminatedBytes)
                                                     : AnsiToWide(block, terminatedBytes);
        std::string bytes = conversion == Utf8ToAnsi ? WideToAnsi(wide.data(), wide.size())
                                                     : WideToUtf8(wide.data(), wide.size());
        converted = BlockOf(bytes.data(), bytes.size());
        length = static_cast<int>(bytes.size());
        break;
    }
    }
    std::free(block);
    if (converted == nullptr) {
        EngineErrorBox(vq, VqUnableAllocateResourceCloseAll, path);
        return -1;
    }
    *buffer = converted;
    return length;
}

// Walks back from the end a block at a time and stops at the first unit that is text. In one-byte
// units, the bytes 61 62 00 00 1A end at offset 2: the Ctrl-Z goes, then both zeros. The bytes 61
// 1A 00 end at 2 as well, because a Ctrl-Z in front of a zero counts as text. The range must hold
// whole units.
int64_t TextEnd(HANDLE file, int64_t start, int64_t end, int unit) {
    constexpr char CtrlZ = 26;
    char tail[4096];
    bool zeros = false; // past the Ctrl-Z characters
    int64_t at = end;
    while (at > start) {
        // The block size is even, so the two bytes of a UTF-16 unit never fall into different
        // blocks.
        const int64_t take = std::min<int64_t>(sizeof tail, at - start);
        if (!FileReadExactAt(file, at - take, tail, static_cast<DWORD>(take)).Ok())
            return -1;
        for (int64_t i = take; i >= unit; i -= unit) {
            const char low = tail[i - unit];
            // A UTF-16 unit stores its low byte first, and it is a Ctrl-Z or a zero only if its
            // high byte is zero; 1A 1A is a character and ends the walk.
            const bool high = unit == 1 || tail[i - 1] == 0;
            if (!zeros && low == CtrlZ && high) {
                at -= unit;
                continue;
            }
            zeros = true;
            if (low == 0 && high) {
                at -= unit;
                continue;
            }
            return at;
        }
    }
    return at;
}

// The share mode of 0 keeps others out until the text is complete. The file is closed whatever the
// result, and a failed write leaves it on disk with what was written so far.
int EngineWriteFile(vqvars* vq, const char* path, int textForm, const char* text, int length) {
    HANDLE file;
    if (EngineCreateFile(vq, path, textForm, 0, &file) != 0)
        return -1;
    int result = EngineWriteText(vq, file, path, TextAnsi, textForm, text, length);
    // Ends the file at the current position, just after the text. A failure here gives -1 without
    // a Retry.
    if (result == 0 && !FileTruncateHere(file).Ok())
        result = -1;
    // The outcome of the flush does not change the result.
    if (result == 0 && vq != nullptr && vq->flushLogOnError > 0)
        FileFlush(file);
    FileClose(&file);
    return result;
}

namespace {
// Copies the next line into a field filled up with spaces and without a terminator, then moves the
// position past it. A whole run of CR and LF is one line end, so blank lines between texts
// disappear: "ab", CR LF CR LF, "cd" at width 4 gives "ab  " with count 2 and position 6, then "cd
// " with count 2 and position 8. A line end at the very start of a text gives one empty line with
// count 0.
template <typename Char>
int NextLine(const Char* text, int end, int* position, Char* line, int width, bool narrow) {
    for (int i = 0; i < width; ++i)
        line[i] = Char(' ');
    int at = *position;
    if (at < 0 || at >= end)
        return -1;
    // The two counts differ for a line wider than the field: "abcdef" at width 4 returns 4, but
    // the scan runs on to the real line end, so the next call does not start at "ef".
    int taken = 0; // characters of the line met
    int count = 0; // of them copied, at most width
    while (at < end) {
        const Char c = text[at];
        // A zero ends the text before its stated end. A line in front of it is returned first with
        // the position left on the zero; the next call then finds nothing taken, moves to the end
        // and returns -1.
        if (c == Char(0)) {
            if (taken == 0) {
                *position = end;
                return -1;
            }
            *position = at;
            return count;
        }
        if (c == Char('\r') || c == Char('\n')) {
            while (at < end && (text[at] == Char('\r') || text[at] == Char('\n')))
                ++at;
            *position = at;
            // Line ends with nothing after them are the end of the text, not one more empty line.
            if (at >= end && taken == 0)
                return -1;
            return count;
        }
        if (count < width)
            line[count++] = c;
        ++taken;
        ++at;
    }
    *position = end;
    if (taken == 0) {
        if (narrow && width > 0)
            line[0] = Char(0);
        return -1;
    }
    return count;
}
} // namespace

// The count returned is that of the characters copied into the line, never
// more than its width, so that callers can use it as the line's length.
int NextTextLine(const char* text, int end, int* position, char* line, int width) {
    return NextLine(text, end, position, line, width, true);
}

int NextTextLineW(const wchar_t* text, int end, int* position, wchar_t* line, int width) {
    return NextLine(text, end, position, line, width, false);
}

int EngineTextToWide(const vqvars* vq, const char* text, wchar_t* buffer, int size) {
    return vq != nullptr && vq->unicodeText ? UTF8StringToWideString(text, buffer, size)
                                            : LocaleStringToWideString(text, buffer, size);
}

int EngineTextToWideN(const vqvars* vq, const char* text, int length, wchar_t* buffer, int size) {
    // The length is narrowed to 16 bits before the test, so -1 and 65535 both mean a text measured
    // up to its terminator; lengths from 0 to 32767 pass unchanged.
    length = static_cast<short>(length);
    if (length == -1)
        length = static_cast<int>(std::strlen(text));
    return vq != nullptr && vq->unicodeText ? UTF8CharsToWide(text, length, buffer, size)
                                            : LocaleCharsToWide(text, length, buffer, size);
}

// A folder counts as existing too. Any failure to read the attributes gives 0, not only a missing
// file.
int FileExists(const char* path) {
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
}

// Releases the blocks that EngineReadTextFile hands out with malloc. Clearing the caller's pointer
// makes a second call harmless.
void FreeBlock(void*, char** block) {
    if (*block != nullptr) {
        std::free(*block);
        *block = nullptr;
    }
}

// The high word comes first whatever the byte order of the machine: {0x0001, 0x86A0} is 100000.
int32_t WordsToLong(const uint16_t words[2]) {
    return static_cast<int32_t>((static_cast<uint32_t>(words[0]) << 16) | words[1]);
}

// The words hold the bits of the double from the top down, so 1.0 is {0x3FF0, 0, 0, 0}. The bits
// are moved with memcpy because reading them through a cast pointer would break the aliasing
// rules.
double WordsToDouble(const uint16_t words[4]) {
    const uint64_t bits = (static_cast<uint64_t>(words[0]) << 48) |
                          (static_cast<uint64_t>(words[1]) << 32) |
                          (static_cast<uint64_t>(words[2]) << 16) | words[3];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The reverse of WordsToLong; going through unsigned keeps the shift well defined for negative
// values: -2 becomes {0xFFFF, 0xFFFE}.
void LongToWords(uint16_t words[2], int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    words[0] = static_cast<uint16_t>(bits >> 16);
    words[1] = static_cast<uint16_t>(bits);
}

void DoubleToWords(uint16_t words[4], double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // The shifts run 48, 32, 16, 0, which puts the sign and exponent into the first word as
    // WordsToDouble expects.
    for (int i = 0; i < 4; ++i)
        words[i] = static_cast<uint16_t>(bits >> (48 - 16 * i));
}

// Turns 0x00012345 into 0x23450001; a second call restores the value.
int32_t SwapWordHalves(int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    return static_cast<int32_t>((bits << 16) | (bits >> 16));
}

// Gives 0 to 255, and 0 for an empty text. The order of the characters does not matter: "AB" and
// "BA" both give 0x41 ^ 0x42 = 3.
int XorString(const char* text) {
    unsigned char result = 0;
    for (; *text != '\0'; ++text)
        result ^= static_cast<unsigned char>(*text);
    return result;
}
