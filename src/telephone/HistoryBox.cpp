// The call history box (DATAHISTORYBOX): the record's last ten calls,
// oldest first, and its two appointment comments, which may be edited.
#include "telephone/CallBoxes.h"

#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/GlobalRecord.h"
#include "core/TextHelpers.h"
#include "dataentry/RecordListings.h"
#include "dataentry/AnswerTexts.h"
#include "dataentry/DayDates.h"
#include "dataentry/EntryEngine.h"
#include "project/EntryDirectory.h"
#include "resources/Zrpa.h"
#include "telephone/CallEntries.h"
#include "telephone/CallServices.h"

namespace {
constexpr int HistoryColumnWidth = 200;

// HistoryBoxOpen stores the pointer in DWLP_USER. Until then the slot holds zero, so a message
// handled before WM_INITDIALOG gets null here, which is why DialogHistory tests the result.
DataWindowRecord* BoxRecord(HWND dialog) {
    return reinterpret_cast<DataWindowRecord*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

void AddColumn(HWND list, int index, const char* title, int width) {
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = width;
    // The cast is needed because the list view uses the same structure for reading and writing. On
    // an insert the control only reads the text.
    column.pszText = const_cast<char*>(title);
    SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&column));
}

// Appends at the end by using the present item count as the index, so rows stay in the order they
// are passed. The first cell creates the item and the others are set as its subitems, so cells
// must hold at least one string.
void AddRow(HWND list, const std::vector<std::string>& cells) {
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = const_cast<char*>(cells[0].c_str());
    const auto row =
        static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    for (size_t c = 1; c < cells.size(); ++c) {
        LVITEMA sub{};
        sub.iSubItem = static_cast<int>(c);
        sub.pszText = const_cast<char*>(cells[c].c_str());
        SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&sub));
    }
}

void HistoryBoxOpen(HWND dialog, DataWindowRecord* record) {
    // Stored before anything else, because DialogHistory finds the record again only through this
    // slot when the box closes.
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(record));
    char tag[32] = "";
    // A serial of 0 or less leaves the tag empty.
    if (record->CurrentRecord.Serial > 0)
        std::snprintf(tag, sizeof tag, "%lld",
                      static_cast<long long>(record->CurrentRecord.Serial));
    TitleTag(dialog, tag, 1);
    HWND list = GetDlgItem(dialog, IDDH_LIST);
    AddColumn(list, 0, "Called", HistoryColumnWidth);
    AddColumn(list, 1, "Result", HistoryColumnWidth);
    for (const CallHistoryRow& row : CallHistoryRows(dialog, record))
        AddRow(list, {row.Called, row.Result});
    SetDlgItemTextA(dialog, IDDA_COMPLETED, CompletedText(dialog, record).c_str());
    CommentEditsShow(dialog, record);
}
} // namespace

// A date below 1 gives "unknown" whatever the time is. A time of 0 or less counts as not known, so
// only the day is shown; a call stamped exactly 0 therefore shows no clock text either.
std::string CallDayText(int32_t date, int32_t time) {
    if (date < 1)
        return "unknown";
    SYSTEMTIME at{};
    DateTimeToSystemTime(nullptr, date, time > 0 ? time : 0, &at);
    std::string text = DayAndLongDate(at);
    if (time > 0)
        text += "  " + ClockText(at);
    return text;
}

std::string ClockText(const SYSTEMTIME& at) {
    // The buffer starts empty, so a failed format call yields an empty string and not stray bytes.
    char clock[64] = "";
    GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS | TIME_FORCE24HOURFORMAT | TIME_NOTIMEMARKER,
                   &at, nullptr, clock, sizeof clock);
    return clock;
}

