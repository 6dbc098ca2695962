// The entry engine's per-job cache and the values buffer accessors.
#include "dataentry/EntryEngine.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "core/GlobalRecord.h"
#include "project/EntryDirectory.h"
#include "project/MasterText.h"
#include "project/MemoryBlock.h"
#include "project/QuestionEntries.h"

// Serves what a walk over a record keeps asking: where an entry stands, what its definition says,
// what a condition text means and which value it holds. All but the values lives in one
// EngineCache hung on the record; its name index is filled at creation, the rest on demand. A name
// leads to a Sequence, the stable key, and EnginePosition turns that into a pdsAll index, which
// can change when the table is reordered. The value accessors bypass the cache and work on the
// bytes at the entry's offset in lpValues. After EngineCacheFree the next lookup starts a new
// cache.
struct EngineCache {
    std::unordered_map<std::string, int> Names;                // upper-case name -> Sequence
    std::vector<int> Positions;                                // Sequence -> pdsAll index, -1 none
    // Held by pointer so that growing the vector leaves the references handed out by
    // EngineDefinition valid.
    std::vector<std::unique_ptr<EntryDefinition>> Definitions; // by directory index
    // Two tables, because the same text may parse differently when "R" is allowed.
    std::unordered_map<std::string, CachedCondition> Conditions[2]; // without / with "R"
};

