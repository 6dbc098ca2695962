// The instruction emitter: every code word of a stage goes through here,
// straight to the compiled code file at the current position, counted in
// the stage's code positions and listed when the OBJ setting is on.
#include <cstdio>
#include <cstring>
#include <string>

#include "vq/compiler/Compiler.h"
#include "vq/compiler/Opcodes.h"
#include "vq/host/EngineState.h"
#include "vq/host/WorkFileStore.h"

namespace {
constexpr int MaxOperandWords = 13;
constexpr int MaxEmissions = 30000;

bool ListingObjectCode() {
    const COMRTI* c = Comrti();
    return !c->run.noListing && SettingValue("OBJ") != 0;
}

// Counts the words and writes them at the ICF position; false when the
// stage has grown past what the file can address.
bool WriteWords(const int16_t* words, int count) {
    COMRTI* c = Comrti();
    const long long counter = static_cast<long long>(c->codeWords) + count;
    const long long end = static_cast<long long>(c->icfPosition) + 2LL * count;
    if (counter > MaxCodeWords || end > 0x7FFFFFFFLL) {
        // Byte positions of the file are 32-bit: code past them cannot be
        // addressed by the later phases, so the compile fails here.
        c->pendingError = 94;
        ReportCompileMessage(94);
        FailCompile();
        return false;
    }
    c->codeWords = static_cast<int>(counter);
    int next = 0;
    flputwa(TheGlobal, UnitCode, c->icfPosition, words, count, &next);
    c->icfPosition += 2 * count;
    return true;
}

void ListWords(int position, const int16_t* words, int count) {
    char line[16 + 8 * 16];
    std::string text;
    std::snprintf(line, sizeof line, "%8ld:%7hd", static_cast<long>(position), words[0]);
    text = line;
    int i = 1;
    const OpcodeInfo* op = FindOpcode(words[0]);
    if (op != nullptr && op->list32 && count >= 3) {
        const int32_t value = static_cast<int32_t>(static_cast<uint16_t>(words[1]) |
                                                   (static_cast<uint32_t>(static_cast<uint16_t>(words[2])) << 16));
        std::snprintf(line, sizeof line, "%14d", value);
        text += line;
        i = 3;
    }
    for (; i < count; ++i) {
        std::snprintf(line, sizeof line, "%7hd", words[i]);
        text += line;
    }
    WriteListing(ListingWrite, text.c_str(), static_cast<int>(text.size()));
}

// Writes the staged instruction and lists it.
void ListInstruction(const int16_t* words, int count) {
    COMRTI* c = Comrti();
    // The instructions that write the second text register end what the
    // conditions' text cache says it holds; the cache's own loads set it
    // again after they are emitted.
    if (words[0] == OpCopyText2 || words[0] == OpConcatenate)
        c->textCacheKind = 0;
    const int position = c->codeWords;
    if (WriteWords(words, count) && ListingObjectCode())
        ListWords(position, words, count);
}

void BadSize() {
    Comrti()->pendingError = 50;
    ReportCompileMessage(50);
}

void EmitNumber(int shortOp, int longOp, int64_t value) {
    if (value >= -32700 && value <= 32700) {
        EmitOp(shortOp, static_cast<int>(value));
        return;
    }
    int16_t operands[4];
    std::memcpy(operands, &value, sizeof value);
    EmitInstruction(longOp, operands, sizeof operands);
}
} // namespace

void EmitInstruction(int opcode, const void* operands, int byteCount) {
    if (byteCount < 2 || byteCount > 2 * MaxOperandWords || byteCount % 2 != 0) {
        BadSize();
        return;
    }
    int16_t words[1 + MaxOperandWords];
    words[0] = static_cast<int16_t>(opcode);
    std::memcpy(words + 1, operands, static_cast<size_t>(byteCount));
    ListInstruction(words, 1 + byteCount / 2);
}

