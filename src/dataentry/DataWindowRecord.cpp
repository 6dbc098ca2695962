// Allocating, building and freeing the data window record: the entry
// records, the values buffer, the entry table and the reserved entries.  The
// column map is scanned in DataLocationScan.cpp.
#include "dataentry/DataWindowRecord.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/BoxTexts.h"
#include "core/MessageBox.h"
#include "core/TextHelpers.h"
#include "dataentry/DataWindowControls.h"
#include "dataentry/EntryEngine.h"
#include "dataentry/UserList.h"
#include "project/EntryDirectory.h"
#include "project/EntryStorage.h"
#include "project/MasterText.h"
#include "project/MemoryBlock.h"
#include "project/QuestionEntries.h"

namespace {
constexpr UINT WarningBox = MB_OK | MB_ICONWARNING;

// Zero-filled, so new tables start with null pointers, zero counts and empty strings. A count of 0
// still asks for one element, because calloc may return null for zero bytes and the callers read
// null as out of memory.
template <typename T> T* TableAllocate(size_t count) {
    return static_cast<T*>(std::calloc(count > 0 ? count : 1, sizeof(T)));
}

// Takes the pointer by reference and clears it, so freeing the same field twice does nothing and a
// later null test sees that the table is gone. Only for blocks made by the C allocator; the record
// itself and the BlockAllocate blocks have their own release calls.
template <typename T> void TableFree(T*& table) {
    std::free(table);
    table = nullptr;
}

bool StartsWithNoCase(const char* text, const char* prefix) {
    return _strnicmp(text, prefix, std::strlen(prefix)) == 0;
}

bool CharacterData() {
    return TheGlobal->ProjectSwitches[6] == 'A';
}

// The room in the values buffer of a question's or variable's value.
int QuestionRoom(int valueType, int responsesOrWidth) {
    switch (valueType) {
    case TypeSingle:
    case TypeVerbatim:
    case TypeDate:
    case TypeTime:
        return 4;
    case TypeMulti:
        // One bit for each response, rounded up to whole bytes: 8 responses give 7 / 8 + 1 = 1
        // byte, 9 give 8 / 8 + 1 = 2. With no responses there is still one byte.
        return responsesOrWidth > 0 ? (responsesOrWidth - 1) / 8 + 1 : 1;
    case TypeReal:
    case TypeInteger:
        return 8;
    case TypeText:
        // The extra byte holds the terminator, so a text that fills its whole width can still be
        // read as a C string.
        return responsesOrWidth + 1;
    default:
        return 0;
    }
}

// Gives the number stored as ResponsesOrWidth, which QuestionRoom then takes as its second
// argument. It must therefore be a response count for coded types and a width for text, or the
// values buffer would be laid out wrongly.
int QuestionResponsesOrWidth(int valueType, int responses, int codeWidth) {
    switch (valueType) {
    case TypeSingle:
    case TypeMulti:
        return responses;
    case TypeDisplay:
        return 0;
    case TypeVerbatim:
        return 9;
    default:
        return codeWidth;
    }
}

// The name of element k of a grid: the grid's name, "%" and a letter.  A
// grid name too long for the record's name field is cut so that the letter
// always stays.
void GridElementName(const char* grid, int k, char* out) {
    constexpr int Room = EntryRecordNameSize - 3; // "%", the letter and the terminator
    // With a name field of 32 bytes the precision is 29, so a 31-character grid name loses its
    // last two characters and still ends in "%a" for element 0 or "%c" for element 2.
    std::snprintf(out, EntryRecordNameSize, "%.*s%%%c", Room, grid, static_cast<char>('a' + k));
}

// Reads one directory entry in with its storage blocks; false when it
// cannot be read (the entry is then passed over).
bool ReadEntry(HWND window, int index, EntryHeader* entry, int withResponses) {
    // Looks the entry up by index first, since the full read starts from the text position in the
    // directory header. After true the caller has to release the entry's storage blocks with
    // EntryStorageFree; after false nothing is left for it to release.
    EntryHeader found{};
    if (EntryGetByIndex(index, &found) < 0)
        return false;
    int position = found.TextPosition;
    return EntryReadIn(window, LineMft, nullptr, &position, entry, &found, withResponses) == 0;
}

// Appends a cleared record to StatusAsQDF. The table never grows here, so pointers to earlier
// records stay valid, and a full table gives null instead of a write past its end.
EntryRecord* NewRecord(DataWindowRecord* record, int capacity) {
    if (record->EntryRecordCount >= capacity)
        return nullptr;
    EntryRecord* entry = &record->StatusAsQDF[record->EntryRecordCount++];
    std::memset(entry, 0, sizeof *entry);
    // The count has already been raised, so the first record, at index 0, gets Sequence 1. That
    // matches the 1-based numbers FindEntryRecord returns, and FindSystemEntries depends on the
    // two agreeing.
    entry->Sequence = record->EntryRecordCount;
    // Zero would be a real slot index and a real time, so both fields need -1 to say "none yet".
    entry->FirstSlot = -1;
    entry->Seconds = -1;
    return entry;
}

// A record of a marker or filter, taken from its directory header: name,
// place, text position and sub-type (a marker's begin or end, a filter's
// "holds input").
EntryRecord* NewDirectoryRecord(DataWindowRecord* record, int capacity, int index,
                                const EntryHeader& directory) {
    EntryRecord* entry = NewRecord(record, capacity);
    if (entry == nullptr)
        return nullptr;
    lstrcpynA(entry->Name, directory.Name, EntryRecordNameSize);
    entry->DirectoryIndex = index;
    entry->TextPosition = directory.TextPosition;
    entry->LocatedResponses = directory.SubType;
    return entry;
}

// Makes one record for each element of each row. The counter k runs on across the rows, so a grid
// with two rows of three elements gets the letters a to f and not a to c twice.
void BuildGridRecords(HWND window, DataWindowRecord* record, int capacity, int index,
                      const EntryHeader& grid, const EntryHeader& directory) {
    // Read without its responses, the grid knows their number only from
    // the directory.
    const int responses = grid.Responses > 0 ? grid.Responses : directory.Responses;
    BlockLock<QuestionBlock> rows(grid.hQDS);
    if (!rows)
        return;
    int k = 0;
    for (int row = 0; row < grid.QuestionBlocks; ++row) {
        for (int element = 0; element < rows[row].ElementCount; ++element, ++k) {
            EntryRecord* entry = NewRecord(record, capacity);
            if (entry == nullptr)
                return;
            GridElementName(grid.Name, k, entry->Name);
            entry->DirectoryIndex = index;
            entry->TextPosition = grid.TextPosition;
            entry->Kind = RecordKindGridElement;
            entry->ValueType = grid.ValueType;
            entry->CodeWidth = grid.Width;
            entry->ResponsesOrWidth = responses;
            entry->MaximumResponses = rows[row].CodesPerColumn;
            // The offset is taken before the size grows. With ValuesSize at 4, three single-coded
            // elements lie at 4, 8 and 12 and leave the size at 16. Elements of other value types
            // add nothing, so their offset is simply where the next value begins and must not be
            // written through.
            entry->ValueOffset = record->ValuesSize;
            if (grid.ValueType == TypeSingle || grid.ValueType == TypeMulti)
                record->ValuesSize += QuestionRoom(grid.ValueType, responses);
        }
    }
    (void)window;
}

// Serves questions and variables alike. The storage block is locked before a record is taken, so
// an entry whose block cannot be locked leaves no half-filled record in the table.
void BuildQuestionRecord(HWND window, DataWindowRecord* record, int capacity, int index,
                         const EntryHeader& header, const EntryHeader& directory) {
    BlockLock<QuestionBlock> question(header.hQDS);
    if (!question)
        return;
    EntryRecord* entry = NewRecord(record, capacity);
    if (entry == nullptr)
        return;
    lstrcpynA(entry->Name, header.Name, EntryRecordNameSize);
    entry->DirectoryIndex = index;
    entry->TextPosition = header.TextPosition;
    // The directory's kind is stored unconverted, while later code compares it with the RecordKind
    // constants, so the two sets of numbers have to agree for questions and variables.
    entry->Kind = header.Kind;
    entry->ValueType = header.ValueType;
    entry->CodeWidth = header.Width;
    if (header.Kind == KindQuestion) {
        entry->MaximumResponses = question->CodesPerColumn;
        if (question->Options[LetterIndex(OptionLetters, 'C')])
            entry->Required = 1;
    }
    // Sample points and quota checks need a single-coded answer. Any other type brings a warning,
    // but the record is kept with Flags at 0, so FindSystemEntries does not list it.
    const int sample = question->Options[LetterIndex(OptionLetters, 'S')];
    const int quota = question->Options[LetterIndex(OptionLetters, 'Q')];
    if (sample || quota) {
        if (header.ValueType == TypeSingle)
            entry->Flags =
                static_cast<int16_t>((sample ? FlagSamplePoint : 0) | (quota ? FlagQuota : 0));
        else
            ShowMessageText(window, MsgEntryWrongType, entry->Name, WarningBox);
    }
    entry->Decimals = static_cast<int16_t>(question->SDValue);
    // The search sees only the records built so far, so a name that stands later in the directory
    // gives 0, which means no link.
    if (question->SERText[0] != '\0')
        entry->LinkedEntry = FindEntryRecord(window, record, question->SERText);
    const int responses = header.Responses > 0 ? header.Responses : directory.Responses;
    entry->ResponsesOrWidth = QuestionResponsesOrWidth(header.ValueType, responses, header.Width);
    // Values are packed one after another with no padding: a text of width 10 at offset 4 takes 11
    // bytes, so the next value begins at 15. Code that reads the 4- and 8-byte values cannot count
    // on alignment.
    entry->ValueOffset = record->ValuesSize;
    record->ValuesSize += QuestionRoom(header.ValueType, entry->ResponsesOrWidth);
}

// A filter has a slot when its storage block gives it a column.
bool FilterHasLocation(HWND window, int index) {
    // The entry record does not keep a filter's column, so the entry is read in again just for
    // this test. An entry that cannot be read counts as having no location.
    EntryHeader entry{};
    if (!ReadEntry(window, index, &entry, 0))
        return false;
    bool located = false;
    {
        // The inner scope ends the lock before EntryStorageFree releases the block it refers to.
        BlockLock<FilterBlock> filter(entry.hFDS);
        located = filter && filter->LocationColumn > 0;
    }
    EntryStorageFree(window, &entry);
    return located;
}

// Gives the size of the Locations table, so its cases have to stay in step with the slots the
// column scan fills in. Variables and markers take none.
int CountSlots(HWND window, const DataWindowRecord* record) {
    int slots = 0;
    for (int i = 0; i < record->EntryRecordCount; ++i) {
        const EntryRecord& entry = record->StatusAsQDF[i];
        switch (entry.Kind) {
        case RecordKindFilter:
            slots += FilterHasLocation(window, entry.DirectoryIndex) ? 1 : 0;
            break;
        case RecordKindQuestion:
        case RecordKindGridElement:
            // Numeric, text, date and time fields take one slot, and so does a coded answer with a
            // code width. A punched answer needs one for each response: 12 responses with
            // CodeWidth 0 take 12 slots, but with CodeWidth 2 only one.
            slots +=
                entry.ValueType > TypeMulti || entry.CodeWidth > 0 ? 1 : entry.ResponsesOrWidth;
            break;
        default:
            break;
        }
    }
    return slots;
}

// Returns -1 so that the set-up steps can report and fail in one statement.
int OutOfMemory(HWND window, const char* label) {
    ShowMessageText(window, MsgOutOfMemory, label, WarningBox);
    return -1;
}

// ---- Reserved entries ------------------------------------------------------
// What a reserved entry's name requires of the entry, tested in this order;
// the first prefix that matches decides.
enum Requirement : int {
    RequireText,
    RequireText8, // ZZZRAN: a text of width 8
    RequireInteger,
    RequireSingle,
    RequireDate,
    RequireIntegerOrDate,
    RequireTime,
    RequireIntegerOrTime,
    RequireIntegerOrText,
    RequireSingleOrInteger,
    RequireReal10, // a real of width at least 10
};

struct ReservedRule {
    const char* Prefix;
    Requirement Need;
};

// The first match wins, so a longer prefix placed after a shorter one that it begins with is never
// reached. ZZZDTS is decided by ZZZDT in this way, which makes no difference while both ask for a
// date. A new rule with a different need must go before its shorter prefix.
constexpr ReservedRule ReservedRules[] = {
    {"ZZZQFE", RequireText},          {"ZZZLQN", RequireText},
    {"ZZZCOM", RequireText},          {"ZZZDET", RequireText},
    {"ZZZCEI", RequireText},          {"ZZZUN", RequireText},
    {"ZZZCN", RequireText},           {"ZZZLR", RequireText},
    {"ZZZSTU", RequireText},          {"ZZZRAN", RequireText8},
    {"ZZZKS", RequireInteger},        {"ZZZUS", RequireInteger},
    {"ZZZVFC", RequireInteger},       {"ZZZSIT", RequireInteger},
    {"ZZZDEL", RequireInteger},       {"ZZZSTD", RequireInteger},
    {"ZZZSTA", RequireInteger},       {"ZZZSEC", RequireInteger},
    {"ZZZQWA", RequireInteger},       {"ZZZSEQ", RequireInteger},
    {"ZZZSR", RequireSingle},         {"ZZZPRI", RequireSingle},
    {"ZZZQCC", RequireSingle},        {"ZZZQCF", RequireSingle},
    {"ZZZSST", RequireSingle},        {"ZZZQCP", RequireSingle},
    {"ZZZDT", RequireDate},           {"ZZZADT", RequireDate},
    {"ZZZDTS", RequireDate},          {"ZZZYMD", RequireIntegerOrDate},
    {"ZZZTM", RequireTime},           {"ZZZATM", RequireTime},
    {"ZZZHMS", RequireIntegerOrTime}, {"ZZZEND", RequireSingle},
    {"ZZZVER", RequireIntegerOrText}, {"ZZZSTR", RequireSingleOrInteger},
    {"ZZZGNS", RequireReal10},        {"ZZZGES", RequireReal10},
};

// Tests the value type and, for two of the needs, the width. The kind of record is left to
// ReservedEntryCheck.
bool MeetsRequirement(const EntryRecord& entry, Requirement need) {
    const int type = entry.ValueType;
    switch (need) {
    case RequireText:
        return type == TypeText;
    case RequireText8:
        return type == TypeText && entry.CodeWidth == 8;
    case RequireInteger:
        return type == TypeInteger;
    case RequireSingle:
        return type == TypeSingle;
    case RequireDate:
        return type == TypeDate;
    case RequireIntegerOrDate:
        return type == TypeInteger || type == TypeDate;
    case RequireTime:
        return type == TypeTime;
    case RequireIntegerOrTime:
        return type == TypeInteger || type == TypeTime;
    case RequireIntegerOrText:
        return type == TypeInteger || type == TypeText;
    case RequireSingleOrInteger:
        return type == TypeSingle || type == TypeInteger;
    case RequireReal10:
        return type == TypeReal && entry.CodeWidth >= 10;
    }
    return false;
}

struct ReservedIndexName {
    const char* Name;
    int SystemEntryIndexes::*Field;
};
// Makes the text and the member pointer from one list name, so a prefix cannot end up paired with
// another entry's index.
#define TAVIR_RESERVED_INDEX_NAME(name) {#name, &SystemEntryIndexes::name},
constexpr ReservedIndexName ReservedIndexNames[] = {
    TAVIR_RESERVED_ENTRIES(TAVIR_RESERVED_INDEX_NAME)};
#undef TAVIR_RESERVED_INDEX_NAME

// The family number in the list is dropped here and the position alone counts, so the list has to
// stay in the order 0 to 5 for CallHistory to be indexed correctly.
constexpr const char* CallHistoryPrefixes[CallHistoryFamilyCount] = {
#define TAVIR_CALL_HISTORY_PREFIX(family, prefix) prefix,
    TAVIR_CALL_HISTORY_FAMILIES(TAVIR_CALL_HISTORY_PREFIX)
#undef TAVIR_CALL_HISTORY_PREFIX
};

// Warnings that are given once per run of the program.
bool QfeWidthWarned = false;
bool LqnWidthWarned = false;

// The slot comes from a digit anywhere in the name: TELNUM3 goes to slot 3, stored at Telnum[2]. A
// name with a 1, or with none of the digits 1 to 5, means slot 1. When several digits occur, 1 is
// preferred, then the lowest of the others.
void TelephoneSlotTake(HWND window, DataWindowRecord* record, int index) {
    const char* name = record->pdsAll[index].Name;
    int slot = 1;
    if (std::strchr(name, '1') == nullptr) {
        for (char digit : {'2', '3', '4', '5'}) {
            if (std::strchr(name, digit) != nullptr) {
                slot = digit - '0';
                break;
            }
        }
    }
    // Slot 1 is also the default for names without a digit, so a second claim is likelier there;
    // the first entry keeps it and the later one is reported. In slots 2 to 5 a later entry
    // replaces an earlier one.
    if (slot == 1 && record->Sys.Telnum[0] >= 0) {
        HostMessageBox(window, "TAVIR TELNUM ignored", name, MB_OK | MB_ICONWARNING);
        return;
    }
    record->Sys.Telnum[slot - 1] = index;
    // Holds the highest slot filled among the first three. Slots 4 and 5 are stored but leave the
    // count as it is.
    if (slot <= 3 && record->TelephoneCount < slot)
        record->TelephoneCount = slot;
}

// Checks a ZZZ entry against its rule; true when it is kept.
bool ReservedEntryCheck(HWND window, DataWindowRecord* record, const EntryRecord& entry) {
    const ReservedRule* rule = nullptr;
    for (const ReservedRule& candidate : ReservedRules) {
        if (StartsWithNoCase(entry.Name, candidate.Prefix)) {
            rule = &candidate;
            break;
        }
    }
    // A refused entry stays in the entry table and can still be used as an ordinary question; it
    // just gets no reserved index.
    if (rule == nullptr) {
        HostMessageBox(window, "TAVIR ZZZ entry name not recognised", entry.Name,
                       MB_OK | MB_ICONWARNING);
        return false;
    }
    // Only true questions qualify. A variable or grid element with a reserved name is refused even
    // when its value type fits.
    if (!MeetsRequirement(entry, rule->Need) || entry.Kind != RecordKindQuestion) {
        ShowMessageText(window, MsgEntryWrongType, entry.Name, WarningBox);
        return false;
    }
    const bool qfe = StartsWithNoCase(entry.Name, "ZZZQFE");
    if ((qfe || StartsWithNoCase(entry.Name, "ZZZLQN")) && entry.CodeWidth < 30) {
        // The reference picks the flag for this kind of entry, so each of the two kinds warns once
        // on its own. A narrow field is reported but the entry is still accepted.
        bool& warned = qfe ? QfeWidthWarned : LqnWidthWarned;
        if (!warned)
            ShowMessageText(window, MsgSystemTextShort, entry.Name, WarningBox);
        warned = true;
    }
    // A warning only: the entry is kept although the study name will not fit its field.
    if (StartsWithNoCase(entry.Name, "ZZZSTU") &&
        entry.CodeWidth < static_cast<int>(std::strlen(TheState->Control.StudyName)))
        ShowMessageText(window, MsgStudyNameLonger, entry.Name, WarningBox);
    (void)record;
    return true;
}

// Called only for entries that passed ReservedEntryCheck. One name may set both a named index and
// a call-history slot, and when two entries match the same place the later one in pdsAll wins.
void ReservedIndexesSet(DataWindowRecord* record, int index) {
    const char* name = record->pdsAll[index].Name;
    for (const ReservedIndexName& reserved : ReservedIndexNames) {
        if (StartsWithNoCase(name, reserved.Name)) {
            record->Sys.*reserved.Field = index;
            // ZZZPRIWidth is a width among indexes, so it is copied here and survives
            // ClearSystemEntryIndexes.
            if (reserved.Field == &SystemEntryIndexes::ZZZPRI)
                record->Sys.ZZZPRIWidth = record->pdsAll[index].CodeWidth;
        }
    }
    // Every accepted name matches a rule prefix of at least five characters, so position 5 is at
    // worst the terminator. ZZZDT3 has the digit 3 there and belongs to family 2, so it sets
    // CallHistory[2][3].
    const char digit = name[5];
    if (digit < '0' || digit > '9')
        return;
    for (int family = 0; family < CallHistoryFamilyCount; ++family)
        if (StartsWithNoCase(name, CallHistoryPrefixes[family]))
            record->Sys.CallHistory[family][digit - '0'] = index;
}

// The digits of a telephone number text as the key "1" + digits.
int64_t NumberKey(const char* text, int limit) {
    char digits[64];
    int count = 0;
    // The limit counts characters looked at, not digits kept; blanks and punctuation use it up but
    // do not reach the key.
    for (int i = 0; i < limit && text[i] != '\0'; ++i)
        if (text[i] >= '0' && text[i] <= '9' && count < static_cast<int>(sizeof digits) - 1)
            digits[count++] = text[i];
    // Keeps the last 18 digits at most: 20 digits give a skip of 2. With the leading 1 the key
    // then has 19 digits and stays below 2 x 10^18, within the range of int64_t.
    const int skip = count >= 19 ? count - 18 : 0;
    // The leading 1 preserves leading zeros: "0123" gives 10123 and "123" gives 1123, so they
    // remain different keys. A text without digits gives 1, not 0.
    int64_t key = 1;
    for (int i = skip; i < count; ++i)
        key = key * 10 + (digits[i] - '0');
    return key;
}

// Returns a pointer into the values buffer, or an empty string when the index, the type or the
// room is wrong, so callers need no null test. The pointer shows later changes to the value and
// dies with the buffer.
const char* TextValue(const DataWindowRecord* record, int index) {
    if (index < 0 || index >= record->EntryTableCount || record->lpValues == nullptr)
        return "";
    const EntryRecord& entry = record->pdsAll[index];
    // The whole field with its terminator has to lie inside the buffer before a pointer to it is
    // handed out.
    if (entry.ValueType != TypeText || entry.ValueOffset + entry.CodeWidth + 1 > record->ValuesSize)
        return "";
    return reinterpret_cast<const char*>(record->lpValues + entry.ValueOffset);
}
} // namespace

