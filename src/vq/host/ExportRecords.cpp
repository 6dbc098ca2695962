// The data pass of an export: every record of the intermediate data file
// read through one buffer, expanded by UnpackDataRecord and written as one
// output record (fixed columns, 80-column cards or delimited fields), or,
// in a measuring pass, only measured.  Each field builds its own characters
// in a work area sized for the longest field; output goes through the
// job's 64 KB buffer, never a file call per line, and nothing is allocated
// per record.
#include <algorithm>
#include <charconv>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/ByteFind.h"
#include "core/FileLayer.h"
#include "core/Messages.h"
#include "core/NumberTexts.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/ExportJob.h"
#include "vq/host/IdfCodec.h"
#include "vq/host/RunMessages.h"

namespace {
constexpr int ReadChunkBytes = 1 << 20;
constexpr int TextValueLimit = 6001; // bytes of a delimited text value

HGLOBAL AllocLocked(size_t bytes, void** pointer) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    *pointer = block != nullptr ? GlobalLock(block) : nullptr;
    if (*pointer == nullptr && block != nullptr) {
        GlobalFree(block);
        block = nullptr;
    }
    return block;
}

void Release(HGLOBAL* block) {
    if (*block != nullptr) {
        GlobalUnlock(*block);
        GlobalFree(*block);
        *block = nullptr;
    }
}

const char* IdfPath() {
    vqvars* vq = TheEngine();
    return vq->runFilePath[RunFileIdf - 1];
}

// The IDF read from byte 200 through one chunk buffer.
class IdfReader {
  public:
    // The buffer is left unset: a read fills what is taken from it, and
    // pages the file never reaches are not touched.
    explicit IdfReader(HANDLE file) : file_(file), buffer_(new char[ReadChunkBytes]) {}
    // Exactly `size` bytes; false on a short or failed read.
    bool Read(void* out, size_t size) {
        char* to = static_cast<char*>(out);
        while (size > 0) {
            if (at_ == end_ && !Fill())
                return false;
            const size_t take = std::min(size, end_ - at_);
            std::memcpy(to, buffer_.get() + at_, take);
            at_ += take;
            to += take;
            size -= take;
        }
        return true;
    }

  private:
    bool Fill() {
        DWORD got = 0;
        if (!FileReadAt(file_, position_, buffer_.get(), static_cast<DWORD>(ReadChunkBytes), &got)
                 .Ok() ||
            got == 0) {
            if (GetLastError() == 0)
                SetLastError(ERROR_HANDLE_EOF);
            return false;
        }
        position_ += got;
        at_ = 0;
        end_ = got;
        return true;
    }
    HANDLE file_;
    std::unique_ptr<char[]> buffer_;
    int64_t position_ = IdfHeaderBytes;
    size_t at_ = 0, end_ = 0;
};

// The words of a field's value.
inline uint16_t Word(const int16_t* record, int index) {
    return static_cast<uint16_t>(record[index]);
}

inline bool CodePresent(const int16_t* record, const ExportField& f, int code) {
    const int bit = f.firstBit + code - 1;
    return (Word(record, f.wordPosition - 1 + bit / 16) & (0x8000u >> (bit % 16))) != 0;
}

// True when any code of a multi-coded field is present.
inline bool AnyCode(const int16_t* record, const ExportField& f) {
    const int codes = f.bitCount;
    if (f.firstBit + codes <= 16 && codes > 0) {
        const uint32_t mask = ((1u << codes) - 1) << (16 - f.firstBit - codes);
        return (Word(record, f.wordPosition - 1) & mask) != 0;
    }
    for (int c = 1; c <= codes; ++c)
        if (CodePresent(record, f, c))
            return true;
    return false;
}

int SingleCode(const int16_t* record, const ExportField& f) {
    const int bits = f.bitCount;
    if (bits < 1)
        return 0;
    if (f.firstBit + bits <= 16)
        return static_cast<int>((Word(record, f.wordPosition - 1) >> (16 - f.firstBit - bits)) &
                                ((1u << bits) - 1));
    uint32_t value = 0;
    for (int k = 0; k < bits; ++k) {
        const int bit = f.firstBit + k;
        value = (value << 1) |
                ((Word(record, f.wordPosition - 1 + bit / 16) >> (15 - bit % 16)) & 1u);
    }
    return static_cast<int>(value);
}

