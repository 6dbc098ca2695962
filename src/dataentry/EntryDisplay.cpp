/*
 * Brings one entry of a record onto the data window: picks the line to show, evaluates and routes
 * on the way there, then sets texts, controls and owner-drawn rows. FillEntriesList comes first,
 * as its WalkCount and ListItemCount tie list lines to pdsAll indexes. ShowEntry then loops over
 * lines until an entry stays put or the end is met, and copies that entry into the Current fields
 * of the record. From these ApplyResponseConditions fills the response pool, BuildResponseOrder
 * may shuffle it, and SetUpAnswerControls turns it into rows. Drawing and measuring read back the
 * same row tables, so these must be filled before the list boxes ask.
 */
#include "dataentry/EntryDisplay.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Encodings.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/RandomLists.h"
#include "core/TextHelpers.h"
#include "dataentry/AnswerTexts.h"
#include "dataentry/Conditions.h"
#include "dataentry/DataWindowControls.h"
#include "dataentry/EntryEngine.h"
#include "dataentry/EntryWalk.h"
#include "dataentry/RecordFlow.h"
#include "project/EntryDirectory.h"
#include "project/EntryStorage.h"
#include "project/MasterText.h"
#include "project/MemoryBlock.h"
#include "project/QuestionEntries.h"
#include "resources/Zrpa.h"

namespace {
// ApplyResponseConditions stops before a response whose bytes would bring the pool to this mark.
// It must not exceed ResponseTextPoolSize, the size Pool allocates.
constexpr int PoolLimit = 499998;
// The list is emptied whole once it holds more than this, so it can reach 10,001 lines before it
// starts again.
constexpr int HistoryLinesMax = 10000;
constexpr int SubstitutedMax = 701;

bool Asking(int kind) {
    return kind == RecordKindGridElement || kind == RecordKindQuestion;
}
bool Coded(int type) {
    return type == TypeSingle || type == TypeMulti;
}
// The place of the letter in OptionLetters is the index into Options, so callers must pass a
// letter that occurs there.
int Option(const QuestionBlock& q, char letter) {
    return q.Options[LetterIndex(OptionLetters, letter)];
}
// The place of the letter in SpecialLetters is the number of its bit: the letter at place 2 is
// tested with bit 2, value 4.
bool Special(const ResponseDefinition& r, char letter) {
    return (r.Special >> LetterIndex(SpecialLetters, letter)) & 1u;
}
// Case is ignored, so a name starting with "zzz" counts as well.
bool SystemName(const char* name) {
    return _strnicmp(name, "ZZZ", 3) == 0;
}

// A control the window does not have may be passed as null, which spares the callers a test.
void Show(HWND control, bool shown) {
    if (control)
        ShowWindow(control, shown ? SW_SHOW : SW_HIDE);
}

} // namespace

namespace {
// Out and ScopeOnly differ in FillEntriesList: an entry that is ScopeOnly moves WalkCount past
// itself, one that is Out does not.
enum class Listing { Out, ScopeOnly, Line };

// Whether the entries list shows a system entry's line: never in the
// data-input editions, and in the others only where nothing is keyed.
bool SystemLines(const DataWindowRecord* record) {
    // Without a global record the edition counts as 0, and then only the three modes decide.
    const int edition = TheGlobal ? TheGlobal->EditionCode : 0;
    const bool entryModes = record->InputMode || record->VerifyMode || record->TestMode;
    return edition != 31 && edition != 32 && !entryModes;
}

// What the entries list makes of one entry: left out, within the scope
// without a line of its own (a filter that holds input, a system entry),
// or a line.
Listing ListingOf(const DataWindowRecord* record, const EntryRecord& entry, bool systemLines) {
    // The tests that leave an entry out come before those that keep it in scope. A system entry
    // that is a variable is therefore Out while variables are hidden, whatever systemLines says.
    const bool filter = entry.Kind == RecordKindFilter;
    if (filter && !entry.LocatedResponses && !record->ShowFilters)
        return Listing::Out;
    if (entry.Kind == RecordKindVariable && !record->ShowVariables)
        return Listing::Out;
    // Filters are exempt here, so ShowDisplayOnly has no say over them even if their value type is
    // the display type.
    if (entry.ValueType == TypeDisplay && !filter && !record->ShowDisplayOnly)
        return Listing::Out;
    if (filter && !record->ShowFilters)
        return Listing::ScopeOnly;
    if (SystemName(entry.Name) && !systemLines)
        return Listing::ScopeOnly;
    return Listing::Line;
}
} // namespace

// Packs the settings that shape the list into one number, which FillEntriesList keeps in
// ListedWith; a differing key means the lines were made under other settings. With filters and
// system lines on it is 0x10 + 1 + 8 = 0x19. The 0x10 keeps the key from being 0.
int ListingKey(const DataWindowRecord* record) {
    return 0x10 | (record->ShowFilters ? 1 : 0) | (record->ShowVariables ? 2 : 0) |
           (record->ShowDisplayOnly ? 4 : 0) | (SystemLines(record) ? 8 : 0);
}

// Lines and pdsAll indexes are told apart here and nowhere else: every
// other routine asks for the entry of a line or the line of an entry.
// Without a list box the lines are those the box would hold.
int LineValue(const DataWindowRecord* record, int line) {
    if (line < 0 || line >= record->ListItemCount - 1)
        return EndListLine;
    if (record->hwndNameList != nullptr) {
        // The item data is the pdsAll index that FillEntriesList passed to LB_ADDSTRING. This
        // needs an owner-drawn box without LBS_HASSTRINGS, as such a box keeps the value in place
        // of a string.
        const LRESULT value =
            SendMessageA(record->hwndNameList, LB_GETITEMDATA, static_cast<WPARAM>(line), 0);
        return value == LB_ERR ? EndListLine : static_cast<int>(value);
    }
    const bool systemLines = SystemLines(record);
    for (int i = 0, at = 0; i < record->WalkCount && i < record->EntryTableCount; ++i)
        if (ListingOf(record, record->pdsAll[i], systemLines) == Listing::Line && at++ == line)
            return i;
    return EndListLine;
}

int LineOfIndex(const DataWindowRecord* record, int index) {
    const int end = record->ListItemCount - 1;
    if (end <= 0)
        return 0;
    if (record->hwndNameList != nullptr) {
        // The first match is the right one because FillEntriesList adds the entries in ascending
        // order of index.
        for (int line = 0; line < end; ++line)
            if (LineValue(record, line) >= index)
                return line;
        return end;
    }
    const bool systemLines = SystemLines(record);
    int line = 0;
    // Counting the lines before the index gives what the search in the box gives: with lines for
    // 0, 2 and 5, index 3 has two lines before it, so the answer is 2.
    for (int i = 0; i < index && i < record->WalkCount && i < record->EntryTableCount; ++i)
        if (ListingOf(record, record->pdsAll[i], systemLines) == Listing::Line)
            ++line;
    return line < end ? line : end;
}

namespace {

// The pool is allocated at first use and then kept for the entries that follow; null means no
// memory. With GMEM_FIXED the handle is itself the address, so it is cast and not locked.
char* Pool(DataWindowRecord* record) {
    if (record->hglbRespAllText == nullptr) {
        record->hglbRespAllText = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, ResponseTextPoolSize);
        if (record->hglbRespAllText == nullptr)
            return nullptr;
    }
    return static_cast<char*>(static_cast<void*>(record->hglbRespAllText));
}

// HoldsResponseOrder tells whether there is a list to release, so a second call in a row does
// nothing.
void FreeResponseOrder(HWND owner, DataWindowRecord* record) {
    if (record->HoldsResponseOrder) {
        GetRandomList(owner, RandomListFree, &record->ResponseOrder);
        record->HoldsResponseOrder = 0;
    }
}

