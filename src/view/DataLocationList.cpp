/*
 * Builds the report of the data columns and codes that entries use, and marks clashes between
 * them. ViewDataLocations reserves a table, adds the fixed columns, then reads in questions and
 * grids one at a time; their locations reach the table through ViewDataLocationsAdd, which merges
 * or flags records sharing a location. DataLocationListWrite then walks the table for the counts
 * and again for the lines. Records lie in one array, while Next and Locations chain those of one
 * location by index. The table must be reserved before adding and released after the list is
 * written.
 */
#include "view/DataLocationList.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/DataLocations.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "project/EntryDirectory.h"
#include "project/EntryStorage.h"
#include "project/MasterText.h"
#include "project/MemoryBlock.h"
#include "project/QuestionEntries.h"
#include "view/Listings.h"
#include "view/ViewFiles.h"

namespace {
constexpr size_t CommitStep = 4096; // records committed at a time

// Backs both arrays with memory for at least this many records, in whole steps: 4097 records need
// (4097 + 4095) / 4096 = 2 steps, so 8192 are committed. The last step is cut to
// LocationRecordMax, the reserved size.
bool Commit(LocationTable* table, size_t records) {
    if (records <= table->CommittedRecords)
        return true;
    if (records > LocationRecordMax)
        return false;
    size_t want = ((records + CommitStep - 1) / CommitStep) * CommitStep;
    if (want > LocationRecordMax)
        want = LocationRecordMax;
    // Committing again from the base is allowed for pages already committed and keeps their
    // contents. Addresses do not move, so growth leaves references to records valid. The count is
    // raised only when both arrays succeeded.
    if (!VirtualAlloc(table->Records, want * sizeof(LocationRecord), MEM_COMMIT, PAGE_READWRITE) ||
        !VirtualAlloc(table->Next, want * sizeof(int), MEM_COMMIT, PAGE_READWRITE))
        return false;
    table->CommittedRecords = want;
    return true;
}

bool CommonRow(const LocationRecord& a, const LocationRecord& b) {
    for (int r = 0; r < 12; ++r)
        if (a.Rows[r] && b.Rows[r])
            return true;
    return false;
}

bool IsCards() {
    return TheGlobal->ProjectSwitches[11] == 'M';
}

bool Faulty(const LocationRecord& r) {
    return DataLocationCheck(r.Location) != 0;
}
} // namespace

// Takes address space only; Commit makes the pages usable later. The table is cleared without
// freeing anything, so one that still holds memory has to go through LocationTableRelease first.
bool LocationTableReserve(LocationTable* table) {
    *table = LocationTable{};
    table->Records = static_cast<LocationRecord*>(VirtualAlloc(
        nullptr, LocationRecordMax * sizeof(LocationRecord), MEM_RESERVE, PAGE_NOACCESS));
    table->Next = static_cast<int*>(
        VirtualAlloc(nullptr, LocationRecordMax * sizeof(int), MEM_RESERVE, PAGE_NOACCESS));
    if (table->Records && table->Next)
        return true;
    LocationTableRelease(table);
    return false;
}

// Tries both arrays even if the first release fails, and empties the table either way, so a second
// call finds null pointers and returns true.
bool LocationTableRelease(LocationTable* table) {
    bool ok = true;
    if (table->Records && !VirtualFree(table->Records, 0, MEM_RELEASE))
        ok = false;
    if (table->Next && !VirtualFree(table->Next, 0, MEM_RELEASE))
        ok = false;
    table->Records = nullptr;
    table->Next = nullptr;
    table->Count = 0;
    table->CommittedRecords = 0;
    table->Locations.clear();
    return ok;
}

