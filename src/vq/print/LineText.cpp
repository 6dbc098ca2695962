// Label texts of the print phase: reading one label of the labels file into
// line pieces with its label controls and text variables, the special
// labels of a table, and the row value buffers with their percentages.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "core/EngineCatalogues.h"
#include "core/Encodings.h"
#include "core/NumberTexts.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"
#include "vq/host/WorkFileStore.h"
#include "vq/print/PrintRecord.h"
#include "vq/print/TableStatistics.h"

namespace {
// Fills the second unit of a double-width character, so that counting units in the text buffer
// counts display columns. CharDisplayWidth gives it width 0.
constexpr wchar_t ZeroWidthSpace = 0x200B;
// The greatest size of one text record that is kept. ReadTextRecord reads the words of a longer
// record too, but drops the bytes beyond this.
constexpr int TextRecordBytes = 2000;

// Packs two characters as they lie in a word of the labels file, the first in the low byte:
// Word('0', '*') is 0x2A30. The unsigned casts keep a character above 127 from spreading its sign
// into the other byte.
constexpr int16_t Word(char a, char b) {
    return static_cast<int16_t>(static_cast<unsigned char>(a) |
                                (static_cast<unsigned char>(b) << 8));
}
constexpr int16_t ControlBlock = Word('<', '>');

// Reads the word at readPosition and moves past it. A failed read acts as the end mark "%E", so
// the reading loops stop by themselves, and it still moves on by two so that a caller may step
// back over it as over a real word.
int16_t ReadWord(COMPRI* p) {
    int16_t word = 0;
    int next = 0;
    if (flgetw(TheGlobal, LabelsUnit, p->readPosition, &word, &next) != 0) {
        p->readPosition += 2;
        return Word('%', 'E');
    }
    p->readPosition = next;
    return word;
}

// The real of an "<H", "<L" or "<V" control: four words as the compiler
// writes them, the lowest first.
double ReadDouble(COMPRI* p) {
    int16_t words[4];
    for (int16_t& w : words)
        w = ReadWord(p);
    double value;
    // The four words are taken as the bit pattern of the double, so this relies on the host
    // keeping the lowest word first, as the file does.
    std::memcpy(&value, words, sizeof value);
    return value;
}

// Text records are marked "1*" to "5*". The mark "0*" is left out on purpose: it carries one word
// and no text, and the callers skip it themselves.
bool IsTextRecord(int16_t word) {
    const char a = static_cast<char>(word & 0xFF);
    const char b = static_cast<char>((word >> 8) & 0xFF);
    return b == '*' && a >= '1' && a <= '5';
}

// Starts a label with no pieces, counters or flags. The reading position, the read state and the
// widths are left alone, as they belong to the caller. Old characters stay in the text buffer, so
// textUsed must be respected.
void ClearLabel(COMPRI* p) {
    p->pieceCount = 0;
    p->textUsed = 0;
    std::memset(p->counters, 0, sizeof p->counters);
    p->flagNet = p->flagRank = p->flagUpper = p->flagLower = p->flagMiddle = 0;
    p->lower = p->middle = p->upper = EmptyValue;
    p->labelSettingCount = 0;
    p->recordKind = 0;
    p->skipText = 0;
    p->underline = 0;
}

// Applies one (setting number, value) pair; numbers outside the table are
// refused, as they may come from an earlier run's files.
bool ApplySetting(PrintTablePart& part, int setting, int value) {
    if (setting < 1 || setting > SetfmtCount) {
        CountTableMessage(part, EmDiskFileError, "K=");
        return false;
    }
    // Setting numbers in the file count from 1 and the table from 0, so setting 1 goes to
    // settings[0]. The SetfmtRow names count from 0 as well.
    part.settings[setting - 1] = static_cast<short>(value);
    return true;
}

// Removes the markup that Tables.txt cannot show.
void RemoveMarkup(std::wstring& text) {
    static const wchar_t* const open[] = {L"<br>", L"<b>", L"<i>", L"<ul>"};
    static const wchar_t* const close[] = {L"</b>", L"</i>", L"</ul>"};
    auto strip = [&](const wchar_t* tag) {
        const size_t n = std::wcslen(tag);
        // The search goes on from the place of the erased tag, not after it, so tags standing side
        // by side are all found.
        for (size_t at = 0; (at = text.find(tag, at)) != std::wstring::npos;)
            text.erase(at, n);
    };
    for (const wchar_t* tag : open)
        strip(tag);
    // All closing tags hold a slash, so one look for it saves three searches in most plain texts.
    // The match is exact: tags in capitals stay.
    if (text.find(L'/') != std::wstring::npos)
        for (const wchar_t* tag : close)
            strip(tag);
}

// Each byte becomes the character of the same number, without any code page. The unsigned cast
// keeps bytes above 127 from turning into huge values.
std::wstring Widen(const char* text) {
    std::wstring out;
    for (const char* c = text; *c != '\0'; ++c)
        out += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    return out;
}

// Takes exactly two characters from a fixed place in a date or time field and looks for no
// terminator, so both must exist.
std::wstring TwoDigits(const char* field) {
    return std::wstring{static_cast<wchar_t>(field[0]), static_cast<wchar_t>(field[1])};
}

const wchar_t* const MonthNames[12] = {L"January", L"February", L"March",     L"April",
                                       L"May",     L"June",     L"July",      L"August",
                                       L"September", L"October", L"November", L"December"};

// The text variables and layout codes of label texts, in the order they
// are tried; the first name the text starts with is taken.
#define TAVIR_TEXT_VARIABLES(X)                                                                    \
    X(JL) X(JC) X(JR) X(JPlus) X(Page) X(Tid) X(Day) X(Month2) X(Year2) X(MonthName) X(Weekday)    \
        X(Hour) X(Minute) X(Second) X(Continuation) X(TotalCell) X(Fill) X(Tpid) X(Pgt)            \
            X(TableIdentification) X(Tphid) X(Mlw) X(Mrw) X(Ml) X(Mr) X(Year) X(Tblid) X(Sheet)
// The enumerators come from the list above and serve as indexes into TextVariableNames, so both
// must keep the same order. MLW and MRW must stay before ML and MR, or the shorter name would
// match first and leave a W before the '>'. The four must also stay together, as Substitute tests
// them as a range.
enum TextVariable {
#define TAVIR_TV_ENUM(name) Tv##name,
    TAVIR_TEXT_VARIABLES(TAVIR_TV_ENUM)
#undef TAVIR_TV_ENUM
};
const wchar_t* const TextVariableNames[] = {
    L"JL",    L"JC",    L"JR",           L"J+",        L"&PAG",  L"&TID",
    L"&DD",   L"&MM",   L"&YY",          L"&MONTH",    L"&WEEKDAY", L"&HH",
    L"&NN",   L"&SS",   L"&CONTINUATION", L"&TOTALCELL", L"&L",   L"&TPID",
    L"&PGT",  L"&TABLEIDENTIFICATION",   L"&TPHID",    L"MLW",   L"MRW",
    L"ML",    L"MR",    L"&YEAR",        L"&TBLID",    L"&SHEET"};
// This compares the counts alone. Two names swapped in one of the lists would pass and give each
// other's text.
static_assert(sizeof TextVariableNames / sizeof TextVariableNames[0] == TvSheet + 1,
              "one name per text variable");

// The names are upper-case ASCII.  A text character that differs from the
// name's and is ASCII but not a small letter is its own upper case in every
// locale, so it differs without asking the library; only small letters and
// characters beyond ASCII are folded by it.
bool StartsWithNoCase(const std::wstring& text, size_t at, const wchar_t* name) {
    for (size_t i = 0; name[i] != 0; ++i) {
        if (at + i >= text.size())
            return false;
        const wchar_t c = text[at + i];
        if (c == name[i])
            continue;
        if (c < 0x80 && !(c >= L'a' && c <= L'z'))
            return false;
        if (std::towupper(c) != std::towupper(name[i]))
            return false;
    }
    return true;
}

// Cuts after widening, where one character is one byte of the name. A shorter name stays whole.
std::wstring Cut(const char* text, size_t n) {
    std::wstring w = Widen(text);
    return w.substr(0, n);
}

// Replaces the text variable after the '<' at `at` (the '<' itself is at
// at - 1); returns the inserted text and moves `at` past the closing '>'.
// `ok` is false when the text is to stay as it stands.
std::wstring Substitute(PrintTablePart& part, LinePiece& piece, const std::wstring& text, size_t& at,
                        bool& ok) {
    COMPRI* p = Compri();
    const RunControl& rc = TheGlobal->Rcp;
    ok = true;
    int found = -1;
    // The first name that matches wins, so the order of the table decides between names with a
    // common beginning.
    for (int i = 0; i <= TvSheet; ++i)
        if (StartsWithNoCase(text, at, TextVariableNames[i])) {
            found = i;
            break;
        }
    if (found < 0) {
        ok = false;
        char first[5] = "";
        for (int i = 0; i < 4 && at + i < text.size(); ++i)
            first[i] = static_cast<char>(text[at + i]);
        // An unknown name returns an empty text with ok false, and SubstitutePiece then keeps the
        // '<' and the words after it as ordinary text. The message shows at most the first four
        // characters.
        CountTableMessage(part, EmUnrecognisedLabelControl, first);
        return std::wstring();
    }
    // The scan runs on its own index. The caller's position moves once the closing '>' has been
    // found, so a refused control leaves it unchanged.
    size_t q = at + std::wcslen(TextVariableNames[found]);
    std::wstring given;
    bool hasGiven = false;
    long number = 0;
    // These two may carry a text after '='. A backquote takes the next character literally, so the
    // text can hold a '>'. Reading stops at 50 characters; with a longer text the scan then stands
    // before the '>' and the whole control is refused below.
    if ((found == TvContinuation || found == TvSheet) && q < text.size() && text[q] == L'=') {
        hasGiven = true;
        ++q;
        while (q < text.size() && text[q] != L'>' && given.size() < 50) {
            if (text[q] == L'`' && q + 1 < text.size())
                ++q;
            given += text[q++];
        }
    } else if (found >= TvMlw && found <= TvMr) {
        // A margin is written as optional blanks, a sign and digits. The digits stop once the
        // number reaches 100000, which keeps it from overflowing; a further digit then stands
        // where the '>' should be and the control is refused.
        while (q < text.size() && text[q] == L' ')
            ++q;
        bool negative = false;
        if (q < text.size() && (text[q] == L'-' || text[q] == L'+'))
            negative = text[q++] == L'-';
        while (q < text.size() && text[q] >= L'0' && text[q] <= L'9' && number < 100000)
            number = number * 10 + (text[q++] - L'0');
        if (negative)
            number = -number;
    } else if (found == TvFill && q < text.size()) {
        ++q; // one further character
    }
    if (q >= text.size() || text[q] != L'>') {
        ok = false;
        CountTableMessage(part, EmUnrecognisedLabelControl, "<..");
        // This single character tells SubstitutePiece that the name was known but not closed
        // properly. The '<' is then dropped and the rest stays as text: "<JC x>" prints as "JC
        // x>".
        return std::wstring(1, L'\x1');
    }
    at = q + 1;
    const int width = p->availableWidth;
    // Keeps a margin between 0 and the available width: at width 80, 95 becomes 80 and -5 becomes
    // 0. Without a width the limit is 32000, which still fits a short.
    auto clampMargin = [&](long value) -> short {
        if (value < 0)
            return 0;
        if (value > width && width > 0)
            return static_cast<short>(width);
        return static_cast<short>(value > 32000 ? 32000 : value);
    };
    char digits[40];
    switch (found) {
    case TvJL:
        // The layout codes insert no text but set a field of the piece. They therefore act on the
        // whole piece wherever they stand in it, and the last one wins.
        piece.align = 1;
        return std::wstring();
    case TvJC:
        piece.align = 2;
        return std::wstring();
    case TvJR:
        piece.align = 3;
        return std::wstring();
    case TvJPlus:
        piece.sameLine = 1;
        return std::wstring();
    case TvPage:
        std::snprintf(digits, sizeof digits, "%d", p->pageNumber);
        return Widen(digits);
    case TvTid:
        return Cut(part.outputName, 6);
    case TvDay:
        // The run date is read by fixed positions: the year at 0 to 3, the month at 5 and the day
        // at 8. The characters at 4 and 7 are separators and are not looked at.
        return TwoDigits(rc.runDate + 8);
    case TvMonth2:
        return TwoDigits(rc.runDate + 5);
    case TvYear2:
        return TwoDigits(rc.runDate + 2);
    case TvMonthName: {
        // The two month digits are turned into a number, and anything outside 1 to 12 gives an
        // empty text instead of reading beyond the table.
        const int month = (rc.runDate[5] - '0') * 10 + (rc.runDate[6] - '0');
        return month >= 1 && month <= 12 ? MonthNames[month - 1] : L"";
    }
    case TvWeekday:
        return std::wstring();
    case TvHour:
        // The run time is also read by position: hours at 0, minutes at 3 and seconds at 6.
        return TwoDigits(rc.runTime);
    case TvMinute:
        return TwoDigits(rc.runTime + 3);
    case TvSecond:
        return TwoDigits(rc.runTime + 6);
    case TvContinuation:
        // On a table's first part the control vanishes along with any text given in it. Otherwise
        // the given text is used, even an empty one, and the standard wording when no '=' was
        // written.
        if (!p->continuation)
            return std::wstring();
        return hasGiven ? given : L"(continuation)";
    case TvTotalCell: {
        int n = DoubleToText(p->totalCell, digits);
        // A whole number may come back with a bare decimal point at its end, which is cut: "120."
        // becomes "120".
        if (n > 0 && digits[n - 1] == '.')
            digits[--n] = '\0';
        return Widen(digits);
    }
    case TvFill:
        piece.fill = 0;
        return std::wstring();
    case TvTpid:
        std::snprintf(digits, sizeof digits, "%d", p->pageInTable);
        return Widen(digits);
    case TvPgt:
        std::snprintf(digits, sizeof digits, "%d", p->totalCellValue);
        return Widen(digits);
    case TvTableIdentification:
        return Cut(part.outputName, 20);
    case TvTphid: {
        // The number counts from 0: 0 gives a and 25 gives z. From 26 on two letters are written,
        // 26 as ba and 27 as bb.
        const int n = p->sectionLetter;
        if (n <= 25)
            return std::wstring(1, static_cast<wchar_t>(L'a' + n));
        return std::wstring{static_cast<wchar_t>(L'a' + (n / 26) % 26),
                            static_cast<wchar_t>(L'a' + n % 26)};
    }
    case TvMlw:
        // The number is the width left from the margin to the right edge, so it is turned into an
        // indent: at width 80, MLW 30 gives an indent of 50. A number not smaller than the width
        // changes nothing, nor does any number while the margins are locked; the control vanishes
        // from the text all the same.
        if (!p->marginsLocked && width > number)
            piece.indent = clampMargin(width - number);
        return std::wstring();
    case TvMrw:
        // The same reckoning for the other side: at width 80, MRW 30 reserves 50 and leaves 30 for
        // the text.
        if (!p->marginsLocked && width > number)
            piece.reserve = clampMargin(width - number);
        return std::wstring();
    case TvMl:
        if (!p->marginsLocked)
            piece.indent = clampMargin(number);
        return std::wstring();
    case TvMr:
        if (!p->marginsLocked)
            piece.reserve = clampMargin(number);
        return std::wstring();
    case TvYear:
        return std::wstring{static_cast<wchar_t>(rc.runDate[0]), static_cast<wchar_t>(rc.runDate[1]),
                            static_cast<wchar_t>(rc.runDate[2]), static_cast<wchar_t>(rc.runDate[3])};
    case TvTblid:
        return Cut(part.outputName, 8);
    case TvSheet:
        // Destination 3 gets the control back in a fixed spelling, with the backquotes already
        // taken out. For other destinations it leaves nothing in the text.
        if (p->destination != 3)
            return std::wstring();
        return L"<&SHEET=" + given + L">";
    default:
        return std::wstring();
    }
}

// Substitutes the piece's new text (from `from` in the text buffer) into a
// separate buffer and writes it back, bounded by the text buffer.
void SubstitutePiece(PrintTablePart& part, LinePiece& piece, int from) {
    COMPRI* p = Compri();
    // With this setting on, an underscore switches underlining on or off and is not printed. With
    // it off, it is a character like the others.
    const bool toggles = Set(part, SetfmtUAU) != 0;
    // Most texts hold nothing to substitute: they keep their characters and
    // take the underline attribute in place.
    bool plain = true;
    for (int i = from; i < p->textUsed && plain; ++i)
        plain = p->text[i] != L'`' && p->text[i] != L'<' && !(p->text[i] == L'_' && toggles);
    if (plain) {
        // An attribute of -1 marks an underlined character and 0 a plain one. There is one
        // attribute for each unit of the text buffer.
        const short attribute = p->underline ? -1 : 0;
        for (int i = from; i < p->textUsed; ++i)
            p->attributes[i] = attribute;
        // Piece starts count from 1, hence the -1: a piece starting at 7 with 10 units used has
        // length 4. The length takes in text the piece held before this record.
        piece.length = static_cast<short>(p->textUsed - (piece.start - 1));
        return;
    }
    // The working buffers live in the print record, so their storage is used again from label to
    // label instead of being allocated for each one.
    std::wstring& source = p->substituteSource;
    source.assign(p->text + from, p->text + p->textUsed);
    std::wstring& out = p->substituteOut;
    out.clear();
    std::vector<short>& attributes = p->substituteAttributes;
    attributes.clear();
    out.reserve(source.size());
    attributes.reserve(source.size());
    for (size_t i = 0; i < source.size();) {
        const wchar_t c = source[i];
        const short attribute = p->underline ? -1 : 0;
        // A backquote makes the next character literal, so a '<' or '_' can be printed as itself.
        // A backquote at the very end has nothing to act on and is printed.
        if (c == L'`' && i + 1 < source.size()) {
            out += source[i + 1];
            attributes.push_back(attribute);
            i += 2;
        } else if (c == L'_' && toggles) {
            // The state is kept in the print record, so underlining begun in one text record goes
            // on in the next until ClearLabel ends it.
            p->underline = !p->underline;
            ++i;
        } else if (c == L'<' && i + 1 < source.size() && source[i + 1] == L'<') {
            // A doubled '<' prints as one. This must be tested before the single '<', which would
            // take the second one for the start of a name.
            out += L'<';
            attributes.push_back(attribute);
            i += 2;
        } else if (c == L'<') {
            size_t at = i + 1;
            bool ok = false;
            const std::wstring inserted = Substitute(part, piece, source, at, ok);
            if (ok) {
                out += inserted;
                // The inserted text takes the underlining in force at the control. Reading goes on
                // behind the '>', so a '<' or '_' within the inserted text is not substituted
                // again.
                attributes.insert(attributes.end(), inserted.size(), attribute);
                i = at;
            } else if (inserted.size() == 1 && inserted[0] == L'\x1') {
                i += 1; // the '<' is dropped
            } else {
                out += c;
                attributes.push_back(attribute);
                ++i;
            }
        } else {
            out += c;
            attributes.push_back(attribute);
            ++i;
        }
    }
    // The new text replaces everything from `from` on, so that is where the room is counted from.
    int room = TextBufferUnits - from;
    if (static_cast<int>(out.size()) > room) {
        CountTableMessage(part, EmTooMuchText, " ");
        out.resize(static_cast<size_t>(room));
        // Once a text has been cut, later text records of this label are read past but not kept.
        p->skipText = 1;
    }
    for (size_t i = 0; i < out.size(); ++i) {
        p->text[from + i] = out[i];
        p->attributes[from + i] = attributes[i];
    }
    p->textUsed = from + static_cast<int>(out.size());
    piece.length = static_cast<short>(p->textUsed - (piece.start - 1));
}

// Step 5 of a label: wraps the last piece into lines of the available width.
void WrapLastPiece(PrintTablePart& part) {
    COMPRI* p = Compri();
    if (p->pieceCount == 0)
        return;
    // A copy is taken because the lines written below overwrite the entry this piece stands in.
    LinePiece piece = p->pieces[p->pieceCount - 1];
    // A piece without text, such as one that held nothing but layout codes, is removed and makes
    // no line.
    if (piece.length <= 0) {
        --p->pieceCount;
        return;
    }
    // The indent is stored before the width is looked at, so it also holds for a piece that is
    // left unwrapped. Each call adds it again.
    piece.indent = static_cast<short>(piece.indent + p->continuationIndent);
    p->pieces[p->pieceCount - 1] = piece;
    // With 40 columns, a reserve of 5 and an indent of 3, 32 are left for text. With 1 or less
    // there is nothing sensible to wrap to, and the piece stays one long line.
    const int room = p->availableWidth - piece.reserve - piece.indent;
    if (room <= 1)
        return;
    WrapText(part, piece.length, room, p->text + piece.start - 1);
    if (p->wrapCount <= 1) {
        // End less length is the line's first character within the piece, counted from 1. With end
        // 4 and length 3 that is 1, so a piece starting at 11 keeps its start. A single line goes
        // through this as well, since WrapText may give it other bounds than the piece had.
        const int begin = p->wrapEnd[0] - p->wrapLength[0];
        p->pieces[p->pieceCount - 1].start = static_cast<short>(piece.start + begin - 1);
        p->pieces[p->pieceCount - 1].length = p->wrapLength[0];
        return;
    }
    if (Set(part, SetfmtWST)) {
        char first[61] = "";
        for (int i = 0; i < 60 && i < piece.length; ++i)
            first[i] = static_cast<char>(p->text[piece.start - 1 + i]);
        CountTableMessage(part, EmTextSplitIntoTwoMore, first);
    }
    // The piece gives up its entry, and its lines are then stored from the same entry on.
    --p->pieceCount;
    const int iro = Set(part, SetfmtIRO);
    for (int line = p->wrapCount - 1; line >= 0; --line) {
        if (p->pieceCount >= LinePieceMax) {
            CountTableMessage(part, EmTooMuchText, ">60 lines");
            p->skipText = 1;
            break;
        }
        // Copying the piece gives each line its alignment, indent and reserve; start, length and
        // the same-line mark are then set for the line.
        LinePiece next = piece;
        const int begin = p->wrapEnd[line] - p->wrapLength[line];
        next.start = static_cast<short>(piece.start + begin - 1);
        next.length = p->wrapLength[line];
        next.sameLine = line == 0 ? piece.sameLine : 0;
        // The extra indent goes to the lines other than the one with the highest index, which is
        // stored first. It needs a continuation indent of exactly 1 and an extra indent narrower
        // than the available width.
        if (line != p->wrapCount - 1 && p->continuationIndent == 1 && iro < p->availableWidth)
            next.indent = static_cast<short>(next.indent + iro);
        p->pieces[p->pieceCount++] = next;
    }
}

void UnderlineLast(PrintTablePart& part) {
    COMPRI* p = Compri();
    if (p->pieceCount == 0)
        return;
    const LinePiece last = p->pieces[p->pieceCount - 1];
    if (last.length <= 0)
        return;
    // The setting's character decides the manner of underlining: an underscore marks the
    // characters of the text itself, while another character makes a separate line of its own.
    const wchar_t ctu = SetChar(part, SetfmtCTU);
    if (ctu == L'_') {
        for (int i = 0; i < last.length; ++i)
            p->attributes[last.start - 1 + i] = -1;
    } else if (p->pieceCount < 20 && p->textUsed + last.length <= 4096) {
        // The copy keeps the alignment and indent, so the rule lines up with the text. With 30
        // units used and a text of 8, it starts at 31 and 38 units are used afterwards. Its own
        // characters carry no underline attribute.
        LinePiece under = last;
        under.start = static_cast<short>(p->textUsed + 1);
        for (int i = 0; i < last.length; ++i) {
            p->text[p->textUsed + i] = ctu;
            p->attributes[p->textUsed + i] = 0;
        }
        p->textUsed += last.length;
        p->pieces[p->pieceCount++] = under;
    } else {
        CountTableMessage(part, EmTooMuchText, "<U>");
    }
}

// Reads the entries of one label-control block.
void ReadControlBlock(PrintTablePart& part, int mode) {
    COMPRI* p = Compri();
    // The block begins with the number of words that follow. Each branch below must lower n by
    // exactly as many words as it reads, or the rest of the file is read out of step.
    int n = ReadWord(p);
    while (n > 0) {
        const int16_t code = ReadWord(p);
        --n;
        const char a = static_cast<char>(code & 0xFF);
        const char b = static_cast<char>((code >> 8) & 0xFF);
        auto param = [&]() -> int16_t {
            --n;
            return ReadWord(p);
        };
        if (b == '=' && (a == 'K' || a == 'F' || a == 'T')) {
            // Both parameters are read before the mode is tested, so a pair that does not apply in
            // this mode is still passed over.
            const int k = param();
            const int v = param();
            // "K=" pairs act in the settings scan of mode 4 alone, "F=" and "T=" pairs when labels
            // are read.
            if (a == 'K' && mode == 4) {
                ApplySetting(part, k, v);
            } else if (a == 'F' && mode != 4) {
                // The row label width is also kept in the print record, so a change must reach
                // both places. The +1 is there because k counts from 1.
                if (ApplySetting(part, k, v) && k == SetfmtRLW + 1)
                    p->rowLabelWidth = v;
            } else if (a == 'T' && mode != 4 && p->labelSettingCount < LabelSettingMax) {
                // "T=" pairs are not applied here but collected for the label. Pairs beyond the
                // table's size are dropped without a message.
                p->labelSettings[p->labelSettingCount][0] = static_cast<short>(k);
                p->labelSettings[p->labelSettingCount][1] = static_cast<short>(v);
                ++p->labelSettingCount;
            }
        } else if (a == '2' && b == 'G') {
            // A value too large for one word comes in two, the low one first: 0x86A0 and 0x0001
            // make 100000. It replaces the counter, where "<G" adds to it.
            const uint16_t low = static_cast<uint16_t>(param());
            const uint16_t high = static_cast<uint16_t>(param());
            p->counters['G' - 'A'] = static_cast<int32_t>(low | (static_cast<uint32_t>(high) << 16));
            p->flagRank = 1;
        } else if (a == '<' && b >= 'A' && b <= 'Z') {
            // There is one counter for each letter A to Z, raised by 1 whenever its control
            // occurs. The cases below add the parameters on top of that.
            int& counter = p->counters[b - 'A'];
            ++counter;
            switch (b) {
            case 'D':
                // Here the parameter comes on top of the 1 already counted: a first "<D" with
                // parameter 3 leaves the counter at 4.
                counter += param();
                break;
            case 'C':
            case 'Q':
                p->flagNet = 1;
                break;
            case 'G':
                p->flagRank = 1;
                // The -1 takes back the 1 already counted, so the counter grows by the parameter
                // itself: a first "<G" with 3 leaves 3.
                counter += param() - 1;
                break;
            case 'I':
            case 'O':
                counter += param() - 1;
                break;
            case 'H':
            case 'L':
            case 'V': {
                // ReadDouble reads its four words without going through param, so they are taken
                // off the count here.
                n -= 4;
                const double value = ReadDouble(p);
                if (b == 'H') {
                    p->flagUpper = 1;
                    p->upper = value;
                } else if (b == 'L') {
                    p->flagLower = 1;
                    p->lower = value;
                } else {
                    p->flagMiddle = 1;
                    p->middle = value;
                }
                break;
            }
            default:
                break;
            }
        }
    }
}

// Reads a text record's bytes after its kind word into `text` (empty when
// not kept).
void ReadTextRecord(COMPRI* p, bool keep, std::wstring& text) {
    // The length is in bytes, but the file is read by words: 5 bytes take 3 words, and the filler
    // byte of the last one is left out below.
    const int length = ReadWord(p);
    const int words = length > 0 ? (length + 1) / 2 : 0;
    // The bytes and their wide text in buffers of the record's greatest
    // size, as every label of every table passes through here.
    char bytes[TextRecordBytes];
    int count = 0;
    for (int i = 0; i < words; ++i) {
        const int16_t w = ReadWord(p);
        // The words are read even when the text is not wanted, because the position must end up
        // behind the record.
        if (!keep)
            continue;
        for (int j = 0; j < 2 && 2 * i + j < length; ++j)
            if (count < TextRecordBytes)
                bytes[count++] = static_cast<char>((w >> (8 * j)) & 0xFF);
    }
    text.clear();
    if (!keep || count == 0)
        return;
    wchar_t wide[TextRecordBytes + 1];
    // A result of 0 or less from the conversion is taken as an empty text.
    const int n = EngineTextToWideN(TheEngine(), bytes, count, wide, TextRecordBytes + 1);
    text.assign(wide, static_cast<size_t>(n > 0 ? n : 0));
}

// Appends a text record's text as a new piece (or to the last piece); its
// markup is taken out of `text` first on a Tables.txt line.
void AppendText(PrintTablePart& part, std::wstring& text, bool toLast, int mode) {
    COMPRI* p = Compri();
    if (p->destination == 1 && text.find(L'<') != std::wstring::npos)
        RemoveMarkup(text);
    // A text that should join the last piece still gets a new one when there is none. Room in the
    // piece table has already been tested by BuildLineText.
    if (!toLast || p->pieceCount == 0) {
        LinePiece piece{};
        piece.start = static_cast<short>(p->textUsed + 1);
        p->pieces[p->pieceCount++] = piece;
    }
    LinePiece& piece = p->pieces[p->pieceCount - 1];
    const int from = p->textUsed;
    for (const wchar_t c : text) {
        // A double-width character takes two units and any other one, even a combining or control
        // character, takes one.
        const int need = CharDisplayWidth(c) == 2 ? 2 : 1;
        // The test covers the character together with its filler unit, so the two are never parted
        // at the end of the buffer.
        if (p->textUsed + need > TextBufferUnits) {
            CountTableMessage(part, EmTooMuchText, " ");
            p->skipText = 1;
            break;
        }
        p->text[p->textUsed] = c;
        p->attributes[p->textUsed++] = 0;
        if (need == 2) {
            p->text[p->textUsed] = ZeroWidthSpace;
            p->attributes[p->textUsed++] = 0;
        }
    }
    // In modes other than 0 and 1 the piece ends here with its controls still in the text.
    // Otherwise SubstitutePiece works out the length anew.
    piece.length = static_cast<short>(p->textUsed - (piece.start - 1));
    if (mode != 0 && mode != 1)
        return;
    // Only the characters just added are substituted; text the piece already held stays as it is.
    SubstitutePiece(part, piece, from);
}
} // namespace

