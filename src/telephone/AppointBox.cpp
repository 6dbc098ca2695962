// The appointment box.  The procedure keeps the time being edited in the
// record (AppointmentChosen) and how it was set in the box's user data;
// the times themselves come from the plain functions at the end.
#include "telephone/AppointBox.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/GlobalRecord.h"
#include "core/HelpLink.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/NumberTexts.h"
#include "core/TextHelpers.h"
#include "dataentry/DayDates.h"
#include "dataentry/EntryEngine.h"
#include "dataentry/RecordListings.h"
#include "dataentry/SuspendDialogs.h"
#include "dataentry/UserList.h"
#include "resources/Zrpa.h"
#include "telephone/CallBoxes.h"
#include "telephone/CallEntries.h"
#include "telephone/TelephoneOperations.h"

namespace {
// How the time was set: 0 not by the interviewer, 1 by "Soon", "Later",
// "Tomorrow" or a picker, 2 by "Today" or confirmed, 3 moved by a step
// from the unset state.
int& TimeState(HWND dialog) {
    // The property holds a pointer to a heap int that AppointOpen creates and WM_DESTROY deletes,
    // so this must be called only between those two points.
    static_assert(sizeof(LONG_PTR) >= sizeof(int));
    return *reinterpret_cast<int*>(GetPropA(dialog, "TavirTimeState"));
}

// Null until AppointOpen has stored the record; the procedure relies on that to ignore messages
// that arrive before WM_INITDIALOG.
DataWindowRecord* BoxRecord(HWND dialog) {
    return reinterpret_cast<DataWindowRecord*>(GetWindowLongPtrA(dialog, DWLP_USER));
}
void Enable(HWND dialog, int id, bool on) {
    EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE);
}
// An index outside the entry table, negative ones included, counts as an absent entry.
bool Has(const DataWindowRecord* record, int index) {
    return index >= 0 && index < record->EntryTableCount;
}

// AppointOpen disables these as one group when the record has no ZZZADT entry.
constexpr int TimeControls[] = {
    IDDA_SOON,        IDDA_LATER,       IDDA_TOMORROW, IDDA_TODAY,     IDDA_PREVIOUS,
    IDDA_NEXTDAY,     IDDA_NIGHT,       IDDA_MORNING,  IDDA_AFTERNOON, IDDA_EVENING,
    IDDA_HOURUP,      IDDA_HOURDOWN,    IDDA_MIN15UP,  IDDA_MIN15DOWN, IDDA_MIN5UP,
    IDDA_MIN5DOWN,    IDDA_HOWLATESPIN, IDD_DATE,      IDD_TIME,       IDD_HOWLATE,
    IDDA_UNITMINUTES, IDDA_UNITHOURS,   IDDA_UNITDAYS, IDDA_WHEN,      IDDA_UNTIL,
};

// Every reading of the current time here goes through this function, so proposals, limits and
// checks all follow the same clock.
void Now(SYSTEMTIME* now) {
    CallClockNow(now);
}

void PickersSet(HWND dialog, const SYSTEMTIME& time) {
    DateTime_SetSystemtime(GetDlgItem(dialog, IDD_DATE), GDT_VALID, &time);
    DateTime_SetSystemtime(GetDlgItem(dialog, IDD_TIME), GDT_VALID, &time);
}

// An empty or non-numeric edit counts as 0, and with neither hours nor days checked the unit is
// minutes. An edit of 2 with hours checked gives 120.
int64_t DelayEdited(HWND dialog) {
    BOOL ok = FALSE;
    const UINT value = GetDlgItemInt(dialog, IDD_HOWLATE, &ok, FALSE);
    DelayUnit unit = DelayMinutes;
    if (IsDlgButtonChecked(dialog, IDDA_UNITHOURS))
        unit = DelayHours;
    else if (IsDlgButtonChecked(dialog, IDDA_UNITDAYS))
        unit = DelayDays;
    return (ok ? static_cast<int64_t>(value) : 0) * DelayUnitMinutes(unit);
}

