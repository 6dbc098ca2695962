// The table and variable directories of a compile: entries in reserved
// regions committed in steps (so that they never move), name indexes beside
// them, the last-table cache, cross-reference records, and the place of a
// new variable in the data record.
#include "vq/compiler/Directories.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "core/Messages.h"
#include "vq/compiler/Compiler.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"
#include "vq/host/WorkFileStore.h"
#include "vq/preproc/Preprocessor.h"
#include "core/WindowSystem.h"

// Keeps tables and variables as entries numbered from 1 and finds them by folded name. An add in
// rttabf or rtvarf checks the limit, commits memory, stores the entry, raises the count and only
// then indexes the name; a look-up goes from folded name through NameIndex to a number, and from
// there to the entry. Successful look-ups may also leave a cross-reference record.
// AllocateDataSpace takes bits or words from the record or the temporary cursor and passes single,
// multi and text variables on to rtvarf. Counts, cursors, regions and indexes all live in the
// shared COMRTI, so that must be set up first.
NameIndex::NameIndex(int capacity) {
    // The slots start small and double as names come (Set): a compile of a
    // few names should not clear, and so touch, the room of the largest.
    constexpr uint32_t FirstSlots = 1024;
    // The size must be a power of two, because hash & mask_ stands in for a modulo. A capacity of
    // 100 gives 256 slots; 32000 starts at 1024.
    uint32_t size = 1;
    while (size < std::min(static_cast<uint32_t>(capacity) * 2, FirstSlots))
        size <<= 1;
    slots_.assign(size, 0);
    hashes_.assign(size, 0);
    entries_.reserve(static_cast<size_t>(capacity));
    mask_ = size - 1;
}

namespace {
uint32_t HashOf(const char* key, int length) {
    uint32_t h = 2166136261u; // FNV-1a
    for (int i = 0; i < length; ++i)
        h = (h ^ static_cast<unsigned char>(key[i])) * 16777619u;
    return h;
}
} // namespace

// The slot that holds the key, or the empty slot where it would go.
int NameIndex::Slot(const char* key, int length, uint32_t hash) const {
    // Linear probing, wrapping at the end of the array. The loop has no other exit than a match or
    // an empty slot; it ends because Set keeps at least half of the slots empty.
    for (uint32_t i = hash & mask_;; i = (i + 1) & mask_) {
        const int32_t at = slots_[i];
        if (at == 0)
            return static_cast<int>(i);
        const Entry& e = entries_[static_cast<size_t>(at - 1)];
        // The stored hash is compared first, so the key bytes are read only for a likely match.
        // Equal lengths are needed too, since keys carry no terminator.
        if (hashes_[i] == hash && e.length == length && std::memcmp(e.key, key, length) == 0)
            return static_cast<int>(i);
    }
}

int NameIndex::Find(const char* key, int length) const {
    const int at = slots_[static_cast<size_t>(Slot(key, length, HashOf(key, length)))];
    return at == 0 ? 0 : entries_[static_cast<size_t>(at - 1)].value;
}

