// PPCommandCache: the simple commands of loop and subroutine bodies, kept
// as they were understood when first read.  A body is read again every
// round; its commonest commands (a name substituted, a name or a data set
// item chosen by a name in brackets, *END, *SET of plain arithmetic,
// *SBCALL, *FOR of numbers) are recognised once, kept by the address of their
// opening bracket together with their bytes, and replayed: the reader is
// moved over the command exactly as reading it character by character
// moves it (the recent characters of the error report, the message
// countdown, the position), and the command's work is done on the names it
// found.  A command is replayed only where every check it makes passes;
// anything else is read in full, so that an error is raised at the same
// place with the same report.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "vq/preproc/PPInternal.h"

namespace {
constexpr int PlanSlots = 256;
constexpr int PlanLongest = 64; // bytes from "[" to "]"
constexpr int PlanOperands = 8;

enum PlanKind : int {
    PlanNone, // read in full
    PlanName, // [name]
    PlanEnd,  // [*END name]
    PlanSet,  // [*SET name=operand op operand ...]
    PlanCall, // [*SBCALL name=argument,...]
    PlanFor,  // [*FOR name=number:number...]
    // [prefix[index]]: the name made of the prefix and the index's digits
    PlanJoined,
    // [set.[index]]: an item of a data set
    PlanItem,
};

// A name of the plan is not in the table yet: the command is read in full
// (which adds it) and recognised again next time.
constexpr int NameMissing = -2;

bool Enabled = true;
} // namespace

struct PPCommandPlan {
    const char* at; // the opening bracket in its text
    int length;     // bytes from "[" to "]"; 0: the slot is free
    int kind;       // PlanKind
    int name;  // first entry of the name substituted, the loop index, the target, the subroutine
    int count; // operands or arguments
    int operand[PlanOperands]; // first entry of a name, or a number
    bool isName[PlanOperands];
    char op[PlanOperands]; // the operator before each operand after the first
    int prefix;            // PlanJoined: the prefix's length (it starts at bytes + 1)
    char bytes[PlanLongest];
};

