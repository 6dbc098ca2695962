// Export names and label texts: legal SPSS and SAS names, and the label
// texts of the labels file with their format codes, turned into output text
// (escapes, text-variable tags, double-byte characters).  Label words are
// read through a 64 KB buffer of the job.
#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/FileLayer.h"
#include "core/Messages.h"
#include "core/TextHelpers.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/ExportJob.h"
#include "vq/host/RunMessages.h"

namespace {
// Packs two characters into a word the way NextWord assembles file bytes, the first character in
// the low byte. WordOf("%H") is 0x4825, so a marker can be compared with a word just read.
constexpr uint16_t WordOf(const char (&two)[3]) {
    return static_cast<uint16_t>(static_cast<unsigned char>(two[0]) |
                                 (static_cast<unsigned char>(two[1]) << 8));
}

// Text-variable tags and the TSXE element each becomes, in matching order.
struct TextTag {
    // Compared without regard to case, as a prefix of the tag's text, so the order of the table
    // matters: MLW must stand before ML and MRW before MR. With ML first, "<MLW5>" would be taken
    // as ML with the value "W5".
    const char* keyword;
    const char* element; // empty: dropped in TSXE too
    int value;           // 0 none, 1 one character, 2 up to ">"
};
constexpr TextTag TextTags[] = {
    {"JL", "left_justify", 0},
    {"JC", "centre_line", 0},
    {"JR", "right_justify", 0},
    {"J+", "merge_text", 0},
    {"&PAG", "page", 0},
    {"&TID", "", 0},
    {"&DD", "day", 0},
    {"&MM", "month", 0},
    {"&YY", "year2", 0},
    {"&MONTH", "text_month", 0},
    {"&WEEKDAY", "", 0},
    {"&HH", "hour", 0},
    {"&NN", "minutes", 0},
    {"&SS", "seconds", 0},
    {"&CONTINUATION", "", 0},
    {"&TOTALCELL", "total_cell", 0},
    {"&L", "print_ch", 1},
    {"&TPID", "", 0},
    {"&PGT", "", 0},
    {"&TABLEIDENTIFICATION", "", 0},
    {"&TPHID", "", 0},
    {"MLW", "left_indent_overflow", 2},
    {"MRW", "right_indent_overflow", 2},
    {"ML", "left_indent", 2},
    {"MR", "right_indent", 2},
    {"&YEAR", "year4", 0},
    {"&TBLID", "", 0},
};

// Label characters that every output takes as they stand.
struct PlainLabelChars {
    // Left out are the characters that ExportLabelText or AppendEscapedChar treats specially,
    // control characters, which XML drops, and bytes from 0x80 up, which may begin a double-byte
    // character. A character that gains a special meaning in any output must be taken out here
    // too, or the run copy in ExportLabelText will bypass its handling.
    bool table[256] = {};
    constexpr PlainLabelChars() {
        for (int c = 32; c < 0x80; ++c)
            table[c] = c != '"' && c != '&' && c != '\'' && c != '<' && c != '>' && c != '{' &&
                       c != '`' && c != '_';
    }
    constexpr bool operator[](unsigned char c) const { return table[c]; }
};
constexpr PlainLabelChars PlainLabelChar;

bool IsXml(const ExportJob* job) {
    return job->exportType == ExportTsxe ||
           (job->exportType == ExportSss && job->exportVersion >= 3);
}

// Adds text at the terminator of out and cuts off without notice what does not fit. The buffer
// must already hold a terminated string shorter than size, because the room is worked out by
// unsigned subtraction.
void Append(char* out, int size, const char* text) {
    const size_t have = std::strlen(out);
    const size_t room = static_cast<size_t>(size) - 1 - have;
    const size_t n = std::min(room, std::strlen(text));
    std::memcpy(out + have, text, n);
    out[have + n] = '\0';
}

void WriteMapLine(ExportJob* job, const char* oldName, const char* newName) {
    // Both tests are needed: a job starts zero-filled, so its handle may be null as well as
    // INVALID_HANDLE_VALUE.
    if (job->mapFile == INVALID_HANDLE_VALUE || job->mapFile == nullptr)
        return;
    const std::string line = std::string(oldName) + " Renamed " + newName + "\r\n";
    EngineWriteText(TheEngine(), job->mapFile, job->mapPath, job->labelTextForm,
                    job->mapTextForm, line.data(), static_cast<int>(line.size()));
}

// Makes the buffer hold the word at the read position; false on a failed
// or short read.
bool FillLabelBuffer(ExportJob* job) {
    const int64_t at = job->ilfPosition - job->ilfBufferStart;
    // Both bytes of the word must lie in the window. With 65,536 bytes held, offset 65,534 is
    // still served from the buffer, while 65,535 causes a new read. A fresh job holds 0 bytes, so
    // its first word is always read from the file.
    if (at >= 0 && at + 2 <= job->ilfBufferLength)
        return true;
    DWORD got = 0;
    vqvars* vq = TheEngine();
    if (!FileReadAt(vq->runFile[RunFileIlf - 1], job->ilfPosition, job->ilfBuffer,
                    sizeof job->ilfBuffer, &got)
             .Ok() ||
        got < 2)
        return false;
    // The window now begins exactly at the read position, so the wanted word is at offset 0. It
    // can be moved backwards as well as forwards, which lets callers seek freely.
    job->ilfBufferStart = job->ilfPosition;
    job->ilfBufferLength = static_cast<int>(got);
    return true;
}

// The next 16-bit word of the labels file; false on a failed or short read.
inline bool NextWord(ExportJob* job, uint16_t* word) {
    if (!FillLabelBuffer(job))
        return false;
    const int64_t offset = job->ilfPosition - job->ilfBufferStart;
    *word = static_cast<uint16_t>(job->ilfBuffer[offset] | (job->ilfBuffer[offset + 1] << 8));
    // The position moves only after a successful read; callers that need to look ahead save it
    // first and put it back.
    job->ilfPosition += 2;
    return true;
}

// The next `words` words of the labels file as bytes in file order (to
// `out`, or dropped when it is null); false on a failed or short read.
bool NextWords(ExportJob* job, int words, char* out) {
    // Copies block by block, since a text may run across the end of the buffer. With 6 bytes left
    // and 5 words wanted, the first round takes 3 words and the next refills and takes 2. A
    // successful fill guarantees at least one word, so every round makes progress. A count of 0
    // succeeds without reading.
    while (words > 0) {
        if (!FillLabelBuffer(job))
            return false;
        const int64_t offset = job->ilfPosition - job->ilfBufferStart;
        const int held = static_cast<int>((job->ilfBufferLength - offset) / 2);
        const int take = std::min(words, held);
        if (out != nullptr) {
            std::memcpy(out, job->ilfBuffer + offset, 2 * static_cast<size_t>(take));
            out += 2 * take;
        }
        job->ilfPosition += 2 * static_cast<int64_t>(take);
        words -= take;
    }
    return true;
}

// Reports the failure and returns 0, so that ReadNextLabelText can pass the result straight on.
int LabelReadFailure(HWND owner) {
    vqvars* vq = TheEngine();
    // A read that merely comes up short may leave no error code, so end of file is set for the
    // message to report.
    if (GetLastError() == 0)
        SetLastError(ERROR_HANDLE_EOF);
    RunMessageSystemError(owner, MsgFileReadFailed, vq->runFilePath[RunFileIlf - 1],
                          MB_OK | MB_ICONWARNING);
    return 0;
}

// For words that do not come in the expected order or carry a negative length. The result is 0,
// the same value that marks the end of an entry, so a caller cannot tell the two apart by the
// result alone.
int LabelOrderFault(HWND owner, const char* entryName) {
    RunMessageText(owner, MsgEntryTextProblem, entryName, MB_OK | MB_ICONWARNING);
    return 0;
}
} // namespace