void EmitOpWords(int opcode, const int* operands, int count) {
    if (count < 0 || count > 12) {
        BadSize();
        return;
    }
    int16_t words[13];
    words[0] = static_cast<int16_t>(opcode);
    for (int i = 0; i < count; ++i)
        words[1 + i] = static_cast<int16_t>(operands[i]);
    ListInstruction(words, 1 + count);
}

void EmitRawWords(const int16_t* words, int count) {
    if (count == 0)
        return;
    if (count < 0) {
        BadSize();
        return;
    }
    if (!WriteWords(words, count) || !ListingObjectCode())
        return;
    for (int first = 0; first < count; first += 10) {
        std::string text(16, ' ');
        char item[16];
        for (int i = first; i < count && i < first + 10; ++i) {
            std::snprintf(item, sizeof item, "%7hd", words[i]);
            text += item;
        }
        WriteListing(ListingWrite, text.c_str(), static_cast<int>(text.size()));
    }
}

void EmitNumber6(int64_t value) {
    EmitNumber(OpAccEqual, OpAccEqualLong, value);
}
void EmitNumber7(int64_t value) {
    EmitNumber(OpAccGreater, OpAccGreaterLong, value);
}
void EmitNumber8(int64_t value) {
    EmitNumber(OpAccLess, OpAccLessLong, value);
}
void EmitNumber83(int64_t value) {
    EmitNumber(OpLoadConstant, OpLoadConstantLong, value);
}

void EmitCodeBlock(int kind) {
    COMRTI* c = Comrti();
    if (kind == 1) {
        c->blockStart = c->codeWords;
        if (c->openBlock != 0) {
            ReportCompileMessage(49);
            return;
        }
        c->openBlock = c->icfPosition + 2;
        EmitOp(OpBlockStart, 0, 0);
        EmitChangedOptions();
        return;
    }
    if (c->openBlock == 0) {
        ReportCompileMessage(49);
        return;
    }
    const int length = c->codeWords - c->blockStart;
    if (length + 1 > c->longestStatement)
        c->longestStatement = length + 1;
    int next = 0;
    const int16_t halves[2] = {static_cast<int16_t>(Low16(length)),
                               static_cast<int16_t>(High16(length))};
    flputwa(TheGlobal, UnitCode, c->openBlock, halves, 2, &next);
    c->openBlock = 0;
    EmitOp(OpBlockEnd);
}

void EmitChangedOptions() {
    COMRTI* c = Comrti();
    bool changed = false;
    int words = 0;
    // Table statements apply their own options to the table, not to the code,
    // unless a FORMAT change is pending.
    const short* inForce = c->inStatementTable && !c->formatPending ? c->statementSettings
                                                                     : TheGlobal->RunSettings;
    for (int row = 0; row < SetfmtCount; ++row) {
        if (std::memchr(TheGlobal->SetfmtPhases[row], 'E', 3) == nullptr)
            continue;
        const short value = inForce[row];
        if (value != c->emittedSettings[row]) {
            c->emittedSettings[row] = value;
            changed = true;
            if (std::memcmp(TheGlobal->SetfmtKeys[row], "TLT", 3) == 0)
                c->tltChanged = 1;
        }
        if (value != TheGlobal->SetfmtValues[row]) {
            c->changedOptions[words++] = static_cast<short>(row + 1);
            c->changedOptions[words++] = value;
        }
    }
    c->changedOptionWords = words;
    if (changed && words > 0) {
        if (++c->emissionCount > MaxEmissions)
            ReportCompileMessage(163);
    }
    if (!changed && c->formatPending) {
        c->formatPending = 0;
        return;
    }
    // An empty list carries the number 0, so that settings changed back to
    // their defaults still differ from the last ones applied at run time.
    const int16_t head[3] = {OpChangeOptions, static_cast<int16_t>(words + 1),
                             static_cast<int16_t>(words > 0 ? c->emissionCount : 0)};
    // One instruction of 3 + words words: listed as the opcode and its two
    // count words, the pairs as raw words after it.
    const int position = c->codeWords;
    if (WriteWords(head, 3) && ListingObjectCode())
        ListWords(position, head, 3);
    EmitRawWords(c->changedOptions, words);
    c->formatPending = 0;
}