// Setting the edit raises EN_CHANGE at once, while the previous unit is still checked. The until
// text can therefore be wrong for a moment, and both callers end by posting a command that leads
// to a refresh.
void DelayShow(HWND dialog, int64_t minutes) {
    const DelayShown shown = DelayInUnits(minutes);
    SetDlgItemInt(dialog, IDD_HOWLATE, static_cast<UINT>(shown.Value), FALSE);
    CheckRadioButton(dialog, IDDA_UNITMINUTES, IDDA_UNITDAYS,
                     shown.Unit == DelayDays    ? IDDA_UNITDAYS
                     : shown.Unit == DelayHours ? IDDA_UNITHOURS
                                                : IDDA_UNITMINUTES);
}

// A text entry's value as the values buffer holds it: a record read back
// from a file carries its values with the entries not yet reached.
std::string EntryTextOf(DataWindowRecord* record, int index) {
    EntryRecord* entry = ReservedEntry(record, index);
    if (entry == nullptr || entry->ValueType != TypeText)
        return "";
    return ValueText(record, *entry);
}

// A null entry becomes NoNumber, which callers must test for before using the value as a date,
// time or count.
int64_t EntryValueOf(DataWindowRecord* record, int index) {
    EntryRecord* entry = ReservedEntry(record, index);
    if (entry == nullptr)
        return NoNumber;
    return EntryNumber(record, *entry);
}

// AppointmentTimeGet: the date from the date picker and the hour and
// minute from the time picker; a picker without a value gives now.
void PickersRead(HWND dialog, SYSTEMTIME* time) {
    SYSTEMTIME now;
    Now(&now);
    SYSTEMTIME date = now, clock = now;
    if (DateTime_GetSystemtime(GetDlgItem(dialog, IDD_DATE), &date) != GDT_VALID)
        date = now;
    if (DateTime_GetSystemtime(GetDlgItem(dialog, IDD_TIME), &clock) != GDT_VALID)
        clock = now;
    *time = date;
    // Only the hour and minute come from the time picker, and seconds are dropped so that times
    // compare by whole minutes. A date of 5 March with a clock of 14:30:27 gives 5 March 14:30:00.
    time->wHour = clock.wHour;
    time->wMinute = clock.wMinute;
    time->wSecond = 0;
    time->wMilliseconds = 0;
}

// 3033 (moving a past time on, with a beep) and 3034: the texts.
void RefreshTexts(HWND dialog, DataWindowRecord* record, bool moveOn) {
    // This is a reference, so whatever the pickers hold is written straight into the record.
    SYSTEMTIME& time = record->AppointmentChosen;
    PickersRead(dialog, &time);
    SYSTEMTIME now;
    Now(&now);
    // The comparison is in whole minutes: a time within the current minute is still accepted, and
    // an earlier one becomes the next minute. Without moveOn only the record and the texts change,
    // and the pickers keep what the user is in the middle of editing.
    if (TimeMinutes(time) < TimeMinutes(now)) {
        time = MinutesTime(TimeMinutes(now) + 1);
        if (moveOn) {
            ErrorBeep();
            PickersSet(dialog, time);
        }
    }
    // Dividing by 1440 turns minutes into day numbers, so stepping back a day is offered only
    // while the chosen day is later than today.
    Enable(dialog, IDDA_PREVIOUS, TimeMinutes(time) / 1440 > TimeMinutes(now) / 1440);
    SetDlgItemTextA(dialog, IDDA_WHEN, AppointmentWhenText(time).c_str());
    SetDlgItemTextA(dialog, IDDA_UNTIL, AppointmentUntilText(time, DelayEdited(dialog)).c_str());
}