void SeekLabelText(ExportJob* job, int32_t position) {
    // The labels file does not change while an export reads it: words
    // already in the buffer are taken from there.
    job->ilfPosition = position > 0 ? position - 1 : 0;
}

// ReadNextLabelText never clears these itself: it adds to what is there. Without this call between
// items, the codes of one label would carry over to the next.
void ClearLabelFormat(ExportJob* job) {
    std::memset(job->formatCodes, 0, sizeof job->formatCodes);
    // Old parameter rows stay in the array; only the rows below this count are valid.
    job->formatParameterCount = 0;
    // The lowest double marks a value as not given, which keeps it distinct from a 0 read out of
    // the file.
    job->highValue = job->lowValue = job->scoreValue = -DBL_MAX;
}

// Checks currentName and changes it in place. A few characters are simply exchanged; a name that
// cannot be mended that way is replaced by a mark and a running number, such as "@1" for SPSS or
// "_1" for SAS, and noted in the map file. Other export types keep their names.
void LegalName(HWND, ExportJob* job) {
    const int type = job->exportType;
    if (type != ExportSpss && type != ExportSas)
        return;
    const bool spss = type == ExportSpss;
    char* name = job->currentName;
    const char mark = spss ? '@' : '_';
    bool replace = false;
    static const char* const SpssWords[] = {"all", "and", "by", "eq", "ge", "gt", "le",
                                            "lt",  "ne",  "not", "or", "to", "with"};
    if (spss) {
        for (const char* word : SpssWords)
            replace = replace || _stricmp(name, word) == 0;
    } else {
        replace = _stricmp(name, "all") == 0;
    }
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // Digits, underscores and bytes beyond ASCII all fail as a first character, since only the
    // letters A to Z in either case count here.
    if (!letter(name[0]))
        replace = true;
    const size_t length = std::strlen(name);
    // The loop starts at the second character, as the first has been tested, and ends as soon as a
    // replacement is certain.
    for (size_t i = 1; i < length && !replace; ++i) {
        char& c = name[i];
        if (spss) {
            // A dot is kept inside an SPSS name but not at its end: "a.b" stays, "ab." becomes
            // "ab#".
            if (c == '%' || c == '/' || (c == '.' && i == length - 1))
                c = '#';
        } else if (c == '%' || c == '.' || c == '/') {
            c = '_';
        }
        // Tested after the exchange above, so a "#" or "_" just put in passes. Anything else, a
        // blank for instance, condemns the whole name.
        const bool digit = c >= '0' && c <= '9';
        if (!letter(c) && !digit && std::strchr(spss ? "@._$#" : "_", c) == nullptr)
            replace = true;
    }
    // Here a multi-coded variable is split into one field per code, named with "_" and the code,
    // and these versions allow 8 characters in all. The other versions and one-column exports skip
    // the length test.
    if (!replace && job->varType == ValueMulti && !job->oneColumn &&
        ((spss && job->exportVersion <= 3) || (!spss && job->exportVersion == 1))) {
        const int codes = job->varCount;
        // The underscore plus the digits of the highest code. With 12 codes the suffix takes 3
        // characters, so a name of 5 still fits (5 + 3 = 8) and one of 6 is replaced.
        const int suffix = codes <= 9 ? 2 : codes <= 99 ? 3 : codes <= 999 ? 4 : codes <= 9999 ? 5 : 6;
        replace = static_cast<int>(length) + suffix > 8;
    }
    if (!replace)
        return;
    // The counter belongs to the job and is never reset here, so no two generated names of an
    // export are alike.
    ++job->renameCount;
    char renamed[36];
    std::snprintf(renamed, sizeof renamed, "%c%d", mark, job->renameCount);
    // Must come before the copy below, which overwrites the old name.
    WriteMapLine(job, name, renamed);
    CopyBounded(name, sizeof job->currentName, renamed);
}

