// The column map: every data location of the questionnaire as a slot, each
// checked against the record layout, then searched for locations used more
// than once.  A faulty or clashing location stops the data window from
// opening, so that no record is ever written over another answer's columns.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/MessageBox.h"
#include "core/ModelessWindows.h"
#include "dataentry/DataWindowRecord.h"
#include "dataentry/LocationClashes.h"
#include "project/EntryDirectory.h"
#include "project/EntryStorage.h"
#include "project/MasterText.h"
#include "project/MemoryBlock.h"
#include "project/QuestionEntries.h"
#include "resources/Zrpa.h"

namespace {
constexpr UINT WarningBox = MB_OK | MB_ICONWARNING;

// The progress box of the scan, shown only over a window.
class ScanProgress {
  public:
    // Without an owner window no box is made, box_ stays null and the other methods show nothing,
    // so the scan can call them without asking.
    explicit ScanProgress(HWND owner) {
        if (owner == nullptr)
            return;
        cursor_ = SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514))); // wait
        HINSTANCE instance =
            TheState->hProgramInstance ? TheState->hProgramInstance : GetModuleHandleA(nullptr);
        box_ = CreateDialogParamA(instance, "REBUILDBOX", owner, RebuildBoxProc, 0);
    }
    ~ScanProgress() {
        // The cursor saved by the constructor comes back together with the end of the box, on
        // every return path of the scan.
        if (box_ != nullptr) {
            DestroyWindow(box_);
            SetCursor(cursor_);
        }
    }
    // A copy would destroy the same box a second time.
    ScanProgress(const ScanProgress&) = delete;
    ScanProgress& operator=(const ScanProgress&) = delete;
    void Heading(const char* text) {
        if (box_ != nullptr)
            SetDlgItemTextA(box_, IDD_REBUILDHEAD, text);
        // Clears the last entry name or percentage of the phase before.
        Item("Startup");
    }
    void Item(const char* text) {
        if (box_ != nullptr)
            SetDlgItemTextA(box_, IDD_REBUILDSTEP, text);
    }
    void Entries(int count) { entries_ = count; }
    // The share of the pairwise walk's work done once entry i is reached:
    // 100 - (n - i)^2 x 100 / n^2, shown when it changes.
    static void Percentage(void* context, int entry) {
        auto* self = static_cast<ScanProgress*>(context);
        if (self->box_ == nullptr || self->entries_ <= 0)
            return;
        // An entry is compared with those after it, so the early entries cost most: entry 50 of
        // 100 already gives 100 - 2500 x 100 / 10000 = 75. The 64-bit type is needed because left
        // x left x 100 passes the 32-bit range from 4635 entries on.
        const int64_t n = self->entries_;
        const int64_t left = n - entry;
        const long percent = static_cast<long>(100 - left * left * 100 / (n * n));
        if (percent == self->shown_)
            return;
        self->shown_ = percent;
        char text[16];
        std::snprintf(text, sizeof text, "%ld%%", percent);
        self->Item(text);
    }

  private:
    HWND box_ = nullptr;
    HCURSOR cursor_ = nullptr;
    int entries_ = 0;
    long shown_ = -1;
};

// What LocationFits checks against. RecordLength is the length of the whole record when Single is
// set, and of one card otherwise; CardTypes is then read too, and a 0 in it means that the card is
// not in use.
struct Layout {
    bool Single; // one long record per questionnaire
    int RecordLength;
    const int* CardTypes;
};

// A location (start column and width) that the record can hold.
bool LocationFits(const Layout& layout, int column, int width) {
    // A width of 0 or less counts as one column.
    const int last = column + (width > 0 ? width : 1) - 1;
    if (layout.Single)
        return column >= 1 && last <= layout.RecordLength;
    // With cards, a column number is card x 100 + column on the card. With cards of 80 columns,
    // 215 of width 3 is card 2, columns 15 to 17, and fits; 279 of width 3 would end at 81 and
    // does not. A field never runs on to the next card.
    const int card = column / 100;
    const int onCard = column % 100;
    if (card < 1 || card > CardTypeCount || layout.CardTypes[card - 1] == 0)
        return false;
    return onCard >= 1 && onCard + (last - column) <= layout.RecordLength;
}

// Writes the slots of one entry and remembers who owns them.  The room is
// checked before every write: a questionnaire that needs more slots than
// were counted gives the internal-error messages instead of overrunning the
// column map.
class SlotWriter {
  public:
    // The owners list grows in step with the record's Locations, so one index finds a slot in
    // both. ClashText relies on this when it turns a clash back into entry names.
    SlotWriter(DataWindowRecord* record, const Layout& layout, std::vector<ClashSlot>* owners)
        : record_(record), layout_(layout), owners_(owners) {}