// Keys are cut to the 32 bytes an Entry holds. A key already present only gets the new value; its
// entry and slot stay where they are.
void NameIndex::Set(const char* key, int length, int value) {
    if (length > 32)
        length = 32;
    const uint32_t hash = HashOf(key, length);
    const int slot = Slot(key, length, hash);
    if (slots_[static_cast<size_t>(slot)] != 0) {
        entries_[static_cast<size_t>(slots_[static_cast<size_t>(slot)] - 1)].value = value;
        return;
    }
    Entry e{};
    std::memcpy(e.key, key, static_cast<size_t>(length));
    e.length = length;
    e.value = value;
    int32_t index;
    // Entries given up by Erase are used again first, so entries_ grows only when no freed one is
    // left.
    if (!freeEntries_.empty()) {
        index = freeEntries_.back();
        freeEntries_.pop_back();
        entries_[static_cast<size_t>(index)] = e;
    } else {
        index = static_cast<int32_t>(entries_.size());
        entries_.push_back(e);
    }
    // Stored plus one, because 0 marks an empty slot.
    slots_[static_cast<size_t>(slot)] = index + 1;
    hashes_[static_cast<size_t>(slot)] = hash;
    // With 1024 slots the 513th entry brings the doubling to 2048. The new key is already in its
    // slot and moves along with the others.
    if (entries_.size() * 2 > slots_.size()) {
        // Past the room taken at the start: double, so probes stay short.
        std::vector<int32_t> old(slots_);
        std::vector<uint32_t> oldHashes(hashes_);
        mask_ = static_cast<uint32_t>(slots_.size() * 2 - 1);
        slots_.assign(slots_.size() * 2, 0);
        hashes_.assign(slots_.size(), 0);
        // The stored hashes give the new home slots without reading the keys. The keys are known
        // to differ, so the first empty slot will do.
        for (size_t i = 0; i < old.size(); ++i)
            if (old[i] != 0)
                for (uint32_t j = oldHashes[i] & mask_;; j = (j + 1) & mask_)
                    if (slots_[j] == 0) {
                        slots_[j] = old[i];
                        hashes_[j] = oldHashes[i];
                        break;
                    }
    }
}

void NameIndex::Erase(const char* key, int length) {
    if (length > 32)
        length = 32;
    // No deleted marker is left behind: Slot stops at the first empty slot, so a bare hole would
    // cut off the keys that had probed past it.
    uint32_t hole = static_cast<uint32_t>(Slot(key, length, HashOf(key, length)));
    if (slots_[hole] == 0)
        return;
    freeEntries_.push_back(slots_[hole] - 1);
    slots_[hole] = 0;
    // Moves later members of the run back over the hole, so that every key
    // stays reachable from its home slot.
    for (uint32_t i = (hole + 1) & mask_; slots_[i] != 0; i = (i + 1) & mask_) {
        const uint32_t home = hashes_[i] & mask_;
        // A member may move only if its home slot is not between the hole and itself, or it would
        // land before its home and be lost to Slot. With the hole at 5, a key at 7 with home 6
        // stays, while one with home 5 moves. The second form is for a run that wraps past the
        // end: hole 1022, member at 1, home 1022 moves, home 1023 stays.
        const bool movable = hole <= i ? (home <= hole || home > i) : (home <= hole && home > i);
        if (!movable)
            continue;
        slots_[hole] = slots_[i];
        hashes_[hole] = hashes_[i];
        slots_[i] = 0;
        hole = i;
    }
}

void NameIndex::Clear() {
    if (entries_.empty())
        return;
    // Emptying slots_ is enough: a hash is read only where its slot is in use.
    std::fill(slots_.begin(), slots_.end(), 0);
    entries_.clear();
    freeEntries_.clear();
}

CompilerIndexes* NewCompilerIndexes() {
    return new CompilerIndexes;
}

void DeleteCompilerIndexes(CompilerIndexes* indexes) {
    delete indexes;
}