// Repeats the amounts by which the build functions advanced ValuesSize. The two must change
// together, or clearing or copying a value would run into its neighbour. A filter takes 1 byte
// here although its TypeSingle would give 4 through QuestionRoom.
int EntryValueRoom(const EntryRecord& entry) {
    switch (entry.Kind) {
    case RecordKindFilter:
        return 1;
    case RecordKindGridElement:
        return entry.ValueType == TypeSingle || entry.ValueType == TypeMulti
                   ? QuestionRoom(entry.ValueType, entry.ResponsesOrWidth)
                   : 0;
    case RecordKindQuestion:
    case RecordKindVariable:
        return QuestionRoom(entry.ValueType, entry.ResponsesOrWidth);
    default:
        return 0;
    }
}

// Does nothing for a null record, a pane number out of range or a pane not yet created, so callers
// can report status at any stage of the window's life.
void StatusPaneSet(DataWindowRecord* record, int pane, const char* text) {
    if (record != nullptr && pane >= 0 && pane < StatusPaneCount && record->hwndStatus[pane]) {
        SetWindowTextA(record->hwndStatus[pane], text);
        StatusPaneFit(record, pane);
    }
}

DataWindowRecord* AllocateDataWindowRecord(HWND window) {
    // GPTR gives fixed, zero-filled memory, so the handle is also the address and
    // FreeDataWindowRecord can pass the pointer to GlobalFree. Only defaults other than zero need
    // setting below.
    auto* record = static_cast<DataWindowRecord*>(GlobalAlloc(GPTR, sizeof(DataWindowRecord)));
    if (record == nullptr) {
        ShowMessageText(window, MsgOutOfMemory, "Data structure", WarningBox);
        return nullptr;
    }
    TheState->CurrentData = record;
    record->hwndData = window;
    record->hInstance = TheState->hProgramInstance;
    for (HANDLE* file :
         {&record->hDataFile, &record->hVerbatimFile, &record->hHistoryFile, &record->hPartialFile,
          &record->hNewDataFile, &record->hReportFile, &record->hFurtherFile})
        *file = INVALID_HANDLE_VALUE;
    // All bits set is the value of INVALID_SOCKET; zero could be taken for a real socket.
    record->DiallerSocket = ~static_cast<UINT_PTR>(0);
    InputSettingsInit(&record->Input);
    record->ShowEntryList = record->ShowButtons = record->ShowHistory = 1;
    record->ShowEntryName = record->ShowToolbar = record->ShowMenu = 1;
    record->ShowInvalid = record->NoneForAll = 1;
    record->NextSerial = 1;
    record->Link.Counters[0] = 10;
    // After the zero fill each index would point at the first entry of pdsAll, so they have to
    // become -1 before anything reads them.
    ClearSystemEntryIndexes(window, record);
    return record;
}

