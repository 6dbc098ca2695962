// The presentation order of the entries: questionnaire order, or random
// blocks shuffled with the record's seed in computer-assisted input.
#include "dataentry/PresentationOrder.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/NumberTexts.h"
#include "core/RandomLists.h"
#include "dataentry/AnswerTexts.h"
#include "dataentry/EntryDisplay.h"
#include "dataentry/EntryEngine.h"

namespace {
constexpr UINT WarningBox = MB_OK | MB_ICONWARNING;

// One unit of the working table: a run of ordinary entries (block 0) or a
// begin or end marker of a random block.
struct Unit {
    int Block;
    int First; // index in StatusAsQDF
    int Count; // entries of a run; -1 begin marker, -2 end marker
    int Open;
};

unsigned HexValue(const char* text) {
    return static_cast<unsigned>(std::strtoul(text, nullptr, 16));
}

// The record's seed: ZZZRAN's text read as hexadecimal, else the serial.
int RecordSeed(DataWindowRecord* record) {
    int seed = 0;
    if (record->lpValues != nullptr && record->Sys.ZZZRAN >= 0 &&
        record->Sys.ZZZRAN < record->EntryTableCount) {
        const char* text = ValueText(record, record->pdsAll[record->Sys.ZZZRAN]);
        if (text[0] != '\0')
            seed = static_cast<int>(HexValue(text));
    }
    if (seed == 0)
        seed = Int64ToInt32(record->CurrentRecord.Serial);
    return seed;
}

// The working table built in one pass; false after message 440 or 441.
bool BuildUnits(HWND owner, DataWindowRecord* record, std::vector<Unit>* units, int* blocks) {
    bool sound = true;
    std::vector<std::string> names; // marker name of each block, 1-based
    auto blockOf = [&](const char* name) {
        for (size_t b = 0; b < names.size(); ++b)
            if (_stricmp(names[b].c_str(), name) == 0)
                return static_cast<int>(b) + 1;
        return 0;
    };
    auto openItem = [&](int block) -> Unit* {
        for (Unit& u : *units)
            if (u.Block == block && u.Open)
                return &u;
        return nullptr;
    };
    for (int i = 0; i < record->EntryRecordCount; ++i) {
        const EntryRecord& entry = record->StatusAsQDF[i];
        if (entry.Kind != RecordKindMarker) {
            if (!units->empty() && units->back().Block == 0 && units->back().Open)
                ++units->back().Count;
            else
                units->push_back({0, i, 1, 1});
            continue;
        }
        if (!units->empty() && units->back().Block == 0)
            units->back().Open = 0;
        int block = blockOf(entry.Name);
        if (entry.LocatedResponses == 0) { // begin marker
            if (block == 0) {
                names.emplace_back(entry.Name);
                block = static_cast<int>(names.size());
            }
            if (Unit* open = openItem(block)) {
                ShowMessageText(owner, MsgRandomBlockNoEnd, entry.Name, WarningBox);
                open->Open = 0;
                sound = false;
            }
            units->push_back({block, i, -1, 1});
        } else {
            Unit* open = block > 0 ? openItem(block) : nullptr;
            if (open == nullptr) {
                ShowMessageText(owner, MsgRandomBlockNoBegin, entry.Name, WarningBox);
                sound = false;
                continue;
            }
            open->Open = 0;
            units->push_back({block, i, -2, 0});
        }
    }
    for (Unit& u : *units) {
        if (u.Block > 0 && u.Open) {
            ShowMessageText(owner, MsgRandomBlockNoEnd, record->StatusAsQDF[u.First].Name,
                            WarningBox);
            u.Open = 0;
            sound = false;
        }
    }
    *blocks = static_cast<int>(names.size());
    return sound;
}

// The seed pair of a block: its seed entry's value read as hexadecimal,
// else the record's seed and the fold of the marker's name.
void BlockSeeds(HWND owner, DataWindowRecord* record, const EntryRecord& marker, RandomList* list) {
    list->SeedA = record->Seed;
    list->SeedB = StringSeed(marker.Name);
    if (marker.LinkedEntry <= 0 || record->lpValues == nullptr)
        return;
    const EntryRecord& seedEntry = record->StatusAsQDF[marker.LinkedEntry - 1];
    char text[5001];
    if (EntryValueText(owner, record, &seedEntry, text, sizeof text) != 0)
        return;
    const unsigned value = HexValue(text);
    if (static_cast<int>(value) > 0) {
        list->SeedA = static_cast<int>(value);
        list->SeedB = 0;
    }
}

// Shuffles the members of one block (each from its begin marker to its end
// marker) among their places.  False after an internal count mismatch.
bool ShuffleBlock(HWND owner, DataWindowRecord* record, std::vector<Unit>* units, int block) {
    std::vector<int> starts, ends;
    for (size_t i = 0; i < units->size(); ++i) {
        const Unit& u = (*units)[i];
        if (u.Block != block)
            continue;
        if (u.Count == -1) {
            starts.push_back(static_cast<int>(i));
            ends.push_back(-1);
        } else if (u.Count == -2 && !ends.empty() && ends.back() < 0) {
            ends.back() = static_cast<int>(i);
        }
    }
    const int members = static_cast<int>(starts.size());
    if (members < 2)
        return true;
    for (int end : ends)
        if (end < 0) // a member without its end marker stays where it is
            return true;
    RandomList list{};
    BlockSeeds(owner, record, record->StatusAsQDF[(*units)[static_cast<size_t>(starts[0])].First],
               &list);
    list.Count = members;
    list.Keep = 1;
    if (GetRandomList(owner, RandomListBuild, &list) != 0)
        return true;
    std::vector<Unit> shuffled;
    shuffled.reserve(units->size());
    int member = 0;
    for (int i = 0; i < static_cast<int>(units->size());) {
        if (member < members && i == starts[static_cast<size_t>(member)]) {
            const int p = GetRandomList(owner, RandomListNext, &list);
            const int from = starts[static_cast<size_t>(p)], to = ends[static_cast<size_t>(p)];
            shuffled.insert(shuffled.end(), units->begin() + from, units->begin() + to + 1);
            i = ends[static_cast<size_t>(member)] + 1;
            ++member;
        } else {
            shuffled.push_back((*units)[static_cast<size_t>(i++)]);
        }
    }
    GetRandomList(owner, RandomListFree, &list);
    if (shuffled.size() != units->size()) {
        ShowMessageText(owner, MsgInternalError, "NameListCopy", WarningBox);
        return false;
    }
    units->swap(shuffled);
    return true;
}
} // namespace

