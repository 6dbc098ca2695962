// Operand readers of VQ statements: numbers, names, variable references,
// data locations, substrings, string literals, punch lists and CT( lists.
// Each starts at the current character, consumes what it recognises and
// on a fault sets the statement's pending error.
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "vq/compiler/Compiler.h"
#include "vq/compiler/Opcodes.h"
#include "vq/host/EngineState.h"

namespace {
// Counts the whole text of a decimal constant, sign and point included.
constexpr int MaxConstantCharacters = 100;
constexpr int MaxLiteralBytes = 2000;
// Serves both as the record length when the stage declares none and as the highest column accepted
// in a record that is not in cards.
constexpr int MaxRecordColumns = 350000;
constexpr int MaxRepeat = 10000;
// The position in this string is the punch index used throughout: V is 0, X is 1, 0 is 2 and 9 is
// 11. The flags, the mask bits and the card order arrays are indexed by it, so the order must not
// change.
constexpr const char* PunchCharacters = "VX0123456789";

bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Bytes from 0x80 up count as letters, so names may hold accented or multi-byte characters without
// any decoding here.
bool IsNameLetter(unsigned char letter) {
    return (letter >= 'A' && letter <= 'Z') || IsDigit(letter) || letter == '_' || letter >= 0x80;
}

void Next() {
    ReadStatementChar(ReadNonBlank);
}

void NextKeepBlanks() {
    ReadStatementChar(ReadNext);
}

// Significant digits of an integer at the current character; false when
// there are none.  Digits beyond the limit mark the number as too long.
bool ReadDigits(int limit, int64_t* value, bool* tooLong) {
    COMRTI* c = Comrti();
    if (!IsDigit(c->currentChar))
        return false;
    int64_t n = 0;
    int significant = 0;
    *tooLong = false;
    // Leading zeros are not significant, so 007 counts as one digit. Once the limit is passed the
    // remaining digits are still consumed but no longer added, which keeps n from overflowing and
    // leaves the reader after the whole number.
    while (IsDigit(c->currentChar)) {
        if (n != 0 || c->currentChar != '0')
            ++significant;
        if (significant > limit)
            *tooLong = true;
        else
            n = n * 10 + (c->currentChar - '0');
        Next();
    }
    *value = n;
    return true;
}

// Reads an optional sign and up to limit significant digits, or the letter U for a missing value.
// Every fault returns 0 with an error pending, so a caller must look at the pending error to tell
// a fault from a real zero.
int64_t ReadSigned(int limit, bool missingAllowed, bool* missing) {
    COMRTI* c = Comrti();
    *missing = false;
    if (c->currentLetter == 'U') {
        Next();
        if (!missingAllowed) {
            SetPending(18);
            return 0;
        }
        *missing = true;
        return 0;
    }
    bool negative = false;
    if (c->currentChar == '+' || c->currentChar == '-') {
        negative = c->currentChar == '-';
        Next();
    }
    int64_t n = 0;
    bool tooLong = false;
    if (!ReadDigits(limit, &n, &tooLong)) {
        SetPending(18);
        return 0;
    }
    if (tooLong) {
        SetPending(36);
        return 0;
    }
    return negative ? -n : n;
}

// A name of letters, digits and "_", or a quoted name; 0, or pending
// error 1.
int ReadName(char* name, int limit, bool quotedAllowed, bool upper) {
    COMRTI* c = Comrti();
    int n = 0;
    bool tooLong = false;
    if (quotedAllowed && c->currentChar == '\'') {
        Next();
        while (c->currentChar != '\'' && c->readerState != 4 && c->currentChar != 0) {
            if (n < limit)
                name[n++] = static_cast<char>(c->currentLetter);
            else
                tooLong = true;
            Next();
        }
        if (c->currentChar == '\'')
            Next();
    } else {
        // Blanks are kept while an unquoted name is read, because a blank has to end it: skipping
        // them would join AB CD into ABCD. The blank that ended the name is passed afterwards.
        while (IsNameLetter(c->currentLetter)) {
            if (n < limit)
                name[n++] = static_cast<char>(upper ? c->currentLetter : c->currentChar);
            else
                tooLong = true;
            NextKeepBlanks();
        }
        if (c->currentChar == ' ')
            Next();
    }
    name[n] = '\0';
    if (n == 0 || tooLong)
        return SetPending(1);
    return 0;
}

// The place of a punch character in the stage's card-characters order.
int CardPosition(const COMRTI* c, int k) {
    return c->cardOrderDeclared ? c->cardOrder[k] : k;
}

// Defines a system variable on its first use: the report's job texts are
// 255-character texts, the counts integers; all temporary.
int DefineSystemVariable(const char* name, VarEntry* record) {
    COMRTI* c = Comrti();
    const VarEntry keep = c->definedVariable;
    VarEntry& v = c->definedVariable;
    std::memset(&v, 0, sizeof v);
    lstrcpynA(v.name, name, sizeof v.name);
    for (char* p = v.name; *p != '\0'; ++p)
        *p = static_cast<char>(FoldLetter(static_cast<unsigned char>(*p)));
    const bool text = lstrcmpiA(name, "XRPTJH") == 0 || lstrcmpiA(name, "XRPTJF") == 0;
    v.type = text ? VarText : VarInteger;
    v.storageClass = 1;
    v.defined = 1;
    AllocateDataSpace(v.type, text ? 255 : 1);
    if (rtvarf(&v, 1) < 0) {
        c->definedVariable = keep;
        return -1;
    }
    *record = v;
    c->definedVariable = keep;
    return 0;
}
// Inside a CHECK condition every operand read is listed when the check
// fails: its listing instruction joins the statement's item buffer.
void AddCheckItem(const VarEntry& v) {
    COMRTI* c = Comrti();
    if (!c->inCheck || c->pendingError != 0)
        return;
    int16_t words[6];
    int n = 0;
    // A location takes six words: the opcode, a kind (3 for a punch column, 4 for a field), the
    // start column as low and high word, and the column count. A punch record holds 12 in
    // columnCount, its positions rather than its columns, so zeros fill those two words instead.
    if (v.type == VarPunch && v.locationKind == 1) {
        const int16_t w[] = {OpListLocation, 3, static_cast<int16_t>(Low16(v.startColumn)),
                             static_cast<int16_t>(High16(v.startColumn)), 0, 0};
        std::memcpy(words, w, sizeof w);
        n = 6;
    } else if (v.type == VarField && v.locationKind == 1) {
        const int16_t w[] = {OpListLocation, 4, static_cast<int16_t>(Low16(v.startColumn)),
                             static_cast<int16_t>(High16(v.startColumn)),
                             static_cast<int16_t>(Low16(v.columnCount)),
                             static_cast<int16_t>(High16(v.columnCount))};
        std::memcpy(words, w, sizeof w);
        n = 6;
    } else {
        const int16_t w[] = {OpListVariable, v.number, 0, 0};
        std::memcpy(words, w, sizeof w);
        n = 4;
    }
    // The room is tested before the copy, so an instruction enters the buffer whole or not at all.
    if (c->checkItemCount + n > static_cast<int>(sizeof c->checkItems / sizeof c->checkItems[0])) {
        SetPending(83);
        return;
    }
    std::memcpy(c->checkItems + c->checkItemCount, words, sizeof(int16_t) * n);
    c->checkItemCount += n;
}
} // namespace