// Finds the owner from the user number first and falls back to the stored name. The order of the
// tests matters: the current user wins over a number, and a number wins over a name.
void OwnerShow(HWND dialog, DataWindowRecord* record) {
    const int usa = record->Sys.ZZZUSA, unf = record->Sys.ZZZUNF;
    HWND combo = GetDlgItem(dialog, IDD_USER);
    int owner = 0;
    bool me = false;
    std::string name;
    if (Has(record, usa) && record->pdsAll[usa].ValueType == TypeInteger) {
        const int64_t stored = EntryValueOf(record, usa);
        // A missing or negative number is treated as 0, meaning no numbered owner.
        owner = stored == NoNumber || stored < 0 ? 0 : static_cast<int>(stored);
        // Either of the two numbers identifies the current user; any other number from 1 up fills
        // the list. FillUserList gets the owner by address, so the later tests use whatever it
        // leaves there.
        if (owner >= 1 && (owner == TheGlobal->LoginUserNumber || owner == TheGlobal->UserNumber))
            me = true;
        else if (owner >= 1)
            FillUserList(dialog, record, 2, &owner, combo);
    }
    if (!me && Has(record, unf)) {
        name = EntryTextOf(record, unf);
        std::string user = TheGlobal->UserName;
        // StoreText keeps the right end of a name that is too long, so the user's name must be cut
        // the same way before comparing. With width 4, "JOHNSON" is compared as "NSON".
        const int width = record->pdsAll[unf].ResponsesOrWidth;
        if (width > 0 && static_cast<int>(user.size()) > width)
            user = user.substr(user.size() - static_cast<size_t>(width));
        if (!name.empty() && _stricmp(name.c_str(), user.c_str()) == 0)
            me = true;
    }
    int checked = IDDA_ANYUSER;
    if (me) {
        checked = IDDA_ME;
    } else if (owner > 0) {
        checked = IDDA_SOMEONE;
    } else if (!name.empty()) {
        checked = IDDA_SOMEONE;
        SetWindowTextA(combo, name.c_str());
    }
    // CheckRadioButton sends no click command, so the combo's enabled state and contents have to
    // be set here and not left to AppointCommand.
    CheckRadioButton(dialog, IDDA_ANYUSER, IDDA_SOMEONE, checked);
    EnableWindow(combo, checked == IDDA_SOMEONE);
    if (checked != IDDA_SOMEONE)
        SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    // With neither owner entry there is nowhere to keep the choice, so the three buttons are
    // disabled as well; the combo is already off, as the checked button is then IDDA_ANYUSER.
    if (!Has(record, usa) && !Has(record, unf))
        for (int id : {IDDA_ANYUSER, IDDA_ME, IDDA_SOMEONE})
            Enable(dialog, id, false);
}

void AppointOpen(HWND dialog, DataWindowRecord* record) {
    // The record and the time state must be in place before the controls are filled, because
    // filling them sends notifications back into the procedure, which needs both.
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(record));
    SetPropA(dialog, "TavirTimeState", new int(0));
    char tag[32] = "";
    if (record->CurrentRecord.Serial > 0)
        std::snprintf(tag, sizeof tag, "%lld",
                      static_cast<long long>(record->CurrentRecord.Serial));
    TitleTag(dialog, tag, 1);
    if (record->hInfoFont != nullptr)
        for (int id : {IDDA_WHEN, IDDA_UNTIL})
            SendDlgItemMessageA(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(record->hInfoFont),
                                0);
    SYSTEMTIME now;
    Now(&now);
    const int64_t date = EntryValueOf(record, record->Sys.ZZZADT);
    const int64_t time = EntryValueOf(record, record->Sys.ZZZATM);
    const int64_t delay = EntryValueOf(record, record->Sys.ZZZDEL);
    // A missing date is passed as 0 and a missing time as -1, which ProposeAppointment takes as
    // nothing stored. The time cannot use 0 for this, since 0 is midnight.
    const AppointmentProposal proposal =
        ProposeAppointment(now, date == NoNumber ? 0 : static_cast<int32_t>(date),
                           time == NoNumber ? -1 : static_cast<int32_t>(time),
                           Has(record, record->Sys.ZZZDEL), delay == NoNumber ? 1 : delay);
    record->AppointmentChosen = proposal.Time;
    PickersSet(dialog, proposal.Time);
    DelayShow(dialog, proposal.Delay);
    if (!Has(record, record->Sys.ZZZADT))
        for (int id : TimeControls)
            Enable(dialog, id, false);
    // The history button is enabled if the first history slot has either a text or a code above 0.
    const int64_t lastCode = EntryValueOf(record, record->Sys.CallHistory[0][0]);
    Enable(dialog, IDDA_HISTORY,
           !EntryTextOf(record, record->Sys.CallHistory[1][0]).empty() ||
               (lastCode != NoNumber && lastCode > 0));
    CommentEditsShow(dialog, record);
    HWND priority = GetDlgItem(dialog, IDD_PRIORITY);
    if (!Has(record, record->Sys.ZZZPRI)) {
        ShowWindow(priority, SW_HIDE);
        EnableWindow(priority, FALSE);
    } else {
        const int count = FillResponseList(dialog, record, record->Sys.ZZZPRI, 0, priority);
        const int64_t stored = EntryValueOf(record, record->Sys.ZZZPRI);
        // Stored priorities count from 1 and list positions from 0. Without a valid stored
        // priority the last item is selected, which TimeButton later treats as not yet chosen.
        const int64_t chosen = stored == NoNumber || stored < 1 ? count : stored;
        SendMessageA(priority, LB_SETCURSEL, static_cast<WPARAM>(chosen - 1), 0);
    }
    OwnerShow(dialog, record);
    char text[96];
    const int64_t today = EntryValueOf(record, record->Sys.ZZZSTD);
    if (today != NoNumber && today >= 0) {
        std::snprintf(text, sizeof text, "%lld tries today", static_cast<long long>(today));
        SetDlgItemTextA(dialog, IDDA_TRIESTODAY, text);
    }
    const int64_t tries = EntryValueOf(record, record->Sys.ZZZSTR);
    if (tries != NoNumber && tries >= 0) {
        std::snprintf(text, sizeof text, "%lld tries altogether", static_cast<long long>(tries));
        SetDlgItemTextA(dialog, IDDA_TRIES, text);
    }
    SetDlgItemTextA(dialog, IDDA_COMPLETED, CompletedText(dialog, record).c_str());
    // This limits the spin control only; a number typed into the edit may still be outside the
    // range, 0 included.
    SendDlgItemMessageA(dialog, IDDA_HOWLATESPIN, UDM_SETRANGE32, 1, 32767);
    // Posted, not sent, so the texts are worked out after all the controls have their final
    // values.
    PostMessageA(dialog, WM_COMMAND, IDDE_REFRESHDATE, 0);
}