wchar_t SetChar(const PrintTablePart& part, SetfmtRow row) {
    const vqvars* vq = TheEngine();
    // FormatCharValue counts rows from 1. Without an engine the value is taken as not being
    // Unicode text.
    const int value =
        FormatCharValue(vq != nullptr && vq->unicodeText != 0, row + 1, part.settings[row]);
    return static_cast<wchar_t>(value & 0xFFFF);
}

// Reads one label into the pieces of the print record, from readPosition on and by readState. The
// result is the record kind, or 6 when no label is left or the file holds an unexpected word. Mode
// 2 only underlines the last piece, mode 4 stops at the first text record, and modes 0 and 1 also
// substitute and wrap. The state is followed in a local copy, so callers must set readState
// themselves.
int BuildLineText(PrintTablePart& part, int mode) {
    COMPRI* p = Compri();
    if (mode == 2) {
        UnderlineLast(part);
        return p->recordKind;
    }
    int state = p->readState;
    // A negative state asks for an empty label: one piece of length 0, with nothing read from the
    // file.
    if (state < 0) {
        ClearLabel(p);
        p->pieces[0] = LinePiece{1, 0, 0, 0, 0, 0, 0};
        p->pieceCount = 1;
        return p->recordKind;
    }
    if (state == 0 || state == 2) {
        // States 0 and 2 stand at the head of a label set, whose first two bytes are passed over.
        // They then go on as states 1 and 3, which begin at a record.
        p->readPosition += 2;
        state = state == 0 ? 1 : 3;
    }
    bool appendFirst = false;
    if (state == 1) {
        ClearLabel(p);
    } else if (state == 3) {
        // State 3 keeps the pieces already made and joins the first text record to the last of
        // them. The old record kind must go, or the loop would take the first record for the start
        // of the next label.
        p->recordKind = 0;
        appendFirst = true;
    } else {
        // Any other state reads nothing and wraps the last piece. State 1 then lets the
        // underlining at the end take place.
        WrapLastPiece(part);
        state = 1;
        goto labelEnd;
    }
    for (;;) {
        const int16_t word = ReadWord(p);
        // A record of kind 1 has further records to follow, and a higher kind closes the label.
        // What comes after a closing record belongs to the next label, so the position steps back
        // and the next call reads it again.
        if (p->recordKind > 1 && (word == ControlBlock || IsTextRecord(word) ||
                                  word == Word('%', 'E') || word == -5 || word == Word('0', '*'))) {
            p->readPosition -= 2;
            break;
        }
        if (word == ControlBlock) {
            ReadControlBlock(part, mode);
            continue;
        }
        if (IsTextRecord(word)) {
            p->recordKind = (word & 0xFF) - '0';
            // Mode 4 wants the kind alone and leaves the position behind the kind word, before the
            // length of the text.
            if (mode == 4)
                return p->recordKind;
            bool keep = !p->skipText;
            // A full table is no obstacle to a text that joins an existing piece, since that needs
            // no new entry.
            if (keep && p->pieceCount >= LinePieceMax && !(appendFirst && p->pieceCount > 0)) {
                CountTableMessage(part, EmTooMuchText, ">60 lines");
                p->skipText = 1;
                keep = false;
            }
            ReadTextRecord(p, keep, p->recordText);
            if (!keep)
                continue;
            AppendText(part, p->recordText, appendFirst, mode);
            // Just the first record joins the old piece; later ones make pieces of their own.
            appendFirst = false;
            if (mode != 0 && mode != 1)
                continue;
            // In state 3 the closing record is left unwrapped, so that GetLabelText and
            // AppendLabelText can decide about wrapping the joined piece.
            if (p->recordKind > 1 && state == 3)
                continue;
            WrapLastPiece(part);
            continue;
        }
        if (word == Word('0', '*')) {
            // The one word this record carries is read and ignored.
            ReadWord(p);
            continue;
        }
        if (word == Word('%', 'C')) {
            // With no text record read so far there is no label left in the set.
            if (p->recordKind <= 0) {
                p->recordKind = 6;
                return 6;
            }
            // The label ended at the mark although its last record announced more, so it is
            // reported as closed.
            if (p->recordKind == 1)
                p->recordKind = 2;
            break;
        }
        if (word == Word('%', 'H'))
            continue;
        if (word == Word('%', 'E') || word == -5) {
            if (p->recordKind <= 0) {
                p->recordKind = 6;
                return 6;
            }
            // The end mark is left to be read again, so that the next call finds no label and
            // returns 6. After a failed read this takes back the step ReadWord made.
            p->readPosition -= 2;
            if (p->recordKind == 1)
                p->recordKind = 2;
            break;
        }
        CountTableMessage(part, EmNoReferenceText, "+ +");
        p->recordKind = 6;
        return 6;
    }
labelEnd:
    // The label's "<U" controls were counted while reading and take effect here, when the last
    // piece is complete. A piece still being joined in state 3 is left out.
    if (p->counters['U' - 'A'] > 0 && p->destination < 3 && p->availableWidth >= 0 &&
        state != 3 && mode == 0)
        UnderlineLast(part);
    return p->recordKind;
}