// Returns 0 to 11, or -1 for any other character. The zero byte is tested first because strchr
// would find the string's own terminator and give 12, one past the end of the flag arrays.
int PunchIndex(unsigned char letter) {
    const char* at = letter != 0 ? std::strchr(PunchCharacters, letter) : nullptr;
    return at != nullptr ? static_cast<int>(at - PunchCharacters) : -1;
}

bool IsSystemVariable(const char* name) {
    for (const char* system : SystemVariableNames)
        if (lstrcmpiA(system, name) == 0)
            return true;
    return false;
}

// Keeps the first error of a statement; later ones, often its consequences, are dropped. The
// result is always -1, so callers can report and fail in one return statement.
int SetPending(int error) {
    COMRTI* c = Comrti();
    if (c->pendingError == 0)
        c->pendingError = static_cast<short>(error);
    return -1;
}

// Takes no missing value, and the range is symmetric: -32768 is refused with error 36 although it
// would fit the type.
int16_t ReadNumber16() {
    bool missing = false;
    const int64_t n = ReadSigned(9, false, &missing);
    if (n < -32767 || n > 32767) {
        SetPending(36);
        return 0;
    }
    return static_cast<int16_t>(n);
}

// Nine significant digits reach at most 999999999, so the narrowing to 32 bits cannot overflow. U
// yields the missing marker and no error.
int32_t ReadNumber32() {
    bool missing = false;
    const int64_t n = ReadSigned(9, true, &missing);
    return missing ? MissingInteger32 : static_cast<int32_t>(n);
}

