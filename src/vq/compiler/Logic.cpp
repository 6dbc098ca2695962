// Logic statements (statement codes 101 to 199): IF and UNLESS in their
// single-statement and block forms with ELSE, ELSEIF, ELSE,UNLESS and ENDIF,
// FILTER, CHECK, MAKE, ARRAYTEMP, and DEFINE and ORDEFINE with their code
// lists and label texts.  A DEFINE of an integer or real variable from an
// expression becomes an assignment that the executable statements compile.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vq/compiler/Compiler.h"
#include "vq/compiler/Opcodes.h"
#include "vq/host/WorkFileStore.h"

namespace {
constexpr int MaxBlockDepth = 16;
constexpr int MaxProduct = 30000;
constexpr int MaxConcatenation = 2000;

// Block labels of the compile record's named slots.
constexpr int LabelSingleIf = 1;
constexpr int LabelCheck = 5;
constexpr int LabelFilter = 6;
constexpr int NextBranch = -1;
constexpr int EndOfBlock = -2;

void Next() {
    ReadStatementChar(ReadNonBlank);
}

bool Fails() {
    return Comrti()->pendingError != 0;
}

void Emit32(int opcode, int32_t value) {
    EmitOp(opcode, Low16(value), High16(value));
}

// The word and single-bit mask of code n of a multi-coded variable.
void CodeBit(const VarEntry& v, int n, int32_t* word, int* mask) {
    // firstBit counts from 0 and n from 1. With firstBit 3, code 15 has index 17, so it is bit 1
    // of the word after wordPosition.
    const int index = v.firstBit + n - 1;
    *word = v.wordPosition + index / 16;
    *mask = static_cast<int16_t>(BitMask(index % 16));
}

// The bits of a word outside a single-coded variable's field.
int OutsideMask(const VarEntry& v) {
    // For firstBit 4 and width 3 the field is 7 shifted left by 9, or 0x0E00, and the mask is
    // 0xF1FF. ANDing with it empties the field and keeps its neighbours in the word.
    const unsigned field = static_cast<unsigned>(LowBits(v.width)) << (16 - v.firstBit - v.width);
    return static_cast<int16_t>(~field & 0xFFFF);
}

bool BinaryData(const COMRTI* c) {
    return c->run.binaryData != 0 || c->stage.recordForm == 3;
}

// A punch column, or a one-column field of character data, which MAKE and
// DEFINE treat as one.
bool IsColumn(const VarEntry& v) {
    return v.type == VarPunch || (v.type == VarField && v.locationKind == 1 && v.columnCount == 1 &&
                                  v.repeat == 0);
}

// IF family -------------------------------------------------------------

// The condition of IF, UNLESS, ELSEIF or ELSE,UNLESS and the jump past its
// branch; opens a block after THEN when asked.
void CompileIfCondition(bool negate, bool opensBlock) {
    // Used for both forms of IF. With THEN the jump goes to the next branch of a block, without it
    // to the end of the single statement that follows. The comma has been read in both cases.
    COMRTI* c = Comrti();
    // A filled operand would be taken as the beginning of the condition, so leftovers of an
    // earlier statement must go.
    std::memset(&c->currentOperand, 0, sizeof c->currentOperand);
    c->conditionState = 0;
    CompileCondition();
    if (Fails())
        return;
    // UNLESS turns the truth value round, so that one branch instruction, which jumps on false,
    // serves both statements.
    if (negate)
        EmitOp(OpNegateTruth);
    if (c->currentChar != ',') {
        SetPending(41);
        return;
    }
    Next();
    if (MatchKeyword("THEN")) {
        if (c->currentChar != ',') {
            SetPending(44);
            return;
        }
        if (opensBlock) {
            // The limit also keeps blockLevel well inside the 101 levels that SlotOf can tell
            // apart.
            if (c->blockLevel >= MaxBlockDepth) {
                SetPending(92);
                return;
            }
            // Raised before rtposi, which picks the slot by blockLevel. ELSEIF passes opensBlock
            // as false and stays on the level of its IF.
            ++c->blockLevel;
        }
        rtposi(OpBranchCondition, 1, NextBranch);
        Next(); // the comma after THEN ends the statement
        return;
    }
    rtposi(OpBranchCondition, 1, LabelSingleIf);
}

// ELSE, ELSEIF and ENDIF need an open block (error 48) and may not be the statement governed by a
// single-statement IF (error 33).
bool BlockStatementAllowed() {
    COMRTI* c = Comrti();
    if (c->blockLevel == 0) {
        SetPending(48);
        return false;
    }
    if (c->namedSlot[LabelSingleIf] != 0) {
        SetPending(33);
        return false;
    }
    return true;
}

// Returns true when the statement's comma has already been consumed.
bool CompileIfFamily(int code) {
    COMRTI* c = Comrti();
    switch (code) {
    case 102: // IF
    case 104: // UNLESS
        // A single-statement IF that is still open cannot govern another IF, since there is one
        // slot for its label.
        if (c->namedSlot[LabelSingleIf] != 0) {
            SetPending(33);
            return false;
        }
        CompileIfCondition(code == 104, true);
        return true;
    case 108: // ELSE
    case 109: // ELSEIF
    case 110: // ELSE,UNLESS
        if (!BlockStatementAllowed())
            return false;
        // False followed by the branch makes a jump that is taken each time: the branch just
        // finished skips to the end of the block. It has to come before the next label, so that a
        // failed condition lands behind this jump.
        EmitOp(OpPushFalse);
        rtposi(OpBranchCondition, 1, EndOfBlock);
        rtposi(0, 2, NextBranch);
        // After ELSE the next-branch slot stays empty. A second ELSE in the same block therefore
        // gets error 23 from rtposi.
        if (code == 108)
            return false;
        CompileIfCondition(code == 110, false);
        return true;
    default: // ENDIF
        if (!BlockStatementAllowed())
            return false;
        // The slot is empty after an ELSE, and the end-of-block slot is empty in a block without
        // one. Placing a label from an empty slot is error 23, hence both tests.
        if (c->nextBranchSlot[c->blockLevel] != 0)
            rtposi(0, 2, NextBranch);
        if (c->endOfBlockSlot[c->blockLevel] != 0)
            rtposi(0, 2, EndOfBlock);
        // Lowered last, because the slots above are found by the level of the block being closed.
        --c->blockLevel;
        return false;
    }
}

// FILTER ----------------------------------------------------------------

void CompileFilter() {
    COMRTI* c = Comrti();
    // The code under a filter reaches up to the next FILTER statement, so the label of the one
    // before is placed here, for OFF as well.
    if (c->namedSlot[LabelFilter] != 0)
        rtposi(0, 2, LabelFilter);
    if (MatchKeyword("OFF")) {
        c->stage.filterText = 0;
        c->filterCode = 0;
        return;
    }
    CompileVariableReference(0);
    if (Fails())
        return;
    const VarEntry v = c->currentOperand;
    std::memset(&c->currentOperand, 0, sizeof c->currentOperand);
    // Array elements, fields, texts and numbers cannot filter; single- and multi-coded variables
    // and punch columns can.
    if (v.arrayMark == 1 ||
        (v.type != VarSingle && v.type != VarMulti && v.type != VarPunch)) {
        SetPending(3);
        return;
    }
    if (c->currentChar != '/') {
        SetPending(187);
        return;
    }
    Next();
    int value = 0;
    if (v.type == VarPunch) {
        const int k = PunchIndex(c->currentLetter);
        if (k < 0) {
            SetPending(188);
            return;
        }
        Next();
        EmitOp(OpTestColumn, Low16(v.startColumn), High16(v.startColumn),
               static_cast<int16_t>(BitMask(k)));
        // The punch index counts from 0 while filterCode counts from 1, as the codes of a variable
        // do.
        value = k + 1;
    } else {
        value = ReadNumber16();
        if (Fails())
            return;
        if (value < 1 || value > v.count) {
            SetPending(11);
            return;
        }
        if (v.type == VarMulti) {
            int32_t word = 0;
            int mask = 0;
            CodeBit(v, value, &word, &mask);
            EmitOp(OpTestWordMask, Low16(word), High16(word), mask);
        } else {
            EmitOp(OpLoadSingleCode, Low16(v.wordPosition), High16(v.wordPosition), v.firstBit,
                   16 - v.width);
            EmitNumber6(value);
        }
    }
    // The jump is taken when the test fails. Its label stays open until the next FILTER.
    rtposi(OpBranchCondition, 1, LabelFilter);
    int text = v.texts[6];
    // Without an FL text the V text serves, with message 26. If that is missing too, message 55 is
    // given and the filter has no text.
    if (text == 0) {
        text = v.texts[0];
        ReportCompileMessage(text != 0 ? 26 : 55);
    }
    c->stage.filterText = text;
    c->filterCode = static_cast<short>(value);
}

// CHECK -----------------------------------------------------------------

// With CKT the check's own text (the rest of the statement, as far as the
// reader holds it) goes to the labels file for the listing; its position.
int StoreCheckSource() {
    constexpr int MaxSource = 1999;
    COMRTI* c = Comrti();
    // The position is one past the current character, so the copy begins with the character the
    // reader stands on.
    const int from = c->position - 1;
    int to = from;
    // The text ends at the first comma, at the end of the buffered statement or after 1999
    // characters, whichever comes first.
    while (to < c->statementLength && to - from < MaxSource && c->statementBuffer[to] != ',')
        ++to;
    int position = 0;
    WriteLabelRecord(7, nullptr, &position);
    WriteLabelText(c->statementBuffer + from, to - from, 3);
    WriteLabelRecord(2, nullptr, nullptr);
    return position;
}

// The code made is the negated condition, a jump past the listing, the list of texts and items,
// and the label. A record that meets the condition takes the jump; the others are listed.
void CompileCheck() {
    COMRTI* c = Comrti();
    if (!DataStageOnly())
        return;
    c->checkItemCount = 0;
    int message = 0;
    if (c->currentChar == '\'' || c->currentChar == '"') {
        std::memset(c->textKinds, 0, sizeof c->textKinds);
        c->textKinds[TextPrompt] = 1;
        // CompileTextSet starts a new set here, header included. ReadElementTexts sets this to 1
        // to leave the header out.
        c->setStarted = 0;
        if (CompileTextSet() < 0)
            return;
        message = c->textPositions[TextPrompt];
        if (c->currentChar == '.')
            Next();
    }
    int source = 0;
    // Stored before the condition is compiled, because the compiler moves the reader on past the
    // text.
    if (SettingValue("CKT") != 0)
        source = StoreCheckSource();
    std::memset(&c->currentOperand, 0, sizeof c->currentOperand);
    c->conditionState = 0;
    // While this is set, the condition's operands are gathered in checkItems for the listing. It
    // is reset before the error test, so a fault does not leave it on.
    c->inCheck = 1;
    CompileCondition();
    c->inCheck = 0;
    if (Fails())
        return;
    // The branch jumps on false. Negating makes a condition that holds skip the listing.
    EmitOp(OpNegateTruth);
    rtposi(OpBranchCondition, 1, LabelCheck);
    // The check takes four count words of the stage; list is the 1-based number of the first of
    // them.
    const int32_t list = c->stage.countWords + 1;
    c->stage.countWords += 4;
    EmitOp(OpListStart, Low16(list), High16(list), 6, 0, 0, 0);
    if (source != 0)
        EmitOp(OpDelimitedLabelLine, Low16(source), High16(source));
    if (message != 0)
        EmitOp(OpDelimitedLabelLine, Low16(message), High16(message));
    if (c->checkItemCount > 0)
        EmitRawWords(c->checkItems, c->checkItemCount);
    EmitOp(OpListEnd);
    // Placed behind the end of the list, which also empties the slot for the next CHECK.
    rtposi(0, 2, LabelCheck);
}

// MAKE ------------------------------------------------------------------

void MakeValue(const VarEntry& v, bool column) {
    // Compiles one value after the "/" or "." of MAKE. A leading N takes the code away instead of
    // setting it; B blanks the whole target.
    COMRTI* c = Comrti();
    bool clear = false;
    if (c->currentLetter == 'N') {
        clear = true;
        Next();
    }
    const int32_t word = v.wordPosition;
    const int32_t start = v.startColumn;
    if (c->currentLetter == 'B') {
        Next();
        // "NB" has no meaning and is refused with error 17.
        if (clear) {
            SetPending(17);
            return;
        }
        // In character data the column gets a blank. In binary data ANDing it with 0 takes out its
        // punches.
        if (column && !BinaryData(c)) {
            EmitOp(OpBlankPositions, Low16(start), High16(start), 1, 0);
        } else if (column) {
            EmitOp(OpAndColumn, Low16(start), High16(start), 0);
        } else if (v.type == VarMulti) {
            // A multi-coded variable is blanked by making a row list from the constant 0 and
            // storing it over the variable's v.count bits.
            EmitOp(OpRestartRows);
            EmitOp(OpConstantCode, 0, v.count);
            EmitOp(OpStoreRowsList, Low16(word), High16(word), v.firstBit, v.count);
        } else {
            SetPending(3);
        }
        return;
    }
    if (column) {
        if (BinaryData(c)) {
            int16_t flags[12] = {};
            // Several punches may be given at once. Setting ORs their mask in and keeps the other
            // punches; clearing ANDs with the complement, which also leaves the others alone.
            const uint16_t mask = ReadPunchCodes(flags);
            if (Fails())
                return;
            if (clear)
                EmitOp(OpAndColumn, Low16(start), High16(start),
                       static_cast<int16_t>(~mask & 0xFFFF));
            else
                EmitOp(OpOrColumn, Low16(start), High16(start), static_cast<int16_t>(mask));
            return;
        }
        // A column of character data holds one character, so a single punch cannot be taken out of
        // it.
        if (clear) {
            SetPending(271);
            return;
        }
        const int k = PunchIndex(c->currentLetter);
        if (k < 0) {
            SetPending(188);
            return;
        }
        // Indexes 0 and 1 can be written in more than one way, so they are brought to "+" and "-";
        // the others are stored as written.
        const unsigned char ch = k == 0 ? '+' : k == 1 ? '-' : c->currentLetter;
        Next();
        // Two punches in a row would need more than one character in the column.
        if (PunchIndex(c->currentLetter) >= 0) {
            SetPending(188);
            return;
        }
        // The literal is one word with the character in its low byte and a blank in the high byte:
        // "5" gives 0x2035.
        EmitOp(OpStringLiteral, 1, 1, static_cast<int16_t>(ch | (' ' << 8)));
        EmitOp(OpTextToColumns, Low16(start), High16(start), 1, 0);
        return;
    }
    // A code number in parentheses is worked out when the program runs, so no range test is
    // possible here. The last operand of the set-bit instruction is 1 to clear and 0 to set.
    if (c->currentChar == '(') {
        if (v.type != VarMulti) {
            SetPending(3);
            return;
        }
        Next();
        std::memset(&c->currentOperand, 0, sizeof c->currentOperand);
        if (CompileArithmetic(1) < 0)
            return;
        EmitOp(OpEndArithmetic);
        EmitOp(OpSetBitReal, Low16(word), High16(word), v.firstBit, v.count, clear ? 1 : 0);
        return;
    }
    const int n = ReadNumber16();
    if (Fails())
        return;
    // 0 is accepted for a single-coded variable, whose whole field takes the number. For a
    // multi-coded one it is refused, as its codes start at bit 1 of the count.
    if (n < 0 || n > v.count || (n == 0 && v.type == VarMulti)) {
        SetPending(11);
        return;
    }
    // "N0" would ask to take away no code at all; error 17.
    if (clear && n == 0) {
        SetPending(17);
        return;
    }
    if (v.type == VarMulti) {
        int32_t at = 0;
        int mask = 0;
        CodeBit(v, n, &at, &mask);
        // Each code has a bit of its own, so the other codes of the variable keep their state
        // either way.
        if (clear)
            EmitOp(OpAndWord, Low16(at), High16(at), static_cast<int16_t>(~mask & 0xFFFF));
        else
            EmitOp(OpOrWord, Low16(at), High16(at), mask);
        return;
    }
    // Taking a code from a single-coded variable must leave a different code in place. The present
    // code is therefore loaded first, and the AND that empties the field is given n.
    if (clear) {
        EmitOp(OpLoadSingleCode, Low16(word), High16(word), v.firstBit, 16 - v.width);
        EmitOp(OpAndWordIfAcc, Low16(word), High16(word), OutsideMask(v), n);
    } else {
        // The shift moves the number to its place in the word: firstBit 4 and width 3 give 9.
        // OutsideMask protects the rest of the word.
        EmitOp(OpStoreConstantCode, Low16(word), High16(word), 16 - v.firstBit - v.width,
               OutsideMask(v), n);
    }
}

void CompileMake() {
    COMRTI* c = Comrti();
    // The outer loop takes targets and the inner one the values of a target. In "$X/1.N3.$Y/2" the
    // first two values go to X; the "$" after the second period ends the inner loop and starts Y.
    for (;;) {
        CompileVariableReference(0);
        if (Fails())
            return;
        const VarEntry v = c->currentOperand;
        // The target is copied and cleared from the record, since a value in parentheses is
        // compiled as an expression and would begin with it.
        std::memset(&c->currentOperand, 0, sizeof c->currentOperand);
        const bool column = IsColumn(v);
        if (v.arrayMark != 0 || (!column && v.type != VarSingle && v.type != VarMulti)) {
            SetPending(3);
            return;
        }
        c->definedVariable = v;
        if (c->currentChar != '/') {
            SetPending(187);
            return;
        }
        Next();
        for (;;) {
            MakeValue(v, column);
            if (Fails() || c->currentChar != '.')
                return;
            Next();
            if (c->currentChar == '$')
                break; // the next target
        }
    }
}

// ARRAYTEMP -------------------------------------------------------------

void CompileArrayTemp() {
    COMRTI* c = Comrti();
    if (!DataStageOnly())
        return;
    // The flag tells the definition routine that an array is being defined. It is put back before
    // the error test, so that later definitions are not affected.
    c->arrayTemp = 1;
    CompileVariableDefinition(0, 0);
    c->arrayTemp = 0;
    if (Fails())
        return;
    VarEntry& t = c->definedVariable;
    if (t.type == VarText || t.type == VarField || t.type == VarPunch) {
        SetPending(3);
        return;
    }
    if (c->currentChar != '(') {
        SetPending(40);
        return;
    }
    // Dimensions not given stay 1, so the size below can multiply all three.
    int dimensions[3] = {1, 1, 1};
    int count = 0;
    // The Next at the top steps over "(" the first time and over "," later. A fourth dimension is
    // refused with error 40.
    for (;;) {
        Next();
        if (count == 3) {
            SetPending(40);
            return;
        }
        dimensions[count++] = ReadNumber16();
        if (Fails())
            return;
        if (c->currentChar == ')')
            break;
        if (c->currentChar != ',') {
            SetPending(186);
            return;
        }
    }
    Next();
    // The number of codes follows in a second pair of parentheses for single- and multi-coded
    // arrays. For the other types it stays 0.
    int codes = 0;
    if (t.type == VarSingle || t.type == VarMulti) {
        if (c->currentChar != '(') {
            SetPending(40);
            return;
        }
        Next();
        codes = ReadNumber16();
        if (Fails())
            return;
        if (c->currentChar != ')') {
            SetPending(40);
            return;
        }
        Next();
        if (codes < 1) {
            SetPending(6);
            return;
        }
    }
    int size = 0, width = 0;
    switch (t.type) {
    case VarSingle:
        // 255 codes fit in one byte and 256 need two. The width is in bits.
        size = codes < 256 ? 1 : 2;
        width = 8 * size;
        break;
    case VarMulti:
        // One byte more than the codes themselves fill: 8 codes take 23 / 8 = 2 bytes, 9 codes 24
        // / 8 = 3.
        size = (codes + 15) / 8;
        width = codes;
        break;
    // For numbers the width is not eight times the size: a 4-byte element has 64 and an 8-byte one
    // 128.
    case VarInteger:
        size = 4;
        width = 64;
        break;
    default: // W and J
        size = 8;
        width = 128;
        break;
    }
    // Multiplied in 64 bits, so a large array gives error 7 and not a wrapped size. A dimension of
    // 0 makes the total 0, which is refused too, and so is a total that would carry arrayBytes
    // past 32 bits.
    const int64_t total =
        static_cast<int64_t>(size) * dimensions[0] * dimensions[1] * dimensions[2];
    if (total < 1 || total > INT32_MAX - c->stage.arrayBytes) {
        SetPending(7);
        return;
    }
    t.count = static_cast<int16_t>(codes);
    t.width = static_cast<int16_t>(width);
    t.elementSize = static_cast<int16_t>(size);
    t.dimensions = static_cast<int16_t>(count);
    for (int k = 0; k < 3; ++k)
        t.dimension[k] = static_cast<int16_t>(dimensions[k]);
    // The element addressing of the run counts array space in bytes from 0.
    t.arrayFirst = c->stage.arrayBytes;
    t.arraySize = static_cast<int32_t>(total);
    t.arrayMark = 1;
    t.storageClass = 2;
    // The next array begins where this one ends.
    c->stage.arrayBytes += static_cast<int32_t>(total);
    // The entry is stored after its size and place are filled in; the definition routine above
    // left it in definedVariable.
    rtvarf(&t, 1);
    NoteLastDefined(&t);
}

// DEFINE ----------------------------------------------------------------

// The label texts of a DEFINE: one temporary unit per text kind, copied into
// the labels file as one text set per kind once the code list is complete.
struct DefineTexts {
    // The arrays run in parallel: index k stands for one text kind with its temporary unit, the
    // next free byte there (from 1) and the number of items so far.
    int kinds = 0;
    int kind[3] = {};
    int unit[3] = {};
    int position[3] = {};
    int items[3] = {};
    // Stays false as long as no element has a text; then neither the item counts are compared nor
    // texts written.
    bool given = false;
};

void OpenTextUnits(DefineTexts* d) {
    COMRTI* c = Comrti();
    // Without declared kinds there is one set of kind 0, which WriteDefineTexts enters in all
    // three text places.
    d->kinds = c->defineKindCount > 0 ? c->defineKindCount : 1;
    for (int k = 0; k < d->kinds; ++k) {
        d->kind[k] = c->defineKindCount > 0 ? c->defineKinds[k] : 0;
        d->unit[k] = 14 + k;
        d->position[k] = 1;
        d->items[k] = 0;
        if (FLOPEN(TheGlobal, d->unit[k], " ", 1, UnitTemporary) != 0) {
            SetPending(133);
            // Cut to the units opened so far, so that CloseTextUnits does not close one that
            // failed to open.
            d->kinds = k;
            return;
        }
    }
}

void CloseTextUnits(DefineTexts* d) {
    for (int k = 0; k < d->kinds; ++k)
        flclose(TheGlobal, d->unit[k]);
    // A count of 0 makes a second call do nothing.
    d->kinds = 0;
}

void ItemCountLine(int items, const char* name, int codes) {
    char line[96];
    std::snprintf(line, sizeof line, "%d items, $%s has %d", items, name, codes);
    WriteListing(ListingWrite, line, static_cast<int>(std::strlen(line)));
}

// The texts after one element of the list, one per kind in order.
bool ReadElementTexts(DefineTexts* d) {
    COMRTI* c = Comrti();
    // An element may go without texts. If other elements have them, the comparison of items with
    // codes finds the gap.
    if (c->currentChar != ':' && c->currentChar != ';')
        return true;
    d->given = true;
    for (int k = 0; k < d->kinds; ++k) {
        // Once an element has a text, it must have one for each kind: too few is error 38, too
        // many is error 128.
        if (c->currentChar != ':' && c->currentChar != ';') {
            SetPending(38);
            return false;
        }
        Next();
        // CompileTextSet writes to the labels file at ilfPosition. Unit and position are exchanged
        // for those of the temporary unit during the call and put back before the result is
        // tested, so a failure cannot leave them redirected.
        const int keepUnit = c->ilfUnit, keepPosition = c->ilfPosition;
        c->ilfUnit = d->unit[k];
        c->ilfPosition = d->position[k];
        std::memset(c->textKinds, 0, sizeof c->textKinds);
        c->textKinds[TextItems] = 1;
        c->setStarted = 1; // the set's header is written with the copy
        const int result = CompileTextSet();
        d->position[k] = c->ilfPosition;
        c->ilfUnit = keepUnit;
        c->ilfPosition = keepPosition;
        c->setStarted = 0;
        if (result < 0)
            return false;
        // Added up over the elements, to be compared with codesSoFar.
        d->items[k] += c->setItems;
    }
    if (c->currentChar == ':' || c->currentChar == ';') {
        SetPending(128);
        return false;
    }
    return true;
}

// A fault found once the code list has consumed the statement's commas is
// reported at once: a pending error would skip the statement after it.
int FailAfterList(int error) {
    ReportCompileMessage(error);
    return -1;
}

// Compares running totals, so it works after each element as well as at the end. Two elements
// without a text and a third with one item give 1 against 3 codes: error 242, with a listing line
// showing both numbers.
bool ItemCountsMatch(const DefineTexts& d, int codes, bool listEnded) {
    COMRTI* c = Comrti();
    if (!d.given)
        return true;
    for (int k = 0; k < d.kinds; ++k) {
        if (d.items[k] != codes) {
            if (listEnded)
                FailAfterList(242);
            else
                SetPending(242);
            ItemCountLine(d.items[k], c->definedVariable.name, codes);
            return false;
        }
    }
    return true;
}

// Copies each kind's texts into the labels file and gives the target its
// text positions.
void WriteDefineTexts(DefineTexts* d, VarEntry* t) {
    COMRTI* c = Comrti();
    if (!d->given)
        return;
    bool flGiven = false, vGiven = false;
    for (int k = 0; k < d->kinds; ++k) {
        int position = 0;
        // 7 opens a record and returns its position, and the 2 below closes it; the texts go
        // between. The position is what the variable's entry keeps.
        WriteLabelRecord(7, nullptr, &position);
        // The position is the next free byte counted from 1, so one less is the number of bytes
        // written.
        const int bytes = d->position[k] - 1;
        if (bytes > 0) {
            std::vector<char> copy(static_cast<size_t>(bytes));
            int next = 0;
            flgets(TheGlobal, d->unit[k], 1, copy.data(), bytes, &next);
            flputs(TheGlobal, c->ilfUnit, c->ilfPosition, copy.data(), bytes, &next);
            // The raw copy does not go through the label writer, so the file position has to be
            // moved on by hand.
            c->ilfPosition = next;
        }
        WriteLabelRecord(2, nullptr, nullptr);
        // Kind 1 is the FL text in texts[6], kind 2 the V text in texts[0], kind 3 goes to
        // texts[1], and kind 0 serves for all three.
        switch (d->kind[k]) {
        case 1:
            t->texts[6] = position;
            flGiven = true;
            break;
        case 2:
            t->texts[0] = position;
            vGiven = true;
            break;
        case 3:
            t->texts[1] = position;
            break;
        default:
            t->texts[0] = t->texts[1] = t->texts[6] = position;
            flGiven = true;
            break;
        }
    }
    // Without an FL text of its own the variable's own V text serves, before
    // any GLOBAL FL text it took.
    if (!flGiven && (vGiven || t->texts[6] == 0))
        t->texts[6] = t->texts[0];
}

// The codes of an element that gives several: kind 2 a single-coded value
// (or a count) in a..b, kind 3 a number in a..b, kind 4 the codes a..b of
// a multi-coded variable, an array element or a punch column taken as they
// are.  Kind 0 has emitted and counted its codes already.  False on a
// fault.
bool EmitElementCodes() {
    COMRTI* c = Comrti();
    const VarEntry& v = c->savedOperand;
    const int32_t a = c->firstValue, b = c->lastRangeValue;
    // Both ends count and the order does not matter: 3 to 5 and 5 to 3 each give 3 codes.
    const int span = (a <= b ? b - a : a - b) + 1;
    switch (c->resultKind) {
    case 2:
        EmitOp(OpAccRangeCodes, a, b);
        break;
    case 3:
        if (v.type == VarField && v.repeat != 0) {
            // The repeated fields' values are in the columns list.
            EmitOp(OpRenumberColumns, Low16(a), High16(a), Low16(b), High16(b));
        } else {
            EmitOp(OpAccRangeCodesLong, Low16(a), High16(a), Low16(b), High16(b));
        }
        break;
    case 4: {
        // Signed, unlike span: a range running downward gives 0 or less. Punch columns make use of
        // that; the other operands refuse it with error 19.
        const int32_t count = b - a + 1;
        if (v.type == VarPunch && v.arrayMark != 1) {
            // Rows counted from the top, or upward from the bottom.
            const int shift = count > 0 ? a : 15 - a;
            const int32_t n = count > 0 ? count : count - 2;
            EmitOp(OpPunchesToCodes, Low16(v.startColumn), High16(v.startColumn), shift, Low16(n),
                   High16(n));
            break;
        }
        if (count < 1) {
            SetPending(19);
            return false;
        }
        if (v.arrayMark == 1 && v.type == VarMulti) {
            EmitOp(OpArrayElementCodes, 3, a, count);
        } else if (IsCodesSoFar(v)) {
            EmitOp(OpCodesFromBitsLimited, 0, 0, a, count);
        } else if (v.type == VarMulti) {
            // The same reckoning as in CodeBit: firstBit 3 and a first code of 15 give bit 17, so
            // the next word and bit 1.
            const int bit = v.firstBit + a - 1;
            const int32_t word = v.wordPosition + bit / 16;
            EmitOp(OpCodesFromBitsLimited, Low16(word), High16(word), bit % 16, count);
        } else {
            SetPending(133);
            return false;
        }
        break;
    }
    default:
        return true;
    }
    // Kind 0 leaves through the default case above, so its codes are not counted twice.
    c->codesSoFar += span;
    return true;
}

// The code list of an S, M or punch-column target: conditions separated by
// ",", each with its label texts; the list ends where the next statement
// begins.  The statement's commas are consumed here.
bool CompileCodeList(DefineTexts* d) {
    COMRTI* c = Comrti();
    // Tells the condition compiler that several codes may come from one element. It is reset after
    // the loop, which faults leave by break and not by return.
    c->inDefine = 1;
    c->codesSoFar = 0;
    c->countTest = 0;
    c->elseSeen = 0;
    for (bool first = true;; first = false) {
        // A first operand already read (the look-ahead for .BY.) begins the
        // first condition.
        if (!first)
            std::memset(&c->currentOperand, 0, sizeof c->currentOperand);
        c->conditionState = 0;
        CompileCondition();
        if (Fails())
            break;
        // The condition gave no further code, so the list ends here.
        if (c->resultKind == -1)
            break;
        // A plain condition makes one code; the other kinds can make several and are counted in
        // EmitElementCodes.
        if (c->resultKind == 1)
            ++c->codesSoFar;
        else if (!EmitElementCodes())
            break;
        // The codes are counted before the texts are read, since the comparison uses codesSoFar
        // with this element included.
        if (!ReadElementTexts(d) || !ItemCountsMatch(*d, c->codesSoFar, false))
            break;
        if (c->currentChar != ',') {
            SetPending(44);
            break;
        }
        Next();
        // The comma has been consumed by now. This is the end of the list that StoreCodes and the
        // caller build on, and the reason why later faults go through FailAfterList.
        if (c->readerState == 4 || CompileStopped())
            break;
    }
    c->inDefine = 0;
    return !Fails();
}

// The store of a code list's result into the target.
void StoreCodes(const VarEntry& t, int codes) {
    // The element's address was prepared when the target was read, so the store needs no position
    // here.
    if (t.arrayMark == 1) {
        EmitOp(OpArrayElement, 2);
        return;
    }
    switch (t.type) {
    case VarSingle:
        // An array mark of 2 on a single-coded variable means that its code is kept as a punch in
        // a column and not in data words.
        if (t.arrayMark == 2)
            Emit32(OpPunchCode, t.startColumn);
        else
            EmitOp(OpStoreSingleCode, Low16(t.wordPosition), High16(t.wordPosition),
                   16 - t.firstBit - t.width, OutsideMask(t));
        break;
    case VarMulti:
        // The number of codes limits how many bits are written from firstBit on.
        EmitOp(OpStoreRowsList, Low16(t.wordPosition), High16(t.wordPosition), t.firstBit, codes);
        break;
    default: // a punch column
        EmitOp(OpSetPunchCodes, Low16(t.startColumn), High16(t.startColumn), codes);
        break;
    }
}

// ORDEFINE: the existing codes are ORed into the new ones.
void OrExistingCodes(const VarEntry& t, int codes) {
    // The new codes are closed as one list and a second is started for the existing ones. The OR
    // then joins the two, and the result is what StoreCodes stores.
    EmitOp(OpCloseRowsCopy);
    EmitOp(OpRestartRows);
    if (t.arrayMark == 1)
        EmitOp(OpArrayElementCodes, 4, 1, codes);
    else if (t.type == VarMulti)
        EmitOp(OpCodesFromBitsLimited, Low16(t.wordPosition), High16(t.wordPosition), t.firstBit,
               codes);
    else if (IsColumn(t))
        EmitOp(OpPunchesToCodes, Low16(t.startColumn), High16(t.startColumn), 0, 12, 0);
    else {
        SetPending(133);
        return;
    }
    EmitOp(OpListOr, codes);
}

// A field target: a literal of its length, EXP( of a punch column, a field
// of the same length, or a text; anything else is an integer assignment.
void DefineField(VarEntry* t) {
    COMRTI* c = Comrti();
    const int32_t start = t->startColumn, length = t->columnCount;
    // A repeated field receives the codes of a multi-coded variable, one code to a field of the
    // given length.
    if (t->repeat != 0) {
        CompileVariableReference(0);
        if (Fails())
            return;
        const VarEntry s = c->currentOperand;
        if (s.type != VarMulti || s.arrayMark != 0 || c->currentChar != ',') {
            SetPending(3);
            return;
        }
        EmitOp(OpRestartRows);
        EmitOp(OpCodesFromBitsLimited, Low16(s.wordPosition), High16(s.wordPosition), s.firstBit,
               s.count);
        EmitOp(OpCloseList);
        EmitOp(OpWriteCodeFields, Low16(start), High16(start), Low16(length), High16(length),
               t->repeat);
        return;
    }
    if (c->currentChar == '\'') {
        CompileStringLiteral();
        if (Fails())
            return;
        // The literal must have the field's exact length; it is neither padded nor cut.
        if (c->literalLength != length) {
            SetPending(20);
            return;
        }
        EmitOp(OpTextToColumns, Low16(start), High16(start), Low16(length), High16(length));
        return;
    }
    if (c->currentLetter == 'E' && MatchKeyword("EXP(")) {
        CompileVariableReference(0);
        if (Fails())
            return;
        const VarEntry s = c->currentOperand;
        if (s.type != VarPunch) {
            SetPending(3);
            return;
        }
        if (c->currentChar != ')') {
            SetPending(40);
            return;
        }
        Next();
        EmitOp(OpSpreadPunches, Low16(s.startColumn), High16(s.startColumn), Low16(start),
               High16(start), Low16(length), High16(length));
        return;
    }
    // What follows the operand decides. A field directly before the comma is moved as it stands, a
    // text is copied, and the rest is taken as the start of an expression.
    if (c->currentChar == '$') {
        CompileVariableReference(0);
        if (Fails())
            return;
        const VarEntry s = c->currentOperand;
        if (s.type == VarField && s.locationKind == 2) {
            SetPending(3);
            return;
        }
        if (s.type == VarField && c->currentChar == ',') {
            // Positions are moved unchanged, so both fields must have the same length.
            if (s.columnCount != length) {
                SetPending(20);
                return;
            }
            EmitOp(OpMovePositions, Low16(s.startColumn), High16(s.startColumn), Low16(start),
                   High16(start), Low16(length), High16(length));
            return;
        }
        if (s.type == VarText) {
            int first = 1, last = 0, count = 0;
            CompileSubscript(&first, &last, &count);
            if (Fails())
                return;
            EmitOp(OpTextSubstring, Low16(s.wordPosition), High16(s.wordPosition), first, last,
                   s.count);
            EmitOp(OpTextToColumns, Low16(start), High16(start), Low16(length), High16(length));
            return;
        }
        // An expression that begins with this operand.
        c->statementCode = 26;
        return;
    }
    // Here no operand has been read, so the assignment must find an empty one and start from the
    // statement.
    std::memset(&c->currentOperand, 0, sizeof c->currentOperand);
    c->statementCode = 26;
}

// A text function of one argument into a text already defined.
void DefineTextFunction(const VarEntry& t, bool isNew, int first, int last) {
    COMRTI* c = Comrti();
    const int code = LookupFunctionName();
    if (Fails())
        return;
    // Text functions have the codes 201 to 249; another function is error 195.
    if (code < 201 || code > 249) {
        SetPending(195);
        return;
    }
    // The length of the result is not known while compiling, so a text without room of its own
    // cannot be the target.
    if (isNew) {
        SetPending(81);
        return;
    }
    if (c->currentChar == '$') {
        CompileVariableReference(0);
        if (Fails())
            return;
        const VarEntry a = c->currentOperand;
        std::memset(&c->currentOperand, 0, sizeof c->currentOperand);
        if (a.locationKind == 2 || a.arrayMark == 1) {
            SetPending(3);
            return;
        }
        // The argument goes to the accumulator by the load that fits its type: a punch, a code, an
        // integer or a numeric field.
        if (a.type == VarSingle && a.arrayMark == 2)
            Emit32(OpPunchToAcc, a.startColumn);
        else if (a.type == VarSingle)
            EmitOp(OpLoadSingleCode, Low16(a.wordPosition), High16(a.wordPosition), a.firstBit,
                   16 - a.width);
        else if (a.type == VarInteger || a.type == VarLong)
            EmitOp(OpLoadInteger, Low16(a.wordPosition), High16(a.wordPosition), a.type);
        else if (a.type == VarField)
            EmitOp(OpIntegerFromField, Low16(a.startColumn), High16(a.startColumn),
                   Low16(a.columnCount), High16(a.columnCount));
        else {
            SetPending(3);
            return;
        }
    } else {
        // Without a "$" the argument must be an integer constant.
        const int64_t n = ReadNumber64();
        if (Fails())
            return;
        EmitNumber83(n);
    }
    EmitOp(OpTextFunction, code);
    if (c->currentChar != ')') {
        SetPending(40);
        return;
    }
    Next();
    EmitOp(OpStoreSubstring, Low16(t.wordPosition), High16(t.wordPosition), first, last, t.count);
}

// A text target: pieces joined by "//".
void DefineText(VarEntry* t, bool isNew, int first, int last) {
    // Existing texts are filled within first to last. A new one gets its length from the sum of
    // its pieces, so each piece must then have a length known while compiling.
    COMRTI* c = Comrti();
    if (c->currentChar == '%') {
        DefineTextFunction(*t, isNew, first, last);
        return;
    }
    int total = 0;
    bool known = true;
    for (int piece = 0;; ++piece) {
        int length = 0;
        if (c->currentChar == '\'') {
            length = CompileStringLiteral();
            if (Fails())
                return;
            // The length that counts is literalLength; the result of the call is replaced by it.
            length = c->literalLength;
        } else if (c->currentChar == '#') {
            // A table cell's text.
            if (CompileTableOperand() < 0)
                return;
            std::memset(&c->currentOperand, 0, sizeof c->currentOperand);
            EmitOp(OpTextFromWork);
            known = false;
        } else if (c->currentChar == '$') {
            CompileVariableReference(2);
            if (Fails())
                return;
            const VarEntry s = c->currentOperand;
            if (s.locationKind == 2) {
                EmitOp(OpAssignCsvField, t->number, VarText);
                known = false;
            } else if (s.type == VarPunch || s.type == VarField) {
                // A punch column counts as a text of one character.
                const int32_t n = s.type == VarPunch ? 1 : s.columnCount;
                EmitOp(OpTextFromColumns, Low16(s.startColumn), High16(s.startColumn), Low16(n),
                       High16(n));
                length = n;
            } else if (s.type == VarText) {
                int from = 1, to = 0, count = 0;
                CompileSubscript(&from, &to, &count);
                if (Fails())
                    return;
                // A count of 0 means that the substring's length depends on the run, which a new
                // text cannot accept.
                if (isNew && count == 0) {
                    SetPending(81);
                    return;
                }
                EmitOp(OpTextSubstring, Low16(s.wordPosition), High16(s.wordPosition), from, to,
                       s.count);
                length = count;
                known = known && count > 0;
            } else {
                SetPending(3);
                return;
            }
        } else {
            SetPending(3);
            return;
        }
        total += length;
        // The first piece starts the work text and later ones are added to it.
        EmitOp(piece == 0 ? OpCopyText2 : OpConcatenate);
        // A single "/" does not join pieces, so both characters are looked at before either is
        // read.
        if (!(c->currentChar == '/' && c->nextLetter == '/'))
            break;
        Next();
        Next();
    }
    if (isNew) {
        // Tested after the last piece, because a table cell or a CSV field leaves the length open
        // wherever it stands in the chain.
        if (!known) {
            SetPending(81);
            return;
        }
        if (total > MaxConcatenation) {
            SetPending(37);
            return;
        }
        // Room comes before the entry is stored, so that the entry carries its position. The range
        // is then widened to the whole text for the store below.
        AllocateDataSpace(VarText, total);
        if (Fails() || rtvarf(t, 1) < 0)
            return;
        first = 1;
        last = total;
    }
    EmitOp(OpStoreSubstring, Low16(t->wordPosition), High16(t->wordPosition), first, last,
           t->count);
}

// The codes of an operand as a list: S, M or a punch column; false with a
// pending error for any other.
bool LoadCodes(const VarEntry& v) {
    if (v.locationKind == 2) {
        SetPending(1);
        return false;
    }
    if (v.arrayMark != 0) {
        SetPending(3);
        return false;
    }
    // A single code is turned into a list as long as the variable's code count, so it can be
    // combined row by row with multi-coded operands.
    if (v.type == VarSingle)
        EmitOp(OpSingleCodeList, Low16(v.wordPosition), High16(v.wordPosition), v.firstBit,
               16 - v.width, v.count);
    else if (v.type == VarMulti)
        EmitOp(OpCodesFromBitsLimited, Low16(v.wordPosition), High16(v.wordPosition), v.firstBit,
               v.count);
    else if (v.type == VarPunch)
        EmitOp(OpPunchesToCodes, Low16(v.startColumn), High16(v.startColumn), 0, 12, 0);
    else {
        SetPending(3);
        return false;
    }
    return true;
}

// The new target itself, entered but given no room yet: a faulty
// self-reference.
bool RefersToTarget(const VarEntry& v) {
    const VarEntry& t = Comrti()->definedVariable;
    // A new target has its number before it has a word position. An operand with the same number
    // and position 0 is therefore the target itself, used before it holds codes.
    if (v.locationKind != 0 || v.number == 0 || v.number != t.number || v.wordPosition != 0)
        return false;
    SetPending(179);
    return true;
}

int CodeCount(const VarEntry& v) {
    return v.type == VarPunch ? 12 : v.count;
}

// An operand of a combination, after an optional .NOT.
bool ReadCombinationOperand(VarEntry* v, bool* negated) {
    COMRTI* c = Comrti();
    *negated = MatchKeyword(".NOT.") != 0;
    CompileVariableReference(1);
    if (Fails())
        return false;
    *v = c->currentOperand;
    // Cleared, because the next operand or condition would otherwise begin with this one.
    // CompileDefine puts it back if no combination follows.
    std::memset(&c->currentOperand, 0, sizeof c->currentOperand);
    return !RefersToTarget(*v);
}

// The operator after an operand of a combination: 92 .AND., 93 .OR.,
// 94 .EOR., 96 .BY., or 0.
int CombinationOperator() {
    if (MatchKeyword(".AND."))
        return OpListAnd;
    if (MatchKeyword(".OR."))
        return OpListOr;
    if (MatchKeyword(".EOR."))
        return OpListXor;
    if (MatchKeyword(".BY."))
        return OpListProduct;
    return 0;
}

// Codes combined from operands: .NOT., .AND., .OR., .EOR., or the cross
// product .BY.; the code count, or -1.
int DefineCombination(const VarEntry& first, bool negated, int op) {
    // Works strictly from left to right, without precedence: an .OR. followed by an .AND. applies
    // the .AND. to the result of the .OR. The result is the count, with the statement's comma
    // consumed.
    COMRTI* c = Comrti();
    if (!LoadCodes(first))
        return -1;
    int count = CodeCount(first);
    if (negated)
        EmitOp(OpListNot, count);
    // The first operator decides for the whole chain, as .BY. multiplies counts while the others
    // match them. A mixture is error 35.
    const bool product = op == OpListProduct;
    // With a lone .NOT. operand op is 0, so the loop is passed over and the negated list is the
    // result.
    while (op != 0) {
        if ((op == OpListProduct) != product) {
            SetPending(35);
            return -1;
        }
        VarEntry v{};
        bool notThis = false;
        if (!ReadCombinationOperand(&v, &notThis))
            return -1;
        // Sets the result so far aside and starts a new row list for the next operand; the
        // operator then joins the two.
        EmitOp(OpCloseRowsCopy);
        EmitOp(OpRestartRows);
        if (!LoadCodes(v))
            return -1;
        const int n = CodeCount(v);
        if (product) {
            if (notThis) {
                SetPending(35);
                return -1;
            }
            EmitOp(OpListProduct, n);
            count *= n;
            // Operands of 3, 4 and 5 codes give 12 and then 60. Testing after each factor keeps
            // the product small enough for an int.
            if (count > MaxProduct) {
                SetPending(7);
                return -1;
            }
        } else {
            if (notThis)
                EmitOp(OpListNot, n);
            // Counts must agree unless one of them is 1. A single code on the right is filled out
            // to the count of the left; one on the left takes over the count of the right.
            if (n != count) {
                if (n == 1)
                    EmitOp(OpFillRows, count);
                else if (count == 1)
                    count = n; // the single code of the first is widened by the run
                else {
                    SetPending(6);
                    return -1;
                }
            }
            EmitOp(op, count);
        }
        op = CombinationOperator();
    }
    if (c->currentChar != ',') {
        SetPending(44);
        return -1;
    }
    Next();
    return count;
}

// "%" and a function that makes codes; the number of its arguments is the
// code count, or -1.
int DefineFunctionCodes() {
    COMRTI* c = Comrti();
    c->inDefine = 1;
    // Reset here because the arithmetic compiler counts the function's arguments into it, and that
    // number becomes the code count.
    c->argumentCount = 0;
    std::memset(&c->currentOperand, 0, sizeof c->currentOperand);
    const int result = CompileArithmetic(0);
    c->inDefine = 0;
    if (result < 0)
        return -1;
    EmitOp(OpEndArithmetic);
    if (c->currentChar != ',') {
        SetPending(44);
        return -1;
    }
    Next();
    return c->argumentCount;
}

// .BY. of single-coded variables into a single-coded target.
void DefineSingleProduct(const VarEntry& a) {
    // Turns several single codes into one number. The pair instruction gets the product so far and
    // the next count, so 3 codes by 4 give numbers within 12, and a further factor builds on that.
    COMRTI* c = Comrti();
    EmitOp(OpLoadSingleCode, Low16(a.wordPosition), High16(a.wordPosition), a.firstBit,
           16 - a.width);
    EmitOp(OpCopyAcc2);
    int product = a.count;
    while (MatchKeyword(".BY.")) {
        CompileVariableReference(0);
        if (Fails())
            return;
        const VarEntry b = c->currentOperand;
        std::memset(&c->currentOperand, 0, sizeof c->currentOperand);
        if (RefersToTarget(b))
            return;
        if (b.type != VarSingle || b.arrayMark != 0) {
            SetPending(3);
            return;
        }
        EmitOp(OpLoadSingleCode, Low16(b.wordPosition), High16(b.wordPosition), b.firstBit,
               16 - b.width);
        EmitOp(OpPairNumber, product, b.count);
        product *= b.count;
        // Tested after each factor, as in DefineCombination, with the same limit of 30000.
        if (product > MaxProduct) {
            SetPending(7);
            return;
        }
    }
    // The final number becomes a code list running from 1 to the product; the target then has that
    // many codes.
    EmitOp(OpAccRangeCodes, 1, product);
    c->codesSoFar = product;
}

// True when the statement's commas were consumed by the code list.
bool CodeListRead = false;

// Stages: read the target, settle the forms without a code list, enter a new target, make its
// codes, give it room and texts, and store. Faults before the commas are consumed stay pending;
// later ones are reported through FailAfterList.
void CompileDefine(bool orDefine) {
    // Reset first, since the early returns below leave the statement's comma for CompileLogic.
    CodeListRead = false;
    COMRTI* c = Comrti();
    c->elseSeen = 0;
    CompileVariableDefinition(1, 1);
    if (Fails())
        return;
    VarEntry& t = c->definedVariable;
    // newVariable means not yet defined; isNew also requires that the variable has no number yet.
    // A text that has a number already can have a subscript.
    const bool isNew = t.defined == 0 && t.locationKind == 0 && t.number == 0;
    const bool newVariable = t.defined == 0 && t.locationKind == 0;
    if (c->stageKind == 2 && SettingValue("WVT") != 0)
        ReportCompileMessage(248);
    if (orDefine) {
        if (t.type != VarMulti && !IsColumn(t)) {
            SetPending(4);
            return;
        }
        // Nothing is there to be ORed, so a message is given, but the statement is compiled.
        if (newVariable)
            ReportCompileMessage(62);
    }
    // A comma right after the name defines the variable without a value. Its size must then be
    // known: a coded variable needs its count (error 6) and a text its length (error 81).
    if (c->currentChar == ',') {
        if (newVariable && (t.type == VarSingle || t.type == VarMulti) && t.count == 0) {
            SetPending(6);
            return;
        }
        if (newVariable && t.type == VarText && t.number == 0) {
            SetPending(81);
            return;
        }
        // Only a new variable can be defined without a value.
        if (!newVariable) {
            SetPending(182);
            return;
        }
        return; // defined only
    }
    int first = 1, last = t.count, count = 0;
    if (t.type == VarText && !isNew) {
        // The subscript reader takes its variable from currentOperand, so the target is placed
        // there for the call and removed again.
        c->currentOperand = t;
        CompileSubscript(&first, &last, &count);
        std::memset(&c->currentOperand, 0, sizeof c->currentOperand);
        if (Fails())
            return;
    }
    if (c->currentChar != '=') {
        SetPending(182);
        return;
    }
    Next();
    // The assignment that takes over starts with currentOperand if it is filled, and here nothing
    // of the expression has been read.
    if (t.type == VarReal || t.type == VarInteger || t.type == VarLong)
        std::memset(&c->currentOperand, 0, sizeof c->currentOperand);
    switch (t.type) {
    case VarReal:
        // Changing the statement code is how the statement is handed over: CompileLogic returns on
        // 26 and 27.
        c->statementCode = 27;
        return;
    case VarInteger:
    case VarLong:
        c->statementCode = 26;
        return;
    case VarText:
        DefineText(&t, t.number == 0, first, last);
        return;
    case VarField:
        // A one-column field of character data goes on to the code list like a punch column; other
        // fields are done here.
        if (!IsColumn(t)) {
            DefineField(&t);
            return;
        }
        break;
    default:
        break;
    }
    if (IsColumn(t) && c->currentChar == '\'') {
        CompileStringLiteral();
        if (Fails())
            return;
        // A quoted value for a column must be one character, written to it directly without a code
        // list.
        if (c->literalLength != 1) {
            SetPending(20);
            return;
        }
        EmitOp(OpTextToColumns, Low16(t.startColumn), High16(t.startColumn), 1, 0);
        return;
    }
    // A new single- or multi-coded target is entered before its codes are
    // read, so that they can name it (the several-values report under EMS,
    // the CSV field of "$*"); it is given its room once they are counted.
    const bool numberedHere =
        newVariable && t.number == 0 && (t.type == VarSingle || t.type == VarMulti);
    // Entered with 0 here, which gives the target its number; the call with 1 further down stores
    // the finished entry.
    if (numberedHere && rtvarf(&t, 0) < 0)
        return;
    // A statement that fails leaves no trace of its new target.
    struct Entered {
        int number;
        ~Entered() { DropNewestVariable(number); }
    } entered{numberedHere ? t.number : 0};
    // Under EMS the row list is started with the variable's number, so that several values in a
    // single-coded variable can be reported by it.
    if (t.type == VarSingle && SettingValue("EMS") != 0 && t.number != 0)
        EmitOp(OpRestartRowsSource, t.number);
    else
        EmitOp(OpRestartRows);
    std::memset(&c->currentOperand, 0, sizeof c->currentOperand);
    DefineTexts texts;
    bool listed = true;
    if (c->currentChar == '%') {
        const int codes = DefineFunctionCodes();
        if (codes < 0)
            return;
        c->codesSoFar = codes;
        // The codes are already in the program and the comma is read, so the list compiler is
        // passed over.
        listed = false;
    } else if ((c->currentChar == '$' && c->nextLetter != '*') ||
               (t.type != VarSingle && c->currentChar == '.')) {
        // An operand that may begin a combination; otherwise it begins the
        // first condition of the code list.  The CSV field "$*" never
        // combines, so it is left to the list.
        VarEntry a{};
        bool negated = false;
        if (!ReadCombinationOperand(&a, &negated))
            return;
        // Looking at the B after the period tells .BY. from other operators, which belong to a
        // condition and are left to the code list.
        if (t.type == VarSingle && c->currentChar == '.' && c->nextLetter == 'B') {
            if (a.type != VarSingle || a.arrayMark != 0) {
                SetPending(3);
                return;
            }
            DefineSingleProduct(a);
            if (Fails())
                return;
            if (c->currentChar != ',') {
                SetPending(44);
                return;
            }
            Next();
            listed = false;
        } else if (t.type != VarSingle) {
            const int op = CombinationOperator();
            // With neither an operator nor .NOT. the operand was no combination and is handed back
            // to the code list below.
            if (op != 0 || negated) {
                const int codes = DefineCombination(a, negated, op);
                if (codes < 0)
                    return;
                c->codesSoFar = codes;
                listed = false;
            }
        }
        // The look-ahead has already read the operand from the statement, so it is put where the
        // first condition looks for it.
        if (listed)
            c->currentOperand = a;
    }
    // Kept before room is given, as the redefinition test below must compare with the old count.
    const int codesBefore = t.count;
    // From here on the commas count as consumed for CompileLogic: the other forms have read
    // theirs, and the list reads its own.
    CodeListRead = true;
    if (listed) {
        OpenTextUnits(&texts);
        if (Fails() || !CompileCodeList(&texts) ||
            !ItemCountsMatch(texts, c->codesSoFar, true)) {
            CloseTextUnits(&texts);
            return;
        }
    }
    const int codes = c->codesSoFar;
    // An existing variable has fixed room and width, so its new list must have the same number of
    // codes. Columns are exempt, having fixed rows of their own.
    if (t.type != VarPunch && !IsColumn(t) && !newVariable && codes != codesBefore) {
        CloseTextUnits(&texts);
        FailAfterList(4);
        return;
    }
    if (numberedHere) {
        AllocateDataSpace(t.type, codes);
        if (Fails()) {
            // The pending error is taken back and reported at once, because the reader already
            // stands at the next statement.
            const int error = c->pendingError;
            c->pendingError = 0;
            CloseTextUnits(&texts);
            FailAfterList(error);
            return;
        }
    }
    // Comes before the entry is stored, so that the entry is written with its text positions.
    WriteDefineTexts(&texts, &t);
    CloseTextUnits(&texts);
    if (t.locationKind == 0)
        rtvarf(&t, 1);
    // The entry is complete, so a fault further down no longer removes the variable.
    entered.number = 0;
    NoteLastDefined(&t);
    // Must come before the store, which overwrites the codes that are to be ORed in.
    if (orDefine)
        OrExistingCodes(t, codes);
    if (Fails()) {
        const int error = c->pendingError;
        c->pendingError = 0;
        FailAfterList(error);
        return;
    }
    StoreCodes(t, codes);
}

// One statement by its code; true when its comma has been consumed or the
// statement has been handed to the executable statements.
bool CompileOneLogic(int code) {
    COMRTI* c = Comrti();
    switch (code) {
    case 101:
    case 107:
        CompileDefine(code == 107);
        // A changed code means the statement was handed over as an assignment. Otherwise the flag
        // tells whether the code list read the comma.
        return c->statementCode != code || CodeListRead;
    case 102:
    case 104:
    case 108:
    case 109:
    case 110:
    case 111:
        return CompileIfFamily(code);
    case 103:
        CompileMake();
        return false;
    case 105:
        CompileCheck();
        return false;
    case 106:
        CompileFilter();
        return false;
    case 112:
        CompileArrayTemp();
        return false;
    default:
        SetPending(43);
        return false;
    }
}
} // namespace

void CompileLogic() {
    COMRTI* c = Comrti();
    // Runs on through consecutive logic statements and leaves at the first code outside 101 to
    // 199, for the caller to deal with.
    while (c->statementCode >= 101 && c->statementCode <= 199 && !CompileStopped()) {
        const int code = c->statementCode;
        const bool done = CompileOneLogic(code);
        if (c->statementCode == 26 || c->statementCode == 27) {
            if (c->pendingError == 0)
                return; // the assignment is compiled by the executable statements
            // A fault after the change of code cancels the hand-over; the statement gets its own
            // code back and the loop goes on to the next one.
            c->statementCode = static_cast<short>(code);
        }
        // A statement that ended well but has not read its comma must stand on it now; anything
        // else is error 44. With an error already pending the test is left out, so the first error
        // is kept.
        if (c->pendingError == 0 && !done && !CompileStopped()) {
            if (c->currentChar != ',')
                SetPending(44);
            else
                Next();
        }
        ReadStatementKeyword();
    }
}