// The decimal digits of `value` right-aligned in `width` characters, or
// `width` '>' when they do not fit; with `bare` the blanks before them are
// left out (a delimited field drops them anyway).  out has room for 24
// characters or the width.  Returns the count of characters.
inline int Digits(int64_t value, int width, bool bare, char* out) {
    if (value >= 0 && value <= 9 && width == 1) { // most codes
        out[0] = static_cast<char>('0' + value);
        return 1;
    }
    width = std::max(width, 0);
    if (bare) {
        const int length = static_cast<int>(std::to_chars(out, out + 24, value).ptr - out);
        if (length <= width)
            return length;
        std::memset(out, '>', static_cast<size_t>(width));
        return width;
    }
    char digits[24];
    const int length = static_cast<int>(std::to_chars(digits, digits + 24, value).ptr - digits);
    if (length > width) {
        std::memset(out, '>', static_cast<size_t>(width));
        return width;
    }
    std::memset(out, ' ', static_cast<size_t>(width - length));
    std::memcpy(out + width - length, digits, static_cast<size_t>(length));
    return width;
}

struct Pass {
    ExportJob* job;
    vqvars* vq;
    bool delimited;
    bool measuring;
    bool bare;       // delimited writing: numbers without their alignment blanks
    bool spssDots;   // type 4 version 1: an empty field is "."
    bool spssJoined; // type 4 versions 2-4: an empty last field is "."
    // CSV and type 4 versions 2-4: no separator at a line's end, so a data
    // line has as many fields as the header and every reader splits it alike.
    bool noTrailingSeparator;
    bool wide;       // texts are UTF-16
    char* work;      // a field's characters
    int workSize;
    int p = 0; // delimited output position
};

// A text field's characters: quoted and cleaned when delimited, else
// `count` characters of the active code page.  Kept apart from BuildField,
// whose other kinds need no conversion buffer on the stack.
[[gnu::noinline]] int BuildTextField(const Pass& pass, const ExportField& f, const int16_t* record,
                                     char* w) {
    const int at = f.wordPosition - 1;
    const int count = std::max(f.count, 0);
    if (pass.delimited) {
        int n = 0;
        w[n++] = '"';
        int bytes = 0;
        if (pass.wide) {
            const wchar_t* text = reinterpret_cast<const wchar_t*>(record + at);
            int units = 0;
            while (units < count && text[units] != 0)
                ++units;
            bytes = units > 0 ? WideCharToMultiByte(CP_UTF8, 0, text, units, w + n, TextValueLimit,
                                                    nullptr, nullptr)
                              : 0;
        } else {
            const char* text = reinterpret_cast<const char*>(record + at);
            int length = 0;
            while (length < count && text[length] != 0)
                ++length;
            bool plain = true;
            for (int i = 0; i < length && plain; ++i)
                plain = static_cast<unsigned char>(text[i]) < 0x80;
            if (plain) {
                std::memcpy(w + n, text, static_cast<size_t>(length));
                bytes = length;
            } else {
                wchar_t wide[2048];
                const int units = MultiByteToWideChar(CP_ACP, 0, text, length, wide, 2048);
                bytes = units > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide, units, w + n,
                                                        TextValueLimit, nullptr, nullptr)
                                  : 0;
            }
        }
        for (int i = 0; i < bytes; ++i) {
            char& c = w[n + i];
            if (c == '"' || (pass.job->exportType == ExportSas && c == pass.job->separator))
                c = ' ';
        }
        while (bytes > 0 && (w[n + bytes - 1] == ' ' || w[n + bytes - 1] == '\0'))
            --bytes;
        n += bytes;
        w[n++] = '"';
        return n;
    }
    // Fixed columns: count characters of the active code page.
    if (pass.wide) {
        const wchar_t* text = reinterpret_cast<const wchar_t*>(record + at);
        int units = 0;
        while (units < count && text[units] != 0)
            ++units;
        int got = units > 0 ? WideCharToMultiByte(CP_ACP, 0, text, units, w, pass.workSize,
                                                  nullptr, nullptr)
                            : 0;
        got = std::min(got, count);
        std::memset(w + got, ' ', static_cast<size_t>(count - got));
    } else {
        const char* text = reinterpret_cast<const char*>(record + at);
        int length = 0;
        while (length < count && text[length] != 0)
            ++length;
        std::memcpy(w, text, static_cast<size_t>(length));
        std::memset(w + length, ' ', static_cast<size_t>(count - length));
    }
    return count;
}

