#include "dataentry/DataWindowCommands.h"

#include <algorithm>
#include <cstring>

#include "core/Edition.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/TextHelpers.h"
#include "dataentry/AnswerTexts.h"
#include "dataentry/DataWindowControls.h"
#include "dataentry/EntryEngine.h"
#include "dataentry/EntryDisplay.h"
#include "dataentry/EntryKeys.h"
#include "dataentry/PresentationOrder.h"
#include "dataentry/RecordFlow.h"
#include "dataentry/RecordLocks.h"
#include "dataentry/SerialIndex.h"
#include "dataentry/TelephoneServices.h"
#include "resources/Zrpa.h"

namespace {
// ---- Shared steps ------------------------------------------------------------------

void Post(HWND window, int command) {
    PostMessageA(window, WM_COMMAND, static_cast<WPARAM>(command), 0);
}

bool TypingPending(const DataWindowRecord* record) {
    return record->TypedCount > 0 || record->TypedText[0] != '\0' || record->MultiKeying == 1 ||
           record->KeyMode != 0;
}

void TypingClear(DataWindowRecord* record) {
    record->TypedCount = 0;
    record->TypedText[0] = '\0';
    record->MultiKeying = 0;
    record->KeyMode = 0;
}

// Characters typed towards a code, or a pending sign: the command beeps,
// the typing goes, and (returning true) the command stops.
bool TypingGuard(DataWindowRecord* record) {
    if (!TypingPending(record))
        return false;
    MessageBeep(MB_ICONEXCLAMATION);
    TypingClear(record);
    return true;
}

bool OnRealEntry(const DataWindowRecord* record) {
    return record->CurrentListItem >= 0 && record->CurrentListItem < record->ListItemCount - 1;
}

void ShowAgain(HWND window, DataWindowRecord* record) {
    ShowEntry(window, record, record->CurrentListItem);
    ShowEntryAnswer(window, record);
}

// Leaving the record before serial movement, update, verify, tests and
// additions: true when the record may be left (its answer stored, saved
// when changed, its lock released).
bool LeaveRecord(HWND window, DataWindowRecord* record) {
    if (record->TestMode) {
        TypingClear(record);
        record->RecordChanged = 0;
        return true;
    }
    if (TypingGuard(record))
        return false;
    if (!record->RecordOpen && !record->RecordChanged)
        return true;
    return EndRecord(window, record, 0) == 0;
}

// Ending the record (flag: a data file is needed).
bool EndTheRecord(HWND window, DataWindowRecord* record, int needsDataFile = 1) {
    return EndRecord(window, record, needsDataFile) == 0;
}

// The first change of a record in update mode takes its lock; true when the
// record may be changed.
bool FirstChangeLock(HWND window, DataWindowRecord* record) {
    if (record->RecordChanged == 0 && (record->UpdateMode || record->VerifyMode)) {
        if (LockDataRecord(window, record, &record->CurrentRecord, 0) != 0) {
            Post(window, IDM_SERIALFIND);
            return false;
        }
    }
    record->RecordChanged = 1;
    return true;
}

void TitleTagSet(HWND window, const DataWindowRecord* record) {
    if (record->TestMode)
        TitleTag(window, "TEST - no data will be saved", 1);
    else if (!record->DataFileOpen)
        TitleTag(window, "No data file open", 1);
    else
        TitleTag(window, "", 0);
}

// Next record after the record has ended: the way to the next one follows
// the serial method, then the mode.
void AnotherSerial(HWND window, DataWindowRecord* record) {
    record->RecordOpen = 0;
    ClearRecordValues(window, record);
    record->RecordChanged = 0;
    ShowRecordStatus(window, record);
    ShowEntry(window, record, 0);
    const bool paper = record->Input.InputType == InputTypePaper;
    if (record->Input.SerialMethod == SerialMethodIssue) {
        Post(window, paper ? IDM_ADDSERIAL : IDME_ADDCAI);
        return;
    }
    switch (record->Mode) {
    case ModeTest:
        Post(window, record->CapiLayout ? IDME_TESTCAI : IDM_TESTPAPER);
        break;
    case ModeView:
        Post(window, IDM_SERIALFIND);
        break;
    case ModeInput:
        Post(window, record->CapiLayout ? IDME_ADDCAI : IDM_ADDSERIAL);
        break;
    case ModeUpdate:
        Post(window, IDM_UPDATESERIAL);
        break;
    case ModeVerify:
        Post(window, IDM_VERIFYSERIAL);
        break;
    default:
        break;
    }
}

// ---- Commands ---------------------------------------------------------------------

void ExitCommand(HWND window, DataWindowRecord* record) {
    if (!LeaveRecord(window, record))
        return;
    SetDataMode(record, ModeNone);
    record->DataFileOpen = 0;
    record->SerialCount = 0;
    std::memset(&record->CurrentRecord, 0, sizeof record->CurrentRecord);
    NameListCopy(window, record);
    TitleTag(window, "", 0);
    DestroyWindow(window);
}

// A new questionnaire in input mode, in the paper or computer-assisted
// layout, as the interview flow chooses it.
void AddRecord(HWND window, DataWindowRecord* record, bool paper) {
    if (!EndTheRecord(window, record, paper ? 0 : 1))
        return;
    SetDataMode(record, ModeInput);
    int& layout = paper ? record->PaperLayout : record->CapiLayout;
    if (!layout) {
        layout = 1;
        LayoutStatusBar(window, record);
        LayoutDataWindow(window, record);
    }
    (paper ? record->CapiLayout : record->PaperLayout) = 0;
    TelephoneServices& phone = Telephone();
    if (phone.InterviewNext == nullptr || phone.InterviewNext(window, record) != 0)
        return;
    ResetRecordState(window, record);
    OpenCurrentRecord(window, record);
}

void AddSerialCommand(HWND window, DataWindowRecord* record) {
    const int type = record->Input.InputType;
    if (IsDataInputEdition() && (type == InputTypeCapi || type == InputTypeTelephone))
        return;
    AddRecord(window, record, true);
}

void AddCaiCommand(HWND window, DataWindowRecord* record) {
    if (IsDataInputEdition() && record->Input.InputType == InputTypePaper)
        return;
    AddRecord(window, record, false);
}

void AddCapiOrTelephone(HWND window, DataWindowRecord* record, int type) {
    if (!LeaveRecord(window, record))
        return;
    record->Input.InputType = type;
    Post(window, IDME_ADDCAI);
}

void SerialFindCommand(HWND window, DataWindowRecord* record) {
    if (!EndTheRecord(window, record))
        return;
    TelephoneServices& phone = Telephone();
    if (phone.InterviewNext != nullptr && phone.InterviewNext(window, record) == 0) {
        ResetRecordState(window, record);
        OpenCurrentRecord(window, record);
    }
}

// The record at the top or bottom of the list, shown (or changed, in
// update mode) without keying it again.
void SerialEndOfListCommand(HWND window, DataWindowRecord* record, bool top) {
    if (!LeaveRecord(window, record) || record->ListCount <= 0)
        return;
    if (record->Mode != ModeUpdate)
        SetDataMode(record, ModeView);
    if (SerialSelectListed(record, top ? 1 : record->ListCount) == 0) {
        ResetRecordState(window, record);
        OpenCurrentRecord(window, record);
    }
}

// Update and verify: the next record to change or key again comes from the
// serial dialog.
void UpdateOrVerifyCommand(HWND window, DataWindowRecord* record, int mode) {
    if (!LeaveRecord(window, record))
        return;
    if (record->SerialCount <= 0) {
        ShowMessage(window, MsgNoRecordsYet, MB_OK | MB_ICONINFORMATION);
        return;
    }
    SetDataMode(record, mode);
    NameListCopy(window, record);
    Post(window, IDM_SERIALFIND);
}

void MoveUpCommand(HWND window, DataWindowRecord* record) {
    if (TypingGuard(record))
        return;
    do {
        record->MoveReason = 1;
        if (OnRealEntry(record))
            StoreEntryAnswer(window, record, 1);
        ShowEntry(window, record, record->CurrentListItem - 1);
        ShowEntryAnswer(window, record);
    } while ((record->CurrentDisplayKind == 3 || record->CurrentDisplayKind == 4) &&
             record->CurrentListItem > 0);
}

void MoveDownCommand(HWND window, DataWindowRecord* record) {
    record->MoveReason = 2;
    if (record->RecordOpen && record->AssumeNone && record->CurrentEntry >= 0 &&
        record->CurrentEntry < record->EntryTableCount &&
        record->pdsAll[record->CurrentEntry].State < StateAnswered)
        record->pdsAll[record->CurrentEntry].State = StateAnswered;
    Post(window, IDME_NEXTDO);
}

// The first and the next needed question: typing beeps and goes, then the
// answer on screen is stored (a refusal keeps the entry).
bool StoreBeforeJump(HWND window, DataWindowRecord* record) {
    TypingGuard(record);
    record->MoveReason = 4;
    if (OnRealEntry(record) && StoreEntryAnswer(window, record, 1) < 0) {
        ShowAgain(window, record);
        return false;
    }
    return true;
}

void MoveFirstCommand(HWND window, DataWindowRecord* record) {
    if (!StoreBeforeJump(window, record))
        return;
    ShowEntry(window, record, 0);
    ShowEntryAnswer(window, record);
}

// At the end of the walk the record is left: saved, then the next one.
void WalkEnded(HWND window, DataWindowRecord* record) {
    if (LeaveRecordCheck(window, record, 0) != 0) {
        record->MoveReason = 3;
        ShowAgain(window, record);
        return;
    }
    Post(window, IDME_ANOTHERSERIAL);
    ShowEntryAnswer(window, record);
}

void NextDoCommand(HWND window, DataWindowRecord* record) {
    if (TypingGuard(record))
        return;
    if (OnRealEntry(record) && StoreEntryAnswer(window, record, 1) < 0) {
        ShowAgain(window, record);
        return;
    }
    if (ShowEntry(window, record, record->CurrentListItem + 1) <= 0) {
        ShowEntryAnswer(window, record);
        return;
    }
    WalkEnded(window, record);
}

void MoveLastCommand(HWND window, DataWindowRecord* record) {
    if (!StoreBeforeJump(window, record))
        return;
    if (record->ViewMode || record->UpdateMode) {
        if (++record->WalkPosition >= record->WalkCount) {
            record->WalkPosition = record->WalkCount - 1;
            WalkEnded(window, record);
        }
        return;
    }
    if (ShowEntry(window, record, record->ListItemCount - 1) <= 0) {
        ShowEntryAnswer(window, record);
        return;
    }
    WalkEnded(window, record);
}

// "Empty, no responses": the entry is left empty and the walk goes on.
void EmptyCommand(HWND window, DataWindowRecord* record) {
    const bool allowed = !record->ViewMode && record->NoAnswerAllowed &&
                         (record->CurrentDisplayKind == 1 || record->CurrentDisplayKind == 2) &&
                         record->CurrentListItem >= 0 && record->CurrentRequired != 2;
    if (!allowed || TypingPending(record)) {
        TypingClear(record);
        ErrorBeep();
        return;
    }
    if (!record->VerifyMode) {
        if (record->RecordChanged == 0 && record->UpdateMode &&
            LockDataRecord(window, record, &record->CurrentRecord, 0) != 0)
            return;
        record->RecordChanged = 1;
        if (record->CurrentEntry >= 0 && record->CurrentEntry < record->EntryTableCount) {
            EntryRecord* entry = &record->pdsAll[record->CurrentEntry];
            ClearEntryValue(window, record, entry);
            entry->State = StateAnswered;
            ShowEntryAnswer(window, record);
        }
    }
    record->MoveReason = 5;
    Post(window, IDME_NEXTDO);
}

void DeleteAllCommand(HWND window, DataWindowRecord* record) {
    TypingClear(record);
    if (record->ViewMode) {
        ErrorBeep();
        return;
    }
    if (!FirstChangeLock(window, record))
        return;
    ClearRecordValues(window, record);
    record->MoveReason = 0;
    ShowEntry(window, record, 0);
    ShowEntryAnswer(window, record);
}

void DeleteRestCommand(HWND window, DataWindowRecord* record) {
    TypingClear(record);
    if (record->ViewMode) {
        ErrorBeep();
        return;
    }
    const int item = record->CurrentListItem < 0 ? 0 : record->CurrentListItem;
    const int from = record->CurrentEntry < 0 ? 0 : record->CurrentEntry;
    if (item >= record->ListItemCount - 1 || from >= record->WalkCount)
        return;
    if (!FirstChangeLock(window, record))
        return;
    for (int i = from; i < record->WalkCount; ++i)
        ClearEntryValue(window, record, &record->pdsAll[i]);
    InvalidateRect(record->hwndNameList, nullptr, TRUE);
    ShowEntryAnswer(window, record);
}

// Esc: the answer being given is cleared.
void ClearAnswerCommand(HWND window, DataWindowRecord* record) {
    if (!OnRealEntry(record) || record->ViewMode || record->CurrentEntry < 0 ||
        record->CurrentDisplayKind == 3 || record->CurrentDisplayKind == 4 ||
        record->CurrentValueType == TypeDisplay)
        return;
    TypingClear(record);
    ClearEntryValue(window, record, &record->pdsAll[record->CurrentEntry]);
    ShowEntryAnswer(window, record);
}

// Abandon (F11), save (F12) and abandon quickly.
void EndingCommand(HWND window, DataWindowRecord* record, int command) {
    if (!record->TestMode && !record->DataFileOpen) {
        ShowMessage(window, MsgNeedDataFile, MB_OK | MB_ICONWARNING);
        return;
    }
    if (record->ViewMode) {
        ErrorBeep();
        return;
    }
    const int before = record->EndStatus;
    if (command == IDME_ABANDONQUICKLY) {
        record->RecordChanged = 0;
        TypingClear(record);
    } else if (command == IDM_ABANDONSERIAL) {
        if ((record->UpdateMode || record->VerifyMode) &&
            (record->RecordChanged || record->Input.SerialMethod == SerialMethodIssue)) {
            if (ShowMessageNumber(window, MsgAbandonChanges, record->CurrentRecord.Serial,
                                  MB_YESNO | MB_ICONQUESTION) != IDYES)
                return;
            record->RecordChanged = 0;
        }
        TypingClear(record);
        record->EndStatus = 10;
    } else if (TypingGuard(record)) {
        return;
    }
    if (OnRealEntry(record)) {
        record->MoveReason = 3;
        const int check = command == IDM_SAVESERIAL && before == 1 ? 1 : 0;
        if (StoreEntryAnswer(window, record, check) < -1) {
            ShowAgain(window, record);
            record->EndStatus = before;
            return;
        }
    }
    const int end = record->Sys.ZZZEND;
    if (command == IDM_SAVESERIAL) {
        if (end >= 0 && record->WalkPosition <= end) {
            if (before == 1 || before >= 4) {
                record->EndStatus = 0;
                Post(window, IDM_MOVELAST);
                return;
            }
            record->EndStatus = 5;
        } else if (end < 0 || before == 0) {
            record->EndStatus = 5;
        }
    }
    if (!record->InputMode && !record->TestMode) {
        if (LeaveRecordCheck(window, record, 2) != 0) {
            ShowAgain(window, record);
            return;
        }
        Post(window, IDME_ANOTHERSERIAL);
        return;
    }
    // Input and test: the record is written with its end status.
    if (end >= 0) {
        SetValueCode(record, record->pdsAll[end], record->EndStatus);
        record->pdsAll[end].State = StateAnswered;
    }
    if (record->InputMode) {
        TelephoneServices& phone = Telephone();
        if (phone.RecordSaveCheck != nullptr && phone.RecordSaveCheck(window, record, 2) > 0) {
            ShowAgain(window, record);
            record->EndStatus = before;
            return;
        }
    }
    UnlockDataRecord(window, record, &record->CurrentRecord);
    record->CurrentListItem = 0;
    record->WalkPosition = 0;
    Post(window, IDME_ANOTHERSERIAL);
}

void TestPaperCommand(HWND window, DataWindowRecord* record) {
    if (!LeaveRecord(window, record))
        return;
    ResetRecordState(window, record);
    record->PaperLayout = 1;
    record->CapiLayout = 0;
    SetDataMode(record, ModeTest);
    NameListCopy(window, record);
    LayoutStatusBar(window, record);
    LayoutDataWindow(window, record);
    StampRecordStartTime(record);
    TitleTagSet(window, record);
    record->RecordOpen = 1;
    record->Seed = 0;
    ShowRecordStatus(window, record);
    ShowEntry(window, record, record->CurrentListItem < 0 ? 0 : record->CurrentListItem);
    ShowEntryAnswer(window, record);
    SetFocus(window);
}

void NumberPadCommand(HWND window, DataWindowRecord* record, int command) {
    SetFocus(window);
    const char key = command == IDDE_NUMBERDOT ? '.' : static_cast<char>('0' + command - IDDE_NUMBER0);
    EntryKeystroke(window, record, key, static_cast<wchar_t>(key), 1);
}

void NumberClearCommand(DataWindowRecord* record) {
    TypingClear(record);
    ++record->TextUpdateDepth;
    if (record->hwndResponseEdit != nullptr)
        SetWindowTextA(record->hwndResponseEdit, "");
    --record->TextUpdateDepth;
    StatusPaneSet(record, PaneKeyed, "");
    if (record->CurrentEntry >= 0 && record->CurrentEntry < record->EntryTableCount)
        record->pdsAll[record->CurrentEntry].State = StateNotReached;
    InvalidateRect(record->hwndNameList, nullptr, TRUE);
}

void PagingCommand(HWND window, DataWindowRecord* record, int command) {
    HWND list = record->hwndResponseList;
    if (record->CurrentValueType != TypeSingle && record->CurrentValueType != TypeMulti)
        return;
    if (list == nullptr)
        return;
    const int rows = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
    if (rows <= 0)
        return;
    std::vector<int> heights(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i)
        heights[static_cast<size_t>(i)] = static_cast<int>(SendMessageA(list, LB_GETITEMHEIGHT, static_cast<WPARAM>(i), 0));
    const int top = static_cast<int>(SendMessageA(list, LB_GETTOPINDEX, 0, 0));
    SendMessageA(list, LB_SETTOPINDEX,
                 static_cast<WPARAM>(ResponseTopAfter(command, top, record->ResponseHeight, heights)), 0);
    (void)window;
}

// ---- The table ---------------------------------------------------------------------
// Guards, applied in this order before the action.
enum CommandGuard : unsigned {
    GuardNone = 0,
    GuardNotDataInput = 1,   // nothing in the data-input editions
    GuardNotIssue = 2,       // nothing while serials are issued
    GuardNeedsData = 4,      // message 437 without a data file
    GuardRecordOpen = 8,     // nothing without a record open
    GuardChoiceType = 16,    // a single or multi-coded entry on screen
};

using CommandAction = void (*)(HWND, DataWindowRecord*, int);

// id, guards, action.
// clang-format off
#define TAVIR_DATA_COMMANDS(X)                                                                          \
    X(IDM_EXIT,            GuardNone,                        [](HWND w, DataWindowRecord* r, int) { ExitCommand(w, r); })              \
    X(IDM_ADDSERIAL,       GuardNone,                        [](HWND w, DataWindowRecord* r, int) { AddSerialCommand(w, r); })         \
    X(IDME_ADDCAI,         GuardNeedsData,                   [](HWND w, DataWindowRecord* r, int) { AddCaiCommand(w, r); })            \
    X(IDM_ADDCAPI,         GuardNeedsData,                   [](HWND w, DataWindowRecord* r, int) { AddCapiOrTelephone(w, r, InputTypeCapi); }) \
    X(IDM_ADDTEL,          GuardNeedsData,                   [](HWND w, DataWindowRecord* r, int) { AddCapiOrTelephone(w, r, InputTypeTelephone); }) \
    X(IDM_SERIALFIND,      GuardNotIssue,                    [](HWND w, DataWindowRecord* r, int) { SerialFindCommand(w, r); })        \
    X(IDM_SERIALFIRST,     GuardNotIssue | GuardNeedsData,   [](HWND w, DataWindowRecord* r, int) { SerialEndOfListCommand(w, r, true); }) \
    X(IDM_SERIALLAST,      GuardNotIssue | GuardNeedsData,   [](HWND w, DataWindowRecord* r, int) { SerialEndOfListCommand(w, r, false); }) \
    X(IDM_UPDATESERIAL,    GuardNotIssue | GuardNeedsData,   [](HWND w, DataWindowRecord* r, int) { UpdateOrVerifyCommand(w, r, ModeUpdate); }) \
    X(IDM_VERIFYSERIAL,    GuardNotIssue | GuardNeedsData,   [](HWND w, DataWindowRecord* r, int) { UpdateOrVerifyCommand(w, r, ModeVerify); }) \
    X(IDM_MOVEUP,          GuardRecordOpen,                  [](HWND w, DataWindowRecord* r, int) { MoveUpCommand(w, r); })            \
    X(IDM_MOVEDOWN,        GuardNone,                        [](HWND w, DataWindowRecord* r, int) { MoveDownCommand(w, r); })          \
    X(IDM_MOVEFIRST,       GuardRecordOpen,                  [](HWND w, DataWindowRecord* r, int) { MoveFirstCommand(w, r); })         \
    X(IDM_MOVELAST,        GuardRecordOpen,                  [](HWND w, DataWindowRecord* r, int) { MoveLastCommand(w, r); })          \
    X(IDME_NEXTDO,         GuardRecordOpen,                  [](HWND w, DataWindowRecord* r, int) { NextDoCommand(w, r); })            \
    X(IDME_ANOTHERSERIAL,  GuardNone,                        [](HWND w, DataWindowRecord* r, int) { AnotherSerial(w, r); })            \
    X(IDM_ABANDONSERIAL,   GuardNone,                        EndingCommand)                                                           \
    X(IDM_SAVESERIAL,      GuardNone,                        EndingCommand)                                                           \
    X(IDME_ABANDONQUICKLY, GuardNone,                        EndingCommand)                                                           \
    X(IDM_EMPTY,           GuardNone,                        [](HWND w, DataWindowRecord* r, int) { EmptyCommand(w, r); })             \
    X(IDM_DELALL,          GuardRecordOpen,                  [](HWND w, DataWindowRecord* r, int) { DeleteAllCommand(w, r); })         \
    X(IDM_DELREST,         GuardRecordOpen,                  [](HWND w, DataWindowRecord* r, int) { DeleteRestCommand(w, r); })        \
    X(IDCANCEL,            GuardNone,                        [](HWND w, DataWindowRecord* r, int) { ClearAnswerCommand(w, r); })       \
    X(IDOK,                GuardNone,                        [](HWND w, DataWindowRecord*, int) { SendMessageA(w, WM_COMMAND, IDDE_MOVEDOWN, 0); }) \
    X(IDM_HOME,            GuardRecordOpen,                  PagingCommand)                                                           \
    X(IDM_PAGEUP,          GuardRecordOpen,                  PagingCommand)                                                           \
    X(IDM_PAGEDOWN,        GuardRecordOpen,                  PagingCommand)                                                           \
    X(IDM_END,             GuardRecordOpen,                  PagingCommand)                                                           \
    X(IDDE_HOME,           GuardNone,                        [](HWND w, DataWindowRecord*, int) { SetFocus(w); SendMessageA(w, WM_COMMAND, IDM_HOME, 0); }) \
    X(IDDE_PAGEUP,         GuardNone,                        [](HWND w, DataWindowRecord*, int) { SetFocus(w); SendMessageA(w, WM_COMMAND, IDM_PAGEUP, 0); }) \
    X(IDDE_PAGEDOWN,       GuardNone,                        [](HWND w, DataWindowRecord*, int) { SetFocus(w); SendMessageA(w, WM_COMMAND, IDM_PAGEDOWN, 0); }) \
    X(IDDE_END,            GuardNone,                        [](HWND w, DataWindowRecord*, int) { SetFocus(w); SendMessageA(w, WM_COMMAND, IDM_END, 0); }) \
    X(IDDE_MAINHANGUP,     GuardNone,                        [](HWND w, DataWindowRecord* r, int) { DataWindowHangUp(w, r); })          \
    X(IDM_SELECTALL,       GuardNone,                        [](HWND w, DataWindowRecord* r, int) { SelectAllResponses(w, r); })       \
    X(IDM_VIEWOPTIONS,     GuardNone,                        [](HWND w, DataWindowRecord* r, int) { DataViewOptions(w, r); })          \
    X(IDM_TESTPAPER,       GuardNone,                        [](HWND w, DataWindowRecord* r, int) { TestPaperCommand(w, r); })         \
    X(IDDE_NUMBERCLEAR,    GuardNone,                        [](HWND, DataWindowRecord* r, int) { NumberClearCommand(r); })       \
    X(IDDE_EMPTY,          GuardNone,                        [](HWND w, DataWindowRecord* r, int) { SetFocus(w); EmptyCommand(w, r); }) \
    X(IDDE_MOVEUP,         GuardRecordOpen,                  [](HWND w, DataWindowRecord* r, int) { SetFocus(w); MoveUpCommand(w, r); }) \
    X(IDDE_MOVEDOWN,       GuardNone,                        [](HWND w, DataWindowRecord* r, int) { SetFocus(w); MoveDownCommand(w, r); }) \
    X(IDDE_MOVELAST,       GuardRecordOpen,                  [](HWND w, DataWindowRecord* r, int) { SetFocus(w); MoveLastCommand(w, r); })
// clang-format on

struct CommandRow {
    int Id;
    unsigned Guards;
    CommandAction Action;
};

#define TAVIR_COMMAND_ROW(id, guards, action) {id, guards, action},
const CommandRow Commands[] = {TAVIR_DATA_COMMANDS(TAVIR_COMMAND_ROW)};
#undef TAVIR_COMMAND_ROW

const CommandRow* RowOf(int command) {
    for (const CommandRow& row : Commands)
        if (row.Id == command)
            return &row;
    return nullptr;
}

// The guards that need no question to the operator: false when the command
// does nothing now.
bool GuardsPass(const DataWindowRecord* record, unsigned guards) {
    if ((guards & GuardNotDataInput) && IsDataInputEdition())
        return false;
    if ((guards & GuardNotIssue) && record->Input.SerialMethod == SerialMethodIssue)
        return false;
    if ((guards & GuardRecordOpen) && !record->RecordOpen)
        return false;
    if ((guards & GuardChoiceType) &&
        record->CurrentValueType != TypeSingle && record->CurrentValueType != TypeMulti)
        return false;
    return true;
}
} // namespace