// Walks the structure as a plain array of int, which works only while every member is an int or an
// array of int. A member of another type would be overwritten with -1 bits and could upset the
// count.
void ClearSystemEntryIndexes(HWND, DataWindowRecord* record) {
    const int width = record->Sys.ZZZPRIWidth;
    int* index = reinterpret_cast<int*>(&record->Sys);
    for (size_t i = 0; i < sizeof(SystemEntryIndexes) / sizeof(int); ++i)
        index[i] = -1;
    record->Sys.ZZZPRIWidth = width;
    // These counts describe the SamplePoints and Telnum arrays just cleared, so they have to fall
    // to 0 with them.
    record->SamplePointCount = 0;
    record->TelephoneCount = 0;
}

// The result is the index plus one, which equals the record's Sequence, so it can be stored
// directly as LinkedEntry. While the table is being built, only the records made so far are
// searched.
int FindEntryRecord(HWND, const DataWindowRecord* record, const char* name) {
    if (name == nullptr || name[0] == '\0' || record->StatusAsQDF == nullptr)
        return 0;
    for (int i = 0; i < record->EntryRecordCount; ++i)
        if (_stricmp(record->StatusAsQDF[i].Name, name) == 0)
            return i + 1;
    return 0;
}

int BuildEntryRecords(HWND window, DataWindowRecord* record) {
    // EntryRecordCount has two meanings: on entry it is the room in StatusAsQDF, afterwards the
    // number of records made. A second call without resetting it would take the earlier result as
    // the room.
    const int capacity = record->EntryRecordCount; // the room counted by the set-up
    record->EntryRecordCount = 0;
    record->ValuesSize = ValuesBufferUnused;
    const int count = EntryCount();
    for (int i = 0; i < count; ++i) {
        EntryHeader directory{};
        // Entries that cannot be read are passed over, so the final count can be lower than the
        // room allocated.
        if (EntryGetByIndex(i, &directory) < 0)
            continue;
        switch (directory.Kind) {
        case KindGrid:
        case KindQuestion:
        case KindVariable: {
            EntryHeader entry{};
            if (!ReadEntry(window, i, &entry, 0))
                break;
            if (directory.Kind == KindGrid)
                BuildGridRecords(window, record, capacity, i, entry, directory);
            else
                BuildQuestionRecord(window, record, capacity, i, entry, directory);
            // The build functions hold their block locks only until they return, so the storage
            // can be released at this point.
            EntryStorageFree(window, &entry);
            break;
        }
        case KindMarker: {
            // Looked up before the marker's own record is added, so a marker cannot find itself as
            // its seed.
            const int seed = FindEntryRecord(window, record, directory.SeedName);
            EntryRecord* entry = NewDirectoryRecord(record, capacity, i, directory);
            if (entry == nullptr)
                break;
            entry->Kind = RecordKindMarker;
            entry->LinkedEntry = seed;
            break;
        }
        case KindFilter: {
            EntryRecord* entry = NewDirectoryRecord(record, capacity, i, directory);
            if (entry == nullptr)
                break;
            entry->Kind = RecordKindFilter;
            // A filter is described as a one-column single code with one response, so code that
            // works by value type can handle it, but its value is one byte.
            entry->ValueType = TypeSingle;
            entry->CodeWidth = 1;
            entry->ResponsesOrWidth = 1;
            entry->ValueOffset = record->ValuesSize;
            record->ValuesSize += 1;
            break;
        }
        default:
            break;
        }
    }
    return 0;
}

