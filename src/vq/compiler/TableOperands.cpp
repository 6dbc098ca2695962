// Tables as operands of statements: a reference "#name", the part of a
// table given in parentheses (columns and rows, or elements, with the
// weighted or unweighted cells), and a single cell as a real operand.
#include <cstdint>
#include <cstring>

#include "core/NumberTexts.h"
#include "vq/compiler/Compiler.h"
#include "vq/compiler/Opcodes.h"

namespace {
void Next() {
    ReadStatementChar(ReadNonBlank);
}

// ReadNumber16 has no failure value that is tested here, so a fault in a number is seen through
// the pending error alone.
bool Fails() {
    return Comrti()->pendingError != 0;
}

// A bound of a part: a number from 0, "$" (the last), "$-n", or "$" and an
// I or J variable (given as minus its variable number).  False on a fault.
bool ReadBound(int last, int* value, bool* variable) {
    // Bounds count from 0 and last is the highest one allowed. With last = 9, "$" gives 9 and
    // "$-2" gives 7.
    COMRTI* c = Comrti();
    *variable = false;
    if (c->currentChar == '$') {
        Next();
        if (c->currentChar == '-') {
            Next();
            const int n = ReadNumber16();
            if (Fails())
                return false;
            *value = last - n;
        } else if (c->currentChar >= '0' && c->currentChar <= '9') {
            // A digit straight after "$" is refused, because an offset needs the minus sign.
            SetPending(86);
            return false;
        } else if (c->currentChar == ',' || c->currentChar == ')' || c->currentChar == '-') {
            *value = last;
        } else {
            // An I or J variable holds the bound.
            char name[32];
            if (ReadVariableName(name) < 0)
                return false;
            VarEntry v{};
            if (FindVariable(name, &v) <= 0) {
                SetPending(2);
                return false;
            }
            if (v.type != VarInteger && v.type != VarLong) {
                SetPending(3);
                return false;
            }
            *value = -v.number;
            *variable = true;
            return true;
        }
    } else if (c->currentChar >= '0' && c->currentChar <= '9') {
        *value = ReadNumber16();
        if (Fails())
            return false;
    } else {
        SetPending(86);
        return false;
    }
    // Also catches an offset larger than the table: "$-12" with last = 9 gives -3.
    if (*value < 0 || *value > last) {
        SetPending(87);
        return false;
    }
    return true;
}

// A range "a[-b]" of bounds; b defaults to a.  A variable may give the
// start only: it then names one column, row or element.
bool ReadRange(int last, int* from, int* to, bool* variable) {
    COMRTI* c = Comrti();
    bool v1 = false, v2 = false;
    if (!ReadBound(last, from, &v1))
        return false;
    *to = *from;
    // A "-" right after "$" was already taken by ReadBound as an offset, so the one seen here
    // separates two complete bounds. With last = 9, "$-3-$" reads as 6 to 9.
    if (c->currentChar == '-') {
        Next();
        if (!ReadBound(last, to, &v2))
            return false;
        if (v2) {
            SetPending(86);
            return false;
        }
        // The order can be tested only between two known numbers; a variable start is negative and
        // says nothing about its value.
        if (!v1 && *to < *from) {
            SetPending(76);
            return false;
        }
    }
    if (v1)
        *to = *from;
    *variable = v1;
    return true;
}

// Bounds stand 1-based in the code; a variable stands as minus its number.
int32_t CodeBound(int bound) {
    // The shift keeps the two kinds apart by sign: column 0 becomes 1, while a variable's -7 stays
    // -7.
    return bound < 0 ? bound : bound + 1;
}

// A negative start is a variable and names one item; otherwise both ends count, so 2 to 5 gives 4.
int RangeCount(int first, int last) {
    return first < 0 ? 1 : last - first + 1;
}

// The largest part a stage loads sizes its manipulation work area.
void KeepLargestPart(const TablePart& part) {
    COMRTI* c = Comrti();
    // Eight bytes a cell, doubled for kinds 2 and 4 and tripled for kind 5: 100 cells of kind 5
    // need 2400. The sum is kept in 64 bits so that the multiplication cannot overflow before the
    // clamp below.
    int64_t bytes = int64_t{part.cells} * 8;
    if (part.cellKind == 2 || part.cellKind == 4)
        bytes *= 2;
    else if (part.cellKind == 5)
        bytes *= 3;
    if (bytes > c->largestManipulation)
        c->largestManipulation = static_cast<int>(bytes > INT32_MAX ? INT32_MAX : bytes);
}
} // namespace