// The new record is compared with each one chained at its location, and a record of the same name,
// ignoring case, absorbs it. Example with Kind 0 throughout: Q1 holds row 1 and Q2 row 2 without a
// clash; adding Q2 with row 1 flags Q1 for the shared row, then sets row 1 and the flag in Q2's
// record, and no third record is stored.
int ViewDataLocationsAdd(HWND, LocationTable* table, const LocationRecord& added) {
    LocationRecord record = added;
    auto found = table->Locations.find(record.Location);
    if (found != table->Locations.end()) {
        LocationRecord* same = nullptr;
        for (int i = found->second.First; i >= 0; i = table->Next[i]) {
            LocationRecord& r = table->Records[i];
            if (!same && lstrcmpiA(r.Name, record.Name) == 0)
                same = &r;
            // A Kind above 0 claims the whole column and clashes with whatever is there, even
            // under the same name; two records of Kind 0 clash only on a common row. The walk
            // continues after a name match because later records may clash too.
            if (record.Kind > 0 || r.Kind > 0 || CommonRow(record, r)) {
                r.Duplicate = 1;
                record.Duplicate = 1;
            }
        }
        if (same) {
            if (record.Kind > same->Kind)
                same->Kind = record.Kind;
            for (int r = 0; r < 12; ++r)
                if (record.Rows[r])
                    same->Rows[r] = 1;
            if (record.Duplicate)
                same->Duplicate = 1;
            return 0;
        }
    }
    if (!Commit(table, static_cast<size_t>(table->Count) + 1)) {
        ShowMessageText(TheGlobal->hwndMain, MsgOutOfMemory, "ViewDataLocationsAdd",
                        MB_OK | MB_ICONWARNING);
        return -1;
    }
    const int index = table->Count++;
    table->Records[index] = record;
    // New records go to the tail, so a chain keeps the order of adding; -1 marks its end.
    table->Next[index] = -1;
    if (found == table->Locations.end()) {
        table->Locations.emplace_hint(found, record.Location, LocationTable::Chain{index, index});
    } else {
        table->Next[found->second.Last] = index;
        found->second.Last = index;
    }
    return 0;
}

// Claims whole columns: first 10 and width 3 add locations 10, 11 and 12. A width of 0 or less
// adds nothing and counts as success. After a failure the columns already added stay in the table.
int ViewDataLocationsAddRange(HWND owner, LocationTable* table, int entryIndex, const char* name,
                              int first, int width) {
    LocationRecord record{};
    record.EntryIndex = entryIndex;
    record.Kind = 2;
    for (int& row : record.Rows)
        row = 1;
    lstrcpynA(record.Name, name, LocationNameSize);
    for (int location = first; location < first + width; ++location) {
        record.Location = location;
        if (ViewDataLocationsAdd(owner, table, record) != 0)
            return -1;
    }
    return 0;
}

void DataLocationListWrite(const LocationTable& table) {
    auto line = [](const std::string& text) { ViewReportWrite(TheGlobal, 0, text.c_str()); };
    if (table.Count > 0) {
        int faulty = 0, duplicate = 0, outOfOrder = 0;
        const LocationRecord* before = nullptr;
        LocationTableWalk(table, [&](const LocationRecord& r) {
            faulty += Faulty(r) ? 1 : 0;
            duplicate += r.Duplicate ? 1 : 0;
            // Fixed columns have negative indexes, so they never count as out of order, nor does
            // an entry that follows one.
            if (before && r.EntryIndex >= 0 && r.EntryIndex < before->EntryIndex)
                ++outOfOrder;
            before = &r;
        });
        char text[120];
        if (faulty > 0) {
            std::snprintf(text, sizeof text,
                          "ERROR: %d faulty data locations, input will be prevented", faulty);
            line(text);
        }
        if (duplicate > 0) {
            std::snprintf(text, sizeof text,
                          "ERROR: %d duplicate data locations, input will be prevented", duplicate);
            line(text);
        }
        if (outOfOrder > 0) {
            std::snprintf(text, sizeof text, "Information: %d entry data locations out of sequence",
                          outOfOrder);
            line(text);
        }
    }
    line("");
    // With this start a list beginning at 101 with cards, or at 1 without, gets no leading gap
    // line. A later jump, say from 5 to 8, gives one; a repeated location gives none.
    int previous = IsCards() ? 100 : 0;
    const LocationRecord* before = nullptr;
    LocationTableWalk(table, [&](const LocationRecord& r) {
        if (r.Location > previous + 1)
            line(" ");
        char codes[13] = " whole col  ";
        // Only Kind 2 keeps the preset text; Kind 1 also claims the whole column but shows its
        // codes. The memset stops before the terminator. A row beyond the end of CodeOrder shows
        // as '?'.
        if (r.Kind != 2) {
            std::memset(codes, ' ', 12);
            const size_t letters = std::strlen(TheGlobal->CodeOrder);
            for (size_t i = 0; i < 12; ++i)
                if (r.Rows[i])
                    codes[i] = i < letters ? TheGlobal->CodeOrder[i] : '?';
        }
        std::string marks;
        if (Faulty(r))
            marks += "(Faulty location) ";
        if (r.Duplicate)
            marks += "(Duplicate location) ";
        if (before && r.EntryIndex >= 0 && r.EntryIndex < before->EntryIndex)
            marks += "(Out of order) ";
        char text[200];
        std::snprintf(text, sizeof text, "%8d %-12s %-30s %-s", r.Location, codes, r.Name,
                      marks.c_str());
        line(text);
        previous = r.Location;
        before = &r;
    });
}