namespace {
constexpr int TableCommitStep = 128;
constexpr int VarCommitStep = 64;

// Upper case in the active code page, as the statement reader folds.
const unsigned char* FoldTable() {
    static unsigned char table[256];
    static bool built = false;
    // Built at the first call and kept, so every later key is folded alike. Byte 0 maps to itself
    // and is left out of the conversion.
    if (!built) {
        for (int i = 0; i < 256; ++i)
            table[i] = static_cast<unsigned char>(i);
        UpperInCodePage(reinterpret_cast<char*>(table + 1), 255);
        built = true;
    }
    return table;
}

// A folded key in a buffer of 32 bytes; its length.
int Folded(const char* text, int length, char* out) {
    const unsigned char* fold = FoldTable();
    if (length > 32)
        length = 32;
    for (int i = 0; i < length; ++i)
        out[i] = static_cast<char>(fold[static_cast<unsigned char>(text[i])]);
    return length;
}

// Variable names count for at most 31 bytes and end earlier at a zero byte. The key has no
// terminator, so callers must keep the length returned.
int VarKey(const char* name, char* out) {
    return Folded(name, static_cast<int>(strnlen(name, 31)), out);
}

// Without an engine the compile counts as running.
bool Stopped() {
    const vqvars* vq = TheEngine();
    return vq != nullptr && vq->abortFlag != AbortNone;
}

// Appends one record: the kind (1 for a variable, 2 for a table) and the number as 16-bit words,
// then the script line count less one. The position moves on only after both writes.
void CrossReference(int kind, int number) {
    COMRTI* c = Comrti();
    if (!c->run.crossReference || c->crossRefOff)
        return;
    const int16_t words[2] = {static_cast<int16_t>(kind), static_cast<int16_t>(number)};
    int next = 0;
    flputwa(TheGlobal, UnitCrossRef, c->crossRefPosition, words, 2, &next);
    flputi(TheGlobal, UnitCrossRef, next, c->scriptLineCount - 1, &next);
    c->crossRefPosition = next;
}

// Commits room for one more entry of size bytes; false when it fails.
bool CommitFor(unsigned char* region, int* committed, int needed, int step, int bytes) {
    if (needed <= *committed)
        return true;
    // Commits a single step, which is enough because entries are added one at a time: with 128
    // committed, entry 129 takes the region to 256. After a failure the committed count is
    // unchanged.
    const int upTo = *committed + step;
    if (VirtualAlloc(region + static_cast<size_t>(*committed) * bytes,
                     static_cast<size_t>(upTo - *committed) * bytes, MEM_COMMIT,
                     PAGE_READWRITE) == nullptr)
        return false;
    *committed = upTo;
    return true;
}

int FindTableNumber(const char* name) {
    COMRTI* c = Comrti();
    // The cache compares the 8 bytes unfolded, so another spelling of the same name falls through
    // to the index and still finds its table.
    if (c->currentTable > 0 && std::memcmp(c->lastTableName, name, 8) == 0)
        return c->currentTable;
    char key[32];
    const int number = c->indexes->tables.Find(key, Folded(name, 8, key));
    if (number == 0) {
        std::memset(c->lastTableName, 0, 8);
        return 0;
    }
    // Only the name is cached here. The caller must store the returned number in currentTable, or
    // the next hit would pair this name with another table.
    std::memcpy(c->lastTableName, name, 8);
    return number;
}

// The first variable of the name after the one given up, by a scan: only a
// renamed variable that shared its name with a later one comes here.
int NextOfName(const char* key, int length, int after) {
    for (int n = after + 1; n <= VariableCount(); ++n) {
        char other[32];
        if (VarKey(VariableAt(n)->name, other) == length && std::memcmp(other, key, length) == 0)
            return n;
    }
    return 0;
}

// Keeps the lowest number for a name. If the index holds 7 and variable 5 takes the same name, 5
// replaces it; a later variable 9 changes nothing.
void IndexVariable(int number, const char* name) {
    char key[32];
    const int length = VarKey(name, key);
    NameIndex& index = Comrti()->indexes->variables;
    const int first = index.Find(key, length);
    if (first == 0 || first > number)
        index.Set(key, length, number);
}

// If 3 and 7 share a name, the index holds 3: giving up 7 changes nothing, giving up 3 hands the
// name to 7. The name is erased only when no later variable has it.
void UnindexVariable(int number, const char* name) {
    char key[32];
    const int length = VarKey(name, key);
    NameIndex& index = Comrti()->indexes->variables;
    if (index.Find(key, length) != number)
        return;
    const int next = NextOfName(key, length, number);
    if (next == 0)
        index.Erase(key, length);
    else
        index.Set(key, length, next);
}
} // namespace

unsigned char FoldLetter(unsigned char c) {
    return FoldTable()[c];
}

int TableCount() {
    const COMRTI* c = Comrti();
    return c->tablesBefore + c->tablesInStage;
}

int VariableCount() {
    const COMRTI* c = Comrti();
    return c->dataVariables + c->otherVariables;
}

// Numbers start at 1 and are not checked here: the caller must pass one whose entry is already
// committed.
TableEntry* TableAt(int number) {
    return reinterpret_cast<TableEntry*>(Comrti()->tableRegion) + (number - 1);
}