namespace {
std::string Upper(const char* name) {
    std::string out(name);
    // toupper is undefined for negative values, so a char above 127 must pass through unsigned
    // char first.
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

EngineCache& Cache(DataWindowRecord* record) {
    if (record->Engine == nullptr) {
        auto* cache = new EngineCache;
        // emplace keeps the first of equal names: with "Age" at Sequence 3 and "AGE" at 7, both
        // spellings find 3.
        for (int i = 0; i < record->EntryRecordCount; ++i)
            cache->Names.emplace(Upper(record->StatusAsQDF[i].Name),
                                 record->StatusAsQDF[i].Sequence);
        record->Engine = cache;
    }
    return *record->Engine;
}

void PositionsRebuild(DataWindowRecord* record, EngineCache& cache) {
    // Sequences start at 1, so 10 records give the indexes 0 to 11, with slot 0 unused. Entries
    // without a row in pdsAll keep -1.
    cache.Positions.assign(static_cast<size_t>(record->EntryRecordCount) + 2, -1);
    for (int i = 0; i < record->EntryTableCount; ++i) {
        const int sequence = record->pdsAll[i].Sequence;
        if (sequence >= 0 && sequence < static_cast<int>(cache.Positions.size()))
            cache.Positions[static_cast<size_t>(sequence)] = i;
    }
}

// Returns a pointer into the given text, just past its last backslash-caret pair, or the whole
// text when there is none: "A\^B\^Yes" gives "Yes".
const char* AfterLastCaret(const char* text) {
    for (const char* p = std::strstr(text, "\\^"); p; p = std::strstr(p + 2, "\\^"))
        text = p + 2;
    return text;
}

void ReadElements(const EntryHeader& entry, EntryDefinition* def) {
    BlockLock<QuestionBlock> questions(entry.hQDS);
    if (!questions)
        return;
    // A grid has several question blocks, each covering a run of elements; other entries use the
    // first block alone.
    const int blocks = entry.Kind == KindGrid ? entry.QuestionBlocks : 1;
    for (int b = 0; b < blocks; ++b) {
        const QuestionBlock& q = questions[static_cast<size_t>(b)];
        ElementDefinition element;
        element.OptionD = q.Options[LetterIndex(OptionLetters, 'D')] != 0;
        // Bounded by the array size as well as by the stored count, so a larger count cannot read
        // past the list.
        for (int f = 0; f < q.FilterCount && f < FilterListMax; ++f)
            element.Filters.push_back(q.FilterList[f]);
        // Copies the block's settings once per element, so that the number from EngineElement
        // indexes Elements directly. Blocks of 3 and 2 elements fill 0 to 2 and 3 to 4.
        const int copies = entry.Kind == KindGrid ? q.ElementCount : 1;
        for (int k = 0; k < copies; ++k)
            def->Elements.push_back(element);
        // These settings hold for the entry as a whole and are taken from its first block.
        if (b == 0) {
            def->OptionZ = q.Options[LetterIndex(OptionLetters, 'Z')] != 0;
            def->OptionI = q.Options[LetterIndex(OptionLetters, 'I')] != 0;
            def->Formula = q.Formula;
        }
    }
}

void ReadResponses(const EntryHeader& entry, EntryDefinition* def) {
    BlockLock<ResponseBlock> responses(entry.hRDS);
    if (!responses)
        return;
    for (int r = 0; r < entry.Responses; ++r) {
        const ResponseBlock& block = responses[static_cast<size_t>(r)];
        ResponseDefinition response;
        response.Text = AfterLastCaret(block.Text);
        response.HasScore = ResponseHasScore(block);
        response.Score = response.HasScore ? block.Score : 0;
        response.RoutingMode = block.RoutingMode;
        response.Linked = block.RoutingMode == 3 ? block.RoutingName : "";
        // The linked entry also stands in when routing mode 3 names nothing or another mode is
        // set: mode 1 with the linked entry "Q5" gives Linked "Q5".
        if (response.Linked.empty() && block.LinkedEntry[0])
            response.Linked = block.LinkedEntry;
        response.Condition = block.CodeCondition;
        response.RawText = block.Text;
        response.Code = block.CodeText;
        response.LinkedEntry = block.LinkedEntry;
        for (int i = 0; i < 8; ++i)
            if (block.Special[i])
                response.Special |= 1u << i;
        response.LocationRow = block.LocationRow;
        def->Responses.push_back(std::move(response));
    }
}

// Looks up the entry's text position in the directory, then reads the entry from there. A failure
// gives a definition with Readable false, never null, so callers can always use the result.
std::unique_ptr<EntryDefinition> ReadDefinition(HWND owner, int directoryIndex) {
    auto def = std::make_unique<EntryDefinition>();
    EntryHeader found{};
    if (EntryGetByIndex(directoryIndex, &found) < 0)
        return def;
    EntryHeader entry{};
    int position = found.TextPosition;
    if (EntryReadIn(owner, LineMft, nullptr, &position, &entry, &found, 1) != 0)
        return def;
    def->Readable = true;
    if (entry.Kind == KindFilter) {
        BlockLock<FilterBlock> filter(entry.hFDS);
        if (filter) {
            def->Condition = filter->Condition;
            def->FilterText = filter->Text;
        }
    } else if (entry.Kind == KindGrid || entry.Kind == KindQuestion || entry.Kind == KindVariable) {
        ReadElements(entry, def.get());
        ReadResponses(entry, def.get());
    }
    // The strings were copied into the definition above, so the entry's blocks can go now.
    EntryStorageFree(owner, &entry);
    return def;
}

// Names resolved against the record's entries by Sequence.
class RecordResolver : public ConditionResolver {
  public:
    explicit RecordResolver(DataWindowRecord* record) : record_(record) {}
    ConditionFault Resolve(const std::string& name, bool, ConditionEntry* entry) override {
        const GlobalRecord* g = TheGlobal;
        // Tested before the name index, so while serial numbers are in use "iobs" hides an entry
        // of that name.
        if (g->SerialStart >= 1 && _stricmp(name.c_str(), "iobs") == 0) {
            entry->Index = SerialPseudoEntry;
            entry->Kind = KindQuestion;
            entry->ValueType = TypeInteger;
            entry->Size = g->SerialWidth;
            entry->Spelling = "iobs";
            return ConditionOk;
        }
        EngineCache& cache = Cache(record_);
        const auto it = cache.Names.find(Upper(name.c_str()));
        if (it == cache.Names.end())
            return ConditionNotFound;
        const EntryRecord& e = record_->StatusAsQDF[it->second - 1];
        // Markers and entries without room in the values buffer have nothing to compare, so a
        // condition naming one fails as if the name were unknown.
        if (e.Kind == RecordKindMarker || EntryValueRoom(e) == 0)
            return ConditionNotFound;
        // The Sequence, not the pdsAll index, so that a cached parse outlives a reordering of the
        // table.
        entry->Index = e.Sequence;
        entry->Kind = e.Kind == RecordKindFilter ? KindFilter : KindQuestion;
        entry->ValueType = e.ValueType;
        entry->Size = e.ResponsesOrWidth;
        if (e.ValueType == TypeText)
            entry->Size = e.CodeWidth;
        entry->Spelling = e.Name;
        return ConditionOk;
    }

  private:
    DataWindowRecord* record_;
};
} // namespace

// With 40 rows, a WalkCount of 25 gives 25, while 0 (not set) and 60 both give 40.
int EngineScope(const DataWindowRecord* record) {
    const int scope = record->WalkCount > 0 ? record->WalkCount : record->EntryTableCount;
    return scope < record->EntryTableCount ? scope : record->EntryTableCount;
}

// Tries the cached position first and rebuilds the table once if that fails. A Sequence absent
// from pdsAll therefore costs a rebuild on each call before -1 comes back.
int EnginePosition(DataWindowRecord* record, int sequence) {
    EngineCache& cache = Cache(record);
    // The table is rebuilt when the entry table has been reordered since.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (sequence >= 0 && sequence < static_cast<int>(cache.Positions.size())) {
            const int pos = cache.Positions[static_cast<size_t>(sequence)];
            // A stale position shows itself here, as the row it points to then holds another
            // Sequence.
            if (pos >= 0 && pos < record->EntryTableCount &&
                record->pdsAll[pos].Sequence == sequence)
                return pos;
        }
        if (attempt == 0)
            PositionsRebuild(record, cache);
    }
    return -1;
}