// Fifteen digits stay well inside 64 bits, and also inside the range a double holds exactly.
int64_t ReadNumber64() {
    bool missing = false;
    const int64_t n = ReadSigned(15, true, &missing);
    return missing ? MissingInteger64 : n;
}

// Sets no pending error itself but returns the kind of fault, leaving the report to the caller.
// The caller also passes the step function and so decides how blanks within the number are
// treated. A sign without digits is consumed before NoDigits is returned.
DecimalResult ReadDecimal(void (*advance)(), double* value, bool allowMissing) {
    COMRTI* c = Comrti();
    *value = 0;
    if (allowMissing && c->currentLetter == 'U') {
        advance();
        *value = MissingReal;
        return DecimalResult::Ok;
    }
    std::string text;
    if (c->currentChar == '+' || c->currentChar == '-') {
        text += static_cast<char>(c->currentChar);
        advance();
    }
    bool digits = false, point = false;
    for (;;) {
        if (IsDigit(c->currentChar)) {
            digits = true;
        } else if (c->currentChar == '.' && !point && IsDigit(c->nextLetter)) {
            point = true;
        } else {
            break;
        }
        text += static_cast<char>(c->currentChar);
        advance();
    }
    if (!digits)
        return DecimalResult::NoDigits;
    if (text.size() > MaxConstantCharacters)
        return DecimalResult::TooLong;
    // The literal text converted once, correctly rounded and in no locale,
    // as data fields are read: 7.69 in a script equals 7.69 in the data.
    const size_t from = text[0] == '+' || text[0] == '-' ? 1 : 0;
    double magnitude = 0;
    const auto [end, error] =
        std::from_chars(text.data() + from, text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size())
        return DecimalResult::TooLong;
    *value = text[0] == '-' ? -magnitude : magnitude;
    return DecimalResult::Ok;
}

// On success the value, a missing one included, is also kept in lastValue; after a fault lastValue
// stays as it was.
double ReadRealNumber() {
    COMRTI* c = Comrti();
    double value = 0;
    switch (ReadDecimal(Next, &value, true)) {
    case DecimalResult::Ok:
        break;
    case DecimalResult::NoDigits:
        SetPending(18);
        return 0;
    case DecimalResult::TooLong:
        SetPending(36);
        return 0;
    }
    c->lastValue = value;
    return value;
}

int ReadQuotedName(char* name, int limit) {
    return ReadName(name, limit, true, false);
}

// The buffer must hold nine bytes, eight characters and the terminator.
int ReadLabelName(char* name) {
    return ReadName(name, 8, true, true);
}

int ReadCode3(char* name) {
    return ReadName(name, 3, false, true);
}

int ReadTableName(char* name) {
    return ReadName(name, 8, true, true);
}

int ReadVariableName(char* name) {
    return ReadName(name, 30, true, false);
}

