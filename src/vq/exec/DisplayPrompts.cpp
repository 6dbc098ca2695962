// The display window of SHOW, HOLD, REPLY and ACCEPT, the operator's four
// prompt dialogs, and the asking part of HOLD, REPLY and ACCEPT with the
// HOLD command language that edits the record's card images.
#include "vq/exec/DisplayPrompts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "core/EngineCatalogues.h"
#include "core/GlobalRecord.h"
#include "core/Messages.h"
#include "core/NumberTexts.h"
#include "dataentry/PunchCodes.h"
#include "resources/Zrpa.h"
#include "vq/exec/ExecOperations.h"
#include "vq/exec/ExecRecord.h"
#include "vq/exec/RecordListing.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"

namespace {
// Shows lines in a window and asks the operator for values and record edits through modal dialogs.
// HoldAcceptPrompt picks the kind of question; each path fills a PromptExchange, calls
// RunPromptDialog and turns the answer into registers of x, a reply number or edits of the raw
// record. The dialog procedures reach the exchange through Shown, so it must be set while a dialog
// runs. Lines go to the run log and to a ring of slots, from which the window paints. A dismissed
// dialog gives -1, which ends the prompt with 1 except at Hold's confirmation.
const wchar_t DisplayClass[] = L"TAVIR64DisplayWindow";
// The index of a character here plus one is its punch row: & is row 1, - row 2, 0 row 3 and 9 row
// 12. Accept and ShowColumn both count on this order.
const wchar_t PunchRowChars[] = L"&-0123456789";

// Null means that the Windows dialogs of DialogsRunner are used; a runner set here answers the
// prompts in their place.
PromptDialogRunner Runner = nullptr;
// The exchange of the dialog being shown (the procedures reach it here).
PromptExchange* Shown = nullptr;
// Made when the first display window is created and kept for later ones.
HFONT DisplayFont = nullptr;
// The window procedure is handed no COMTXI, so it finds the lines to paint through this pointer,
// set by CreateDisplayWindow.
COMTXI* DisplayOwner = nullptr;

// Left, top, right and bottom of the last placed window, held in the global record so that one
// prompt opens where the one before it was left.
int* Position() {
    return TheGlobal->Run.PromptPosition;
}

HWND MainWindow() {
    return TheGlobal->hwndMain;
}

int CardWidth() {
    return TheGlobal->Rcp.cardColumns > 0 ? TheGlobal->Rcp.cardColumns : 80;
}

std::wstring Widen(const char* text) {
    std::wstring out;
    while (*text != '\0')
        out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*text++)));
    return out;
}

std::string Narrow(const std::wstring& text) {
    // One UTF-16 unit needs at most 3 bytes of UTF-8, and a surrogate pair needs 4 for its two
    // units, so this room is enough. An empty text makes the conversion return 0 and gives an
    // empty string.
    std::string out(text.size() * 3 + 1, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      out.data(), static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(static_cast<size_t>(std::max(n, 0)));
    return out;
}

void Upper(std::wstring& s) {
    if (!s.empty())
        CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
}

std::wstring TrimRight(std::wstring s) {
    while (!s.empty() && (s.back() == L' ' || s.back() == L'\r' || s.back() == L'\n'))
        s.pop_back();
    return s;
}

void PlaceDialog(HWND dialog) {
    const int* p = Position();
    // Four zeros mean that no place has been kept yet, and the dialog stays where Windows put it.
    // Only the corner is used; the size comes from the dialog's template.
    if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0)
        return;
    SetWindowPos(dialog, nullptr, p[0], p[1], 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void KeepPosition(HWND dialog) {
    RECT r;
    if (GetWindowRect(dialog, &r)) {
        int* p = Position();
        p[0] = r.left;
        p[1] = r.top;
        p[2] = r.right;
        p[3] = r.bottom;
    }
}

std::wstring ControlText(HWND dialog, int id, int limit) {
    // GetDlgItemTextW counts the closing zero in the size it is given but not in its result, hence
    // one place more than the limit and the resize afterwards.
    std::wstring text(static_cast<size_t>(limit) + 1, L'\0');
    const int n = GetDlgItemTextW(dialog, id, text.data(), limit + 1);
    text.resize(static_cast<size_t>(std::max(n, 0)));
    return text;
}

void InitCommon(HWND dialog) {
    PlaceDialog(dialog);
    // Shown can be null when a procedure runs without DialogsRunner, so the procedures here test
    // it before they use it.
    if (Shown != nullptr)
        SetDlgItemTextW(dialog, IDD_WHAT, Shown->prompt.c_str());
}

// Undefined checked: the value box is disabled and shows "U".
void UndefinedClicked(HWND dialog) {
    // Clearing the check empties the box as well, so the "U" is not left behind as typed text. A
    // disabled box keeps the operator from typing a value that OK would ignore.
    const bool on = IsDlgButtonChecked(dialog, IDD_EDITUNDEF) == BST_CHECKED;
    HWND value = GetDlgItem(dialog, IDD_EDITVALUE);
    SetWindowTextW(value, on ? L"U" : L"");
    EnableWindow(value, on ? FALSE : TRUE);
}

// Cancel and closing end a prompt with -1 (the text prompt keeps its place
// on Cancel); true when the message was one of them.
bool PromptDismissed(HWND dialog, UINT message, WPARAM wParam, bool keepOnCancel) {
    const bool cancel = message == WM_COMMAND && LOWORD(wParam) == IDCANCEL;
    if (!cancel && message != WM_CLOSE)
        return false;
    if (cancel && keepOnCancel)
        KeepPosition(dialog);
    EndDialog(dialog, -1);
    return true;
}

INT_PTR ValueDialog(HWND dialog, UINT message, WPARAM wParam, bool decimal) {
    if (PromptDismissed(dialog, message, wParam, false))
        return TRUE;
    switch (message) {
    case WM_INITDIALOG:
        InitCommon(dialog);
        SetFocus(GetDlgItem(dialog, IDD_EDITVALUE));
        // FALSE tells the dialog manager that the focus has been set here; TRUE would make it move
        // the focus to its own default control.
        return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDD_EDITUNDEF:
            UndefinedClicked(dialog);
            return TRUE;
        case IDOK: {
            // The check decides before the text does. The "U" in the box is never parsed as a
            // number, which matters because wcstol would read it as 0.
            const bool undefined = IsDlgButtonChecked(dialog, IDD_EDITUNDEF) == BST_CHECKED;
            const std::wstring text = ControlText(dialog, IDD_EDITVALUE, 64);
            if (Shown != nullptr) {
                if (decimal)
                    Shown->realReply = undefined ? MissingReal : DecimalReplyFromText(text);
                else
                    Shown->integerReply = undefined ? UndefinedIntegerReply : IntegerReplyFromText(text);
            }
            KeepPosition(dialog);
            EndDialog(dialog, 0);
            return TRUE;
        }
        }
        return FALSE;
    }
    return FALSE;
}

int DialogsRunner(int dialog, PromptExchange* exchange) {
    const wchar_t* name = nullptr;
    DLGPROC procedure = nullptr;
    switch (dialog) {
    case PromptText:
        name = L"EDITBBOX";
        procedure = TextReplyDlgProc;
        break;
    case PromptInteger:
        name = L"EDITIBOX";
        procedure = IntegerReplyDlgProc;
        break;
    case PromptDecimal:
        name = L"EDITWBOX";
        procedure = DecimalReplyDlgProc;
        break;
    default:
        name = L"EDITYBOX";
        procedure = YesNoDlgProc;
        break;
    }
    // The pointer is put back rather than cleared, so that a prompt opened while another is up
    // leaves the outer one its exchange. DialogBoxParamW returns after the dialog has ended, so
    // the exchange need not outlive this call.
    PromptExchange* before = Shown;
    Shown = exchange;
    const INT_PTR result = DialogBoxParamW(TheGlobal->hInstance, name, MainWindow(), procedure, 0);
    Shown = before;
    return static_cast<int>(result); // -1 also when the dialog could not be shown
}
} // namespace

