// Text sets: one quoted text of a statement written to the labels file as a
// header record, its pieces (lines, items, headers, over-headers and
// super-headers), the label controls in front of each item and an end
// record.  Over-long lines are broken at a blank where one is near the end.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "vq/compiler/Compiler.h"
#include "vq/host/EngineState.h"
#include "vq/host/WorkFileStore.h"

namespace {
constexpr int TextEmpty = 38;
constexpr int ExpectedNumber = 18;
constexpr int LiteralTooLong = 37;
constexpr int KOnlyOnFirst = 103;
constexpr int RepeatError = 118;
constexpr int UnknownControl = 119;
constexpr int TooManyLines = 122;
constexpr int DelimiterNotAllowed = 123;
constexpr int NewlineNotAllowed = 125;
constexpr int FaultyRanking = 126;
constexpr int ControlIgnored = 127;
constexpr int ControlAlreadySet = 130;
constexpr int ExpectedClose = 192;
constexpr int LineAdded = 247;
// CountLine compares with equality, so TooManyLines is reported once for a text set, at its
// twentieth line; later lines are still counted and written.
constexpr int MaxLines = 20;
constexpr int MaxRepeatText = 49;
constexpr int MaxSettingWords = 440;

enum PieceKind : int {
    PieceLine = 1,
    PieceItem = 2,
    PieceTitle = 3,
    PieceOver = 4,
    PieceSuper = 5
};

// The label controls of the item being read.
struct ItemControls {
    // Indexed by letter minus 'A', so 'D' is 3. A value in the arrays below counts only when its
    // flag here is true, since ReadControl stores the value before it has accepted the control.
    bool given[26];
    int32_t integer[26];
    double real[26];
    // The sum of the G controls of one item, each adding a digit from 1 to 4 at its own decimal
    // place.
    int32_t rank;
    int16_t lists[3][MaxSettingWords]; // F, K, T
    int listWords[3];
    // Set by A, by E or by certain options in a T list; ClosePiece then leaves the item out of
    // both item counts.
    bool notCodeLabel;
};

// Belongs to the piece in the buffer: cleared when a text set begins and after each ClosePiece.
// BreakTextLine neither writes nor clears it, so the controls of an item that was broken stand in
// front of its last part.
ItemControls Controls;
int LastDelimiterKind;
// Counts the pieces written by ClosePiece; lines split off by BreakTextLine are not included.
int PiecesWritten;

COMRTI* C() {
    return Comrti();
}

// Several kinds can be in force at once, because one text may serve as FL, V and H text together.
bool Is(int kind) {
    return C()->textKinds[kind] != 0;
}

bool Stopped() {
    // The reading loops test this so that they also end when the closing quote never comes.
    return CompileStopped() || C()->readerState == 4;
}

bool Utf8() {
    const vqvars* vq = TheEngine();
    return vq != nullptr && vq->unicodeText != 0;
}

bool DelimitersAllowed() {
    // The answer also decides how a text is treated elsewhere: without delimiters it is a title,
    // which restricts its label controls and makes its last piece a PieceTitle.
    return Is(TextFL) || Is(TextV) || Is(TextH) || Is(TextItems);
}

bool ShortText() {
    return Is(TextCount) || Is(TextManip) || Is(TextSpecial);
}

int LineWidth() {
    // Widths are in bytes. The Unicode widths are four times the others, which leaves room for the
    // same number of characters at the four-byte maximum of UTF-8.
    if (Is(TextSpecial))
        return Utf8() ? 80 : 20;
    return Utf8() ? 1024 : 256;
}

// A delimiter character from the settings in force; 0 when switched off.
char Delimiter(const char* key) {
    // A delimiter that is switched off comes back as 0, so callers must rule out a zero character
    // before they compare, or it would match.
    const short value = SettingValue(key);
    return value > ' ' && value < 256 ? static_cast<char>(value) : '\0';
}

int ListIndex(char letter) {
    return letter == 'F' ? 0 : letter == 'K' ? 1 : 2;
}

void Advance() {
    ReadStatementChar(ReadNext);
}

// Writes bytes at the text unit's position.
void PutBytes(const void* bytes, int count) {
    COMRTI* c = C();
    int next = 0;
    // flputs hands back the position after the bytes; storing it makes the next block follow this
    // one without a gap.
    flputs(TheGlobal, c->ilfUnit, c->ilfPosition, bytes, count, &next);
    c->ilfPosition = next;
}

void CountLine() {
    if (++C()->textLines == MaxLines)
        ReportCompileMessage(TooManyLines);
}

bool AllowsBreak(unsigned char before) {
    // A blank after punctuation is the better place to cut: in "red, blue" the blank qualifies, in
    // "red blue" it does not, and BreakTextLine takes such a blank only in its second search.
    return !(IsCharAlphaNumericA(static_cast<char>(before)) || before == '_');
}

// Where a full line of `cut` bytes may be cut without splitting a
// character: cut itself when its last character is whole, else the start of
// that character.  Only the line's own bytes are read.
int CharacterBoundary(const char* text, int cut) {
    if (Utf8()) {
        int start = cut - 1;
        // UTF-8 continuation bytes have the top bits 10, so stepping back over them finds the
        // first byte of the last character.
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        if (start < 0)
            return cut;
        const unsigned char lead = static_cast<unsigned char>(text[start]);
        const int size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // With cut 1024 and a three-byte character starting at 1022, the character would end at
        // 1025, so the line is cut at 1022.
        return start + size > cut ? start : cut;
    }
    int start = 0;
    // A trail byte can have the value of a lead byte, so double-byte text has to be walked from
    // its start. With cut 256 and a lead byte at 255 the walk stops at 255.
    while (start < cut) {
        const int step = IsDBCSLeadByte(static_cast<unsigned char>(text[start])) ? 2 : 1;
        if (start + step > cut)
            break;
        start += step;
    }
    return start;
}

void Append(char ch) {
    COMRTI* c = C();
    // Must come before the store below: BreakTextLine always shortens the buffer by at least one
    // byte, which makes room for ch.
    if (c->textLineLength >= LineWidth())
        BreakTextLine();
    // With CAP on, a character is folded when the buffer holds nothing but blanks. Since the
    // buffer is emptied after each piece, this reaches the first visible character of every piece.
    if (SettingValue("CAP") != 0 && ch != ' ') {
        bool first = true;
        for (int i = 0; i < c->textLineLength; ++i)
            if (c->textLine[i] != ' ')
                first = false;
        if (first)
            ch = static_cast<char>(FoldLetter(static_cast<unsigned char>(ch)));
    }
    c->textLine[c->textLineLength++] = ch;
}

void PutWord(int16_t* block, int* n, int value) {
    block[(*n)++] = static_cast<int16_t>(value);
}

int16_t CodeWord(char a, char b) {
    // The first character goes into the low byte, so on a little-endian machine the two stand in
    // reading order in the file; '<' and 'D' give 0x443C.
    return static_cast<int16_t>(static_cast<unsigned char>(a) |
                                (static_cast<unsigned char>(b) << 8));
}

// The item's controls as one block: the marker, the word count and, in
// letter order, each control's code word and its parameter words.
void WriteLabelControls() {
    // Room for the worst case: marker and count, five words for each letter (a code word and a
    // four-word real), and three full lists with their code words.
    int16_t block[2 + 26 * 5 + 3 * (MaxSettingWords + 1)];
    int n = 2;
    for (int k = 0; k < 26; ++k) {
        if (!Controls.given[k])
            continue;
        const char letter = static_cast<char>('A' + k);
        switch (letter) {
        case 'D':
        case 'I':
        case 'O':
            PutWord(block, &n, CodeWord('<', letter));
            PutWord(block, &n, Controls.integer[k]);
            break;
        case 'G':
            // One signed word holds a small rank. A larger one is split under the code "2G", low
            // word first: <G6B> gives 100000, written as 0x86A0 and 1.
            if (Controls.rank < 32000) {
                PutWord(block, &n, CodeWord('<', 'G'));
                PutWord(block, &n, Controls.rank);
            } else {
                PutWord(block, &n, CodeWord('2', 'G'));
                PutWord(block, &n, static_cast<int16_t>(Controls.rank & 0xFFFF));
                PutWord(block, &n, static_cast<int16_t>(Controls.rank >> 16));
            }
            break;
        case 'H':
        case 'L':
        case 'V': {
            PutWord(block, &n, CodeWord('<', letter));
            int16_t words[4];
            // The real is stored as its eight raw bytes in four words, in the machine's own byte
            // order, so no digits are lost.
            std::memcpy(words, &Controls.real[k], sizeof words);
            for (int16_t w : words)
                PutWord(block, &n, w);
            break;
        }
        case 'F':
        case 'K':
        case 'T': {
            const int list = ListIndex(letter);
            // A list carries no length of its own; the block records only the total number of
            // words.
            PutWord(block, &n, CodeWord(letter, '='));
            for (int i = 0; i < Controls.listWords[list]; ++i)
                PutWord(block, &n, Controls.lists[list][i]);
            break;
        }
        default:
            PutWord(block, &n, CodeWord('<', letter));
            break;
        }
    }
    // No control was given, so no empty block is written.
    if (n == 2)
        return;
    block[0] = CodeWord('<', '>');
    // The count leaves out the marker and itself. A lone <D2> gives n = 4, a count of 2 and 8
    // bytes in the file; ReadTextSet relies on this count to get past the block.
    block[1] = static_cast<int16_t>(n - 2);
    PutBytes(block, 2 * n);
}

// Writes the buffer as a piece of the kind, with the item's controls in
// front of it.
void ClosePiece(int kind) {
    COMRTI* c = C();
    // The header record has to come before the first piece, and it is written only now so that an
    // empty text leaves nothing behind.
    if (!c->setStarted)
        StartTextSet();
    WriteLabelControls();
    WriteLabelText(c->textLine, c->textLineLength, kind);
    CountLine();
    ++PiecesWritten;
    // Headers and plain lines are not counted; setItems later has to agree with the categories of
    // a variable or the rows and columns of a table.
    if (kind == PieceItem && !Controls.notCodeLabel) {
        ++c->setItems;
        ++c->runningItems;
    }
    c->textLineLength = 0;
    std::memset(&Controls, 0, sizeof Controls);
}

// A signed whole number at the current character.
bool ReadInteger(int32_t* value) {
    COMRTI* c = C();
    bool negative = false;
    if (c->currentChar == '-' || c->currentChar == '+') {
        negative = c->currentChar == '-';
        Advance();
    }
    // Without a digit the result is false and the value stays untouched, but a sign has already
    // been read past.
    if (c->currentChar < '0' || c->currentChar > '9')
        return false;
    long long n = 0;
    while (c->currentChar >= '0' && c->currentChar <= '9') {
        if (n < 1000000000)
            n = n * 10 + (c->currentChar - '0');
        Advance();
    }
    *value = static_cast<int32_t>(negative ? -n : n);
    return true;
}

// A decimal real at the current character, read in the "C" locale.
bool ReadReal(double* value) {
    return ReadDecimal(Advance, value, false) == DecimalResult::Ok;
}

// Moves on to the ">" that ends a faulty form, or to the text's end.
void SkipForm(char quote) {
    COMRTI* c = C();
    // Stopping on the quote lets CompileTextSet see that the text has ended. The ">" is left as
    // the current character too, because the main loop steps over it.
    while (!Stopped() && c->currentChar != '>' &&
           c->currentChar != static_cast<unsigned char>(quote))
        Advance();
}

bool CloseForm(char quote) {
    COMRTI* c = C();
    if (c->currentChar != '>') {
        ReportCompileMessage(ExpectedClose);
        SkipForm(quote);
        return false;
    }
    return true;
}

void AppendRepeated(const char* text, int length, int times) {
    for (int t = 0; t < times && !Stopped(); ++t)
        for (int i = 0; i < length; ++i)
            Append(text[i]);
}

// A label control of the item; the current character is its letter.
void ReadControl(char quote) {
    COMRTI* c = C();
    // ReadAngleForm lets only letters from A to Z through, which keeps k within the 26 entries.
    const char letter = static_cast<char>(c->currentLetter);
    const int k = letter - 'A';
    Advance();
    const bool title = !DelimitersAllowed();
    // G may be repeated because its parts add up; a second use of another letter is refused and
    // the first value stays.
    if (Controls.given[k] && letter != 'G') {
        ReportCompileMessage(ControlAlreadySet);
        SkipForm(quote);
        return;
    }
    switch (letter) {
    case 'D':
    case 'I':
    case 'O':
        if (!ReadInteger(&Controls.integer[k])) {
            ReportCompileMessage(ExpectedNumber);
            SkipForm(quote);
            return;
        }
        break;
    case 'H':
    case 'L':
    case 'V':
        if (!ReadReal(&Controls.real[k])) {
            ReportCompileMessage(ExpectedNumber);
            SkipForm(quote);
            return;
        }
        break;
    case 'G': {
        const int n = c->currentChar - '0';
        if (n >= 1 && n <= 8)
            Advance();
        const char* weights = "BENP";
        // strchr also finds the terminating zero of its string, so a zero letter has to be
        // excluded first.
        const char* w = c->currentLetter != 0 ? std::strchr(weights, c->currentLetter) : nullptr;
        if (n < 1 || n > 8 || w == nullptr) {
            ReportCompileMessage(FaultyRanking);
            SkipForm(quote);
            return;
        }
        Advance();
        int32_t power = 1;
        for (int i = 1; i < n; ++i)
            power *= 10;
        // The letter's place in "BENP" is the digit and n its decimal place: <G3N> adds 3 * 100,
        // and with <G1B> beside it the rank is 301.
        Controls.rank += static_cast<int32_t>(w - weights + 1) * power;
        break;
    }
    case 'F':
    case 'K':
    case 'T': {
        if (letter == 'K' && (PiecesWritten > 0 || c->setItems > 0)) {
            ReportCompileMessage(KOnlyOnFirst);
            SkipForm(quote);
            return;
        }
        const int list = ListIndex(letter);
        const int words = ReadFormatSettingList(Controls.lists[list], MaxSettingWords);
        if (words < 0) {
            SkipForm(quote);
            return;
        }
        Controls.listWords[list] = words;
        // The list is walked in pairs, and the first word of a pair is compared with the option
        // numbers; one match is enough to take the item out of the counts.
        if (letter == 'T')
            for (int i = 0; i + 1 < words; i += 2)
                for (int option : {6, 41, 111, 112, 186})
                    if (Controls.lists[list][i] == option)
                        Controls.notCodeLabel = true;
        break;
    }
    default:
        break;
    }
    // The flag is set only after the closing ">", so a form that fails here leaves its control
    // switched off.
    if (!CloseForm(quote))
        return;
    // Titles use only E, G, I, P and U; a special text also keeps "<D",
    // the decimals of the figures printed beside it.
    if (title && std::strchr(Is(TextSpecial) ? "DEGIPU" : "EGIPU", letter) == nullptr) {
        ReportCompileMessage(ControlIgnored);
        return;
    }
    Controls.given[k] = true;
    if (letter == 'A' || letter == 'E')
        Controls.notCodeLabel = true;
}

// The forms that begin with "<"; the current character is the "<".
void ReadAngleForm(char quote) {
    COMRTI* c = C();
    Advance();
    const unsigned char ch = c->currentChar;
    // Both characters are stored, so the pair takes two bytes of the line.
    if (ch == '<') {
        Append('<');
        Append('<');
        return;
    }
    if (ch >= '0' && ch <= '9') {
        int32_t n = 0;
        ReadInteger(&n);
        if (n < 1) {
            ReportCompileMessage(ExpectedNumber);
            SkipForm(quote);
            return;
        }
        if (!CloseForm(quote))
            return;
        // Blanks fill the current line at most and never cause a break: with 250 of 256 bytes
        // used, <20> adds 6.
        const int room = LineWidth() - c->textLineLength;
        AppendRepeated(" ", 1, n < room ? n : room);
        return;
    }
    if (ch == '(') {
        char text[MaxRepeatText + 1];
        int length = 0;
        bool tooLong = false;
        for (Advance(); !Stopped() && c->currentChar != ')' &&
                        c->currentChar != static_cast<unsigned char>(quote);
             Advance()) {
            // Reading goes on to the ")" even when the text is too long, so that the error is
            // reported once for the whole form.
            if (length < MaxRepeatText)
                text[length++] = static_cast<char>(c->currentChar);
            else
                tooLong = true;
        }
        if (c->currentChar == ')')
            Advance();
        int32_t n = 0;
        if (tooLong || !ReadInteger(&n)) {
            ReportCompileMessage(RepeatError);
            SkipForm(quote);
            return;
        }
        if (!CloseForm(quote))
            return;
        // <(ab)3> appends "ababab"; a count of zero or less appends nothing.
        AppendRepeated(text, length, n);
        return;
    }
    const unsigned char letter = c->currentLetter;
    if (letter == 'J' || letter == 'M') {
        // J and M forms are copied into the text unparsed, brackets included. If the quote comes
        // before the ">", no ">" is added and the caller ends the text there.
        Append('<');
        for (; !Stopped() && c->currentChar != '>' &&
               c->currentChar != static_cast<unsigned char>(quote);
             Advance())
            Append(static_cast<char>(c->currentChar));
        if (c->currentChar == '>')
            Append('>');
        return;
    }
    // Also guards ReadControl, which uses the letter as an array index.
    if (letter < 'A' || letter > 'Z' || letter == 'N' || letter == 'W') {
        ReportCompileMessage(UnknownControl);
        SkipForm(quote);
        return;
    }
    ReadControl(quote);
}
} // namespace