    // A row of 0 or more is a punch row; a negative row is a field of that many columns. The pair
    // 0, 0 marks a response without data and is not checked for fit.
    bool Add(int column, int row, int entry, bool singleCoded, int width) {
        if (next_ >= record_->SlotCount) {
            overflow_ = true;
            // Counting goes on without writing, so Next() ends above SlotCount and tells the last
            // message box how many slots had been asked for.
            ++next_;
            return false;
        }
        record_->Locations[next_] = ColumnSlot{column, row};
        owners_->push_back(ClashSlot{column, row, entry, singleCoded});
        ++next_;
        // A faulty slot is still stored, which keeps the slot numbers in step; the flag waits for
        // TakeFaulty.
        if (!(column == 0 && row == 0) && !LocationFits(layout_, column, width))
            faulty_ = true;
        return true;
    }
    int Next() const { return next_; }
    bool Overflowed() const { return overflow_; }
    // True once per entry that got a faulty location.
    bool TakeFaulty() {
        const bool faulty = faulty_;
        faulty_ = false;
        return faulty;
    }

  private:
    DataWindowRecord* record_;
    Layout layout_;
    std::vector<ClashSlot>* owners_;
    int next_ = 0;
    bool overflow_ = false;
    bool faulty_ = false;
};

// Keeps the highest column reached so far; the image length never shrinks during the scan.
void Raise(int* imageLength, int to) {
    if (to > *imageLength)
        *imageLength = to;
}

// The slots of a question or grid element.
void QuestionSlots(HWND window, DataWindowRecord* record, int index, const int* rowTable,
                   int rowCount, SlotWriter* writer) {
    EntryRecord& entry = record->StatusAsQDF[index];
    entry.LocatedResponses = 0;
    EntryHeader header{};
    EntryHeader found{};
    // An entry that cannot be found or read gets no slots and raises no error here; its FirstSlot
    // stays at the -1 set by the caller.
    if (EntryGetByIndex(entry.DirectoryIndex, &found) < 0)
        return;
    int position = found.TextPosition;
    if (EntryReadIn(window, LineMft, nullptr, &position, &header, &found, 1) != 0)
        return;
    {
        // The inner braces end both locks before EntryStorageFree gives up the blocks they hold.
        BlockLock<QuestionBlock> rows(header.hQDS);
        BlockLock<ResponseBlock> responses(header.hRDS);
        if (rows) {
            const QuestionBlock* row = &rows[0];
            int elementStart = 0;
            bool grid = entry.Kind == RecordKindGridElement;
            if (grid) {
                // The last letter of the name numbers the element across all rows, so the name
                // must not be empty. With rows of 3 and 4 elements, a name ending in "e" starts at
                // h = 4, leaves the first row with h = 1 and so is the second element of the
                // second row. The loop stops at the last row at the latest.
                int h = entry.Name[std::strlen(entry.Name) - 1] - 'a';
                int r = 0;
                while (r < header.QuestionBlocks - 1 && h >= rows[r].ElementCount) {
                    h -= rows[r].ElementCount;
                    ++r;
                }
                row = &rows[r];
                // With a row at column 120 and elements 5 wide, h = 1 starts at column 125.
                elementStart = row->LocationColumn + h * row->ElementWidth;
            }
            const int kind = row->ValueType;
            const int start = grid ? elementStart : row->LocationColumn;
            const bool singleCoded = entry.ValueType == TypeSingle;
            if (kind == TypeSingle || kind == TypeMulti) {
                // Taken before the first Add, so that response k of a punched question is found at
                // FirstSlot + k.
                entry.FirstSlot = writer->Next();
                if (entry.CodeWidth > 0) {
                    // A multi-coded location without its codes per column
                    // still holds one code.
                    int width = row->Width;
                    if (kind == TypeMulti && entry.MaximumResponses > 1)
                        width *= entry.MaximumResponses;
                    // Codes of a fixed width need one slot for the whole answer: codes of width 2
                    // with up to 5 responses from column 31 give the slot 31, -10 and reach column
                    // 40.
                    writer->Add(start, -width, index, singleCoded, width);
                    Raise(&record->ImageLength, start + width - 1);
                } else {
                    for (int k = 0; k < header.Responses && responses; ++k) {
                        const ResponseBlock& response = responses[k];
                        const bool noData = response.Special[LetterIndex(SpecialLetters, 'U')] ||
                                            response.Special[LetterIndex(SpecialLetters, 'P')] ||
                                            response.LocationRow <= 0;
                        if (noData) {
                            // The empty slot keeps the later responses at FirstSlot + k; skipping
                            // it would shift them all.
                            writer->Add(0, 0, index, singleCoded, 1);
                            continue;
                        }
                        // In a grid the response's column is counted from the start of the
                        // element; elsewhere it stands as it is.
                        const int column = response.LocationColumn + (grid ? elementStart : 0);
                        // A row outside the code order has no punch row:
                        // the location is faulty.
                        const bool rowKnown = response.LocationRow <= rowCount;
                        const int punchRow = rowKnown ? rowTable[response.LocationRow - 1] : 0;
                        // Column -1 fits neither record form, so Add marks the entry as faulty.
                        writer->Add(rowKnown ? column : -1, punchRow, index, singleCoded, 1);
                        // The position of the last located response, not a count: with responses
                        // 1, 2 and 4 located it ends as 4.
                        entry.LocatedResponses = k + 1;
                        Raise(&record->ImageLength, column);
                    }
                }
            } else if (!grid && (kind == TypeReal || kind == TypeInteger || kind == TypeText ||
                                 kind == TypeDate || kind == TypeTime)) {
                // A field is at least one column wide: a width of 0 would
                // read as punch row 12.
                const int width = row->Width > 0 ? row->Width : 1;
                // One slot covers the whole field, with its width as a negative row. A grid
                // element of these types does not come here and keeps FirstSlot at -1.
                entry.FirstSlot = writer->Next();
                writer->Add(start, -width, index, false, width);
                Raise(&record->ImageLength, start + width - 1);
            }
        }
    }
    EntryStorageFree(window, &header);
}