int EngineFindEntry(DataWindowRecord* record, const char* name) {
    // StatusAsQDF must be tested before Cache is called, which reads it to build the name index.
    if (name == nullptr || name[0] == '\0' || record->StatusAsQDF == nullptr)
        return -1;
    EngineCache& cache = Cache(record);
    const auto it = cache.Names.find(Upper(name));
    if (it == cache.Names.end())
        return -1;
    const int pos = EnginePosition(record, it->second);
    return pos >= 0 && pos < EngineScope(record) ? pos : -1;
}

// Needs a DirectoryIndex of zero or more, as it indexes the vector directly. Elements of one grid
// share a DirectoryIndex and so one definition.
const EntryDefinition& EngineDefinition(HWND owner, DataWindowRecord* record,
                                        const EntryRecord& entry) {
    EngineCache& cache = Cache(record);
    const int directory = entry.DirectoryIndex;
    if (directory >= static_cast<int>(cache.Definitions.size()))
        cache.Definitions.resize(static_cast<size_t>(directory) + 1);
    auto& slot = cache.Definitions[static_cast<size_t>(directory)];
    // An unreadable definition fills the slot too, so a failed read is not tried again while the
    // cache lives.
    if (!slot)
        slot = ReadDefinition(owner, directory);
    return *slot;
}

// Faults are cached like good parses. The key is the exact text, and the reference stays valid
// until EngineCacheFree, since the map does not move its elements when it grows.
const CachedCondition& EngineCondition(DataWindowRecord* record, const char* squeezed,
                                       bool allowRest) {
    EngineCache& cache = Cache(record);
    auto& table = cache.Conditions[allowRest ? 1 : 0];
    const auto it = table.find(squeezed);
    if (it != table.end())
        return it->second;
    CachedCondition parsed;
    RecordResolver resolver(record);
    ConditionError error;
    parsed.Fault = ParseCondition(squeezed, allowRest, resolver, &parsed.Parsed, &error);
    parsed.Name = error.Name;
    return table.emplace(squeezed, std::move(parsed)).first->second;
}

int EngineElement(const DataWindowRecord* record, const EntryRecord& entry) {
    if (entry.Kind != RecordKindGridElement)
        return 0;
    int k = 0;
    // Starts at the record just before the entry's own, which is at Sequence - 1. For a grid at
    // Sequences 5 to 7, Sequence 7 counts 6 and 5 and gives 2.
    for (int i = entry.Sequence - 2;
         i >= 0 && record->StatusAsQDF[i].DirectoryIndex == entry.DirectoryIndex; --i)
        ++k;
    return k;
}

void EngineCacheFree(DataWindowRecord* record) {
    // Ends the life of all references from EngineDefinition and EngineCondition. The reset to null
    // lets Cache build anew.
    delete record->Engine;
    record->Engine = nullptr;
}