// Returns 0 with the record filled, or -1 with an error pending. Locations are accepted only in
// stage kind 1. A "*" is consumed only when repeats are allowed; otherwise it stays for the caller
// to judge.
int ReadDataLocation(int repeatsAllowed, VarEntry* record) {
    COMRTI* c = Comrti();
    std::memset(record, 0, sizeof *record);
    record->locationKind = 1;
    if (c->stageKind != 1)
        return SetPending(34);
    const bool cards = c->stage.recordForm == 1;
    const bool binary = c->run.binaryData != 0 || c->stage.recordForm == 3;
    const int cardWidth = c->run.cardColumns > 0 ? c->run.cardColumns : 80;
    const int recordLength = c->stage.recordLength > 0 ? c->stage.recordLength : MaxRecordColumns;
    int32_t first = ReadNumber32();
    if (c->pendingError != 0)
        return -1;
    // Splits a written number into card and column. In card form 105 is card 1, column 5, while 80
    // is column 80 of the default card. 200 gives card 2, column 0 and fails with error 82. Other
    // records take the number as the column itself and use card 0.
    auto placeOf = [&](int32_t n, int* card, int* column, bool warn) -> int {
        if (!cards) {
            if (n < 1 || n > recordLength || n > MaxRecordColumns)
                return SetPending(8);
            *card = 0;
            *column = n;
            return 0;
        }
        if (n < 0 || n / 100 > 999)
            return SetPending(8);
        // 100 or less: the default card (SELECT BUFFER), card 0 unless one
        // was chosen, which a job with numbered cards is warned of.
        *card = n > 100 ? n / 100 : c->stage.defaultCard;
        *column = n <= 100 ? n : n % 100;
        if (warn && *card == 0 && c->stage.highestCard > 0)
            ReportCompileMessage(39);
        if (*column < 1 || *column > cardWidth)
            return SetPending(82);
        if (warn && *card > 0 && c->stage.cardTypes[*card - 1] == 0)
            ReportCompileMessage(114);
        return 0;
    };
    int card = 0, column = 0;
    if (placeOf(first, &card, &column, true) < 0)
        return -1;
    // Numbered cards lie in the record buffer at card x 100 + column; a job
    // without card numbers reads its one card from the buffer's start.
    const int start = cards && c->stage.highestCard > 0 ? card * 100 + column : column;
    int length = 1;
    // The end of a range is written in full, so 105-110 gives 10 - 5 + 1 = 6 columns, and both
    // ends must lie on one card. Its place is worked out without warnings, since those were
    // already given for the first end.
    if (c->currentChar == '-') {
        Next();
        const int32_t last = ReadNumber32();
        if (c->pendingError != 0)
            return -1;
        int lastCard = 0, lastColumn = 0;
        if (last < first)
            return SetPending(9);
        if (placeOf(last, &lastCard, &lastColumn, false) < 0)
            return -1;
        if (cards && lastCard != card)
            return SetPending(10);
        length = lastColumn - column + 1;
    }
    record->startColumn = start;
    record->columnCount = length;
    // A single column of binary data is a set of twelve punch positions, so columnCount becomes 12
    // here. Code that needs the number of columns of a VarPunch must use 1 instead.
    if (length == 1 && binary) {
        record->type = VarPunch;
        record->count = 12;
        record->width = 12;
        record->columnCount = 12;
    } else {
        record->type = VarField;
        // 2047 columns at 16 each make 32752, the last product that fits a 16-bit width. Longer
        // fields store 0 in count and width, and only columnCount holds their true length.
        record->count = static_cast<int16_t>(length <= 2047 ? length : 0);
        record->width = static_cast<int16_t>(length <= 2047 ? 16 * length : 0);
    }
    // BIN turns the one column into a single value 12 bits wide; 4095 is 2^12 - 1. It returns at
    // once, so no repeat can follow it.
    if (length == 1 && cards && MatchKeyword("BIN")) {
        record->type = VarSingle;
        record->count = 4095;
        record->width = 12;
        record->arrayMark = 2;
        return 0;
    }
    if (c->currentChar == '*' && repeatsAllowed) {
        Next();
        const int32_t n = ReadNumber32();
        if (c->pendingError != 0)
            return -1;
        if (length > 9)
            return SetPending(9);
        if (n < 1 || n > MaxRepeat)
            return SetPending(8);
        // All repeats must fit on the card or in the record. On an 80-column card, 71-72*5 ends at
        // 71 + 10 - 1 = 80 and passes; a sixth repeat would end at 82 and fail.
        if (cards) {
            if (column + static_cast<int64_t>(n) * length - 1 > cardWidth)
                return SetPending(82);
        } else if (start + static_cast<int64_t>(n) * length - 1 > recordLength) {
            return SetPending(8);
        }
        record->repeat = static_cast<int16_t>(n);
    }
    return 0;
}

