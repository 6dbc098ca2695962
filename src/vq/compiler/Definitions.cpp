// The target of a definition ([type][text kinds]$name[(n)] or a data
// location) and user jump labels (references by GOTO and GOOUTTO, placements
// by "@").
#include <cstdio>
#include <cstring>

#include "vq/compiler/Compiler.h"
#include "vq/compiler/Opcodes.h"
#include "vq/host/EngineState.h"

namespace {
// Turns definition targets and jump labels into table entries and code words.
// CompileVariableDefinition takes one of three ways: a data location, a new variable or a known
// one. It builds its result in c->definedVariable, shared through Comrti(), and NoteLastDefined
// remembers the target for later texts. CompileJumpLabel enters a label at its first mention,
// whether jump or placement, and keeps its destination at 0 until it is placed. Errors are left in
// c->pendingError, as neither function returns a value.
void Next() {
    ReadStatementChar(ReadNonBlank);
}

int TypeOfLetter(unsigned char letter) {
    switch (letter) {
    case 'C':
        return VarText;
    case 'I':
        return VarInteger;
    case 'J':
        return VarLong;
    case 'M':
        return VarMulti;
    case 'S':
        return VarSingle;
    case 'W':
        return VarReal;
    default:
        return 0;
    }
}

// Up to three text kinds before "$": FL 1, V 2, H 3, X 0.
bool ReadTextKinds(COMRTI* c) {
    // With SFLV$A the loop starts at the F: FL stores 1, V stores 2, and "$" ends it with a count
    // of 2. A character that gives no kind is refused, so the loop also ends when no "$" comes.
    while (c->currentChar != '$') {
        int kind = -1;
        switch (c->currentLetter) {
        case 'F':
            Next();
            if (c->currentLetter == 'L')
                kind = 1;
            break;
        case 'V':
            kind = 2;
            break;
        case 'H':
            kind = 3;
            break;
        case 'X':
            kind = 0;
            break;
        default:
            break;
        }
        // The search covers only the kinds stored so far; a wider one could take an unused 0 for
        // an X.
        if (kind < 0 || c->defineKindCount >= 3 ||
            std::memchr(c->defineKinds, kind, c->defineKindCount) != nullptr) {
            SetPending(184);
            return false;
        }
        c->defineKinds[c->defineKindCount++] = static_cast<unsigned char>(kind);
        Next();
    }
    return true;
}

bool IsPromptStatement(int code) {
    return code == 1 || code == 12 || code == 18;
}
} // namespace

void CompileVariableDefinition(int repeatsAllowed, int textKindsAllowed) {
    COMRTI* c = Comrti();
    VarEntry& t = c->definedVariable;
    std::memset(&t, 0, sizeof t);
    t.levelMask = static_cast<int16_t>(c->stage.levelMask);
    c->defineKindCount = 0;
    int type = 0;
    if (c->currentChar != '$') {
        type = TypeOfLetter(c->currentLetter);
        if (type != 0)
            Next();
    }
    if (textKindsAllowed && (type == VarSingle || type == VarMulti) && !ReadTextKinds(c))
        return;
    if (c->currentChar != '$') {
        SetPending(184);
        return;
    }
    Next();
    // A digit after "$" means a data location, which takes no type letter, so I$5 is refused with
    // 4.
    if (c->currentChar >= '0' && c->currentChar <= '9') {
        if (type != 0 || c->arrayTemp) {
            SetPending(4);
            return;
        }
        if (ReadDataLocation(repeatsAllowed, &t) < 0)
            return;
        t.defined = 1;
        NoteLastDefined(&t);
        return;
    }
    char name[32];
    if (ReadVariableName(name) < 0)
        return;
    const vqvars* vq = TheEngine();
    const bool temporary = IsSystemVariable(name) ||
                           ((name[0] == 'X' || name[0] == 'x') && c->stageKind == 1 &&
                            (vq == nullptr || vq->notTemporary == 0));
    VarEntry found{};
    const bool known = FindVariable(name, &found) > 0;
    if (!known) {
        if (type == 0) {
            SetPending(3);
            return;
        }
        lstrcpynA(t.name, name, sizeof t.name);
        t.type = static_cast<int16_t>(type);
        // Class 2 for an array wins over class 1 for a temporary variable.
        t.storageClass = static_cast<int16_t>(c->arrayTemp ? 2 : temporary ? 1 : 0);
        if (c->arrayTemp) {
            t.arrayMark = 1;
            return; // the array statement gives its shape
        }
        // These types take no size, so one cell is allocated and the variable entered at once. The
        // other types wait for the (n) read further down.
        if (type == VarReal || type == VarInteger || type == VarLong) {
            AllocateDataSpace(type, 1);
            if (c->pendingError != 0 || rtvarf(&t, 1) < 0)
                return;
        }
        NoteLastDefined(&t);
    } else {
        t = found;
        t.defined = 1;
        ReportCompileMessage(45);
        if (c->arrayTemp || (type != 0 && type != t.type)) {
            SetPending(4);
            return;
        }
        if (t.arrayMark == 1) {
            if (c->currentChar != '(') {
                SetPending(40);
                return;
            }
            Next();
            // t is the shared c->definedVariable, so a local copy carries the entry across the
            // compiling of the indexes and is put back before its fields go into the instruction.
            const VarEntry keep = t;
            std::memset(&c->currentOperand, 0, sizeof c->currentOperand);
            // The indexes get a level of their own, so that the expression
            // stored into the element finds its own bottom marker.
            EmitOp(OpArithOpen);
            if (CompileArithmetic(keep.dimensions) < 0)
                return;
            t = keep;
            EmitOp(OpArrayAddress, 2, t.type, Low16(t.arrayFirst), High16(t.arrayFirst),
                   t.elementSize, t.dimensions, t.dimension[0], t.dimension[1], t.dimension[2]);
        }
        // Stores the entry with its defined mark. A known variable keeps its size: a "(" after one
        // that is no array is not read here.
        rtvarf(&t, 1);
        NoteLastDefined(&t);
        if (t.type == VarText)
            c->currentOperand = t;
        return;
    }
    // A new variable of a sized type that has no "(" leaves with its name and type filled in, but
    // no space allocated.
    if (c->currentChar != '(')
        return;
    if (type != VarSingle && type != VarMulti && type != VarText) {
        SetPending(182);
        return;
    }
    Next();
    const int n = ReadNumber16();
    if (c->pendingError != 0)
        return;
    if (c->currentChar != ')') {
        SetPending(40);
        return;
    }
    Next();
    if (IsPromptStatement(c->statementCode) && c->currentChar != '.') {
        SetPending(35);
        return;
    }
    if ((c->statementCode == 101 || c->statementCode == 107) && c->currentChar != ',' &&
        c->currentChar != '=') {
        SetPending(44);
        return;
    }
    // The checks on what follows the size come first, so a statement they refuse allocates
    // nothing. S$A(20) arrives here with n at 20.
    AllocateDataSpace(type, n);
    if (c->pendingError == 0)
        rtvarf(&t, 1);
    NoteLastDefined(&t);
}