namespace {
// A response of a coded question or grid that stores nothing.
bool StoresNothing(const ResponseBlock& r) {
    return r.Special[LetterIndex(SpecialLetters, 'U')] ||
           r.Special[LetterIndex(SpecialLetters, 'P')];
}

// Only a multi type with a code count is widened: width 2 with 3 codes takes 6 columns.
int CodedWidth(int width, int valueType, int codes) {
    return valueType == TypeMulti && codes > 0 ? width * codes : width;
}

// Adds one record per response that stores a code, at `base` (plus the
// response's column for grid elements).  Stops at the first failure.
void AddResponses(HWND owner, LocationTable* table, const EntryHeader& entry, int entryIndex,
                  const char* name, int valueType, int base, bool offsets) {
    BlockLock<ResponseBlock> responses(entry.hRDS);
    const bool characterData = TheGlobal->ProjectSwitches[6] == 'A';
    for (int i = 0; responses && i < entry.Responses; ++i) {
        const ResponseBlock& response = responses[static_cast<size_t>(i)];
        if (StoresNothing(response))
            continue;
        LocationRecord record{};
        record.Location = offsets ? base + response.LocationColumn : response.LocationColumn;
        record.EntryIndex = entryIndex;
        // A row outside 1 to 12 sets nothing, yet the record is still added and listed.
        if (response.LocationRow >= 1 && response.LocationRow <= 12)
            record.Rows[response.LocationRow - 1] = 1;
        // With Kind 1, two responses in one column clash even within the same entry.
        record.Kind = characterData && valueType == TypeMulti ? 1 : 0;
        lstrcpynA(record.Name, name, LocationNameSize);
        if (ViewDataLocationsAdd(owner, table, record) != 0)
            return;
    }
}

// Adds the locations of one question or grid; false when gathering must end.
bool GatherEntry(HWND owner, LocationTable* table, int entryIndex, const EntryHeader& entry) {
    BlockLock<QuestionBlock> questions(entry.hQDS);
    if (!questions)
        return true;
    if (entry.Kind == KindQuestion) {
        const QuestionBlock& q = questions[0];
        const int type = entry.ValueType;
        // A width above 0 means whole columns; without one, a coded question is taken response by
        // response, each at its own column and row.
        if (type == TypeSingle || type == TypeMulti) {
            if (entry.Width > 0)
                return ViewDataLocationsAddRange(
                           owner, table, entryIndex, entry.Name, q.LocationColumn,
                           CodedWidth(entry.Width, type, q.CodesPerColumn)) == 0;
            AddResponses(owner, table, entry, entryIndex, entry.Name, type, 0, false);
        } else if (entry.Width > 0) {
            return ViewDataLocationsAddRange(owner, table, entryIndex, entry.Name, q.LocationColumn,
                                             entry.Width) == 0;
        }
        return true;
    }
    // The letter runs on across question blocks: if the first block has two elements they end in
    // %a and %b, and the next block starts at %c. Under a shared name, records at one location
    // would be merged.
    int letter = 0;
    for (int i = 0; i < entry.QuestionBlocks; ++i) {
        const QuestionBlock& q = questions[static_cast<size_t>(i)];
        if (q.ElementCount < 1)
            continue;
        BlockLock<ElementText> texts(q.hGEDS);
        if (!texts) {
            ShowMessageText(owner, MsgOutOfMemory, "lpgeds", MB_OK | MB_ICONWARNING);
            continue;
        }
        for (int k = 0; k < q.ElementCount; ++k) {
            // Elements follow at a fixed distance: column 20 and element width 5 put the third
            // one, k = 2, at 30.
            const int location = q.LocationColumn + k * q.ElementWidth;
            char name[LocationNameSize];
            std::snprintf(name, sizeof name, "%s%%%c", entry.Name,
                          static_cast<char>('a' + letter++));
            if (q.Width > 0) {
                if (ViewDataLocationsAddRange(owner, table, entryIndex, name, location,
                                              CodedWidth(q.Width, q.ValueType, q.CodesPerColumn)) !=
                    0)
                    break;
            } else {
                AddResponses(owner, table, entry, entryIndex, name, q.ValueType, location, true);
            }
        }
    }
    return true;
}

// Job number, serial and card columns go in under negative indexes, which keep them out of the
// sequence check. With cards, each card type in use gets its own set at card * 100 plus the
// column, so a serial start of 5 on card 3 lies at 305. An empty job number adds nothing.
void GatherFixedColumns(HWND owner, LocationTable* table) {
    const GlobalRecord* g = TheGlobal;
    const char* job = TheState->Control.JobNumber;
    auto add = [&](int base) {
        if (job[0])
            ViewDataLocationsAddRange(owner, table, -3, "{job}", base + g->JobNumberLocation,
                                      static_cast<int>(std::strlen(job)));
        if (g->SerialWidth > 0)
            ViewDataLocationsAddRange(owner, table, -2, "{serial}", base + g->SerialStart,
                                      g->SerialWidth);
    };
    if (!IsCards()) {
        add(0);
        return;
    }
    for (int card = 1; card <= CardTypeCount; ++card) {
        if (g->CardTypes[card - 1] == 0)
            continue;
        add(card * 100);
        if (g->CardWidth > 0)
            ViewDataLocationsAddRange(owner, table, -1, "{card}", card * 100 + g->CardStart,
                                      g->CardWidth);
    }
}
} // namespace

