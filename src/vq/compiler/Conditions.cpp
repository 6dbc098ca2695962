// Conditions: chains of tests on variables and data locations joined by
// logical operators and parentheses, emitted as instructions that build a
// truth value on the run's condition stack.  Inside a DEFINE code list the
// forms that make codes are compiled here too.
#include <cstring>

#include "vq/compiler/Compiler.h"
#include "vq/compiler/Opcodes.h"
#include "vq/host/EngineState.h"

namespace {
constexpr int MaxDepth = 100;
constexpr int PackedRangeLimit = 128;
constexpr int ShortRangeLimit = 32000;

// Condition states.
enum : short { NothingRead = 0, AfterSlash = 1, AfterOperand = 2, AfterComparison = 3 };

void Next() {
    ReadStatementChar(ReadNonBlank);
}

bool IsIntegerKind(const VarEntry& v) {
    return v.type == VarSingle || v.type == VarInteger || v.type == VarLong;
}

bool Fails() {
    return Comrti()->pendingError != 0;
}

void Emit32(int opcode, int32_t value) {
    EmitOp(opcode, Low16(value), High16(value));
}

void EmitReal(int opcode, double value) {
    EmitInstruction(opcode, &value, sizeof value);
}

void EmitRealPair(int opcode, double low, double high) {
    const double pair[2] = {low, high};
    EmitInstruction(opcode, pair, sizeof pair);
}

// The codes of a multi-coded variable, punch column or field counted into
// the accumulator, as B and the count tests need them.
void EmitCodeCount(const VarEntry& v) {
    COMRTI* c = Comrti();
    if (v.type == VarField && v.repeat != 0) {
        EmitOp(OpColumnsCount);
        return;
    }
    if (c->countLoaded)
        return;
    EmitOp(OpClearAcc);
    if (v.type == VarMulti)
        EmitOp(OpCountCodes, Low16(v.wordPosition), High16(v.wordPosition), v.firstBit, v.count);
    else
        EmitOp(OpCountNonBlank, Low16(v.startColumn), High16(v.startColumn),
               Low16(v.type == VarPunch ? 1 : v.columnCount),
               High16(v.type == VarPunch ? 1 : v.columnCount));
    c->countLoaded = 1;
}

// The operand's value into the accumulator for a numeric test or a
// comparison; false when its type has no numeric value.
bool LoadOperand(const VarEntry& v) {
    if (v.locationKind == TableCellLocation)
        return true; // a table cell is loaded where it is read
    if (v.arrayMark == 1)
        return true; // an array element is read where its index is compiled
    if (v.locationKind == 2) {
        if (IsIntegerKind(v)) {
            EmitOp(OpAssignCsvField, v.number, VarLong);
            return true;
        }
        if (v.type == VarReal) {
            // The field's real goes straight to the real accumulator.
            EmitOp(OpAssignCsvField, v.number, VarReal);
            return true;
        }
    }
    switch (v.type) {
    case VarSingle:
        if (v.arrayMark == 2)
            Emit32(OpPunchToAcc, v.startColumn);
        else
            EmitOp(OpLoadSingleCode, Low16(v.wordPosition), High16(v.wordPosition), v.firstBit,
                   16 - v.width);
        return true;
    case VarReal:
        Emit32(OpLoadReal, v.wordPosition);
        return true;
    case VarInteger:
    case VarLong:
        EmitOp(OpLoadInteger, Low16(v.wordPosition), High16(v.wordPosition), v.type);
        return true;
    case VarField:
        if (v.repeat != 0)
            return true; // the test itself reads the repeated fields
        if (v.columnCount < 16)
            EmitOp(OpIntegerFromField, Low16(v.startColumn), High16(v.startColumn),
                   Low16(v.columnCount), High16(v.columnCount));
        else if (v.columnCount < 100)
            EmitOp(OpRealFromField, Low16(v.startColumn), High16(v.startColumn),
                   Low16(v.columnCount), High16(v.columnCount));
        else
            EmitReal(OpRealConstant, MissingReal);
        return true;
    default:
        return false;
    }
}

// A field of 16 columns or more is loaded into the real register, a
// shorter one into the accumulator; its tests read the register it went to.
bool FieldInReal(const VarEntry& v) {
    return v.type == VarField && v.repeat == 0 && v.columnCount >= 16;
}

// The current CSV field read for a multi-coded target: a list of codes.
bool CsvCodes(const VarEntry& v) {
    return v.locationKind == 2 && v.type == VarField;
}

// A field holds numbers below 10 to the power of its length; the codes of
// a CSV field are 1 to 32,767.
bool FitsField(const VarEntry& v, int64_t n) {
    if (CsvCodes(v))
        return n >= 1 && n <= INT16_MAX;
    if (n == SettingValue("IFB") || n == SettingValue("IFF"))
        return true;
    double limit = 1;
    for (int i = 0; i < v.columnCount && i < 20; ++i)
        limit *= 10;
    return static_cast<double>(n) < limit - 0.9;
}

// Set while the test being compiled may be a shorter range of a DEFINE
// list: the whole element, neither negated nor in parentheses.
bool shorterAllowed = false;

bool EndsElement(unsigned char ch) {
    return ch == ',' || ch == ':' || ch == ';';
}

// A shorter range "a-b" after "/": the codes a..b of the operand become
// consecutive codes of the DEFINE target.  The range is kept for the code
// list, which emits the instruction that makes the codes.
void CompileShorterRange(const VarEntry& v, int64_t a, bool onCount) {
    COMRTI* c = Comrti();
    if (!shorterAllowed) {
        SetPending(17);
        return;
    }
    Next(); // past "-"
    const int64_t b = ReadNumber64();
    if (Fails())
        return;
    short kind = 3;
    int64_t low = INT32_MIN, high = INT32_MAX;
    if (onCount || v.type == VarSingle) {
        kind = 2;
        low = 0;
        high = onCount ? INT16_MAX : v.count;
    } else if (v.type == VarMulti) {
        kind = 4;
        low = 1;
        high = v.count;
    } else if (v.type == VarField && !(FitsField(v, a) && FitsField(v, b))) {
        SetPending(11);
        return;
    }
    if (a < low || a > high || b < low || b > high) {
        SetPending(11);
        return;
    }
    if (kind == 3 && FieldInReal(v))
        EmitOp(OpRoundReal); // the codes are made from the accumulator
    c->savedOperand = v;
    c->firstValue = static_cast<int>(a);
    c->lastRangeValue = static_cast<int>(b);
    c->resultKind = kind;
}

// Integer range tests in their shortest form.
void EmitIntegerRange(int64_t low, int64_t high) {
    if (low >= 0 && high < PackedRangeLimit)
        EmitOp(OpAccPackedRange, static_cast<int>(low << 8 | high));
    else if (low >= 0 && high <= ShortRangeLimit)
        EmitOp(OpAccRange, static_cast<int>(low), static_cast<int>(high));
    else {
        const int64_t pair[2] = {low, high};
        EmitInstruction(OpAccRangeLong, pair, sizeof pair);
    }
}

// "<n" or ">n" after "/".
void CompileOrderTest(const VarEntry& v, bool less) {
    Next();
    if (v.type == VarReal) {
        const double x = ReadRealNumber();
        if (!Fails())
            EmitReal(less ? OpRealLess : OpRealGreater, x);
        return;
    }
    if (!IsIntegerKind(v) && !(v.type == VarField && v.repeat == 0 && v.columnCount <= 15)) {
        SetPending(3);
        return;
    }
    const int64_t n = ReadNumber64();
    if (Fails())
        return;
    if (less)
        EmitNumber8(n);
    else
        EmitNumber7(n);
}

// A value test "n" or "n..m" on a count already loaded (C n) or on the
// operand itself.
void CompileValueTest(const VarEntry& v, bool onCount) {
    COMRTI* c = Comrti();
    const bool signedAllowed = onCount
                                   ? false
                                   : v.type == VarInteger || v.type == VarLong ||
                                         v.type == VarReal || (v.type == VarField && v.repeat == 0);
    if ((c->currentChar == '-' || c->currentLetter == 'U') && !signedAllowed) {
        SetPending(14);
        return;
    }
    if (v.type == VarReal && !onCount) {
        const double x = ReadRealNumber();
        if (Fails())
            return;
        if (c->currentChar == '.' && c->nextLetter == '.') {
            Next();
            Next();
            const double y = ReadRealNumber();
            if (Fails())
                return;
            if (y < x) {
                SetPending(12);
                return;
            }
            EmitRealPair(OpRealRange, x, y);
        } else {
            EmitReal(OpRealEqual, x);
        }
        return;
    }
    const int64_t n = ReadNumber64();
    if (Fails())
        return;
    if (c->currentChar == '-') {
        CompileShorterRange(v, n, onCount);
        return;
    }
    int64_t m = n;
    const bool range = c->currentChar == '.' && c->nextLetter == '.';
    if (range) {
        Next();
        Next();
        m = ReadNumber64();
        if (Fails())
            return;
        if (m < n) {
            SetPending(12);
            return;
        }
    }
    if (!onCount) {
        bool inRange = true;
        if (v.type == VarSingle)
            inRange = n >= 0 && m <= v.count;
        else if (v.type == VarMulti)
            inRange = n >= 1 && m <= v.count;
        else if (v.type == VarField)
            inRange = FitsField(v, n) && FitsField(v, m);
        if (!inRange) {
            SetPending(11);
            return;
        }
    }
    if (v.type == VarMulti && !onCount && v.arrayMark == 1) {
        // The codes are looked up in the element that the index addressed.
        EmitOp(OpArrayElementCodes, range ? 2 : 1, static_cast<int>(n),
               static_cast<int>(m - n + 1));
        return;
    }
    if (v.type == VarMulti && !onCount) {
        const int bit = v.firstBit + static_cast<int>(n) - 1;
        if (!range && !IsCodesSoFar(v)) {
            const int32_t word = v.wordPosition + bit / 16;
            EmitOp(OpTestWordMask, Low16(word), High16(word),
                   static_cast<int16_t>(BitMask(bit % 16)));
        } else {
            EmitOp(OpTestAnyBit, Low16(v.wordPosition), High16(v.wordPosition), bit,
                   static_cast<int>(m - n + 1));
        }
        return;
    }
    if (v.type == VarField && v.repeat != 0 && !onCount) {
        if (range) {
            const int32_t pair[2] = {static_cast<int32_t>(n), static_cast<int32_t>(m)};
            EmitInstruction(OpInColumnsRange, pair, sizeof pair);
        } else {
            Emit32(OpInColumns, static_cast<int32_t>(n));
        }
        return;
    }
    if (FieldInReal(v) && !onCount) {
        if (range)
            EmitRealPair(OpRealRange, static_cast<double>(n), static_cast<double>(m));
        else
            EmitReal(OpRealEqual, static_cast<double>(n));
        return;
    }
    if (range)
        EmitIntegerRange(n, m);
    else
        EmitNumber6(n);
}

void EmitColumnTest(const VarEntry& v, uint16_t mask) {
    COMRTI* c = Comrti();
    if (c->lastPunchColumn == v.startColumn)
        EmitOp(OpTestColumnMask, static_cast<int16_t>(mask));
    else
        EmitOp(OpTestColumn, Low16(v.startColumn), High16(v.startColumn),
               static_cast<int16_t>(mask));
    c->lastPunchColumn = v.startColumn;
}

// The punch character of a mask that holds exactly one, or -1.
int SinglePunch(uint16_t mask) {
    for (int k = 0; k < 12; ++k)
        if (mask == BitMask(k))
            return k;
    return -1;
}

// A shorter range of punches "a-b" in a DEFINE list.  Under ORDER the
// punches from a to b in the declared order are tested one by one, a code
// each; otherwise the rows a..b of the column become the codes, in reverse
// when b stands above a.
void CompilePunchRange(const VarEntry& v, uint16_t firstMask) {
    COMRTI* c = Comrti();
    if (!shorterAllowed) {
        SetPending(17);
        return;
    }
    Next(); // past "-"
    int16_t flags[12] = {};
    const uint16_t lastMask = ReadPunchCodes(flags);
    if (Fails())
        return;
    const int a = SinglePunch(firstMask), b = SinglePunch(lastMask);
    if (a < 0 || b < 0) {
        SetPending(16);
        return;
    }
    if (!c->cardOrderDeclared) {
        c->savedOperand = v;
        c->firstValue = a;
        c->lastRangeValue = b;
        c->resultKind = 4;
        return;
    }
    const int from = c->cardOrder[a], to = c->cardOrder[b];
    if (to < from) {
        SetPending(19);
        return;
    }
    for (int p = from; p <= to; ++p) {
        EmitColumnTest(v, BitMask(c->cardOrderInverse[p]));
        EmitOp(OpEndCodeCondition);
        ++c->codesSoFar;
    }
    c->resultKind = 0;
}

void CompilePunchTest(const VarEntry& v) {
    COMRTI* c = Comrti();
    int16_t flags[12] = {};
    const uint16_t mask = ReadPunchCodes(flags);
    if (Fails())
        return;
    if (c->currentChar == '-') {
        CompilePunchRange(v, mask);
        return;
    }
    EmitColumnTest(v, mask);
}

// The text of a text variable, field or column loaded for a character
// comparison, unless it is the text loaded last.
void LoadText(const VarEntry& v, int first, int last) {
    COMRTI* c = Comrti();
    const int kind = v.type == VarText ? 1 : 2;
    const int position = kind == 1 ? v.wordPosition : v.startColumn;
    if (kind == 2) {
        // Positions are named by their start and their number of columns.
        first = 1;
        last = v.type == VarPunch ? 1 : v.columnCount;
    }
    if (c->textCacheKind == kind && c->textCachePosition == position &&
        c->textCacheFirst == first && c->textCacheLast == last)
        return;
    if (kind == 1)
        EmitOp(OpTextSubstring, Low16(v.wordPosition), High16(v.wordPosition), first, last,
               v.count);
    else {
        const int columns = v.type == VarPunch ? 1 : v.columnCount;
        EmitOp(OpTextFromColumns, Low16(v.startColumn), High16(v.startColumn), Low16(columns),
               High16(columns));
    }
    EmitOp(OpCopyText2);
    c->textCacheKind = kind;
    c->textCachePosition = position;
    c->textCacheFirst = first;
    c->textCacheLast = last;
}

// Characters of a text operand, or 0 when a variable bound leaves it open.
int TextLength(const VarEntry& v, int count) {
    if (v.type == VarText)
        return count;
    return v.type == VarPunch ? 1 : v.columnCount;
}

// A quoted literal compared with the text loaded; its length must agree
// unless the run allows character tests of another length (SHORTCHARTEST,
// under which the run cuts the trailing blanks of the text it tests).
void CompileLiteralComparison(int length, int opcode) {
    COMRTI* c = Comrti();
    CompileStringLiteral();
    if (Fails())
        return;
    const vqvars* vq = TheEngine();
    if (length > 0 && c->literalLength != length && (vq == nullptr || vq->shortCharTest == 0)) {
        SetPending(20);
        return;
    }
    EmitOp(opcode);
}

bool CompileArrayElement(VarEntry* v);

// The test after "/".
void CompileTest(const VarEntry& v, int first, int last, int count) {
    COMRTI* c = Comrti();
    const unsigned char letter = c->currentLetter;
    const bool codes = v.type == VarMulti || v.type == VarPunch || v.type == VarField;
    if (v.type == VarField && v.repeat != 0 && v.locationKind == 1)
        // The repeated fields' values, read into the columns list that the
        // tests of such fields look in.
        EmitOp(OpReadCodeFields, Low16(v.startColumn), High16(v.startColumn),
               Low16(v.columnCount), High16(v.columnCount), v.repeat);
    else if (CsvCodes(v))
        // The codes of the CSV field go to the same list.
        EmitOp(OpAssignCsvField, v.number, VarMulti);
    if (v.arrayMark == 1 && v.type == VarMulti) {
        // An element's codes are looked up where they lie: B asks that none
        // is set, a value or range that one of them is.  M, S and C count
        // them in the rows list, which is kept around the count because a
        // DEFINE list may be building its codes there.
        if ((letter == 'M' && c->nextLetter != 'A' && c->nextLetter != '$') ||
            (letter == 'S' && c->nextLetter != 'H' && c->nextLetter != 'T' &&
             c->nextLetter != 'E') ||
            letter == 'C') {
            Next();
            EmitOp(OpSaveRows);
            EmitOp(OpRestartRows);
            EmitOp(OpArrayElementCodes, 3, 1, v.count);
            EmitOp(OpClearAcc);
            EmitOp(OpCountCodes, 0, 0, 1, v.count);
            EmitOp(OpRestoreRows);
            if (letter == 'M') {
                EmitNumber7(1);
            } else if (letter == 'S') {
                EmitNumber6(1);
            } else {
                c->countTest = 1;
                CompileValueTest(v, true);
            }
            return;
        }
        if (letter == 'B' && c->nextLetter != 'T') {
            Next();
            EmitOp(OpNot);
            EmitOp(OpArrayElementCodes, 2, 1, v.count);
            return;
        }
        if (letter == 'V' || letter == 'X') {
            SetPending(15);
            return;
        }
        if (c->currentChar == '-' || letter == 'U') {
            SetPending(14);
            return;
        }
        if (c->currentChar < '0' || c->currentChar > '9') {
            SetPending(3);
            return;
        }
        CompileValueTest(v, false);
        return;
    }
    if (letter == 'B' && c->nextLetter != 'T') {
        Next();
        if (IsIntegerKind(v)) {
            LoadOperand(v);
            EmitNumber6(0);
        } else if (codes) {
            EmitCodeCount(v);
            EmitNumber6(0);
        } else if (v.type == VarReal) {
            LoadOperand(v);
            EmitReal(OpRealEqual, 0.0);
        } else if (v.type == VarText) {
            LoadText(v, first, last);
            EmitOp(OpStringLiteral, 0, 0);
            EmitOp(OpTextEqual);
        } else {
            SetPending(3);
        }
        return;
    }
    if (codes &&
        ((letter == 'M' && c->nextLetter != 'A' && c->nextLetter != '$') ||
         (letter == 'S' && c->nextLetter != 'H' && c->nextLetter != 'T' && c->nextLetter != 'E'))) {
        Next();
        EmitCodeCount(v);
        if (letter == 'M')
            EmitNumber7(1);
        else
            EmitNumber6(1);
        return;
    }
    if (codes && letter == 'C') {
        Next();
        EmitCodeCount(v);
        c->countTest = 1;
        CompileValueTest(v, true);
        return;
    }
    if (c->currentChar == '<' || c->currentChar == '>') {
        LoadOperand(v);
        CompileOrderTest(v, c->currentChar == '<');
        return;
    }
    if (c->currentChar == '\'') {
        if (v.type != VarText && v.type != VarPunch && !(v.type == VarField && v.repeat == 0)) {
            SetPending(3);
            return;
        }
        LoadText(v, first, last);
        CompileLiteralComparison(TextLength(v, count), OpTextEqual);
        return;
    }
    if (v.type == VarPunch) {
        if (c->currentChar == '-' || c->currentLetter == 'U') {
            SetPending(14);
            return;
        }
        CompilePunchTest(v);
        return;
    }
    if (letter == 'V' || letter == 'X') {
        SetPending(15);
        return;
    }
    if (v.type == VarText) {
        SetPending(c->currentChar == '-' || letter == 'U' ? 14 : 3);
        return;
    }
    const bool signedValue = c->currentChar == '-' || letter == 'U';
    if (signedValue && (v.type == VarSingle || v.type == VarMulti || v.repeat != 0)) {
        SetPending(14);
        return;
    }
    if (v.type != VarMulti && v.repeat == 0)
        LoadOperand(v);
    CompileValueTest(v, false);
}

const int RelationOpcodes[3][3] = {
    {OpAcc2Equal, OpAcc2Greater, OpAcc2Less},
    {OpReal2Equal, OpReal2Greater, OpReal2Less},
    {OpTextEqual, OpTextGreater, OpTextLess},
};

bool IsNumeric(const VarEntry& v) {
    return IsIntegerKind(v) || v.type == VarReal || (v.type == VarField && v.repeat == 0);
}

bool IsRealValued(const VarEntry& v) {
    return v.type == VarReal || (v.type == VarField && v.columnCount >= 10);
}

// The right operand of a comparison, read after the left one is kept: an
// array element's index is compiled only now, so that its element is the
// one read last.  False on a fault.
bool LoadRightOperand(VarEntry* right) {
    if (right->arrayMark == 1)
        return CompileArrayElement(right);
    LoadOperand(*right);
    return true;
}

// The codes of a multi-coded variable or array element into the rows list.
void LoadCodes(const VarEntry& v) {
    if (v.arrayMark == 1)
        EmitOp(OpArrayElementCodes, 3, 1, v.count);
    else
        EmitOp(OpCodesFromBitsLimited, Low16(v.wordPosition), High16(v.wordPosition), v.firstBit,
               v.count);
}

// ".EQ." and the others after an operand; the left side is loaded here.
void CompileComparison(const VarEntry& left, int first, int last, int count) {
    COMRTI* c = Comrti();
    Next(); // past "."
    static const char* const Words[6] = {"EQ", "GT", "LT", "NE", "LE", "GE"};
    int relation = -1;
    for (int i = 0; i < 6 && relation < 0; ++i)
        if (MatchKeyword(Words[i]))
            relation = i;
    if (relation < 0) {
        SetPending(190);
        return;
    }
    if (c->currentChar != '.') {
        SetPending(190);
        return;
    }
    Next();
    const bool negated = relation >= 3;
    const int which = relation % 3;
    if (left.type == VarMulti && which != 0) {
        SetPending(3);
        return;
    }
    // Comparing two lists rebuilds the list "$$" is read from.
    if (IsCodesSoFar(left)) {
        SetPending(179);
        return;
    }
    auto compare = [&](int row) {
        if (negated)
            EmitOp(OpNot);
        EmitOp(RelationOpcodes[row][which]);
    };
    c->savedOperand = left;
    const bool leftText = left.type == VarText || left.type == VarPunch ||
                          (left.type == VarField && left.repeat == 0 && c->currentChar == '\'');
    if (c->currentChar == '\'') {
        if (!leftText) {
            SetPending(3);
            return;
        }
        LoadText(left, first, last);
        if (negated)
            EmitOp(OpNot);
        CompileLiteralComparison(TextLength(left, count), RelationOpcodes[2][which]);
        return;
    }
    if (c->currentChar == '$') {
        CompileVariableReference(1);
        if (Fails())
            return;
        VarEntry right = c->currentOperand;
        if (IsCodesSoFar(right)) {
            SetPending(179);
            return;
        }
        if (right.arrayMark == 1 && c->currentChar != '(') {
            SetPending(40);
            return;
        }
        if (left.type == VarMulti || right.type == VarMulti) {
            if (left.type != VarMulti || right.type != VarMulti) {
                SetPending(3);
                return;
            }
            EmitOp(OpSaveRows);
            EmitOp(OpRestartRows);
            LoadCodes(left);
            EmitOp(OpCloseRowsCopy);
            EmitOp(OpRestartRows);
            if (right.arrayMark == 1 && !CompileArrayElement(&right))
                return;
            LoadCodes(right);
            if (negated)
                EmitOp(OpNot);
            EmitOp(OpListsEqual);
            EmitOp(OpRestoreRows);
            return;
        }
        if ((left.type == VarPunch && right.type == VarPunch) ||
            (left.type == VarField && right.type == VarField && which == 0 &&
             (left.columnCount > 15 || right.columnCount > 15))) {
            if (which != 0) {
                SetPending(3);
                return;
            }
            if (left.columnCount != right.columnCount) {
                SetPending(20);
                return;
            }
            const int n = left.type == VarPunch ? 1 : left.columnCount;
            if (negated)
                EmitOp(OpNot);
            EmitOp(OpPositionsEqual, Low16(left.startColumn), High16(left.startColumn),
                   Low16(right.startColumn), High16(right.startColumn), Low16(n), High16(n));
            return;
        }
        if (left.type == VarText || right.type == VarText) {
            const bool pair =
                (left.type == VarText || left.type == VarField || left.type == VarPunch) &&
                (right.type == VarText || right.type == VarField || right.type == VarPunch);
            if (!pair) {
                SetPending(3);
                return;
            }
            int rf = 1, rl = right.count, rc = right.count;
            if (right.type == VarText) {
                c->currentOperand = right;
                CompileSubscript(&rf, &rl, &rc);
                if (Fails())
                    return;
            }
            // The left text is kept in the second register; the right one
            // is read into the first, which leaves the kept text (and the
            // cache that names it) as it was.
            LoadText(left, first, last);
            if (right.type == VarText)
                EmitOp(OpTextSubstring, Low16(right.wordPosition), High16(right.wordPosition), rf,
                       rl, right.count);
            else {
                const int columns = right.type == VarPunch ? 1 : right.columnCount;
                EmitOp(OpTextFromColumns, Low16(right.startColumn), High16(right.startColumn),
                       Low16(columns), High16(columns));
            }
            compare(2);
            return;
        }
        if (!IsNumeric(left) || !IsNumeric(right)) {
            SetPending(3);
            return;
        }
        if ((left.type == VarField && left.columnCount > 15) ||
            (right.type == VarField && right.columnCount > 15)) {
            SetPending(10);
            return;
        }
        const bool real = left.type == VarReal || right.type == VarReal;
        LoadOperand(left);
        if (real) {
            if (left.type != VarReal)
                EmitOp(OpRealFromAcc);
            EmitOp(OpCopyReal2);
        } else {
            EmitOp(OpCopyAcc2);
        }
        if (!LoadRightOperand(&right))
            return;
        if (real && right.type != VarReal)
            EmitOp(OpRealFromAcc);
        compare(real ? 1 : 0);
        return;
    }
    if (c->currentChar == '#') {
        if (left.type == VarPunch || left.type == VarText || !IsNumeric(left)) {
            SetPending(3);
            return;
        }
        LoadOperand(left);
        if (left.type != VarReal && !(left.type == VarField && left.columnCount >= 16))
            EmitOp(OpRealFromAcc);
        EmitOp(OpCopyReal2);
        if (CompileTableOperand() < 0)
            return;
        compare(1);
        return;
    }
    // A number.
    if (!IsNumeric(left) || (left.type == VarField && left.columnCount > 99)) {
        SetPending(3);
        return;
    }
    LoadOperand(left);
    if (IsRealValued(left)) {
        // A field of 10 to 15 columns was read into the accumulator.
        if (left.type == VarField && !FieldInReal(left))
            EmitOp(OpRealFromAcc);
        EmitOp(OpCopyReal2);
        const double x = ReadRealNumber();
        if (Fails())
            return;
        EmitReal(OpRealConstant, x);
        compare(1);
        return;
    }
    EmitOp(OpCopyAcc2);
    const int64_t n = ReadNumber64();
    if (Fails())
        return;
    EmitNumber83(n);
    compare(0);
}

// An array element after its name: "(" and the indexes.
bool CompileArrayElement(VarEntry* v) {
    COMRTI* c = Comrti();
    if (c->currentChar != '(') {
        SetPending(40);
        return false;
    }
    const VarEntry array = *v;
    Next();
    std::memset(&c->currentOperand, 0, sizeof c->currentOperand);
    // The indexes get a level of their own: the first one would otherwise
    // take the marker a condition's operators stand on.
    EmitOp(OpArithOpen);
    if (CompileArithmetic(array.dimensions) < 0)
        return false;
    EmitOp(OpArrayAddress, 1, array.type, Low16(array.arrayFirst), High16(array.arrayFirst),
           array.elementSize, array.dimensions, array.dimension[0], array.dimension[1],
           array.dimension[2]);
    if (array.type != VarMulti)
        EmitOp(OpArrayElement, 1);
    c->currentOperand = array;
    return true;
}

// Does the current character begin the next statement of a DEFINE list?
bool StatementStartsHere(const COMRTI* c) {
    const unsigned char l = c->currentLetter, n = c->nextLetter;
    switch (l) {
    case 'B':
        return n == 'T';
    case 'C':
        return n == 'O' || n == 'H' || n == 'K';
    case 'E':
        return n == 'L' || n == 'N';
    case 'G':
        return n != 'P';
    case 'M':
        return n == 'A' || n == '$';
    case 'R':
        return n == 'E';
    case 'S':
        return n == 'H' || n == 'T' || n == 'E';
    case 'T':
    case 'F':
        return n != ',' && n != '*' && n != ':';
    case 'U':
        return n == 'N' || n == 'L';
    case 'V':
    case 'X':
        return n == '=' || n == '#' || n == '$' || n == '%' || n == 'T';
    default:
        return l != 0 && std::strchr("%+@ADHILOPWZ", l) != nullptr;
    }
}

// R, T, F, E and GPn of a DEFINE list; true when one was compiled.
bool CompileDefineWord(bool plain) {
    COMRTI* c = Comrti();
    const unsigned char l = c->currentLetter, n = c->nextLetter;
    const bool word = l == 'R' || ((l == 'T' || l == 'F') && !StatementStartsHere(c)) ||
                      (l == 'E' && n != 'L' && n != 'N') || (l == 'G' && n == 'P');
    if (!word)
        return false;
    if (!c->inDefine || !plain) {
        SetPending(17);
        return true;
    }
    Next();
    c->conditionState = AfterComparison;
    switch (l) {
    case 'R':
        EmitOp(OpListEmpty);
        return true;
    case 'T':
    case 'F': {
        int64_t times = 1;
        if (c->currentChar == '*') {
            Next();
            times = ReadNumber64();
            if (Fails())
                return true;
            if (times < 0) {
                SetPending(318);
                return true;
            }
        }
        if (times == 0) {
            c->resultKind = 0;
            return true;
        }
        for (int64_t i = 0; i < times; ++i) {
            if (i > 0) {
                EmitOp(OpEndCodeCondition);
                ++c->codesSoFar;
            }
            EmitOp(l == 'T' ? OpPushTrue : OpPushFalse);
        }
        return true;
    }
    case 'E':
        if (c->elseSeen) {
            SetPending(180);
            return true;
        }
        c->elseSeen = 1;
        EmitOp(OpPushFalse);
        EmitOp(OpSaveCode);
        return true;
    default: {
        Next(); // past "P"
        const int64_t last = ReadNumber64();
        if (Fails())
            return true;
        if (last < 1 || last > c->codesSoFar) {
            SetPending(11);
            return true;
        }
        EmitOp(OpTestAnyBit, 0, 0, static_cast<int>(c->codesSoFar - last + 1),
               static_cast<int>(last));
        return true;
    }
    }
}
} // namespace