namespace {
// The blank-free text between the brackets.
struct Cursor {
    const char* p;
    const char* end;
};

// A name as the reader takes one: a letter, then letters and digits, at
// most 30.  Its first entry, -1 when there is no such name here, or
// NameMissing.
int ReadName(Cursor& c) {
    char name[PPNameRoom];
    int n = 0;
    if (c.p == c.end || !PPIsLetter(*c.p))
        return -1;
    while (c.p < c.end && (PPIsLetter(*c.p) || PPIsDigit(*c.p))) {
        if (n == 30)
            return -1;
        name[n++] = *c.p++;
    }
    name[n] = '\0';
    const int found = PPFirstEntry(name);
    return found < 0 ? NameMissing : found;
}

// The directive's letters in any case.
bool Keyword(Cursor& c, const char* word) {
    for (; *word != '\0'; ++word, ++c.p) {
        if (c.p == c.end || PPFold(static_cast<unsigned char>(*c.p)) != *word)
            return false;
    }
    return true;
}

// A number or a name as an operand of plain arithmetic; 0, -1 when the
// operand is of another form, or NameMissing.
int ReadOperand(Cursor& c, PPCommandPlan& plan) {
    if (plan.count == PlanOperands || c.p == c.end)
        return -1;
    const int k = plan.count;
    if (PPIsDigit(*c.p)) {
        uint32_t value = 0;
        while (c.p < c.end && PPIsDigit(*c.p))
            value = value * 10u + static_cast<uint32_t>(*c.p++ - '0');
        plan.operand[k] = static_cast<int32_t>(value);
        plan.isName[k] = false;
    } else {
        const int name = ReadName(c);
        if (name < 0)
            return name;
        plan.operand[k] = name;
        plan.isName[k] = true;
    }
    ++plan.count;
    return 0;
}

// What the command is; NameMissing when a name it uses is not known yet.
int Recognise(PPCommandPlan& plan, Cursor c) {
    if (c.p == c.end)
        return PlanNone;
    if (*c.p != '*') {
        const int name = ReadName(c);
        if (name < 0 || c.p != c.end)
            return name == NameMissing ? NameMissing : PlanNone;
        plan.name = name;
        return PlanName;
    }
    ++c.p;
    Cursor k = c;
    if (Keyword(k, "END")) {
        const int name = ReadName(k);
        if (name < 0 || k.p != k.end)
            return name == NameMissing ? NameMissing : PlanNone;
        plan.name = name;
        return PlanEnd;
    }
    k = c;
    if (Keyword(k, "SET")) {
        const int target = ReadName(k);
        if (target < 0)
            return target == NameMissing ? NameMissing : PlanNone;
        plan.name = target;
        if (k.p == k.end || *k.p++ != '=')
            return PlanNone;
        for (;;) {
            const int read = ReadOperand(k, plan);
            if (read < 0)
                return read == NameMissing ? NameMissing : PlanNone;
            if (k.p == k.end)
                return PlanSet;
            const char op = *k.p++;
            if (op != '+' && op != '-' && op != '*' && op != '/')
                return PlanNone;
            if (plan.count < PlanOperands)
                plan.op[plan.count] = op;
        }
    }
    k = c;
    if (Keyword(k, "FOR")) {
        const int index = ReadName(k);
        if (index < 0)
            return index == NameMissing ? NameMissing : PlanNone;
        plan.name = index;
        if (k.p == k.end || *k.p++ != '=')
            return PlanNone;
        for (;;) {
            if (k.p == k.end || !PPIsDigit(*k.p) || ReadOperand(k, plan) != 0)
                return PlanNone;
            if (k.p == k.end)
                return PlanFor;
            if (*k.p++ != ':')
                return PlanNone;
        }
    }
    k = c;
    if (Keyword(k, "SBCALL")) {
        const int subroutine = ReadName(k);
        if (subroutine < 0)
            return subroutine == NameMissing ? NameMissing : PlanNone;
        plan.name = subroutine;
        if (k.p == k.end)
            return PlanCall;
        if (*k.p++ != '=')
            return PlanNone;
        for (;;) {
            if (plan.count == PlanOperands)
                return PlanNone;
            const int argument = ReadName(k);
            if (argument < 0)
                return argument == NameMissing ? NameMissing : PlanNone;
            plan.operand[plan.count] = argument;
            plan.isName[plan.count++] = true;
            if (k.p == k.end)
                return PlanCall;
            if (*k.p++ != ',')
                return PlanNone;
        }
    }
    return PlanNone;
}

bool Letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool LetterOrDigit(char c) {
    return Letter(c) || PPIsDigit(c);
}

// A command holding one command of a name: "[prefix[index]]" or
// "[set.[index]]", with no blank, plain letters and digits; its length from
// its opening bracket, or 0.
int NestedLength(const char* at, int room) {
    int k = 1;
    if (k >= room || !Letter(at[k]))
        return 0;
    while (k < room && k < PlanLongest && LetterOrDigit(at[k]))
        ++k;
    if (k < room && at[k] == '.')
        ++k;
    if (k >= room || at[k] != '[')
        return 0;
    ++k;
    if (k >= room || !Letter(at[k]))
        return 0;
    while (k < room && k < PlanLongest && LetterOrDigit(at[k]))
        ++k;
    if (k + 1 >= room || k + 2 > PlanLongest || at[k] != ']' || at[k + 1] != ']')
        return 0;
    return k + 2;
}

// Recognises a command of NestedLength's form; its kind or NameMissing.
int RecogniseNested(PPCommandPlan& plan, const char* at, int length) {
    const char* open = static_cast<const char*>(std::memchr(at + 1, '[', length - 1));
    Cursor inner{open + 1, at + length - 2};
    const int index = ReadName(inner);
    if (index < 0)
        return index == NameMissing ? NameMissing : PlanNone;
    plan.operand[0] = index;
    plan.isName[0] = true;
    plan.count = 1;
    if (open[-1] == '.') {
        Cursor set{at + 1, open - 1};
        const int name = ReadName(set);
        if (name < 0)
            return name == NameMissing ? NameMissing : PlanNone;
        plan.name = name;
        return PlanItem;
    }
    plan.prefix = static_cast<int>(open - at - 1);
    return plan.prefix <= 30 ? PlanJoined : PlanNone;
}

// Recognises the command whose opening bracket is at `at` (room bytes of
// text from there) into the slot; false when nothing was kept.
// Keeps the command's place, kind and bytes; a name not yet defined keeps
// nothing, so the command is read in full until it is.
bool Keep(PPCommandPlan& plan, const char* at, int length, int kind) {
    if (kind == NameMissing) {
        plan.length = 0;
        return false;
    }
    plan.at = at;
    plan.length = length;
    plan.kind = kind;
    std::memcpy(plan.bytes, at, static_cast<size_t>(length));
    return true;
}

bool Build(PPCommandPlan& plan, const char* at, int room) {
    // The command's bytes: printable ASCII up to the first "]", with no
    // escape and no command inside.
    int length = 0;
    for (int k = 1; k < room && k < PlanLongest; ++k) {
        const char c = at[k];
        if (c == ']') {
            length = k + 1;
            break;
        }
        if (c == '[') {
            length = NestedLength(at, room);
            if (length == 0)
                return false;
            plan.count = 0;
            return Keep(plan, at, length, RecogniseNested(plan, at, length));
        }
        if (c < ' ' || c > '~' || c == '`')
            return false;
    }
    if (length == 0)
        return false;
    // Blanks inside a command are passed over by the reader.
    char text[PlanLongest];
    int n = 0;
    for (int k = 1; k < length - 1; ++k) {
        if (at[k] != ' ')
            text[n++] = at[k];
    }
    plan.count = 0;
    return Keep(plan, at, length, Recognise(plan, Cursor{text, text + n}));
}

// The kept bytes are still the text's.  Commands are short: compared here
// eight bytes at a time rather than through the C library.
bool SameBytes(const char* text, const char* kept, int length) {
    int k = 0;
    for (; k + 8 <= length; k += 8) {
        uint64_t a, b;
        std::memcpy(&a, text + k, 8);
        std::memcpy(&b, kept + k, 8);
        if (a != b)
            return false;
    }
    for (; k < length; ++k)
        if (text[k] != kept[k])
            return false;
    return true;
}

// Records characters among the recent ones as reading them one by one does.
void RecordAll(VQPPVARS* pp, const char* from, int left) {
    // The recent characters are a ring of 300 whose index is taken back to
    // 0 only when the next character is recorded.
    while (left > 0) {
        if (pp->recentIndex > 299)
            pp->recentIndex = 0;
        const int piece = std::min(left, 300 - pp->recentIndex);
        std::memcpy(pp->recentChars + pp->recentIndex, from, static_cast<size_t>(piece));
        pp->recentIndex += piece;
        from += piece;
        left -= piece;
    }
}

// Moves the reader over the command to its closing bracket, as reading it
// step by step does.
void ReadOver(VQPPVARS* pp, PPPOSITION& pos, const PPCommandPlan& plan) {
    const int steps = plan.length - 1;
    RecordAll(pp, plan.bytes + 1, steps);
    pp->pumpCountdown -= steps;
    pos.next += steps;
    pos.current = ']';
    pp->escapeState = 0;
}

int32_t Wrap(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

int ReplayName(VQPPVARS* pp, PPPOSITION& pos, const PPCommandPlan& plan, char* result,
               int* length) {
    const int name = PPResolveFound(plan.name, PPKindAny);
    if (name < 0)
        return PPNotReplayed;
    const PPNAME& entry = pp->names[name];
    if (entry.kind != PPKindPlain || (entry.state == 1 && entry.value < 0))
        return PPNotReplayed;
    ReadOver(pp, pos, plan);
    if (entry.state == 1) {
        char digits[24];
        const int count = Int64ToDecimal(entry.value, digits);
        return PPAppendResult(result, length, digits, count);
    }
    if (entry.textLength <= 1)
        return 0;
    return PPAppendResult(result, length, entry.text, entry.textLength - 1);
}

int ReplayEnd(VQPPVARS* pp, PPPOSITION& pos, const PPCommandPlan& plan) {
    if (pp->loopLevel < 0)
        return PPNotReplayed;
    const int name = PPResolveFound(plan.name, PPKindPlain);
    if (name < 0)
        return PPNotReplayed;
    ReadOver(pp, pos, plan);
    return PPEndRound(name);
}

int ReplaySet(VQPPVARS* pp, PPPOSITION& pos, const PPCommandPlan& plan) {
    const int target = PPResolveFound(plan.name, PPKindPlain);
    if (target < 0 || !PPLoopIndexAllowed(target, 0))
        return PPNotReplayed;
    int32_t value = 0;
    for (int k = 0; k < plan.count; ++k) {
        int32_t operand = plan.operand[k];
        if (plan.isName[k]) {
            // The first name is looked up as any name and must be a plain
            // one; the others as plain names.
            const int name = PPResolveFound(operand, k == 0 ? PPKindAny : PPKindPlain);
            if (name < 0)
                return PPNotReplayed;
            const PPNAME& entry = pp->names[name];
            if (entry.kind != PPKindPlain || entry.state != 1)
                return PPNotReplayed;
            operand = entry.value;
        }
        if (k == 0) {
            value = operand;
            continue;
        }
        const int64_t a = value;
        const int64_t b = operand;
        switch (plan.op[k]) {
        case '+':
            value = Wrap(a + b);
            break;
        case '-':
            value = Wrap(a - b);
            break;
        case '*':
            value = Wrap(a * b);
            break;
        default:
            if (b == 0 && a != 0)
                return PPNotReplayed; // the division's error, raised when read in full
            value = b == 0 ? 0 : Wrap(a / b);
            break;
        }
    }
    ReadOver(pp, pos, plan);
    PPSetNameValue(target, 1, value);
    return 0;
}

int ReplayCall(VQPPVARS* pp, PPPOSITION& pos, const PPCommandPlan& plan) {
    const int subroutine = PPResolveFound(plan.name, PPKindSubroutine);
    if (subroutine < 0 || pp->names[subroutine].state == 0 ||
        pp->names[subroutine].count != plan.count || pp->insertLevel >= VQPPMAXINSLEVEL)
        return PPNotReplayed;
    int arguments[PlanOperands];
    for (int k = 0; k < plan.count; ++k) {
        arguments[k] = PPResolveFound(plan.operand[k], PPKindAny);
        if (arguments[k] < 0)
            return PPNotReplayed;
    }
    ReadOver(pp, pos, plan);
    return PPEnterSubroutine(subroutine, arguments, plan.count);
}
int ReplayFor(VQPPVARS* pp, PPPOSITION& pos, const PPCommandPlan& plan) {
    const int index = PPResolveFound(plan.name, PPKindPlain);
    if (index < 0 || !PPLoopIndexAllowed(index, 0) || pp->loopLevel + 1 >= VQPPMAXLOOPLEVEL)
        return PPNotReplayed;
    ReadOver(pp, pos, plan);
    return PPStartForLoop(index, plan.operand, plan.count);
}

// A command holding the command of a name reads that name's value as a
// text inserted in a level of its own, and reads the outer command on from
// there.  Replayed only where every step of that would be taken as a plain
// character: the index a number of at least 0, the level's spare room free
// to take its digits, the countdown above everything read.
int NestedIndex(VQPPVARS* pp, const PPCommandPlan& plan, char* digits) {
    const int level = pp->insertLevel + 1;
    if (pp->lineCarry != 0 || level > VQPPMAXINSLEVEL || pp->insertOwned[level] != nullptr ||
        pp->insertSpare[level] == nullptr)
        return -1;
    const int index = PPResolveFound(plan.operand[0], PPKindAny);
    if (index < 0)
        return -1;
    const PPNAME& entry = pp->names[index];
    if (entry.kind != PPKindPlain || entry.state != 1 || entry.value < 0)
        return -1;
    const int count = Int64ToDecimal(entry.value, digits);
    if (pp->insertSpareRoom[level] <= count || pp->pumpCountdown <= plan.length + count)
        return -1;
    return count;
}

// Moves the reader over a nested command as reading it in full does: its
// characters, the inner command's value read at the level above, and the
// position where that inner command began.
void ReadOverNested(VQPPVARS* pp, PPPOSITION& pos, const PPCommandPlan& plan, const char* digits,
                    int count) {
    const int opening = pos.next - 1;
    const int inner = static_cast<int>(
        static_cast<const char*>(std::memchr(plan.bytes + 1, '[', plan.length - 1)) - plan.bytes);
    // The command, the level entered (its mark), the value read there and
    // the level left.
    char read[PlanLongest + 40];
    int n = plan.length - 1;
    std::memcpy(read, plan.bytes + 1, static_cast<size_t>(n));
    std::memcpy(read + n, " --> ", 5);
    n += 5;
    std::memcpy(read + n, digits, static_cast<size_t>(count));
    n += count;
    std::memcpy(read + n, " <-- ", 5);
    RecordAll(pp, read, n + 5);
    pp->pumpCountdown -= plan.length - 1 + count;
    pp->commandStart = pos;
    pp->commandStart.next = opening + inner + 1;
    pp->commandStart.current = '[';
    pos.next = opening + plan.length;
    pos.current = ']';
    pp->escapeState = 0;
    pp->insertStack[pp->insertLevel + 1] = pos;
}

int ReplayJoined(VQPPVARS* pp, PPPOSITION& pos, const PPCommandPlan& plan, char* result,
                 int* length) {
    char digits[24];
    const int count = NestedIndex(pp, plan, digits);
    if (count < 0 || plan.prefix + count > 30)
        return PPNotReplayed;
    char name[PPNameRoom + 24];
    std::memcpy(name, plan.bytes + 1, static_cast<size_t>(plan.prefix));
    std::memcpy(name + plan.prefix, digits, static_cast<size_t>(count) + 1);
    const int found = PPResolveFound(PPFirstEntry(name), PPKindAny);
    if (found < 0)
        return PPNotReplayed;
    const PPNAME& entry = pp->names[found];
    if (entry.kind != PPKindPlain || (entry.state == 1 && entry.value < 0))
        return PPNotReplayed;
    ReadOverNested(pp, pos, plan, digits, count);
    if (entry.state == 1) {
        char value[24];
        const int n = Int64ToDecimal(entry.value, value);
        return PPAppendResult(result, length, value, n);
    }
    if (entry.textLength <= 1)
        return 0;
    return PPAppendResult(result, length, entry.text, entry.textLength - 1);
}

int ReplayItem(VQPPVARS* pp, PPPOSITION& pos, const PPCommandPlan& plan, char* result,
               int* length) {
    const int set = PPResolveFound(plan.name, PPKindAny);
    if (set < 0 || pp->names[set].kind != PPKindDataSet)
        return PPNotReplayed;
    char digits[24];
    const int count = NestedIndex(pp, plan, digits);
    if (count < 0)
        return PPNotReplayed;
    const int item = pp->names[PPResolveFound(plan.operand[0], PPKindAny)].value;
    if (item < 1 || item > pp->names[set].count ||
        pp->itemArea[pp->names[set].value + item - 1].ppOn == 1)
        return PPNotReplayed;
    ReadOverNested(pp, pos, plan, digits, count);
    char text[PPTextRoom];
    if (PPDataSetItem(set, item, text, PPTextRoom) != 0)
        return -1;
    return PPAppendResult(result, length, text, static_cast<int>(std::strlen(text)));
}
} // namespace

void PPUseCommandCache(bool on) {
    Enabled = on;
}

int PPReplayCommand(char* result, int* length) {
    if (!Enabled)
        return PPNotReplayed;
    vqvars* vq = TheEngine();
    VQPPVARS* pp = static_cast<VQPPVARS*>(vq->ppState);
    PPPOSITION& pos = vq->ppReadPosition;
    // Blanks are passed over only while they are not kept.
    if (vq->abortFlag != 0 || pos.current != '[' || pp->escapeState != 0 || pos.keepBlanks != 0 ||
        pos.text == nullptr || pos.next < 1)
        return PPNotReplayed;
    const char* at = pos.text + pos.next - 1;
    if (*at != '[')
        return PPNotReplayed;
    const int room = pos.last - pos.next + 2;
    if (pp->commandPlans == nullptr) {
        pp->commandPlans =
            static_cast<PPCommandPlan*>(std::calloc(PlanSlots, sizeof(PPCommandPlan)));
        if (pp->commandPlans == nullptr)
            return PPNotReplayed;
    }
    const auto address = reinterpret_cast<uintptr_t>(at);
    PPCommandPlan& plan = pp->commandPlans[(address ^ (address >> 8)) & (PlanSlots - 1)];
    if (plan.at != at || plan.length == 0 || plan.length > room ||
        !SameBytes(at, plan.bytes, plan.length)) {
        if (!Build(plan, at, room))
            return PPNotReplayed;
    }
    // Read step by step, every character of the command would be taken by
    // the reader's short path only while the countdown stays above one.
    if (plan.kind == PlanNone || pp->pumpCountdown <= plan.length - 1)
        return PPNotReplayed;
    switch (plan.kind) {
    case PlanName:
        return ReplayName(pp, pos, plan, result, length);
    case PlanEnd:
        return ReplayEnd(pp, pos, plan);
    case PlanSet:
        return ReplaySet(pp, pos, plan);
    case PlanFor:
        return ReplayFor(pp, pos, plan);
    case PlanJoined:
        return ReplayJoined(pp, pos, plan, result, length);
    case PlanItem:
        return ReplayItem(pp, pos, plan, result, length);
    default:
        return ReplayCall(pp, pos, plan);
    }
}

void PPFreeCommandPlans() {
    VQPPVARS* pp = PPState();
    if (pp == nullptr)
        return;
    std::free(pp->commandPlans);
    pp->commandPlans = nullptr;
}