// Makes the given text the whole label, without substitution or wrapping. Blanks at its end are
// cut, and a text longer than the buffer is shortened without a message.
void OnePieceText(const std::wstring& text) {
    COMPRI* p = Compri();
    ClearLabel(p);
    size_t n = text.size();
    while (n > 0 && text[n - 1] == L' ')
        --n;
    if (n > TextBufferUnits)
        n = TextBufferUnits;
    for (size_t i = 0; i < n; ++i) {
        p->text[i] = text[i];
        p->attributes[i] = 0;
    }
    p->textUsed = static_cast<int>(n);
    p->pieces[0] = LinePiece{1, static_cast<short>(n), 0, 0, 0, 0, 0};
    p->pieceCount = 1;
}

// Reads special label n, counted from 1, into the pieces and returns the position of its first
// record, or 0 when the table has no such label.
int GetLabelText(PrintTablePart& part, int n) {
    COMPRI* p = Compri();
    const int entry = n >= 1 && n <= SpecialLabelCount ? part.specials[n - 1] : 0;
    if (entry == 0) {
        // Label 50 has a standing text for tables without one. For the others a missing entry is
        // an error, and the label is left empty.
        if (n == 50) {
            OnePieceText(L"---");
        } else {
            ClearLabel(p);
            CountTableMessage(part, EmDiskFileError, ".ILF special");
        }
        return 0;
    }
    p->readPosition = part.entry.labelBase + entry;
    // Taken before reading, because BuildLineText moves the position on.
    const int result = p->readPosition + 2;
    if (n >= 27 && n <= 29) {
        const SetfmtRow row = n == 27 ? SetfmtCUV : n == 28 ? SetfmtCAZ : SetfmtCNZ;
        ClearLabel(p);
        // These labels begin with a setting's character: with '*' the lead is "  * = ". It is put
        // into the buffer directly, and substitution starts behind it, so a '<' or '_' as that
        // character is not taken for a control.
        const wchar_t lead[6] = {L' ', L' ', SetChar(part, row), L' ', L'=', L' '};
        for (int i = 0; i < 6; ++i) {
            p->text[i] = lead[i];
            p->attributes[i] = 0;
        }
        p->textUsed = 6;
        p->pieces[0] = LinePiece{1, 6, 0, 0, 0, 0, 0};
        p->pieceCount = 1;
        // State 2 joins the label's text to the lead, so the two make one piece and are wrapped
        // together.
        p->readState = 2;
        BuildLineText(part, 0);
        WrapLastPiece(part);
        return result;
    }
    p->readState = 0;
    BuildLineText(part, 0);
    if (n == 49 && p->pieceCount > 0) {
        const LinePiece first = p->pieces[0];
        std::wstring text(p->text + first.start - 1,
                          p->text + first.start - 1 + (first.length > 951 ? 951 : first.length));
        const SetfmtRow levels[4] = {SetfmtSLA, SetfmtSLB, SetfmtSLC, SetfmtSLD};
        const wchar_t* names[4] = {L"SLA", L"SLB", L"SLC", L"SLD"};
        for (int i = 0; i < 4; ++i) {
            // The label names the levels by their settings, and each name gives way to its number.
            // Only the first piece is used, up to 951 units of it.
            const size_t at = text.find(names[i]);
            if (at == std::wstring::npos)
                continue;
            const int level = Set(part, levels[i]);
            if (level >= 1 && level <= 99) {
                text.replace(at, 3, std::to_wstring(level));
            } else if (level == 100) {
                // A level of 100 stands for 99.9.
                text.replace(at, 3, L"99.9");
            } else {
                // A level that is not set ends the text there, along with the two characters
                // before its name: with the name at index 8, the first 6 characters stay. The
                // levels after it are not looked at.
                text.resize(at >= 2 ? at - 2 : 0);
                break;
            }
        }
        const wchar_t sma = SetChar(part, SetfmtSMA);
        const wchar_t smb = SetChar(part, SetfmtSMB);
        // When both marks are the same character, the second is told apart by doubling it: '*' and
        // '*' give "**" for MM, while '*' and '#' give "#".
        const std::wstring twice = sma == smb ? std::wstring(2, sma) : std::wstring(1, smb);
        // MM must be replaced before M, or each of its letters would turn into the first mark.
        // Moving on by the length of the new text keeps the loop from finding its own work again.
        for (size_t at = 0; (at = text.find(L"MM", at)) != std::wstring::npos; at += twice.size())
            text.replace(at, 2, twice);
        for (size_t at = 0; (at = text.find(L'M', at)) != std::wstring::npos; ++at)
            text[at] = sma;
        OnePieceText(text + L" ");
        p->pieces[0].length = static_cast<short>(text.size());
    }
    return result;
}

