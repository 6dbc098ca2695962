// The opcodes of compiled VQ code as one table, expanded from Opcodes.def:
// the named constants, and per opcode its length in words, its operand
// layout and whether the listing shows its first two operand words as one
// 32-bit number.  The emitter, the object listing and the interpreter's
// length table all read this one table.
#pragma once

#include <cstdint>

enum Opcode : int16_t {
#define OPCODE(name, number, words, list32, operands) name = number,
#include "vq/compiler/Opcodes.def"
#undef OPCODE
};

// Length markers of the table.
constexpr int OpcodeVariableLength = 0;
constexpr int OpcodeNoInstruction = 99;
constexpr int OpcodeLast = 200;

struct OpcodeInfo {
    int number;
    int words; // whole instruction, opcode included; 0 variable, 99 none
    bool list32;
    const char* name;
    const char* operands;
};

constexpr OpcodeInfo OpcodeTable[] = {
#define OPCODE(name, number, words, list32, operands) {number, words, list32 != 0, #name, operands},
#include "vq/compiler/Opcodes.def"
#undef OPCODE
};

constexpr int OpcodeCount = static_cast<int>(sizeof OpcodeTable / sizeof OpcodeTable[0]);

// The words that an operand list such as "var:32 start:16 n:16" occupies.
constexpr int OperandWords(const char* operands) {
    int words = 0;
    for (int i = 0; operands[i] != '\0'; ++i) {
        if (operands[i] != ':')
            continue;
        const char* width = operands + i + 1;
        if (width[0] == '1' && width[1] == '6')
            words += 1;
        else if (width[0] == '3' && width[1] == '2')
            words += 2;
        else if ((width[0] == '6' && width[1] == '4') || width[0] == 'D')
            words += 4;
        else if (width[0] == '*') {
            int n = 0;
            for (int k = 1; width[k] >= '0' && width[k] <= '9'; ++k)
                n = n * 10 + (width[k] - '0');
            words += n;
        } else
            return -1000; // a width the table does not know
    }
    return words;
}

constexpr bool OpcodeTableIsSound() {
    int list32 = 0;
    for (int i = 0; i < OpcodeCount; ++i) {
        const OpcodeInfo& op = OpcodeTable[i];
        if (op.number != i)
            return false; // rows in number order, none missing
        if (op.words == OpcodeNoInstruction) {
            if (op.operands[0] != '\0' || op.list32)
                return false;
            continue;
        }
        const int operandWords = OperandWords(op.operands);
        if (operandWords < 0)
            return false;
        if (op.words != OpcodeVariableLength && op.words != 1 + operandWords)
            return false; // the layout must fill the instruction exactly
        if (op.words > 14)
            return false; // one opcode word and at most 13 operand words
        if (op.list32)
            ++list32;
    }
    return list32 == 29;
}

static_assert(OpcodeCount == OpcodeLast + 1, "opcodes 0..200, one row each");
static_assert(OpcodeLast <= INT16_MAX, "an opcode fits one code word");
static_assert(OpcodeTableIsSound(), "every opcode's layout fills its length");
static_assert(OpcodeTable[OpEndStage].words == 1 && OpcodeTable[OpBranchCondition].words == 2 &&
                  OpcodeTable[OpJump].words == 3,
              "the stage end and the two jump forms keep their lengths");

inline const OpcodeInfo* FindOpcode(int opcode) {
    return opcode >= 0 && opcode <= OpcodeLast ? &OpcodeTable[opcode] : nullptr;
}