void FilterSlot(HWND window, DataWindowRecord* record, int index, SlotWriter* writer) {
    EntryRecord& entry = record->StatusAsQDF[index];
    EntryHeader header{};
    EntryHeader found{};
    if (EntryGetByIndex(entry.DirectoryIndex, &found) < 0)
        return;
    int position = found.TextPosition;
    if (EntryReadIn(window, LineMft, nullptr, &position, &header, &found, 0) != 0)
        return;
    int column = 0;
    {
        BlockLock<FilterBlock> filter(header.hFDS);
        // Copied out while the block is locked, because the storage is freed before the column is
        // used.
        if (filter)
            column = filter->LocationColumn;
    }
    EntryStorageFree(window, &header);
    // A filter without a location is no fault; it just takes no slot.
    if (column <= 0)
        return;
    entry.FirstSlot = writer->Next();
    // Row -1 makes it a field of one column.
    writer->Add(column, -1, index, false, 1);
    Raise(&record->ImageLength, column);
}

// Describes the job number, serial number and card number as fields, so that the clash search can
// hold them against the answers and against each other. A job number without a location gets width
// 0; otherwise its width is the length of the text in use.
ClashLayout FixedFields(const DataWindowRecord* record, bool single) {
    const GlobalRecord* g = TheGlobal;
    ClashLayout layout{};
    layout.CharacterData = record->AsciiData != 0;
    layout.Cards = !single;
    const int jobLength = static_cast<int>(std::strlen(TheState->Control.JobNumber));
    layout.FieldStart[FieldJob] = g->JobNumberLocation;
    layout.FieldWidth[FieldJob] = g->JobNumberLocation > 0 ? jobLength : 0;
    layout.FieldStart[FieldSerial] = g->SerialStart;
    layout.FieldWidth[FieldSerial] = g->SerialWidth;
    layout.FieldStart[FieldCard] = g->CardStart;
    layout.FieldWidth[FieldCard] = g->CardWidth;
    return layout;
}

std::string ClashText(const DataWindowRecord* record, const std::vector<ClashSlot>& slots,
                      const LocationClash& clash) {
    // The meaning of First and Second depends on the kind: an index into FixedFieldNames for a
    // fixed field, an index into the slots for an answer, whose Entry then leads to the name.
    switch (clash.Kind) {
    case ClashFields:
        return std::string(FixedFieldNames[clash.First]) + " + " + FixedFieldNames[clash.Second];
    case ClashField:
        return std::string(record->StatusAsQDF[slots[clash.First].Entry].Name) + " + " +
               FixedFieldNames[clash.Second];
    case ClashSlots:
        return std::string(record->StatusAsQDF[slots[clash.First].Entry].Name) + " + " +
               record->StatusAsQDF[slots[clash.Second].Entry].Name;
    default:
        return "";
    }
}
} // namespace