// Reads one text into the caller's buffer without disturbing a label being read, as the position
// is put back at the end. No terminator is written and the rest of the buffer is not touched, so
// the caller must fill it beforehand.
int TableTextLookup(PrintTablePart& part, int position, wchar_t* output, int width) {
    COMPRI* p = Compri();
    const int saved = p->readPosition;
    p->readPosition = position + 2;
    const int16_t word = ReadWord(p);
    if (word == ControlBlock) {
        CountTableMessage(part, EmLabelControlIgnored, "%TEX");
    } else if (!IsTextRecord(word)) {
        CountTableMessage(part, EmDiskFileError, "%TEX");
    } else {
        const int length = ReadWord(p);
        int words = length > 0 ? (length + 1) / 2 : 0;
        // 255 words are 510 bytes, the room SpecialCellText provides. The rest of a longer text is
        // not read, which does no harm as the position is restored.
        if (words > 255) {
            CountTableMessage(part, EmLiteralCvarTooLong, "%TEX");
            words = 255;
        }
        std::string bytes;
        for (int i = 0; i < words; ++i) {
            const int16_t w = ReadWord(p);
            for (int j = 0; j < 2 && 2 * i + j < length; ++j)
                bytes += static_cast<char>((w >> (8 * j)) & 0xFF);
        }
        std::wstring wide(bytes.size() + 1, L'\0');
        const int n = EngineTextToWideN(TheEngine(), bytes.data(), static_cast<int>(bytes.size()),
                                        wide.data(), static_cast<int>(wide.size()));
        for (int i = 0; i < n && i < width; ++i)
            output[i] = wide[static_cast<size_t>(i)];
    }
    p->readPosition = saved;
    return 0;
}