VarEntry* VariableAt(int number) {
    return reinterpret_cast<VarEntry*>(Comrti()->varRegion) + (number - 1);
}

// Type 2 with a of 0 or less adds a table and returns 0, or -1 when there is no room. Otherwise
// the table is looked up by name: type 1 reads the stored entry, other types overwrite it, and the
// result is 1 if found, 0 if not. A negative a suppresses the cross-reference.
int rttabf(int type, TableEntry* entry, int a) {
    COMRTI* c = Comrti();
    int result = 0;
    if (type == 2 && a <= 0) {
        const int number = TableCount() + 1;
        if (number > MaxTables) {
            ReportCompileMessage(107);
            return -1;
        }
        if (!CommitFor(c->tableRegion, &c->tablesCommitted, number, TableCommitStep,
                       TableEntryBytes)) {
            ShowMessageText(EngineOwner(TheEngine()), MsgOutOfMemory, "rttabf",
                            MB_OK | MB_ICONSTOP);
            ReportCompileMessage(107);
            return -1;
        }
        *TableAt(number) = *entry;
        ++c->tablesInStage;
        char key[32];
        const int length = Folded(entry->name, 8, key);
        // A name already indexed keeps its first number, so the index goes on giving the earliest
        // table.
        if (c->indexes->tables.Find(key, length) == 0)
            c->indexes->tables.Set(key, length, number);
        // The new table becomes the current one even when an earlier one holds its name in the
        // index; until the cache changes, the same 8 bytes lead here.
        c->currentTable = number;
        std::memcpy(c->lastTableName, entry->name, 8);
    } else {
        const int number = FindTableNumber(entry->name);
        c->currentTable = number;
        if (number > 0) {
            if (type == 1)
                *entry = *TableAt(number);
            else
                *TableAt(number) = *entry;
            result = 1;
        }
    }
    if (a >= 0 && c->currentTable > 0)
        CrossReference(2, c->currentTable);
    return result;
}

// Returns the number, 0 when the name is unknown, or -1 after an abort. The entry is cleared
// before the name is read, so name must not point into it.
int FindVariable(const char* name, VarEntry* entry) {
    if (Stopped())
        return -1;
    COMRTI* c = Comrti();
    std::memset(entry, 0, sizeof *entry);
    char key[32];
    const int number = c->indexes->variables.Find(key, VarKey(name, key));
    if (number == 0)
        return 0;
    VarEntry* stored = VariableAt(number);
    // Set before the copy, so that the caller's entry shows the variable as used too.
    stored->used = 1;
    *entry = *stored;
    entry->number = static_cast<int16_t>(number);
    CrossReference(1, number);
    return number;
}

// An entry with no number is added and receives its number; one with a number replaces the stored
// entry. Success returns 0, not the number, which is left in entry->number.
int rtvarf(VarEntry* entry, int a) {
    if (Stopped())
        return -1;
    COMRTI* c = Comrti();
    int number = entry->number;
    if (number <= 0) {
        number = VariableCount() + 1;
        if (number > MaxVariables) {
            ReportCompileMessage(104);
            return -1;
        }
        // Room is committed before any count is raised, so a failure leaves the directory as it
        // was.
        if (!CommitFor(c->varRegion, &c->varsCommitted, number, VarCommitStep, VarEntryBytes)) {
            ShowMessageText(EngineOwner(TheEngine()), MsgOutOfMemory, "rtvarf",
                            MB_OK | MB_ICONSTOP);
            ReportCompileMessage(104);
            return -1;
        }
        if (entry->storageClass < 1 && c->stageKind == 1)
            ++c->dataVariables;
        else
            ++c->otherVariables;
        entry->number = static_cast<int16_t>(number);
        *VariableAt(number) = *entry;
        IndexVariable(number, entry->name);
    } else {
        VarEntry* stored = VariableAt(number);
        char was[32], now[32];
        const int wasLength = VarKey(stored->name, was);
        const int nowLength = VarKey(entry->name, now);
        // A rename must be reindexed before the stored entry is overwritten, because the old name
        // is read from there. Names that differ only in case fold to the same key and need no
        // change.
        if (wasLength != nowLength || std::memcmp(was, now, wasLength) != 0) {
            UnindexVariable(number, stored->name);
            IndexVariable(number, entry->name);
        }
        *stored = *entry;
    }
    if (a > 0) {
        VariableAt(number)->used = 1;
        CrossReference(1, number);
    }
    return 0;
}