// Serves all the time buttons: it updates the time state, computes the new time, shows it and
// posts the follow-up command.
void TimeButton(HWND dialog, DataWindowRecord* record, int id) {
    SYSTEMTIME now;
    Now(&now);
    int& state = TimeState(dialog);
    // These three set state 1 and "Today" sets 2. The remaining buttons only turn 0 into 3, so a
    // state already set survives further steps.
    const bool vague = id == IDDA_SOON || id == IDDA_LATER || id == IDDA_TOMORROW;
    if (vague)
        state = 1;
    else if (id == IDDA_TODAY)
        state = 2;
    else if (state == 0)
        state = 3;
    // The steps start from what the pickers show now. The other buttons count from the current
    // time, so for them the edited value does not affect the result.
    SYSTEMTIME edited = record->AppointmentChosen;
    if (!vague && id != IDDA_TODAY)
        PickersRead(dialog, &edited);
    // Stays -1 for buttons that do not set a delay, and the delay shown is then left as it is.
    int64_t delay = -1;
    const SYSTEMTIME chosen = AppointmentButtonTime(id, now, edited, &delay);
    record->AppointmentChosen = chosen;
    // The pickers first: showing the delay changes its edit, and that
    // change refreshes the texts from what the pickers hold.
    PickersSet(dialog, chosen);
    if (delay > 0)
        DelayShow(dialog, delay);
    if (id == IDDA_TODAY && Has(record, record->Sys.ZZZPRI)) {
        HWND priority = GetDlgItem(dialog, IDD_PRIORITY);
        // "Today" raises the priority to the first item only if nothing or the last item is
        // selected; a selection in between is kept.
        const auto at = SendMessageA(priority, LB_GETCURSEL, 0, 0);
        const auto count = SendMessageA(priority, LB_GETCOUNT, 0, 0);
        if (at == LB_ERR || at == count - 1) {
            SendMessageA(priority, LB_SETCURSEL, 0, 0);
            SetFocus(priority);
        }
    }
    // "Tomorrow" takes two passes. On Tuesday at 15:20 it first sets Wednesday 15:20, then the
    // posted IDDA_MORNING comes back here and makes it Wednesday 06:00. The state stays 1 and the
    // delay stays one day.
    PostMessageA(dialog, WM_COMMAND, id == IDDA_TOMORROW ? IDDA_MORNING : IDDE_REFRESHDATE, 0);
}

