// Executable statements (statement codes 1 to 99): each reads its operands,
// emits its instructions and must end at its comma.  The statements whose
// compilers this build does not have yet are refused with message 47, so
// that a script using them fails its compile instead of losing them.
#include <cstdint>
#include <cstring>
#include <vector>

#include "vq/compiler/Compiler.h"
#include "vq/compiler/Opcodes.h"
#include "vq/host/EngineState.h"

namespace {
constexpr int StatementNotAvailable = 47; // "Statement type not allowed in this stage"
// The number is emitted as n + 1, so the largest operand is 10,000, which still fits a signed
// 16-bit word.
constexpr int MaxWriteNumber = 9999;

// Steps past blanks too, so every test of currentChar after it sees the next character that
// counts.
void Next() {
    ReadStatementChar(ReadNonBlank);
}

// The optional "(n)" of WRITE MARK and WRITE BACK: n from 0 to 9,999,
// 1 when not given.
int ReadWriteNumber() {
    // On failure the result is below zero with an error pending, so callers test n < 0 and emit
    // nothing. Zero is a valid number and must not be taken for a failure.
    COMRTI* c = Comrti();
    if (c->currentChar != '(')
        return 1;
    // Reached on "(", which is stepped over before the number is read; the ")" is stepped over in
    // the same way, leaving the reader behind the whole group.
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

// A bit range of the record written back: start bit and length.
struct BitRange {
    // Both are counted in bits and held in 64 bits, so that a word position times 16 cannot
    // overflow while ranges are compared and joined.
    int64_t start;
    int64_t length;
    // The first bit after the range: two ranges touch when the End of one equals the start of the
    // other.
    int64_t End() const { return start + length; }
};
constexpr int MaxWritebackRanges = 99;

// Adds a range, joined to the kept ranges it touches; false when a 100th
// range would be kept.
bool AddWritebackRange(std::vector<BitRange>* ranges, BitRange r) {
    // The list stays sorted by start bit, which both the join tests here and the overlap test in
    // CompileWritebackList depend on. Only ranges that touch exactly are joined; overlapping ones
    // stay separate so that the overlap can be reported.
    auto& list = *ranges;
    // After the loop, at is the index of the first kept range starting beyond r, so only its
    // neighbours at - 1 and at can touch r.
    size_t at = 0;
    while (at < list.size() && list[at].start <= r.start)
        ++at;
    const bool joinNext = at < list.size() && r.End() == list[at].start;
    const bool joinPrevious = at > 0 && list[at - 1].End() == r.start;
    // The new range fills the gap between two kept ones. With 0 to 15 and 32 to 47 kept, adding 16
    // to 31 gives one range of length 16 + 16 + 16 = 48, and the second entry is erased.
    if (joinPrevious && joinNext) {
        list[at - 1].length += r.length + list[at].length;
        list.erase(list.begin() + static_cast<long>(at));
    } else if (joinPrevious) {
        list[at - 1].length += r.length;
    } else if (joinNext) {
        list[at].start = r.start;
        list[at].length += r.length;
    } else {
        // The limit is tested only when an entry is really added, so a range that joins a kept one
        // is still accepted when the list is full.
        if (static_cast<int>(list.size()) >= MaxWritebackRanges)
            return false;
        list.insert(list.begin() + static_cast<long>(at), r);
    }
    return true;
}

// WRITE BACK(n) $a.$b...: the bit ranges of the variables, joined where
// they touch.
void CompileWritebackList(int mark) {
    COMRTI* c = Comrti();
    const vqvars* vq = TheEngine();
    // In stage kind 1, unless the engine has notTemporary set, every variable whose name begins
    // with X is refused; otherwise only the system variables among them are.
    const bool temporaries = c->stageKind == 1 && (vq == nullptr || vq->notTemporary == 0);
    std::vector<BitRange> ranges;
    for (;;) {
        CompileVariableReference(0);
        if (c->pendingError != 0)
            return;
        // The operand is copied before the shared slot is cleared, so everything after this works
        // from v. The other statements that read variable references follow the same pattern.
        const VarEntry v = c->currentOperand;
        std::memset(&c->currentOperand, 0, sizeof c->currentOperand);
        if (v.arrayMark == 1 || v.locationKind != 0 || v.type == VarPunch || v.type == VarField ||
            (v.name[0] == 'X' && (temporaries || IsSystemVariable(v.name)))) {
            SetPending(3);
            return;
        }
        // Turns a word position and a bit within the word into one bit number: word 3, first bit 4
        // gives 3 * 16 + 4 = 52. The widening comes before the multiplication.
        const BitRange r{static_cast<int64_t>(v.wordPosition) * 16 + v.firstBit, v.width};
        if (!AddWritebackRange(&ranges, r)) {
            SetPending(105);
            return;
        }
        if (c->currentChar != '.')
            break;
        Next();
    }
    // Because the list is sorted, comparing neighbours is enough to notice any overlap: if two
    // ranges overlap, the earlier one also overlaps the entry right after it. The overlap is
    // reported here without setting a pending error, and the instruction is still emitted.
    for (size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].start < ranges[i - 1].End())
            ReportCompileMessage(29);
    // The last operand is the number of words that follow, four for each range: two ranges give 8,
    // and the plain WRITE BACK gives 0. It must agree with the loop below.
    EmitOp(OpWriteback, mark, 4 * static_cast<int>(ranges.size()));
    for (const BitRange& r : ranges) {
        // Start and length each go out as two words, low word first, the same order as Emit32.
        const int16_t words[4] = {static_cast<int16_t>(Low16(static_cast<int32_t>(r.start))),
                                  static_cast<int16_t>(High16(static_cast<int32_t>(r.start))),
                                  static_cast<int16_t>(Low16(static_cast<int32_t>(r.length))),
                                  static_cast<int16_t>(High16(static_cast<int32_t>(r.length)))};
        EmitRawWords(words, 4);
    }
}

void CompileWrite() {
    COMRTI* c = Comrti();
    if (MatchKeyword("MARK")) {
        const int n = ReadWriteNumber();
        if (n < 0)
            return;
        EmitOp(OpCopyWriteback, n + 1);
        // The stage keeps the highest mark written, while WRITE BACK below keeps the lowest one
        // asked for. Both hold n + 1, so WRITE MARK without a number counts as 2.
        if (n + 1 > c->stage.writeMark)
            c->stage.writeMark = n + 1;
        return;
    }
    if (MatchKeyword("BACK")) {
        const int n = ReadWriteNumber();
        if (n < 0)
            return;
        if (n + 1 < c->stage.writeBack)
            c->stage.writeBack = n + 1;
        // A variable list follows the number directly, with no separator. Without one, the zero
        // count below stands for a write back with no ranges.
        if (c->currentChar == '$') {
            CompileWritebackList(n + 1);
            return;
        }
        EmitOp(OpWriteback, n + 1, 0);
        return;
    }
    // Only the plain WRITE is limited to the data stage here; MARK and BACK have returned before
    // this test.
    if (!DataStageOnly())
        return;
    EmitOp(OpWriteIdf);
    c->stage.writeUsed = 1;
}

void CompileZero() {
    COMRTI* c = Comrti();
    if (!DataStageOnly())
        return;
    if (MatchKeyword("TOFINISH")) {
        // The operand is the variable count at the moment this statement is compiled, so it
        // depends on where the statement stands among the definitions.
        EmitOp(OpZeroRecordAfter, VariableCount());
        return;
    }
    // Nothing is named, so the whole record is cleared. The comma is left unread because
    // CompileExecutable expects to find it.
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
        // The array test comes first, so an array is cleared by its first position and size
        // whatever its type. A punch column is then blanked as a field one column long, and what
        // remains is zeroed by variable number.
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

// Instruction operands are 16-bit words, so a 32-bit value is split into two, low word first.
void Emit32(int opcode, int32_t value) {
    EmitOp(opcode, Low16(value), High16(value));
}

int CardWidth(const COMRTI* c) {
    // A column count that is not set, or not positive, counts as 80.
    return c->run.cardColumns > 0 ? c->run.cardColumns : 80;
}

bool HasCards(const COMRTI* c) {
    return c->stage.recordForm == 1;
}

// A card number of BUFFER, UNLOADTO or a record area: pending error 8
// beyond the cards of the record; message 114 for an undeclared card type.
bool CheckCard(int n) {
    COMRTI* c = Comrti();
    // Card 0 passes this test and, having no entry in cardTypes, must skip the type lookup, which
    // would otherwise index at -1. An undeclared type is only reported; the card is still
    // accepted.
    if (n < 0 || n > c->stage.highestCard || n > 999) {
        SetPending(8);
        return false;
    }
    if (n > 0 && c->stage.cardTypes[n - 1] == 0)
        ReportCompileMessage(114);
    return true;
}

// The next list position of the count-and-list work area, which then
// grows by 4.
int32_t TakeListPosition() {
    COMRTI* c = Comrti();
    // Positions count from 1 while countWords is the number of words already taken: with 0 taken
    // this returns 1, and the next call returns 5.
    const int32_t position = c->stage.countWords + 1;
    c->stage.countWords += 4;
    return position;
}

void EmitListStart(int kind, int t = 0, int h = 0, int q = 0) {
    // Each list takes its own position, even if its items later fail to compile. The operands t, h
    // and q are set only by the CSV form and are zero for the other kinds.
    const int32_t position = TakeListPosition();
    EmitOp(OpListStart, Low16(position), High16(position), kind, t, h, q);
    // At a prompt the operator may move the current data position, so the
    // column a later test names is not known to be the one tested last,
    // even when the statement lists no variable.
    ForgetConditionCarry();
}

// A quoted text of a listing or prompt as a text set; its labels position,
// or 0 with pending error 38.
int32_t ReadListText(int kind) {
    COMRTI* c = Comrti();
    if (c->currentChar != '\'' && c->currentChar != '"') {
        SetPending(38);
        return 0;
    }
    // Exactly one kind is marked, so the set that is read belongs to that kind alone and its
    // position is found under the same index. Callers test pendingError afterwards rather than the
    // returned position.
    std::memset(c->textKinds, 0, sizeof c->textKinds);
    c->textKinds[kind] = 1;
    c->setStarted = 0;
    if (CompileTextSet() < 0)
        return 0;
    return c->textPositions[kind];
}

// The listing item of a variable: a punch column, a field or a variable.
// Listing a data location makes it the current one, and at a prompt the
// operator may move it anywhere ("n="): later tests name their column.
void EmitVariableItem(const VarEntry& v, bool amp, bool star) {
    ForgetConditionCarry();
    // Columns and fields at a data location go out by column number and carry no "&" or "*" marks;
    // everything else goes out by variable number with both flags.
    if (v.type == VarPunch && v.locationKind == 1)
        EmitOp(OpListLocation, 3, Low16(v.startColumn), High16(v.startColumn), 0, 0);
    else if (v.type == VarField && v.locationKind == 1)
        EmitOp(OpListLocation, 4, Low16(v.startColumn), High16(v.startColumn),
               Low16(v.columnCount), High16(v.columnCount));
    else
        EmitOp(OpListVariable, v.number, amp ? 1 : 0, star ? 1 : 0);
}

// Items of LIST, SHOW and ELIST separated by ".".
void CompileListItems(bool tablesAllowed) {
    COMRTI* c = Comrti();
    for (;;) {
        if (c->currentChar == '\'' || c->currentChar == '"') {
            const int32_t text = ReadListText(TextPrompt);
            if (c->pendingError != 0)
                return;
            // Each item is emitted as soon as it is read, so the order in the script is the order
            // of the instructions.
            EmitOp(OpDelimitedLabelLine, Low16(text), High16(text));
        } else if (c->currentChar == '#') {
            // Tables are listed by LIST alone.
            if (!tablesAllowed) {
                SetPending(35);
                return;
            }
            // The reference leaves its result in tableWork, from which the operands are taken; the
            // eight bytes of the name travel as four words.
            if (CompileTableReference() < 0)
                return;
            const TableEntry& t = c->tableWork;
            int16_t name[4];
            std::memcpy(name, t.name, sizeof name);
            EmitOp(OpListTableCells, Low16(t.spacePosition), High16(t.spacePosition), t.columns,
                   t.rows, name[0], name[1], name[2], name[3], t.cellKind, t.type);
        } else if (MatchKeyword("BELL")) {
            EmitOp(OpSignal, 1);
        } else if (MatchKeyword("CLEAR")) {
            EmitOp(OpSignal, 2);
        } else if (MatchKeyword("SERIAL")) {
            EmitOp(OpSignal, 3);
        } else if (c->currentChar == '&' || c->currentChar == '*' || c->currentChar == '$') {
            bool amp = false, star = false;
            // The marks may come in either order and may be repeated: each sets its flag, and "$"
            // must follow the last one.
            while (c->currentChar == '&' || c->currentChar == '*') {
                (c->currentChar == '&' ? amp : star) = true;
                Next();
            }
            if (c->currentChar != '$') {
                SetPending(3);
                return;
            }
            CompileVariableReference(0);
            if (c->pendingError != 0)
                return;
            const VarEntry v = c->currentOperand;
            std::memset(&c->currentOperand, 0, sizeof c->currentOperand);
            // A list item is a single value, so whole arrays are refused, as are variables of
            // location kind 2.
            if (v.arrayMark == 1 || v.locationKind == 2) {
                SetPending(3);
                return;
            }
            EmitVariableItem(v, amp, star);
        } else {
            SetPending(35);
            return;
        }
        if (c->currentChar != '.')
            break;
        Next();
    }
    // Closes the list begun by EmitListStart. It is reached only when the last item is not
    // followed by "."; an error returns before it.
    EmitOp(OpListEnd);
}

void CompileList(int code) {
    COMRTI* c = Comrti();
    // Of the three listing statements only code 5 is limited to the data stage.
    if (code == 5 && !DataStageOnly())
        return;
    if (code == 13 && MatchKeyword("CSV")) {
        int t = 0, h = 0, q = 0;
        if (c->currentChar == '(') {
            Next();
            // The letters may come in any order, and commas between them are skipped rather than
            // required: "(T,Q)" and "(TQ)" both give t = 1, h = 0, q = 1. A character that is none
            // of these ends the loop with error 35.
            while (c->currentChar != ')') {
                if (c->currentLetter == 'T')
                    t = 1;
                else if (c->currentLetter == 'H')
                    h = 1;
                else if (c->currentLetter == 'Q')
                    q = 1;
                else if (c->currentChar != ',') {
                    SetPending(35);
                    return;
                }
                Next();
            }
            Next();
        }
        EmitListStart(7, t, h, q);
    } else {
        // The kind tells the statements apart: code 13 gives 1, code 19 gives 2 and code 5 gives
        // 6, with 7 kept for CSV. Only code 13 may list tables.
        EmitListStart(code == 13 ? 1 : code == 19 ? 2 : 6);
    }
    CompileListItems(code == 13);
}

// ACCEPT, HOLD and REPLY: the variable that receives the answer, ".", and
// the prompt text.
void CompilePrompt(int code) {
    COMRTI* c = Comrti();
    if (!DataStageOnly())
        return;
    // The list is opened before the variable is read, so any instructions its definition needs
    // fall inside the list. Code 1 gives kind 5, code 12 gives 3 and code 18 gives 4.
    EmitListStart(code == 1 ? 5 : code == 12 ? 3 : 4);
    CompileVariableDefinition(0, 0);
    if (c->pendingError != 0)
        return;
    VarEntry v = c->definedVariable;
    if (v.number == 0 && v.locationKind == 0) {
        // A new variable without its size yet: it takes its space now.
        AllocateDataSpace(v.type, v.type == VarSingle || v.type == VarMulti ? 1 : 1);
        if (c->pendingError != 0 || rtvarf(&c->definedVariable, 1) < 0)
            return;
        // The local copy was taken before the space was allocated and the variable registered, so
        // it is read again; the checks and the item emitted below must use the completed entry.
        v = c->definedVariable;
        NoteLastDefined(&v);
    }
    // The answer is listed and stored as the variable item: an array
    // element is no item, as in a LIST.
    if ((v.type == VarField && v.repeat != 0) || v.arrayMark == 1)
        SetPending(3);
    else if (code == 18 && v.type != VarSingle && v.type != VarInteger && v.type != VarLong)
        SetPending(3);
    else if (code != 18 && v.type == VarReal)
        SetPending(3);
    else if (code != 18 && (v.type == VarSingle || v.type == VarMulti) && v.count > 26)
        SetPending(7);
    if (c->pendingError != 0)
        return;
    if (c->currentChar != '.') {
        SetPending(35);
        return;
    }
    Next();
    const int32_t text = ReadListText(TextPrompt);
    if (c->pendingError != 0)
        return;
    // The prompt text is read first but emitted second: the variable item must precede its label
    // line, and nothing of either is emitted if the text fails.
    EmitVariableItem(v, false, false);
    EmitOp(OpDelimitedLabelLine, Low16(text), High16(text));
    EmitOp(OpListEnd);
}

// SELECT items separated by ".".
void CompileSelect() {
    COMRTI* c = Comrti();
    for (;;) {
        if (MatchKeyword("BUFFER")) {
            if (!DataStageOnly())
                return;
            const int n = ReadNumber16();
            if (c->pendingError != 0 || !CheckCard(n))
                return;
            // Takes effect while compiling: nothing is emitted, and the statements compiled after
            // this one find the new default.
            c->stage.defaultCard = n;
        } else if (MatchKeyword("LEVEL")) {
            // A new LEVEL replaces the earlier selection instead of adding to it. "LEVEL 1.3"
            // leaves the bits BitMask(0) and BitMask(2) set.
            c->stage.levelMask = 0;
            for (;;) {
                const int n = ReadNumber16();
                if (c->pendingError != 0)
                    return;
                if (n < 1 || n > 16) {
                    SetPending(35);
                    return;
                }
                c->stage.levelMask |= BitMask(n - 1);
                // A "." separates both levels and SELECT items, so the character after it decides.
                // A digit means another level; otherwise the "." is left for the outer loop, which
                // reads the next item.
                if (!(c->currentChar == '.' && c->nextLetter >= '0' && c->nextLetter <= '9'))
                    break;
                Next();
            }
        } else if (c->currentLetter == 'W' || c->currentLetter == 'Z') {
            const bool wr = c->currentLetter == 'W';
            if (!MatchKeyword(wr ? "WR" : "ZR")) {
                SetPending(35);
                return;
            }
            // A reference, so that the same code sets whichever of the two weights was named. A
            // "1" puts the weight back to its initial state.
            WeightInForce& weight = wr ? c->weightWR : c->weightZR;
            if (c->currentChar == '1') {
                Next();
                weight = WeightInForce{};
            } else if (c->currentChar == '$') {
                CompileVariableReference(0);
                if (c->pendingError != 0)
                    return;
                const VarEntry v = c->currentOperand;
                std::memset(&c->currentOperand, 0, sizeof c->currentOperand);
                if (v.arrayMark == 1 ||
                    (v.type != VarReal && v.type != VarInteger && v.type != VarLong)) {
                    SetPending(3);
                    return;
                }
                // Only the type and place of the variable are kept, not a value. CompileCount
                // later emits the load of WR from them, so a change of weight affects only the
                // COUNT statements compiled after it.
                weight.type = v.type;
                weight.wordPosition = v.wordPosition;
            } else {
                SetPending(42);
                return;
            }
        } else if (c->currentLetter == 'S' || c->currentLetter == 'B') {
            const bool stub = c->currentLetter == 'S';
            if (!MatchKeyword(stub ? "STUB" : "BANNER")) {
                SetPending(35);
                return;
            }
            // Refers to the stub or the banner setting. A "0" clears it, and otherwise the number
            // of a single or multi variable is stored.
            int& slot = stub ? c->stage.stubVariable : c->stage.bannerVariable;
            if (c->currentChar == '0') {
                Next();
                slot = 0;
            } else {
                CompileVariableReference(0);
                if (c->pendingError != 0)
                    return;
                const VarEntry v = c->currentOperand;
                std::memset(&c->currentOperand, 0, sizeof c->currentOperand);
                if (v.type != VarSingle && v.type != VarMulti) {
                    SetPending(3);
                    return;
                }
                slot = v.number;
            }
        } else {
            SetPending(35);
            return;
        }
        if (c->currentChar != '.')
            return;
        Next();
    }
}

void CompileGoto(bool goOut) {
    COMRTI* c = Comrti();
    if (c->currentChar != '$') {
        CompileJumpLabel(goOut ? OpGoOutTo : OpJump, 1, 1);
        if (c->pendingError != 0)
            return;
        // GO OUT TO carries two more words after its label, zero here, and leaves the following
        // statements accessible. After a plain jump they are marked inaccessible, since control
        // does not run on into them.
        if (goOut) {
            const int16_t zeros[2] = {0, 0};
            EmitRawWords(zeros, 2);
            c->inaccessible = 0;
        } else {
            c->inaccessible = 1;
        }
        return;
    }
    CompileVariableReference(0);
    if (c->pendingError != 0)
        return;
    const VarEntry v = c->currentOperand;
    std::memset(&c->currentOperand, 0, sizeof c->currentOperand);
    // The selector must be one single-coded variable. One at a data location is accepted only with
    // array mark 2, the case loaded by column just below.
    if (v.type != VarSingle || v.arrayMark == 1 || (v.locationKind == 1 && v.arrayMark != 2)) {
        SetPending(3);
        return;
    }
    if (v.arrayMark == 2)
        Emit32(OpPunchToAcc, v.startColumn);
    else
        EmitOp(OpLoadSingleCode, Low16(v.wordPosition), High16(v.wordPosition), v.firstBit,
               16 - v.width);
    if (c->currentChar != '(') {
        SetPending(40);
        return;
    }
    Next();
    // The length is fixed from the number of codes before any label is read: two words for each
    // label and one more, so 3 codes give 7.
    EmitOp(goOut ? OpComputedGoOutTo : OpComputedGoto, 2 * v.count + 1);
    int labels = 0;
    for (;;) {
        // With -1 in place of an opcode, the label is added to the instruction already begun, as
        // CompileRead does for its exits.
        CompileJumpLabel(-1, 1, 1);
        if (c->pendingError != 0)
            return;
        ++labels;
        if (c->currentChar == ',') {
            Next();
            continue;
        }
        if (c->currentChar != ')') {
            SetPending(40);
            return;
        }
        Next();
        break;
    }
    // The operand emitted ahead of the labels promised one for each code, so fewer or more labels
    // would leave the instruction's length wrong.
    if (labels != v.count)
        SetPending(32);
}

void CompilePlaceLabel() {
    COMRTI* c = Comrti();
    CompileJumpLabel(0, 2, 1);
    if (c->pendingError != 0)
        return;
    if (c->stageKind == 3)
        c->stage.tableWindow = 0;
    // The options are emitted after the label is placed, so that control arriving by a jump passes
    // through them too.
    EmitChangedOptions();
}

// Integer (26) and real (27) assignment into the target of a DEFINE.
void CompileAssignment(int code) {
    COMRTI* c = Comrti();
    // The target is copied before the expression is compiled, so nothing read there can change
    // where the result is stored.
    const VarEntry t = c->definedVariable;
    c->truncating = static_cast<short>(code == 26 && SettingValue("TRU") != 0);
    // A new target has no value yet, so its own expression may not name it.
    c->inDefine = 1;
    const int compiled = CompileArithmetic(0);
    c->inDefine = 0;
    // Truncation belongs to this assignment: the expressions of the
    // statements after it (an index, MAKE's code, a table value) keep their
    // fractions.
    c->truncating = 0;
    // Tested only after both flags are back to zero, so a failed expression does not leave them
    // set for the next statement.
    if (compiled < 0)
        return;
    EmitOp(OpEndArithmetic);
    // An array element is stored through its own instruction, so an integer or long element is
    // rounded first. The other targets are stored directly by type, with word positions for
    // numbers and columns for fields.
    if (t.arrayMark == 1) {
        if (t.type == VarInteger || t.type == VarLong)
            EmitOp(OpRoundReal);
        EmitOp(OpArrayElement, 2);
    } else if (t.type == VarReal) {
        Emit32(OpStoreReal, t.wordPosition);
    } else if (t.type == VarInteger || t.type == VarLong) {
        EmitOp(OpStoreInteger, Low16(t.wordPosition), High16(t.wordPosition), t.type);
    } else if (t.type == VarField) {
        EmitOp(OpRealToField, Low16(t.startColumn), High16(t.startColumn), Low16(t.columnCount),
               High16(t.columnCount));
    } else {
        SetPending(3);
    }
}

// COUNT: a record area's column distribution, with the weight in force.
void CompileCount() {
    COMRTI* c = Comrti();
    if (!DataStageOnly())
        return;
    int32_t start = 0, length = 0;
    if (ReadRecordArea(&start, &length) < 0)
        return;
    // The "." between the record area and the text may be left out.
    if (c->currentChar == '.')
        Next();
    const int32_t text = ReadListText(TextCount);
    if (c->pendingError != 0)
        return;
    EmitOp(OpResetWeights);
    const WeightInForce& w = c->weightWR;
    // Without a WR variable chosen by SELECT, the type matches none of these and no weight is
    // loaded after the reset.
    if (w.type == VarReal || w.type == VarInteger || w.type == VarLong) {
        if (w.type == VarReal)
            Emit32(OpLoadReal, w.wordPosition);
        else
            EmitOp(OpRealFromInteger, Low16(w.wordPosition), High16(w.wordPosition), w.type);
        EmitOp(OpWeight1);
    }
    int32_t position = c->stage.countWords + 1;
    // Moves the position up to the next one of the form 4k + 1: with 5 words taken, 6 becomes (5 +
    // 3) / 4 * 4 + 1 = 9, while 5 stays 5.
    position = (position - 1 + 3) / 4 * 4 + 1;
    EmitOp(OpCount, Low16(start), High16(start), Low16(length), High16(length), Low16(position),
           High16(position), Low16(text), High16(text));
    // Each column takes 72 words and the whole count 12 more: position 9 and length 2 give 8 + 144
    // + 12 = 164. The total is again a multiple of 4.
    c->stage.countWords = position - 1 + 72 * length + 12;
}

// "(X)" naming a unit by a letter from A to `last`, the reader on "(": the
// unit's number from 1, or 0 with `error` pending.
int ReadUnitLetter(char last, int error) {
    COMRTI* c = Comrti();
    // Steps over the "(" without testing it, so callers must have seen it. "(C)" gives 'C' - 'A' +
    // 1 = 3; since units start at 1, zero is free to mean failure.
    Next();
    const char letter = c->currentLetter;
    if (letter < 'A' || letter > last) {
        SetPending(error);
        return 0;
    }
    Next();
    if (c->currentChar != ')') {
        SetPending(error);
        return 0;
    }
    Next();
    return letter - 'A' + 1;
}

// PRINT and PUNCH: ALL (every card) or one record area.
void CompileRecordOutput(int code) {
    COMRTI* c = Comrti();
    if (!DataStageOnly())
        return;
    int flag = 0, unit = 1;
    // A leading B is a flag of its own unless U follows, in which case it is left unread as the
    // start of BUFFER.
    if (code == 15 && c->currentLetter == 'B' && c->nextLetter != 'U') {
        flag = 1;
        Next();
    }
    // Output units run from A to L.
    if (code == 16 && c->currentChar == '(' && (unit = ReadUnitLetter('L', 172)) == 0)
        return;
    // Shared by all forms below, since the two statements order their operands differently: the
    // unit stands before the length, the flag after it.
    auto emit = [&](int32_t start, int32_t length) {
        if (code == 15)
            EmitOp(OpListColumns, Low16(start), High16(start), Low16(length), High16(length), flag);
        else
            EmitOp(OpWriteOutputUnit, Low16(start), High16(start), unit, Low16(length),
                   High16(length));
    };
    if (MatchKeyword("ALL")) {
        if (HasCards(c)) {
            // Columns are numbered by card as n * 100 + 1 onward, so card 3 with 80 columns runs
            // from 301 to 380. One instruction is emitted for each card.
            for (int n = 1; n <= c->stage.highestCard; ++n)
                emit(n * 100 + 1, CardWidth(c));
        } else {
            int32_t start = 0, length = 0;
            ReadRecordArea(&start, &length);
            emit(start, length);
        }
        return;
    }
    int32_t start = 0, length = 0;
    if (ReadRecordArea(&start, &length) < 0)
        return;
    emit(start, length);
}

void CompileRead() {
    COMRTI* c = Comrti();
    if (!DataStageOnly())
        return;
    int mode = 0;
    bool rewind = false;
    if (MatchKeyword("NEXT"))
        mode = 1;
    else if (MatchKeyword("REWIND"))
        rewind = true;
    int file = 1;
    if (c->currentChar == '(' && (file = ReadUnitLetter('D', 173)) == 0)
        return;
    c->stage.readUsed = 1;
    if (rewind) {
        // File 1 is also the default, so REWIND needs a letter from B to D.
        if (file == 1) {
            SetPending(173);
            return;
        }
        EmitOp(OpSelectDataFile, file);
        return;
    }
    int32_t start = 0, length = 0;
    if (ReadRecordArea(&start, &length) < 0)
        return;
    EmitOp(OpReadRecord, Low16(start), High16(start), mode, file, Low16(length), High16(length));
    // The read instruction is followed by two exits of two words each, EREC first and EFIL second.
    // One that is not given must still fill its place with zeros, or the next words would be taken
    // for it.
    const int16_t zeros[2] = {0, 0};
    if (MatchKeyword("EREC="))
        CompileJumpLabel(-1, 1, 1);
    else
        EmitRawWords(zeros, 2);
    if (c->pendingError != 0)
        return;
    if (c->currentChar == '.')
        Next();
    if (MatchKeyword("EFIL="))
        CompileJumpLabel(-1, 1, 1);
    else
        EmitRawWords(zeros, 2);
}

void CompileUnloadTo() {
    COMRTI* c = Comrti();
    if (!DataStageOnly())
        return;
    const int n = ReadNumber16();
    if (c->pendingError != 0)
        return;
    // Unlike CheckCard, card 0 is refused here.
    if (n < 1 || n > c->stage.highestCard) {
        SetPending(8);
        return;
    }
    if (c->stage.cardTypes[n - 1] == 0) {
        bool declared = false;
        for (int k = 1; k <= c->stage.highestCard && !declared; ++k)
            declared = c->stage.cardTypes[k - 1] != 0;
        // Reported only when some other card has a declared type; a stage that declares no card
        // types at all gets no message.
        if (declared)
            ReportCompileMessage(114);
    }
    Emit32(OpCopyLine, n * 100 + 1);
}

// IGNORE [OFF] keys: the format settings and special texts the readers
// skip from now on.  A key is kept as its three characters, or "%" and
// three, in four bytes; an emptied entry begins with a zero byte.
void CompileIgnore() {
    COMRTI* c = Comrti();
    // The limit follows from the size of the array in COMRTI, so changing it there is enough.
    constexpr int MaxKeys = static_cast<int>(sizeof c->ignoreKeys / sizeof c->ignoreKeys[0]);
    const bool off = MatchKeyword("OFF");
    if (c->currentChar == ',')
        return;
    for (;;) {
        char key[4] = {};
        int n = 0;
        while (c->currentChar != ',' && c->currentChar != '.' && c->readerState != 4) {
            // Counting goes on past the fourth character while storing stops, so an overlong key
            // fails the length test without writing beyond the buffer. A three-character key keeps
            // a zero fourth byte, which the four-byte comparison relies on.
            if (n < 4)
                key[n] = static_cast<char>(c->currentLetter);
            ++n;
            Next();
        }
        const bool special = key[0] == '%';
        if (n != (special ? 4 : 3)) {
            SetPending(special ? 74 : 71);
            return;
        }
        int found = -1, empty = -1;
        // The scan covers the whole list, because a key may stand after an emptied entry. It also
        // notes the first empty entry for reuse.
        for (int i = 0; i < c->ignoreCount; ++i) {
            if (std::memcmp(c->ignoreKeys[i], key, 4) == 0)
                found = i;
            else if (c->ignoreKeys[i][0] == '\0' && empty < 0)
                empty = i;
        }
        if (off) {
            // The entry is emptied in place and ignoreCount stays, so the others keep their
            // positions. Switching off a key that is not in the list does nothing, as does adding
            // one already there.
            if (found >= 0)
                std::memset(c->ignoreKeys[found], 0, 4);
        } else if (found < 0) {
            if (empty < 0) {
                if (c->ignoreCount >= MaxKeys) {
                    SetPending(105);
                    return;
                }
                empty = c->ignoreCount++;
            }
            std::memcpy(c->ignoreKeys[empty], key, 4);
        }
        if (c->currentChar != '.')
            return;
        Next();
    }
}

// FORMAT=: the settings in force change now; the changed options are
// emitted before the next statement that is not FORMAT=.
void CompileFormat() {
    COMRTI* c = Comrti();
    if (c->namedSlot[1] != 0) {
        SetPending(28);
        return;
    }
    CompileFormatSettings();
}

// One statement by its code; false when it is not compiled here.
bool CompileOne(int code) {
    // True means that the code was recognized, not that it compiled: errors are left pending for
    // CompileExecutable to check.
    switch (code) {
    case 1:
    case 12:
    case 18:
        CompilePrompt(code);
        return true;
    case 3:
        CompileCount();
        return true;
    case 5:
    case 13:
    case 19:
        CompileList(code);
        return true;
    case 6:
        CompileSelect();
        return true;
    case 8:
        CompileFormat();
        return true;
    case 9:
    case 10:
        CompileGoto(code == 10);
        return true;
    case 14:
        CompilePlaceLabel();
        return true;
    case 15:
    case 16:
        CompileRecordOutput(code);
        return true;
    case 17:
        CompileRead();
        return true;
    case 22:
        CompileUnloadTo();
        return true;
    case 26:
    case 27:
        CompileAssignment(code);
        return true;
    case 51:
        CompileIgnore();
        return true;
    case 2: // CHECKPOINT
        EmitOp(OpEscapeTarget);
        DataStageOnly();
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
    case 23:
        CompileWrite();
        return true;
    case 24:
        CompileZero();
        return true;
    default:
        // These codes are refused with error 43. Those left over, such as 52, return false and
        // receive StatementNotAvailable from the caller.
        if (code == 7 || (code >= 28 && code <= 50)) {
            SetPending(43);
            return true;
        }
        return false;
    }
}
} // namespace

bool DataStageOnly() {
    // Sets the pending error itself, so a statement that gets false has only to return.
    if (Comrti()->stageKind == 1)
        return true;
    SetPending(StatementNotAvailable);
    return false;
}

void CompileExecutable() {
    COMRTI* c = Comrti();
    // Each pass starts with the reader behind a statement keyword and its code in statementCode.
    // The loop ends at a code outside 1 to 99, which is left for the caller, or when the compile
    // is stopped.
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
