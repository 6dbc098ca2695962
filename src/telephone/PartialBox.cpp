// The partial interviews box (DATAPARTIALBOX): the serials of the partial
// file, one of which is taken for the start box.
#include "telephone/InterviewFlow.h"

#include <commctrl.h>

#include <cinttypes>
#include <cstdio>

#include "core/GlobalRecord.h"
#include "core/HelpLink.h"
#include "core/MessageBox.h"
#include "resources/Zrpa.h"
#include "telephone/InterviewFlow.h"
#include "telephone/PartialFile.h"
#include "telephone/TelephoneOperations.h"

namespace {
DataWindowRecord* BoxRecord(HWND dialog) {
    return reinterpret_cast<DataWindowRecord*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

void SetRowText(HWND list, int row, const char* text) {
    LVITEMA item{};
    item.iSubItem = 0;
    item.pszText = const_cast<char*>(text);
    SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// Inserting at the current item count appends, so rows follow the order of the index; PartialOk
// relies on that when it uses a row number as an element number.
void AddRow(HWND list, const std::string& text) {
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = const_cast<char*>(text.c_str());
    SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
}

void SetCount(HWND dialog, int id, int64_t value, const char* format) {
    char text[32];
    std::snprintf(text, sizeof text, format, static_cast<long long>(value));
    SetDlgItemTextA(dialog, id, text);
}

// Rescans the partial file and fills the list; false when the scan failed.
bool PartialListFill(HWND dialog, DataWindowRecord* record) {
    HWND list = GetDlgItem(dialog, IDDP_LIST);
    // Cleared before the scan, so a failed scan leaves an empty list rather than rows that no
    // longer match the index.
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    if (SerialScanPart(dialog, record) != 0) {
        // Posted, not sent: the caller, which may still be handling WM_INITDIALOG, finishes before
        // the box closes.
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        return false;
    }
    // The copy lets the rows be added without holding the index block locked. Serials come highest
    // first, with placeholders in between or at the end.
    const std::vector<SerialElement> elements = PartElementsCopy(record);
    SetCount(dialog, IDDP_COUNT, record->PartSerialCount, "%lld");
    SetCount(dialog, IDDP_LOCKED, record->PartPlaceholders, "%lld");
    SetCount(dialog, IDDP_WASTED,
             PartialWastedPercent(record->PartSlotsScanned, record->PartSerialCount), "%lld%%");
    for (const SerialElement& element : elements)
        AddRow(list, PartialRowText(element.Serial, TheGlobal->SerialWidth));
    // This row's number equals PartSerialCount, one past the last element, which is how PartialOk
    // and the double click tell it from a serial.
    AddRow(list, "{end}");
    return true;
}

int SelectedRow(HWND dialog) {
    // Searching from -1 includes the first row; the result is -1 when nothing is selected.
    return static_cast<int>(SendDlgItemMessageA(dialog, IDDP_LIST, LVM_GETNEXTITEM,
                                                static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// Takes the selected element as CurrentRecord and has PartialRecordGet lock and read it. On
// success the box ends with 0 and the partial file stays open for the caller; on failure the box
// stays up, though CurrentRecord has already been overwritten.
void PartialOk(HWND dialog, DataWindowRecord* record) {
    const int row = SelectedRow(dialog);
    if (row < 0 || row >= record->PartSerialCount) {
        ErrorBeep();
        return;
    }
    record->CurrentRecord = PartElementsCopy(record)[static_cast<size_t>(row)];
    const int got = PartialRecordGet(dialog, record);
    if (got == 0) {
        record->PartCurrentElement = row;
        EndDialog(dialog, 0);
        return;
    }
    // Only the row's text changes, not the index, so the next fill shows what the scan finds.
    // Results -1 and -3 have no mark and just beep.
    const char* mark = got == -5   ? "{error}"
                       : got == -4 ? "{done}"
                       : got == -2 ? "{locked}"
                                   : nullptr;
    if (mark != nullptr)
        SetRowText(GetDlgItem(dialog, IDDP_LIST), row, mark);
    else
        ErrorBeep();
}

void PartialOpenBox(HWND dialog, DataWindowRecord* record) {
    // Stored before anything can fail, because the posted IDCANCEL is handled only once
    // DialogPartial can find the record.
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(record));
    SetDlgItemTextA(dialog, IDDP_PATH, record->PartialPath);
    // With create 0 a missing file is reported instead of made; SerialScanPart, which would create
    // it, runs only after this open succeeds.
    if (PartialOpen(dialog, record, 0) != 0) {
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    HWND list = GetDlgItem(dialog, IDDP_LIST);
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = 100;
    column.pszText = const_cast<char*>("Serial");
    SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
    PartialListFill(dialog, record);
    SetFocus(list);
}
} // namespace

// Placeholders count as serials here, since PartSerialCount includes them. With 40 slots and 30
// index entries the result is 10 * 100 / 40 = 25; fractions are dropped, so 3 slots and 2 entries
// give 33.
int64_t PartialWastedPercent(int64_t total, int64_t serials) {
    return total <= 0 ? 0 : (total - serials) * 100 / total;
}

std::string PartialRowText(int64_t serial, int width) {
    if (serial < 0)
        return "{locked}";
    if (serial == 0)
        return "{done}";
    char text[48];
    // Serial 42 at width 5 gives "00042"; a serial longer than the width is printed in full.
    std::snprintf(text, sizeof text, "%0*" PRId64, width > 0 ? width : 1, serial);
    return text;
}

INT_PTR CALLBACK DialogPartial(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        PartialOpenBox(dialog, reinterpret_cast<DataWindowRecord*>(lParam));
        // FALSE keeps the focus PartialOpenBox has set on the list; TRUE would let the dialog
        // manager move it.
        return FALSE;
    }
    DataWindowRecord* record = BoxRecord(dialog);
    // Messages that arrive before WM_INITDIALOG find no record stored yet.
    if (record == nullptr)
        return FALSE;
    switch (message) {
    case WM_CLOSE:
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        return TRUE;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->idFrom == IDDP_LIST && header->code == NM_DBLCLK) {
            // Then on to OK, which takes a serial's row and beeps at the rest.
            const int row = SelectedRow(dialog);
            if (row < 0)
                ErrorBeep();
            else if (row >= record->PartSerialCount)
                PartialListFill(dialog, record);
            PartialOk(dialog, record);
        }
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            PartialOk(dialog, record);
            return TRUE;
        case IDCANCEL:
            // Flushes and closes the file whatever the outcome; the box reports -1 in any case.
            PartialClose(dialog, record, 1);
            EndDialog(dialog, -1);
            return TRUE;
        case IDDP_REFRESH:
            // Zeroing all three counts makes the scan start at slot 0 and rebuild the index, which
            // also drops serials whose slots have since been wiped.
            record->PartSerialCount = 0;
            record->PartSlotsScanned = 0;
            record->PartPlaceholders = 0;
            PartialListFill(dialog, record);
            return TRUE;
        case IDDP_HELP:
        case IDD_HELPBUTTON:
            HelpShow(dialog, TheState->HelpFilePath, HelpDisplayContext, 2513);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}