// The characters of one field into w (room for the work area's size);
// returns their count (0: nothing, the field is blank).  While measuring
// only the measures change.  Inlined into the record loops, which call it
// for every field of every record.
[[gnu::always_inline]] inline int BuildField(Pass& pass, ExportField& f, const int16_t* record,
                                             char* w) {
    const int width = f.width;
    const int at = f.wordPosition - 1;
    switch (f.kind) {
    case ValueSingle: {
        if (pass.measuring)
            return 0;
        const int code = SingleCode(record, f);
        if (code == 0)
            return 0;
        return Digits(code, width, pass.bare, w);
    }
    case ValueMulti:
    case KindSpread: {
        const int codes = f.bitCount;
        if (pass.measuring) {
            if (f.slot <= 1) {
                int present = 0;
                for (int c = 1; c <= codes; ++c)
                    present += CodePresent(record, f, c) ? 1 : 0;
                f.repeats = std::max(f.repeats, present);
            }
            return 0;
        }
        if (!f.wholeVariable && f.kind == ValueMulti) {
            if (!AnyCode(record, f))
                return 0;
            w[0] = CodePresent(record, f, f.slot) ? '1' : '0';
            return 1;
        }
        if (!f.wholeVariable) { // one slot of a spread variable
            int seen = 0;
            for (int c = 1; c <= codes; ++c) {
                if (CodePresent(record, f, c) && ++seen == f.slot)
                    return Digits(c, width, pass.bare, w);
            }
            return 0;
        }
        int n = 0;
        if (!AnyCode(record, f))
            return 0;
        if (pass.delimited)
            w[n++] = '"';
        if (f.kind == ValueMulti) {
            for (int c = 1; c <= codes; ++c)
                w[n++] = CodePresent(record, f, c) ? '1' : '0';
            if (pass.delimited)
                w[n++] = '~';
        } else {
            bool first = true;
            int slots = 0;
            for (int c = 1; c <= codes; ++c) {
                if (!CodePresent(record, f, c))
                    continue;
                if (!pass.delimited && ++slots > std::max(f.repeats, 1))
                    break; // a fixed field holds its slots only
                if (pass.delimited && !first)
                    w[n++] = ';';
                first = false;
                // Within the quotes each code keeps its width.
                n += Digits(c, width, false, w + n);
            }
        }
        if (pass.delimited)
            w[n++] = '"';
        return n;
    }
    case ValueReal: {
        double value;
        std::memcpy(&value, record + at, sizeof value);
        if (value == -DBL_MAX)
            return 0;
        if (pass.measuring) {
            char text[NumberTextSize];
            f.width = std::max(f.width, DoubleToTextFixed(value, f.slot, text));
            return 0;
        }
        if (pass.bare) {
            const int length = DoubleToTextFixed(value, f.slot, w);
            if (length <= width)
                return length;
        }
        DoubleToTextWidth(value, width, f.slot, w, pass.workSize);
        return width;
    }
    case ValueInteger:
    case ValueLong: {
        int64_t value;
        if (f.kind == ValueInteger) {
            int32_t v32;
            std::memcpy(&v32, record + at, sizeof v32);
            if (v32 == INT32_MIN)
                return 0;
            value = v32;
        } else {
            std::memcpy(&value, record + at, sizeof value);
            if (value == INT64_MIN)
                return 0;
        }
        if (pass.measuring) {
            char digits[24];
            const int length =
                static_cast<int>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
            f.width = std::max(f.width, length);
            return 0;
        }
        return Digits(value, width, pass.bare, w);
    }
    case ValueText:
        return pass.measuring ? 0 : BuildTextField(pass, f, record, w);
    default:
        return 0;
    }
}