// Leaves the table's entry in tableWork, where ReadTablePart picks it up, so this must run first.
int CompileTableReference() {
    COMRTI* c = Comrti();
    if (c->currentChar != '#')
        return SetPending(185);
    Next();
    char name[16];
    if (ReadTableName(name) < 0) {
        c->pendingError = 51;
        return -1;
    }
    TableEntry& t = c->tableWork;
    std::memset(&t, 0, sizeof t);
    // The name is padded with blanks, and the copy below leaves out the terminating zero.
    std::memset(t.name, ' ', sizeof t.name);
    std::memcpy(t.name, name, std::strlen(name));
    if (rttabf(1, &t, 1) <= 0)
        return SetPending(65);
    return 0;
}

// Starts from the whole table and narrows it, so a dimension that is not mentioned keeps its full
// range.
int ReadTablePart(TablePart* part) {
    COMRTI* c = Comrti();
    const TableEntry& t = c->tableWork;
    std::memset(part, 0, sizeof *part);
    part->position = t.spacePosition;
    part->columns = static_cast<int>(t.columns + PairCount(t.pairColumns));
    part->rows = t.rows;
    part->cellKind = t.cellKind;
    part->form = 1;
    part->lastColumn = part->columns - 1;
    part->lastRow = part->rows - 1;
    if (c->currentChar != '(') {
        part->cells = part->columns * part->rows;
        KeepLargestPart(*part);
        return 0;
    }
    Next();
    // The next letter is checked before anything is consumed. "WU" sets selector 1 and "WW" sets
    // 2; without either it stays 0 and EmitTablePart emits no OpTablePart.
    if (c->currentLetter == 'W' && (c->nextLetter == 'U' || c->nextLetter == 'W')) {
        Next();
        part->selector = c->currentLetter == 'U' ? 1 : 2;
        Next();
        if (c->currentChar == ',')
            Next();
    }
    bool columns = false, rows = false, elements = false;
    // C and R may come in either order, each once; E excludes both.
    while (c->currentChar != ')') {
        bool variable = false;
        if (c->currentLetter == 'E' && !columns && !rows && !elements) {
            Next();
            elements = true;
            part->form = 2;
            // Elements are numbered through the whole table, 0 to 11 for 4 columns and 3 rows, and
            // their range is held in the column fields.
            if (!ReadRange(part->columns * part->rows - 1, &part->firstColumn, &part->lastColumn,
                           &variable))
                return -1;
        } else if (c->currentLetter == 'C' && !columns && !elements) {
            Next();
            columns = true;
            if (!ReadRange(part->columns - 1, &part->firstColumn, &part->lastColumn, &variable))
                return -1;
        } else if (c->currentLetter == 'R' && !rows && !elements) {
            Next();
            rows = true;
            if (!ReadRange(part->rows - 1, &part->firstRow, &part->lastRow, &variable))
                return -1;
        } else {
            return SetPending(c->readerState == 4 ? 40 : 86);
        }
        part->variableBounds = part->variableBounds || variable;
        if (c->currentChar == ',')
            Next();
        else if (c->currentChar != ')')
            return SetPending(40);
    }
    Next();
    // Columns 1 to 2 with rows 0 to 3 make 2 * 4 = 8 cells.
    if (part->form == 2)
        part->cells = RangeCount(part->firstColumn, part->lastColumn);
    else
        part->cells = RangeCount(part->firstColumn, part->lastColumn) *
                      RangeCount(part->firstRow, part->lastRow);
    KeepLargestPart(*part);
    return 0;
}

void EmitTablePart(const TablePart& part) {
    EmitOp(OpSelectTable, Low16(part.position), High16(part.position), part.columns, part.rows,
           part.cellKind);
    if (part.selector != 0)
        EmitOp(OpTablePart, part.selector);
    if (part.form == 1) {
        const int32_t column = CodeBound(part.firstColumn), row = CodeBound(part.firstRow);
        EmitOp(OpTableCellRanges, Low16(column), High16(column), Low16(row), High16(row),
               CodeBound(part.lastColumn), CodeBound(part.lastRow));
    } else {
        const int32_t first = CodeBound(part.firstColumn), last = CodeBound(part.lastColumn);
        EmitOp(OpTableCellRange, Low16(first), High16(first), Low16(last), High16(last));
    }
}

int CompileTableOperand() {
    COMRTI* c = Comrti();
    if (CompileTableReference() < 0)
        return -1;
    TablePart part{};
    if (ReadTablePart(&part) < 0)
        return -1;
    // A variable bound counts as one, so a cell picked by variables passes too.
    if (part.cells != 1)
        return SetPending(86);
    EmitTablePart(part);
    EmitOp(OpLoadTableOperand);
    EmitOp(OpFirstCell);
    std::memset(&c->currentOperand, 0, sizeof c->currentOperand);
    c->currentOperand.type = VarReal;
    return 0;
}