// Leaves the operand in the shared currentOperand, so a caller that still needs an earlier operand
// must copy it first. Four forms follow the dollar sign: a second dollar, an asterisk, a digit for
// a data location, or a name. After a fault the record may be half filled; only the pending error
// tells.
void CompileVariableReference(int mode) {
    COMRTI* c = Comrti();
    VarEntry& op = c->currentOperand;
    std::memset(&op, 0, sizeof op);
    if (c->currentChar != '$') {
        SetPending(184);
        return;
    }
    Next();
    if (c->currentChar == '$') {
        Next();
        // After E the codes so far no longer tell what the list has given.
        if (!c->inDefine || c->definedVariable.type != VarMulti || c->elseSeen) {
            SetPending(179);
            return;
        }
        // $$ stands for the codes given so far in the list being defined. It has no word position,
        // so CompileFieldList has to recognise it by IsCodesSoFar.
        op.type = VarMulti;
        op.count = static_cast<int16_t>(c->codesSoFar);
        op.width = static_cast<int16_t>(c->codesSoFar);
        op.firstBit = 1;
        return;
    }
    if (c->currentChar == '*') {
        Next();
        const int target = c->definedVariable.type;
        if (!c->run.csvData || (mode != 2 && mode != 3) || target == VarPunch ||
            target == VarField) {
            SetPending(1);
            return;
        }
        // $* takes its type from the variable being defined: single and integer targets read a
        // long, a multi target reads a repeated field, and other types are kept. Punch and field
        // targets were refused above.
        op.locationKind = 2;
        op.number = c->definedVariable.number;
        if (target == VarSingle || target == VarInteger)
            op.type = VarLong;
        else if (target == VarMulti) {
            op.type = VarField;
            op.repeat = 9999;
        } else
            op.type = static_cast<int16_t>(target);
        return;
    }
    if (IsDigit(c->currentChar)) {
        if (ReadDataLocation(mode == 1 || mode == 3 || mode == 2, &op) < 0)
            return;
        // Mode 2 lets the repeat be read only to refuse it with error 3, instead of leaving the
        // "*" behind as an unexplained character.
        if (mode == 2 && op.repeat != 0) {
            SetPending(3);
            return;
        }
        op.locationKind = 1;
        AddCheckItem(op);
        return;
    }
    char name[32];
    if (ReadVariableName(name) < 0)
        return;
    if (FindVariable(name, &op) > 0) {
        AddCheckItem(op);
        return;
    }
    // Looked up only after the defined variables, so a system variable is created once, when first
    // named, and found by FindVariable later.
    if (IsSystemVariable(name)) {
        if (DefineSystemVariable(name, &op) == 0)
            AddCheckItem(op);
        return;
    }
    SetPending(2);
}