// Only the highest number can go, so that the numbers stay without gaps; any other is ignored. The
// test on storage class and stage kind mirrors the one in rtvarf, so that the same count goes
// down.
void DropNewestVariable(int number) {
    COMRTI* c = Comrti();
    if (number < 1 || number != VariableCount())
        return;
    VarEntry* entry = VariableAt(number);
    UnindexVariable(number, entry->name);
    if (entry->storageClass < 1 && c->stageKind == 1 && c->dataVariables > 0)
        --c->dataVariables;
    else if (c->otherVariables > 0)
        --c->otherVariables;
    std::memset(entry, 0, sizeof *entry);
}

// The entries and their committed memory stay; rtvarf overwrites each place whole when its number
// is given out again.
void ClearVariableDirectory() {
    COMRTI* c = Comrti();
    c->dataVariables = 0;
    c->otherVariables = 0;
    c->indexes->variables.Clear();
}

namespace {
// The GLOBAL texts a new single- or multi-coded variable takes: FL, V and H
// when their item counts match its codes, the titles always.  Texts it is
// given afterwards replace them.
void TakeGlobalTexts(VarEntry* v) {
    const COMRTI* c = Comrti();
    const int* global = c->globalVarTexts; // FL, V, H, VT, HT, BT, FT, IT
    const int* items = c->globalVarCounts; // of FL, V and H
    constexpr int FL = 6, V = 0, H = 1;    // the entry's text order: V H VT HT BT FT FL
    if (global[0] != 0 && items[0] == v->count)
        v->texts[FL] = global[0];
    if (global[1] != 0 && items[1] == v->count)
        v->texts[V] = global[1];
    if (global[2] != 0 && items[2] == v->count)
        v->texts[H] = global[2];
    // The two orders differ by one here: VT, HT, BT and FT are 3 to 6 in the GLOBAL list and 2 to
    // 5 in the entry.
    for (int k = 3; k <= 6; ++k) // VT, HT, BT, FT
        if (global[k] != 0)
            v->texts[k - 1] = global[k];
}
} // namespace