// The longest text any field of the list can build.
int WorkAreaSize(const ExportJob* job) {
    int most = 64;
    for (int i = 0; i < job->fieldCount; ++i) {
        const ExportField& f = job->fields[i];
        int size = f.width + 32;
        if (f.kind == ValueText)
            size = std::max(f.count * 3, TextValueLimit) + 8;
        else if (f.wholeVariable && f.kind == KindSpread)
            size = f.bitCount * (f.width + 1) + 8;
        else if (f.wholeVariable)
            size = f.bitCount + 8;
        most = std::max(most, size);
    }
    return most;
}

int EndDelimitedLine(Pass& pass) {
    ExportJob* job = pass.job;
    char* line = job->outputLine;
    if (pass.noTrailingSeparator && pass.p > 0)
        --pass.p; // the separator before the line's end
    // Free-format readers take a line end as a blank: an empty field last on
    // the line would vanish and shift every later value, so it is written
    // as the missing-value dot.
    if (pass.spssJoined && pass.p > 0 && line[pass.p - 1] == ' ' &&
        (pass.p == 1 || line[pass.p - 2] == job->separator))
        line[pass.p - 1] = '.';
    line[pass.p++] = '\r';
    line[pass.p++] = '\n';
    const int result = ExportOutText(job, TextUtf8, line, pass.p);
    pass.p = 0;
    return result;
}
} // namespace

int UnpackDataRecord(HWND, ExportJob* job, int32_t n, int32_t recordWords) {
    if (DecodeIdfWords(job->inputWords, n, job->previousRecord, recordWords, job->expandedRecord,
                       job->idfVersion) != 0)
        return -1;
    std::memcpy(job->previousRecord, job->expandedRecord,
                sizeof(int16_t) * static_cast<size_t>(recordWords));
    return 0;
}

int ExportOutFlush(ExportJob* job) {
    if (job->outFailed)
        return -1;
    if (job->outLength == 0)
        return 0;
    vqvars* vq = TheEngine();
    const int form = job->outputTextForm;
    const int length = form == TextUtf16 ? job->outLength / 2 : job->outLength;
    const int result =
        EngineWriteText(vq, job->outputFile, job->outputPath, form, form, job->out, length);
    job->outWritten += job->outLength;
    job->outLength = 0;
    if (result != 0)
        job->outFailed = 1;
    return result;
}

int ExportOutText(ExportJob* job, int sourceForm, const char* text, int length) {
    if (job->outFailed)
        return -1;
    if (job->out == nullptr) {
        void* pointer = nullptr;
        job->outBlock = AllocLocked(ExportOutputBufferBytes, &pointer);
        job->out = static_cast<char*>(pointer);
        if (job->out == nullptr) {
            RunMessage(job->owner, MsgOutOfMemory, MB_OK | MB_ICONWARNING);
            job->outFailed = 1;
            return -1;
        }
    }
    const int target = job->outputTextForm;
    bool same = sourceForm == target;
    if (!same && target != TextUtf16) {
        // Plain ASCII is the same bytes in the ANSI and UTF-8 forms.
        same = IsAsciiBytes(text, length > 0 ? static_cast<size_t>(length) : 0);
    }
    static std::vector<wchar_t> wide;
    static std::vector<char> converted;
    const char* bytes = text;
    int count = length;
    if (!same) {
        const UINT from = sourceForm == TextUtf8 ? CP_UTF8 : CP_ACP;
        wide.resize(static_cast<size_t>(length) + 1);
        const int units = length > 0 ? MultiByteToWideChar(from, 0, text, length, wide.data(),
                                                           static_cast<int>(wide.size()))
                                     : 0;
        if (target == TextUtf16) {
            bytes = reinterpret_cast<const char*>(wide.data());
            count = units * 2;
        } else {
            const UINT to = target == TextUtf8 ? CP_UTF8 : CP_ACP;
            converted.resize(static_cast<size_t>(units) * 4 + 4);
            count = units > 0 ? WideCharToMultiByte(to, 0, wide.data(), units, converted.data(),
                                                    static_cast<int>(converted.size()), nullptr,
                                                    nullptr)
                              : 0;
            bytes = converted.data();
        }
    }
    if (job->outLength + count > ExportOutputBufferBytes && ExportOutFlush(job) != 0)
        return -1;
    if (count > ExportOutputBufferBytes) {
        vqvars* vq = TheEngine();
        const int units = target == TextUtf16 ? count / 2 : count;
        if (EngineWriteText(vq, job->outputFile, job->outputPath, target, target, bytes, units) !=
            0) {
            job->outFailed = 1;
            return -1;
        }
        job->outWritten += count;
        return 0;
    }
    std::memcpy(job->out + job->outLength, bytes, static_cast<size_t>(count));
    job->outLength += count;
    return 0;
}