std::wstring SpecialCellText(PrintTablePart& part, double value) {
    // The marker's middle words hold the position of the text's label set.
    uint16_t words[4];
    std::memcpy(words, &value, sizeof words);
    // The lower half is in words[1] and the upper half in words[2]: 0x0010 and 0x0001 make 65552.
    // It counts from the table's label base.
    const int32_t set = static_cast<int32_t>(uint32_t{words[1]} | uint32_t{words[2]} << 16);
    constexpr int Room = 510; // 255 words of text at most
    // Filling with blanks matters: the lookup leaves untouched what it does not write, and the
    // blanks are then cut from the end. A failed lookup thus gives an empty text.
    std::wstring text(Room, L' ');
    TableTextLookup(part, part.entry.labelBase + set, text.data(), Room);
    while (!text.empty() && text.back() == L' ')
        text.pop_back();
    return text;
}

void CountTableMessage(PrintTablePart& part, int n, const char* text) {
    COMPRI* p = Compri();
    vqvars* vq = TheEngine();
    // The table's name goes to the log ahead of its first message, and not again while the mark is
    // set.
    if (!p->tableNamed) {
        p->tableNamed = 1;
        RunLogLine(vq, LogInformation, part.nameText);
    }
    // -1 and -2 count a warning or an error without writing a message.
    if (n == -1) {
        ++p->warnings;
        return;
    }
    if (n == -2) {
        ++p->errors;
        return;
    }
    char line[96] = "";
    LoadEngineMessage(TheGlobal, static_cast<unsigned>(n), line, 80);
    // The first letter of the message decides what is counted. A message that could not be loaded
    // leaves the line empty and counts as an error.
    if (line[0] == 'W')
        ++p->warnings;
    else
        ++p->errors;
    NoteEngineMessageText(vq != nullptr ? vq->ownerWindow : nullptr, static_cast<unsigned>(n),
                          text, text != nullptr ? static_cast<int>(std::strlen(text)) : 0);
}