// Called by whichever write comes first in a set. The caller of CompileTextSet must clear
// setStarted beforehand, or the new text would get no header. Every kind in force receives the
// same position, so one set can serve several texts.
void StartTextSet() {
    COMRTI* c = C();
    int position = 0;
    WriteLabelRecord(7, nullptr, &position);
    for (int k = 0; k < TextKindCount; ++k)
        if (c->textKinds[k])
            c->textPositions[k] = position;
    c->setStarted = 1;
}

void BreakTextLine() {
    COMRTI* c = C();
    const int length = c->textLineLength;
    // The search for a blank stops at the middle, so a break at a blank never leaves a line
    // shorter than half the buffer.
    const int half = length / 2;
    int cut = -1;
    for (int i = length - 1; i >= half && i > 0 && cut < 0; --i)
        if (c->textLine[i] == ' ' && AllowsBreak(static_cast<unsigned char>(c->textLine[i - 1])))
            cut = i;
    for (int i = length - 1; i >= half && i > 0 && cut < 0; --i)
        if (c->textLine[i] == ' ')
            cut = i;
    int rest = cut + 1; // the blank at the cut goes
    if (cut < 0) {
        cut = CharacterBoundary(c->textLine, length);
        // A cut of 0 would write nothing and free nothing, so the whole buffer goes instead.
        if (cut == 0)
            cut = length;
        rest = cut;
    }
    if (!c->setStarted)
        StartTextSet();
    WriteLabelText(c->textLine, cut, PieceLine);
    CountLine();
    std::memmove(c->textLine, c->textLine + rest, static_cast<size_t>(length - rest));
    c->textLineLength = length - rest;
    ReportCompileMessage(Is(TextCount) || Is(TextSpecial) ? LiteralTooLong : LineAdded);
}