// pdsAll needs room for EntryRecordCount records, the most that can be copied. The records are
// copied by value, so later changes to one table do not reach the other; Sequence is what still
// ties a copy to its original.
int CompactEntryTable(HWND, DataWindowRecord* record) {
    int n = 0;
    for (int i = 0; i < record->EntryRecordCount; ++i)
        if (record->StatusAsQDF[i].Kind != RecordKindMarker)
            record->pdsAll[n++] = record->StatusAsQDF[i];
    record->EntryTableCount = n;
    record->OrderSeed = 0;
    record->KeptMode = record->Mode;
    return 0;
}

// Indexes into pdsAll hold only for its present order, so this has to run again whenever that
// order changes. It starts by clearing the old indexes and works out the links afresh, so repeated
// runs do not add up.
int FindSystemEntries(HWND window, DataWindowRecord* record) {
    ClearSystemEntryIndexes(window, record);
    for (int i = 0; i < record->EntryTableCount; ++i) {
        EntryRecord& entry = record->pdsAll[i];
        entry.LinkedPosition = 0;
        if (entry.LinkedEntry > 0) {
            // LinkedEntry counts records with markers, pdsAll leaves the markers out, so the
            // position has to be searched for. If a marker has Sequence 1 and question A has 2, an
            // entry linked to 2 gets LinkedPosition 1, because A is pdsAll[0].
            for (int j = 0; j < record->EntryTableCount; ++j) {
                if (record->pdsAll[j].Sequence == entry.LinkedEntry) {
                    entry.LinkedPosition = j + 1;
                    break;
                }
            }
        }
        // Overwritten at each quota entry, so the last one in presentation order remains.
        if (entry.Flags & FlagQuota)
            record->Sys.LastQuotaEntry = i;
        if (entry.Flags & FlagSamplePoint) {
            // Further sample points bring a message and are not stored, which keeps the count
            // within the array.
            if (record->SamplePointCount < SamplePointMax)
                record->Sys.SamplePoints[record->SamplePointCount++] = i;
            else
                ShowMessageText(window, MsgTooManyOfKind, "SAMPLE POINT ENTRIES (max 4)",
                                WarningBox);
        }
        // Handled apart from the ZZZ rules, since the name has another prefix. For a text
        // ResponsesOrWidth is the field width, so numbers wider than 32 characters are refused and
        // take no slot.
        if (StartsWithNoCase(entry.Name, "TELNUM")) {
            if (entry.Kind != RecordKindQuestion || entry.ValueType != TypeText ||
                entry.ResponsesOrWidth > 32)
                ShowMessageText(window, MsgEntryWrongType, entry.Name, WarningBox);
            else
                TelephoneSlotTake(window, record, i);
            continue;
        }
        if (!StartsWithNoCase(entry.Name, "ZZZ"))
            continue;
        if (ReservedEntryCheck(window, record, entry))
            ReservedIndexesSet(record, i);
    }
    return 0;
}