// Each name ends in a blank, so that further text can follow directly. Divisions without a name of
// their own, such as 5, take the general word.
const char* QuantileName(int n) {
    switch (n) {
    case 3:
        return "Tercile ";
    case 4:
        return "Quartile ";
    case 10:
        return "Decile ";
    case 20:
        return "Vigintile ";
    case 100:
        return "Percentile ";
    default:
        return "Quantile ";
    }
}

// Gives the columns a character takes: 0 for the null and combining characters, -1 for control
// characters, 2 for wide East Asian ones and 1 for the rest. The ranges are searched by halving,
// so they must stay in rising order and must not overlap.
int CharDisplayWidth(wchar_t c) {
    // Combining characters of Unicode 5.0, as first and last of each range.
    static const unsigned short combining[][2] = {
        {0x0300, 0x036F}, {0x0483, 0x0486}, {0x0488, 0x0489}, {0x0591, 0x05BD},
        {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C5}, {0x05C7, 0x05C7},
        {0x0600, 0x0603}, {0x0610, 0x0615}, {0x064B, 0x065E}, {0x0670, 0x0670},
        {0x06D6, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x070F, 0x070F},
        {0x0711, 0x0711}, {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x07EB, 0x07F3},
        {0x0901, 0x0902}, {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D},
        {0x0951, 0x0954}, {0x0962, 0x0963}, {0x0981, 0x0981}, {0x09BC, 0x09BC},
        {0x09C1, 0x09C4}, {0x09CD, 0x09CD}, {0x09E2, 0x09E3}, {0x0A01, 0x0A02},
        {0x0A3C, 0x0A3C}, {0x0A41, 0x0A42}, {0x0A47, 0x0A48}, {0x0A4B, 0x0A4D},
        {0x0A70, 0x0A71}, {0x0A81, 0x0A82}, {0x0ABC, 0x0ABC}, {0x0AC1, 0x0AC5},
        {0x0AC7, 0x0AC8}, {0x0ACD, 0x0ACD}, {0x0AE2, 0x0AE3}, {0x0B01, 0x0B01},
        {0x0B3C, 0x0B3C}, {0x0B3F, 0x0B3F}, {0x0B41, 0x0B43}, {0x0B4D, 0x0B4D},
        {0x0B56, 0x0B56}, {0x0B82, 0x0B82}, {0x0BC0, 0x0BC0}, {0x0BCD, 0x0BCD},
        {0x0C3E, 0x0C40}, {0x0C46, 0x0C48}, {0x0C4A, 0x0C4D}, {0x0C55, 0x0C56},
        {0x0CBC, 0x0CBC}, {0x0CBF, 0x0CBF}, {0x0CC6, 0x0CC6}, {0x0CCC, 0x0CCD},
        {0x0CE2, 0x0CE3}, {0x0D41, 0x0D43}, {0x0D4D, 0x0D4D}, {0x0DCA, 0x0DCA},
        {0x0DD2, 0x0DD4}, {0x0DD6, 0x0DD6}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A},
        {0x0E47, 0x0E4E}, {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EB9}, {0x0EBB, 0x0EBC},
        {0x0EC8, 0x0ECD}, {0x0F18, 0x0F19}, {0x0F35, 0x0F35}, {0x0F37, 0x0F37},
        {0x0F39, 0x0F39}, {0x0F71, 0x0F7E}, {0x0F80, 0x0F84}, {0x0F86, 0x0F87},
        {0x0F90, 0x0F97}, {0x0F99, 0x0FBC}, {0x0FC6, 0x0FC6}, {0x102D, 0x1030},
        {0x1032, 0x1032}, {0x1036, 0x1037}, {0x1039, 0x1039}, {0x1058, 0x1059},
        {0x1160, 0x11FF}, {0x135F, 0x135F}, {0x1712, 0x1714}, {0x1732, 0x1734},
        {0x1752, 0x1753}, {0x1772, 0x1773}, {0x17B4, 0x17B5}, {0x17B7, 0x17BD},
        {0x17C6, 0x17C6}, {0x17C9, 0x17D3}, {0x17DD, 0x17DD}, {0x180B, 0x180D},
        {0x18A9, 0x18A9}, {0x1920, 0x1922}, {0x1927, 0x1928}, {0x1932, 0x1932},
        {0x1939, 0x193B}, {0x1A17, 0x1A18}, {0x1B00, 0x1B03}, {0x1B34, 0x1B34},
        {0x1B36, 0x1B3A}, {0x1B3C, 0x1B3C}, {0x1B42, 0x1B42}, {0x1B6B, 0x1B73},
        {0x1DC0, 0x1DCA}, {0x1DFE, 0x1DFF}, {0x200B, 0x200F}, {0x202A, 0x202E},
        {0x2060, 0x2063}, {0x206A, 0x206F}, {0x20D0, 0x20EF}, {0x302A, 0x302F},
        {0x3099, 0x309A}, {0xA806, 0xA806}, {0xA80B, 0xA80B}, {0xA825, 0xA826},
        {0xFB1E, 0xFB1E}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE23}, {0xFEFF, 0xFEFF},
        {0xFFF9, 0xFFFB}};
    // One 16-bit unit is judged at a time. A surrogate counts 1, so a pair comes to two columns.
    const unsigned u = static_cast<unsigned short>(c);
    if (u == 0)
        return 0;
    if (u < 32 || (u >= 0x7F && u < 0xA0))
        return -1;
    // The table begins at 0x0300, so characters below that skip the search.
    if (u >= 0x0300) {
        int low = 0;
        int high = static_cast<int>(sizeof combining / sizeof combining[0]) - 1;
        while (low <= high) {
            const int mid = (low + high) / 2;
            if (u > combining[mid][1])
                low = mid + 1;
            else if (u < combining[mid][0])
                high = mid - 1;
            else
                return 0;
        }
    }
    if (u >= 0x1100 &&
        (u <= 0x115F || u == 0x2329 || u == 0x232A || (u >= 0x2E80 && u <= 0xA4CF && u != 0x303F) ||
         (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
         (u >= 0xFE10 && u <= 0xFE19) || (u >= 0xFE30 && u <= 0xFE6F) ||
         (u >= 0xFF00 && u <= 0xFF60) || (u >= 0xFFE0 && u <= 0xFFE6)))
        return 2;
    return 1;
}