// Seeds and builds the current entry's response order.
void BuildResponseOrder(HWND owner, DataWindowRecord* record, const EntryRecord& entry) {
    // This must come before the list is overwritten below, or the items of the earlier order could
    // no longer be released.
    FreeResponseOrder(owner, record);
    RandomList& list = record->ResponseOrder;
    list = RandomList{};
    int linkedSeed = 0;
    // LinkedPosition counts from 1, so position 1 is pdsAll[0], and 0 means no link.
    if (entry.LinkedPosition > 0 && entry.LinkedPosition <= record->EntryTableCount) {
        char text[5001];
        // The linked value is read as a hexadecimal number: "1F" seeds with 31. A text with no
        // hexadecimal digits gives 0, which leaves the choice to the seeds below.
        if (EntryValueText(owner, record, &record->pdsAll[entry.LinkedPosition - 1], text,
                           sizeof text) == 0)
            linkedSeed = static_cast<int>(std::strtoul(text, nullptr, 16));
    }
    if (linkedSeed > 0) {
        // The name of the entry takes no part here, so entries linked to the same value start from
        // the same seeds.
        list.SeedA = linkedSeed;
    } else if (record->Seed != 0) {
        // With a seed set in the record structure the serial number is left out: the order then
        // depends on that seed and the entry's name, and repeats from one record to the next.
        list.SeedA = record->Seed;
        list.SeedB = StringSeed(entry.Name);
    } else {
        // Serial number and name together give each pairing of record and entry its own seeds, and
        // give the same ones again when the record is reopened.
        list.SeedA = static_cast<int>(static_cast<uint32_t>(record->CurrentRecord.Serial));
        unsigned folded = 0;
        // Adds up the bytes of the name, doubling the sum before the second of each three, so that
        // the order of letters counts: "ABC" gives 65, then 130 + 66 = 196, then 263, while "BAC"
        // gives 264. A change to this sum would change the order in which stored records show
        // their responses.
        for (int j = 0; entry.Name[j]; ++j) {
            if (j % 3 == 1)
                folded *= 2;
            folded += static_cast<unsigned char>(entry.Name[j]);
        }
        list.SeedB = static_cast<int>(folded);
    }
    // The count comes from the response pool, so ApplyResponseConditions must have run for this
    // entry.
    list.Count = record->CurrentResponseCount;
    list.Keep = 1;
    // A result of 0 is taken as success, and only then is the list marked as held and later
    // released.
    if (list.Count > 0 && GetRandomList(owner, RandomListBuild, &list) == 0)
        record->HoldsResponseOrder = 1;
}

// The responses in the order of the list: the given order, or the random
// order with fixed-position responses kept in place.  Linear in the count.
std::vector<int> ResponsesInOrder(HWND owner, DataWindowRecord* record) {
    // The result holds response numbers from 1, whereas the random list and FixedFlags count from
    // 0; hence the + 1 on each number stored.
    const int n = record->CurrentResponseCount;
    std::vector<int> order;
    order.reserve(static_cast<size_t>(n));
    const bool random = record->HoldsResponseOrder && record->ResponseOrder.Items != nullptr;
    // Drawing moves the list on, so it is rewound first and a second call for the same entry
    // begins with the same draw.
    if (random)
        GetRandomList(owner, RandomListRewind, &record->ResponseOrder);
    for (int i = 0; i < n; ++i) {
        // Four responses with the last one fixed and the draws 2, 3, 0, 1 give the order 3, 1, 2,
        // 4: the draw 3 is skipped because that response already has its place at the end.
        if (!random || record->FixedFlags[i]) {
            order.push_back(i + 1);
            continue;
        }
        int drawn = -1;
        while (true) {
            drawn = GetRandomList(owner, RandomListNext, &record->ResponseOrder);
            // A negative or too large draw also ends the search, or the loop would go on when the
            // list has run out.
            if (drawn < 0 || drawn >= n || !record->FixedFlags[drawn])
                break;
        }
        // Without a usable draw the response of this place is taken, so the result has one number
        // for each place.
        order.push_back(drawn >= 0 && drawn < n ? drawn + 1 : i + 1);
    }
    return order;
}

// The question block of a grid element (counted across the blocks'
// element counts) and the element's place in it.
int ElementBlock(const EntryHeader& header, const QuestionBlock* questions, int element,
                 int* within) {
    *within = 0;
    // Other kinds have no elements to count, so they use block 0 and place 0.
    if (header.Kind != KindGrid)
        return 0;
    int first = 0;
    // With element counts 3 and 4, element 5 is not below 3, then is below 7: the result is block
    // 1 and place 5 - 3 = 2.
    for (int b = 0; b < header.QuestionBlocks; ++b) {
        const int count = questions[b].ElementCount;
        if (element < first + count) {
            *within = element - first;
            return b;
        }
        first += count;
    }
    // An element past the last count falls to the last block, with its place left at 0.
    return header.QuestionBlocks > 0 ? header.QuestionBlocks - 1 : 0;
}

// Owns what EntryReadIn put into the header and frees it on leaving scope, which covers the early
// returns of ShowEntry. Whoever frees the header by hand must clear Loaded. It must not be copied,
// as both copies would free the same storage.
struct LoadedEntry {
    EntryHeader Header{};
    bool Loaded = false;
    HWND Owner = nullptr;
    ~LoadedEntry() {
        if (Loaded)
            EntryStorageFree(Owner, &Header);
    }
};

// Finds the entry's text position in the directory, then reads the entry there. Loaded is set only
// after a successful read, so a failed one leaves nothing for the destructor to free.
bool LoadEntry(HWND owner, int directoryIndex, LoadedEntry* loaded) {
    EntryHeader found{};
    if (EntryGetByIndex(directoryIndex, &found) < 0)
        return false;
    int position = found.TextPosition;
    // The responses come from the engine's definition, read once per job.
    if (EntryReadIn(owner, LineMft, nullptr, &position, &loaded->Header, &found, 0) != 0)
        return false;
    loaded->Loaded = true;
    loaded->Owner = owner;
    return true;
}

// An edit's style with the entry's letter case (1 upper, 2 lower).
LONG_PTR CaseStyle(LONG_PTR style, const DataWindowRecord* record) {
    // Both bits are cleared first because the edit is reused and may still carry the letter case
    // of the entry shown before.
    style &= ~static_cast<LONG_PTR>(ES_UPPERCASE | ES_LOWERCASE);
    if (record->TextCase == 1)
        style |= ES_UPPERCASE;
    else if (record->TextCase == 2)
        style |= ES_LOWERCASE;
    return style;
}

void SetText(HWND control, const char* text) {
    if (control)
        SetWindowTextA(control, text);
}

// Hides both response lists, as either may be the one in use, and puts paging and the number pad
// back to off.
void ClearAnswerControls(DataWindowRecord* record) {
    if (record->hwndResponseList)
        SendMessageA(record->hwndResponseList, LB_RESETCONTENT, 0, 0);
    SetText(record->hwndResponseEdit, "");
    if (record->hwndVerbatimEdit)
        SetWindowTextW(record->hwndVerbatimEdit, L"");
    Show(ResponseListOf(record, 0), false);
    Show(ResponseListOf(record, 1), false);
    Show(record->hwndResponseEdit, false);
    Show(record->hwndVerbatimEdit, false);
    // The picker is created anew for each date or time entry, so it is destroyed here and not
    // merely hidden.
    if (record->hwndDateTime) {
        DestroyWindow(record->hwndDateTime);
        record->hwndDateTime = nullptr;
    }
    ShowNumberPad(record, 0);
    record->NeedsPaging = 0;
    ShowPageButtons(record, 0);
}

// CurrentListItem must already be the end line, as ShowEntry sets it, because that is the line
// selected in the entries list.
void ShowEndOfQuestionnaire(DataWindowRecord* record) {
    ClearAnswerControls(record);
    StatusPaneSet(record, PaneKeyed, "");
    SetText(record->hwndQuestion, "End of questionnaire");
    Show(record->hwndPuncher, false);
    SetText(record->hwndMultiFlag, "");
    Show(record->hwndEmpty, false);
    if (record->hwndNameList)
        SendMessageA(record->hwndNameList, LB_SETCURSEL,
                     static_cast<WPARAM>(record->CurrentListItem), 0);
}

