// What the entry engine keeps for one data-entry job so that walking a
// record never searches or re-reads the questionnaire: an index of entry
// names built once, each entry's definition read once from the master text
// (its filter condition, code conditions, formula, filter list, options and
// responses), and every condition text parsed once.  The record holds the
// cache (DataWindowRecord::Engine); FreeDataWindowRecord releases it.
//
// Also here: reading and writing one entry's value in the values buffer,
// which the condition evaluator, the walk and the answer texts share.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dataentry/DataWindowRecord.h"
#include "project/ConditionParser.h"
#include "project/EntryStorage.h"

struct ResponseDefinition {
    std::string Text; // without its code
    double Score = 0;
    bool HasScore = false;
    int RoutingMode = 0;   // 1 close, 2 ineligible, 3 linked entry, 4 routed
    std::string Linked;    // the linked entry's name (routing mode 3)
    std::string Condition; // a variable's code condition
    // What the data window shows and hides by.
    std::string RawText;     // the text as written
    std::string Code;        // the code label of questions and grids
    std::string LinkedEntry; // "B": a condition that shows the response
    unsigned Special = 0;    // bit i: special flag SpecialLetters[i]
    int LocationRow = 0;
};

struct ElementDefinition {
    bool OptionD = false; // not asked in input, verify and test modes
    std::vector<FilterListItem> Filters;
};

struct EntryDefinition {
    bool Readable = false;
    // Filters.
    std::string Condition;
    std::string FilterText;
    // Questions, variables and grids: one element, or one per grid element.
    std::vector<ElementDefinition> Elements;
    bool OptionZ = false, OptionI = false;
    std::string Formula;
    std::vector<ResponseDefinition> Responses; // code c at c - 1
};

struct EngineCache;

// The definition of an entry record's entry, read on first use.
const EntryDefinition& EngineDefinition(HWND owner, DataWindowRecord* record,
                                        const EntryRecord& entry);
// The element number of a grid element (0 for other entries): the count of
// earlier entry records of the same entry.
int EngineElement(const DataWindowRecord* record, const EntryRecord& entry);
// The pdsAll index of the entry named so (any case) within the scope, or
// -1.  Names come from an index built once per record.
int EngineFindEntry(DataWindowRecord* record, const char* name);
// The scope: the entry records that the engine walks and finds.
int EngineScope(const DataWindowRecord* record);
// The pdsAll index of the entry record with this Sequence, or -1.
int EnginePosition(DataWindowRecord* record, int sequence);
// A condition text (already squeezed) parsed against the record's entries
// once; the parse's Left/Right Index is the entry record's Sequence, or
// SerialPseudoEntry for "iobs".
struct CachedCondition {
    ConditionFault Fault = ConditionOk;
    std::string Name;
    ParsedCondition Parsed;
};
constexpr int SerialPseudoEntry = -2;
const CachedCondition& EngineCondition(DataWindowRecord* record, const char* squeezed,
                                       bool allowRest);
void EngineCacheFree(DataWindowRecord* record);

// ---- Values --------------------------------------------------------------------
// An entry has a value in states 3 (answered or set) and 4 (computed).
inline bool EntryHasValue(const EntryRecord& entry) {
    return entry.State == StateAnswered || entry.State == StateComputed;
}
inline unsigned char* EntryValueAt(DataWindowRecord* record, const EntryRecord& entry) {
    return record->lpValues + entry.ValueOffset;
}
int32_t ValueCode(DataWindowRecord* record, const EntryRecord& entry);
int64_t ValueInteger(DataWindowRecord* record, const EntryRecord& entry);
double ValueReal(DataWindowRecord* record, const EntryRecord& entry);
int32_t Value32(DataWindowRecord* record, const EntryRecord& entry);
const char* ValueText(DataWindowRecord* record, const EntryRecord& entry);
bool ValueCodeChosen(DataWindowRecord* record, const EntryRecord& entry, int code);
int ValueCodeCount(DataWindowRecord* record, const EntryRecord& entry);

void SetValueCode(DataWindowRecord* record, const EntryRecord& entry, int32_t code);
void SetValueInteger(DataWindowRecord* record, const EntryRecord& entry, int64_t value);
void SetValueReal(DataWindowRecord* record, const EntryRecord& entry, double value);
void SetValue32(DataWindowRecord* record, const EntryRecord& entry, int32_t value);
void SetValueText(DataWindowRecord* record, const EntryRecord& entry, const char* text);
void SetValueCodeChosen(DataWindowRecord* record, const EntryRecord& entry, int code, bool on);
void ClearValue(DataWindowRecord* record, const EntryRecord& entry);

// Project switches E (answered but missing stays missing) and F (no value
// counts as missing).
bool SwitchKeepMissing();
bool SwitchNoValueMissing();