// Appends one character in the form the output type requires: SPSS doubles a quotation mark,
// Triple-S before XML wraps a quotation mark or opening brace in braces, and the XML types use
// entities. For the rest the character goes out unchanged.
void AppendEscapedChar(HWND, ExportJob* job, char c, char* out, int size) {
    const unsigned char u = static_cast<unsigned char>(c);
    char one[2] = {c, '\0'};
    if (job->exportType == ExportSpss && c == '"') {
        Append(out, size, "\"\"");
    } else if (job->exportType == ExportSss && job->exportVersion <= 2 && c == '"') {
        Append(out, size, "{\"}");
    } else if (job->exportType == ExportSss && job->exportVersion <= 2 && c == '{') {
        Append(out, size, "{{}");
    } else if (IsXml(job)) {
        switch (c) {
        case '"':
            Append(out, size, "&quot;");
            return;
        case '&':
            Append(out, size, "&amp;");
            return;
        case '\'':
            Append(out, size, "&apos;");
            return;
        case '<':
            Append(out, size, "&lt;");
            return;
        case '>':
            Append(out, size, "&gt;");
            return;
        default:
            break;
        }
        // XML has no place for control characters but tab, CR and LF.
        if (u < 32 && c != '\t' && c != '\r' && c != '\n')
            return;
        // Characters beyond ASCII stay as they are: the writer of an ANSI
        // file turns each into a reference to its code point.
        Append(out, size, one);
    } else {
        Append(out, size, one);
    }
}