int ResponseTopAfter(int command, int top, int area, const std::vector<int>& heights) {
    const int rows = static_cast<int>(heights.size());
    if (rows <= 0)
        return 0;
    const auto h = [&](int i) { return i >= 0 && i < rows ? heights[static_cast<size_t>(i)] : 0; };
    int result = 0;
    switch (command) {
    case IDM_PAGEUP: {
        result = 0;
        int sum = 0;
        for (int i = top; i >= 0; --i) {
            sum += h(i);
            if (sum >= area) {
                result = std::min(i + 2, top - 1);
                break;
            }
        }
        break;
    }
    case IDM_PAGEDOWN: {
        result = rows - 1;
        int sum = 0;
        for (int j = top; j < rows; ++j) {
            sum += h(j);
            if (sum >= area) {
                result = std::max(j - 2, top + 1);
                break;
            }
        }
        break;
    }
    case IDM_END: {
        result = 0;
        int sum = 0;
        for (int k = rows - 1; k >= 0; --k) {
            sum += h(k);
            if (sum >= area) {
                result = k + 3;
                break;
            }
        }
        break;
    }
    default: // IDM_HOME
        result = 0;
        break;
    }
    return std::clamp(result, 0, rows - 1);
}

void DataWindowHangUp(HWND window, DataWindowRecord* record) {
    TelephoneServices& phone = Telephone();
    if (record->DialerOn) {
        if (TheState->Control.DiallerMode == 2) {
            if (phone.LinkHangUp != nullptr)
                phone.LinkHangUp();
        } else if (phone.PdsHangup != nullptr) {
            phone.PdsHangup(window, record, record->TelnumCopy);
        }
    } else if (phone.TapiCall != nullptr) {
        phone.TapiCall(window, record, 5, "");
    }
    record->DialState = 0;
    record->CallInProgress = 0;
    if (HWND pane = record->hwndStatus[PaneDial]) {
        InvalidateRect(pane, nullptr, TRUE);
        UpdateWindow(pane);
    }
}

