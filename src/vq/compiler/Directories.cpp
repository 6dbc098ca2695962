// The table and variable directories of a compile: entries in reserved
// regions committed in steps (so that they never move), name indexes beside
// them, the last-table cache, cross-reference records, and the place of a
// new variable in the data record.
#include "vq/compiler/Directories.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/MessageBox.h"
#include "core/Messages.h"
#include "vq/compiler/Compiler.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"
#include "vq/host/WorkFileStore.h"
#include "vq/preproc/Preprocessor.h"

struct CompilerIndexes {
    std::unordered_map<std::string, int> tables; // folded 8 characters -> first number
    // Folded name -> the numbers of the variables of that name, ascending.
    std::unordered_map<std::string, std::vector<int>> variables;
    // User labels of the stage: the 8 name bytes -> the first number.
    std::unordered_map<std::string, int> labels;
};

std::unordered_map<std::string, int>& LabelIndex(CompilerIndexes* indexes) {
    return indexes->labels;
}

CompilerIndexes* NewCompilerIndexes() {
    // Room for the limits from the start, so that the indexes never rehash
    // while a large script compiles.
    auto* indexes = new CompilerIndexes;
    indexes->tables.reserve(32000);
    indexes->variables.reserve(32000);
    indexes->labels.reserve(20000);
    return indexes;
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
    if (!built) {
        for (int i = 0; i < 256; ++i)
            table[i] = static_cast<unsigned char>(i);
        CharUpperBuffA(reinterpret_cast<char*>(table + 1), 255);
        built = true;
    }
    return table;
}

std::string Folded(const char* text, size_t length) {
    const unsigned char* fold = FoldTable();
    std::string out(length, '\0');
    for (size_t i = 0; i < length; ++i)
        out[i] = static_cast<char>(fold[static_cast<unsigned char>(text[i])]);
    return out;
}

std::string TableKey(const char* name) {
    return Folded(name, 8);
}

std::string VarKey(const char* name) {
    return Folded(name, strnlen(name, 31));
}

bool Stopped() {
    const vqvars* vq = TheEngine();
    return vq != nullptr && vq->abortFlag != AbortNone;
}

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
    if (c->currentTable > 0 && std::memcmp(c->lastTableName, name, 8) == 0)
        return c->currentTable;
    const auto found = c->indexes->tables.find(TableKey(name));
    if (found == c->indexes->tables.end()) {
        std::memset(c->lastTableName, 0, 8);
        return 0;
    }
    std::memcpy(c->lastTableName, name, 8);
    return found->second;
}

void IndexVariable(int number, const char* name) {
    std::vector<int>& numbers = Comrti()->indexes->variables[VarKey(name)];
    numbers.insert(std::lower_bound(numbers.begin(), numbers.end(), number), number);
}

void UnindexVariable(int number, const char* name) {
    auto& map = Comrti()->indexes->variables;
    const auto found = map.find(VarKey(name));
    if (found == map.end())
        return;
    std::vector<int>& numbers = found->second;
    numbers.erase(std::remove(numbers.begin(), numbers.end(), number), numbers.end());
    if (numbers.empty())
        map.erase(found);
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

TableEntry* TableAt(int number) {
    return reinterpret_cast<TableEntry*>(Comrti()->tableRegion) + (number - 1);
}

VarEntry* VariableAt(int number) {
    return reinterpret_cast<VarEntry*>(Comrti()->varRegion) + (number - 1);
}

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
        c->indexes->tables.emplace(TableKey(entry->name), number);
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

int FindVariable(const char* name, VarEntry* entry) {
    if (Stopped())
        return -1;
    COMRTI* c = Comrti();
    std::memset(entry, 0, sizeof *entry);
    const auto found = c->indexes->variables.find(VarKey(name));
    if (found == c->indexes->variables.end() || found->second.empty())
        return 0;
    const int number = found->second.front();
    VarEntry* stored = VariableAt(number);
    stored->used = 1;
    *entry = *stored;
    entry->number = static_cast<int16_t>(number);
    CrossReference(1, number);
    return number;
}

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
        if (VarKey(stored->name) != VarKey(entry->name)) {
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

void ClearVariableDirectory() {
    COMRTI* c = Comrti();
    c->dataVariables = 0;
    c->otherVariables = 0;
    c->indexes->variables.clear();
}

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
        while (w < 15 && n >= (1 << w))
            ++w;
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
        if (n < 0 || n > 2000) {
            ReportCompileMessage(7);
            return;
        }
        if (n == 0)
            return;
        const vqvars* vq = TheEngine();
        const bool utf8 = vq != nullptr && vq->unicodeText != 0;
        words = utf8 ? n + 1 : (n + 2) / 2;
        v.width = static_cast<int16_t>(utf8 ? (n + 1) * 16 : (n + 1) * 8);
        v.count = static_cast<int16_t>(n);
        break;
    }
    default:
        return; // punch columns and fields live in the raw record
    }
    if (words > 0) {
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
    if (type == VarSingle || type == VarMulti || type == VarText)
        rtvarf(&v, 1);
}

namespace {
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
    if (rttabf(1, &entry, 1) != 1)
        return 1;
    *count = columns ? entry.columns : entry.rows;
    return 0;
}
} // namespace

void InstallCompilerDirectory() {
    static const PPCompilerDirectory directory{VariableItems, TableSize};
    PPSetCompilerDirectory(&directory);
}
