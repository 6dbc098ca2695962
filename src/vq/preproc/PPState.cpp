// PPState: the preprocessor record's lifetime, the names table with its
// hashed index of case-folded names, and the item area of the data sets.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/FreshPages.h"
#include "vq/host/RunMessages.h"
#include "vq/preproc/PPInternal.h"
#include "core/WindowSystem.h"

PPFoldBytes PPFoldTable;

namespace {
constexpr int NameBlock = 512;  // entries committed at a time (about 70 KB)
constexpr int ItemBlock = 8192; // items committed at a time (320 KB)

PPFoldBytes& Fold = PPFoldTable;

// The room of the names table and of the folded names, kept from one run
// to the next in the process: a run that filled its pages leaves them to
// the next one, which would otherwise fault on every page again.  Entries
// are cleared as they are added.
struct NamesRoom {
    PPNAME* names;
    int capacity;
    char (*folded)[32];
} SpareNames;

void TakeSpareNames(VQPPVARS* pp) {
    if (SpareNames.names == nullptr)
        return;
    pp->names = SpareNames.names;
    pp->nameCapacity = SpareNames.capacity;
    pp->nameIndex.folded = SpareNames.folded;
    SpareNames = NamesRoom{};
}

// Keeps the run's names room for the next run, or frees it.
void ReleaseNames(VQPPVARS* pp) {
    if (SpareNames.names == nullptr && pp->nameIndex.folded != nullptr) {
        SpareNames = NamesRoom{pp->names, pp->nameCapacity, pp->nameIndex.folded};
    } else {
        VirtualFree(pp->names, 0, MEM_RELEASE);
        std::free(pp->nameIndex.folded);
    }
    pp->names = nullptr;
    pp->nameCapacity = 0;
    pp->nameIndex.folded = nullptr;
}

void FoldTableBuild() {
    if (Fold.ready)
        return;
    for (int c = 0; c < 256; ++c) {
        char one[2] = {static_cast<char>(c), 0};
        UpperInCodePage(one, 1);
        Fold.upper[c] = static_cast<unsigned char>(one[0]);
        Fold.alpha[c] = c != 0 && AlphaInCodePage(static_cast<unsigned char>(c));
        Fold.lead[c] = IsDBCSLeadByte(static_cast<BYTE>(c)) != 0;
    }
    Fold.ready = true;
}

bool Utf8Run() {
    const vqvars* vq = TheEngine();
    return vq != nullptr && vq->unicodeText != 0;
}

// Writes the folded form of a name; the names hold at most 30 characters.
int FoldName(const char* name, char* out) {
    const PPFoldBytes& fold = Fold;
    const bool utf8 = Utf8Run();
    int n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p && n < 31; ++p) {
        if (*p < 0x80 || (!utf8 && !fold.lead[*p])) {
            out[n++] = static_cast<char>(utf8 && *p >= 0x80 ? *p : fold.upper[*p]);
        } else if (!utf8) { // a double-byte character is kept whole
            out[n++] = static_cast<char>(*p);
            if (p[1] != 0 && n < 31)
                out[n++] = static_cast<char>(*++p);
        } else {
            out[n++] = static_cast<char>(*p);
        }
    }
    out[n] = '\0';
    return n;
}

unsigned HashName(const char* folded) {
    unsigned h = 2166136261u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(folded); *p; ++p)
        h = (h ^ *p) * 16777619u;
    return h;
}

// Folded names are short: compared here rather than through the C library.
bool SameFolded(const char* a, const char* b) {
    while (*a == *b) {
        if (*a == '\0')
            return true;
        ++a, ++b;
    }
    return false;
}

// The index of the first entry with this folded name, or -1.
int IndexFind(const VQPPVARS* pp, const char* folded) {
    if (pp->nameIndex.size == 0)
        return -1;
    const unsigned mask = static_cast<unsigned>(pp->nameIndex.size - 1);
    for (unsigned slot = HashName(folded) & mask;; slot = (slot + 1) & mask) {
        const int entry = pp->nameIndex.slots[slot];
        if (entry == 0)
            return -1;
        if (SameFolded(pp->nameIndex.folded[entry - 1], folded))
            return entry - 1;
    }
}

void IndexPut(VQPPVARS* pp, const char* folded, int index) {
    const unsigned mask = static_cast<unsigned>(pp->nameIndex.size - 1);
    unsigned slot = HashName(folded) & mask;
    while (pp->nameIndex.slots[slot] != 0)
        slot = (slot + 1) & mask;
    pp->nameIndex.slots[slot] = index + 1;
}