// Offers the user list when the record stores an owner number; otherwise the combo starts with the
// current user's name, cut to the width the name entry can hold.
void SomeoneChecked(HWND dialog, DataWindowRecord* record) {
    HWND combo = GetDlgItem(dialog, IDD_USER);
    EnableWindow(combo, TRUE);
    if (Has(record, record->Sys.ZZZUSA)) {
        const int64_t stored = EntryValueOf(record, record->Sys.ZZZUSA);
        int owner = stored == NoNumber || stored < 0 ? 0 : static_cast<int>(stored);
        FillUserList(dialog, record, 2, &owner, combo);
    } else {
        SendMessageA(combo, CB_RESETCONTENT, 0, 0);
        std::string user = TheGlobal->UserName;
        const int unf = record->Sys.ZZZUNF;
        if (Has(record, unf) && record->pdsAll[unf].ValueType == TypeText) {
            const int width = record->pdsAll[unf].ResponsesOrWidth;
            if (width > 0 && static_cast<int>(user.size()) > width)
                user = user.substr(user.size() - static_cast<size_t>(width));
        }
        SetWindowTextA(combo, user.c_str());
    }
}

// Does nothing when the entry is null, so AppointStore can call it without checking which entries
// the record has.
void StoreNumber(DataWindowRecord* record, int index, int64_t value) {
    if (EntryRecord* entry = ReservedEntry(record, index))
        SetEntryNumber(record, *entry, value);
}
// A null entry or one that is not text is skipped silently.
void StoreText(DataWindowRecord* record, int index, const char* text) {
    if (EntryRecord* entry = ReservedEntry(record, index);
        entry != nullptr && entry->ValueType == TypeText)
        SetEntryTextKeepRight(record, *entry, text);
}

// OK and Cancel: -1 keeps the box open; otherwise the values are stored.
int AppointStore(HWND dialog, DataWindowRecord* record) {
    // Stays 0 when the record has no priority entry, and storing the priority is then skipped.
    int priority = 0;
    if (Has(record, record->Sys.ZZZPRI)) {
        HWND list = GetDlgItem(dialog, IDD_PRIORITY);
        const auto at = SendMessageA(list, LB_GETCURSEL, 0, 0);
        // Nothing has been stored yet at this point. The first item is selected and focused, so a
        // second OK or Cancel gets past this check.
        if (at == LB_ERR) {
            ErrorBeep();
            SendMessageA(list, LB_SETCURSEL, 0, 0);
            SetFocus(list);
            return -1;
        }
        priority = static_cast<int>(at) + 1;
    }
    SYSTEMTIME& time = record->AppointmentChosen;
    // The pickers are read again because RefreshTexts may have moved the record's time on while
    // leaving the pickers as they were.
    PickersRead(dialog, &time);
    SYSTEMTIME now;
    Now(&now);
    // A past time is refused only if the record keeps a date. The pickers are set to now and the
    // silent refresh is posted, as the beep has already sounded.
    if (Has(record, record->Sys.ZZZADT) && TimeMinutes(time) < TimeMinutes(now)) {
        ErrorBeep();
        time = now;
        PickersSet(dialog, time);
        PostMessageA(dialog, WM_COMMAND, IDDE_REFRESHDATENO, 0);
        return -1;
    }
    // From here on nothing can keep the box open, so the values are written together after both
    // checks.
    StoreNumber(record, record->Sys.ZZZADT, DateNumber(time));
    StoreNumber(record, record->Sys.ZZZATM, TimeNumber(time));
    StoreNumber(record, record->Sys.ZZZDEL, DelayEdited(dialog));
    if (priority > 0)
        StoreNumber(record, record->Sys.ZZZPRI, priority);
    StoreText(record, record->Sys.ZZZUNM, TheGlobal->UserName);
    StoreNumber(record, record->Sys.ZZZUSM, TheGlobal->UserNumber);
    int owner = 0;
    std::string ownerName;
    char combo[256] = "";
    GetDlgItemTextA(dialog, IDD_USER, combo, sizeof combo);
    if (IsDlgButtonChecked(dialog, IDDA_ME)) {
        // UserNumber is preferred, and the login number is used only when UserNumber is below 1.
        owner = TheGlobal->UserNumber >= 1 ? TheGlobal->UserNumber : TheGlobal->LoginUserNumber;
        ownerName = TheGlobal->UserName;
    } else if (IsDlgButtonChecked(dialog, IDDA_SOMEONE)) {
        const auto at = SendDlgItemMessageA(dialog, IDD_USER, CB_GETCURSEL, 0, 0);
        // With a list item selected, the number is read from the start of the combo's text, so a
        // text beginning with "12 " gives 12. A typed name has no selection and gives 0, leaving
        // only the name to identify the owner.
        owner = at == CB_ERR ? 0 : std::atoi(combo);
        ownerName = combo;
    }
    // For any user this stores 0, and an empty name below, which clears an earlier owner.
    StoreNumber(record, record->Sys.ZZZUSA, owner);
    // A numbered owner's name is looked up so that number and name agree; if the lookup fails, the
    // name from above is kept.
    if (owner >= 1) {
        char name[128] = "";
        if (UserNameByNumber(dialog, record, owner, name, sizeof name) == 0)
            ownerName = name;
    }
    StoreText(record, record->Sys.ZZZUNF, ownerName.c_str());
    CommentEditsStore(dialog, record);
    return 0;
}