// Fills Locations, each entry's FirstSlot, ImageLength and RecordTextLength. SlotCount, the room
// in Locations and the entry records must be ready before the call. Gives 0, or -1 after a message
// when slots run out, a location is faulty or two clash.
int ScanDataLocations(HWND window, DataWindowRecord* record) {
    const GlobalRecord* g = TheGlobal;
    const Layout layout{g->ProjectSwitches[11] == 'S', g->RecordLength, g->CardTypes};
    ScanProgress progress(window);
    progress.Entries(record->EntryRecordCount);
    progress.Heading("Scanning entries for data locations");

    // Starts at 1 so that the image is never empty; a single long record reaches at least to the
    // end of its serial number.
    record->ImageLength = 1;
    if (layout.Single && g->SerialStart + g->SerialWidth - 1 > 1)
        record->ImageLength = g->SerialStart + g->SerialWidth - 1;

    // Punch row of each position of the code order.
    int rowTable[12] = {};
    int rowCount = 0;
    // The code order may be shorter than 12. rowCount then tells QuestionSlots which response rows
    // have no entry in the table.
    for (; rowCount < 12 && g->CodeOrder[rowCount] != '\0'; ++rowCount) {
        const char* at = std::strchr(PunchRowLetters, g->CodeOrder[rowCount]);
        rowTable[rowCount] = at != nullptr ? static_cast<int>(at - PunchRowLetters) : 0;
    }

    std::vector<ClashSlot> slots;
    slots.reserve(static_cast<size_t>(record->SlotCount));
    SlotWriter writer(record, layout, &slots);
    const char* firstFaulty = nullptr;
    for (int i = 0; i < record->EntryRecordCount && !writer.Overflowed(); ++i) {
        EntryRecord& entry = record->StatusAsQDF[i];
        // -1 stands for "no slots" and must be set for every entry, since the kinds not handled
        // below leave it alone.
        entry.FirstSlot = -1;
        switch (entry.Kind) {
        case RecordKindFilter:
            FilterSlot(window, record, i, &writer);
            break;
        case RecordKindQuestion:
        case RecordKindGridElement:
            progress.Item(entry.Name);
            QuestionSlots(window, record, i, rowTable, rowCount, &writer);
            break;
        default:
            break;
        }
        // TakeFaulty has to run for each entry, because it also clears the flag; the name test
        // comes second so that a later faulty entry cannot pass its flag on.
        if (writer.TakeFaulty() && firstFaulty == nullptr)
            firstFaulty = entry.Name;
    }
    // Has to come before the clash search and the lengths: the column map is incomplete here.
    if (writer.Overflowed()) {
        ShowMessageText(window, MsgInternalError, "OutputList", WarningBox);
        ShowMessageNumber(window, MsgInternalError, record->SlotCount, WarningBox);
        ShowMessageNumber(window, MsgInternalError, writer.Next(), WarningBox);
        return -1;
    }

    progress.Heading("Scanning entries for duplicate data locations");
    const LocationClash clash = FirstLocationClash(slots, FixedFields(record, layout.Single),
                                                   &ScanProgress::Percentage, &progress);
    progress.Item("All Done");

    // Character data takes one byte per column and the other form two, plus two for the line: 80
    // columns give 82 or 162.
    const int line = record->AsciiData ? g->RecordLength + 2 : 2 * g->RecordLength + 2;
    if (layout.Single) {
        record->RecordTextLength = line;
        if (g->RecordLength > record->ImageLength)
            record->ImageLength = g->RecordLength;
    } else {
        record->RecordTextLength = 0;
        // Each card in use adds a line, and the highest one sets the image length. With cards 1
        // and 3 of 80 character columns the text takes 164 bytes and the image reaches at least
        // 380, as cards lie 100 apart.
        for (int card = 1; card <= CardTypeCount; ++card) {
            if (g->CardTypes[card - 1] == 0)
                continue;
            record->RecordTextLength += line;
            if (card * 100 + g->RecordLength > record->ImageLength)
                record->ImageLength = card * 100 + g->RecordLength;
        }
    }

    // The faulty location is reported ahead of a clash, and only one of the two messages appears
    // per scan.
    if (firstFaulty != nullptr) {
        ShowMessageText(window, MsgLocationFaulty, firstFaulty, WarningBox);
        return -1;
    }
    if (clash.Kind != ClashNone) {
        ShowMessageText(window, MsgLocationsUsedTwice, ClashText(record, slots, clash).c_str(),
                        WarningBox);
        return -1;
    }
    return 0;
}