// Keeps the index at most half full; false when memory is short.
bool IndexRoomFor(VQPPVARS* pp, int names) {
    if (pp->nameIndex.size >= names * 2)
        return true;
    int size = pp->nameIndex.size == 0 ? 256 : pp->nameIndex.size;
    while (size < names * 2)
        size *= 2;
    int* slots = static_cast<int*>(std::calloc(static_cast<size_t>(size), sizeof(int)));
    if (slots == nullptr)
        return false;
    PPFreeCommandPlans();
    std::free(pp->nameIndex.slots);
    pp->nameIndex.slots = slots;
    pp->nameIndex.size = size;
    // Earlier entries go in first, so that a name held twice finds its first.
    for (int i = 0; i < pp->nameCount; ++i) {
        if (IndexFind(pp, pp->nameIndex.folded[i]) < 0)
            IndexPut(pp, pp->nameIndex.folded[i], i);
    }
    return true;
}

// The lookup rules shared by PPFindName and PPFindOrAddName, for a name
// whose first entry (or -1) is known.
int Resolve(const char* name, int kind, int found) {
    if (found < 0) {
        if (kind == PPKindAny)
            return PPFail(VqExpectedPpIndexNameNot, name);
        return PPAddName(name, kind);
    }
    const int resolved = PPResolveFound(found, kind);
    if (resolved >= 0)
        return resolved;
    return PPFail(VqPpIndexCannotUsedDifferent, name);
}

// The first entry holding the name, or -1.
int FirstEntry(const char* name) {
    char folded[32];
    FoldName(name, folded);
    return IndexFind(PPState(), folded);
}

int LookUp(const char* name, int kind) {
    return Resolve(name, kind, FirstEntry(name));
}

bool MemoLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A character the reader's short path takes as it stands and that ends a
// name: printable ASCII other than the blank, the backquote, "[" and the
// letters and digits.
bool MemoEnd(char c) {
    return c > ' ' && c < 0x7F && c != '`' && c != '[' && !MemoLetterOrDigit(c);
}

// By the name's address: the names of a stretch of text as long as the memo
// each have a slot of their own.
PPNameMemo& MemoSlot(VQPPVARS* pp, const char* at) {
    return pp->nameMemo[reinterpret_cast<uintptr_t>(at) & (PPNameMemoSlots - 1)];
}

// Short texts are compared and copied here rather than through the C library.
bool SameBytes(const char* a, const char* b, int n) {
    for (int k = 0; k < n; ++k)
        if (a[k] != b[k])
            return false;
    return true;
}

// Reads the name at the reading position again from its memo, with every
// effect of reading it character by character; its first entry, or -1
// when the memo does not hold the name as it stands here.
int MemoRead(vqvars* vq, VQPPVARS* pp, char* name) {
    PPPOSITION& pos = vq->ppReadPosition;
    if (pos.next < 1 || pp->escapeState != 0 || vq->abortFlag != 0)
        return -1;
    const char* at = pos.text + pos.next - 1;
    const PPNameMemo& memo = MemoSlot(pp, at);
    const int length = memo.length;
    if (memo.at != at || length == 0 || *at != pos.current || pos.next - 1 + length > pos.last ||
        pp->pumpCountdown <= length || !SameBytes(at, memo.bytes, length + 1))
        return -1;
    name[0] = at[0];
    for (int k = 1; k <= length; ++k) {
        name[k] = at[k];
        PPRecordRecent(pp, at[k]);
    }
    name[length] = '\0';
    pp->pumpCountdown -= length;
    pos.next += length;
    pos.current = at[length];
    return memo.found;
}

// Keeps a name just read in the memo when it was read in one piece from
// its text: plain letters and digits ended by a character of the short path.
void MemoKeep(VQPPVARS* pp, const PPPOSITION& pos, const char* text, int startNext,
              const char* name, int found) {
    const int length = static_cast<int>(std::strlen(name));
    if (found < 0 || length == 0 || length > PPNameMemoLongest || pos.text != text ||
        pos.next - startNext != length || pp->escapeState != 0 || !MemoEnd(pos.current))
        return;
    const char* at = text + startNext - 1;
    if (!SameBytes(at, name, length) || at[length] != pos.current)
        return;
    for (int k = 0; k < length; ++k)
        if (!MemoLetterOrDigit(name[k]))
            return;
    PPNameMemo& memo = MemoSlot(pp, at);
    memo.at = at;
    memo.length = length;
    memo.found = found;
    std::memcpy(memo.bytes, at, length + 1);
}
} // namespace