// Expects text to begin at a "<". Returns how many characters the tag takes up, including its ">",
// or 0 when it is no known tag, in which case the caller writes the "<" as ordinary text. For "<ML
// 12>" the result is 7, and TSXE gets "<left_indent>12</left_indent>". In other outputs out stays
// empty, so the tag vanishes.
int ConvertTextTag(HWND owner, ExportJob* job, const char* entryName, const char* text, int length,
                   char* out, int size) {
    (void)entryName;
    out[0] = '\0';
    // Every tag begins with J, M or &, blanks before it skipped.
    {
        int at = 1;
        while (at < length && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        const char first = at < length ? text[at] : '\0';
        // The null character needs its own test, because strchr finds the terminator of the search
        // string and would accept it.
        if (std::strchr("JjMm&", first) == nullptr || first == '\0')
            return 0;
    }
    // A tag ends at its first ">": only that much is compared.
    char squeezed[1001];
    const char* close = static_cast<const char*>(std::memchr(text, '>', static_cast<size_t>(length)));
    // The text is bounded by length, not by a terminator, so the copy is limited to that and to
    // the 1,000 characters that squeezed can hold.
    const int take = std::min(close != nullptr ? static_cast<int>(close - text) + 1 : length, 1000);
    std::memcpy(squeezed, text, static_cast<size_t>(take));
    squeezed[take] = '\0';
    SqueezeBlanks(squeezed);
    const TextTag* tag = nullptr;
    for (const TextTag& t : TextTags) {
        const size_t n = std::strlen(t.keyword);
        // The first character of squeezed is the "<", so the comparison begins after it. The first
        // matching row wins.
        if (_strnicmp(squeezed + 1, t.keyword, n) == 0) {
            tag = &t;
            break;
        }
    }
    if (tag == nullptr)
        return 0;
    // Step over the keyword in the text as written, blanks skipped.
    int at = 1;
    // The keyword has already matched in the squeezed copy, so characters are only counted here,
    // not compared again. This finds the place in the original text, on which the returned length
    // depends.
    for (const char* k = tag->keyword; *k != '\0';) {
        if (at >= length)
            return 0;
        if (text[at] == ' ' || text[at] == '\t') {
            ++at;
            continue;
        }
        ++at;
        ++k;
    }
    while (at < length && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    std::string value;
    if (tag->value == 1) {
        if (at >= length)
            return 0;
        // The character is taken whatever it is, even a ">": "<&L>>" yields the value ">" and a
        // length of 5.
        value = text[at++];
    } else if (tag->value == 2) {
        while (at < length && text[at] != '>') {
            // Blanks are dropped and the value stops growing at 100 characters, but the scan goes
            // on to the ">" so that the returned length stays right.
            if (text[at] != ' ' && text[at] != '\t' && value.size() < 100)
                value += text[at];
            ++at;
        }
        if (at >= length)
            return 0;
    }
    while (at < length && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    // Only the closing ">" may follow. Something like "<&PAG3>" matches the keyword but is turned
    // down here and stays text.
    if (at >= length || text[at] != '>')
        return 0;
    if (job->exportType == ExportTsxe && tag->element[0] != '\0') {
        std::string element = std::string("<") + tag->element;
        if (value.empty()) {
            element += "/>";
            Append(out, size, element.c_str());
        } else {
            element += ">";
            Append(out, size, element.c_str());
            // Values are escaped like every other text of the file.
            for (char c : value)
                AppendEscapedChar(owner, job, c, out, size);
            Append(out, size, (std::string("</") + tag->element + ">").c_str());
        }
    }
    return at + 1;
}

// Appends to what out already holds, so out must be terminated on entry. Runs of plain characters
// are copied whole; the rest pass through the tests below, whose order matters. For example
// "R`_D_x<<5" becomes "R_Dx<5", with the "<" escaped in the XML types.
void ExportLabelText(HWND owner, ExportJob* job, const char* entryName, const char* text,
                     int length, char* out, int size) {
    const bool doubleByte = TheEngine() != nullptr && TheEngine()->unicodeText == 0;
    // The end of the output is kept here, so that each character costs the
    // same however long the text is.
    size_t have = std::strlen(out);
    const size_t room = size > 0 ? static_cast<size_t>(size) - 1 : 0;
    const auto put = [&](const char* piece, size_t n) {
        // The inner minimum keeps the subtraction from wrapping when the output is already full;
        // further pieces then add nothing.
        n = std::min(n, room - std::min(room, have));
        std::memcpy(out + have, piece, n);
        have += n;
        out[have] = '\0';
    };
    const auto escaped = [&](char c) {
        // The piece is built separately so that put alone moves the end of the output. The longest
        // form, "&quot;", fits easily.
        char piece[16] = "";
        AppendEscapedChar(owner, job, c, piece, sizeof piece);
        put(piece, std::strlen(piece));
    };
    // State carried from one character to the next. The plain-run shortcut applies only when it is
    // 0, or the character after a backquote or lead byte would be taken on its own.
    int pending = 0; // 1 escaped, 2 trail byte
    for (int i = 0; i < length; ++i) {
        const char c = text[i];
        const unsigned char u = static_cast<unsigned char>(c);
        // Plain characters are the same in every output: a run of them is
        // copied at once.
        if (pending == 0 && PlainLabelChar[u]) {
            int end = i + 1;
            while (end < length && PlainLabelChar[static_cast<unsigned char>(text[end])])
                ++end;
            put(text + i, static_cast<size_t>(end - i));
            i = end - 1;
            continue;
        }
        // The character after a backquote loses its special meaning but is still escaped for the
        // output: "`_" gives an underscore and "``" a backquote.
        if (pending == 1) {
            pending = 0;
            escaped(c);
            continue;
        }
        if (pending == 2) {
            pending = 0;
            // A trail byte is copied untouched. It can have the value of a backquote, underscore
            // or brace, and treating it as one would break the double-byte character.
            put(&c, 1);
            continue;
        }
        if (doubleByte && IsDBCSLeadByte(static_cast<BYTE>(c))) {
            put(&c, 1);
            pending = 2;
            continue;
        }
        if (c == '`') {
            pending = 1;
            continue;
        }
        // A bare underscore is a mark in the label and not text, so it is dropped.
        if (c == '_')
            continue;
        // Must be tested before the tag conversion: a doubled "<" stands for one literal "<" and
        // opens no tag.
        if (c == '<' && i + 1 < length && text[i + 1] == '<') {
            escaped('<');
            ++i;
            continue;
        }
        if (c == '<') {
            char replacement[512];
            const int used = ConvertTextTag(owner, job, entryName, text + i, length - i,
                                            replacement, sizeof replacement);
            if (used > 0) {
                put(replacement, std::strlen(replacement));
                // One less than the length used, because the loop adds the last step. A tag of 7
                // characters at position 10 moves i to 16, and the next round starts at 17.
                i += used - 1;
                continue;
            }
        }
        if (c == '\'' && i + 1 < length && text[i + 1] == '\'') {
            escaped('\'');
            ++i;
            continue;
        }
        escaped(c);
    }
}

// Reads one item: any control blocks, whose codes go into the job, then one text, converted into
// text. Returns its kind, 1 to 5, or 0 at the end of the entry or after a reported failure. With
// expectHeader set, the "%H" that opens an entry must come first; calls for later items of the
// same entry go on from the stored position without it.
int ReadNextLabelText(HWND owner, ExportJob* job, const char* entryName, int expectHeader,
                      char* text, int size) {
    text[0] = '\0';
    uint16_t word = 0;
    if (expectHeader) {
        if (!NextWord(job, &word))
            return LabelReadFailure(owner);
        if (word != WordOf("%H"))
            return LabelOrderFault(owner, entryName);
    }
    int kind = 0;
    for (;;) {
        // Once a text has been read, the next word is only looked at. Returning to this position
        // leaves it for the following call.
        const int64_t remembered = job->ilfPosition;
        if (!NextWord(job, &word))
            return LabelReadFailure(owner);
        // A label-control block stands before its item's text: one after
        // the text read belongs to the next item.
        if (word == WordOf("<>") && kind != 0) {
            job->ilfPosition = remembered;
            return kind;
        }
        if (word == WordOf("<>")) {
            uint16_t count = 0;
            if (!NextWord(job, &count))
                return LabelReadFailure(owner);
            // The count is in words, not codes, so k also advances by the operands of each code. A
            // code with one operand followed by a plain code makes a count of 3.
            for (int k = 0; k < count;) {
                uint16_t code = 0;
                if (!NextWord(job, &code))
                    return LabelReadFailure(owner);
                ++k;
                const char first = static_cast<char>(code & 0xFF);
                const char second = static_cast<char>(code >> 8);
                int operands = 0;
                if (first == '<' && second >= 'A' && second <= 'Z') {
                    const int letter = second - 'A';
                    if (second == 'D' || second == 'G' || second == 'I' || second == 'O') {
                        uint16_t v = 0;
                        if (!NextWord(job, &v))
                            return LabelReadFailure(owner);
                        ++k;
                        job->formatCodes[letter] =
                            second == 'D' ? static_cast<int16_t>(v) + 1
                                          : job->formatCodes[letter] + static_cast<int16_t>(v);
                    } else if (second == 'H' || second == 'L' || second == 'V') {
                        uint16_t w[4];
                        for (uint16_t& x : w) {
                            if (!NextWord(job, &x))
                                return LabelReadFailure(owner);
                        }
                        k += 4;
                        double v;
                        // The four words are the bytes of a double in file order, copied as they
                        // are.
                        std::memcpy(&v, w, sizeof v);
                        job->formatCodes[letter] = 1;
                        (second == 'H' ? job->highValue
                                       : second == 'L' ? job->lowValue
                                                       : job->scoreValue) = v;
                    } else {
                        job->formatCodes[letter] = 1;
                    }
                } else if (first == '2' && second == 'G') {
                    uint16_t w[2];
                    for (uint16_t& x : w) {
                        if (!NextWord(job, &x))
                            return LabelReadFailure(owner);
                    }
                    k += 2;
                    int32_t v;
                    std::memcpy(&v, w, sizeof v);
                    // The two-word form of G replaces the sum collected so far instead of adding
                    // to it.
                    job->formatCodes['G' - 'A'] = v;
                } else if ((first == 'F' || first == 'K' || first == 'T') && second == '=') {
                    operands = 2;
                    uint16_t w[2];
                    for (uint16_t& x : w) {
                        if (!NextWord(job, &x))
                            return LabelReadFailure(owner);
                    }
                    k += operands;
                    // Parameters beyond the hundredth are dropped, but their operands have been
                    // read by now, so the position stays in step with the block.
                    if (job->formatParameterCount < ExportFormatParameterMax) {
                        short* entry = job->formatParameters[job->formatParameterCount++];
                        entry[0] = static_cast<short>(first == 'F' ? 3 : first == 'K' ? 2 : 1);
                        entry[1] = static_cast<short>(w[0]);
                        entry[2] = static_cast<short>(w[1]);
                    }
                }
            }
            continue;
        }
        if (kind != 0) {
            job->ilfPosition = remembered;
            return kind;
        }
        const char digit = static_cast<char>(word & 0xFF);
        // A text starts with a digit in the low byte and "*" in the high byte, then its length in
        // bytes.
        if ((word >> 8) == '*' && digit >= '0' && digit <= '5') {
            uint16_t n = 0;
            if (!NextWord(job, &n))
                return LabelReadFailure(owner);
            const int bytes = static_cast<int16_t>(n);
            if (bytes < 0)
                return LabelOrderFault(owner, entryName);
            // Keep at most 1,024 bytes (and the blank the text may start
            // with), but step over the whole padded text.
            char raw[ExportLabelTextMax + 2];
            // Texts are padded to whole words: 5 bytes take up 3 words.
            const int words = (bytes + 1) / 2;
            const int keptWords = std::min(words, static_cast<int>(sizeof raw) / 2);
            if (!NextWords(job, keptWords, raw) || !NextWords(job, words - keptWords, nullptr))
                return LabelReadFailure(owner);
            const int kept = std::min(bytes, static_cast<int>(sizeof raw));
            const char* start = raw;
            int taken = kept;
            // The last byte held is the true end of the text only if all of it fitted into raw, so
            // a longer text keeps its blank. A text of a single blank is left alone. " Age " goes
            // from 5 bytes to 4 here and to 3, "Age", below.
            if (taken > 1 && bytes <= static_cast<int>(sizeof raw) && start[taken - 1] == ' ')
                --taken;
            if (taken > 1 && start[0] == ' ') {
                ++start;
                --taken;
            }
            taken = std::min(taken, ExportLabelTextMax);
            ExportLabelText(owner, job, entryName, start, taken, text, size);
            // The digits 0 and 1 both give kind 1, and 2 to 5 give their own number. Even an empty
            // text therefore has a kind other than 0.
            kind = digit <= '1' ? 1 : digit - '0';
            continue;
        }
        if (word == WordOf("%E")) {
            uint16_t next = 0;
            if (!NextWord(job, &next))
                return LabelReadFailure(owner);
            // "%E" followed by "%C" does not end the entry: one more word is skipped and reading
            // goes on behind it. Otherwise the entry is over, and the position stands one word
            // past the "%E".
            if (next == WordOf("%C")) {
                uint16_t skip = 0;
                if (!NextWord(job, &skip))
                    return LabelReadFailure(owner);
                continue;
            }
            return 0;
        }
        return LabelOrderFault(owner, entryName);
    }
}