int NameListCopy(HWND owner, DataWindowRecord* record) {
    record->Seed = RecordSeed(record);
    // Paper input is always in questionnaire order; the kept order is
    // reused only while random blocks apply.
    const bool keep =
        record->CapiLayout ? record->Seed == record->OrderSeed : record->OrderSeed == 0;
    if (keep) {
        // The order stands, but the lines may not: the mode decides whether
        // system entries have lines, the layout and the view options which
        // entries are listed at all.
        if (record->Mode != record->KeptMode || ListingKey(record) != record->ListedWith) {
            if (FindSystemEntries(owner, record) != 0)
                return -1;
            FillEntriesList(owner, record);
        }
        record->KeptMode = record->Mode;
        return 0;
    }
    CompactEntryTable(owner, record);
    bool sound = true;
    if (record->CapiLayout && record->Seed != 0) {
        record->OrderSeed = record->Seed;
        std::vector<Unit> units;
        int blocks = 0;
        units.reserve(static_cast<size_t>(record->EntryRecordCount) + 10);
        sound = BuildUnits(owner, record, &units, &blocks);
        bool counted = true;
        for (int b = 1; b <= blocks && counted; ++b)
            counted = ShuffleBlock(owner, record, &units, b);
        if (counted) {
            int n = 0;
            for (const Unit& u : units)
                for (int k = 0; u.Block == 0 && k < u.Count && n < record->EntryTableCount; ++k)
                    record->pdsAll[n++] = record->StatusAsQDF[u.First + k];
            if (n != record->EntryTableCount)
                ShowMessageText(owner, MsgInternalError, "NameListCopy", WarningBox);
        }
    }
    record->KeptMode = record->Mode;
    const bool found = FindSystemEntries(owner, record) == 0;
    // Entries have moved: every line and the scope are worked out again,
    // or a moved entry would be drawn on another's line, or have none.
    // A broken marker pair still leaves an order in pdsAll, and the list
    // must show that one.
    FillEntriesList(owner, record);
    return sound && found ? 0 : -1;
}
