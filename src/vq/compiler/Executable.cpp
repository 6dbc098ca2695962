// Executable statements (statement codes 1 to 99): each reads its operands,
// emits its instructions and must end at its comma.  The statements whose
// compilers this build does not have yet are refused with message 47, so
// that a script using them fails its compile instead of losing them.
#include <cstring>

#include "vq/compiler/Compiler.h"
#include "vq/compiler/Opcodes.h"

namespace {
constexpr int StatementNotAvailable = 47; // "Statement type not allowed in this stage"
constexpr int MaxWriteNumber = 9999;

void Next() {
    ReadStatementChar(ReadNonBlank);
}

bool DataOnly() {
    if (Comrti()->stageKind == 1)
        return true;
    SetPending(StatementNotAvailable);
    return false;
}

// The optional "(n)" of WRITE MARK and WRITE BACK: n from 0 to 9,999,
// 1 when not given.
int ReadWriteNumber() {
    COMRTI* c = Comrti();
    if (c->currentChar != '(')
        return 1;
    Next();
    const int32_t n = ReadNumber32();
    if (c->pendingError != 0)
        return -1;
    if (n < 0 || n > MaxWriteNumber)
        return SetPending(36);
    if (c->currentChar != ')')
        return SetPending(40);
    Next();
    return n;
}

void CompileWrite() {
    COMRTI* c = Comrti();
    if (MatchKeyword("MARK")) {
        const int n = ReadWriteNumber();
        if (n < 0)
            return;
        EmitOp(OpCopyWriteback, n + 1);
        if (n + 1 > c->stage.writeMark)
            c->stage.writeMark = n + 1;
        return;
    }
    if (MatchKeyword("BACK")) {
        const int n = ReadWriteNumber();
        if (n < 0)
            return;
        if (c->currentChar == '$') {
            // Lists of variables written back come with the bit-range merge.
            SetPending(StatementNotAvailable);
            return;
        }
        if (n + 1 < c->stage.writeBack)
            c->stage.writeBack = n + 1;
        EmitOp(OpWriteback, n + 1, 0);
        return;
    }
    if (!DataOnly())
        return;
    EmitOp(OpWriteIdf);
    c->stage.writeUsed = 1;
}

void CompileZero() {
    COMRTI* c = Comrti();
    if (!DataOnly())
        return;
    if (MatchKeyword("TOFINISH")) {
        EmitOp(OpZeroRecordAfter, VariableCount());
        return;
    }
    if (c->currentChar == ',') {
        EmitOp(OpClearRecord);
        return;
    }
    for (;;) {
        CompileVariableReference(0);
        if (c->pendingError != 0)
            return;
        const VarEntry v = c->currentOperand;
        std::memset(&c->currentOperand, 0, sizeof c->currentOperand);
        if (v.locationKind == 2) {
            SetPending(3);
            return;
        }
        if (v.arrayMark == 1)
            EmitOp(OpClearArray, Low16(v.arrayFirst), High16(v.arrayFirst), Low16(v.arraySize),
                   High16(v.arraySize));
        else if (v.type == VarPunch)
            EmitOp(OpBlankPositions, Low16(v.startColumn), High16(v.startColumn), 1, 0);
        else if (v.type == VarField)
            EmitOp(OpBlankPositions, Low16(v.startColumn), High16(v.startColumn),
                   Low16(v.columnCount), High16(v.columnCount));
        else
            EmitOp(OpZero, v.number);
        if (c->currentChar != '.')
            return;
        Next();
    }
}

// One statement by its code; false when it is not compiled here.
bool CompileOne(int code) {
    switch (code) {
    case 2: // CHECKPOINT
        EmitOp(OpEscapeTarget);
        DataOnly();
        return true;
    case 11: // GOBACK
        EmitOp(OpGoBack);
        return true;
    case 20: // STOP
        EmitOp(OpStop);
        return true;
    case 4:  // MANIPTABLE
    case 21: // TABULATE
    case 25: // +TABULATE
        CompileTabulate();
        return true;
    case 8: // FORMAT=
        CompileFormatSettings();
        return true;
    case 23:
        CompileWrite();
        return true;
    case 24:
        CompileZero();
        return true;
    default:
        if (code == 7 || (code >= 28 && code <= 50)) {
            SetPending(43);
            return true;
        }
        return false;
    }
}
} // namespace

void CompileExecutable() {
    COMRTI* c = Comrti();
    while (c->statementCode >= 1 && c->statementCode <= 99 && !CompileStopped()) {
        if (!CompileOne(c->statementCode))
            SetPending(StatementNotAvailable);
        else if (c->pendingError == 0 && !CompileStopped()) {
            if (c->currentChar != ',')
                SetPending(44);
            else
                Next();
        }
        ReadStatementKeyword();
    }
}