// Without a parenthesis the whole text is meant. For a text of 20, (3:7) gives 3, 7 and count 5,
// (4:) gives 4, 20 and 17, and (:5) gives 1, 5 and 5. On a fault the outputs may be partly set.
void CompileSubscript(int* first, int* last, int* count) {
    COMRTI* c = Comrti();
    const int values = c->currentOperand.count;
    *first = 1;
    *last = values;
    *count = values;
    if (c->currentChar != '(')
        return;
    Next();
    // A variable used as a bound is compiled into currentOperand too, so the text's own operand is
    // saved here and put back before anything else is tested.
    const VarEntry keep = c->currentOperand;
    // A bound: a number within the text, or an I or J variable given as
    // minus its variable number.
    auto bound = [&](int low, int* value, bool* numeric) -> bool {
        *numeric = true;
        if (c->currentChar == '$') {
            CompileVariableReference(0);
            const VarEntry v = c->currentOperand;
            c->currentOperand = keep;
            if (c->pendingError != 0)
                return false;
            if (v.type != VarInteger && v.type != VarLong) {
                SetPending(3);
                return false;
            }
            *value = -v.number;
            *numeric = false;
            return true;
        }
        const int32_t n = ReadNumber32();
        if (c->pendingError != 0)
            return false;
        if (n < low || n > values) {
            SetPending(88);
            return false;
        }
        *value = n;
        return true;
    };
    bool firstNumeric = true, lastNumeric = true;
    if (c->currentChar != ':' && !bound(1, first, &firstNumeric))
        return;
    if (c->currentChar != ':') {
        SetPending(183);
        return;
    }
    Next();
    if (c->currentChar == ')') {
        Next();
    } else {
        // The last position may not lie before a written first one. With a variable as first bound
        // only 1 can be demanded at this point.
        if (!bound(firstNumeric ? *first : 1, last, &lastNumeric))
            return;
        if (c->currentChar != ')') {
            SetPending(40);
            return;
        }
        Next();
    }
    *count = firstNumeric && lastNumeric ? *last - *first + 1 : 0;
}

// Returns the length in bytes, or -1 when the literal is too long; that test comes before any code
// is emitted. In stage kind 4 no code is emitted and only the text is handed back. The text
// pointer may be null.
int CompileStringLiteral(std::string* text) {
    COMRTI* c = Comrti();
    std::string bytes;
    NextKeepBlanks(); // past the opening quote
    while (c->readerState != 4 && c->currentChar != 0) {
        // A doubled quote stands for one quote and a single one ends the literal. A backquote
        // makes the next character literal, so a quote after it does not end the text.
        if (c->currentChar == '\'') {
            NextKeepBlanks();
            if (c->currentChar != '\'')
                break;
        } else if (c->currentChar == '`') {
            NextKeepBlanks();
        }
        bytes += static_cast<char>(c->currentChar);
        NextKeepBlanks();
    }
    if (c->currentChar == ' ')
        Next();
    if (bytes.size() > MaxLiteralBytes) {
        SetPending(37);
        return -1;
    }
    // Characters as the run counts them: UTF-8 sequences count once.
    int characters = 0;
    const bool utf8 = TheEngine() != nullptr && TheEngine()->unicodeText != 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are passed over, so a letter stored as
    // C3 A9 adds 1 to literalLength but 2 to the returned length.
    for (unsigned char ch : bytes)
        if (!utf8 || (ch & 0xC0) != 0x80)
            ++characters;
    c->literalLength = characters;
    const int n = static_cast<int>(bytes.size());
    if (c->stageKind != 4) {
        // Bytes are packed two to a word and an odd last one is padded with zero. ABC emits the
        // opcode, 2 words, 3 bytes, then AB and C with the padding. The byte count in the head is
        // what tells the padding from text.
        const int words = (n + 1) / 2;
        const int16_t head[3] = {OpStringLiteral, static_cast<int16_t>(words),
                                 static_cast<int16_t>(n)};
        EmitRawWords(head, 3);
        bytes.resize(2 * words, '\0');
        std::vector<int16_t> packed(words);
        if (words > 0) {
            std::memcpy(packed.data(), bytes.data(), 2 * words);
            EmitRawWords(packed.data(), words);
        }
    }
    bytes.resize(n);
    if (text != nullptr)
        *text = std::move(bytes);
    return n;
}