void CopyTelephoneNumbers(HWND, DataWindowRecord* record) {
    // Clears all five slots first, so a slot without an entry holds an empty string and not the
    // previous record's number.
    std::memset(record->DialNumbers, 0, sizeof record->DialNumbers);
    for (int slot = 0; slot < TelephoneSlotCount; ++slot) {
        const int index = record->Sys.Telnum[slot];
        if (index < 0)
            continue;
        // Kept as the sample wrote them, blanks and all: a record left as a
        // sample gets them back unchanged, and every dial squeezes its number.
        lstrcpynA(record->DialNumbers[slot], TextValue(record, index), DialNumberSize);
    }
}

// Uses the same key form as TelephoneEntryKey, so a typed number and a stored one compare equal
// when their digits agree, whatever blanks or hyphens they contain.
int64_t TelephoneNumberKey(HWND, const DataWindowRecord*, const char* text) {
    return NumberKey(text, 32);
}

// The slot is 1-based. 0 means there is no such slot or entry, while an entry holding no digits
// gives 1, so the two cases can be told apart.
int64_t TelephoneEntryKey(HWND, const DataWindowRecord* record, int slot) {
    if (slot < 1 || slot > TelephoneSlotCount || record->Sys.Telnum[slot - 1] < 0)
        return 0;
    return NumberKey(TextValue(record, record->Sys.Telnum[slot - 1]), 50);
}