void AppointOk(HWND dialog, DataWindowRecord* record) {
    // The values are stored before the question below, so answering Cancel there keeps the box
    // open with the record already updated.
    if (AppointStore(dialog, record) < 0)
        return;
    int& state = TimeState(dialog);
    // State 0 means the time is still the one proposed at opening. The question defaults to
    // Cancel, and confirming sets the state to 2, as "Today" does.
    if (state == 0 && Has(record, record->Sys.ZZZADT) && Has(record, record->Sys.ZZZATM)) {
        if (ShowMessage(dialog, MsgNoAppointmentTime, MB_OKCANCEL | MB_DEFBUTTON2) != IDOK)
            return;
        state = 2;
    }
    // Only this path marks the appointment as made; leaving through Cancel stores the values but
    // does not set this.
    record->AppointmentMade = 1;
    EndDialog(dialog, 2);
}

bool AppointCommand(HWND dialog, DataWindowRecord* record, int id, int code) {
    switch (id) {
    case IDDA_SOON:
    case IDDA_LATER:
    case IDDA_TOMORROW:
    case IDDA_TODAY:
    case IDDA_PREVIOUS:
    case IDDA_NEXTDAY:
    case IDDA_HOURUP:
    case IDDA_HOURDOWN:
    case IDDA_MIN15UP:
    case IDDA_MIN15DOWN:
    case IDDA_MIN5UP:
    case IDDA_MIN5DOWN:
    case IDDA_NIGHT:
    case IDDA_MORNING:
    case IDDA_AFTERNOON:
    case IDDA_EVENING:
        TimeButton(dialog, record, id);
        return true;
    case IDDA_UNITMINUTES:
    case IDDA_UNITHOURS:
    case IDDA_UNITDAYS:
        RefreshTexts(dialog, record, false);
        return true;
    case IDD_HOWLATE:
        // Other notifications from the edit, such as focus changes, are taken without a refresh.
        if (code == EN_CHANGE)
            RefreshTexts(dialog, record, false);
        return true;
    case IDDA_SOMEONE:
        SomeoneChecked(dialog, record);
        return true;
    case IDDA_ANYUSER:
    case IDDA_ME:
        SendDlgItemMessageA(dialog, IDD_USER, CB_RESETCONTENT, 0, 0);
        Enable(dialog, IDD_USER, false);
        return true;
    case IDDE_REFRESHDATE:
    case IDDE_REFRESHDATENO:
        // The two commands differ only in whether a past time also beeps and moves the pickers.
        RefreshTexts(dialog, record, id == IDDE_REFRESHDATE);
        return true;
    case IDDA_HISTORY:
        RunTelephoneBox(dialog, "DATAHISTORYBOX", DialogHistory, record);
        // The history box works on the same record, so the comments are shown again from it
        // afterwards.
        CommentEditsShow(dialog, record);
        return true;
    case IDDA_HELP:
    case IDD_HELPBUTTON:
        HelpShow(dialog, TheState->HelpFilePath, HelpDisplayContext, 2520);
        return true;
    case IDOK:
        AppointOk(dialog, record);
        return true;
    case IDCANCEL:
        // Cancel keeps what was entered and passes the same checks as OK, so a missing priority or
        // a past time holds the box open here too.
        if (AppointStore(dialog, record) == 0)
            EndDialog(dialog, -1);
        return true;
    default:
        return false;
    }
}
} // namespace

