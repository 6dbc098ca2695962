// PPArithmetic: the preprocessor's integer expressions, read straight from
// the input and evaluated strictly from left to right (no precedence).
// Values are 32-bit and wrap round; they are computed in 64 bits and cut,
// so that no step overflows in the machine.
#include <cstdint>

#include "vq/preproc/PPInternal.h"

namespace {
int32_t Wrap(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

struct Level {
    int32_t value;      // the value so far
    char op;            // operator waiting on the left of the next operand; 0 none
    int negations;      // negations waiting for the next operand
    int outerNegations; // negations before this level's "("
};

// Applies the waiting operator; false after a division by zero.
bool Apply(Level& level, int32_t operand, int32_t* failure) {
    int64_t a = level.value;
    const int64_t b = operand;
    switch (level.op) {
    case 0:
        level.value = operand;
        return true;
    case '+':
        level.value = Wrap(a + b);
        return true;
    case '-':
        level.value = Wrap(a - b);
        return true;
    case '*':
        level.value = Wrap(a * b);
        return true;
    default:
        if (b == 0) {
            if (a == 0) {
                level.value = 0;
                return true;
            }
            PPRaiseError(VqPpIndexCannotUsedDifferent, nullptr);
            *failure = -1;
            return false;
        }
        level.value = Wrap(a / b); // -2147483648 / -1 wraps to itself
        return true;
    }
}
} // namespace

int PPEvaluateArithmetic(int firstName) {
    vqvars* vq = TheEngine();
    VQPPVARS* pp = PPState();
    PPPOSITION& pos = vq->ppReadPosition;
    Level levels[VQPPMAXPARENLEVEL + 1];
    int depth = 0;
    levels[0] = Level{0, 0, 0, 0};
    int32_t failure = 0;
    bool haveFirst = firstName >= 0;
    for (;;) {
        // Operand.
        int32_t operand = 0;
        for (;;) {
            if (vq->abortFlag != 0)
                return failure;
            if (haveFirst) {
                haveFirst = false;
                const PPNAME* entry = PPNameEntry(firstName);
                if (entry == nullptr || entry->state != 1) {
                    PPRaiseError(VqPpIndexCannotUsedIf, "In arithmetic");
                    return 0;
                }
                operand = entry->value;
                break;
            }
            while (pos.current == '[' && pp->escapeState == 0) {
                if (PPNestedCommand(0, 0) != 0 || vq->abortFlag != 0)
                    return failure;
            }
            const char c = pos.current;
            if (pp->escapeState == 0 && PPIsDigit(c)) {
                uint32_t value = 0;
                while (PPIsDigit(pos.current) && pp->escapeState == 0) {
                    value = value * 10u + static_cast<uint32_t>(pos.current - '0');
                    if (PPStep(0) < 0)
                        return failure;
                }
                operand = static_cast<int32_t>(value);
                break;
            }
            if (pp->escapeState == 0 && c == '-') {
                ++levels[depth].negations;
                if (PPStep(0) < 0)
                    return failure;
                continue;
            }
            if (pp->escapeState == 0 && c == '(') {
                if (depth == VQPPMAXPARENLEVEL) {
                    PPRaiseError(VqRunHasExceededFollowingLimit, "VQPPMAXPARENLEVEL");
                    return 0;
                }
                const int negations = levels[depth].negations;
                levels[depth].negations = 0;
                levels[++depth] = Level{0, 0, 0, negations};
                if (PPStep(0) < 0)
                    return failure;
                continue;
            }
            if (PPIsLetter(c) && pp->escapeState == 0) {
                const int name = PPFindOrAddName(PPKindPlain);
                if (name < 0)
                    return failure;
                const PPNAME* entry = PPNameEntry(name);
                if (entry->state != 1) {
                    PPRaiseError(VqPpIndexCannotUsedIf, "In arithmetic");
                    return 0;
                }
                operand = entry->value;
                break;
            }
            PPError(VqUnexpectedCharacterEncounteredPpWhich);
            return 0;
        }
        // After an operand: negations, then the waiting operator; a ")"
        // closes a level whose value is the operand of the level below.
        for (;;) {
            if (levels[depth].negations % 2 != 0)
                operand = Wrap(-static_cast<int64_t>(operand));
            levels[depth].negations = 0;
            if (!Apply(levels[depth], operand, &failure))
                return failure;
            if (depth > 0 && pos.current == ')' && pp->escapeState == 0) {
                if (PPStep(0) < 0)
                    return failure;
                operand = levels[depth].value;
                const int negations = levels[depth].outerNegations;
                --depth;
                levels[depth].negations += negations;
                continue;
            }
            break;
        }
        const char c = pos.current;
        if (pp->escapeState == 0 && (c == '+' || c == '-' || c == '*' || c == '/')) {
            levels[depth].op = c;
            if (PPStep(0) < 0)
                return failure;
            continue;
        }
        if (depth > 0) {
            PPRaiseError(VqFaultyPpParenthesesLevelArithmetic, nullptr);
            return 0;
        }
        return levels[0].value;
    }
}