// ---- Values ------------------------------------------------------------------
int32_t ValueCode(DataWindowRecord* record, const EntryRecord& entry) {
    // A filter's result takes a single byte; reading four would take in bytes beyond it.
    if (entry.Kind == RecordKindFilter)
        return *EntryValueAt(record, entry);
    int32_t v;
    // Copied bytewise because ValueOffset need not be aligned for the type; the other accessors do
    // the same.
    std::memcpy(&v, EntryValueAt(record, entry), sizeof v);
    return v;
}
int64_t ValueInteger(DataWindowRecord* record, const EntryRecord& entry) {
    int64_t v;
    std::memcpy(&v, EntryValueAt(record, entry), sizeof v);
    return v;
}
double ValueReal(DataWindowRecord* record, const EntryRecord& entry) {
    double v;
    std::memcpy(&v, EntryValueAt(record, entry), sizeof v);
    return v;
}
int32_t Value32(DataWindowRecord* record, const EntryRecord& entry) {
    int32_t v;
    std::memcpy(&v, EntryValueAt(record, entry), sizeof v);
    return v;
}
const char* ValueText(DataWindowRecord* record, const EntryRecord& entry) {
    return reinterpret_cast<const char*>(EntryValueAt(record, entry));
}
bool ValueCodeChosen(DataWindowRecord* record, const EntryRecord& entry, int code) {
    if (code < 1 || code > entry.ResponsesOrWidth)
        return false;
    // One bit per code, lowest bit first: code 10 is bit 1 of byte 1.
    return (EntryValueAt(record, entry)[(code - 1) / 8] >> ((code - 1) % 8)) & 1;
}
int ValueCodeCount(DataWindowRecord* record, const EntryRecord& entry) {
    int count = 0;
    for (int c = 1; c <= entry.ResponsesOrWidth; ++c)
        count += ValueCodeChosen(record, entry, c) ? 1 : 0;
    return count;
}

// Must write the same widths that ValueCode reads.
void SetValueCode(DataWindowRecord* record, const EntryRecord& entry, int32_t code) {
    if (entry.Kind == RecordKindFilter)
        *EntryValueAt(record, entry) = static_cast<unsigned char>(code);
    else
        std::memcpy(EntryValueAt(record, entry), &code, sizeof code);
}
void SetValueInteger(DataWindowRecord* record, const EntryRecord& entry, int64_t value) {
    std::memcpy(EntryValueAt(record, entry), &value, sizeof value);
}
void SetValueReal(DataWindowRecord* record, const EntryRecord& entry, double value) {
    std::memcpy(EntryValueAt(record, entry), &value, sizeof value);
}
void SetValue32(DataWindowRecord* record, const EntryRecord& entry, int32_t value) {
    std::memcpy(EntryValueAt(record, entry), &value, sizeof value);
}
void SetValueText(DataWindowRecord* record, const EntryRecord& entry, const char* text) {
    // Copies at most CodeWidth bytes and a closing zero, so the value needs CodeWidth + 1 bytes:
    // with width 5, "Rotterdam" is stored as "Rotte".
    lstrcpynA(reinterpret_cast<char*>(EntryValueAt(record, entry)), text, entry.CodeWidth + 1);
}
void SetValueCodeChosen(DataWindowRecord* record, const EntryRecord& entry, int code, bool on) {
    // A code out of range would change bits outside this answer, so it is ignored.
    if (code < 1 || code > entry.ResponsesOrWidth)
        return;
    unsigned char& byte = EntryValueAt(record, entry)[(code - 1) / 8];
    const auto bit = static_cast<unsigned char>(1u << ((code - 1) % 8));
    byte = static_cast<unsigned char>(on ? byte | bit : byte & ~bit);
}
void ClearValue(DataWindowRecord* record, const EntryRecord& entry) {
    unsigned char* at = EntryValueAt(record, entry);
    // A filter's ValueType plays no part: 0 is put in its place.
    switch (entry.Kind == RecordKindFilter ? 0 : entry.ValueType) {
    case TypeReal:
        // Numbers get a marker instead of zero bytes, because 0 can be a real answer.
        SetValueReal(record, entry, MissingReal);
        break;
    case TypeInteger:
        SetValueInteger(record, entry, EmptyValue64);
        break;
    case TypeVerbatim:
    case TypeDate:
    case TypeTime:
        SetValue32(record, entry, EmptyValue32);
        break;
    default:
        // Zero bytes mean an empty text, or no code chosen in a list of codes.
        std::memset(at, 0, static_cast<size_t>(EntryValueRoom(entry)));
        break;
    }
}

// Each switch has a fixed place in ProjectSwitches and is on only when its own letter stands
// there. It is read at every call, so a change takes effect at once.
bool SwitchKeepMissing() {
    return TheGlobal->ProjectSwitches[9] == 'E';
}
bool SwitchNoValueMissing() {
    return TheGlobal->ProjectSwitches[13] == 'F';
}