// Counts whole minutes since the start of 1601; a minute is 600000000 ticks of 100 nanoseconds. No
// time zone is applied, so multiples of 1440 are midnights of the time as given, which the day
// arithmetic here depends on.
int64_t TimeMinutes(const SYSTEMTIME& time) {
    SYSTEMTIME whole = time;
    whole.wSecond = 0;
    whole.wMilliseconds = 0;
    FILETIME file{};
    SystemTimeToFileTime(&whole, &file);
    ULARGE_INTEGER ticks;
    ticks.LowPart = file.dwLowDateTime;
    ticks.HighPart = file.dwHighDateTime;
    return static_cast<int64_t>(ticks.QuadPart / 600000000ULL);
}

// The reverse of TimeMinutes. Going through a file time carries minutes over into hours, days,
// months and years, so callers can add or subtract freely.
SYSTEMTIME MinutesTime(int64_t minutes) {
    ULARGE_INTEGER ticks;
    ticks.QuadPart = static_cast<uint64_t>(minutes) * 600000000ULL;
    FILETIME file{ticks.LowPart, ticks.HighPart};
    SYSTEMTIME time{};
    FileTimeToSystemTime(&file, &time);
    return time;
}

AppointmentProposal ProposeAppointment(const SYSTEMTIME& now, int32_t date, int32_t time,
                                       bool hasDelay, int64_t delay) {
    SYSTEMTIME stored = now;
    if (date >= 1) {
        SYSTEMTIME day{};
        // A result other than 0 means the date could not be converted, and today's date is kept.
        if (DateTimeToSystemTime(nullptr, date, 0, &day) == 0) {
            stored.wYear = day.wYear;
            stored.wMonth = day.wMonth;
            stored.wDay = day.wDay;
        }
    }
    if (time >= 0) {
        // The time is packed as hours, minutes and seconds in decimal digits: 143005 gives 14, 30
        // and 5.
        stored.wHour = static_cast<WORD>(time / 10000 % 100);
        stored.wMinute = static_cast<WORD>(time / 100 % 100);
        stored.wSecond = static_cast<WORD>(time % 100);
    }
    // With now at 10:00:40 this is 10:02. A stored 10:02:00 is replaced by the proposal, while
    // 10:02:01 is kept.
    const int64_t earliest = TimeMinutes(now) + 2;
    AppointmentProposal proposal;
    SYSTEMTIME exact = stored;
    exact.wMilliseconds = 0;
    // Later than now cut to the minute plus 2: seconds count.
    if (TimeMinutes(exact) > earliest || (TimeMinutes(exact) == earliest && exact.wSecond > 0)) {
        proposal.Time = exact;
        // The stored delay is used only together with a stored time that is kept, and is raised to
        // at least 1.
        proposal.Delay = hasDelay ? (delay < 1 ? 1 : delay) : 2;
    } else {
        proposal.Time = MinutesTime(earliest);
        proposal.Delay = 2;
    }
    return proposal;
}

DelayShown DelayInUnits(int64_t minutes) {
    // Picks the largest unit that divides evenly: 2880 becomes 2 days, 120 becomes 2 hours, and 90
    // stays 90 minutes. The test for above 0 keeps 0 in minutes, as it would otherwise divide
    // evenly into days.
    if (minutes > 0 && minutes % 1440 == 0)
        return {minutes / 1440, DelayDays};
    if (minutes > 0 && minutes % 60 == 0)
        return {minutes / 60, DelayHours};
    return {minutes, DelayMinutes};
}

int64_t DelayUnitMinutes(DelayUnit unit) {
    return unit == DelayDays ? 1440 : unit == DelayHours ? 60 : 1;
}