// Works on copies of the cursor, which are stored back only once the checks have passed; a refused
// variable takes no space. The position and width in definedVariable may have changed by then.
void AllocateDataSpace(int type, int n) {
    COMRTI* c = Comrti();
    VarEntry& v = c->definedVariable;
    if (v.recordFlag == 0 && c->run.idfCount == 0)
        v.recordFlag = 1;
    const bool temporary = v.storageClass == 1;
    int word = temporary ? c->temporaryWord : c->recordWord;
    int bits = temporary ? c->temporaryBit : c->recordBit;
    int words = 0; // whole words taken from word on
    switch (type) {
    case VarSingle: {
        if (n < 0 || n >= 32767) {
            ReportCompileMessage(7);
            return;
        }
        int w = 1;
        // Finds the fewest bits that hold the codes 0 to n: n = 5 takes 3 bits, n = 8 takes 4. The
        // limit on n keeps this within 15.
        while (w < 15 && n >= (1 << w))
            ++w;
        // A single-coded value never crosses a word or uses its top bit. At bit 12 a width of 3
        // fits; at bit 13 it starts the next word.
        if (bits + w > 15) {
            ++word;
            bits = 0;
        }
        v.firstBit = static_cast<int16_t>(bits);
        v.width = static_cast<int16_t>(w);
        v.count = static_cast<int16_t>(n);
        v.wordPosition = word;
        bits += w;
        break;
    }
    case VarMulti: {
        if (n <= 0)
            return;
        if (bits >= 16) {
            ++word;
            bits = 0;
        }
        v.firstBit = static_cast<int16_t>(bits);
        v.width = static_cast<int16_t>(n);
        v.count = static_cast<int16_t>(n);
        v.wordPosition = word;
        // One bit for each code, running on over word boundaries: 10 codes from bit 12 end at 22,
        // which leaves the cursor one word on at bit 6.
        const int end = bits + n;
        word += end / 16;
        bits = end % 16;
        break;
    }
    case VarReal:
    case VarLong:
    case VarInteger:
        words = type == VarInteger ? 2 : 4;
        v.width = static_cast<int16_t>(16 * words);
        v.count = 0;
        break;
    case VarText: {
        // The limit also keeps the width in 16 bits: 2000 characters give at most 2001 * 16 =
        // 32016.
        if (n < 0 || n > 2000) {
            ReportCompileMessage(7);
            return;
        }
        if (n == 0)
            return;
        const vqvars* vq = TheEngine();
        const bool utf8 = vq != nullptr && vq->unicodeText != 0;
        // Room for n characters and one more: a word each for Unicode text, otherwise a byte each,
        // rounded up to whole words, so n = 4 takes 3 words.
        words = utf8 ? n + 1 : (n + 2) / 2;
        v.width = static_cast<int16_t>(utf8 ? (n + 1) * 16 : (n + 1) * 8);
        v.count = static_cast<int16_t>(n);
        break;
    }
    default:
        return; // punch columns and fields live in the raw record
    }
    if (words > 0) {
        // Whole-word types start on a fresh word; the bits left in the current one stay unused.
        if (bits > 0) {
            ++word;
            bits = 0;
        }
        v.firstBit = 0;
        v.wordPosition = word;
        word += words;
    }
    // The last word the cursor now names in use.
    const int lastUsed = bits > 0 ? word : word - 1;
    if (temporary && lastUsed > c->temporaryWords) {
        ReportCompileMessage(5);
        return;
    }
    v.type = static_cast<int16_t>(type);
    if (!temporary && c->stageKind == 1) {
        // Measured from the stored cursor, so this variable's own space is not yet in the count.
        const int inUse = (c->recordBit > 0 ? c->recordWord : c->recordWord - 1) - c->temporaryWords;
        if (inUse > 300000) {
            ReportCompileMessage(73);
            return;
        }
        if (inUse > 250000 && !c->idfSizeWarned) {
            c->idfSizeWarned = 1;
            RunLogLine(TheEngine(), LogError, "Warning: IDF size is approaching the maximum allowed");
        }
    }
    if (temporary) {
        c->temporaryWord = word;
        c->temporaryBit = static_cast<int16_t>(bits);
    } else {
        c->recordWord = word;
        c->recordBit = static_cast<int16_t>(bits);
    }
    // The texts are matched against v.count, set above, and must be in place before rtvarf copies
    // the entry. Real, long and integer variables get their space here but no directory entry.
    if (type == VarSingle || type == VarMulti)
        TakeGlobalTexts(&v);
    if (type == VarSingle || type == VarMulti || type == VarText)
        rtvarf(&v, 1);
}

namespace {
// Returns 0 when found, 1 when not found or after an abort, and -1 when there is no directory to
// ask. A hit also marks the variable as used and cross-references it.
int VariableItems(const char* name, int* items) {
    if (Comrti() == nullptr || VariableCount() == 0)
        return -1;
    VarEntry entry;
    if (FindVariable(name, &entry) <= 0)
        return 1;
    *items = entry.count;
    return 0;
}

int TableSize(const char* field8, int columns, int* count) {
    if (Comrti() == nullptr || TableCount() == 0)
        return -1;
    TableEntry entry{};
    std::memcpy(entry.name, field8, 8);
    // Reading through rttabf also makes this the current table and cross-references it.
    if (rttabf(1, &entry, 1) != 1)
        return 1;
    *count = columns ? entry.columns : entry.rows;
    return 0;
}
} // namespace

void InstallCompilerDirectory() {
    // Static, so the address handed over stays valid after the return. Both functions answer -1
    // while there is no COMRTI, so this can be installed before a compile starts.
    static const PPCompilerDirectory directory{VariableItems, TableSize};
    PPSetCompilerDirectory(&directory);
}