// The order of the steps matters: the entry records give the values size and the slot count, the
// column scan gives the image and line lengths, and the later buffers are sized from those. Moving
// an allocation above the step that measures it would size it from zero.
int SetUpDataWindowRecord(HWND window, DataWindowRecord* record, int purpose) {
    GlobalRecord* g = TheGlobal;
    record->DirectoryCount = EntryCount();
    if (record->DirectoryCount == 0) {
        ShowMessage(window, MsgNoEntries, WarningBox);
        return -1;
    }
    record->AsciiData = CharacterData() ? 1 : 0;
    lstrcpynA(record->ProjectFolder, g->ProjectFolder, PathBufferSize);
    record->SerialEndColumn = 0;
    // The last byte of the serial field in a line. Start 5 and width 4 give 8; column-binary data
    // uses two bytes a column, so there it becomes 16.
    if (g->SerialWidth > 0) {
        record->SerialEndColumn = g->SerialStart + g->SerialWidth - 1;
        if (!record->AsciiData)
            record->SerialEndColumn *= 2;
    }
    {
        char base[PathBufferSize];
        lstrcpynA(base, TheState->ProjectFilePath, PathBufferSize);
        // Both partial paths grow from the project path without its extension, so the files lie
        // beside the project file and carry its name.
        CutExtension(base);
        std::snprintf(record->PartialPath, PathBufferSize, "%s Partial%s", base,
                      record->AsciiData ? ".asc" : ".cba");
        std::snprintf(record->PartialVerbatimPath, PathBufferSize, "%s Partial Verbatim.csv", base);
    }

    int recordsNeeded = 0;
    bool otherUsers = false;
    for (int i = 0; i < record->DirectoryCount; ++i) {
        EntryHeader header{};
        if (EntryGetByIndex(i, &header) < 0)
            continue;
        if (StartsWithNoCase(header.Name, "ZZZSTA"))
            record->StationEntry = 1;
        // ZZZUSA also begins with ZZZUS, so the longer prefix has to be tested first or it would
        // count as one of the other user entries.
        if (StartsWithNoCase(header.Name, "ZZZUSA"))
            record->UserEntry = 1;
        else if (StartsWithNoCase(header.Name, "ZZZUS"))
            otherUsers = true;
        // Counts as BuildEntryRecords fills: one record for each grid element and one for any
        // other entry. If the sum came out too low, NewRecord would leave the last entries out.
        recordsNeeded += header.Kind == KindGrid ? header.GridElements : 1;
    }
    if (record->UserEntry || otherUsers) {
        DataGetUserList(window, record);
        // The number 0 stands for a login name that is not in the list. The warning that follows
        // does not stop the set-up.
        g->LoginUserNumber = UserNumberByName(window, record, g->UserName);
        if (otherUsers && !record->UserEntry && g->LoginUserNumber == 0)
            HostMessageBox(window,
                           "You can only make appointments for login names in User Numbers.CSV",
                           "TAVIR warning", MB_OK | MB_ICONWARNING);
    }

    record->StatusAsQDF = TableAllocate<EntryRecord>(static_cast<size_t>(recordsNeeded));
    if (record->StatusAsQDF == nullptr)
        return OutOfMemory(window, "StatusAsQDF");
    // Hands the allocated room to BuildEntryRecords, which replaces it with the number of records
    // made.
    record->EntryRecordCount = recordsNeeded;
    BuildEntryRecords(window, record);

    record->lpValues = TableAllocate<unsigned char>(static_cast<size_t>(record->ValuesSize));
    if (record->lpValues == nullptr)
        return OutOfMemory(window, nullptr);
    record->DataRead = TableAllocate<char>(DataReadSize);
    if (record->DataRead == nullptr)
        return OutOfMemory(window, "DataRead");
    record->DataReadLength = DataReadSize;

    // Has to follow BuildEntryRecords, because it counts from the finished records.
    record->SlotCount = CountSlots(window, record);
    record->Locations = TableAllocate<ColumnSlot>(static_cast<size_t>(record->SlotCount));
    if (record->Locations == nullptr)
        return OutOfMemory(window, "Locations");
    if (ScanDataLocations(window, record) != 0)
        return -1;
    // A column-binary record can be twice as long as the usual read buffer:
    // the buffer always holds one whole record.
    if (record->RecordTextLength + 3 > record->DataReadLength) {
        // Nothing has been read into the buffer yet, so it can be replaced without copying. A
        // record of 400,000 bytes, for example, gets a buffer of 400,003.
        TableFree(record->DataRead);
        record->DataRead = TableAllocate<char>(static_cast<size_t>(record->RecordTextLength) + 3);
        if (record->DataRead == nullptr)
            return OutOfMemory(window, "DataRead");
        record->DataReadLength = record->RecordTextLength + 3;
    }

    // Sized for all records, markers included; CompactEntryTable then uses as many as it needs.
    record->pdsAll = TableAllocate<EntryRecord>(static_cast<size_t>(record->EntryRecordCount));
    if (record->pdsAll == nullptr)
        return OutOfMemory(window, "pdsAll");
    // The copy comes first, because FindSystemEntries searches pdsAll and stores positions in it.
    CompactEntryTable(window, record);
    FindSystemEntries(window, record);
    record->WalkCount = record->EntryTableCount;

    // Room for the image and a terminator. An ImageLength of 80 takes 81 bytes as character data
    // and 162 as column-binary, where each position is a 16-bit unit.
    const size_t imageBytes = record->AsciiData ? static_cast<size_t>(record->ImageLength) + 1
                                                : 2 * static_cast<size_t>(record->ImageLength) + 2;
    record->lpOutside = TableAllocate<char>(imageBytes);
    if (record->lpOutside == nullptr)
        return OutOfMemory(window, "lpOutside");
    // A second view of the same block and not an allocation of its own, so it must never be freed
    // separately.
    record->lpOutsideWords = reinterpret_cast<uint16_t*>(record->lpOutside);
    record->lpImageRead = TableAllocate<char>(imageBytes);
    if (record->lpImageRead == nullptr)
        return OutOfMemory(window, "lpImageRead");
    // A zero FileKind says that lpImageRead does not yet hold any record's image.
    record->ImageReadFrom = SerialElement{};
    record->OutputSize = record->RecordTextLength + 1000;
    record->lpOutput = TableAllocate<char>(static_cast<size_t>(record->OutputSize));
    if (record->lpOutput == nullptr)
        return OutOfMemory(window, "lpOutput");
    // The same size as lpValues, so a value's offset is valid in both buffers.
    record->lpVerify = TableAllocate<unsigned char>(static_cast<size_t>(record->ValuesSize));
    if (record->lpVerify == nullptr)
        return OutOfMemory(window, "lpVerify");

    // Other purposes leave the serial block null and its capacity 0.
    if (purpose == SetUpDataEntry || purpose == SetUpWithSerials) {
        record->hglbSerialMain = BlockAllocate(SerialIndexStep * sizeof(SerialElement));
        if (record->hglbSerialMain == nullptr) {
            record->SerialCapacity = 0;
            return OutOfMemory(window, "Serial numbers");
        }
        record->SerialCapacity = SerialIndexStep;
    }
    return 0;
}