namespace {
// The codes of a whole variable in a DEFINE list: a single-coded value
// mapped onto its codes, or the codes of a multi-coded variable, an array
// element or a punch column taken as they are.
void WholeVariableCodes(const VarEntry& v) {
    COMRTI* c = Comrti();
    short kind = 0;
    int first = 1, last = v.count;
    if (v.locationKind == 2) {
        SetPending(3);
        return;
    }
    if (v.arrayMark == 1 && (v.type == VarSingle || v.type == VarMulti)) {
        kind = v.type == VarSingle ? 2 : 4; // the element is loaded already
    } else if (v.type == VarSingle) {
        LoadOperand(v);
        kind = 2;
    } else if (v.type == VarMulti) {
        kind = 4;
    } else if (v.type == VarPunch) {
        kind = 4;
        first = 0;
        last = 11;
    } else {
        SetPending(187);
        return;
    }
    c->savedOperand = v;
    c->firstValue = first;
    c->lastRangeValue = last;
    c->resultKind = kind;
}

// A DEFINE form that makes several codes is a whole element: the list's
// separator or a text must follow.
void EndOfCodesElement() {
    COMRTI* c = Comrti();
    if (!Fails() && !EndsElement(c->currentChar))
        SetPending(17);
}

void ConditionTerms() {
    COMRTI* c = Comrti();
    c->parenthesisDepth = 0;
    c->resultKind = 1;
    bool haveOperand = c->currentOperand.type != 0;
    bool firstTerm = true;
    for (;;) {
        // A term: negation, opening parentheses, an operand and its test.
        bool plain = true;
        if (!haveOperand && c->currentLetter == 'N') {
            Next();
            EmitOp(OpNot);
            c->negation = 1;
            plain = false;
        }
        while (!haveOperand && c->currentChar == '(') {
            if (c->parenthesisDepth >= MaxDepth) {
                SetPending(40);
                return;
            }
            Next();
            EmitOp(OpOpen);
            ++c->parenthesisDepth;
            plain = false;
        }
        VarEntry v{};
        int first = 1, last = 0, count = 0;
        if (haveOperand || c->currentChar == '$' || c->currentChar == '#') {
            if (!haveOperand && c->currentChar == '#') {
                if (CompileTableOperand() == 0)
                    c->currentOperand.locationKind = TableCellLocation;
            } else if (!haveOperand) {
                CompileVariableReference(3);
            }
            haveOperand = false;
            if (Fails())
                return;
            v = c->currentOperand;
            if (v.arrayMark == 1 && !CompileArrayElement(&v))
                return;
            if (v.locationKind == 0 && v.wordPosition == 0 && v.type != VarText &&
                v.arrayMark != 1 && !IsCodesSoFar(v)) {
                SetPending(179);
                return;
            }
            // A field that long is only ever compared as text, never indexed.
            if (v.type == VarField && v.columnCount >= 100 && c->currentChar == '(') {
                SetPending(10);
                return;
            }
            last = v.count;
            count = v.count;
            if (v.type == VarText) {
                CompileSubscript(&first, &last, &count);
                if (Fails())
                    return;
            }
            c->conditionState = AfterOperand;
            c->countLoaded = 0;
            const bool wholeElement = c->inDefine && firstTerm && plain;
            if (c->inDefine && EndsElement(c->currentChar) &&
                v.locationKind != TableCellLocation) {
                // A whole variable: all its codes.
                if (!wholeElement)
                    SetPending(17);
                else
                    WholeVariableCodes(v);
                return;
            }
            if (c->currentChar == '/') {
                c->conditionState = AfterSlash;
                Next();
                shorterAllowed = wholeElement;
                CompileTest(v, first, last, count);
                shorterAllowed = false;
                c->conditionState = AfterOperand;
                if (c->resultKind != 1) {
                    EndOfCodesElement();
                    return;
                }
            } else if (c->currentChar == '.') {
                CompileComparison(v, first, last, count);
                std::memset(&c->currentOperand, 0, sizeof c->currentOperand);
                c->conditionState = AfterComparison;
            } else {
                SetPending(187);
            }
        } else if (c->currentLetter == 'C' && MatchKeyword("CT(")) {
            const int total = CompileFieldList();
            if (Fails())
                return;
            if (c->currentChar != '/') {
                SetPending(187);
                return;
            }
            Next();
            VarEntry list{};
            list.type = VarMulti;
            list.count = static_cast<int16_t>(total);
            c->countLoaded = 1;
            CompileValueTest(list, true);
            c->conditionState = AfterOperand;
        } else if (c->currentChar == '/') {
            SetPending(41);
        } else if (c->inDefine && firstTerm && plain && c->codesSoFar > 0 &&
                   StatementStartsHere(c)) {
            c->resultKind = -1;
            return;
        } else if (!CompileDefineWord(plain)) {
            SetPending(!firstTerm || !plain ? 189 : 22);
        } else if (c->resultKind == 0) {
            EndOfCodesElement(); // T*0: the element gives no code
            return;
        }
        firstTerm = false;
        std::memset(&c->currentOperand, 0, sizeof c->currentOperand);
        if (Fails())
            return;

        while (c->currentChar == ')') {
            if (c->parenthesisDepth == 0) {
                SetPending(40);
                return;
            }
            Next();
            EmitOp(OpClose);
            --c->parenthesisDepth;
        }

        // A logical operator, or the end of the condition.
        const unsigned char ch = c->currentChar;
        int op = 0;
        switch (ch) {
        case '+':
            op = OpOr;
            break;
        case '.':
            op = OpAnd;
            break;
        case '*':
            op = OpXor;
            break;
        case '=':
            op = OpEquivalent;
            break;
        default:
            break;
        }
        if (op != 0) {
            Next();
            EmitOp(op);
            c->negation = 2;
            continue;
        }
        if ((ch == ',' || ch == ':' || ch == ';') && c->parenthesisDepth == 0) {
            if (c->inDefine) {
                EmitOp(OpEndCodeCondition);
                c->resultKind = 1;
            }
            return;
        }
        SetPending(ch == ')' || c->parenthesisDepth != 0 ? 40 : 191);
        return;
    }
}
} // namespace

void ForgetConditionCarry() {
    COMRTI* c = Comrti();
    c->lastPunchColumn = 0;
    c->textCacheKind = 0;
}

void CompileCondition() {
    ConditionTerms();
    std::memset(&Comrti()->currentOperand, 0, sizeof(VarEntry));
}