// The first index of history picks the kind of entry: 0 the result code, 1 the result text, 2 the
// date, 3 the time. The second is the call slot. Counting the slots down puts the oldest call in
// the first row.
std::vector<CallHistoryRow> CallHistoryRows(HWND owner, DataWindowRecord* record) {
    std::vector<CallHistoryRow> rows;
    const auto& history = record->Sys.CallHistory;
    for (int slot = CallHistorySlots - 1; slot >= 0; --slot) {
        std::string result;
        // A stored result text takes precedence. The code in the next step is looked up only when
        // that text is missing or empty.
        if (EntryRecord* text = ReservedEntry(record, history[1][slot]))
            if (text->ValueType == TypeText)
                result = ValueText(record, *text);
        if (result.empty())
            if (EntryRecord* code = ReservedEntry(record, history[0][slot])) {
                const int64_t value = EntryNumber(record, *code);
                if (value != NoNumber && value > 0)
                    result = ResponseCodeText(owner, record, *code, static_cast<int>(value));
            }
        // A slot with neither a text nor a positive code is skipped even if it has a date, so
        // there may be fewer rows than slots.
        if (result.empty())
            continue;
        int32_t date = 0, time = 0;
        if (EntryRecord* d = ReservedEntry(record, history[2][slot])) {
            const int64_t value = EntryNumber(record, *d);
            // NoNumber must become 0 before the narrowing cast, so that CallDayText reports the
            // date as "unknown".
            date = value == NoNumber ? 0 : static_cast<int32_t>(value);
        }
        if (EntryRecord* t = ReservedEntry(record, history[3][slot])) {
            const int64_t value = EntryNumber(record, *t);
            time = value == NoNumber ? 0 : static_cast<int32_t>(value);
        }
        rows.push_back({CallDayText(date, time), result});
    }
    return rows;
}

// The text held in ZZZLQN is what PercentComplete measures progress by. The result is empty when
// that entry is absent, is not text or is blank, and when the percentage is not above zero.
std::string CompletedText(HWND owner, DataWindowRecord* record) {
    EntryRecord* last = ReservedEntry(record, record->Sys.ZZZLQN);
    if (last == nullptr || last->ValueType != TypeText || ValueText(record, *last)[0] == '\0')
        return {};
    const double percent = PercentComplete(owner, record, ValueText(record, *last));
    if (percent <= 0)
        return {};
    char text[64];
    // The number is rounded and padded to four places: 42.3 becomes "  42% completed" and a line
    // break.
    std::snprintf(text, sizeof text, "%4.0f%% completed\r\n", percent);
    return text;
}

void CommentEditsShow(HWND dialog, DataWindowRecord* record) {
    const struct {
        int Control, Index;
    } edits[] = {{IDD_SHORT, record->Sys.ZZZCOM}, {IDD_LONG, record->Sys.ZZZDET}};
    for (const auto& edit : edits) {
        HWND control = GetDlgItem(dialog, edit.Control);
        EntryRecord* entry = ReservedEntry(record, edit.Index);
        // Without a text entry to hold the comment the edit is emptied and disabled, so nothing
        // can be typed that CommentEditsStore would then skip.
        if (entry == nullptr || entry->ValueType != TypeText) {
            SetWindowTextA(control, "");
            EnableWindow(control, FALSE);
            continue;
        }
        // Typing is limited to the entry's width, which is also the size CommentEditsStore reads
        // back.
        SendMessageA(control, EM_LIMITTEXT, static_cast<WPARAM>(entry->CodeWidth), 0);
        SetWindowTextA(control, ValueText(record, *entry));
    }
}

// Uses the same control and entry pairs, and the same test, as CommentEditsShow. The two must be
// changed together, or a comment is shown from one entry and stored in another.
void CommentEditsStore(HWND dialog, DataWindowRecord* record) {
    const struct {
        int Control, Index;
    } edits[] = {{IDD_SHORT, record->Sys.ZZZCOM}, {IDD_LONG, record->Sys.ZZZDET}};
    for (const auto& edit : edits) {
        EntryRecord* entry = ReservedEntry(record, edit.Index);
        if (entry == nullptr || entry->ValueType != TypeText)
            continue;
        // One byte more than the width, for the terminator: a width of 40 gives a buffer of 41 and
        // reads up to 40 characters.
        std::vector<char> text(static_cast<size_t>(entry->CodeWidth) + 1);
        GetDlgItemTextA(dialog, edit.Control, text.data(), static_cast<int>(text.size()));
        SetValueText(record, *entry, text.data());
        // The entry counts as answered even when its comment was left or made empty.
        entry->State = StateAnswered;
    }
}

// The record arrives in lParam of WM_INITDIALOG. OK and Cancel do the same: both store the
// comments and end the box with 0, so Cancel does not discard edits.
INT_PTR CALLBACK DialogHistory(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        HistoryBoxOpen(dialog, reinterpret_cast<DataWindowRecord*>(lParam));
        return TRUE;
    case WM_CLOSE:
        // Closing by the title bar is turned into Cancel, so it stores the comments too.
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            if (DataWindowRecord* record = BoxRecord(dialog))
                CommentEditsStore(dialog, record);
            EndDialog(dialog, 0);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}
