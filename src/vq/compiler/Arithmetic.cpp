// Arithmetic expressions: operands, operators and parentheses are emitted
// in the order written and the run evaluates them on its stacks, so the
// compiler leaves precedence to the run.  The built-in functions are one
// table.
#include <cstring>
#include <vector>

#include "vq/compiler/Compiler.h"
#include "vq/compiler/Opcodes.h"

namespace {
constexpr int MaxDepth = 100;

struct Function {
    const char* name;
    int code;
    int arguments; // 0 for the forms that read their own arguments
};

// Matched in this order: a name that begins another stands after it.
constexpr Function Functions[] = {
    {"EXP10", 2, 1},  {"EXP", 1, 1},     {"LOG10", 4, 1},  {"LOG", 3, 1},     {"SQRT", 5, 1},
    {"RAND", 6, 1},   {"SIN", 7, 1},     {"COS", 8, 1},    {"ATAN", 9, 1},    {"FRP", 10, 1},
    {"TRUN", 11, 1},  {"ROUND", 12, 1},  {"VALUE", 13, 1}, {"JUL", 14, 1},    {"CAL", 15, 1},
    {"MAX", 16, 0},   {"MIN", 17, 0},    {"SIGD", 18, 4},  {"SIGE", 19, 4},   {"SIGI", 20, 3},
    {"RNK", 51, 0},   {"STA", 52, 0},    {"TSTA", 53, 0},  {"TEX", 54, 0},    {"TVAL", 55, 0},
    {"TNEG", 56, 0},  {"RIM", 57, 0},    {"WMAX", 86, 0},  {"WMIN", 87, 0},   {"TSUM", 101, 0},
    {"TAVG", 102, 0}, {"TMAX", 103, 0},  {"TMIN", 104, 0}, {"TMODE", 105, 0}, {"TMED", 106, 0},
    {"CLEN", 151, 0}, {"INDEX", 152, 0}, {"STR", 201, 0},
};

constexpr int FunctionValue = 13; // the outer level of MAX and MIN
constexpr int TableCounts = 1;    // the table type whose cells are counts
constexpr int WeightedPick = 88;  // the inner level of WMAX and WMIN

// A level of parentheses: a plain one (or a one-argument function), a
// function of several arguments, or an array index list.
enum LevelKind : short { LevelPlain = 0, LevelArray = -1 };

struct Level {
    short kind;     // LevelPlain, LevelArray or a function code
    short expected; // arguments (or indexes) the level takes
    short received;
};

void Next() {
    ReadStatementChar(ReadNonBlank);
}

bool IsPairedFunction(int code) {
    return code == 16 || code == 17 || code == 86 || code == 87;
}

void EmitReal(int opcode, double value) {
    EmitInstruction(opcode, &value, sizeof value);
}

// 151 or 160 with the count word and one real per code.
void EmitValueList(int opcode, const std::vector<double>& values) {
    std::vector<int16_t> words(2 + 4 * values.size());
    words[0] = static_cast<int16_t>(opcode);
    words[1] = static_cast<int16_t>(4 * values.size() + 1);
    if (!values.empty())
        std::memcpy(&words[2], values.data(), 8 * values.size());
    EmitRawWords(words.data(), static_cast<int>(words.size()));
}

// A "(" list of n values after an S or M variable; false on a fault.
bool ReadValueList(int n, std::vector<double>* values) {
    if (!ReadRealList(values))
        return false;
    if (static_cast<int>(values->size()) != n) {
        SetPending(31);
        return false;
    }
    return true;
}

void EmitArrayAddress(int mode, const VarEntry& v) {
    EmitOp(OpArrayAddress, mode, v.type, Low16(v.arrayFirst), High16(v.arrayFirst), v.elementSize,
           v.dimensions, v.dimension[0], v.dimension[1], v.dimension[2]);
}

// "(#table)" after a single-coded variable: the cell of a counts table
// that the variable's code names, counted over the cells without the base
// row and column.  False on a fault.
bool CompileTableLookup(const VarEntry& v) {
    COMRTI* c = Comrti();
    Next(); // past "("
    const TableEntry kept = c->tableWork; // the table a statement may be defining
    const int found = CompileTableReference();
    const TableEntry t = c->tableWork;
    c->tableWork = kept;
    if (found < 0)
        return false;
    if (t.type != TableCounts) {
        SetPending(52);
        return false;
    }
    if ((t.rows - 1) * (t.columns - 1) != v.count) {
        SetPending(53);
        return false;
    }
    EmitOp(OpTableCellByAcc, Low16(t.spacePosition), High16(t.spacePosition), t.columns, t.rows,
           t.cellKind);
    if (c->currentChar != ')') {
        SetPending(40);
        return false;
    }
    Next();
    return true;
}

// %TSUM to %TMED: one value of a table or a part of it.  False on a fault.
bool CompileTableSummary(int code) {
    COMRTI* c = Comrti();
    if (c->currentChar != '#') {
        SetPending(196);
        return false;
    }
    const TableEntry kept = c->tableWork; // the table a statement may be defining
    TablePart part{};
    const bool read = CompileTableReference() == 0 && ReadTablePart(&part) == 0;
    c->tableWork = kept;
    if (!read)
        return false;
    EmitTablePart(part);
    EmitOp(OpLoadTableOperand);
    EmitOp(OpArrayFunction, Low16(part.cells), High16(part.cells), code, part.cellKind);
    if (c->currentChar != ')') {
        SetPending(40);
        return false;
    }
    Next();
    return true;
}

// The value of the variable in the current operand record, as a real; an
// array opens its index level.  False on a fault.
bool CompileVariableOperand(std::vector<Level>* levels) {
    COMRTI* c = Comrti();
    const VarEntry v = c->currentOperand;
    // The target's own CSV field ($*) is its source, not the target.
    if (c->inDefine && v.number != 0 && v.number == c->definedVariable.number &&
        c->definedVariable.defined == 0 && v.locationKind != 2) {
        SetPending(2);
        return false;
    }
    const bool csv = v.locationKind == 2;
    if (v.arrayMark == 1) {
        if (c->currentChar != '(') {
            SetPending(40);
            return false;
        }
        Next();
        EmitArrayAddress(3, v);
        EmitOp(OpArithOpen);
        levels->push_back({LevelArray, v.dimensions, 1});
        c->truncating = 0;
        return true;
    }
    switch (v.type) {
    case VarSingle:
        if (v.arrayMark == 2)
            EmitOp(OpPunchToAcc, Low16(v.startColumn), High16(v.startColumn));
        else
            EmitOp(OpLoadSingleCode, Low16(v.wordPosition), High16(v.wordPosition), v.firstBit,
                   16 - v.width);
        if (c->currentChar == '(') {
            if (c->nextLetter == '#')
                return CompileTableLookup(v);
            std::vector<double> values;
            if (!ReadValueList(v.count, &values))
                return false;
            EmitValueList(OpRealByNumber, values);
            return true;
        }
        EmitOp(OpRealFromAcc);
        return true;
    case VarMulti: {
        if (c->currentChar != '(') {
            SetPending(3);
            return false;
        }
        std::vector<double> values;
        if (!ReadValueList(v.count, &values))
            return false;
        EmitOp(OpRestartRows);
        EmitOp(OpCodesFromBitsLimited, Low16(v.wordPosition), High16(v.wordPosition), v.firstBit,
               v.count);
        EmitOp(OpCloseList);
        EmitValueList(OpRealByFirstCode, values);
        return true;
    }
    case VarReal:
        c->truncating = 0;
        if (csv)
            EmitOp(OpAssignCsvField, v.number, VarReal);
        else
            EmitOp(OpLoadReal, Low16(v.wordPosition), High16(v.wordPosition));
        return true;
    case VarInteger:
    case VarLong:
        if (csv) {
            EmitOp(OpAssignCsvField, v.number, VarLong);
            EmitOp(OpRealFromAcc);
        } else {
            EmitOp(OpRealFromInteger, Low16(v.wordPosition), High16(v.wordPosition), v.type);
        }
        return true;
    case VarField:
        if (csv) {
            SetPending(3);
            return false;
        }
        if (v.columnCount > 99) {
            SetPending(10);
            return false;
        }
        if (v.columnCount > 15)
            c->truncating = 0;
        EmitOp(OpRealFromField, Low16(v.startColumn), High16(v.startColumn), Low16(v.columnCount),
               High16(v.columnCount));
        return true;
    default:
        SetPending(3);
        return false;
    }
}

// One argument of CLEN or INDEX: a field, a text with its substring, or a
// literal.
bool CompileTextArgument() {
    COMRTI* c = Comrti();
    if (c->currentChar == '\'') {
        CompileStringLiteral();
        return c->pendingError == 0;
    }
    if (c->currentChar != '$') {
        SetPending(196);
        return false;
    }
    CompileVariableReference(0);
    if (c->pendingError != 0)
        return false;
    const VarEntry v = c->currentOperand;
    if (v.type == VarField) {
        EmitOp(OpTextFromColumns, Low16(v.startColumn), High16(v.startColumn), Low16(v.columnCount),
               High16(v.columnCount));
        return true;
    }
    if (v.type != VarText) {
        SetPending(3);
        return false;
    }
    int first = 0, last = 0, count = 0;
    CompileSubscript(&first, &last, &count);
    if (c->pendingError != 0)
        return false;
    EmitOp(OpTextSubstring, Low16(v.wordPosition), High16(v.wordPosition), first, last, v.count);
    return true;
}

// A built-in function after "%"; opens its levels or, for the functions
// that read their own arguments, compiles them whole.  False on a fault.
bool CompileFunction(std::vector<Level>* levels, bool* complete) {
    COMRTI* c = Comrti();
    *complete = false;
    if (LookupFunctionName() < 0)
        return false;
    const int code = c->functionCode;
    c->truncating = 0;
    if (code >= 1 && code <= 20) {
        if (code == 16 || code == 17) {
            EmitOp(OpArithOpen);
            EmitOp(OpFunction, FunctionValue);
            EmitOp(OpArithOpen);
            levels->push_back({static_cast<short>(code), 0, 1});
            return true;
        }
        EmitOp(OpFunction, code);
        EmitOp(OpArithOpen);
        const short expected = code == 18 || code == 19 ? 4 : code == 20 ? 3 : 1;
        levels->push_back({static_cast<short>(expected > 1 ? code : LevelPlain), expected, 1});
        return true;
    }
    if (code == 86 || code == 87) {
        const int target = c->definedVariable.type;
        if (!c->inDefine || (target != VarMulti && target != VarPunch)) {
            SetPending(196);
            return false;
        }
        EmitOp(OpArithOpen);
        EmitOp(OpFunction, WeightedPick);
        EmitOp(OpArithOpen);
        c->argumentCount = 1;
        levels->push_back({static_cast<short>(code), 0, 1});
        return true;
    }
    if (code >= 101 && code <= 106) {
        *complete = CompileTableSummary(code);
        return *complete;
    }
    if (code == 151 || code == 152) {
        if (!CompileTextArgument())
            return false;
        if (code == 152) {
            if (c->currentChar != ',') {
                SetPending(196);
                return false;
            }
            Next();
            EmitOp(OpCopyText2);
            if (!CompileTextArgument())
                return false;
        }
        EmitOp(OpTextFunction, code);
        EmitOp(OpRealFromAcc);
        if (c->currentChar != ')') {
            SetPending(40);
            return false;
        }
        Next();
        *complete = true;
        return true;
    }
    SetPending(195);
    return false;
}
} // namespace