// The variable a text statement's "=" names when it lists no targets.  A
// data location is remembered as a location (-1), which has no texts; a new
// variable without its size yet is remembered once it is entered.
void NoteLastDefined(const VarEntry* t) {
    COMRTI* c = Comrti();
    c->lastDefinedKind = 1;
    c->lastDefinedVariable = static_cast<short>(t->locationKind != 0 ? -1 : t->number);
}

// Mode 1 compiles a jump to the label, any other mode places the label at the current code
// position. With read 0 the label is FINISH and nothing is taken from the statement.
void CompileJumpLabel(int opcode, int mode, int read) {
    COMRTI* c = Comrti();
    char name[8];
    std::memset(name, ' ', sizeof name);
    static const char Finish[8] = {'F', 'I', 'N', 'I', 'S', 'H', ' ', ' '};
    if (read) {
        if (c->currentChar == '@')
            Next();
        char text[16];
        if (ReadLabelName(text) < 0) {
            c->pendingError = 23;
            return;
        }
        std::memcpy(name, text, std::strlen(text));
        // A script may jump to FINISH but not place it in this mode; that is left to a call with
        // read 0.
        if (mode == 2 && std::memcmp(name, Finish, 8) == 0) {
            SetPending(23);
            return;
        }
    } else {
        std::memcpy(name, Finish, 8);
    }
    int label = 0, destination = 0;
    if (RTPOSD(1, &label, &destination, name) < 0)
        return;
    if (label == 0) {
        label = ++c->labelCount;
        destination = 0;
        RTPOSD(2, &label, &destination, name);
    }
    if (mode == 1) {
        // A destination other than 0 means the label is already placed, so this jump goes back.
        // With stageKind 2 that is an error for a label read from the script, but only a message
        // for FINISH.
        if (destination != 0) {
            if (c->stageKind == 2) {
                if (read) {
                    SetPending(181);
                    return;
                }
                ReportCompileMessage(181);
            } else {
                ReportCompileMessage(29);
            }
        }
        ++c->userOriginCount;
        // The remainder keeps the word between 1 and 10000, within 16 bits: label 3 gives 4, label
        // 12345 gives 2346.
        const int16_t pair[2] = {static_cast<int16_t>(label % 10000 + 1), 0};
        // Taken before emitting, which adds to the code. It must point at the label word: with
        // codeWords at 40 that is 40 for a raw pair, and 41 when an opcode goes first.
        int position = c->codeWords;
        if (opcode == -1) {
            EmitRawWords(pair, 2);
        } else {
            ++position;
            EmitOp(opcode, pair[0], pair[1]);
        }
        RTPOSD(4, &position, &label, nullptr);
        return;
    }
    if (c->namedSlot[1] != 0) {
        SetPending(28);
        return;
    }
    if (c->blockLevel > 0)
        ReportCompileMessage(93);
    if (destination != 0) {
        SetPending(24);
        return;
    }
    // Read before OpNop99 is emitted, so jumps to a label from the script land on that
    // instruction.
    destination = c->codeWords;
    RTPOSD(2, &label, &destination, name);
    // Jumps arrive here from anywhere.
    ForgetConditionCarry();
    if (read)
        EmitOp(OpNop99);
    if (SettingValue("OBJ") != 0 && !c->run.noListing) {
        char line[64];
        std::snprintf(line, sizeof line, "         @%10ld", static_cast<long>(label));
        WriteListing(ListingWrite, line, static_cast<int>(std::strlen(line)));
    }
}