bool DataCommandAllowed(const DataWindowRecord* record, int command) {
    const CommandRow* row = RowOf(command);
    if (row == nullptr)
        return false;
    if (!GuardsPass(record, row->Guards))
        return false;
    return !(row->Guards & GuardNeedsData) || record->DataFileOpen || record->TestMode;
}

void DataMenuGrey(HWND window, const DataWindowRecord* record) {
    HMENU menu = GetMenu(window);
    if (menu == nullptr)
        return;
    for (const CommandRow& row : Commands)
        EnableMenuItem(menu, static_cast<UINT>(row.Id),
                       MF_BYCOMMAND | (DataCommandAllowed(record, row.Id) ? MF_ENABLED : MF_GRAYED));
}

void DataWindowJobCommand(HWND window, DataWindowRecord* record, int command) {
    if (command >= IDDE_NUMBER0 && command <= IDDE_NUMBER0 + 9) {
        NumberPadCommand(window, record, command);
        return;
    }
    if (command == IDDE_NUMBERDOT) {
        NumberPadCommand(window, record, command);
        return;
    }
    const CommandRow* row = RowOf(command);
    if (row == nullptr || !GuardsPass(record, row->Guards))
        return;
    if ((row->Guards & GuardNeedsData) && !record->DataFileOpen) {
        ShowMessage(window, MsgNeedDataFile, MB_OK | MB_ICONWARNING);
        return;
    }
    row->Action(window, record, command);
}