bool PPSameText(const char* a, const char* b) {
    return PPCompareTexts(a, b) == 0;
}

int PPCompareTexts(const char* a, const char* b) {
    if (Utf8Run()) {
        const int la = MultiByteToWideChar(CP_UTF8, 0, a, -1, nullptr, 0);
        const int lb = MultiByteToWideChar(CP_UTF8, 0, b, -1, nullptr, 0);
        wchar_t* wa = static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * (la + lb + 2)));
        if (wa == nullptr)
            return std::strcmp(a, b);
        wchar_t* wb = wa + la + 1;
        MultiByteToWideChar(CP_UTF8, 0, a, -1, wa, la + 1);
        MultiByteToWideChar(CP_UTF8, 0, b, -1, wb, lb + 1);
        const int r = CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, wa, -1, wb, -1);
        std::free(wa);
        return r - CSTR_EQUAL;
    }
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, -1, b, -1) - CSTR_EQUAL;
}

int PPAllocateState() {
    vqvars* vq = TheEngine();
    if (vq == nullptr)
        return -1;
    if (vq->ppState != nullptr)
        return 0;
    FoldTableBuild();
    std::memset(&vq->ppReadPosition, 0, sizeof vq->ppReadPosition);
    const char* path = TheGlobal->ScriptPath;
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '\\');
    vq->ppReadPosition.ppOn =
        dot != nullptr && (slash == nullptr || dot > slash) && lstrcmpiA(dot, ".stpn") == 0 ? 0 : 1;
    // Large, and a usual script touches a small part of it.
    auto* pp = static_cast<VQPPVARS*>(TakeFreshPages(sizeof(VQPPVARS)));
    if (pp == nullptr)
        return PPFail(VqUnableAllocateResourceCloseAll, "VQPPVARS");
    pp->loopLevel = -1;
    pp->insertLevel = -1;
    pp->pushLevel = -1;
    pp->dataSetSeparator = ',';
    std::memcpy(pp->choiceDigits, "01", 3);
    vq->ppState = pp;
    return 0;
}

int PPAddName(const char* name, int kind) {
    VQPPVARS* pp = PPState();
    if (pp->nameCount >= VQPPMAXINDEXES)
        return PPFail(VqRunHasExceededFollowingLimit, "VQPPMAXINDEXES");
    const int index = pp->nameCount;
    if (pp->names == nullptr)
        TakeSpareNames(pp);
    if (index >= pp->nameCapacity) {
        // The table's whole room is reserved with the first name and
        // committed a block at a time: entries never move, so growing the
        // table copies nothing, and committed memory comes zeroed.
        if (pp->names == nullptr) {
            void* room = VirtualAlloc(nullptr, static_cast<SIZE_T>(VQPPMAXINDEXES) * sizeof(PPNAME),
                                      MEM_RESERVE, PAGE_NOACCESS);
            if (room == nullptr)
                return PPFail(VqUnableAllocateResourceCloseAll, "PPAddName1");
            pp->names = static_cast<PPNAME*>(room);
            pp->nameIndex.folded =
                static_cast<char(*)[32]>(std::calloc(VQPPMAXINDEXES, sizeof *pp->nameIndex.folded));
            if (pp->nameIndex.folded == nullptr) {
                VirtualFree(room, 0, MEM_RELEASE);
                pp->names = nullptr;
                return PPFail(VqUnableAllocateResourceCloseAll, "PPAddName1");
            }
        }
        int capacity = pp->nameCapacity + NameBlock;
        if (capacity > VQPPMAXINDEXES)
            capacity = VQPPMAXINDEXES;
        if (VirtualAlloc(pp->names + pp->nameCapacity,
                         static_cast<SIZE_T>(capacity - pp->nameCapacity) * sizeof(PPNAME),
                         MEM_COMMIT, PAGE_READWRITE) == nullptr)
            return PPFail(VqUnableAllocateResourceCloseAll,
                          pp->nameCapacity == 0 ? "PPAddName1" : "PPAddName2");
        pp->nameCapacity = capacity;
    }
    if (!IndexRoomFor(pp, index + 1))
        return PPFail(VqUnableAllocateResourceCloseAll, "PPAddName2");
    PPNAME& entry = pp->names[index];
    std::memset(&entry, 0, sizeof entry);
    entry.text = entry.shortText;
    lstrcpynA(entry.name, name, PPNameRoom);
    entry.kind = kind;
    char* folded = pp->nameIndex.folded[index];
    FoldName(entry.name, folded);
    pp->nameCount = index + 1;
    if (IndexFind(pp, folded) < 0)
        IndexPut(pp, folded, index);
    return index;
}