int ExportDataRecords(HWND owner, ExportJob* job) {
    vqvars* vq = TheEngine();
    const int32_t L = job->idfRecordWords;
    const int32_t room = IdfStoredLimit(L) + 4;
    const size_t recordBytes = sizeof(int16_t) * (static_cast<size_t>(L) + 4);
    if (job->inputWords == nullptr) {
        void* p1 = nullptr;
        void* p2 = nullptr;
        void* p3 = nullptr;
        job->inputBlock = AllocLocked(sizeof(int16_t) * static_cast<size_t>(room), &p1);
        job->previousBlock = AllocLocked(recordBytes, &p2);
        job->expandedBlock = AllocLocked(recordBytes, &p3);
        job->inputWords = static_cast<int16_t*>(p1);
        job->previousRecord = static_cast<int16_t*>(p2);
        job->expandedRecord = static_cast<int16_t*>(p3);
        job->inputWordsRoom = room;
    }
    Pass pass{};
    pass.job = job;
    pass.vq = vq;
    pass.delimited = !job->fixedColumns;
    pass.measuring = job->measuring != 0;
    pass.bare = pass.delimited && !pass.measuring;
    pass.spssDots = job->exportType == ExportSpss && job->exportVersion == 1;
    pass.spssJoined = job->exportType == ExportSpss && job->exportVersion >= 2;
    pass.noTrailingSeparator = pass.spssJoined || job->exportType == ExportCsv;
    pass.wide = vq->unicodeText != 0;
    const int workSize = WorkAreaSize(job);
    // Measuring builds every field in the work area: the line is not used.
    const size_t lineBytes = pass.measuring ? 16
                                            : static_cast<size_t>(std::max(job->lineLength, 1)) +
                                                  3 +
                                                  (pass.delimited ? static_cast<size_t>(workSize) + 3
                                                                  : 0);
    Release(&job->outputLineBlock);
    void* line = nullptr;
    job->outputLineBlock = AllocLocked(lineBytes, &line);
    job->outputLine = static_cast<char*>(line);
    std::vector<char> work;
    if (job->inputWords == nullptr || job->previousRecord == nullptr ||
        job->expandedRecord == nullptr || job->outputLine == nullptr) {
        RunMessage(owner, MsgOutOfMemory, MB_OK | MB_ICONWARNING);
        return -1;
    }
    work.resize(static_cast<size_t>(workSize));
    pass.work = work.data();
    pass.workSize = workSize;
    std::memset(job->previousRecord, 0, recordBytes);

    IdfReader reader(vq->runFile[RunFileIdf - 1]);
    char* out = job->outputLine;
    const int lineLength = job->lineLength;
    const bool cards = job->exportType == ExportFixed80;
    ExportField* const fields = job->fields;
    const int fieldCount = job->fieldCount;
    const char blank = pass.spssDots ? '.' : ' ';
    const char separator = job->separator;
    for (int32_t r = 1; r <= job->idfRecords; ++r) {
        if (!pass.delimited && !pass.measuring)
            std::memset(out, ' ', static_cast<size_t>(lineLength));
        int32_t n = 0;
        if (!reader.Read(&n, sizeof n)) {
            RunMessageSystemError(owner, MsgFileReadFailed, IdfPath(), MB_OK | MB_ICONWARNING);
            return -1;
        }
        // A stored length the buffer cannot hold belongs to a damaged file.
        if (n < 1 || n > job->inputWordsRoom) {
            RunMessageText(owner, MsgInternalFilesNotUsable, IdfPath(), MB_OK | MB_ICONWARNING);
            return -1;
        }
        if (!reader.Read(job->inputWords, sizeof(int16_t) * static_cast<size_t>(n))) {
            RunMessageSystemError(owner, MsgFileReadFailed, IdfPath(), MB_OK | MB_ICONWARNING);
            return -1;
        }
        if (UnpackDataRecord(owner, job, n, L) != 0) {
            RunMessageText(owner, MsgInternalFilesNotUsable, IdfPath(), MB_OK | MB_ICONWARNING);
            return -1;
        }
        const int16_t* record = job->expandedRecord;
        if (cards && !pass.measuring) {
            for (int k = 1; 100 * k < lineLength; ++k) {
                char label[32];
                std::snprintf(label, sizeof label, "%05d%02d", static_cast<int>(r), k);
                std::memcpy(out + 100 * k, label, 7);
            }
        }
        if (pass.measuring) {
            for (int i = 0; i < fieldCount; ++i)
                BuildField(pass, fields[i], record, pass.work);
            continue;
        }
        if (!pass.delimited) {
            for (int i = 0; i < fieldCount; ++i) {
                const ExportField& f = fields[i];
                const int built = BuildField(pass, fields[i], record, pass.work);
                if (built > 0)
                    std::memcpy(out + f.column - 1, pass.work,
                                static_cast<size_t>(f.wholeVariable || f.kind == ValueText
                                                        ? built
                                                        : f.width));
            }
        } else {
            // The position stays in a local: the character stores below
            // could otherwise alias it and force a reload for every field.
            int p = pass.p;
            for (int i = 0; i < fieldCount; ++i) {
                ExportField& f = fields[i];
                // A line ends before a field that would reach its length, or
                // after the field is built, before one that would pass it.
                // The field is built in place: the buffer's spare room holds
                // the longest field after any position short of the length.
                if (p > 0 && p + f.width >= lineLength) {
                    pass.p = p;
                    if (EndDelimitedLine(pass) != 0)
                        return -1;
                    p = pass.p;
                }
                char* field = out + p;
                int end = BuildField(pass, f, record, field);
                int start = 0;
                while (end > 0 && field[end - 1] == ' ')
                    --end;
                while (start < end && field[start] == ' ')
                    ++start;
                const int length = end - start;
                if (p > 0 && p + length + 1 > lineLength) {
                    std::memcpy(pass.work, field + start, static_cast<size_t>(std::max(length, 0)));
                    pass.p = p;
                    if (EndDelimitedLine(pass) != 0)
                        return -1;
                    p = pass.p;
                    field = out;
                    std::memcpy(field, pass.work, static_cast<size_t>(std::max(length, 0)));
                    start = 0;
                }
                if (length > 0) {
                    if (start > 0)
                        std::memmove(field, field + start, static_cast<size_t>(length));
                    p += length;
                } else {
                    out[p++] = blank;
                }
                out[p++] = separator;
            }
            pass.p = p;
        }
        if (cards) {
            for (int k = 1; 100 * k < lineLength; ++k) {
                char* card = out + 100 * k;
                card[80] = '\r';
                card[81] = '\n';
                if (ExportOutText(job, TextAnsi, card, 82) != 0)
                    return -1;
            }
        } else if (!pass.delimited) {
            out[lineLength] = '\r';
            out[lineLength + 1] = '\n';
            if (ExportOutText(job, TextAnsi, out, lineLength + 2) != 0)
                return -1;
        } else if (pass.p > 0 && EndDelimitedLine(pass) != 0) {
            return -1;
        }
    }
    return 0;
}