// The value of one entry copied into another of a suitable type (routing
// options P and A).  false when the pair of types cannot be copied.
bool CopyEntryValue(HWND owner, DataWindowRecord* record, const EntryRecord& from,
                    EntryRecord& to) {
    if (from.ValueType == to.ValueType) {
        switch (to.ValueType) {
        case TypeSingle: {
            // The code has to exist in the target too: code 7 is not stored in an entry with 5
            // responses, and the target keeps what it had.
            const int code = ValueCode(record, from);
            if (code >= 0 && code <= to.ResponsesOrWidth)
                SetValueCode(record, to, code);
            return true;
        }
        case TypeMulti: {
            // Only codes that both entries have are copied: from 8 responses to 5, these are codes
            // 1 to 5.
            const int n = std::min(from.ResponsesOrWidth, to.ResponsesOrWidth);
            for (int c = 1; c <= n; ++c)
                SetValueCodeChosen(record, to, c, ValueCodeChosen(record, from, c));
            return true;
        }
        case TypeReal:
            SetValueReal(record, to, ValueReal(record, from));
            return true;
        case TypeInteger:
            SetValueInteger(record, to, ValueInteger(record, from));
            return true;
        case TypeText: {
            std::string text = ValueText(record, from);
            // A text longer than the target's width is cut to it: width 10 keeps the first 10
            // bytes.
            if (static_cast<int>(text.size()) > to.ResponsesOrWidth)
                text.resize(static_cast<size_t>(to.ResponsesOrWidth));
            SetValueText(record, to, text.c_str());
            return true;
        }
        case TypeDate:
        case TypeTime:
            SetValue32(record, to, Value32(record, from));
            return true;
        default:
            return false;
        }
    }
    // Here the integer says how many responses to choose, not which one. A missing or negative
    // number counts as 0 and leaves no code chosen.
    if (from.ValueType == TypeInteger && to.ValueType == TypeMulti) {
        int64_t wanted = ValueInteger(record, from);
        if (wanted == MissingInt64 || wanted < 0)
            wanted = 0;
        // The old choices go first, since the loop below only adds codes.
        for (int c = 1; c <= to.ResponsesOrWidth; ++c)
            SetValueCodeChosen(record, to, c, false);
        // The order and the labels are those of the record's current response pool, so RouteEntry
        // prepares pool and order for the target before it calls this.
        const std::vector<int> order = ResponsesInOrder(owner, record);
        int64_t chosen = 0;
        // With the order 3, 1, 2, 4, response 4 fixed and 2 wanted, codes 3 and 1 are chosen. If
        // response 1 is hidden, it is passed over and codes 3 and 2 are chosen.
        for (int response : order) {
            if (chosen >= wanted)
                break;
            if (record->HoldsResponseOrder && record->FixedFlags[response - 1])
                continue;
            // Labels beginning with "---" mark responses that ApplyResponseConditions has hidden;
            // these must not be chosen.
            if (std::strncmp(ResponseLabel(record, response), "---", 3) == 0)
                continue;
            SetValueCodeChosen(record, to, response, true);
            ++chosen;
        }
        return true;
    }
    return false;
}

// Builds the short description for the status pane: a question with 5 responses at column 12 gives
// "Q", its type letter, "5" and "(12)", while a filter there gives just "F (12)". Column 0 means
// no column and is left out.
std::string KindLabel(const EntryRecord& entry, int column) {
    const char kind = entry.Kind == RecordKindGridElement ? 'G'
                      : entry.Kind == RecordKindQuestion  ? 'Q'
                      : entry.Kind == RecordKindVariable  ? 'V'
                      : entry.Kind == RecordKindFilter    ? 'F'
                                                          : '?';
    std::string label(1, kind);
    if (kind == 'G' || kind == 'Q' || kind == 'V') {
        const int type = entry.ValueType;
        label += ' ';
        // The range test guards the index into ValueTypeLetters; a type outside 1 to 9 is shown as
        // a question mark.
        label += type >= 1 && type <= 9 ? ValueTypeLetters[type - 1] : '?';
        label += ' ';
        // Display and verbatim entries have no size to show, and a variable shows one only when it
        // is coded.
        const bool sized =
            type != TypeDisplay && type != TypeVerbatim && (kind != 'V' || Coded(type));
        if (sized)
            label += std::to_string(entry.ResponsesOrWidth);
    }
    if (column > 0)
        label += " (" + std::to_string(column) + ")";
    return label;
}