// The caller must pass flags all zero, since a flag already set counts as a duplicate and gives
// error 194. The flags and the returned mask describe the same set; reading stops at the first
// character that is no punch.
uint16_t ReadPunchCodes(int16_t flags[12]) {
    COMRTI* c = Comrti();
    uint16_t mask = 0;
    bool any = false;
    auto add = [&](int k) -> bool {
        if (flags[k] != 0) {
            SetPending(194);
            return false;
        }
        flags[k] = 1;
        mask = static_cast<uint16_t>(mask | BitMask(k));
        any = true;
        return true;
    };
    for (int k = PunchIndex(c->currentLetter); k >= 0; k = PunchIndex(c->currentLetter)) {
        Next();
        if (c->currentChar == '.' && c->nextLetter == '.') {
            Next();
            Next();
            const int last = PunchIndex(c->currentLetter);
            if (last < 0) {
                SetPending(188);
                return 0;
            }
            Next();
            // A range runs in the stage's card order when one is declared, else in V, X, 0 to 9.
            // Both ends are turned into places, and each place between them is turned back into a
            // punch index before it is added. Without a declared order 1..3 sets indexes 3, 4 and
            // 5.
            const int from = CardPosition(c, k), to = CardPosition(c, last);
            if (to < from) {
                SetPending(12);
                return 0;
            }
            for (int p = from; p <= to; ++p)
                if (!add(c->cardOrderDeclared ? c->cardOrderInverse[p] : p))
                    return 0;
            continue;
        }
        if (!add(k))
            return 0;
    }
    // Two points here have no punch before them, as in a list that starts with a range sign.
    if (c->currentChar == '.' && c->nextLetter == '.') {
        SetPending(188);
        return 0;
    }
    if (!any)
        SetPending(188);
    return mask;
}

// Emits code that clears the accumulator and then one counting instruction per operand, up to and
// including the closing parenthesis. The result is the highest count possible: in binary data,
// $5-10,$12:1..3) gives 6 x 12 + 3 = 75. After a fault it is only a partial sum, so the pending
// error must be checked.
int CompileFieldList() {
    COMRTI* c = Comrti();
    EmitOp(OpClearAcc);
    int total = 0;
    for (;;) {
        // Mode 0 reads no repeats, so a "*" after a location is left standing and fails below as
        // neither comma nor parenthesis.
        CompileVariableReference(0);
        if (c->pendingError != 0)
            return total;
        const VarEntry v = c->currentOperand;
        if (v.locationKind == 2 || v.arrayMark == 1) {
            SetPending(3);
            return total;
        }
        // A multi variable without a word position has nothing to count from and is refused; $$ is
        // the one exception.
        if (v.locationKind != 1 && v.wordPosition == 0 && v.type == VarMulti &&
            !IsCodesSoFar(v)) {
            SetPending(179);
            return total;
        }
        switch (v.type) {
        case VarMulti:
            if (c->currentChar == ':') {
                SetPending(3);
                return total;
            }
            EmitOp(OpCountCodes, Low16(v.wordPosition), High16(v.wordPosition), v.firstBit,
                   v.count);
            total += v.count;
            break;
        case VarField:
            EmitOp(OpCountNonBlank, Low16(v.startColumn), High16(v.startColumn),
                   Low16(v.columnCount), High16(v.columnCount));
            total += 12 * v.columnCount;
            break;
        case VarPunch:
            if (c->currentChar == ':') {
                Next();
                int16_t flags[12] = {};
                const uint16_t mask = ReadPunchCodes(flags);
                if (c->pendingError != 0)
                    return total;
                EmitOp(OpCountPunches, Low16(v.startColumn), High16(v.startColumn),
                       static_cast<int16_t>(mask));
                for (int16_t f : flags)
                    total += f;
            } else {
                // The column count is written as 1, not taken from columnCount, which holds the 12
                // positions of a punch column.
                EmitOp(OpCountNonBlank, Low16(v.startColumn), High16(v.startColumn), 1, 0);
                total += 12;
            }
            break;
        default:
            SetPending(3);
            return total;
        }
        if (c->currentChar == ',') {
            Next();
            continue;
        }
        if (c->currentChar != ')') {
            SetPending(40);
            return total;
        }
        Next();
        return total;
    }
}