// Returns 0 with the first non-blank character after the closing quote current, or -1 when there
// is no usable text. Pieces written before a failure stay in the file.
int CompileTextSet() {
    COMRTI* c = C();
    const char quote = static_cast<char>(c->currentChar);
    if (quote != '\'' && quote != '"') {
        c->pendingError = TextEmpty;
        return -1;
    }
    std::memset(&Controls, 0, sizeof Controls);
    c->textLineLength = 0;
    c->textLines = 0;
    c->setItems = 0;
    // Text without any delimiter is thus closed as an item where delimiters are allowed.
    LastDelimiterKind = PieceItem;
    PiecesWritten = 0;
    const char item = Delimiter("CDI"), header = Delimiter("CDH"), over = Delimiter("CDO"),
               super = Delimiter("CDS"), line = Delimiter("CDL");
    const bool doubleByte = !Utf8() && TheEngine()->charSet == 2;
    bool closed = false;
    // Each branch must leave the last character of its form current, because this Advance moves
    // past it.
    for (Advance(); !Stopped(); Advance()) {
        const char ch = static_cast<char>(c->currentChar);
        if (ch == quote) {
            // Looks one character ahead without reading it: a doubled quote stands for one quote
            // in the text, a single one ends it.
            const bool doubled =
                c->position < c->statementLength && c->statementBuffer[c->position] == quote;
            if (!doubled) {
                closed = true;
                break;
            }
            Advance();
            Append(ch);
            continue;
        }
        // The character after a backquote is taken as it is, even a quote, a "<" or a delimiter.
        // Prompts and short texts drop the backquote itself; other texts keep it.
        if (ch == '`') {
            if (!(Is(TextPrompt) || ShortText()))
                Append(ch);
            Advance();
            Append(static_cast<char>(c->currentChar));
            continue;
        }
        if (doubleByte && IsDBCSLeadByte(static_cast<unsigned char>(ch))) {
            // The pair is taken together so that its second byte is not mistaken for a quote or a
            // delimiter.
            if (TheEngine()->shortCharTest == 0) {
                Append(ch);
                Advance();
                Append(static_cast<char>(c->currentChar));
                continue;
            }
        }
        if (ch == '<') {
            ReadAngleForm(quote);
            if (c->currentChar == static_cast<unsigned char>(quote)) {
                closed = true; // a faulty form ran to the end of the text
                break;
            }
            continue;
        }
        int kind = 0;
        if (ch != '\0') {
            // If two settings name the same character, the earlier test wins, so item comes before
            // header.
            if (ch == item)
                kind = PieceItem;
            else if (ch == header)
                kind = PieceTitle;
            else if (ch == over)
                kind = PieceOver;
            else if (ch == super)
                kind = PieceSuper;
        }
        if (kind != 0) {
            if (!DelimitersAllowed()) {
                ReportCompileMessage(DelimiterNotAllowed);
                Append(ch); // the text is kept
                continue;
            }
            LastDelimiterKind = kind;
            ClosePiece(kind);
            continue;
        }
        if (ch != '\0' && ch == line) {
            if (ShortText()) {
                ReportCompileMessage(NewlineNotAllowed);
                continue;
            }
            // A run of line delimiters makes a single line end, not empty lines.
            while (c->position < c->statementLength && c->statementBuffer[c->position] == line)
                Advance();
            ClosePiece(PieceLine);
            continue;
        }
        Append(ch);
    }
    if (!closed) {
        c->textLineLength = 0;
        return -1; // the reader has reported the end of the script
    }
    if (PiecesWritten == 0 && c->textLineLength == 0) {
        c->pendingError = TextEmpty;
        ReadStatementChar(ReadNonBlank);
        return -1;
    }
    if (c->textLineLength > 0 || PiecesWritten == 0) {
        // What follows the last delimiter has none of its own and takes the kind of that last one;
        // a text that ends in a delimiter has nothing left to close.
        const int kind = Is(TextItems)         ? PieceItem
                         : DelimitersAllowed() ? LastDelimiterKind
                                               : PieceTitle;
        ClosePiece(kind);
    }
    if (c->ilfUnit == UnitLabels)
        WriteLabelRecord(2, nullptr, nullptr);
    ReadStatementChar(ReadNonBlank);
    return 0;
}