// ---- Row value buffers ----

namespace {
// The cells lie set after set, each holding all rows. With 3 rows of 4 cells, index 5 of set 1 is
// element 12 + 5 = 17. Kinds 1 and 2 hold 4-byte floats, the others 8-byte doubles.
double CellAt(const PrintTablePart& part, int set, int index) {
    const int kind = part.entry.cellKind;
    const size_t setCells =
        static_cast<size_t>(part.entry.rows) * static_cast<size_t>(part.cellsPerRow);
    const size_t element = static_cast<size_t>(set) * setCells + static_cast<size_t>(index);
    if (kind == 1 || kind == 2) {
        float f;
        // A cell beyond the stored data reads as 0, not as empty.
        if ((element + 1) * 4 > part.cells.size())
            return 0.0;
        std::memcpy(&f, part.cells.data() + element * 4, 4);
        // Float cells mark an empty value with minus infinity, which is turned into EmptyValue
        // here. PutCell does the reverse, so the two must change together.
        if (std::isinf(f) && f < 0)
            return EmptyValue;
        return f;
    }
    double d;
    if ((element + 1) * 8 > part.cells.size())
        return 0.0;
    std::memcpy(&d, part.cells.data() + element * 8, 8);
    return d;
}

void PutCell(PrintTablePart& part, int set, int index, double value) {
    const int kind = part.entry.cellKind;
    const size_t setCells =
        static_cast<size_t>(part.entry.rows) * static_cast<size_t>(part.cellsPerRow);
    const size_t element = static_cast<size_t>(set) * setCells + static_cast<size_t>(index);
    if (kind == 1 || kind == 2) {
        // Writing beyond the stored data is ignored without a message.
        if ((element + 1) * 4 > part.cells.size())
            return;
        const float f = value == EmptyValue ? -INFINITY : static_cast<float>(value);
        std::memcpy(part.cells.data() + element * 4, &f, 4);
    } else if ((element + 1) * 8 <= part.cells.size()) {
        std::memcpy(part.cells.data() + element * 8, &value, 8);
    }
}

// The buffers grow and do not shrink, and old contents stay. The cumulative percentages and the
// base row rely on this, as they must last from row to row.
void SizeBuffers(COMPRI* p, const PrintTablePart& part) {
    const size_t n = static_cast<size_t>(part.positions) + 1;
    for (std::vector<double>* v : {&p->values, &p->second, &p->third, &p->effective, &p->baseRow,
                                   &p->indexBase, &p->cumulative})
        if (v->size() < n)
            v->resize(n, 0.0);
}
} // namespace

namespace {
// The row's score statistics over the scored data columns, into the five
// row statistics positions.
void ColumnScoreStatistics(PrintTablePart& part) {
    COMPRI* p = Compri();
    const int columns = part.entry.columns;
    double s1 = 0, s2 = 0, w = 0, n = 0, q = 0;
    for (int e = part.firstColumn; e >= 0 && e <= part.lastColumn; ++e) {
        const ColumnLabel& c = p->columnLabels[static_cast<size_t>(e)];
        // Only labels with a score count, and only over cells 3 to columns + 1, which are
        // positions 2 to columns of the row buffers. The first two cells take no part.
        if (c.kind > 2 || c.cell < 3 || c.cell > columns + 1 || c.value == EmptyValue)
            continue;
        const size_t i = static_cast<size_t>(c.cell - 1);
        if (p->values[i] == EmptyValue)
            continue;
        const double x = c.value;
        s1 += x * p->values[i];
        s2 += x * x * p->values[i];
        w += p->values[i];
        n += p->second[i];
        q += p->third[i];
    }
    // The effective base is the squared sum of weights over the sum of their squares: with 10 and
    // 20 it is 5. When the squares add up to 0 it is 0, and no standard error is formed.
    if (Set(part, SetfmtESS) && part.entry.cellKind == 5)
        n = q != 0 ? w * w / q : 0;
    double result[5] = {EmptyValue, EmptyValue, EmptyValue, EmptyValue, EmptyValue};
    // The order is mean, standard deviation, standard error, variance of the mean, and mean over
    // standard error. With scores 1 and 3, a weight and count of 2 each and SetfmtPOP on, s1 is 8,
    // s2 is 20 and w is 4, which gives 2, 1, 0.5, 0.25 and 4.
    if (w > 0) {
        result[0] = s1 / w;
        const double divisor = Set(part, SetfmtPOP) ? w : w - 1;
        // Without SetfmtPOP a weight of 1 or less leaves no divisor, and everything but the mean
        // stays empty.
        if (divisor > 0) {
            const double variance = (s2 - s1 * s1 / w) / divisor;
            if (variance > 0) {
                result[1] = std::sqrt(variance);
                if (n > 0) {
                    result[3] = variance / n;
                    result[2] = std::sqrt(result[3]);
                    result[4] = result[0] / result[2];
                }
            } else {
                // Equal scores have no spread, and rounding may even bring the variance slightly
                // below 0. The last statistic stays empty, as it would divide by 0.
                result[1] = result[2] = result[3] = 0;
            }
        }
    }
    for (int k = 0; k < 5; ++k) {
        // The five statistics go to positions columns + 1 to columns + 5, the same in each buffer.
        const size_t i = static_cast<size_t>(columns + 1 + k);
        p->values[i] = p->second[i] = p->effective[i] = result[k];
    }
}
} // namespace

void FetchRowValues(PrintTablePart& part, int mode, int row) {
    COMPRI* p = Compri();
    SizeBuffers(p, part);
    const int columns = part.entry.columns;
    const int kind = part.entry.cellKind;
    const int first = (row - 1) * part.cellsPerRow;
    // With this setting the unweighted set 1 takes the place of the weighted values, provided the
    // kind has a set 1 at all.
    const bool unweighted = Set(part, SetfmtRWU) && (kind == 2 || kind == 4 || kind == 5);
    // Cells go to position 1 and up, with five places kept free for the row statistics after the
    // data columns. With 4 columns, cells 0 to 3 go to 1 to 4, the statistics to 5 to 9, and cell
    // 4 to 10.
    auto place = [&](int cell) { return cell < columns ? cell + 1 : columns + 6 + (cell - columns); };
    for (int cell = 0; cell < part.cellsPerRow; ++cell) {
        const int at = place(cell);
        const double value = CellAt(part, unweighted ? 1 : 0, first + cell);
        p->values[at] = value;
        const double second = kind == 2 || kind == 4 || kind == 5 ? CellAt(part, 1, first + cell) : value;
        p->second[at] = second;
        if (kind == 5) {
            const double third = CellAt(part, 2, first + cell);
            p->third[at] = third;
            // The effective count is the value squared over the sum of squared weights: 10 and 20
            // give 5. Without squares it is empty.
            p->effective[at] = third > 0 && value != EmptyValue ? value * value / third : EmptyValue;
        } else {
            p->third[at] = 0;
            p->effective[at] = second;
        }
    }
    if (kind == 5 && Set(part, SetfmtUNE))
        for (int cell = 0; cell < part.cellsPerRow; ++cell)
            p->second[place(cell)] = p->effective[place(cell)];
    // Position 0 is not a stored cell but repeats the count at position 1. It is set after the
    // effective counts may have replaced the counts, so that it shows the same number.
    p->values[0] = p->second[0] = p->effective[0] = p->second[1];
    p->third[0] = 0;
    // The statistics places are emptied first, so a row without scores does not show those of the
    // row before.
    for (int i = columns + 1; i <= columns + 5; ++i)
        p->values[i] = p->second[i] = p->effective[i] = EmptyValue;
    if (mode == 2 && part.columnScores)
        ColumnScoreStatistics(part);
    // This comes last, when all buffers of the row are filled.
    RowFetched(part, row);
}