// Logs the last stored answer once another entry is on show. ShowEntry must have set
// CurrentEntryName before the call; while that is still the entry just stored, nothing is logged
// and the name is kept for a later call.
void AddHistoryLine(DataWindowRecord* record) {
    if (record->LastStoredName[0] == '\0' ||
        _stricmp(record->LastStoredName, record->CurrentEntryName) == 0 ||
        record->hwndHistory == nullptr)
        return;
    if (SendMessageA(record->hwndHistory, LB_GETCOUNT, 0, 0) > HistoryLinesMax)
        SendMessageA(record->hwndHistory, LB_RESETCONTENT, 0, 0);
    const std::string line = std::string(record->LastStoredName) + " \t" + record->LastAnswerText;
    const LRESULT at =
        SendMessageA(record->hwndHistory, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    // Selecting the new line also scrolls the list to it.
    if (at >= 0)
        SendMessageA(record->hwndHistory, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
    // One line per stored answer: an entry shown again before the next
    // store (a refused move, a redraw) must not log the same answer twice.
    record->LastStoredName[0] = '\0';
}

namespace {
// The lists' texts are held in the active code page; they are drawn (and
// measured) with the wide calls, at most 4,202 characters of them.
constexpr size_t ListTextMax = 4202;

std::wstring ListText(const char* text) {
    std::wstring wide = AnsiToWide(text, std::strlen(text));
    if (wide.size() > ListTextMax)
        wide.resize(ListTextMax);
    return wide;
}
} // namespace

// Gives the height of a text wrapped at the given width, never less than one line. The cheap tests
// come first, so that long lists of short texts need little measuring.
int MeasureRow(DataWindowRecord* record, HDC dc, const char* text, int width) {
    const int line = record->ResponseMetrics.tmHeight + record->ResponseMetrics.tmExternalLeading;
    // An empty text is measured as one digit, so its row still gets the height of a line.
    if (text[0] == '\0')
        text = "9";
    const std::wstring wide = ListText(text);
    // Ten characters of at most 20 pixels need no more than 200, so in a row of 300 the text is
    // not measured at all.
    const int length = static_cast<int>(wide.size());
    // Short texts fit on one line whatever their letters.
    if (length * record->ResponseMetrics.tmMaxCharWidth <= width)
        return line;
    SIZE size{};
    if (GetTextExtentPoint32W(dc, wide.c_str(), length, &size) && size.cx <= width)
        return line;
    RECT box{0, 0, width, 0};
    // DT_CALCRECT draws nothing and only sets the bottom of the box. The word break and prefix
    // flags must match those DrawDataListItem draws with, or the text would not fit its row.
    DrawTextW(dc, wide.c_str(), length, &box, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    return std::max<int>(line, box.bottom);
}

// The entry's own routing: P copies from another entry while it has no
// value, A copies and moves on, Y sets a text.  1 when the entry is to be
// passed over (copied or set, moving forwards), else 0.
int RouteEntry(HWND owner, DataWindowRecord* record, const EntryHeader& header,
               EntryRecord& entry) {
    // Without question blocks there are no options to follow, so the entry is shown as it is.
    BlockLock<QuestionBlock> questions(header.hQDS);
    if (!questions)
        return 0;
    int within = 0;
    const QuestionBlock& q = questions[static_cast<size_t>(
        ElementBlock(header, questions.Get(), EngineElement(record, entry), &within))];
    const bool copyFrom = Option(q, 'P') != 0, copyOn = Option(q, 'A') != 0;
    const bool setText = Option(q, 'Y') != 0;
    const bool backwards = record->MoveReason == 1;
    const int reason = record->MoveReason;
    // Only these reasons let the entry be passed over. For the others a copy or text is still
    // stored, but the entry stays on show.
    const bool movesOn = reason == 0 || reason == 2 || reason == 4 || reason == 5;
    bool routed = false;
    if (copyOn && backwards)
        return 0; // met going backwards: shown as it is, without copying
    // P fills an entry only while its state is no higher than StateSkipped, so an answer already
    // given is kept. A has no such test and copies afresh at each forward visit.
    if ((copyFrom && entry.State <= StateSkipped) || copyOn) {
        // For P and A the option text is the name of the source entry; for Y it is the text to
        // store.
        const int source = EngineFindEntry(record, q.OptionText);
        // After a wrong name the user gets a message and the entry is shown unrouted, so that it
        // can still be answered by hand.
        if (source < 0) {
            ShowMessageText(owner, MsgEntryNotFound, q.OptionText, MB_OK | MB_ICONWARNING);
            return 0;
        }
        if (entry.ValueType == TypeMulti && record->pdsAll[source].ValueType == TypeInteger) {
            // The codes chosen follow the response order the entry shows.
            record->CurrentEntryRecord = entry;
            // Works on CurrentEntryRecord, which is why that is set just before, and fills the
            // labels, count and fixed flags that the choice in CopyEntryValue reads.
            ApplyResponseConditions(owner, record, header);
            // Done even when no new order follows: an order left from the entry shown before would
            // otherwise decide which codes are chosen.
            FreeResponseOrder(owner, record);
            if (Option(q, 'R') && record->CapiLayout)
                BuildResponseOrder(owner, record, entry);
        }
        if (!CopyEntryValue(owner, record, record->pdsAll[source], entry)) {
            ShowMessageText(owner, MsgEntryWrongType, q.OptionText, MB_OK | MB_ICONWARNING);
            return 0;
        }
        routed = true;
    } else if (setText && entry.ValueType == TypeText) {
        // Y does not look at the state, so it replaces a text already there. The text is cut to
        // the entry's width.
        std::string text = q.OptionText;
        if (static_cast<int>(text.size()) > entry.ResponsesOrWidth)
            text.resize(static_cast<size_t>(entry.ResponsesOrWidth));
        SetValueText(record, entry, text.c_str());
        routed = true;
    }
    if (!routed)
        return 0;
    // ShowEntry redraws the entries list when this is set, as the colour of a line depends on its
    // state.
    if (entry.State != StateAnswered)
        record->StatesChanged = 1;
    entry.State = StateAnswered;
    // P alone returns 0, so the copied value is shown and can be changed; A and Y pass the entry
    // over when moving on.
    return (copyOn || setText) && movesOn ? 1 : 0;
}
} // namespace

// Responses count from 1. Any other number, or a pool not yet allocated, gives an empty text, so
// DrawDataListItem can pass 0 for a row it does not know. The pointer leads into the pool and
// holds its text only until the pool is filled again.
const char* ResponseLabel(const DataWindowRecord* record, int response) {
    if (response < 1 || response > record->CurrentResponseCount || !record->hglbRespAllText)
        return "";
    const char* pool = static_cast<const char*>(static_cast<const void*>(record->hglbRespAllText));
    return pool + record->ResponseTextOffsets[response - 1];
}

const char* ResponseShownText(const DataWindowRecord* record, int response) {
    if (response < 1 || response > record->CurrentResponseCount || !record->hglbRespAllText)
        return "";
    // The shown text starts right after the label's closing zero: the label "12" at offset 100
    // takes bytes 100 to 102 and its text begins at 103.
    const char* label = ResponseLabel(record, response);
    return label + std::strlen(label) + 1;
}

// Also runs without a list box: the counts are then set just the same, and LineValue and
// LineOfIndex work out the lines from them.
void FillEntriesList(HWND, DataWindowRecord* record) {
    HWND list = record->hwndNameList;
    if (list) {
        // Drawing is held back while the lines are added and switched on again at the end, which
        // avoids a repaint for each line.
        SendMessageA(list, WM_SETREDRAW, FALSE, 0);
        SendMessageA(list, LB_RESETCONTENT, 0, 0);
    }
    record->WalkCount = 0;
    record->ListItemCount = 0;
    const bool systemLines = SystemLines(record);
    for (int i = 0; i < record->EntryTableCount; ++i) {
        const Listing listing = ListingOf(record, record->pdsAll[i], systemLines);
        if (listing == Listing::Out)
            continue;
        // WalkCount ends one past the last entry in scope, and takes in entries left out before
        // it. For Line, Out, ScopeOnly, Out it is 3, with one entry line in the list.
        record->WalkCount = i + 1;
        if (listing != Listing::Line)
            continue;
        if (list)
            SendMessageA(list, LB_ADDSTRING, 0, static_cast<LPARAM>(i));
        ++record->ListItemCount;
    }
    // The end line is added even when no entry is listed, so ListItemCount is the number of entry
    // lines plus one and at least 1.
    if (list)
        SendMessageA(list, LB_ADDSTRING, 0, static_cast<LPARAM>(EndListLine));
    ++record->ListItemCount;
    record->ListedWith = ListingKey(record);
    if (list) {
        SendMessageA(list, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(list, nullptr, TRUE);
    }
}

void ClearHistoryLines(DataWindowRecord* record) {
    if (record->hwndHistory != nullptr)
        SendMessageA(record->hwndHistory, LB_RESETCONTENT, 0, 0);
}

void ClearPicker(HWND picker) {
    SYSTEMTIME none{};
    GetLocalTime(&none);
    // GDT_NONE clears the check mark, and so needs a picker made with DTS_SHOWNONE, as in
    // SetUpAnswerControls.
    DateTime_SetSystemtime(picker, GDT_NONE, &none);
}

void EchoWideAnswer(DataWindowRecord* record, const wchar_t* text) {
    // Null is shown as an empty text. Of a text of 250 characters the pane gets the first 200 and
    // three dots.
    std::wstring shown = text ? text : L"";
    if (shown.size() > 200)
        shown = shown.substr(0, 200) + L"...";
    if (record->hwndStatus[PaneKeyed])
        SetWindowTextW(record->hwndStatus[PaneKeyed], shown.c_str());
}

// The response pool of the current entry: labels, shown texts, flags and
// the hiding of responses by their conditions and response links.
int ApplyResponseConditions(HWND owner, DataWindowRecord* record, const EntryHeader& header) {
    // This is a reference to the record's own copy, so the caller must have put the entry into
    // CurrentEntryRecord first. The result is -1 only when the pool cannot be allocated, and
    // CurrentResponseCount is then 0.
    EntryRecord& entry = record->CurrentEntryRecord;
    record->CurrentResponseCount = 0;
    record->WidestLabel = 0;
    record->NoAnswerResponse = 0;
    char* pool = Pool(record);
    if (pool == nullptr) {
        ShowMessageText(owner, MsgOutOfMemory, "hglbRespAllText", MB_OK | MB_ICONWARNING);
        return -1;
    }
    BlockLock<QuestionBlock> questions(header.hQDS);
    const EntryDefinition& def = EngineDefinition(owner, record, entry);
    const std::vector<ResponseDefinition>& responses = def.Responses;
    int within = 0;
    const int block =
        questions ? ElementBlock(header, questions.Get(), EngineElement(record, entry), &within)
                  : 0;

    // Response links of the filter list: RT (the code must be chosen there)
    // and RF (it must not).
    struct Link {
        bool MustHold;
        int Index;
    };
    std::vector<Link> links;
    if (questions) {
        const QuestionBlock& q = questions[static_cast<size_t>(block)];
        for (int f = 0; f < q.FilterCount && f < FilterListMax; ++f) {
            const FilterListItem& item = q.FilterList[f];
            // A second letter T asks for the code to be chosen in the named entry; any other kind
            // beginning with R asks for the opposite. Names that are not found give no link.
            if (item.Kind[0] != 'R')
                continue;
            const int index = EngineFindEntry(record, item.Name);
            if (index >= 0)
                links.push_back({item.Kind[1] == 'T', index});
        }
    }
    const bool inputLike = record->InputMode || record->TestMode;
    const bool switchU = TheGlobal && TheGlobal->ProjectSwitches[5] == 'U';
    const bool switchR = TheGlobal && TheGlobal->ProjectSwitches[12] == 'R';
    const bool asking = Asking(entry.Kind);
    // Only an asked entry that holds a value can lose codes that have become hidden.
    const bool holding = entry.State >= StateSkippedHolding && asking;
    bool removed = false;
    int used = 0;
    // The cap keeps the index within the per-response tables, which are filled in step with this
    // loop.
    const int count = std::min(static_cast<int>(responses.size()), ResponseTableMax);
    char condition[2049];
    char substituted[SubstitutedMax];
    for (int i = 0; i < count; ++i) {
        const ResponseDefinition& r = responses[static_cast<size_t>(i)];
        const int code = i + 1;
        // A hidden response keeps its place in the pool, so the numbers of those after it do not
        // shift; only its label changes to dashes. The first test that holds picks the ending, and
        // "---r" matters later: SetUpAnswerControls drops it even when ShowInvalid is on.
        const char* hidden = nullptr;
        if (Special(r, 'D') && inputLike)
            hidden = "---s";
        else if (Special(r, 'K'))
            hidden = "---r";
        else if (switchU && r.RawText.compare(0, 3, "<?>") == 0)
            hidden = "---";
        else if (Special(r, 'U'))
            hidden = "---u";
        else if (Special(r, 'P'))
            hidden = "---p";
        else {
            bool shown = true;
            if (!r.LinkedEntry.empty()) {
                lstrcpynA(condition, r.LinkedEntry.c_str(), sizeof condition);
                shown = EvaluateCondition(owner, record, condition, 0) != 0;
            }
            if (shown && !Special(r, 'I')) {
                // All links must agree, and the first that does not hides the response. If only
                // code 3 is chosen in the linked entry, an RT link leaves just response 3, and an
                // RF link hides just that one.
                for (const Link& link : links) {
                    const EntryRecord& linked = record->pdsAll[link.Index];
                    // A linked entry that is not coded counts as having nothing chosen: RT then
                    // hides each response tested and RF hides none.
                    bool chosen = false;
                    if (linked.ValueType == TypeSingle)
                        chosen = ValueCode(record, linked) == code;
                    else if (linked.ValueType == TypeMulti)
                        chosen = ValueCodeChosen(record, linked, code);
                    if (chosen != link.MustHold) {
                        shown = false;
                        break;
                    }
                }
            }
            if (!shown)
                hidden = "---b";
        }
        // A code the user can no longer see must not stay in the record, so it is taken out here;
        // one message follows after the loop, however many were removed.
        if (hidden && holding) {
            if (entry.ValueType == TypeSingle && ValueCode(record, entry) == code) {
                SetValueCode(record, entry, 0);
                removed = true;
            } else if (entry.ValueType == TypeMulti && ValueCodeChosen(record, entry, code)) {
                SetValueCodeChosen(record, entry, code, false);
                removed = true;
            }
        }
        record->ExclusiveFlags[i] = Special(r, 'S') || Special(r, 'R');
        record->FixedFlags[i] = Special(r, 'F');
        if (Special(r, 'R'))
            record->NoAnswerResponse = code;

        // Asked entries show the code from the definition, other entries the plain number of the
        // response.
        std::string label;
        if (hidden)
            label = hidden;
        else if (asking)
            label = r.Code;
        else
            label = std::to_string(code);
        // Counted in characters over the shown codes only, so the dashes of hidden ones do not
        // widen the column.
        if (!hidden && asking)
            record->WidestLabel =
                std::max<int>(record->WidestLabel, static_cast<int>(label.size()));

        // The text may point to the buffer that the next pass reuses, so it has to be copied into
        // the pool before this pass ends.
        const char* text = r.RawText.c_str();
        if (std::strchr(text, '[')) {
            SubstituteText(owner, record, text, 0, substituted, sizeof substituted);
            text = substituted;
        }
        char location[40] = "";
        // With no code width each response has a slot of its own, counted from the first: with
        // FirstSlot 20, the fourth response is at slot 23.
        if (switchR && entry.CodeWidth == 0 && entry.FirstSlot >= 0 && r.LocationRow > 0) {
            const int slot = entry.FirstSlot + i;
            if (slot < record->SlotCount) {
                const ColumnSlot& s = record->Locations[slot];
                // The question mark holds the place of the row letter. Column 12 first gives
                // "(12/?) ", then row 3 puts PunchRowLetters[3] there; a row outside 0 to 11
                // leaves the question mark.
                std::snprintf(location, sizeof location, "(%ld/?) ", static_cast<long>(s.Column));
                if (char* mark = std::strchr(location, '?'))
                    *mark = s.Row >= 0 && s.Row < 12 ? PunchRowLetters[s.Row] : '?';
            }
        }
        // Two closing zeros are counted: the label "3" with the text "Yes" and no location needs 1
        // + 1 + 0 + 3 + 1 = 6 bytes.
        const size_t need = label.size() + 1 + std::strlen(location) + std::strlen(text) + 1;
        if (used + static_cast<int>(need) >= PoolLimit)
            break;
        record->ResponseTextOffsets[i] = used;
        std::memcpy(pool + used, label.c_str(), label.size() + 1);
        used += static_cast<int>(label.size()) + 1;
        const size_t lengthLocation = std::strlen(location), lengthText = std::strlen(text);
        std::memcpy(pool + used, location, lengthLocation);
        std::memcpy(pool + used + lengthLocation, text, lengthText + 1);
        used += static_cast<int>(lengthLocation + lengthText + 1);
        // Raised only after both texts are in the pool, so a break above leaves a count that
        // covers just the responses stored.
        record->CurrentResponseCount = i + 1;
    }
    if (removed) {
        // A value already set is kept as it is; only 0 becomes 1.
        record->RecordChanged = record->RecordChanged ? record->RecordChanged : 1;
        ShowMessageText(owner, MsgResponsesNoLongerValid, entry.Name, MB_OK | MB_ICONWARNING);
    }
    return 0;
}

void SetUpAnswerControls(HWND owner, DataWindowRecord* record, int keepSelection) {
    TextUpdate guard(record);
    if (record->hwndDateTime) {
        DestroyWindow(record->hwndDateTime);
        record->hwndDateTime = nullptr;
    }
    if (!record->RecordOpen)
        return;
    HWND list = record->hwndResponseList;
    const int type = record->CurrentValueType;
    std::vector<int> kept;
    // The selection is remembered as response numbers, since the same response may land on another
    // row. It must be read before the list is emptied and RowToResponse is overwritten.
    if (keepSelection && Coded(type) && list) {
        for (int row = 0; row < record->ResponseCount; ++row)
            if (SendMessageA(list, LB_GETSEL, static_cast<WPARAM>(row), 0) > 0)
                kept.push_back(record->RowToResponse[row]);
    }
    if (list)
        SendMessageA(list, LB_RESETCONTENT, 0, 0);
    record->ResponseCount = 0;
    record->NeedsPaging = 0;
    ShowNumberPad(record, 0);
    switch (type) {
    case 0:
    case TypeDisplay:
        Show(list, false);
        Show(record->hwndResponseEdit, false);
        Show(record->hwndVerbatimEdit, false);
        break;
    case TypeSingle:
    case TypeMulti: {
        Show(record->hwndResponseEdit, false);
        Show(record->hwndVerbatimEdit, false);
        const std::vector<int> order = ResponsesInOrder(owner, record);
        // Rows are measured in the wrapping list because the choice between the two lists depends
        // on the result. Without that list each row counts as one line.
        HWND wrapped = ResponseListOf(record, 0);
        HDC dc = wrapped ? GetDC(wrapped) : nullptr;
        HGDIOBJ old = dc ? SelectObject(dc, record->hResponseFont) : nullptr;
        RECT room{};
        if (wrapped)
            GetClientRect(wrapped, &room);
        // The text column starts at ResponseIndent, as in DrawDataListItem, so that much is taken
        // off. The 20 keeps the width positive for a very narrow or absent list.
        const int width = std::max<int>(20, room.right - record->ResponseIndent);
        const int line =
            record->ResponseMetrics.tmHeight + record->ResponseMetrics.tmExternalLeading;
        int total = 0;
        bool oneLine = true;
        for (int response : order) {
            const char* label = ResponseLabel(record, response);
            // Hidden responses get no row unless ShowInvalid asks for them, and those labelled
            // "---r" get none even then.
            if (std::strncmp(label, "---", 3) == 0 &&
                (!record->ShowInvalid || std::strcmp(label, "---r") == 0))
                continue;
            const int row = record->ResponseCount;
            record->RowToResponse[row] = response;
            record->RowHeights[row] =
                dc ? MeasureRow(record, dc, ResponseShownText(record, response), width) : line;
            // A single taller row is enough to send all rows to the wrapping list.
            oneLine = oneLine && record->RowHeights[row] <= line;
            total += record->RowHeights[row];
            ++record->ResponseCount;
        }
        if (dc) {
            // The old font goes back before the device context is released, so the response font
            // is not left selected in it.
            SelectObject(dc, old);
            ReleaseDC(wrapped, dc);
        }
        // One-line rows go into the list of fixed rows, which takes a count.
        HWND shown = ResponseListOf(record, oneLine ? 1 : 0);
        HWND other = ResponseListOf(record, oneLine ? 0 : 1);
        if (other != shown) {
            Show(other, false);
            if (other)
                SendMessageA(other, LB_RESETCONTENT, 0, 0);
        }
        // Set before the rows are filled, since ClearAnswerControls and a later call with
        // keepSelection work on the list named here.
        record->hwndResponseList = shown;
        list = shown;
        if (list) {
            SendMessageA(list, WM_SETREDRAW, FALSE, 0);
            SendMessageA(list, LB_RESETCONTENT, 0, 0);
            if (oneLine) {
                // LB_SETCOUNT needs a list without item data, so drawing must find the response
                // through RowToResponse by row number.
                SendMessageA(list, LB_SETCOUNT, static_cast<WPARAM>(record->ResponseCount), 0);
            } else {
                SendMessageA(list, LB_INITSTORAGE, static_cast<WPARAM>(record->ResponseCount), 0);
                // A list with variable row heights asks for the height as each item is added, so
                // RowHeights has to be complete by now.
                for (int row = 0; row < record->ResponseCount; ++row)
                    SendMessageA(list, LB_ADDSTRING, 0,
                                 static_cast<LPARAM>(record->RowToResponse[row]));
            }
        }
        // Six rows of 20 pixels make 120, so a client area 100 high needs the page buttons.
        if (list && total > room.bottom)
            record->NeedsPaging = 1;
        // A remembered response that no longer has a row is dropped without notice. LB_SETSEL
        // works only in a list that allows several selections.
        for (int response : kept)
            for (int row = 0; row < record->ResponseCount; ++row)
                if (record->RowToResponse[row] == response)
                    SendMessageA(list, LB_SETSEL, TRUE, row);
        if (list) {
            SendMessageA(list, WM_SETREDRAW, TRUE, 0);
            InvalidateRect(list, nullptr, TRUE);
        }
        Show(list, true);
        ShowPageButtons(record, record->NeedsPaging);
        break;
    }
    case TypeReal:
    case TypeInteger:
    case TypeText: {
        Show(list, false);
        Show(record->hwndVerbatimEdit, false);
        HWND edit = record->hwndResponseEdit;
        if (edit) {
            SetWindowLongPtrA(edit, GWL_STYLE,
                              CaseStyle(GetWindowLongPtrA(edit, GWL_STYLE), record));
            // At least 1 is passed, because a limit of 0 would mean the largest length the control
            // allows.
            SendMessageA(edit, EM_LIMITTEXT,
                         static_cast<WPARAM>(std::max(1, record->CurrentResponsesOrWidth)), 0);
            SetWindowTextA(edit, "");
        }
        Show(edit, true);
        // The pad serves numbers only, and only entries that are asked, not variables.
        if (type != TypeText && Asking(record->CurrentDisplayKind))
            ShowNumberPad(record, 1);
        break;
    }
    case TypeVerbatim: {
        Show(list, false);
        Show(record->hwndResponseEdit, false);
        HWND edit = record->hwndVerbatimEdit;
        if (edit) {
            // The verbatim edit is handled with the wide calls throughout, so its text does not
            // pass through the code page.
            SetWindowLongPtrW(edit, GWL_STYLE,
                              CaseStyle(GetWindowLongPtrW(edit, GWL_STYLE), record) | WS_VSCROLL);
            SendMessageW(edit, EM_LIMITTEXT, 5000, 0);
            SetWindowTextW(edit, L"");
        }
        Show(edit, true);
        break;
    }
    case TypeDate:
    case TypeTime: {
        Show(list, false);
        Show(record->hwndResponseEdit, false);
        Show(record->hwndVerbatimEdit, false);
        const DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | DTS_SHOWNONE |
                            (type == TypeDate ? DTS_LONGDATEFORMAT : DTS_TIMEFORMAT);
        // The width is kept between 100 and 300: a ResponseWidth of 500 gives 300 and one of 60
        // gives 100. The height likewise stays between 16 and 30.
        const int width = std::min(300, std::max(100, record->ResponseWidth));
        record->hwndDateTime = CreateWindowExA(
            0, DATETIMEPICK_CLASSA, record->CurrentEntryName, style, record->MainLeft,
            record->ResponseTop, width, std::min(30, std::max(16, record->LineHeight + 6)),
            record->hwndData, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDDE_DATETIME)),
            record->hInstance, nullptr);
        if (record->hwndDateTime) {
            SendMessageA(record->hwndDateTime, WM_SETFONT,
                         reinterpret_cast<WPARAM>(record->hCaptionFont), TRUE);
            SYSTEMTIME now;
            GetLocalTime(&now);
            // The time is set as valid first and then cleared, so the picker starts out unchecked
            // and holds no answer until one is given.
            DateTime_SetSystemtime(record->hwndDateTime, GDT_VALID, &now);
            ClearPicker(record->hwndDateTime);
        }
        break;
    }
    default:
        break;
    }
}

// Returns 0 when an entry is shown, 1 at the end of the questionnaire, and -1 when no record is
// open or the entry cannot be loaded. The entry shown need not be that of the given line, as
// evaluation and routing can move on from it. FillEntriesList must have set the list counts.
int ShowEntry(HWND owner, DataWindowRecord* record, int line) {
    TextUpdate guard(record);
    if (!record->RecordOpen) {
        ClearAnswerControls(record);
        StatusPaneSet(record, PaneKeyed, "");
        SetText(record->hwndQuestion, "");
        SetText(record->hwndMultiFlag, "");
        Show(record->hwndPuncher, false);
        FreeResponseOrder(owner, record);
        record->CurrentEntry = 0;
        record->WalkPosition = 0;
        return -1;
    }
    const int scope = EngineScope(record);
    const int endLine = record->ListItemCount > 0 ? record->ListItemCount - 1 : 0;
    int show = line < 0 ? 0 : line;
    // Reason 3 aimed at the end line or beyond turns into a move backwards from the line just
    // before the end.
    if (record->MoveReason == 3 && show >= endLine) {
        record->MoveReason = 1;
        show = endLine - 1;
    }
    bool askEnd = false;
    int target = 0;
    LoadedEntry loaded;
    // Each pass either shows an entry, reaches the end, or moves on to the
    // line that the walk or the entry's own routing asks for; every pass
    // moves one way, so the number of passes is bounded by the list.
    for (int pass = 0;; ++pass) {
        // A stop against lines that keep sending each other on: with 10 list items the pass after
        // number 48 asks for the end.
        if (pass > 4 * (record->ListItemCount + 2))
            askEnd = true;
        // A move back beyond the first line stops there and turns into reason 2, which RouteEntry
        // treats as moving on.
        if (show < 0) {
            show = 0;
            if (record->MoveReason == 1)
                record->MoveReason = 2;
        }
        if (show > endLine)
            show = endLine;
        const int value = LineValue(record, show);
        // The end line has no entry, so scope stands for it, one past the last index, and the walk
        // then covers the entries up to the end.
        target = value == EndListLine ? scope : value;
        record->CurrentEntry = target;
        // The end is shown only when the walk has already come to the last entry. With scope 20
        // and WalkPosition 12, a jump to the end line first evaluates the entries in between, and
        // any of these may ask to be shown instead.
        if ((target >= scope && record->WalkPosition >= scope - 1) || askEnd || scope == 0) {
            record->CurrentListItem = endLine;
            // Kept at a real index, as there is no entry at scope itself.
            record->CurrentEntry = scope > 0 ? scope - 1 : 0;
            if (record->StatesChanged && record->hwndNameList)
                InvalidateRect(record->hwndNameList, nullptr, FALSE);
            record->StatesChanged = 0;
            record->CurrentValueType = 0;
            ShowEndOfQuestionnaire(record);
            return 1;
        }
        // After a move back the walk starts again at the target, so the range evaluated below does
        // not begin after its end.
        if (record->WalkPosition > target)
            record->WalkPosition = target;
        const int walked = EvaluateEntryRange(owner, record, record->WalkPosition, target, 1);
        // Result 1 goes to LineToShow at once. Result 2 does so only when that line holds an entry
        // other than the target; otherwise the pass carries on with the target.
        if (walked == 1) {
            show = record->LineToShow;
            continue;
        }
        if (walked == 2) {
            show = record->LineToShow;
            if (LineValue(record, show) != target)
                continue;
        }
        // The walk got through to the end without stopping at an entry, so the next pass shows the
        // end.
        if (target >= scope || value == EndListLine) {
            askEnd = true;
            continue;
        }

        // The entry on this line: its record, definition and own routing.
        record->CurrentListItem = show;
        // A reference into the table, not a copy, because RouteEntry changes the state of the
        // entry itself.
        EntryRecord& entry = record->pdsAll[target];
        if (!LoadEntry(owner, entry.DirectoryIndex, &loaded))
            return -1;
        // On leaving the loop here the header stays loaded, as the texts and options below are
        // read from it.
        if (!Asking(entry.Kind) || RouteEntry(owner, record, loaded.Header, entry) == 0)
            break;
        // Copied or set and moved past.
        EntryStorageFree(owner, &loaded.Header);
        // Cleared because the header has just been freed; otherwise the destructor would free it
        // again.
        loaded.Loaded = false;
        // The walk resumes at the entry just routed, so that what follows is evaluated with its
        // new value.
        record->WalkPosition = target;
        show = show + 1;
    }

    // Show the entry.
    EntryRecord& entry = record->pdsAll[target];
    record->CurrentListItem = show;
    if (record->hwndNameList)
        SendMessageA(record->hwndNameList, LB_SETCURSEL, static_cast<WPARAM>(show), 0);
    record->CurrentEntryRecord = entry;
    lstrcpynA(record->CurrentEntryName, entry.Name, sizeof record->CurrentEntryName);
    record->CurrentDisplayKind = entry.Kind;
    // Type 0 makes SetUpAnswerControls hide the answer controls, as a filter has nothing to
    // answer.
    record->CurrentValueType = entry.Kind == RecordKindFilter ? 0 : entry.ValueType;
    record->CurrentResponsesOrWidth = entry.ResponsesOrWidth;
    record->CurrentDecimals = entry.Decimals;
    record->CurrentDirectoryIndex = entry.DirectoryIndex;
    record->CurrentTextPosition = entry.TextPosition;
    record->CurrentRequired = entry.Required;
    record->MultiKeying = 0;
    record->KeyMode = 0;
    record->TypedCount = 0;
    record->TypedText[0] = '\0';

    // When the entry was first shown in this record.
    const int seconds = EntrySecondsNow(record);
    // The value -1 means not yet shown. Later visits keep the first time: an entry first met at 35
    // and seen again at 120 reads "35 secs (now 120)" while the record's EndStatus is 0.
    if (entry.Seconds == -1)
        entry.Seconds = seconds;
    char secs[64];
    if (record->EndStatus == 0 && entry.Seconds != seconds)
        std::snprintf(secs, sizeof secs, "%d secs (now %d)", entry.Seconds, seconds);
    else
        std::snprintf(secs, sizeof secs, "%d secs", entry.Seconds);

    // The settings from here on are switched on below only where the entry's options ask for them,
    // so those of the entry shown before must go first.
    FreeResponseOrder(owner, record);
    record->NoAnswerAllowed = 0;
    record->LimitsPresent = 0;
    record->TextCase = 0;
    record->EntryBackgroundPlusOne = 0;
    // The brush is owned here and deleted before a new one may be made, or each coloured entry
    // would leak one.
    if (record->hEntryBrush) {
        DeleteObject(record->hEntryBrush);
        record->hEntryBrush = nullptr;
    }
    const bool asking = Asking(entry.Kind);
    if (asking && record->NoneForAll)
        record->NoAnswerAllowed = 1;

    // The question is put together unsubstituted from name, text and element, and then substituted
    // once as a whole.
    std::string question = record->ShowEntryName ? std::string(entry.Name) + ". " : "";
    std::string instruction;
    bool random = false;
    const EntryHeader& header = loaded.Header;
    if (entry.Kind == RecordKindFilter) {
        BlockLock<FilterBlock> filter(header.hFDS);
        if (filter)
            question += filter->Text;
    } else {
        BlockLock<QuestionBlock> questions(header.hQDS);
        if (questions) {
            int within = 0;
            const int b =
                ElementBlock(header, questions.Get(), EngineElement(record, entry), &within);
            const QuestionBlock& q = questions[static_cast<size_t>(b)];
            question += q.Text;
            instruction = q.XIText;
            // The colour is held plus one so that 0 can mean none: 255 is kept as 256 and brought
            // back to 255 when the brush is made.
            if (q.XINumber != 0)
                record->EntryBackgroundPlusOne = static_cast<COLORREF>(q.XINumber) + 1;
            const int type = entry.ValueType;
            if (asking) {
                if (Option(q, 'B'))
                    record->NoAnswerAllowed = 1;
                // The test matches the one in RouteEntry apart from the coded type, so codes
                // chosen there follow the order shown here.
                if (Option(q, 'R') && Coded(type) && record->CapiLayout)
                    random = true;
                if (Option(q, 'V') && (type == TypeReal || type == TypeInteger ||
                                       type == TypeDate || type == TypeTime)) {
                    record->LimitsPresent = 1;
                    record->LowLimit = q.LowBound;
                    record->HighLimit = q.HighBound;
                    // At most three further values are taken, whatever the count says: an
                    // ExtraCount of 5 gives 3.
                    record->FurtherAllowedCount = std::min(3, q.ExtraCount);
                    for (int k = 0; k < 3; ++k)
                        record->FurtherAllowed[k] = q.Extra[k];
                }
                // Upper case wins when both options are set.
                if (type == TypeText || type == TypeVerbatim)
                    record->TextCase = Option(q, 'U') ? 1 : Option(q, 'L') ? 2 : 0;
            }
            if (entry.Kind == RecordKindGridElement) {
                // The element's own text follows that of its block: "Rate these" and "Price"
                // become "Rate these - Price".
                BlockLock<ElementText> elements(q.hGEDS);
                if (elements && within < q.ElementCount)
                    question += std::string(" - ") + elements[static_cast<size_t>(within)].Text;
            }
            if (type == TypeDisplay)
                CopyBounded(record->DisplayText, sizeof record->DisplayText, q.MediaFile);
            if (type == TypeDisplay && Option(q, 'X') && q.SEXText[0])
                RunProcessRecord(owner, record, q.SEXText);
        }
    }

    // The response pool and its order.
    record->CurrentResponseCount = 0;
    if ((asking || entry.Kind == RecordKindVariable) && Coded(entry.ValueType)) {
        ApplyResponseConditions(owner, record, header);
        record->CurrentEntryRecord = entry;
        // The order can be built only now, as it takes its count from the pool just filled.
        if (random)
            BuildResponseOrder(owner, record, entry);
    }

    // Has to follow the setting of CurrentEntryName, which tells it whether the user has left the
    // entry last stored.
    AddHistoryLine(record);

    // Texts.
    char text[SubstitutedMax];
    SubstituteText(owner, record, instruction.c_str(), 0, text, sizeof text);
    if (record->EntryBackgroundPlusOne)
        record->hEntryBrush = CreateSolidBrush(record->EntryBackgroundPlusOne - 1);
    if (record->hwndPuncher) {
        SetWindowTextA(record->hwndPuncher, text);
        // An empty instruction is still shown when the entry has a background colour.
        Show(record->hwndPuncher, text[0] != '\0' || record->EntryBackgroundPlusOne != 0);
    }
    std::string substituted(5001, '\0');
    SubstituteText(owner, record, question.c_str(), 0, substituted.data(),
                   static_cast<int>(substituted.size()));
    SetText(record->hwndQuestion, substituted.c_str());

    const bool multi = (asking || entry.Kind == RecordKindVariable) && entry.ValueType == TypeMulti;
    SetText(record->hwndMultiFlag, multi ? "Multi" : "");
    // An entry without a slot gets column 0, which KindLabel leaves out.
    const int column = entry.FirstSlot >= 0 && entry.FirstSlot < record->SlotCount
                           ? record->Locations[entry.FirstSlot].Column
                           : 0;
    const std::string info =
        std::string(entry.Name) + "  " + KindLabel(entry, column) + "  " + secs;
    StatusPaneSet(record, PaneEntryInfo, info.c_str());

    // Needs the pool, the order, the letter case and the Current fields, so it comes after all of
    // them; ShowEntryAnswer then works on the controls it has emptied.
    SetUpAnswerControls(owner, record, 0);
    // With each response hidden there is nothing to choose, so going on without an answer must be
    // allowed. ResponseCount is known only after the controls are set up.
    if (asking && Coded(entry.ValueType) && record->ResponseCount == 0)
        record->NoAnswerAllowed = 1;
    Show(record->hwndEmpty, record->NoAnswerAllowed && record->ShowButtons);
    ShowEntryAnswer(owner, record);
    // The next move evaluates from this entry on, so an answer given here takes part in it.
    record->WalkPosition = target;
    if (record->StatesChanged && record->hwndNameList)
        InvalidateRect(record->hwndNameList, nullptr, FALSE);
    record->StatesChanged = 0;
    return 0;
}

BOOL MeasureDataListItem(DataWindowRecord* record, MEASUREITEMSTRUCT* measure) {
    const int line = record->ResponseMetrics.tmHeight + record->ResponseMetrics.tmExternalLeading;
    if (measure->CtlID == IDDE_NAMELIST) {
        measure->itemHeight = static_cast<UINT>(std::max(line, 12));
        return TRUE;
    }
    if (measure->CtlID == IDDE_RESPLIST) {
        const int row = static_cast<int>(measure->itemID);
        // For a row outside the table the height of one line is used.
        const int height = row >= 0 && row <= ResponseTableMax ? record->RowHeights[row] : line;
        // A list box row can be no higher than 255 pixels, so a text measured at 300 gets 255; 12
        // is the least.
        measure->itemHeight = static_cast<UINT>(std::min(255, std::max(height, 12)));
        return TRUE;
    }
    return FALSE;
}

// The item is a pdsAll index, not a line number. One outside the table is named as the end and
// counts as not reached. Once EndStatus is above 0, an entry first shown at 42 reads "Q5
// (42secs)"; a time of -1 is left out.
std::string NameListItemText(const DataWindowRecord* record, int item, int* state) {
    if (item < 0 || item >= record->EntryTableCount) {
        *state = StateNotReached;
        return "{end}";
    }
    const EntryRecord& entry = record->pdsAll[item];
    *state = entry.State;
    std::string text = entry.Name;
    if (record->EndStatus > 0 && entry.Seconds >= 0)
        text += "   (" + std::to_string(entry.Seconds) + "secs)";
    return text;
}

// Gives system colour numbers, which the caller turns into colours with GetSysColor. Selection
// goes before state; among the rest, skipped entries have a shaded background and those not
// answered a grey text.
NameListColours NameListColoursFor(int state, bool selected) {
    if (selected)
        return {COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT};
    switch (state) {
    case StateAnswered:
        return {COLOR_WINDOW, COLOR_WINDOWTEXT};
    case StateSkipped:
    case StateSkippedHolding:
        return {COLOR_BTNSHADOW, COLOR_BTNTEXT};
    default:
        return {COLOR_WINDOW, COLOR_GRAYTEXT};
    }
}

BOOL DrawDataListItem(DataWindowRecord* record, const DRAWITEMSTRUCT* draw) {
    if (draw->CtlID != IDDE_NAMELIST && draw->CtlID != IDDE_RESPLIST)
        return FALSE;
    // Windows sends -1 for a list without items, where there is no row to draw.
    if (draw->itemID == static_cast<UINT>(-1))
        return TRUE;
    HDC dc = draw->hDC;
    const bool selected = (draw->itemState & ODS_SELECTED) != 0;
    HGDIOBJ old = SelectObject(dc, record->hResponseFont);
    RECT box = draw->rcItem;
    box.left += 2;
    if (draw->CtlID == IDDE_NAMELIST) {
        int state = 0;
        const std::string line =
            NameListItemText(record, static_cast<int>(draw->itemData), &state);
        const NameListColours colours = NameListColoursFor(state, selected);
        SetBkColor(dc, GetSysColor(colours.Background));
        SetTextColor(dc, GetSysColor(colours.Text));
        SetBkMode(dc, OPAQUE);
        // The empty text draws no letters; ETO_OPAQUE fills the row with the background colour set
        // above.
        ExtTextOutW(dc, draw->rcItem.left, draw->rcItem.top, ETO_OPAQUE, &draw->rcItem, L"", 0,
                    nullptr);
        DrawTextW(dc, ListText(line.c_str()).c_str(), -1, &box,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    } else {
        const int row = static_cast<int>(draw->itemID);
        // The row is looked up by number and not by item data, since the list of fixed rows was
        // given only a count.
        const int value = row >= 0 && row < record->ResponseCount ? record->RowToResponse[row] : 0;
        const char* code = ResponseLabel(record, value);
        const bool hidden = std::strncmp(code, "---", 3) == 0;
        const int background = selected ? COLOR_HIGHLIGHT : COLOR_WINDOW;
        const int text = selected ? COLOR_HIGHLIGHTTEXT : hidden ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT;
        RECT fill = draw->rcItem;
        // FillRect leaves out the right and bottom edge of its box, hence the one added to each.
        ++fill.right;
        ++fill.bottom;
        FillRect(dc, &fill, GetSysColorBrush(background));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(text));
        DrawTextW(dc, ListText(code).c_str(), -1, &box, DT_SINGLELINE | DT_NOPREFIX);
        // From here to the right edge is the width the row was measured for in
        // SetUpAnswerControls, so the text breaks at the same words.
        box.left = draw->rcItem.left + record->ResponseIndent;
        DrawTextW(dc, ListText(ResponseShownText(record, value)).c_str(), -1, &box,
                  DT_WORDBREAK | DT_NOPREFIX);
    }
    if (draw->itemState & ODS_FOCUS)
        DrawFocusRect(dc, &draw->rcItem);
    // The response font belongs to the record and must not stay selected in the list's device
    // context.
    SelectObject(dc, old);
    return TRUE;
}