void ViewDataLocations(HWND owner) {
    LocationTable table;
    if (!LocationTableReserve(&table)) {
        ShowMessageText(TheGlobal->hwndMain, MsgOutOfMemory, "ViewDataLocations",
                        MB_OK | MB_ICONWARNING);
        return;
    }
    ViewReportWrite(TheGlobal, ReportOpen, "");
    GatherFixedColumns(owner, &table);
    const int count = EntryCount();
    for (int i = 0; i < count; ++i) {
        EntryHeader entry{};
        if (EntryGetByIndex(i, &entry) < 0)
            continue;
        if ((entry.Kind != KindQuestion && entry.Kind != KindGrid) ||
            entry.ValueType == TypeDisplay || entry.ValueType == TypeVerbatim)
            continue;
        EntryHeader loaded{};
        int position = entry.TextPosition;
        if (EntryReadIn(owner, LineMft, nullptr, &position, &loaded, &entry, 1) != 0) {
            EntryStorageFree(owner, &loaded);
            continue;
        }
        const bool goOn = GatherEntry(owner, &table, i, loaded);
        // The records hold copies of the names, so the entry's storage can go before the list is
        // written.
        EntryStorageFree(owner, &loaded);
        if (!goOn)
            break;
    }
    // After an early end the list is still written, from the records gathered so far.
    DataLocationListWrite(table);
    if (!LocationTableRelease(&table))
        ShowSystemMessage(owner, "Free location storage");
    ViewReportWrite(TheGlobal, ReportClose, "");
}