void StoreRowValues(PrintTablePart& part, int row) {
    COMPRI* p = Compri();
    const int columns = part.entry.columns;
    const int kind = part.entry.cellKind;
    const int first = (row - 1) * part.cellsPerRow;
    const bool unweighted = Set(part, SetfmtRWU) && (kind == 2 || kind == 4 || kind == 5);
    for (int cell = 0; cell < part.cellsPerRow; ++cell) {
        // This must give the same places as FetchRowValues uses. Position 0 and the row statistics
        // have no cells behind them and are not written.
        const int at = cell < columns ? cell + 1 : columns + 6 + (cell - columns);
        PutCell(part, unweighted ? 1 : 0, first + cell, p->values[at]);
        // When the values themselves go to set 1, the second buffer must not be written there too,
        // or it would overwrite them.
        if ((kind == 2 || kind == 4 || kind == 5) && !unweighted)
            PutCell(part, 1, first + cell, p->second[at]);
        if (kind == 5)
            PutCell(part, 2, first + cell, p->third[at]);
    }
}

namespace {
// The part's column labels by the cell they stand over: the first label of
// each cell, and the first that is a base column (-1 for none).  Found in
// one pass over the labels, since looking them up cell by cell went over
// every label for every cell of every line, which took minutes for a table
// of a few thousand columns.
struct CellLabels {
    // Indexed by the cell number, which counts from 1; entry 0 stays -1. The values are indexes
    // into the column labels.
    std::vector<int> First;
    std::vector<int> FirstBase;
};
CellLabels CellLabelsOf(const COMPRI* p, const PrintTablePart& part, int cells) {
    CellLabels labels{std::vector<int>(static_cast<size_t>(cells) + 1, -1),
                      std::vector<int>(static_cast<size_t>(cells) + 1, -1)};
    for (int e = part.firstColumn; e >= 0 && e <= part.lastColumn; ++e) {
        const ColumnLabel& c = p->columnLabels[static_cast<size_t>(e)];
        if (c.cell < 1 || c.cell > cells)
            continue;
        if (labels.First[static_cast<size_t>(c.cell)] < 0)
            labels.First[static_cast<size_t>(c.cell)] = e;
        if (c.baseColumn && labels.FirstBase[static_cast<size_t>(c.cell)] < 0)
            labels.FirstBase[static_cast<size_t>(c.cell)] = e;
    }
    return labels;
}
} // namespace

void ColumnPercentages(PrintTablePart& part) {
    COMPRI* p = Compri();
    SizeBuffers(p, part);
    double base = p->baseRow[0];
    // The base of position 0 holds for the table unless the loop finds a base column to replace
    // it.
    p->tableBase = base;
    bool tableBaseSet = false;
    const int last = part.entry.columns + 5;
    // Position i belongs to cell i + 1, so one cell more than the last position is asked for.
    const CellLabels labels = CellLabelsOf(p, part, last + 1);
    for (int i = 0; i <= last; ++i) {
        p->indexBase[i] = 0;
        const int e = labels.FirstBase[static_cast<size_t>(i) + 1];
        if (e >= 0) {
            const ColumnLabel& c = p->columnLabels[static_cast<size_t>(e)];
            // A base column sets the base for itself and the positions after it, up to the next
            // one.
            base = p->baseRow[i];
            // The table's base comes from the first base column that is visible or lies beyond the
            // first two cells; later ones do not change it.
            if (!tableBaseSet && (!c.hidden || i + 1 > 2)) {
                p->tableBase = base;
                tableBaseSet = true;
            }
        }
        // With a base of 200 and 50 at this position the result is 25. Without a positive base, or
        // with an empty value, it stays 0.
        if (base > 0 && p->baseRow[i] != EmptyValue)
            p->indexBase[i] = 100.0 * p->baseRow[i] / base;
    }
}

// Turns a row of values into percentages, with `kind` choosing the divisor. Kind 1 divides by the
// base at the same position and may add up from row to row, kind 3 by the base at position 0, and
// kind 4 by the row's own base column. Any other kind divides as kind 1 does, without adding up.
// Empty values stay empty, and a base that is not positive gives 0, except for the running sums of
// kind 4.
void RowPercentages(PrintTablePart& part, const double* values, const double* bases, double* output,
                    int kind) {
    COMPRI* p = Compri();
    const double scale = Set(part, SetfmtSFR);
    const int last = part.entry.columns + 5;
    const CellLabels labels = CellLabelsOf(p, part, last + 1);
    // The first label over the cell decides here, unlike in ColumnPercentages, which takes any
    // base column label of the cell.
    auto isBaseColumn = [&](int i) {
        const int e = labels.First[static_cast<size_t>(i) + 1];
        return e >= 0 && p->columnLabels[static_cast<size_t>(e)].baseColumn != 0;
    };
    // Position 1 is the base for kind 4 until a base column is met.
    double base = values[1];
    double running = 0;
    for (int i = 0; i <= last; ++i) {
        output[i] = 0;
        const double value = values[i];
        if (value == EmptyValue) {
            output[i] = EmptyValue;
            continue;
        }
        if (kind == 1) {
            if (bases[i] > 0) {
                output[i] = scale * value / bases[i];
                // The sums last from call to call in the print record. A measuring pass must not
                // add to them, or its rows would be counted twice when they are printed.
                if (Set(part, SetfmtCRV) && !p->measuring) {
                    p->cumulative[i] += output[i];
                    output[i] = p->cumulative[i];
                }
            }
        } else if (kind == 3) {
            if (bases[0] > 0)
                output[i] = scale * value / bases[0];
        } else if (kind == 4) {
            const bool baseColumn = isBaseColumn(i);
            if (baseColumn) {
                // A base column opens a new group, so the running sum starts again from 0.
                base = values[i];
                running = 0;
            }
            if (i == 0 && part.printUnweightedColumn) {
                output[i] = EmptyValue;
                continue;
            }
            if (base > 0) {
                const double percent = scale * value / base;
                if (Set(part, SetfmtCRH)) {
                    // The base column shows its own percentage and is not added in. With scale
                    // 100, base 200 and the values 50 and 30 after it, the output is 25 and then
                    // 40.
                    if (!baseColumn)
                        running += percent;
                    output[i] = baseColumn ? percent : running;
                } else {
                    output[i] = percent;
                }
            } else {
                // Without a base the running sum is repeated, so the line does not fall back to 0
                // in between.
                output[i] = Set(part, SetfmtCRH) ? running : 0;
            }
        } else if (bases[i] > 0) {
            output[i] = scale * value / bases[i];
        }
    }
}

// Goes through a whole label set before its labels are read and applies its "K=" settings. The
// position is put back afterwards, but the letter controls met on the way still change the
// counters and flags of the print record.
void ScanLabelSetSettings(PrintTablePart& part, int position) {
    COMPRI* p = Compri();
    const int saved = p->readPosition;
    p->readPosition = position + 2;
    // The bound ends the scan even if the file holds no end mark. A failed read ends it too, as it
    // gives "%E".
    for (int guard = 0; guard < 1000000; ++guard) {
        const int16_t word = ReadWord(p);
        if (word == ControlBlock) {
            ReadControlBlock(part, 4);
        } else if (IsTextRecord(word)) {
            const int length = ReadWord(p);
            // The text is jumped over without reading it, its length rounded up to whole words: 5
            // bytes move the position by 6.
            p->readPosition += length > 0 ? 2 * ((length + 1) / 2) : 0;
        } else if (word == Word('0', '*')) {
            p->readPosition += 2;
        } else if (word != Word('%', 'C') && word != Word('%', 'H')) {
            break;
        }
    }
    p->readPosition = saved;
}

// Adds the first label of the set at `position` to the last piece already made; 0 means there is
// no label. The reading position is not put back.
void AppendLabelText(PrintTablePart& part, int position) {
    COMPRI* p = Compri();
    if (position == 0)
        return;
    p->readPosition = position;
    p->readState = 2;
    BuildLineText(part, 0);
    // The joined piece was left unwrapped by state 2, and is wrapped here when it is longer than
    // the line.
    if (p->pieceCount > 0 && p->pieces[p->pieceCount - 1].length > p->availableWidth)
        WrapLastPiece(part);
}