// ---------------------------------------------------------------------------
// The dialogs.

PromptDialogRunner SetPromptDialogRunner(PromptDialogRunner runner) {
    // The runner in force before is handed back, so that a caller can put it back later; passing
    // null returns to the Windows dialogs.
    PromptDialogRunner before = Runner;
    Runner = runner;
    return before;
}

// The result is -1 for a dismissed prompt. The value and text dialogs give 0 for OK, and the
// yes/no dialog gives 1 for yes and 2 for no.
int RunPromptDialog(int dialog, PromptExchange* exchange) {
    return (Runner != nullptr ? Runner : DialogsRunner)(dialog, exchange);
}

int32_t IntegerReplyFromText(const std::wstring& text) {
    // Reading stops at the first character that is no digit: "12AB" gives 12, and a text with no
    // leading number gives 0. A long has 32 bits on Windows, so a number too large is held at
    // 2147483647 and the cast loses nothing.
    return static_cast<int32_t>(std::wcstol(text.c_str(), nullptr, 10));
}

double DecimalReplyFromText(const std::wstring& text) {
    const std::wstring first = text.substr(0, 64);
    const double v = std::wcstod(first.c_str(), nullptr);
    // A number too large for a double comes back as infinity and is taken as missing. Text with no
    // leading number gives 0, not missing.
    return std::isfinite(v) ? v : MissingReal;
}

INT_PTR CALLBACK TextReplyDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (PromptDismissed(dialog, message, wParam, true))
        return TRUE;
    switch (message) {
    case WM_INITDIALOG:
        InitCommon(dialog);
        SendDlgItemMessageW(dialog, IDD_EDITBTXT, EM_LIMITTEXT,
                            Shown != nullptr ? static_cast<WPARAM>(Shown->textLimit) : TextReplyLimit, 0);
        SetFocus(GetDlgItem(dialog, IDD_EDITBTXT));
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            // The edit box was limited to the same length at the start; the smaller of the two
            // limits also bounds the buffer taken here.
            if (Shown != nullptr)
                Shown->textReply = ControlText(dialog, IDD_EDITBTXT,
                                               std::min(Shown->textLimit, TextReplyLimit));
            KeepPosition(dialog);
            EndDialog(dialog, 0);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

INT_PTR CALLBACK IntegerReplyDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    return ValueDialog(dialog, message, wParam, false);
}

INT_PTR CALLBACK DecimalReplyDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    return ValueDialog(dialog, message, wParam, true);
}

INT_PTR CALLBACK YesNoDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (PromptDismissed(dialog, message, wParam, false))
        return TRUE;
    switch (message) {
    case WM_INITDIALOG:
        InitCommon(dialog);
        // No control was given the focus here, so TRUE leaves that to the dialog manager.
        return TRUE;
    case WM_CHAR:
        break;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDYES:
            KeepPosition(dialog);
            // The results 1 and 2 go straight to AskYesNo and, for REPLY, into the variable's
            // registers, so they are stored values and not just flags.
            EndDialog(dialog, 1);
            return TRUE;
        case IDNO:
            KeepPosition(dialog);
            EndDialog(dialog, 2);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

// ---------------------------------------------------------------------------
// The display window.

bool PromptsWaitForPerson() {
    const vqvars* vq = TheEngine();
    // Without an engine the prompts count as watched, and so does a run mode of 0 or below; a
    // positive mode is a run in the background.
    return vq == nullptr || vq->runMode <= 0;
}

void NoteUnwatchedPrompt(COMTXI* x, int kind) {
    ListingState* st = ListingOf(x);
    // Told once for each listing state, however many prompts the run meets. The mark is set before
    // the message goes out.
    if (st == nullptr || st->backgroundNoted)
        return;
    st->backgroundNoted = true;
    static const char* const Keywords[] = {"", "LIST", "SHOW", "HOLD", "REPLY", "ACCEPT"};
    // A kind outside 1 to 5 takes the empty keyword at index 0 rather than reading past the table.
    RunMessageText(nullptr, MsgBackgroundRequest, Keywords[kind >= 1 && kind <= 5 ? kind : 0],
                   MB_OK | MB_ICONWARNING);
}

void CreateDisplayWindow(COMTXI* x) {
    ListingState* st = ListingOf(x);
    if (st == nullptr)
        return;
    // Set before the test for a person, so that a background run counts as having its window and
    // Hold, Reply and Accept do not come back here at each prompt.
    st->windowExists = 1;
    // Equal indexes mean an empty ring, so lines of an earlier window are not painted in the new
    // one.
    st->newest = st->oldest = 0;
    if (!PromptsWaitForPerson())
        return; // no person watches: lines are logged and kept only
    HINSTANCE instance = TheGlobal->hInstance;
    WNDCLASSW wc = {};
    wc.style = CS_CLASSDC;
    wc.lpfnWndProc = DisplayWndProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, L"TAVVQBICON");
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)) /* the arrow */;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = DisplayClass;
    RegisterClassW(&wc); // already registered by an earlier run: that class serves
    // The owner must be known before the window is created, since the window is visible from the
    // start and its procedure looks up the lines through this pointer.
    DisplayOwner = x;
    x->displayWindow = CreateWindowExW(0, DisplayClass, L"VQ 64 Display", WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                                       10, 40, 500, 400, MainWindow(), nullptr, instance, nullptr);
    if (x->displayWindow == nullptr)
        RunMessage(nullptr, MsgViewWindowFailed, MB_OK | MB_ICONWARNING);
}

