// AskPreprocessorValue: the operator question of *ASK.  The directive
// fills the question fields of the preprocessor record; the dialog
// VQASKPPBOX asks for a whole number (form 0), one item of a data set
// (form 1) or several items (form 2) and writes the answer back.
#include <climits>

#include "core/HelpLink.h"
#include "resources/Zrpa.h"
#include "vq/preproc/PPInternal.h"

namespace {
// Both the size of the array in AcceptSeveral and the limit passed to LB_GETSELITEMS, so the list
// box cannot write past the array. Rows selected beyond the first 100 reported count as not
// picked.
constexpr int AskMaxChosen = 100;

// The data set offered after "=": a name, or a number naming a set.
int OfferedSet() {
    // Gives the index of a name of data set kind, or -1 on failure. PPKindAny lets a name of
    // another kind through this first step, so the kind test further down covers both the name and
    // the number form.
    int set;
    if (PPIsLetter(PPCur()) && PPState()->escapeState == 0) {
        set = PPFindOrAddName(PPKindAny);
    } else {
        const int number = PPEvaluateArithmetic(-1);
        // The evaluator can return 0 after an error, and 0 is also an ordinary result, so failure
        // has to be read from the abort state before the number is used.
        if (PPAborted())
            return -1;
        set = PPNumberedName(number);
    }
    if (set < 0)
        return -1;
    if (PPNameEntry(set)->kind != PPKindDataSet)
        return PPFail(VqPpIndexCannotUsedDifferent, PPNameEntry(set)->name);
    return set;
}

bool ValidIndex(int index) {
    return PPNameEntry(index) != nullptr;
}

void SetText(HWND dialog, int id, const char* text) {
    SetDlgItemTextA(dialog, id, text);
}

// Item i of the data set (from 1) goes to row i - 1 of the list. OnInit, AcceptOne and
// AcceptSeveral convert by that rule, so the list must keep the order of insertion.
void FillList(HWND list, int set) {
    const PPNAME* entry = PPNameEntry(set);
    if (entry == nullptr || entry->kind != PPKindDataSet)
        return;
    const int count = entry->count;
    char text[PPTextRoom];
    for (int i = 1; i <= count; ++i) {
        // Stopping at the first item that cannot be read, instead of passing over it, keeps the
        // remaining rows in step with the item numbers.
        if (PPDataSetItem(set, i, text, PPTextRoom) != 0)
            break;
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
}

// Leaves the dialog open: the Accept function that calls this returns false, and OnOk then does
// not end the dialog.
void Refuse(HWND dialog, int focus) {
    SetFocus(GetDlgItem(dialog, focus));
    MessageBeep(MB_ICONEXCLAMATION);
}

void OnInit(HWND dialog) {
    VQPPVARS* pp = PPState();
    const int mode = pp->askMode;
    // Forms 0 and 1 use the entry of askName without further tests, so a bad index ends the dialog
    // here. Form 2 answers into askResultSet, which is tested where it is used.
    if (mode != 2 && !ValidIndex(pp->askName)) {
        EndDialog(dialog, -1);
        return;
    }
    HWND edit = GetDlgItem(dialog, IDDE_VQPPASKVALUE);
    HWND one = GetDlgItem(dialog, IDDE_VQPPASKLIST);
    HWND several = GetDlgItem(dialog, IDDE_VQPPASKLIST2);
    if (mode == 0) {
        SetText(dialog, IDDE_VQPPASKNAME, PPNameEntry(pp->askName)->name);
        SetText(dialog, IDDE_VQPPASKTYPE, "Please enter a number in the box");
        ShowWindow(one, SW_HIDE);
        ShowWindow(several, SW_HIDE);
        // A name that already has a value (state 1) offers it as the default answer.
        if (PPGetNameState(pp->askName) == 1)
            SetDlgItemInt(dialog, IDDE_VQPPASKVALUE, PPNameEntry(pp->askName)->value, TRUE);
        SetFocus(edit);
    } else if (mode == 1) {
        SetText(dialog, IDDE_VQPPASKNAME, PPNameEntry(pp->askName)->name);
        SetText(dialog, IDDE_VQPPASKTYPE, "Please choose one item from the list below");
        ShowWindow(edit, SW_HIDE);
        ShowWindow(several, SW_HIDE);
        FillList(one, pp->askDataSet);
        // The value is an item number from 1 and the row counts from 0: a stored 3 selects row 2.
        if (PPGetNameState(pp->askName) == 1)
            SendMessageA(one, LB_SETCURSEL, PPNameEntry(pp->askName)->value - 1, 0);
        SetFocus(one);
    } else {
        if (ValidIndex(pp->askResultSet))
            SetText(dialog, IDDE_VQPPASKNAME, PPNameEntry(pp->askResultSet)->name);
        SetText(dialog, IDDE_VQPPASKTYPE, "Please choose one or more items from the list below");
        ShowWindow(edit, SW_HIDE);
        ShowWindow(one, SW_HIDE);
        if (ValidIndex(pp->askResultSet))
            FillList(several, pp->askDataSet);
        SetFocus(several);
    }
}

// Form 0: blanks, then one sign and digits, nothing else; the number must
// fit in 32 bits.  Refused entries are written back with the sign and
// digits found.
bool AcceptNumber(HWND dialog) {
    VQPPVARS* pp = PPState();
    char text[64] = "";
    // The limit of 33 includes the terminator, so at most 32 characters arrive and `kept` has room
    // for them all.
    GetDlgItemTextA(dialog, IDDE_VQPPASKVALUE, text, 33);
    char kept[40];
    int n = 0;
    bool started = false;
    bool other = false;
    bool digits = false;
    for (const char* p = text; *p && p - text < 32; ++p) {
        const char c = *p;
        // Blanks are passed over only before the first sign or digit. A later one, even at the
        // end, counts as a foreign character and refuses the entry.
        if (c == ' ' && !started)
            continue;
        if ((c == '+' || c == '-') && !started) {
            started = true;
            kept[n++] = c;
        } else if (PPIsDigit(c)) {
            started = true;
            digits = true;
            kept[n++] = c;
        } else {
            // Scanning goes on after a foreign character so that the digits behind it are kept
            // too: "12a3" is refused and the box then shows "123".
            other = true;
        }
    }
    kept[n] = '\0';
    long long value = 0;
    bool fits = digits;
    if (digits) {
        const char* p = kept + ((kept[0] == '+' || kept[0] == '-') ? 1 : 0);
        for (; *p && fits; ++p) {
            value = value * 10 + (*p - '0');
            // Stopping here keeps 32 digits from overflowing the 64-bit value. The bound is one
            // above INT_MAX because the sign is not applied yet: -2147483648 must pass, while
            // +2147483648 fails the range test below.
            if (value > 2147483648LL)
                fits = false;
        }
        if (kept[0] == '-')
            value = -value;
        fits = fits && value >= INT_MIN && value <= INT_MAX;
    }
    // A lone sign sets `started` but finds no digits, so `fits` is still false and the entry is
    // refused.
    if (!started || other || !fits) {
        SetDlgItemTextA(dialog, IDDE_VQPPASKVALUE, kept);
        Refuse(dialog, IDDE_VQPPASKVALUE);
        return false;
    }
    PPSetNameValue(pp->askName, 1, static_cast<int>(value));
    return true;
}

bool AcceptOne(HWND dialog) {
    VQPPVARS* pp = PPState();
    const LRESULT chosen = SendDlgItemMessageA(dialog, IDDE_VQPPASKLIST, LB_GETCURSEL, 0, 0);
    if (chosen == LB_ERR) {
        Refuse(dialog, IDDE_VQPPASKLIST);
        return false;
    }
    // The row becomes an item number from 1, the form OnInit reads back for its default.
    PPSetNameValue(pp->askName, 1, static_cast<int>(chosen) + 1);
    return true;
}

bool AcceptSeveral(HWND dialog) {
    VQPPVARS* pp = PPState();
    int chosen[AskMaxChosen];
    const LRESULT got = SendDlgItemMessageA(dialog, IDDE_VQPPASKLIST2, LB_GETSELITEMS, AskMaxChosen,
                                            reinterpret_cast<LPARAM>(chosen));
    const int chosenCount = got == LB_ERR ? 0 : static_cast<int>(got);
    // Without a result set there is nowhere to write, and the dialog is allowed to close.
    if (!ValidIndex(pp->askResultSet))
        return true;
    const PPNAME* offered = PPNameEntry(pp->askDataSet);
    const int count = offered != nullptr && offered->kind == PPKindDataSet ? offered->count : 0;
    // Taken before items are added: the new items follow one another from this index, and the
    // result set records it as its start.
    const int first = pp->itemCount;
    for (int i = 1; i <= count; ++i) {
        bool picked = false;
        for (int k = 0; k < chosenCount; ++k)
            picked = picked || chosen[k] == i - 1;
        PPPOSITION* item = PPNewItem();
        if (item == nullptr)
            return false;
        // The result has one item for each one offered, picked or not, all sharing the text
        // choiceDigits. With four offered and the second and fourth picked, `next` and `last` are
        // 0, 1, 0, 1.
        item->text = pp->choiceDigits;
        item->next = picked ? 1 : 0;
        item->last = item->next;
    }
    PPSetNameValue(pp->askResultSet, 1, first);
    PPNameEntry(pp->askResultSet)->count = count;
    return true;
}

void OnOk(HWND dialog) {
    const int mode = PPState()->askMode;
    // The dialog ends only when the answer was accepted; a refused one stays on screen for
    // correction.
    const bool done = mode == 0   ? AcceptNumber(dialog)
                      : mode == 1 ? AcceptOne(dialog)
                                  : AcceptSeveral(dialog);
    if (done)
        EndDialog(dialog, 0);
}

void OnHelp(HWND dialog) {
    const vqvars* vq = TheEngine();
    HelpShow(dialog, vq->helpFile, HelpDisplayContext, 7001);
}
} // namespace

INT_PTR CALLBACK AskPreprocessorValue(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        OnInit(dialog);
        // FALSE tells Windows to leave the focus where OnInit put it; TRUE would move it to the
        // dialog's default control.
        return FALSE;
    case WM_CLOSE:
        // Closing the window counts as OK, so an invalid entry keeps the dialog open. Cancel is
        // the way out that writes no answer.
        OnOk(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            OnOk(dialog);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, -1);
            return TRUE;
        case IDDE_VQASKPPHELP:
            OnHelp(dialog);
            return TRUE;
        case IDDE_VQPPASKLIST:
            if (HIWORD(wParam) == LBN_DBLCLK)
                OnOk(dialog);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

// Reads "(M)" result "=" set for form 2, a name alone for form 0, or name "=" set for form 1. The
// dialog takes its question from the preprocessor record, so the fields must be filled before it
// opens.
int PPDirectiveAsk() {
    vqvars* vq = TheEngine();
    VQPPVARS* pp = PPState();
    if (PPIsPlain('(')) {
        if (PPAdvance() != 0 || PPMatchWord("M)") != 0)
            return -1;
        pp->askMode = 2;
        const int result = PPFindOrAddName(PPKindDataSet);
        // The answer is an assignment, so the index of a running loop is refused unless a *PUSH
        // inside that loop has saved it.
        if (result < 0 || PPCheckLoopIndex(result, 0) != 0)
            return -1;
        pp->askResultSet = result;
        if (PPReserveItems() != 0)
            return -1;
        if (PPMatchWord("=") != 0)
            return -1;
        const int set = OfferedSet();
        if (set < 0)
            return -1;
        pp->askDataSet = set;
    } else {
        const int name = PPFindOrAddName(PPKindPlain);
        if (name < 0 || PPCheckLoopIndex(name, 0) != 0)
            return -1;
        pp->askName = name;
        pp->askMode = 0;
        if (PPIsPlain('=')) {
            pp->askMode = 1;
            if (PPAdvance() != 0)
                return -1;
            const int set = OfferedSet();
            if (set < 0)
                return -1;
            pp->askDataSet = set;
        }
    }
    if (vq->abortFlag != 0)
        return -1;
    // In other run modes no question is asked and the target keeps the value it had.
    if (vq->runMode <= 1 || vq->runMode == RunModeBackground)
        DialogBoxParamA(vq->stringInstance, "VQASKPPBOX", nullptr, AskPreprocessorValue,
                        reinterpret_cast<LPARAM>(vq));
    return vq->abortFlag != 0 ? -1 : 0;
}