SYSTEMTIME AppointmentButtonTime(int id, const SYSTEMTIME& now, const SYSTEMTIME& edited,
                                 int64_t* delay) {
    const int64_t nowMinutes = TimeMinutes(now);
    const int64_t at = TimeMinutes(edited);
    // Takes off the minutes since midnight of the edited day and adds the hour. For 14:30, 870
    // minutes come off, and hour 18 gives 18:00 on the same day.
    auto dayStart = [&](int hour) { return at - at % 1440 + hour * 60; };
    switch (id) {
    case IDDA_SOON:
        *delay = 10;
        return MinutesTime(nowMinutes + 10);
    case IDDA_LATER:
        *delay = 60;
        return MinutesTime(nowMinutes + 60);
    case IDDA_TOMORROW:
        *delay = 1440;
        return MinutesTime(nowMinutes + 1440);
    case IDDA_TODAY:
        *delay = 1;
        return MinutesTime(nowMinutes + 1);
    case IDDA_NEXTDAY:
        return MinutesTime(at + 1440);
    // The steps back and the parts of the day may land in the past; no limit is applied here, as
    // RefreshTexts moves such times on.
    case IDDA_PREVIOUS:
        return MinutesTime(at - 1440);
    case IDDA_HOURUP:
        return MinutesTime(at + 60);
    case IDDA_HOURDOWN:
        return MinutesTime(at - 60);
    case IDDA_MIN15UP:
        return MinutesTime(at + 15);
    case IDDA_MIN15DOWN:
        return MinutesTime(at - 15);
    case IDDA_MIN5UP:
        return MinutesTime(at + 5);
    case IDDA_MIN5DOWN:
        return MinutesTime(at - 5);
    case IDDA_NIGHT:
        return MinutesTime(dayStart(0));
    case IDDA_MORNING:
        return MinutesTime(dayStart(6));
    case IDDA_AFTERNOON:
        return MinutesTime(dayStart(12));
    case IDDA_EVENING:
        return MinutesTime(dayStart(18));
    default:
        // An unknown id returns the edited time unchanged and leaves the delay untouched.
        return edited;
    }
}

std::string AppointmentWhenText(const SYSTEMTIME& time) {
    return DayAndLongDate(time) + "  " + ClockText(time);
}

std::string AppointmentUntilText(const SYSTEMTIME& time, int64_t delay) {
    const int64_t start = TimeMinutes(time);
    const SYSTEMTIME until = MinutesTime(start + delay);
    std::string text;
    // The date is shown only when the end falls on another day: 23:30 plus 60 minutes crosses
    // midnight and gets one, 22:00 plus 60 shows just the clock time.
    if ((start + delay) / 1440 != start / 1440) {
        char longDate[128] = "";
        GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &until, nullptr, longDate,
                       sizeof longDate);
        text = std::string(longDate) + "  ";
    }
    return text + ClockText(until);
}

INT_PTR CALLBACK DialogAppointment(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // The creator of the box passes the record in lParam; it must outlive the box, since only
        // the pointer is kept.
        AppointOpen(dialog, reinterpret_cast<DataWindowRecord*>(lParam));
        return TRUE;
    }
    DataWindowRecord* record = BoxRecord(dialog);
    if (record == nullptr)
        return FALSE;
    switch (message) {
    case WM_CLOSE:
        // Closing the window acts as OK, not Cancel, so the checks and the question about an unset
        // time still apply.
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        return TRUE;
    case WM_DESTROY:
        // Frees the int while the property still leads to it, then removes the property; TimeState
        // must not be used after this.
        delete &TimeState(dialog);
        RemovePropA(dialog, "TavirTimeState");
        return FALSE;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->idFrom == IDD_DATE || header->idFrom == IDD_TIME) {
            if (header->code == DTN_DATETIMECHANGE) {
                // Changing a picker counts as state 1. The refresh is the silent one, so the
                // pickers are not reset under the user's hands.
                TimeState(dialog) = 1;
                PostMessageA(dialog, WM_COMMAND, IDDE_REFRESHDATENO, 0);
            } else if (header->code == DTN_CLOSEUP) {
                // Closing the calendar refreshes the texts but leaves the time state alone, since
                // a date need not have been picked.
                PostMessageA(dialog, WM_COMMAND, IDDE_REFRESHDATENO, 0);
            }
        }
        return TRUE;
    }
    case WM_COMMAND:
        return AppointCommand(dialog, record, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    default:
        return FALSE;
    }
}
