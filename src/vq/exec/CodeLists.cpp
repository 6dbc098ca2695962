// Conditions, code lists and expression stacks: truth values and their
// operators, the rows and columns lists, and the stack resets.
#include <cstring>

#include "core/EngineCatalogues.h"
#include "vq/exec/ExecRecord.h"

// Folds truth values with the operators waiting for them, and closes or narrows the code list
// being built. PushTruth stores a value and at once runs ApplyTruthOperators, where 5 flips the
// top value and goes on to the next operator, 1 to 4 fold the top two into one and stop, and 0
// stops with the values as they stand. Both stacks use place 1 first, so a depth is also the index
// of the top.
int ApplyTruthOperators(COMTXI* x) {
    for (;;) {
        if (x->operatorDepth < 1)
            return ProgramError("LOGIC 28");
        const int op = x->operatorStack[x->operatorDepth--];
        int16_t* t = x->truthStack;
        const int d = x->truthDepth;
        switch (op) {
        case 0:
            return StateGoOn;
        case 1:
        case 2:
        case 3:
        case 4: {
            if (d < 2)
                return ProgramError("LOGIC 28");
            const bool a = t[d - 1] != 0;
            const bool b = t[d] != 0;
            const bool r = op == 1 ? (a || b) : op == 2 ? (a && b) : op == 3 ? (a != b) : (a == b);
            t[d - 1] = r ? 1 : 0;
            x->truthDepth = d - 1;
            return StateGoOn;
        }
        case 5:
            if (d < 1)
                return ProgramError("LOGIC 28");
            t[d] = t[d] != 0 ? 0 : 1;
            continue;
        default:
            return ProgramError("LOGIC 28");
        }
    }
}

int PushTruth(COMTXI* x, bool value) {
    if (x->truthDepth >= TruthStackSize)
        return ProgramError("LOGIC 28");
    x->truth = value ? 1 : 0;
    x->truthStack[++x->truthDepth] = x->truth;
    return ApplyTruthOperators(x);
}

int CloseCurrentList(COMTXI* x) {
    int32_t& building = x->listSelector == 2 ? x->columnsBuilding : x->rowsBuilding;
    int16_t& count = x->listSelector == 2 ? x->columnsCount : x->rowsCount;
    // The 32-bit counter can pass the limit, so it is cut back before it is narrowed to the 16-bit
    // count.
    if (building > CodeListLimit) {
        building = CodeListLimit;
        count = static_cast<int16_t>(CodeListLimit);
        x->listingLength = 0;
        x->listingKind = 2;
        DataError(x, EmMoreThan1000ValuesSet, SysXERRMK);
        return 1;
    }
    count = static_cast<int16_t>(building);
    return 0;
}

int OneCodeFromList(COMTXI* x, bool* several) {
    int16_t* list = x->listSelector == 2 ? x->columns : x->rows;
    int32_t& count = x->listSelector == 2 ? x->columnsBuilding : x->rowsBuilding;
    *several = count > 1;
    if (count < 1)
        return x->savedCode;
    if (count == 1 || x->savedCode == 0)
        return list[0];
    // With codes 4 and 7 listed and 7 saved, the list becomes 7 alone.
    list[0] = static_cast<int16_t>(x->savedCode);
    count = 1;
    return x->savedCode;
}