int PPFindName(const char* name, int kind) {
    if (std::strlen(name) > 30)
        return PPFail(VqExpectedPpIndexNameNot317, name);
    return LookUp(name, kind);
}

int PPFindOrAddName(int kind) {
    vqvars* vq = TheEngine();
    VQPPVARS* pp = PPState();
    PPPOSITION& pos = vq->ppReadPosition;
    char name[40];
    const int remembered = MemoRead(vq, pp, name);
    if (remembered >= 0)
        return Resolve(name, kind, remembered);
    const char* text = pos.text;
    const int startNext = pos.next;
    if (PPReadNameText(kind, name) != 0)
        return -1;
    int found = FirstEntry(name);
    const int result = Resolve(name, kind, found);
    if (found < 0 && result >= 0 && kind != PPKindAny)
        found = FirstEntry(name); // just added
    if (result >= 0)
        MemoKeep(pp, pos, text, startNext, name, found);
    return result;
}

int PPFirstEntry(const char* name) {
    return FirstEntry(name);
}

int PPLookUpName(const char* name, int kind) {
    return LookUp(name, kind);
}

int PPReadNameText(int kind, char* name) {
    vqvars* vq = TheEngine();
    VQPPVARS* pp = PPState();
    PPPOSITION& pos = vq->ppReadPosition;
    while (pos.current == '[' && pp->escapeState == 0) {
        if (PPNestedCommand(0, 0) != 0 || vq->abortFlag)
            return -1;
    }
    int n = 0;
    const char first = pos.current;
    bool digits = false;
    if (PPIsLetter(first) && pp->escapeState == 0) {
    } else if (kind == PPKindDataSet && first >= '1' && first <= '9') {
        digits = true;
    } else {
        return PPFailChar(VqExpectedPpIndexNameNot316);
    }
    for (;;) {
        const char c = pos.current;
        if (c == '[' && pp->escapeState == 0) {
            if (PPNestedCommand(0, 0) != 0 || vq->abortFlag)
                return -1;
            continue;
        }
        const bool takes = digits ? PPIsDigit(c) : (PPIsLetter(c) || PPIsDigit(c));
        if (!takes)
            break;
        if (n == 30) {
            name[n] = '\0';
            return PPFail(VqExpectedPpIndexNameNot317, name);
        }
        name[n++] = c;
        if (PPStep(0) < 0)
            return -1;
    }
    name[n] = '\0';
    return 0;
}

int PPGetNameState(int index) {
    const PPNAME* entry = PPNameEntry(index);
    return entry == nullptr ? -1 : entry->state;
}

int PPGetNameValue(int index) {
    const PPNAME* entry = PPNameEntry(index);
    if (entry == nullptr)
        return -1;
    if (entry->state == 0) {
        PPRaiseError(VqPpIndexCannotUsedIf, entry->name);
        return 0;
    }
    return entry->value;
}

int PPSetNameValue(int index, int state, int value) {
    PPNAME* entry = PPNameEntry(index);
    if (entry == nullptr)
        return -1;
    if (state == 0) {
        entry->state = 0;
        entry->value = 0;
        entry->textLength = 0;
        entry->text[0] = '\0';
        return index;
    }
    entry->state = state;
    entry->value = value;
    entry->textLength = Int64ToDecimal(value, entry->text) + 1;
    return index;
}

int PPSetNameText(int index, const char* text) {
    PPNAME* entry = PPNameEntry(index);
    if (entry == nullptr)
        return -1;
    const size_t length = std::strlen(text);
    if (length >= PPShortTextRoom && entry->text == entry->shortText) {
        // A long text gets a room of its own, kept for the rest of the run.
        auto* room = static_cast<char*>(std::malloc(PPTextRoom));
        if (room == nullptr) {
            PPRaiseError(VqUnableAllocateResourceCloseAll, "VQPPVARS");
            return -1;
        }
        entry->text = room;
    }
    const size_t kept = std::min<size_t>(length, PPTextRoom - 1);
    std::memcpy(entry->text, text, kept);
    entry->text[kept] = '\0';
    entry->textLength = static_cast<int>(kept) + 1;
    int value = 0;
    if (entry->text[0] != '\0' && PPParseInteger(entry->text, &value) == 0) {
        entry->value = value;
        entry->state = 1;
    } else {
        entry->value = 0;
        entry->state = 0;
    }
    return index;
}