int DestroyDisplayWindow(COMTXI* x) {
    // DestroyWindow sends WM_DESTROY before it returns, and that handler may clear these same
    // fields. They are cleared again below for the case where there was no window, as in a
    // background run. With windowExists at 0 the next prompt creates the display anew.
    if (x->displayWindow != nullptr)
        DestroyWindow(x->displayWindow);
    x->displayWindow = nullptr;
    if (x->listing != nullptr)
        x->listing->windowExists = 0;
    return 0;
}

LRESULT CALLBACK DisplayWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        HDC dc = GetDC(window);
        // Ten points in pixels: at 96 pixels an inch, 10 * 96 / 72 rounds to 13. The minus sign
        // asks for that height for the characters themselves rather than for the whole cell.
        const int height = -MulDiv(10, GetDeviceCaps(dc, LOGPIXELSY), 72);
        if (DisplayFont == nullptr)
            DisplayFont = CreateFontW(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0,
                                      FF_MODERN | FIXED_PITCH, L"Courier New");
        HGDIOBJ old = SelectObject(dc, DisplayFont);
        TEXTMETRICW tm = {};
        GetTextMetricsW(dc, &tm);
        // The old font goes back before the device context is released, as DisplayFont must not
        // stay selected in it.
        SelectObject(dc, old);
        ReleaseDC(window, dc);
        // Room for 100 characters by 20 lines inside the frame. AdjustWindowRectEx moves the left
        // and top edges below 0, so the full size is the difference of the edges and not right and
        // bottom alone.
        RECT r = {0, 0, 100 * tm.tmAveCharWidth, 20 * (tm.tmHeight + tm.tmExternalLeading)};
        AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
        SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT w;
        GetWindowRect(window, &w);
        // Left and bottom of the display become the left and top for the next dialog, so the first
        // prompt opens right under the window.
        Position()[0] = w.left;
        Position()[1] = w.bottom;
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT client;
        GetClientRect(window, &client);
        FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
        HGDIOBJ old = SelectObject(dc, DisplayFont);
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        TEXTMETRICW tm = {};
        GetTextMetricsW(dc, &tm);
        const int line = tm.tmHeight + tm.tmExternalLeading;
        COMTXI* x = DisplayOwner;
        if (x != nullptr && x->listing != nullptr) {
            const int n = DisplayRingCount(x);
            for (int k = 0; k < n; ++k) {
                const std::wstring text = DisplayRingLine(x, k);
                const int y = client.bottom - line * (k + 1);
                if (y + line < 0)
                    break;
                TextOutW(dc, 0, y, text.c_str(), static_cast<int>(text.size()));
            }
        }
        SelectObject(dc, old);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_DESTROY:
        // A window the user closed takes no more lines.
        if (DisplayOwner != nullptr && DisplayOwner->displayWindow == window) {
            // With windowExists at 0 the next prompt creates a new display, and DisplayLine stops
            // asking for a repaint of a window that is gone.
            DisplayOwner->displayWindow = nullptr;
            if (DisplayOwner->listing != nullptr)
                DisplayOwner->listing->windowExists = 0;
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int DisplayLine(COMTXI* x, const wchar_t* text) {
    ListingState* st = ListingOf(x);
    // The log gets the text whole and before the test of the listing state, so a line is logged
    // even where no ring can hold it.
    RunLogAdd(TheEngine(), LogDetail, text);
    if (st == nullptr)
        return 0;
    const size_t n = std::wcslen(text);
    size_t at = 0;
    // A text longer than a slot is cut into pieces, each a line of its own: DisplaySlotChars + 5
    // characters give a full line and one of 5. The test stands at the end so that an empty text
    // still makes one empty line.
    do {
        const size_t piece = std::min<size_t>(DisplaySlotChars, n - at);
        // newest is the slot last written, and the slot at oldest itself holds no line. When
        // newest catches up with oldest, the oldest line is given up; otherwise the full ring
        // would look empty. The ring therefore holds at most DisplayRingSlots - 1 lines.
        st->newest = (st->newest + 1) % DisplayRingSlots;
        if (st->newest == st->oldest)
            st->oldest = (st->oldest + 1) % DisplayRingSlots;
        std::wmemcpy(st->ring[st->newest], text + at, piece);
        // A slot needs DisplaySlotChars + 1 places, the last for this zero, since DisplayRingLine
        // reads the slot up to it.
        st->ring[st->newest][piece] = 0;
        at += piece;
    } while (at < n);
    // This only marks the window as out of date; the line appears when WM_PAINT is handled and the
    // whole ring is drawn again.
    if (x->displayWindow != nullptr)
        InvalidateRect(x->displayWindow, nullptr, TRUE);
    return 0;
}

int DisplayLineNarrow(COMTXI* x, const char* text) {
    std::wstring wide(3001, L'\0');
    const int n = EngineTextToWide(TheEngine(), text, wide.data(), 3001);
    // A negative result from the conversion is taken as no text, which shows as an empty line.
    wide.resize(static_cast<size_t>(std::max(n, 0)));
    return DisplayLine(x, wide.c_str());
}

int DisplayRingCount(COMTXI* x) {
    const ListingState* st = x->listing;
    if (st == nullptr)
        return 0;
    // The added DisplayRingSlots keeps the difference from going below 0 once newest has wrapped.
    // In a ring of 100, newest 2 and oldest 98 give (2 - 98 + 100) % 100 = 4 lines.
    return (st->newest - st->oldest + DisplayRingSlots) % DisplayRingSlots;
}

std::wstring DisplayRingLine(COMTXI* x, int fromNewest) {
    const ListingState* st = x->listing;
    if (st == nullptr || fromNewest < 0 || fromNewest >= DisplayRingCount(x))
        return std::wstring();
    return st->ring[(st->newest - fromNewest + DisplayRingSlots) % DisplayRingSlots];
}

// ---------------------------------------------------------------------------
// HOLD, REPLY and ACCEPT.

namespace {
void Show(COMTXI* x, const std::wstring& text) {
    DisplayLine(x, text.c_str());
}

void DisplayOff() {
    TheGlobal->Rcp.noDisplay = 1;
    TheGlobal->Rcp.interactiveEdit = 0;
}

std::wstring VariableName(const COMTXI* x) {
    // At most 31 bytes are read, so a name that fills its field without a closing zero does not
    // run on into what follows it.
    return Widen(std::string(x->current.name, strnlen(x->current.name, 31)).c_str());
}

void LogText(unsigned n, const std::wstring& text) {
    const std::string bytes = Narrow(text);
    LogEngineMessageText(TheGlobal, n, bytes.c_str(), static_cast<int>(bytes.size()));
}

int LocationNumber(const COMTXI* x) {
    // Card 1, column 5 gives 105, the form SetLocation takes apart again. A record without cards
    // has card 0, so the number is the plain position.
    return x->currentCard * 100 + x->currentColumn;
}

// Yes 1, No 2, Cancel -1; the answer is shown.
int AskYesNo(COMTXI* x, const std::wstring& question) {
    // The prompt's result is the whole answer here; no reply field of the exchange is read.
    PromptExchange e;
    e.prompt = question;
    const int r = RunPromptDialog(PromptYesNo, &e);
    Show(x, r == 1 ? L"Y" : r == 2 ? L"N" : L"ESC");
    return r;
}

int Reply(COMTXI* x, int* reply) {
    *reply = 3;
    if (!ListingOf(x)->windowExists)
        CreateDisplayWindow(x);
    // REPLY can store its 1 or 2 in the lower storage kinds only. Another kind is logged and turns
    // the display off, and 0 is still returned, so the caller does not see a dismissed prompt.
    if (x->storageKind > 2) {
        LogEngineMessageText(TheGlobal, EmProgramError, "HOLD", 4);
        DisplayOff();
        return 0;
    }
    x->acc = 0;
    const int r = AskYesNo(x, L"Give reply for $" + VariableName(x));
    if (r < 0)
        return 1;
    // The answer is put in the registers before TXSTV is called, as TXSTV takes no argument and is
    // given the value in no other way.
    x->acc = r;
    if (x->storageKind == StoreSingleCode)
        x->codeNumber = r;
    TXSTV();
    return 0;
}

// The labels of a coded variable's codes, shown before its value is asked.
void ShowCodeLabels(COMTXI* x) {
    ListingState* st = ListingOf(x);
    // The first label set is used when there is one, else the second; when neither is above 0
    // there are no labels to show.
    const int32_t set = x->current.texts[0] > 0 ? x->current.texts[0] : x->current.texts[1];
    if (set <= 0)
        return;
    st->readPosition = set;
    st->firstRead = 0;
    const int width = CardWidth();
    for (int j = 1; j <= x->current.count;) {
        const int kind = ReadLabelRecord(x);
        if (kind == LabelGroupEnd)
            break;
        // Headers do not count as codes: j stays as it is, so the letters keep in step with the
        // code numbers.
        if (kind == LabelGroupHeader || kind == LabelGroupOverHeader)
            continue;
        if (!st->pieces.empty()) {
            std::wstring line = L"[";
            // The letter is the one Accept takes back as the code: code 3 is shown as [C], and a
            // reply of C gives 3.
            line.push_back(static_cast<wchar_t>(L'A' + (j - 1) % 26));
            line += L"] ";
            for (size_t i = 0; i < st->pieces.size(); ++i) {
                // No further piece is added once the line has 77 characters. A long piece may
                // still carry it past that, and the cut to the card width below bounds what is
                // shown.
                if (static_cast<int>(line.size()) >= 77)
                    break;
                if (i > 0)
                    line += L"*";
                wchar_t wide[600] = {};
                EngineTextToWideN(TheEngine(), st->pieces[i].data(),
                                  static_cast<int>(st->pieces[i].size()), wide, 600);
                line += wide;
            }
            if (static_cast<int>(line.size()) > width)
                line.resize(static_cast<size_t>(width));
            Show(x, line);
        }
        // A code with no label text shows no line but still uses up its letter, so that the codes
        // after it keep theirs.
        ++j;
    }
}

int Accept(COMTXI* x, int* reply) {
    *reply = 3;
    const int kind = x->storageKind;
    if (kind == StoreSingleCode || kind == StoreMultiCode)
        ShowCodeLabels(x);
    PromptExchange e;
    int dialog = PromptText;
    const std::wstring name = VariableName(x);
    const std::wstring location = std::to_wstring(LocationNumber(x));
    switch (kind) {
    case StoreSingleCode:
        e.prompt = L"Give response letter for svar $" + name;
        break;
    case StoreMultiCode:
        e.prompt = L"Give response letter(s) for mvar $" + name;
        break;
    case StoreColumnPunches:
        e.prompt = L"Give col codes for $" + location;
        break;
    case StoreFieldText:
        e.prompt = L"Give field values for $" + location;
        break;
    case StoreInteger:
        e.prompt = L"Give value for ivar $" + name;
        dialog = PromptInteger;
        break;
    case StoreReal:
        e.prompt = L"Give value for wvar $" + name;
        dialog = PromptDecimal;
        break;
    case StoreText:
        e.prompt = L"Give text for cvar $" + name;
        // At least 1, because EM_LIMITTEXT takes 0 as a request for the largest limit rather than
        // for none.
        e.textLimit = std::max<int>(x->current.count, 1);
        break;
    default:
        LogEngineMessageText(TheGlobal, EmProgramError, "ACCEPT", 6);
        return 0;
    }
    if (dialog == PromptText && kind != StoreText)
        e.textLimit = TextReplyLimit;
    const int r = RunPromptDialog(dialog, &e);
    if (r < 0) {
        // The text prompts show nothing when dismissed; the number prompts leave ESC in the
        // display.
        if (dialog != PromptText)
            Show(x, L"ESC");
        return 1;
    }
    // Cut again here, since a runner other than the dialogs need not have kept to the limit.
    std::wstring text = e.textReply.substr(0, static_cast<size_t>(std::min(e.textLimit, TextReplyLimit)));
    // Code letters and field values are matched or stored in upper case without trailing blanks.
    // Text for a cvar is left as typed.
    if (kind != StoreText) {
        text = TrimRight(text);
        Upper(text);
    }
    // A faulty reply shows its line, sets the reply number to 2 and returns 0, so nothing reaches
    // TXSTV.
    auto faulty = [&](const wchar_t* line) {
        Show(x, line);
        *reply = 2;
        return 0;
    };
    switch (kind) {
    case StoreSingleCode: {
        // An empty reply is accepted and gives code 0.
        int code = 0;
        if (text.size() >= 2)
            return faulty(L">> E37 Only one letter please");
        if (text.size() == 1) {
            code = text[0] - L'A' + 1;
            if (code < 1 || code > x->current.count)
                return faulty(L">> E38 You must enter a valid letter");
        }
        x->codeNumber = code;
        break;
    }
    case StoreMultiCode: {
        // The codes are gathered first and the rows list is reset only when every letter is good,
        // so one wrong letter leaves the list as it was. With a count of 4, "AC" gives 1 and 3,
        // while "AE" is refused because E is 5.
        std::vector<int> codes;
        for (const wchar_t c : text) {
            const int code = c - L'A' + 1;
            if (code < 1 || code > x->current.count)
                return faulty(L">> E40 You must enter only valid letters");
            codes.push_back(code);
        }
        x->listSelector = 1;
        x->rowsBuilding = 0;
        for (const int c : codes)
            AppendCode(x, c);
        // AppendCode works on the list picked by listSelector; the count is taken from
        // rowsBuilding after it, so it is what the list really got.
        x->rowsCount = static_cast<int16_t>(x->rowsBuilding);
        break;
    }
    case StoreColumnPunches: {
        std::vector<int> rows;
        for (const wchar_t c : text) {
            const wchar_t* at = std::wcschr(PunchRowChars, c);
            // wcschr also finds the closing zero of the table, so a zero character has to be
            // refused by its own test.
            if (c == 0 || at == nullptr)
                return faulty(L">> E39 Enter only valid codes (&-0123456789)");
            // The character 5 stands at index 7 and becomes row 8.
            rows.push_back(static_cast<int>(at - PunchRowChars) + 1);
        }
        x->listSelector = 1;
        x->rowsBuilding = 0;
        for (const int row : rows)
            AppendCode(x, row);
        x->rowsCount = static_cast<int16_t>(x->rowsBuilding);
        break;
    }
    case StoreFieldText:
        // One character is allowed for each word of the field: words 5 to 7 take up to 3
        // characters. A shorter text is accepted as it is.
        if (static_cast<int>(text.size()) > x->lastWord - x->firstWord + 1) {
            LogEngineMessageText(TheGlobal, EmTooManyValuesTooMuch, "", 0);
            *reply = 2;
            return 0;
        }
        [[fallthrough]];
    case StoreText: {
        const int n = std::min<int>(static_cast<int>(text.size()), TextRegisterSize);
        std::wmemcpy(x->text, text.data(), static_cast<size_t>(n));
        // The text may fill all TextRegisterSize places, so x->text needs one more for this zero.
        x->text[n] = 0;
        x->textLength = n;
        break;
    }
    case StoreInteger:
        // The sentinel is tested on the 32-bit reply, before it is widened, and is shown as U
        // rather than as its number.
        Show(x, e.integerReply == UndefinedIntegerReply ? std::wstring(L"U")
                                                        : std::to_wstring(e.integerReply));
        x->acc = Int32ToInt64(e.integerReply);
        break;
    case StoreReal: {
        // This covers the Undefined check as well as a typed number too large for a double, which
        // DecimalReplyFromText has already turned into MissingReal.
        if (e.realReply == MissingReal) {
            Show(x, L"U");
        } else {
            wchar_t number[NumberTextSize + 1] = {};
            DoubleToWideText(e.realReply, number, NumberTextSize + 1);
            Show(x, number);
        }
        x->real = e.realReply;
        break;
    }
    default:
        break;
    }
    TXSTV();
    return 0;
}

// The ruler of a card: "....+....1" to "....+....0", with R and C at the
// serial and card number columns.
std::wstring CardRuler(const COMTXI* x) {
    std::wstring ruler;
    // Column 10 shows 1, column 15 a plus sign and column 100 a 0. The ruler has 100 places
    // whatever the card width is.
    for (int i = 1; i <= 100; ++i)
        ruler.push_back(i % 10 == 0 ? static_cast<wchar_t>(L'0' + (i / 10) % 10) : i % 5 == 0 ? L'+' : L'.');
    // The count may be negative, so its size is taken, and it is held to 26 entries. Columns
    // outside 1 to 100 are passed over, as they have no place in the ruler.
    for (int i = 0; i < std::min<int>(std::abs(x->serialCount), 26); ++i)
        if (x->serialColumns[i] >= 1 && x->serialColumns[i] <= 100)
            ruler[static_cast<size_t>(x->serialColumns[i] - 1)] = L'R';
    // Written after the serial columns, so a column that is both shows C.
    for (int i = 0; i < std::min<int>(x->cardColumnCount, 7); ++i)
        if (x->cardColumns[i] >= 1 && x->cardColumns[i] <= 100)
            ruler[static_cast<size_t>(x->cardColumns[i] - 1)] = L'C';
    return ruler;
}

wchar_t PositionChar(const COMTXI* x, int32_t p) {
    // Positions count from 1. One outside the record reads as a blank, which lets the callers run
    // to a nominal length longer than the data.
    if (p < 1 || p > x->rawLength)
        return L' ';
    if (x->rawForm == RawChars)
        return x->rawChars[p];
    if (x->rawForm == RawBytes)
        return static_cast<wchar_t>(x->rawBytes[p]);
    wchar_t unit = 0;
    PunchesToWideChars(TheGlobal, &x->rawPunch[p], 1, &unit);
    // Only the low byte of the converted unit is kept, so a punch column is shown as a single-byte
    // character.
    return static_cast<wchar_t>(unit & 0xFF);
}

// A column's punches as the record holds them: a byte or UTF-16 record
// holds the column's character, whose punches they are.
uint16_t PunchAt(const COMTXI* x, int32_t p) {
    switch (x->rawForm) {
    case RawBytes:
        return CharToPunch(static_cast<char>(x->rawBytes[p]));
    case RawChars: {
        uint16_t code = 0;
        WideCharsToPunches(&x->rawChars[p], 1, &code);
        return code;
    }
    default:
        return x->rawPunch[p];
    }
}

// Punches a column in the record's own form: a byte or UTF-16 record takes
// the character of the punches ("?" when no character has them).
void SetPunchAt(COMTXI* x, int32_t p, uint16_t punch) {
    switch (x->rawForm) {
    case RawBytes:
    case RawChars: {
        char c = '?';
        PunchesToChars(TheGlobal, &punch, 1, &c);
        if (x->rawForm == RawBytes)
            x->rawBytes[p] = static_cast<unsigned char>(c);
        else
            x->rawChars[p] = static_cast<unsigned char>(c);
        break;
    }
    default:
        x->rawPunch[p] = punch;
        break;
    }
}

// Writes a typed character into a column: a UTF-16 record keeps it as it
// is, a byte record and a punch record take its low byte, as the readers
// of those records do.
void SetCharAt(COMTXI* x, int32_t p, wchar_t unit) {
    switch (x->rawForm) {
    case RawChars:
        x->rawChars[p] = unit;
        break;
    case RawBytes:
        x->rawBytes[p] = static_cast<unsigned char>(unit & 0xFF);
        break;
    default:
        WideCharsToPunches(&unit, 1, &x->rawPunch[p]);
        break;
    }
}

// Reads one HOLD line from left to right and carries out its commands as it meets them, so
// commands before a fault keep their effect. The current card and column live in x and so outlast
// the line; the reader adds its place in the line and whether punches may be written. The line is
// held by reference and must outlive the reader.
struct HoldReader {
    COMTXI* x;
    const std::wstring& line;
    size_t at = 0;
    int* reply;
    bool* confirm;
    // Punches may be written at the start of a line and after a new "n=" location. A run of
    // punches clears this, and so do C and D with a number, so a second run without a location is
    // refused.
    bool runAllowed = true;
    bool cards = true;
    int width = 80;  // card width, or the record length
    int records = 1; // cards per record

    // The record position of the current location, 0 when none or when it
    // lies outside the record.  The reader puts card n at n * 100 + 1.
    int32_t Where() const {
        // Column 0 means that there is no location, the state left by a write that ended at the
        // last column.
        if (x->currentColumn < 1 || (cards && x->currentCard < 1))
            return 0;
        // Card 2, column 5 is position 205; in a record of 180 places that lies outside, and 0 is
        // returned.
        const int32_t p = cards ? x->currentCard * 100 + x->currentColumn : x->currentColumn;
        return p <= x->rawLength ? p : 0;
    }
    bool Fault(unsigned message, size_t from) {
        // A location fault is logged without text; other faults quote up to 9 characters of the
        // line from where the trouble starts.
        if (message == EmFaultyDataLocation) {
            LogEngineMessageText(TheGlobal, message, "", 0);
        } else {
            LogText(message, line.substr(from, 9));
        }
        *reply = 1;
        return false;
    }
    // n as a location; false after message 13.
    bool SetLocation(long n) {
        if (cards) {
            // 205 is card 2, column 5. A number below 100 keeps the current card, so 12 moves to
            // column 12 of it; without a current card that is a fault.
            int card = static_cast<int>(n / 100);
            const int column = static_cast<int>(n % 100);
            if (card == 0)
                card = x->currentCard;
            if (card < 1 || card > records || column < 1 || column > width)
                return Fault(EmFaultyDataLocation, at);
            // The card is narrowed to 16 bits after the range test, and both values are set
            // together, so a refused number leaves the old location in force.
            x->currentCard = static_cast<int16_t>(card);
            x->currentColumn = column;
        } else {
            if (n < 1 || n > width)
                return Fault(EmFaultyDataLocation, at);
            x->currentCard = 0;
            x->currentColumn = static_cast<int32_t>(n);
        }
        return true;
    }
    bool Digits(long* n) {
        if (at >= line.size() || !iswdigit(line[at]))
            return false;
        long v = 0;
        // Stopping once the value reaches 100,000,000 keeps it at or below 999,999,999, which fits
        // the 32-bit long of Windows.
        while (at < line.size() && iswdigit(line[at]) && v < 100000000)
            v = v * 10 + (line[at++] - L'0');
        *n = v;
        return true;
    }
    // The last column the location may reach.
    int Limit() const { return width; }

    bool PunchRun(size_t from) {
        if (!runAllowed)
            return Fault(EmFaultyCommand, from);
        if (Where() == 0)
            return Fault(EmFaultyDataLocation, from);
        // The whole run is read into columns before the record is touched, so a bad character or a
        // run that is too long changes nothing. "1/&5/" gives two columns: 0x1000 for row 4, and
        // 0x8000 | 0x0100 = 0x8100 for rows 1 and 8.
        std::vector<uint16_t> columns;
        size_t i = at;
        while (i < line.size() && line[i] != L',') {
            const wchar_t c = line[i];
            if (c == L'/') {
                uint16_t punch = 0;
                ++i;
                // Characters between slashes are punched into one column. A blank or B adds no
                // punch, and "//" makes an empty column.
                while (i < line.size() && line[i] != L'/') {
                    const int row = RowOf(line[i]);
                    if (row < 0)
                        return Fault(EmFaultyCommand, i);
                    if (row > 0)
                        punch |= static_cast<uint16_t>(0x8000u >> (row - 1));
                    ++i;
                }
                // The closing slash is missing, so the run is refused as a whole.
                if (i >= line.size())
                    return Fault(EmFaultyCommand, from);
                ++i;
                columns.push_back(punch);
                continue;
            }
            const int row = RowOf(c);
            if (row < 0)
                return Fault(EmFaultyCommand, i);
            columns.push_back(row > 0 ? static_cast<uint16_t>(0x8000u >> (row - 1)) : 0);
            ++i;
        }
        // From column 78 of an 80-column card, 3 columns end at 80 and fit; a fourth would end at
        // 81.
        if (x->currentColumn + static_cast<int>(columns.size()) - 1 > Limit()) {
            LogEngineMessageText(TheGlobal, EmTooMayDataLocationsOperation, "", 0);
            *reply = 1;
            return false;
        }
        const int32_t p = Where();
        // The card may be wider than what the record holds, so places past rawLength are skipped
        // rather than written.
        for (size_t k = 0; k < columns.size(); ++k)
            if (p + static_cast<int32_t>(k) <= x->rawLength)
                SetPunchAt(x, p + static_cast<int32_t>(k), columns[k]);
        // The location moves on behind the run. Past the last column it becomes 0, and a command
        // that needs a location then faults until a new one is given.
        x->currentColumn = static_cast<int32_t>(x->currentColumn + columns.size());
        if (x->currentColumn > Limit())
            x->currentColumn = 0;
        at = i;
        runAllowed = false;
        return true;
    }
    // The punch row of a code character: 0 none, -1 not a code.
    static int RowOf(wchar_t c) {
        switch (c) {
        case L'&':
        case L'V':
        case L'Y':
            return 1;
        case L'-':
        case L'X':
            return 2;
        case L'B':
        case L' ':
            return 0;
        default:
            // The digit 0 is row 3 and 9 is row 12, in step with PunchRowChars.
            return c >= L'0' && c <= L'9' ? 3 + (c - L'0') : -1;
        }
    }

    void ShowColumn() {
        const uint16_t punch = PunchAt(x, Where());
        std::wstring rows;
        for (int r = 1; r <= 12; ++r)
            if (punch & (0x8000u >> (r - 1)))
                rows.push_back(PunchRowChars[r - 1]);
        std::wstring text = L"$" + std::to_wstring(LocationNumber(x)) + L"=";
        // Several punches are put between slashes, the form PunchRun reads back: rows 1 and 8 of
        // card 1, column 5 show as $105=/&5/.
        text += rows.empty() ? L"EMPTY" : rows.size() == 1 ? rows : L"/" + rows + L"/";
        Show(x, text);
    }

    bool Run() {
        while (at < line.size()) {
            const size_t from = at;
            const wchar_t c = line[at];
            // Commas part the commands, and a stray equals sign is passed over in the same way.
            if (c == L',' || c == L'=') {
                ++at;
                continue;
            }
            long n = 0;
            if (iswdigit(c)) {
                // Digits can be a location or punches, and the character after them decides: "12="
                // moves to column 12, while "12" punches 1 and 2 in two columns.
                size_t probe = at;
                while (probe < line.size() && iswdigit(line[probe]))
                    ++probe;
                if (probe < line.size() && line[probe] == L'=') {
                    Digits(&n);
                    ++at;
                    if (!SetLocation(n))
                        return false;
                    runAllowed = true;
                    continue;
                }
                if (!PunchRun(from))
                    return false;
                continue;
            }
            switch (c) {
            case L'A': {
                if (Where() == 0)
                    return Fault(EmFaultyDataLocation, from);
                // The text takes the rest of the line, commas included, so A can only be the last
                // command. One blank after the A is dropped; any more are written to the record.
                std::wstring text = line.substr(at + 1);
                if (!text.empty() && text[0] == L' ')
                    text.erase(0, 1);
                if (x->currentColumn + static_cast<int>(text.size()) - 1 > Limit()) {
                    LogEngineMessageText(TheGlobal, EmTooMayDataLocationsOperation, "", 0);
                    *reply = 1;
                    return false;
                }
                const int32_t p = Where();
                for (size_t k = 0; k < text.size(); ++k)
                    if (p + static_cast<int32_t>(k) <= x->rawLength)
                        SetCharAt(x, p + static_cast<int32_t>(k), text[k]);
                x->currentColumn = static_cast<int32_t>(x->currentColumn + text.size());
                if (x->currentColumn > Limit())
                    x->currentColumn = 0;
                at = line.size();
                continue;
            }
            case L'D': {
                ++at;
                const bool number = Digits(&n);
                if (cards) {
                    // With cards the number after D is a card and not a location: D2 shows card 2,
                    // and D alone shows the current one.
                    const int card = number ? static_cast<int>(n) : x->currentCard;
                    if (card < 1 || card > records)
                        return Fault(EmFaultyDataLocation, from);
                    x->currentCard = static_cast<int16_t>(card);
                    x->currentColumn = 1;
                    Show(x, CardRuler(x));
                    std::wstring text;
                    const int32_t first = card * 100 + 1;
                    for (int k = 0; k < width && first + k <= x->rawLength; ++k)
                        text.push_back(PositionChar(x, first + k));
                    text = TrimRight(text);
                    Show(x, text.empty() ? std::wstring(L"EMPTY") : text);
                    // Showing a card leaves no current column, so a change after it must name its
                    // column first.
                    x->currentColumn = 0;
                } else {
                    if (number && !SetLocation(n))
                        return false;
                    std::wstring text;
                    // Without cards the line runs from the current position, or from 1 when there
                    // is none, to the end of the record.
                    for (int32_t p = std::max<int>(x->currentColumn, 1); p <= x->recordLength; ++p)
                        text.push_back(PositionChar(x, p));
                    text = TrimRight(text);
                    Show(x, text.empty() ? std::wstring(L"EMPTY") : text);
                }
                if (number)
                    runAllowed = false;
                continue;
            }
            case L'C': {
                ++at;
                const bool number = Digits(&n);
                if (number && !SetLocation(n))
                    return false;
                if (Where() == 0)
                    return Fault(EmFaultyDataLocation, from);
                ShowColumn();
                if (number)
                    runAllowed = false;
                continue;
            }
            case L'$': {
                ++at;
                std::wstring name;
                // The name ends at a comma, an equals sign or 30 characters. The search ignores
                // case, since the line has been turned to upper case while the names may not be.
                while (at < line.size() && line[at] != L'=' && line[at] != L',' && name.size() < 30)
                    name.push_back(line[at++]);
                int found = 0;
                const std::string wanted = Narrow(name);
                for (int v = 1; v <= x->entries && found == 0; ++v)
                    if (_stricmp(x->variables[v].name, wanted.c_str()) == 0)
                        found = v;
                if (found == 0) {
                    LogText(EmEntryNotFound, name);
                    *reply = 1;
                    return false;
                }
                // Listing another variable loads it as the current one. The entry, its storage
                // kind and its words are saved here and put back below, so that the HOLD goes on
                // with the variable it was at.
                const ExecVariable saved = x->current;
                const int kind = x->storageKind, first = x->firstWord, last = x->lastWord;
                LoadVariableEntry(found);
                // The listing buffer is emptied before and after, so that the lines of this
                // variable neither follow older text nor stay for the next output.
                x->listingLength = 0;
                EXEC_CALL(x, ListRecordVariables, 0, 0);
                EXEC_CALL(x, EmitOutputRecord);
                x->listingLength = 0;
                x->current = saved;
                x->storageKind = kind;
                x->firstWord = first;
                x->lastWord = last;
                continue;
            }
            case L'G':
            case L'I':
            case L'E':
            case L'F':
            case L'Q': {
                // Reply 1 means that no ending has been chosen. A second ending in the same line
                // is a fault, and Fault puts the reply back to 1.
                if (*reply != 1)
                    return Fault(EmFaultyCommand, from);
                ++at;
                if (c == L'G') {
                    if (x->escapeTarget > 0) {
                        *reply = 3;
                        x->pc = x->escapeTarget;
                    } else {
                        *reply = 4;
                    }
                } else if (c == L'I') {
                    *reply = 4;
                } else if (c == L'E') {
                    *reply = 5;
                } else if (c == L'F') {
                    // F gives 4 while either data count is negative, else 6 as Q does. Unlike Q it
                    // also sets finishing, which makes Hold turn the display off once the action
                    // is confirmed.
                    const RunControl& rc = TheGlobal->Rcp;
                    *reply = rc.dataCountA < 0 || rc.dataCountB < 0 ? 4 : 6;
                    *confirm = true;
                    quitting = false;
                    finishing = true;
                } else {
                    *reply = 6;
                    *confirm = true;
                }
                runAllowed = false;
                continue;
            }
            default:
                // Letters that are both commands and codes do not occur: V, X, Y and B reach this
                // point and start a run, as do the signs, a blank and a slash.
                if (RowOf(c) >= 0 || c == L'/') {
                    if (!PunchRun(from))
                        return false;
                    continue;
                }
                return Fault(EmFaultyCommand, from);
            }
        }
        return true;
    }
    bool finishing = false;
    bool quitting = false;
};
} // namespace

int RunHoldCommands(COMTXI* x, const std::wstring& line, int* reply, bool* confirm) {
    // The values follow the order in which the members are declared, so a member added to
    // HoldReader needs its value at the same place here.
    HoldReader reader{x, line, 0, reply, confirm, true, true, 80, 1, false, false};
    reader.cards = x->recordForm < 2;
    // Record forms from 2 up have no cards: a location is then a plain position, and the record
    // length takes the place of the card width.
    reader.width = reader.cards ? CardWidth() : x->recordLength;
    reader.records = std::max<int>(x->cardsPerRecord, 1);
    reader.Run();
    return reader.finishing ? 1 : 0;
}

namespace {
// Asks for one command line and repeats only when an action that needs confirming is turned down.
// Other lines return at once with the reply number that the commands left, which stays 1 when none
// of them chose an ending.
int Hold(COMTXI* x, int* reply) {
    for (;;) {
        if (!ListingOf(x)->windowExists)
            CreateDisplayWindow(x);
        *reply = 1;
        bool confirm = false;
        PromptExchange e;
        e.prompt = L"Enter hold command, current data location is $" +
                   std::to_wstring(LocationNumber(x));
        e.textLimit = TextReplyLimit;
        if (RunPromptDialog(PromptText, &e) < 0)
            return 1;
        std::wstring line = TrimRight(e.textReply);
        // The commands are matched in upper case, so text written with A reaches the record in
        // upper case too.
        Upper(line);
        // An empty line gives reply 2 and runs no command.
        if (line.empty()) {
            *reply = 2;
            return 0;
        }
        const bool finish = RunHoldCommands(x, line, reply, &confirm) != 0;
        if (!confirm)
            return 0;
        // The location is cleared before the question, so after a refusal the next prompt starts
        // with none and shows $0.
        x->currentCard = 0;
        x->currentColumn = 0;
        // Escape counts as No here: the loop asks for a new command line, and the next round sets
        // the reply back to 1.
        if (AskYesNo(x, L"Proceed with requested action?") == 1) {
            if (finish)
                DisplayOff();
            return 0;
        }
    }
}
} // namespace

int HoldAcceptPrompt(COMTXI* x, int* reply) {
    // Tested once here, because Hold, Reply and Accept use the listing state without a test of
    // their own.
    if (ListingOf(x) == nullptr)
        return StateStop;
    // Kind 4 is REPLY and 5 is ACCEPT; any other kind is handled as HOLD. The three return 0 when
    // the prompt was dealt with and 1 when it was dismissed.
    switch (x->listingKind) {
    case 4:
        return Reply(x, reply);
    case 5:
        return Accept(x, reply);
    default:
        return Hold(x, reply);
    }
}