bool ReadRealList(std::vector<double>* values) {
    COMRTI* c = Comrti();
    Next(); // past "("
    for (;;) {
        const double v = ReadRealNumber();
        if (c->pendingError != 0)
            return false;
        values->push_back(v);
        if (c->currentChar == ',') {
            Next();
            continue;
        }
        if (c->currentChar != ')') {
            SetPending(40);
            return false;
        }
        Next();
        return true;
    }
}

int LookupFunctionName() {
    COMRTI* c = Comrti();
    Next(); // past "%"
    for (const Function& f : Functions) {
        if (!MatchKeyword(f.name))
            continue;
        c->functionCode = static_cast<short>(f.code);
        if (c->currentChar != '(')
            return SetPending(40);
        Next();
        return f.code;
    }
    return SetPending(193);
}

namespace {
// Set while a list of arguments is read that more arguments of another
// kind follow: the comma after the last one ends it unread.
bool stopAtComma = false;

int ArithmeticList(int count) {
    COMRTI* c = Comrti();
    std::vector<Level> levels;
    int expressions = count > 0 ? 1 : 0;
    bool haveOperand = c->currentOperand.type != 0;
    for (;;) {
        // An operand, after any signs and opening parentheses.
        bool complete = false;
        if (haveOperand) {
            haveOperand = false;
            if (!CompileVariableOperand(&levels))
                return -1;
            complete = c->currentOperand.arrayMark != 1;
        } else if (c->currentChar == '-') {
            Next();
            EmitOp(OpUnaryMinus);
            continue;
        } else if (c->currentChar == '(') {
            if (static_cast<int>(levels.size()) >= MaxDepth)
                return SetPending(40);
            Next();
            EmitOp(OpArithOpen);
            levels.push_back({LevelPlain, 1, 1});
            c->truncating = 0;
            continue;
        } else if (c->currentChar == '$') {
            CompileVariableReference(3);
            if (c->pendingError != 0)
                return -1;
            if (!CompileVariableOperand(&levels))
                return -1;
            complete = c->currentOperand.arrayMark != 1;
        } else if (c->currentChar == '%') {
            if (!CompileFunction(&levels, &complete))
                return -1;
        } else if (c->currentChar == '#') {
            // A table cell, loaded as a real.
            if (CompileTableOperand() < 0)
                return -1;
            std::memset(&c->currentOperand, 0, sizeof c->currentOperand);
            complete = true;
        } else if (c->currentLetter == 'C' && MatchKeyword("CT(")) {
            CompileFieldList();
            if (c->pendingError != 0)
                return -1;
            EmitOp(OpRealFromAcc);
            complete = true;
        } else if ((c->currentChar >= '0' && c->currentChar <= '9') || c->currentChar == '.' ||
                   c->currentChar == '+' || c->currentLetter == 'U') {
            const double v = ReadRealNumber();
            if (c->pendingError != 0)
                return -1;
            if (v == static_cast<int>(v) && v > -32000 && v < 32000)
                EmitOp(OpRealSmallConstant, static_cast<int>(v));
            else
                EmitReal(OpRealConstant, v);
            complete = true;
        } else {
            return SetPending(18);
        }
        if (!complete)
            continue; // an index list or a function's arguments follow
        EmitOp(OpPushReal);
        if (c->truncating)
            EmitOp(OpTruncate);

        // Operators, and the closing of levels.
        for (bool operandNext = false; !operandNext;) {
            const unsigned char ch = c->currentChar;
            if (ch == '+' || ch == '-' || ch == '*' || ch == '/') {
                if (ch == '/' && c->truncating)
                    ReportCompileMessage(100);
                EmitOp(ch == '+'   ? OpAdd
                       : ch == '-' ? OpSubtract
                       : ch == '*' ? OpMultiply
                                   : OpDivide);
                Next();
                operandNext = true;
            } else if (ch == ')') {
                if (levels.empty()) {
                    if (count == 0)
                        return SetPending(40);
                    if (stopAtComma)
                        return expressions == count ? expressions : SetPending(161);
                    Next();
                    if (expressions != count)
                        return SetPending(161);
                    return expressions;
                }
                const Level level = levels.back();
                levels.pop_back();
                if (level.kind == LevelArray || (level.kind >= 18 && level.kind <= 20)) {
                    if (level.received != level.expected)
                        return SetPending(161);
                } else if (IsPairedFunction(level.kind)) {
                    EmitOp(OpArithClose);
                }
                EmitOp(OpArithClose);
                Next();
            } else if (ch == ',') {
                if (levels.empty()) {
                    if (count == 0 || (stopAtComma && expressions == count))
                        return expressions; // the statement's comma
                    if (++expressions > count)
                        return SetPending(161);
                    EmitOp(OpArithOpen);
                    Next();
                    operandNext = true;
                    continue;
                }
                Level& level = levels.back();
                if (level.kind == LevelPlain)
                    return SetPending(40);
                if (IsPairedFunction(level.kind)) {
                    EmitOp(OpArithClose);
                    EmitOp(OpFunction, level.kind);
                    EmitOp(OpArithOpen);
                    if (level.kind == 86 || level.kind == 87)
                        ++c->argumentCount;
                } else {
                    if (++level.received > level.expected)
                        return SetPending(161);
                    EmitOp(OpArithOpen);
                }
                Next();
                operandNext = true;
            } else {
                if (!levels.empty())
                    return SetPending(40);
                if (count > 0)
                    return SetPending(161);
                return expressions;
            }
        }
    }
}
} // namespace

int CompileArithmetic(int count) {
    const bool outer = stopAtComma;
    stopAtComma = false;
    const int result = ArithmeticList(count);
    stopAtComma = outer;
    std::memset(&Comrti()->currentOperand, 0, sizeof(VarEntry));
    return result;
}

int CompileArithmeticArguments(int count) {
    const bool outer = stopAtComma;
    stopAtComma = true;
    const int result = ArithmeticList(count);
    stopAtComma = outer;
    std::memset(&Comrti()->currentOperand, 0, sizeof(VarEntry));
    return result;
}