// Also works on a record whose set-up stopped half-way, since tables not yet made are still null.
// The record pointer is invalid afterwards, so the window must no longer use the address it keeps.
int FreeDataWindowRecord(HWND window, DataWindowRecord* record) {
    if (record == nullptr)
        return 0;
    // The list is given back only while the flag says it is held, and the flag is cleared so that
    // it is not given back twice.
    if (record->HoldsResponseOrder) {
        GetRandomList(window, RandomListFree, &record->ResponseOrder);
        record->HoldsResponseOrder = 0;
    }
    BlockFree(&record->hglbSerialMain, "hglbSerialMain");
    BlockFree(&record->hglbSerialPart, "hglbSerialPart");
    BlockFree(&record->hglbMyAppoints, "hglbMyAppoints");
    BlockFree(&record->hglbVerbatim, "hglbVerbatim");
    BlockFree(&record->hglbRespAllText, "hglbRespAllText");
    TableFree(record->lpUsers);
    record->UserCount = 0;
    TableFree(record->lpVerify);
    TableFree(record->lpOutput);
    TableFree(record->DataRead);
    EngineCacheFree(record);
    TableFree(record->StatusAsQDF);
    TableFree(record->pdsAll);
    TableFree(record->lpValues);
    TableFree(record->lpOutside);
    // It pointed into lpOutside, which has just been freed, so it has to be cleared along with it.
    record->lpOutsideWords = nullptr;
    TableFree(record->lpImageRead);
    record->ImageReadFrom = SerialElement{};
    TableFree(record->Locations);
    TableFree(record->SampleStatusArea);
    TableFree(record->SampleFixedArea);
    TableFree(record->QuotaCells);
    record->QuotaCellCount = 0;
    for (HBRUSH* brush : {&record->hDarkRedBrush, &record->hRedBrush, &record->hGreenBrush,
                          &record->hYellowBrush}) {
        if (*brush != nullptr)
            DeleteObject(*brush);
        *brush = nullptr;
    }
    // Cleared only when it still points at this record: another record may have been allocated
    // since and must stay current. This comes before GlobalFree so that code reaching the record
    // through TheState does not find freed memory.
    if (TheState->CurrentData == record)
        TheState->CurrentData = nullptr;
    GlobalFree(record);
    return 0;
}