int PPReserveItems() {
    VQPPVARS* pp = PPState();
    if (pp->itemArea != nullptr)
        return 0;
    void* area = VirtualAlloc(nullptr, static_cast<SIZE_T>(VQPPMAXDSITEMS) * sizeof(PPPOSITION),
                              MEM_RESERVE, PAGE_NOACCESS);
    if (area == nullptr)
        return PPFail(VqUnableAllocateResourceCloseAll, "Data set items");
    pp->itemArea = static_cast<PPPOSITION*>(area);
    pp->itemsCommitted = 0;
    return 0;
}

PPPOSITION* PPNewItem() {
    VQPPVARS* pp = PPState();
    if (pp->itemCount >= VQPPMAXDSITEMS) {
        PPRaiseError(VqRunHasExceededFollowingLimit, "VQPPMAXDSITEMS");
        return nullptr;
    }
    if (pp->itemArea == nullptr && PPReserveItems() != 0)
        return nullptr;
    if (pp->itemCount >= pp->itemsCommitted) {
        // Items are committed in blocks; the reserved room keeps every
        // item's address stable for the whole run.
        int block = VQPPMAXDSITEMS - pp->itemsCommitted;
        if (block > ItemBlock)
            block = ItemBlock;
        if (VirtualAlloc(pp->itemArea + pp->itemsCommitted,
                         static_cast<SIZE_T>(block) * sizeof(PPPOSITION), MEM_COMMIT,
                         PAGE_READWRITE) == nullptr) {
            PPRaiseError(VqUnableAllocateResourceCloseAll, "Data set item");
            return nullptr;
        }
        pp->itemsCommitted += block;
    }
    PPPOSITION* item = &pp->itemArea[pp->itemCount++];
    std::memset(item, 0, sizeof *item);
    return item;
}

void PPKeepCurrentText() {
    VQPPVARS* pp = PPState();
    const PPPOSITION& pos = PPPos();
    for (int level = pp->insertLevel; level >= 1; --level) {
        if (pp->insertOwned[level] != nullptr && pp->insertOwned[level] == pos.text) {
            if (pp->keptCount == pp->keptRoom) {
                const int room = pp->keptRoom == 0 ? 16 : pp->keptRoom * 2;
                auto** kept =
                    static_cast<char**>(std::realloc(pp->keptTexts, sizeof(char*) * room));
                if (kept == nullptr)
                    return;
                pp->keptTexts = kept;
                pp->keptRoom = room;
            }
            pp->keptTexts[pp->keptCount++] = pp->insertOwned[level];
            pp->insertOwned[level] = nullptr;
            return;
        }
    }
}

void PPCloseDown() {
    vqvars* vq = TheEngine();
    if (vq == nullptr || vq->ppState == nullptr)
        return;
    VQPPVARS* pp = static_cast<VQPPVARS*>(vq->ppState);
    if (pp->itemArea != nullptr) {
        if (!VirtualFree(pp->itemArea, 0, MEM_RELEASE))
            EngineSystemErrorBox(vq, 0, "Free table column details storage");
        pp->itemArea = nullptr;
        pp->itemCount = 0;
    }
    for (int i = 1; i <= pp->scriptCount; ++i) {
        if (pp->scripts[i].length > 0 || pp->scripts[i].text != nullptr)
            std::free(pp->scripts[i].text);
        pp->scripts[i].text = nullptr;
    }
    for (; pp->loopLevel >= 0; --pp->loopLevel) {
        std::free(pp->loopStack[pp->loopLevel].values);
        pp->loopStack[pp->loopLevel].values = nullptr;
    }
    for (; pp->pushLevel >= 0; --pp->pushLevel) {
        std::free(pp->pushStack[pp->pushLevel]);
        pp->pushStack[pp->pushLevel] = nullptr;
    }
    // The table loops are closed above; then the files they read.
    PPDbCloseAll();
    if (pp->names != nullptr) {
        for (int i = 0; i < pp->nameCount; ++i)
            if (pp->names[i].text != pp->names[i].shortText)
                std::free(pp->names[i].text);
        ReleaseNames(pp);
    }
    PPFreeCommandPlans();
    std::free(pp->nameIndex.slots);
    std::free(pp->nameIndex.folded);
    for (char*& text : pp->insertOwned) {
        std::free(text);
        text = nullptr;
    }
    for (char*& text : pp->insertSpare) {
        std::free(text);
        text = nullptr;
    }
    for (int i = 0; i < pp->keptCount; ++i)
        std::free(pp->keptTexts[i]);
    std::free(pp->keptTexts);
    GiveBackFreshPages(pp);
    vq->ppState = nullptr;
}
