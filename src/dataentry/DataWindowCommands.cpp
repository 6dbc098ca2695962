/*
 * Carries out the commands of the data window, from menu, keys and buttons down to the end of a
 * record. One table pairs a command number with guard bits and an action; DataWindowJobCommand
 * finds the row, tests the guards and calls the action, and DataMenuGrey reads the same table to
 * grey the menu. The actions share one DataWindowRecord, which holds the mode, the record in hand,
 * the place in the walk and any half-typed answer. Longer jobs are chains of posted commands: an
 * ending posts IDME_ANOTHERSERIAL, and AnotherSerial posts the command that fetches the next
 * record. Answers are stored before the walk moves, and flags are cleared before the next command
 * is posted, so that order must be kept.
 */
#include "dataentry/DataWindowCommands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/BitmapFile.h"
#include "core/Edition.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/TextHelpers.h"
#include "dataentry/AnswerTexts.h"
#include "dataentry/DataCommandSteps.h"
#include "dataentry/DataWindowControls.h"
#include "dataentry/EntryEngine.h"
#include "dataentry/EntryDisplay.h"
#include "dataentry/EntryKeys.h"
#include "dataentry/MediaPlayback.h"
#include "dataentry/PresentationOrder.h"
#include "dataentry/EntryWalk.h"
#include "dataentry/QuotaChecks.h"
#include "dataentry/RecordFile.h"
#include "dataentry/RecordImage.h"
#include "dataentry/SuspendDialogs.h"
#include "dataentry/RecordFlow.h"
#include "dataentry/RecordLocks.h"
#include "dataentry/SerialIndex.h"
#include "dataentry/TelephoneServices.h"
#include "core/Settings.h"
#include "dataentry/DataFileInsert.h"
#include "dataentry/RecordListings.h"
#include "view/Listings.h"
#include "resources/Zrpa.h"

// ---- Shared steps ------------------------------------------------------------------

void DataPost(HWND window, int command) {
    // The command is queued and runs after the current handler has returned to the message loop,
    // so statements after a DataPost still see the present record. Send below is the opposite: it
    // runs the command inside the call.
    PostMessageA(window, WM_COMMAND, static_cast<WPARAM>(command), 0);
}

// Any one of four traces counts as unfinished typing. MultiKeying counts at the value 1 alone,
// KeyMode at anything but 0.
bool DataTypingPending(const DataWindowRecord* record) {
    return record->TypedCount > 0 || record->TypedText[0] != '\0' || record->MultiKeying == 1 ||
           record->KeyMode != 0;
}

// Resets the same four fields that DataTypingPending tests, so that test is false right
// afterwards. A new typing field has to be added to both, or DataTypingGuard would go on refusing.
void DataTypingClear(DataWindowRecord* record) {
    record->TypedCount = 0;
    record->TypedText[0] = '\0';
    record->MultiKeying = 0;
    record->KeyMode = 0;
}

// True means that typing was pending and has now been thrown away with a beep. Most commands then
// stop, so the operator gives the command a second time to have it carried out;
// DataStoreBeforeMove ignores the result and goes on.
bool DataTypingGuard(DataWindowRecord* record) {
    if (!DataTypingPending(record))
        return false;
    MessageBeep(MB_ICONEXCLAMATION);
    DataTypingClear(record);
    return true;
}

// The last line of the list does not count as an entry that can hold an answer. With ListItemCount
// 5, items 0 to 3 pass and item 4 does not; with an empty list nothing passes, because no item is
// below -1.
bool DataOnRealEntry(const DataWindowRecord* record) {
    return record->CurrentListItem >= 0 && record->CurrentListItem < record->ListItemCount - 1;
}

// Brings the operator back to the current line after a store or an ending was refused. The entry
// is set up first and its answer is put in afterwards.
void DataShowAgain(HWND window, DataWindowRecord* record) {
    ShowEntry(window, record, record->CurrentListItem);
    ShowEntryAnswer(window, record);
}

// Asks whether a command may take the record off the screen; false means the caller has to stop.
// Test mode drops typing and the changed mark and ends nothing. Otherwise pending typing refuses
// the first attempt, and what remains is decided by EndRecord, where 0 is success.
bool DataLeaveRecord(HWND window, DataWindowRecord* record) {
    if (record->TestMode) {
        DataTypingClear(record);
        record->RecordChanged = 0;
        return true;
    }
    if (DataTypingGuard(record))
        return false;
    // Both flags have to be clear before the ending is skipped: a record marked as changed still
    // goes through EndRecord even when RecordOpen is 0.
    if (!record->RecordOpen && !record->RecordChanged)
        return true;
    return EndRecord(window, record, 0) == 0;
}

// The direct way to EndRecord, without the look at typing and test mode that DataLeaveRecord makes
// first. It turns the 0 of success into true.
bool DataEndRecord(HWND window, DataWindowRecord* record, int needsDataFile) {
    return EndRecord(window, record, needsDataFile) == 0;
}

// Used by the jumps: pending typing is dropped but does not stop the move. A negative result from
// StoreEntryAnswer does, and the entry is then shown again. On the last line there is nothing to
// store and the move is allowed.
bool DataStoreBeforeMove(HWND window, DataWindowRecord* record, int reason) {
    DataTypingGuard(record);
    // The reason is set before the store and stays set even when the store is refused.
    record->MoveReason = reason;
    if (DataOnRealEntry(record) && StoreEntryAnswer(window, record, 1) < 0) {
        DataShowAgain(window, record);
        return false;
    }
    return true;
}

// Test mode is looked at before the data file, so a test without a file shows the test text and
// not the one about the missing file. With neither case the tag is emptied.
void DataTitleTag(HWND window, const DataWindowRecord* record) {
    if (record->TestMode)
        TitleTag(window, "TEST - no data will be saved", 1);
    else if (!record->DataFileOpen)
        TitleTag(window, "No data file open", 1);
    else
        TitleTag(window, "", 0);
}

// Empties the window after a record was closed, with the values cleared before entry 0 is shown so
// that it does not come up with old answers. RecordChanged and CurrentRecord are not touched here;
// a caller that needs them reset has to do it.
void DataRecordClosed(HWND window, DataWindowRecord* record) {
    record->RecordOpen = 0;
    DataTitleTag(window, record);
    ClearRecordValues(window, record);
    ShowEntry(window, record, 0);
    ShowRecordStatus(window, record);
}

// Opens the record at place k of the list, counted from 1 as SerialEndOfListCommand does. The
// selection is made before anything is reset, so when it fails the values on screen survive and
// just the status line is drawn again.
bool DataOpenListed(HWND window, DataWindowRecord* record, int k) {
    if (SerialSelectListed(record, k) != 0) {
        ShowRecordStatus(window, record);
        return false;
    }
    ResetRecordState(window, record);
    OpenCurrentRecord(window, record);
    return true;
}

namespace {
// Shows the record the interview flow has put in hand.  In input mode the
// flow has prepared it already (answers read from the sample or the
// partial file, the call counted in the history, the walk placed where the
// interview goes on), so clearing it here would lose all of that; in the
// other modes only its serial is chosen and it is read afresh.
void OpenRecordInHand(HWND window, DataWindowRecord* record) {
    if (!record->InputMode)
        ResetRecordState(window, record);
    OpenCurrentRecord(window, record);
}
} // namespace

// Lets the interview flow pick the record and opens it. A missing service and a result other than
// 0 both give false with the window unchanged by this method. The state is not reset here in any
// mode, unlike in OpenRecordInHand.
bool DataOpenChosen(HWND window, DataWindowRecord* record) {
    TelephoneServices& phone = Telephone();
    if (phone.InterviewNext == nullptr || phone.InterviewNext(window, record) != 0)
        return false;
    OpenCurrentRecord(window, record);
    return true;
}

// Sets the view switches as two opposite sets. Paper turns on the entry list, the history, the
// invalid answers and NoneForAll, and turns off the buttons, the display-only entries and
// HoldQuestions; the computer-assisted layout does the reverse.
void DataLayoutViewOptions(DataWindowRecord* record, bool paper, bool test) {
    const int on = paper ? 1 : 0;
    record->ShowEntryList = on;
    record->ShowButtons = 1 - on;
    record->ShowHistory = on;
    record->ShowDisplayOnly = 1 - on;
    // The computer-assisted layout switches these four off. Paper turns toolbar and menu on for a
    // test and otherwise leaves all four as they stand, so changing back to paper does not by
    // itself bring them back.
    if (!paper) {
        record->ShowFilters = 0;
        record->ShowVariables = 0;
        record->ShowToolbar = 0;
        record->ShowMenu = 0;
    } else if (test) {
        record->ShowToolbar = 1;
        record->ShowMenu = 1;
    }
    record->ShowInvalid = on;
    record->HoldQuestions = 1 - on;
    record->NoneForAll = on;
}

// Moving along the list keeps update mode; any other mode, input and verify included, becomes
// view.
int DataListMode(const DataWindowRecord* record) {
    return record->Mode == ModeUpdate ? ModeUpdate : ModeView;
}

namespace {
// The first change of a record in update mode takes its lock; true when the
// record may be changed.
bool FirstChangeLock(HWND window, DataWindowRecord* record) {
    // The lock is asked for while RecordChanged is still 0, so later changes to the same record do
    // not ask again. Outside update and verify modes no lock is taken and the record is just
    // marked. When the lock fails the mark stays 0 and the serial dialog is posted to offer
    // another record.
    if (record->RecordChanged == 0 && (record->UpdateMode || record->VerifyMode)) {
        if (LockCurrentRecord(window, record) != 0) {
            DataPost(window, IDM_SERIALFIND);
            return false;
        }
    }
    record->RecordChanged = 1;
    return true;
}

// Next record after the record has ended: the way to the next one follows
// the serial method, then the mode.
void AnotherSerial(HWND window, DataWindowRecord* record) {
    // RecordOpen and RecordChanged are both 0 before the next command is posted. DataLeaveRecord,
    // called by several of those commands, then finds nothing left to end and does not ask
    // EndRecord about a record that is already finished.
    record->RecordOpen = 0;
    ClearRecordValues(window, record);
    record->RecordChanged = 0;
    ShowRecordStatus(window, record);
    ShowEntry(window, record, 0);
    const bool paper = record->Input.InputType == InputTypePaper;
    // With issued serials the mode is not consulted: the next record is a new questionnaire, in
    // the layout that belongs to the input type. The find, update and verify commands would be
    // stopped by GuardNotIssue anyway.
    if (record->Input.SerialMethod == SerialMethodIssue) {
        DataPost(window, paper ? IDM_ADDSERIAL : IDME_ADDCAI);
        return;
    }
    // In test and input modes the layout now on screen picks the command, so a paper run goes on
    // as paper. ModeNone has no case of its own and posts nothing, which leaves the window empty.
    switch (record->Mode) {
    case ModeTest:
        DataPost(window, record->CapiLayout ? IDME_TESTCAI : IDM_TESTPAPER);
        break;
    case ModeView:
        DataPost(window, IDM_SERIALFIND);
        break;
    case ModeInput:
        DataPost(window, record->CapiLayout ? IDME_ADDCAI : IDM_ADDSERIAL);
        break;
    case ModeUpdate:
        DataPost(window, IDM_UPDATESERIAL);
        break;
    case ModeVerify:
        DataPost(window, IDM_VERIFYSERIAL);
        break;
    default:
        break;
    }
}

// ---- Commands ---------------------------------------------------------------------

void ExitCommand(HWND window, DataWindowRecord* record) {
    // Nothing is given up until both questions are settled: a refused ending or a result other
    // than 0 from ExitQuestions keeps the window and its record as they are.
    if (!DataLeaveRecord(window, record))
        return;
    if (ExitQuestions(window, record))
        return;
    // The mode, the file flag, the count and the current record are emptied before the name list
    // and the title are brought up to date. DestroyWindow comes last because the calls before it
    // still use the window.
    SetDataMode(record, ModeNone);
    record->DataFileOpen = 0;
    record->SerialCount = 0;
    std::memset(&record->CurrentRecord, 0, sizeof record->CurrentRecord);
    NameListCopy(window, record);
    DataTitleTag(window, record);
    DestroyWindow(window);
}

// A new questionnaire in input mode, in the paper or computer-assisted
// layout, as the interview flow chooses it.
void AddRecord(HWND window, DataWindowRecord* record, bool paper) {
    // Without a data file no record is begun (message 437): it could be
    // saved nowhere.
    if (!DataEndRecord(window, record))
        return;
    // The mode is set before the interview flow is called, and it stays ModeInput when the flow
    // then returns without a record.
    SetDataMode(record, ModeInput);
    // The reference points at the flag of the wanted layout. The options and the window are laid
    // out afresh just when that flag was off, so a row of questionnaires of one kind does not
    // rearrange the window each time. The other flag is cleared in either case, which leaves one
    // layout flag on.
    int& layout = paper ? record->PaperLayout : record->CapiLayout;
    if (!layout) {
        layout = 1;
        DataLayoutViewOptions(record, paper, false);
        LayoutStatusBar(window, record);
        LayoutDataWindow(window, record);
    }
    (paper ? record->CapiLayout : record->PaperLayout) = 0;
    TelephoneServices& phone = Telephone();
    if (phone.InterviewNext == nullptr || phone.InterviewNext(window, record) != 0)
        return;
    OpenRecordInHand(window, record);
}

// In a data-input edition the job's input type binds the operator: a CAPI or telephone job takes
// no paper questionnaire. Other editions may add paper whatever the type is. AddCaiCommand holds
// the opposite rule.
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

// The input type is changed after the record has been left, so a refused leave keeps the old type.
// It has to be set before IDME_ADDCAI runs, since AddCaiCommand reads it and returns for a paper
// job in a data-input edition.
void AddCapiOrTelephone(HWND window, DataWindowRecord* record, int type) {
    if (!DataLeaveRecord(window, record))
        return;
    record->Input.InputType = type;
    DataPost(window, IDME_ADDCAI);
}

// Goes through DataEndRecord, so pending typing is not checked here. If the flow is missing or
// returns anything but 0 there is no message and nothing is opened.
void SerialFindCommand(HWND window, DataWindowRecord* record) {
    if (!DataEndRecord(window, record))
        return;
    TelephoneServices& phone = Telephone();
    if (phone.InterviewNext != nullptr && phone.InterviewNext(window, record) == 0)
        OpenRecordInHand(window, record);
}

// The record at the top or bottom of the list, shown (or changed, in
// update mode) without keying it again.
void SerialEndOfListCommand(HWND window, DataWindowRecord* record, bool top) {
    // The record is left first and the list is counted afterwards, so the count is the one that
    // holds after the ending.
    if (!DataLeaveRecord(window, record) || record->ListCount <= 0)
        return;
    // Update mode is kept so that the record found can be changed; from any other mode the record
    // is opened for viewing.
    if (record->Mode != ModeUpdate)
        SetDataMode(record, ModeView);
    // Places in the list count from 1: with 8 records listed, the top is 1 and the bottom is 8.
    if (SerialSelectListed(record, top ? 1 : record->ListCount) == 0) {
        ResetRecordState(window, record);
        OpenCurrentRecord(window, record);
    }
}

// Verify with the entries that mark verified records: the first record in
// serial order not verified yet becomes current (VerifyFound), else
// message 461 and the first record.  A record that cannot be read stops
// the search with message 442 and stays current.
void VerifySearch(HWND window, DataWindowRecord* record) {
    // Both fields are indexes into pdsAll, negative when the questionnaire has no such entry.
    // UpdateOrVerifyCommand calls this search when at least one of them is 0 or more.
    const int usv = record->Sys.ZZZUSV;
    const int unv = record->Sys.ZZZUNV;
    for (int i = 0; i < record->SerialCount; ++i) {
        // The selection and CurrentElement move together, so that wherever the loop stops they
        // name the same record. The old values are cleared before the read, so that nothing of the
        // previous record is taken for an answer of this one.
        SerialSelectMain(record, i);
        record->CurrentElement = i;
        ClearRecordValues(window, record);
        // The read itself has shown message 442 (or its lock's box).
        if (ReadRecord(window, record, FileKindMain) != 0)
            return;
        DecodeRecord(window, record);
        // Either entry can show that a record is still to be verified. An empty ZZZUNV text
        // settles it at once; ZZZUSV is looked at when that text is filled or the entry does not
        // exist.
        bool notVerified = false;
        if (unv >= 0)
            notVerified = ValueText(record, record->pdsAll[unv])[0] == '\0';
        if (!notVerified && usv >= 0) {
            const EntryRecord& entry = record->pdsAll[usv];
            const int64_t value = entry.ValueType == TypeInteger ? ValueInteger(record, entry)
                                                                 : ValueCode(record, entry);
            // An empty value, 0 and negative numbers all count as not verified. A record with the
            // value 3 here is passed over, and the search goes on to the next serial.
            notVerified = value == EmptyValue64 || value <= 0;
        }
        if (notVerified) {
            record->VerifyFound = 1;
            return;
        }
    }
    // Reached when the loop has gone through all records without a find. The first record then
    // becomes current again, so the serial dialog does not open on the last one read.
    ShowMessage(window, MsgAllVerified, MB_OK | MB_ICONINFORMATION);
    SerialSelectMain(record, 0);
    record->CurrentElement = 0;
}

// Update and verify: the next record to change or key again comes from the
// serial dialog.
void UpdateOrVerifyCommand(HWND window, DataWindowRecord* record, int mode) {
    // Prepares the mode and the current record, then leaves the choice of the record to the serial
    // dialog. Nothing is opened or locked in this method itself.
    if (!DataLeaveRecord(window, record))
        return;
    // RefusedBeforeLeaving makes the same check before the record is left. Here it is made on the
    // count as it stands after the leave.
    if (record->SerialCount <= 0) {
        ShowMessage(window, MsgNoRecordsYet, MB_OK | MB_ICONINFORMATION);
        return;
    }
    SetDataMode(record, mode);
    if (mode == ModeVerify && (record->Sys.ZZZUSV >= 0 || record->Sys.ZZZUNV >= 0)) {
        VerifySearch(window, record);
    } else if (record->KeptMode < ModeVerify) {
        // Without verify entries to search by, the first record is made current if KeptMode is
        // below ModeVerify. Otherwise the current place is kept, so the operator goes on from
        // there.
        if (SerialSelectMain(record, 0) == 0)
            record->CurrentElement = 0;
    }
    NameListCopy(window, record);
    DataPost(window, IDM_SERIALFIND);
}

// The picture of a display entry goes with the bitmap behind it; true when
// a picture pane was up.
bool PictureRemove(DataWindowRecord* record) {
    // Both handles are set to null once they are released, which makes a second call harmless. The
    // result speaks of the pane alone: a bitmap without a pane is deleted and still gives false.
    if (record->hEntryBitmap != nullptr) {
        DeleteObject(record->hEntryBitmap);
        record->hEntryBitmap = nullptr;
    }
    if (record->hwndPicture == nullptr)
        return false;
    DestroyWindow(record->hwndPicture);
    record->hwndPicture = nullptr;
    return true;
}

// A display entry's bitmap over the whole window until it is clicked.
void PictureShow(HWND window, DataWindowRecord* record) {
    // The device context is needed while the file is read and is released straight after. A failed
    // read leaves bitmap null; the pane is made all the same, so the click that moves the walk on
    // still has something to land on.
    HDC dc = GetDC(window);
    HBITMAP bitmap = nullptr;
    if (ReadBitmapFile(record->DisplayText, dc, &bitmap, &record->PictureWidth,
                       &record->PictureHeight) != 0)
        bitmap = nullptr;
    ReleaseDC(window, dc);
    record->hEntryBitmap = bitmap;
    // GetWindowRect gives screen positions, so just the differences are used and the child sits at
    // 0,0. The outer size is at least that of the client area, so the whole of it is covered.
    RECT outer;
    GetWindowRect(window, &outer);
    // SS_NOTIFY makes the static control report a click as IDDE_PICTURE. The command table turns
    // that into IDME_NEXTDO, and NextDoCommand takes the pane down and moves on.
    record->hwndPicture = CreateWindowExA(
        0, "STATIC", bitmap != nullptr ? "" : "Picture not found",
        WS_CHILD | WS_VISIBLE | SS_BITMAP | SS_CENTERIMAGE | SS_NOTIFY, 0, 0,
        outer.right - outer.left, outer.bottom - outer.top, window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDDE_PICTURE)), record->hInstance, nullptr);
    // STM_SETIMAGE does not pass ownership on: hEntryBitmap still has to be deleted by this
    // window, which PictureRemove and NextDoCommand do.
    if (record->hwndPicture != nullptr && bitmap != nullptr)
        SendMessageA(record->hwndPicture, STM_SETIMAGE, IMAGE_BITMAP,
                     reinterpret_cast<LPARAM>(bitmap));
}

// The lengths are compared first, or the offset would reach in front of a short text. "INTRO.BMP"
// has 9 characters and ".bmp" has 4, so the comparison starts at position 5 and succeeds; "bmp"
// with 3 characters fails at once.
bool EndsWithNoCase(const char* text, const char* suffix) {
    const size_t n = std::strlen(text);
    const size_t m = std::strlen(suffix);
    return n >= m && _stricmp(text + n - m, suffix) == 0;
}

void MoveUpCommand(HWND window, DataWindowRecord* record) {
    if (DataTypingGuard(record))
        return;
    // The result is ignored: on the way up a picture is taken down and the move goes on in the
    // same command, while MoveLastCommand treats the two cases differently.
    PictureRemove(record);
    do {
        record->MoveReason = 1;
        if (DataOnRealEntry(record))
            StoreEntryAnswer(window, record, 1);
        ShowEntry(window, record, record->CurrentListItem - 1);
        ShowEntryAnswer(window, record);
    } while ((record->CurrentDisplayKind == 3 || record->CurrentDisplayKind == 4) &&
             record->CurrentListItem > 0);
}

// With AssumeNone, going down past an entry without an answer marks it as answered. The index is
// tested against EntryTableCount because CurrentEntry can be outside the table when no entry is on
// screen.
void MoveDownCommand(HWND window, DataWindowRecord* record) {
    record->MoveReason = 2;
    if (record->RecordOpen && record->AssumeNone && record->CurrentEntry >= 0 &&
        record->CurrentEntry < record->EntryTableCount &&
        record->pdsAll[record->CurrentEntry].State < StateAnswered)
        record->pdsAll[record->CurrentEntry].State = StateAnswered;
    // The move itself is made by NextDoCommand. Its row carries GuardRecordOpen, so without an
    // open record the posted command ends there, although this one has no such guard.
    DataPost(window, IDME_NEXTDO);
}

// The first and the next needed question store the answer on screen.
bool StoreBeforeJump(HWND window, DataWindowRecord* record) {
    return DataStoreBeforeMove(window, record, 4);
}

// A refused store keeps the operator on the present entry, so the jump to the first question
// cannot lose an answer that still needs correcting.
void MoveFirstCommand(HWND window, DataWindowRecord* record) {
    if (!StoreBeforeJump(window, record))
        return;
    ShowEntry(window, record, 0);
    ShowEntryAnswer(window, record);
}

// At the end of the walk the record is left: saved, then the next one.
void WalkEnded(HWND window, DataWindowRecord* record) {
    // Any result but 0 holds the record back: the current line is shown again and nothing is
    // posted. On success the posted command is still waiting while ShowEntryAnswer runs, so that
    // call works on the record now in hand.
    if (LeaveRecordCheck(window, record, 0) != 0) {
        record->MoveReason = 3;
        DataShowAgain(window, record);
        return;
    }
    DataPost(window, IDME_ANOTHERSERIAL);
    ShowEntryAnswer(window, record);
}

// Takes one step down the walk. A picture entry needs two runs: the first puts the picture up and
// returns, the second takes it down and goes on to the next line. MoveDownCommand,
// MoveLastCommand, EmptyCommand and a click on the picture all end up here.
void NextDoCommand(HWND window, DataWindowRecord* record) {
    if (DataTypingGuard(record))
        return;
    if (record->hEntryBitmap != nullptr) {
        DeleteObject(record->hEntryBitmap);
        record->hEntryBitmap = nullptr;
    }
    const bool display = record->CurrentValueType == TypeDisplay;
    // Starting a video does not end the command: unless a picture is shown, the answer is stored
    // and the walk goes on to the next entry.
    if (display && MediaVideoPath(record->DisplayText))
        MediaPlay(window, record->DisplayText);
    // A pane that is up marks the second run for this entry, so it is removed and the command
    // carries on. Without this order a .bmp entry would show its picture again at every attempt to
    // leave it.
    if (record->hwndPicture != nullptr) {
        DestroyWindow(record->hwndPicture);
        record->hwndPicture = nullptr;
    } else if (display && EndsWithNoCase(record->DisplayText, ".bmp")) {
        PictureShow(window, record);
        return;
    }
    if (DataOnRealEntry(record) && StoreEntryAnswer(window, record, 1) < 0) {
        DataShowAgain(window, record);
        return;
    }
    // A result of 0 or less means that an entry is now on screen and waits for the operator. A
    // positive result means that the walk has run through, and the record is then left.
    if (ShowEntry(window, record, record->CurrentListItem + 1) <= 0) {
        ShowEntryAnswer(window, record);
        return;
    }
    WalkEnded(window, record);
}

void MoveLastCommand(HWND window, DataWindowRecord* record) {
    // If no picture was up and the entry is a display with a text, NextDoCommand is given the
    // step, so that its picture or video is not skipped by the jump. When a pane was up it has now
    // been removed and the jump goes ahead.
    if (!PictureRemove(record) && record->CurrentValueType == TypeDisplay &&
        record->DisplayText[0] != '\0') {
        DataPost(window, IDME_NEXTDO);
        return;
    }
    // The table row has no GuardRecordOpen, so the open record is checked here, before anything is
    // stored.
    if (!record->RecordOpen || !StoreBeforeJump(window, record))
        return;
    // In view and update modes every entry counts as reached: the walk
    // starts after the entry on screen and stops at the first empty one.
    if ((record->ViewMode || record->UpdateMode) &&
        ++record->WalkPosition >= record->WalkCount) {
        // The test above has already stepped WalkPosition on, which happens in view and update
        // modes alone. With WalkCount 12 and position 11 it reaches 12, is put back to 11 so that
        // it stays a valid place, and the record is left.
        record->WalkPosition = record->WalkCount - 1;
        WalkEnded(window, record);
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
    // The entry must take answers (display kind 1 or 2), be allowed to stay empty and not carry
    // the required value 2. View mode refuses outright, and the beep is the same for every
    // refusal.
    const bool allowed = !record->ViewMode && record->NoAnswerAllowed &&
                         (record->CurrentDisplayKind == 1 || record->CurrentDisplayKind == 2) &&
                         record->CurrentListItem >= 0 && record->CurrentRequired != 2;
    // Pending typing also refuses the command: it is cleared first, and a second F5 then empties
    // the entry.
    if (!allowed || DataTypingPending(record)) {
        DataTypingClear(record);
        ErrorBeep();
        return;
    }
    // In verify mode the stored answer is neither cleared nor marked as changed; the command just
    // moves on with reason 5.
    if (!record->VerifyMode) {
        if (record->RecordChanged == 0 && record->UpdateMode &&
            LockCurrentRecord(window, record) != 0) {
            // Another station holds the record: nothing is cleared, and the
            // serial dialog offers another, as at every first change.
            DataPost(window, IDM_SERIALFIND);
            record->MoveReason = 5;
            DataPost(window, IDME_NEXTDO);
            return;
        }
        record->RecordChanged = 1;
        if (record->CurrentEntry >= 0 && record->CurrentEntry < record->EntryTableCount) {
            EntryRecord* entry = &record->pdsAll[record->CurrentEntry];
            ClearEntryValue(window, record, entry);
            // The entry is empty but counts as answered, which tells a deliberate blank from a
            // question not reached yet. The state is set after the clearing so that it is the one
            // that stands.
            entry->State = StateAnswered;
            ShowEntryAnswer(window, record);
        }
    }
    record->MoveReason = 5;
    DataPost(window, IDME_NEXTDO);
}

void DeleteAllCommand(HWND window, DataWindowRecord* record) {
    DataTypingClear(record);
    if (record->ViewMode) {
        ErrorBeep();
        return;
    }
    // The lock comes before the clearing. If another station holds the record, no answer has been
    // touched.
    if (!FirstChangeLock(window, record))
        return;
    ClearRecordValues(window, record);
    record->MoveReason = 0;
    ShowEntry(window, record, 0);
    ShowEntryAnswer(window, record);
}

void DeleteRestCommand(HWND window, DataWindowRecord* record) {
    DataTypingClear(record);
    if (record->ViewMode) {
        ErrorBeep();
        return;
    }
    // A negative line or entry counts as 0, so without a current entry the deletion covers the
    // walk from its start.
    const int item = record->CurrentListItem < 0 ? 0 : record->CurrentListItem;
    const int from = record->CurrentEntry < 0 ? 0 : record->CurrentEntry;
    // On the last line, or beyond the end of the walk, there is nothing to delete. This is settled
    // before FirstChangeLock, so that no lock is taken and no change marked for nothing.
    if (item >= record->ListItemCount - 1 || from >= record->WalkCount)
        return;
    if (!FirstChangeLock(window, record))
        return;
    // The entry on screen is cleared as well. With the current entry 3 and WalkCount 10, entries 3
    // to 9 lose their answers and 0 to 2 keep theirs.
    for (int i = from; i < record->WalkCount; ++i)
        ClearEntryValue(window, record, &record->pdsAll[i]);
    InvalidateRect(record->hwndNameList, nullptr, TRUE);
    ShowEntryAnswer(window, record);
}

// Esc: the answer being given is cleared.
void ClearAnswerCommand(HWND window, DataWindowRecord* record) {
    // Esc does nothing on the last line, in view mode and on entries that take no answer, and it
    // gives no beep there. The test for a negative CurrentEntry also protects the index into
    // pdsAll below.
    if (!DataOnRealEntry(record) || record->ViewMode || record->CurrentEntry < 0 ||
        record->CurrentDisplayKind == 3 || record->CurrentDisplayKind == 4 ||
        record->CurrentValueType == TypeDisplay)
        return;
    DataTypingClear(record);
    ClearEntryValue(window, record, &record->pdsAll[record->CurrentEntry]);
    ShowEntryAnswer(window, record);
}

// True while the dialler link's call waits for its completion.
bool LinkCompletionPending(const DataWindowRecord* record) {
    return record->DialerOn && TheState->Control.DiallerMode == 2 && record->Link.CallInProgress &&
           !record->Link.CompletionSent;
}

// The dialler link's call is hung up; with a text the call is completed
// with it as well.
void LinkHangUpWith(const DataWindowRecord* record, const char* text) {
    // Acts in DiallerMode 2 with the dialler on and is silent otherwise, so the endings can call
    // it without asking first. The hang-up goes before the completion, and a null text leaves the
    // completion out.
    if (!record->DialerOn || TheState->Control.DiallerMode != 2)
        return;
    TelephoneServices& phone = Telephone();
    if (phone.LinkHangUp != nullptr)
        phone.LinkHangUp();
    if (text != nullptr && phone.LinkComplete != nullptr)
        phone.LinkComplete(text);
}

// "Leave as sample": the sample keeps the record as it stands, marked for
// calling again.  Nothing is written unless the sample's index entry can
// be held; then the record stays on screen as it was.
void LeaveAsSample(HWND window, DataWindowRecord* record, int before) {
    TelephoneServices& phone = Telephone();
    const int sample = record->CurrentSample;
    if (phone.SampleIndexLockRead == nullptr ||
        phone.SampleIndexLockRead(window, record, sample) != 0) {
        // The end status goes back to what it was before the ending began, as nothing has been
        // written yet and the operator stays in the interview.
        record->EndStatus = before;
        DataShowAgain(window, record);
        return;
    }
    // FurthestEntry can be negative when no entry was reached; it then counts as 0, so the range
    // evaluated holds at least entry 0.
    const int furthest = std::max(record->FurthestEntry, 0);
    record->CurrentEntry = furthest;
    EvaluateEntryRange(window, record, 0, furthest, 1);
    if (phone.SampleStatusWrite != nullptr)
        phone.SampleStatusWrite(window, record, sample, 4);
    // Start and End are copied before the outcome is saved. The position in the sample is written
    // again just when that save has moved one of them.
    const int32_t start = record->CurrentRecord.Start, stop = record->CurrentRecord.End;
    if (phone.SampleOutcomeSave != nullptr)
        phone.SampleOutcomeSave(window, record, 4);
    if ((record->CurrentRecord.Start != start || record->CurrentRecord.End != stop) &&
        phone.SamplePositionWrite != nullptr)
        phone.SamplePositionWrite(window, record, sample);
    // The index entry is released after the status, the outcome and the position are written, so
    // the three belong to one hold. CurrentRecord is emptied after that, because the calls above
    // still work from it.
    if (phone.SampleIndexUnlock != nullptr)
        phone.SampleIndexUnlock(window, record, sample);
    std::memset(&record->CurrentRecord, 0, sizeof record->CurrentRecord);
    record->CurrentListItem = 0;
    record->WalkPosition = 0;
    LinkHangUpWith(record, "Happened here: Main, abandon quickly");
    DataPost(window, IDME_ANOTHERSERIAL);
}

// End status 10: the record is dropped; one from the partial file may be
// removed from it.
void DiscardRecord(HWND window, DataWindowRecord* record) {
    if (record->CurrentRecord.FileKind == FileKindPartial) {
        // The buffer is large enough: the fixed words take 14 characters, a 64-bit number at most
        // 20 and the closing zero one, 35 of the 48 in all.
        char text[48];
        std::snprintf(text, sizeof text, "Serial number %lld",
                      static_cast<long long>(record->CurrentRecord.Serial));
        // No is the default button, so a hasty Enter keeps the record in the partial file.
        if (ShowMessageText(window, MsgRemoveFromPartial, text,
                            MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) == IDYES) {
            // The record is wiped before its place in the partial index is removed, while
            // CurrentRecord still says where it is. Unlocking follows below and is done for a
            // record from any file.
            WipeRecord(window, record, &record->CurrentRecord);
            TelephoneServices& phone = Telephone();
            if (phone.SerialRemovePart != nullptr)
                phone.SerialRemovePart(window, record, record->PartCurrentElement);
        }
    }
    UnlockDataRecord(window, record, &record->CurrentRecord);
    record->CurrentListItem = 0;
    record->WalkPosition = 0;
    LinkHangUpWith(record, "Happened here: Main, discarded");
    DataPost(window, IDME_ANOTHERSERIAL);
}

// Abandon (F11), save (F12) and abandon quickly.
void EndingCommand(HWND window, DataWindowRecord* record, int command) {
    // The three endings share one path: refusals, then typing and the answer on screen, then the
    // end status, then the save or the discard. A test run needs no data file.
    if (!record->TestMode && !record->DataFileOpen) {
        ShowMessage(window, MsgNeedDataFile, MB_OK | MB_ICONWARNING);
        return;
    }
    if (record->ViewMode) {
        ErrorBeep();
        return;
    }
    // With no record in hand (its save has already been made, or none was
    // begun) there is nothing to end: ending it would write an empty record
    // over the one saved under its serial.
    if (command != IDME_ABANDONQUICKLY && !record->RecordOpen) {
        ErrorBeep();
        return;
    }
    // Kept so that an ending which is broken off later can put the old status back. It also
    // decides several cases below, where it tells how far the interview had got when the command
    // came.
    const int before = record->EndStatus;
    if (command == IDME_ABANDONQUICKLY) {
        record->RecordChanged = 0;
        DataTypingClear(record);
    } else if (command == IDM_ABANDONSERIAL) {
        // The question is asked in update and verify modes when there are changes or serials are
        // issued. Any answer but Yes leaves the record as it was; Yes drops the changed mark, and
        // status 10 is set below.
        if ((record->UpdateMode || record->VerifyMode) &&
            (record->RecordChanged || record->Input.SerialMethod == SerialMethodIssue)) {
            char text[48];
            std::snprintf(text, sizeof text, "Serial number %lld",
                          static_cast<long long>(record->CurrentRecord.Serial));
            if (ShowMessageText(window, MsgAbandonChanges, text, MB_YESNO | MB_ICONQUESTION) !=
                IDYES)
                return;
            record->RecordChanged = 0;
        }
        DataTypingClear(record);
        record->EndStatus = 10;
    } else if (DataTypingGuard(record)) {
        return;
    }
    // A record abandoned quickly was never shown: the controls still hold
    // what the window showed before it, which is no answer of this record.
    if (command != IDME_ABANDONQUICKLY && DataOnRealEntry(record)) {
        record->MoveReason = 3;
        // The full check is asked for when a record whose status was 1 is saved; any other ending
        // stores the answer without it.
        const int check = command == IDM_SAVESERIAL && before == 1 ? 1 : 0;
        // Ending is more lenient than moving on: a result of -1, which stops NextDoCommand, is let
        // through here, and just results below that bring the entry back.
        if (StoreEntryAnswer(window, record, check) < -1) {
            DataShowAgain(window, record);
            record->EndStatus = before;
            return;
        }
    }
    const int end = record->Sys.ZZZEND;
    if (command == IDM_SAVESERIAL) {
        // Saving before the walk has passed ZZZEND. A status of 1 or from 4 up is set to 0 and the
        // walk is sent to the next question that needs an answer, without ending the record. With
        // ZZZEND at 40, position 25 and status 1 that happens; with status 2 the ending goes on
        // with 5.
        if (end >= 0 && record->WalkPosition <= end) {
            if (before == 1 || before >= 4) {
                record->EndStatus = 0;
                DataPost(window, IDM_MOVELAST);
                return;
            }
            record->EndStatus = 5;
        } else if (end < 0 || before == 0) {
            record->EndStatus = 5;
        }
    }
    // Records in update and verify modes take this shorter way: LeaveRecordCheck decides, no end
    // status is asked for, and the next record is posted.
    if (!record->InputMode && !record->TestMode) {
        if (LeaveRecordCheck(window, record, 2) != 0) {
            DataShowAgain(window, record);
            return;
        }
        // The pending state is read before the call hangs up. Without a pending completion the
        // text is null, and the line is just hung up.
        LinkHangUpWith(record, LinkCompletionPending(record) ? "Happened here: Main, end update"
                                                             : nullptr);
        DataPost(window, IDME_ANOTHERSERIAL);
        return;
    }
    // Input and test: the end status, asked for when the walk has not
    // settled it.
    if (before == 1 && end >= 0 && record->WalkPosition > end) {
        record->EndStatus = 1;
    } else if (record->AppointmentMade && before != 1) {
        record->EndStatus = 5;
    } else if (command != IDME_ABANDONQUICKLY) {
        // The choices are translated, not stored as they are: 2 becomes status 5, 3 becomes 4 and
        // 10 stays 10. Choice 4 counts for a record from the sample alone; for other records, as
        // for any other result, the entry is shown again and the old status put back.
        const int chosen = DataAbortBox(window, record);
        if (chosen == 4 && record->CurrentRecord.FileKind == FileKindSample) {
            LeaveAsSample(window, record, before);
            return;
        }
        if (chosen == 2 || chosen == 3 || chosen == 10) {
            record->EndStatus = chosen == 2 ? 5 : chosen == 3 ? 4 : 10;
        } else {
            DataShowAgain(window, record);
            record->EndStatus = before;
            return;
        }
    }
    // Done before the branch on status 10, so that it also covers a record that is dropped.
    ReleaseQuotaClaims(window, record, 1);
    if (record->EndStatus == 10) {
        DiscardRecord(window, record);
        return;
    }
    if (end >= 0) {
        // The end status becomes the answer of the ZZZEND entry and is marked as answered, so it
        // is part of the record when the save check below runs.
        SetValueCode(record, record->pdsAll[end], record->EndStatus);
        record->pdsAll[end].State = StateAnswered;
        // The walk is moved past ZZZEND, from 25 to 41 if that entry is at 40, so the test above
        // on a later ending sees it as passed.
        if (record->WalkPosition <= end) {
            record->WalkPosition = end + 1;
            if (command != IDME_ABANDONQUICKLY) {
                // The closing entries from ZZZEND on are shown in turn; one
                // that needs the operator stops the walk there.
                for (int item = LineOfIndex(record, end); item < record->ListItemCount - 1;
                     ++item) {
                    record->MoveReason = 2;
                    if (ShowEntry(window, record, item) <= 0) {
                        ShowEntryAnswer(window, record);
                        return;
                    }
                }
            }
        }
    }
    if (record->InputMode) {
        TelephoneServices& phone = Telephone();
        // Results above 0 refuse the save; 0 and negative results let the ending go on. A test run
        // does not come here, as InputMode guards the check.
        if (phone.RecordSaveCheck != nullptr && phone.RecordSaveCheck(window, record, 2) > 0) {
            DataShowAgain(window, record);
            record->EndStatus = before;
            return;
        }
    }
    // Read while the record is still held and before the hang-up, so the completion text depends
    // on the call as it was at the ending.
    const bool pending = LinkCompletionPending(record);
    UnlockDataRecord(window, record, &record->CurrentRecord);
    record->CurrentListItem = 0;
    record->WalkPosition = 0;
    LinkHangUpWith(record, pending ? "Happened here: Main, end record" : nullptr);
    DataPost(window, IDME_ANOTHERSERIAL);
}

// View options: after the dialog the list of entries is filled again and
// the line that was selected (or the next one still listed) selected again.
void ViewOptionsCommand(HWND window, DataWindowRecord* record) {
    HWND list = record->hwndNameList;
    // What is remembered is the entry behind the line, not the line number: the dialog may change
    // which entries are listed, and the same entry can then sit on another line. It stays -1 when
    // nothing was selected.
    int kept = -1;
    if (list != nullptr) {
        const LRESULT line = SendMessageA(list, LB_GETCURSEL, 0, 0);
        if (line != LB_ERR)
            kept = LineValue(record, static_cast<int>(line));
    }
    if (DataViewOptions(window, record) != 0)
        return;
    const int kind = record->CurrentDisplayKind;
    // NoneForAll may have been switched on in the dialog, so the question now on screen gets the
    // permission and its button at once and not just from the next question on.
    if ((kind == 1 || kind == 2) && record->NoneForAll) {
        record->NoAnswerAllowed = 1;
        if (record->ShowButtons && record->hwndEmpty != nullptr)
            ShowWindow(record->hwndEmpty, SW_SHOW);
    }
    // The list has to be filled before LineOfIndex is asked for the line, as the answer depends on
    // the new contents. CurrentListItem then follows, or the next move would start from an old
    // line number.
    FillEntriesList(window, record);
    if (kind == 1 || kind == 2 || kind == 4)
        SetUpAnswerControls(window, record, 1);
    const int line = LineOfIndex(record, kept);
    if (list != nullptr)
        SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(line), 0);
    record->CurrentListItem = line;
    // PadsShown is a set of bits, 1 for the number pad and 2 for the page buttons; a value of 3
    // brings both up again.
    if (record->PadsShown & 1)
        ShowNumberPad(record, 1);
    if (record->PadsShown & 2)
        ShowPageButtons(record, 1);
}

void NumberPadCommand(HWND window, DataWindowRecord* record, int command) {
    // The focus goes back to the window first, so the keyboard works on after a click on the pad.
    SetFocus(window);
    // The digit comes from the distance to IDDE_NUMBER0: the button 7 numbers above it gives '7'.
    // The ten ids must therefore stay consecutive. The key then takes the way of a keystroke
    // through EntryKeystroke.
    const char key = command == IDDE_NUMBERDOT ? '.' : static_cast<char>('0' + command - IDDE_NUMBER0);
    EntryKeystroke(window, record, key, static_cast<wchar_t>(key), 1);
}

void NumberClearCommand(DataWindowRecord* record) {
    DataTypingClear(record);
    // SetWindowTextA makes an edit control report a change. The raised depth marks that change as
    // made by the program, and as a counter it still holds when such updates are nested.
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
    // LB_GETCOUNT returns -1 on an error, so the test for 0 or less covers both that and an empty
    // list, before the count is used as a size.
    const int rows = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
    if (rows <= 0)
        return;
    // Each row is measured on its own because the rows may differ in height. ResponseTopAfter
    // works from these numbers alone and does not need the control.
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
    // The values are separate bits joined with |: GuardNotIssue and GuardNeedsData together give
    // 6. A new guard needs the next free power of two and a test in GuardsPass or in its callers.
    GuardNone = 0,
    GuardNotDataInput = 1,   // nothing in the data-input editions
    GuardNotIssue = 2,       // nothing while serials are issued
    GuardNeedsData = 4,      // message 437 without a data file
    GuardRecordOpen = 8,     // nothing without a record open
    GuardChoiceType = 16,    // a single or multi-coded entry on screen
    GuardNotView = 32,       // greyed in view mode (the command beeps there)
    GuardListed = 64,        // greyed while the list is empty
};

using CommandAction = void (*)(HWND, DataWindowRecord*, int);

// The command has finished when this returns, so button ids can stand for a menu command and pass
// through its guards.
void Send(HWND window, int command) {
    SendMessageA(window, WM_COMMAND, static_cast<WPARAM>(command), 0);
}

// On-screen buttons give the focus back to the window before they act.
void FocusAndSend(HWND window, int command) {
    SetFocus(window);
    Send(window, command);
}

// Redial with the dialler on: one number is dialled at once, several are
// offered in the number box (which dials the one chosen, or nothing on
// Cancel), and a record without numbers dials the number last dialled.
void RedialCommand(HWND window, DataWindowRecord* record) {
    TelephoneServices& phone = Telephone();
    if (!record->DialerOn || phone.PhoneNumbersCollect == nullptr || phone.DialNumber == nullptr)
        return;
    // The numbers are collected afresh for every redial, and HungUp is cleared because a new call
    // replaces the one that DataWindowHangUp ended.
    phone.PhoneNumbersCollect(window, record);
    record->Tapi.HungUp = 0;
    if (record->NumberCount >= 2 && phone.DialogDialNumber != nullptr) {
        RunTelephoneBox(window, "DATADIALNUMBER", phone.DialogDialNumber, record);
        return;
    }
    // CurrentNumber counts from 1, so number 1 is read from DialNumbers[0]; the two limits keep
    // the index inside the table. With several numbers but no box to offer them in, the current
    // one is dialled from here too.
    if (record->NumberCount >= 1 && record->CurrentNumber >= 1 &&
        record->CurrentNumber <= TelephoneSlotCount) {
        char number[sizeof record->TelnumCopy];
        // Blanks are squeezed out of a copy, so the number in the table keeps its form. A number
        // of blanks alone becomes empty and is not dialled; the last dialled number is then tried
        // below.
        CopyBounded(number, sizeof number, record->DialNumbers[record->CurrentNumber - 1]);
        SqueezeBlanks(number);
        if (number[0] != '\0') {
            CopyBounded(record->TelnumCopy, sizeof record->TelnumCopy, number);
            phone.DialNumber(window, record);
            return;
        }
    }
    if (record->TelnumCopy[0] != '\0')
        phone.DialNumber(window, record);
    else
        ErrorBeep();
}

// A lambda without captures converts to the plain function pointer of CommandAction. The casts to
// void keep the compiler quiet about parameters that a row does not use.
#define DATA_ACTION(body) [](HWND w, DataWindowRecord* r, int c) { (void)w; (void)r; (void)c; body; }

// id, guards, action.
// clang-format off
#define TAVIR_DATA_COMMANDS(X)                                                                                   \
    X(IDM_OPENFILE,        GuardNotDataInput,                DATA_ACTION(OpenFileCommand(w, r)))                 \
    X(IDM_DATAI,           GuardNotDataInput,                DATA_ACTION(InsertCommand(w, r)))                   \
    X(IDM_CSVOUT,          GuardNone,                        DATA_ACTION(CsvCommand(w, r, false)))               \
    X(IDM_CSVIN,           GuardNone,                        DATA_ACTION(CsvCommand(w, r, true)))                \
    X(IDM_DATAS,           GuardNotDataInput,                DATA_ACTION(SortCompactCommand(w, r, NewDataCompress))) \
    X(IDM_DATAC,           GuardNotDataInput,                DATA_ACTION(SortCompactCommand(w, r, NewDataClean))) \
    X(IDM_SAMPBUILD,       GuardNone,                        DATA_ACTION(SampleBuildCommand(w, r)))              \
    X(IDM_EXIT,            GuardNone,                        DATA_ACTION(ExitCommand(w, r)))                     \
    X(IDM_UPLIST,          GuardNotIssue | GuardNeedsData,   DATA_ACTION(MoveAlongList(w, r, false)))            \
    X(IDM_DOWNLIST,        GuardNotIssue | GuardNeedsData,   DATA_ACTION(MoveAlongList(w, r, true)))             \
    X(IDM_SERIALFIRST,     GuardNotIssue | GuardNeedsData | GuardListed, DATA_ACTION(SerialEndOfListCommand(w, r, true))) \
    X(IDM_SERIALLAST,      GuardNotIssue | GuardNeedsData | GuardListed, DATA_ACTION(SerialEndOfListCommand(w, r, false))) \
    X(IDM_SERIALFIND,      GuardNotIssue,                    DATA_ACTION(SerialFindCommand(w, r)))               \
    X(IDM_ADDSERIAL,       GuardNone,                        DATA_ACTION(AddSerialCommand(w, r)))                \
    X(IDME_ADDCAI,         GuardNeedsData,                   DATA_ACTION(AddCaiCommand(w, r)))                   \
    X(IDM_ADDCAPI,         GuardNeedsData,                   DATA_ACTION(AddCapiOrTelephone(w, r, InputTypeCapi))) \
    X(IDM_ADDTEL,          GuardNeedsData,                   DATA_ACTION(AddCapiOrTelephone(w, r, InputTypeTelephone))) \
    X(IDM_UPDATESERIAL,    GuardNotIssue | GuardNeedsData,   DATA_ACTION(UpdateOrVerifyCommand(w, r, ModeUpdate))) \
    X(IDM_VERIFYSERIAL,    GuardNotIssue | GuardNeedsData,   DATA_ACTION(UpdateOrVerifyCommand(w, r, ModeVerify))) \
    X(IDM_CHANGE,          GuardNotIssue | GuardRecordOpen,  DATA_ACTION(ChangeSerialCommand(w, r)))             \
    X(IDM_DELRECORD,       GuardNotIssue | GuardRecordOpen,  DATA_ACTION(DeleteRecordCommand(w, r)))             \
    X(IDM_MOVEUP,          GuardRecordOpen,                  DATA_ACTION(MoveUpCommand(w, r)))                   \
    X(IDM_MOVEDOWN,        GuardNone,                        DATA_ACTION(MoveDownCommand(w, r)))                 \
    X(IDM_MOVEFIRST,       GuardRecordOpen,                  DATA_ACTION(MoveFirstCommand(w, r)))                \
    X(IDM_MOVELAST,        GuardNone,                        DATA_ACTION(MoveLastCommand(w, r)))                 \
    X(IDME_NEXTDO,         GuardRecordOpen,                  DATA_ACTION(NextDoCommand(w, r)))                   \
    X(IDME_ANOTHERSERIAL,  GuardNone,                        DATA_ACTION(AnotherSerial(w, r)))                   \
    X(IDM_ABANDONSERIAL,   GuardNotView,                     EndingCommand)                                      \
    X(IDM_SAVESERIAL,      GuardNotView,                     EndingCommand)                                      \
    X(IDME_ABANDONQUICKLY, GuardNone,                        EndingCommand)                                      \
    X(IDM_EMPTY,           GuardNotView,                     DATA_ACTION(EmptyCommand(w, r)))                    \
    X(IDM_DELALL,          GuardRecordOpen | GuardNotView,   DATA_ACTION(DeleteAllCommand(w, r)))                \
    X(IDM_DELREST,         GuardRecordOpen | GuardNotView,   DATA_ACTION(DeleteRestCommand(w, r)))               \
    X(IDCANCEL,            GuardNone,                        DATA_ACTION(ClearAnswerCommand(w, r)))              \
    X(IDOK,                GuardNone,                        DATA_ACTION(Send(w, IDDE_MOVEDOWN)))                \
    X(IDM_HOME,            GuardRecordOpen | GuardChoiceType, PagingCommand)                                     \
    X(IDM_PAGEUP,          GuardRecordOpen | GuardChoiceType, PagingCommand)                                     \
    X(IDM_PAGEDOWN,        GuardRecordOpen | GuardChoiceType, PagingCommand)                                     \
    X(IDM_END,             GuardRecordOpen | GuardChoiceType, PagingCommand)                                     \
    X(IDM_SELECTALL,       GuardNone,                        DATA_ACTION(SelectAllResponses(w, r)))              \
    X(IDM_LISTWHOLE,       GuardNotDataInput,                DATA_ACTION(ListWholeCommand(w, r)))                \
    X(IDM_MAKELIST,        GuardNotDataInput,                DATA_ACTION(MakeListCommand(w, r)))                 \
    X(IDM_OFFLIST,         GuardNotDataInput,                DATA_ACTION(RemoveFromListCommand(w, r)))           \
    X(IDM_OUTPUTLIST,      GuardNotDataInput,                DATA_ACTION(OutputListCommand(w, r)))               \
    X(IDM_DELETELIST,      GuardNotDataInput,                DATA_ACTION(DeleteListCommand(w, r)))               \
    X(IDM_VIEWSERIALLIST,  GuardNeedsData,                   DATA_ACTION(ListRecordsCommand(w, r, 1)))           \
    X(IDM_VIEWSERIALALL,   GuardNeedsData,                   DATA_ACTION(ListRecordsCommand(w, r, 2)))           \
    X(IDM_VIEWSERIAL,      GuardNone,                        DATA_ACTION(if (!DataTypingGuard(r)) ListRecords(w, r, 0))) \
    X(IDM_DTVSL,           GuardNeedsData,                   DATA_ACTION(ListSerialIndex(w, r)))                 \
    X(IDM_DTVSM,           GuardNotIssue | GuardNeedsData,   DATA_ACTION(ListSerialGaps(w, r)))                  \
    X(IDM_VIEWOPTIONS,     GuardNone,                        DATA_ACTION(ViewOptionsCommand(w, r)))                 \
    X(IDM_PDVG,            GuardNone,                        DATA_ACTION(ViewProjectSettings(TheGlobal)))        \
    X(IDM_PDVS,            GuardNone,                        DATA_ACTION(SingleEntryCommand(w)))                 \
    X(IDM_PDVA,            GuardNone,                        DATA_ACTION(ViewEntriesDetail(-1, nullptr)))        \
    X(IDM_PDVL,            GuardNone,                        DATA_ACTION(ViewEntriesSummary(w, 0)))              \
    X(IDM_OPPRS,           GuardNone,                        DATA_ACTION(ChooseProgramOrFolder(w, c)))           \
    X(IDM_OPVIEW,          GuardNone,                        DATA_ACTION(ChooseProgramOrFolder(w, c)))           \
    X(IDM_OPEDIT,          GuardNone,                        DATA_ACTION(ChooseProgramOrFolder(w, c)))           \
    X(IDM_OPSTYL,          GuardNone,                        DATA_ACTION(PrintStyleDialog(w)))                   \
    X(IDM_STARTUPDIR,      GuardNone,                        DATA_ACTION(ProjectsFolderCommand(w)))              \
    X(IDM_HELPMENU,        GuardNone,                        DATA_ACTION(HelpCommand(w, true)))                  \
    X(IDM_HELPINPUT,       GuardNone,                        DATA_ACTION(HelpCommand(w, false)))                 \
    X(IDM_HELP,            GuardNone,                        DATA_ACTION(HelpCommand(w, false)))                 \
    X(IDM_ABOUT,           GuardNone,                        DATA_ACTION(AboutCommand(w)))                       \
    X(IDM_TESTPAPER,       GuardNone,                        DATA_ACTION(TestPaperCommand(w, r)))                \
    X(IDM_TESTCAPI,        GuardNeedsData,                   DATA_ACTION(TestCaiKindCommand(w, r, InputTypeCapi))) \
    X(IDM_TESTTEL,         GuardNeedsData,                   DATA_ACTION(TestCaiKindCommand(w, r, InputTypeTelephone))) \
    X(IDME_TESTCAI,        GuardNone,                        DATA_ACTION(TestCaiCommand(w, r)))                  \
    X(IDM_DATASCAN,        GuardNone,                        DATA_ACTION(DataScanCommand(w, r)))                 \
    X(IDDE_HOME,           GuardNone,                        DATA_ACTION(FocusAndSend(w, IDM_HOME)))             \
    X(IDDE_PAGEUP,         GuardNone,                        DATA_ACTION(FocusAndSend(w, IDM_PAGEUP)))           \
    X(IDDE_PAGEDOWN,       GuardNone,                        DATA_ACTION(FocusAndSend(w, IDM_PAGEDOWN)))         \
    X(IDDE_END,            GuardNone,                        DATA_ACTION(FocusAndSend(w, IDM_END)))              \
    X(IDDE_EMPTY,          GuardNone,                        DATA_ACTION(FocusAndSend(w, IDM_EMPTY)))            \
    X(IDDE_MOVEUP,         GuardNone,                        DATA_ACTION(FocusAndSend(w, IDM_MOVEUP)))           \
    X(IDDE_MOVEDOWN,       GuardNone,                        DATA_ACTION(FocusAndSend(w, IDM_MOVEDOWN)))         \
    X(IDDE_MOVELAST,       GuardNone,                        DATA_ACTION(FocusAndSend(w, IDM_MOVELAST)))         \
    X(IDDE_PICTURE,        GuardNone,                        DATA_ACTION(Send(w, IDME_NEXTDO)))                  \
    X(IDDE_NUMBERCLEAR,    GuardNone,                        DATA_ACTION(NumberClearCommand(r)))                 \
    X(IDDE_MAINHANGUP,     GuardNone,                        DATA_ACTION(DataWindowHangUp(w, r)))                \
    X(IDDE_MAINREDIAL,     GuardNone,                        DATA_ACTION(RedialCommand(w, r)))                   \
    X(IDR_VIEWOPTIONS,     GuardNone,                        DATA_ACTION(Send(w, IDM_VIEWOPTIONS)))              \
    X(IDR_SAVESERIAL,      GuardNone,                        DATA_ACTION(Send(w, IDM_SAVESERIAL)))               \
    X(IDR_DOWNLIST,        GuardNone,                        DATA_ACTION(Send(w, IDM_DOWNLIST)))                 \
    X(IDR_UPLIST,          GuardNone,                        DATA_ACTION(Send(w, IDM_UPLIST)))                   \
    X(IDR_HELPMENU,        GuardNone,                        DATA_ACTION(Send(w, IDM_HELPMENU)))                 \
    X(IDR_HELPINPUT,       GuardNone,                        DATA_ACTION(Send(w, IDM_HELPINPUT)))                \
    X(IDR_ADDSERIAL,       GuardNone,                        DATA_ACTION(DataPost(w, r->CapiLayout ? IDME_ADDCAI : IDM_ADDSERIAL))) \
    X(IDR_ABANDONSERIAL,   GuardNone,                        DATA_ACTION(Send(w, IDM_ABANDONSERIAL)))            \
    X(IDR_UPDATESERIAL,    GuardNone,                        DATA_ACTION(Send(w, IDM_UPDATESERIAL)))             \
    X(IDR_VERIFYSERIAL,    GuardNone,                        DATA_ACTION(Send(w, IDM_VERIFYSERIAL)))             \
    X(IDR_MOVELAST,        GuardNone,                        DATA_ACTION(Send(w, IDM_MOVELAST)))                 \
    X(IDR_MOVEUP,          GuardNone,                        DATA_ACTION(Send(w, IDM_MOVEUP)))                   \
    X(IDR_MOVEDOWN,        GuardNone,                        DATA_ACTION(Send(w, IDM_MOVEDOWN)))
// clang-format on

struct CommandRow {
    int Id;
    unsigned Guards;
    // The command number is passed on as the third argument. That lets EndingCommand and
    // PagingCommand serve several rows and tell them apart.
    CommandAction Action;
};

#define TAVIR_COMMAND_ROW(id, guards, action) {id, guards, action},
// The macro list is expanded once, here. A command added to it is known to the dispatch and to the
// greying of the menu at the same time.
const CommandRow Commands[] = {TAVIR_DATA_COMMANDS(TAVIR_COMMAND_ROW)};
#undef TAVIR_COMMAND_ROW

// The first row with the number wins, so an id entered twice would never reach its second row.
// Null means the table does not know the command, as with the digits of the number pad.
const CommandRow* RowOf(int command) {
    for (const CommandRow& row : Commands)
        if (row.Id == command)
            return &row;
    return nullptr;
}

// While the start box is up the interview flow is choosing the next record
// and the window has none: only the commands that look and help are taken
// then.  A second start box over the first, or a data file closed or
// rewritten under it, would end the flow twice or leave it reading files
// that are gone.
bool TakenWhileStartBoxUp(int command) {
    switch (command) {
    case IDM_VIEWSERIAL:
    case IDM_DTVSL:
    case IDM_DTVSM:
    case IDM_VIEWOPTIONS:
    case IDM_PDVG:
    case IDM_PDVS:
    case IDM_PDVA:
    case IDM_PDVL:
    case IDM_OPPRS:
    case IDM_OPVIEW:
    case IDM_OPEDIT:
    case IDM_OPSTYL:
    case IDM_STARTUPDIR:
    case IDM_HELPMENU:
    case IDM_HELPINPUT:
    case IDM_HELP:
    case IDM_ABOUT:
    case IDM_DATASCAN:
        return true;
    // A command is refused unless it is listed above, so a new one stays barred while the start
    // box is up until someone has decided that it cannot disturb the flow.
    default:
        return false;
    }
}

// The refusals that do not depend on the record being left are made before
// it is left: a refused command leaves the record on screen as it was, its
// answers kept and nothing written.
bool RefusedBeforeLeaving(HWND window, DataWindowRecord* record, int command) {
    // The handle is checked with IsWindow as well, so one left over from a start box already
    // closed does not block the commands.
    if (!TakenWhileStartBoxUp(command) && record->Link.hwndStartBox != nullptr &&
        IsWindow(record->Link.hwndStartBox)) {
        ErrorBeep();
        return true;
    }
    // Here false means not refused. Both pairs give a message of their own; any other command
    // passes without one.
    switch (command) {
    case IDM_UPDATESERIAL:
    case IDM_VERIFYSERIAL:
        if (record->SerialCount > 0)
            return false;
        ShowMessage(window, MsgNoRecordsYet, MB_OK | MB_ICONINFORMATION);
        return true;
    case IDM_VIEWSERIALLIST:
    case IDM_VIEWSERIALALL:
        if (record->ViewMode)
            return false;
        ShowMessage(window, MsgListOnlyInView, MB_OK | MB_ICONINFORMATION);
        return true;
    default:
        return false;
    }
}

// The guards that need no question to the operator: false when the command
// does nothing now.
bool GuardsPass(const DataWindowRecord* record, unsigned guards, bool dataInput) {
    if ((guards & GuardNotDataInput) && dataInput)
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

// The data window's menu, written once: popups and their items in menu
// order, each item with its text in DATAMENU and in INPUTMENU (null: the
// item is left out of that menu).
// clang-format off
#define TAVIR_DATA_MENU(POPUP, ITEM, SEPARATOR)                                                                   \
    POPUP("&File")                                                                                                \
    ITEM(IDM_OPENFILE,       "&Open data file...",                               "&Open data file...")            \
    ITEM(IDM_DATAI,          "&Insert from another file...",                     "&Insert from another file...")  \
    SEPARATOR()                                                                                                   \
    ITEM(IDM_CSVOUT,         "&Export portable CSV file...",                     "&Export portable CSV file...")  \
    ITEM(IDM_CSVIN,          "&Update from CSV file",                            "&Update from CSV file")         \
    SEPARATOR()                                                                                                   \
    ITEM(IDM_DATAS,          "&Sort and compact...",                             "&Sort and compact...")          \
    ITEM(IDM_DATAC,          "&Clean, sort and compact...",                      "&Clean, sort and compact...")   \
    ITEM(IDM_SAMPBUILD,      "&Build sample index file",                         "&Build sample file")            \
    SEPARATOR()                                                                                                   \
    ITEM(IDM_TESTPAPER,      "&Paper input test",                                "&Paper input test")             \
    ITEM(IDM_TESTCAPI,       "&CAPI input test",                                 "&CAPI input test")              \
    ITEM(IDM_TESTTEL,        "&Telephone input test",                            "&Telephone input test")         \
    SEPARATOR()                                                                                                   \
    ITEM(IDM_EXIT,           "E&xit data",                                       "E&xit ")                        \
    POPUP("&Questionnaire")                                                                                       \
    ITEM(IDM_UPLIST,         "&Up to previous questionnaire in file or list\tF7", "&Up to previous questionnaire in file\tF7") \
    ITEM(IDM_DOWNLIST,       "&Down to next questionnaire in file or list\tF6",   "&Down to next questionnaire in file\tF6")   \
    ITEM(IDM_SERIALFIRST,    "Questionnaire at &top of file or list\tCtrl+F7",    "Questionnaire at &top of file\tCtrl+F7")    \
    ITEM(IDM_SERIALLAST,     "Questionnaire at &bottom of file or list\tCtrl+F6", "Questionnaire at &bottom of file\tCtrl+F6") \
    ITEM(IDM_SERIALFIND,     "&Find questionnaire...\tF8",                       "&Find questionnaire...\tF8")    \
    SEPARATOR()                                                                                                   \
    ITEM(IDM_ADDSERIAL,      "&Add new paper questionnaire...",                  "&Add new paper questionnaire...") \
    ITEM(IDM_ADDCAPI,        "Add new CAPI questionnaire...",                    "Add new CAPI questionnaire...")  \
    ITEM(IDM_ADDTEL,         "Add new Telephone questionnaire...",               "Add new Telephone questionnaire...") \
    ITEM(IDM_UPDATESERIAL,   "&Update questionnaire...",                         "&Update questionnaire...")      \
    ITEM(IDM_VERIFYSERIAL,   "&Verify questionnaire...",                         "&Verify questionnaire...")      \
    SEPARATOR()                                                                                                   \
    ITEM(IDM_CHANGE,         "&Change serial on questionnaire...",               "&Change serial on questionnaire...") \
    ITEM(IDM_DELRECORD,      "&Delete questionnaire...",                         "&Delete questionnaire...")      \
    SEPARATOR()                                                                                                   \
    ITEM(IDM_ABANDONSERIAL,  "&Abandon questionnaire\tF11",                      "&Abandon questionnaire\tF11")   \
    ITEM(IDM_SAVESERIAL,     "&Save changes to questionnaire\tF12",              "&Save changes to questionnare \tF12") \
    POPUP("&Entry")                                                                                               \
    ITEM(IDM_MOVEUP,         "&Up to previous answered question\tUp",            "&Up to previous answered question\tUp") \
    ITEM(IDM_MOVEDOWN,       "&Down to next answered question\tDn, Enter",       "&Down to next answered question\tDn, Enter") \
    ITEM(IDM_MOVEFIRST,      "&First question\tCtrl+Up",                         "&First question\tCtrl+Up")      \
    ITEM(IDM_MOVELAST,       "&Next question which needs an answer\tCtrl+Dn",    "&Next question which needs an answer\tCtrl+Dn") \
    SEPARATOR()                                                                                                   \
    ITEM(IDM_EMPTY,          "&Empty, no responses\tF5",                         "&Empty, no responses\tF5")      \
    ITEM(IDM_DELALL,         "Delete responses, &All questions",                 "Delete responses, &All questions") \
    ITEM(IDM_DELREST,        "Delete responses, &Rest of the questions",         "Delete responses, &Rest of the questions") \
    SEPARATOR()                                                                                                   \
    ITEM(IDM_PAGEUP,         "&Previous block of responses\tPg Up",              "&Previous block of responses\tPg Up") \
    ITEM(IDM_PAGEDOWN,       "&Next block of responses\tPg Dn",                  "&Next block of responses\tPg Dn") \
    ITEM(IDM_HOME,           "&First block of responses\tHome",                  "&First block of responses\tHome") \
    ITEM(IDM_END,            "&Last block of responses\tEnd",                    "&Last block of responses\tEnd")  \
    POPUP("&List")                                                                                                \
    ITEM(IDM_LISTWHOLE,      "&Whole file as serial list",                       "&Whole file as serial list")    \
    ITEM(IDM_MAKELIST,       "&Make new serial list...",                         "&Make new serial list...")      \
    ITEM(IDM_OFFLIST,        "&Remove a questionnaire from the list...",         "&Remove a questionnaire from the list...") \
    ITEM(IDM_OUTPUTLIST,     "&Output questionnaires in list to another file...", "&Output questionnaires in list to another file...") \
    ITEM(IDM_DELETELIST,     "&Delete all questionnaires in serial list...",     "&Delete all questionnaires in serial list...") \
    POPUP("&View")                                                                                                \
    ITEM(IDM_VIEWSERIAL,     "&Serial contents\tF10",                            "&Serial contents\tF10")         \
    ITEM(IDM_VIEWSERIALLIST, "&View contents of questionnaires in list",         "&View contents of questionnaires in list") \
    ITEM(IDM_VIEWSERIALALL,  "&All serial contents",                             "&All serial contents")          \
    SEPARATOR()                                                                                                   \
    ITEM(IDM_DTVSL,          "&List serial numbers",                             "&List serial numbers")          \
    ITEM(IDM_DTVSM,          "&Missing serial numbers",                          "&Missing serial numbers")       \
    SEPARATOR()                                                                                                   \
    ITEM(IDM_PDVG,           "Global project",                                   "Global project")                \
    ITEM(IDM_PDVS,           "Single entry...",                                  "Single entry...")               \
    ITEM(IDM_PDVA,           "All entries",                                      "All entries")                   \
    ITEM(IDM_PDVL,           "List of entries",                                  "List of entries")               \
    POPUP("&Options")                                                                                             \
    ITEM(IDM_VIEWOPTIONS,    "&Options.... \tF9",                                "&Options.... \tF9")             \
    SEPARATOR()                                                                                                   \
    ITEM(IDM_OPPRS,          "&Print style directory...",                        "&Print style directory...")     \
    ITEM(IDM_OPVIEW,         "Program for &View...",                             "Program for &View...")          \
    ITEM(IDM_OPEDIT,         "Program for &Edit...",                             "Program for &Edit...")          \
    ITEM(IDM_OPSTYL,         "Print &Styles...",                                 "Print &Styles...")              \
    ITEM(IDM_STARTUPDIR,     nullptr,                                            "Projects &folder...")           \
    POPUP("&Help")                                                                                                \
    ITEM(IDM_HELPMENU,       "&Contents...",                                     "&Contents...")                  \
    ITEM(IDM_HELPINPUT,      "About this &window...\tF1",                        "About this &window...\tF1")     \
    ITEM(IDM_ABOUT,          "&About this version...",                           "&About this version...")
// clang-format on
} // namespace

// Works out the new top row from the row heights alone, for rows of any height. The scans add up
// heights until the area is filled and then step back a few rows, so that some rows stay in sight
// as a link between two pages.
int ResponseTopAfter(int command, int top, int area, const std::vector<int>& heights) {
    const int rows = static_cast<int>(heights.size());
    if (rows <= 0)
        return 0;
    // Rows outside the list count as height 0, so a top index out of range cannot read past the
    // vector.
    const auto h = [&](int i) { return i >= 0 && i < rows ? heights[static_cast<size_t>(i)] : 0; };
    int result = 0;
    switch (command) {
    case IDM_PAGEUP: {
        // With ten rows of 20, an area of 100 and top 7, rows 7 down to 3 add up to 100, so i is 3
        // and the new top is the smaller of 5 and 6, which is 5. The limit top - 1 makes sure the
        // list moves. If the rows above do not fill the area, it goes to row 0.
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
        // With the same ten rows and top 2, rows 2 to 6 fill the area, so the new top is the
        // larger of 4 and 3, which is 4. If the rest does not fill the area the result is the last
        // row, and LB_SETTOPINDEX stops at the furthest position the list can scroll to.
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
        // Counted from the bottom: with the same rows, 9 down to 5 fill the area and the top
        // becomes 8. A list shorter than the area stays at row 0.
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
    // The steps can leave the range when rows are tall. With three rows of 150 and an area of 100,
    // End gives 2 + 3 = 5, which is cut to 2, and Page Up from row 0 gives -1, which is cut to 0.
    return std::clamp(result, 0, rows - 1);
}

void DataWindowHangUp(HWND window, DataWindowRecord* record) {
    TelephoneServices& phone = Telephone();
    // One of three ways is taken: the dialler link in DiallerMode 2, PdsHangup for another dialler
    // mode, and TapiCall without a dialler. If the service for that way is missing nothing is
    // called, yet the state below is still reset.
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
    // Terminating the interview after this offers every failure code.
    record->Tapi.HungUp = 1;
    if (HWND pane = record->hwndStatus[PaneDial]) {
        // UpdateWindow has the pane painted at once, so the operator sees the end of the call
        // without waiting for the queue to run empty.
        InvalidateRect(pane, nullptr, TRUE);
        UpdateWindow(pane);
    }
}

// The test behind the grey menu items: it shows no message and changes nothing, so it can be asked
// at any time. It adds the data file, the view mode and the list to what GuardsPass covers; test
// mode stands in for a data file. An unknown command is not allowed.
bool DataCommandAllowedIn(const DataWindowRecord* record, int command, bool dataInputEdition) {
    const CommandRow* row = RowOf(command);
    if (row == nullptr || !GuardsPass(record, row->Guards, dataInputEdition))
        return false;
    if ((row->Guards & GuardNeedsData) && !record->DataFileOpen && !record->TestMode)
        return false;
    if ((row->Guards & GuardNotView) && record->ViewMode)
        return false;
    return !(row->Guards & GuardListed) || record->ListCount > 0;
}

bool DataCommandAllowed(const DataWindowRecord* record, int command) {
    return DataCommandAllowedIn(record, command, IsDataInputEdition());
}

HMENU DataMenuCreate(bool inputMenu) {
    // The caller owns the returned bar until it is set on a window. The popups hang on the bar and
    // are destroyed with it.
    HMENU bar = CreateMenu();
    HMENU popup = nullptr;
// Each POPUP replaces the popup variable, and the items and separators after it go into that one.
// The order in TAVIR_DATA_MENU is therefore the structure of the menu, and the list has to begin
// with a POPUP.
#define TAVIR_MENU_POPUP(text)                                                                     \
    popup = CreatePopupMenu();                                                                     \
    AppendMenuA(bar, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popup), text);
// The text is chosen for the menu wanted, and a null text leaves the item out: IDM_STARTUPDIR has
// none for the data menu, so "Projects &folder..." appears in the input menu alone.
#define TAVIR_MENU_ITEM(id, dataText, inputText)                                                   \
    if (const char* text = inputMenu ? (inputText) : (dataText))                                   \
        AppendMenuA(popup, MF_STRING, static_cast<UINT_PTR>(id), text);
#define TAVIR_MENU_SEPARATOR() AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
    TAVIR_DATA_MENU(TAVIR_MENU_POPUP, TAVIR_MENU_ITEM, TAVIR_MENU_SEPARATOR)
#undef TAVIR_MENU_POPUP
#undef TAVIR_MENU_ITEM
#undef TAVIR_MENU_SEPARATOR
    return bar;
}

void DataMenuGrey(HMENU menu, const DataWindowRecord* record) {
    if (menu == nullptr)
        return;
    const bool dataInput = IsDataInputEdition();
    // The loop runs over the command table and not over the menu. For ids that are not in the menu
    // EnableMenuItem finds nothing and changes nothing, so button and toolbar commands do no harm
    // here.
    for (const CommandRow& row : Commands)
        EnableMenuItem(menu, static_cast<UINT>(row.Id),
                       MF_BYCOMMAND | (DataCommandAllowedIn(record, row.Id, dataInput) ? MF_ENABLED
                                                                                          : MF_GRAYED));
}

// The way in for a command number. The checks go from silent ones to those that speak: unknown
// commands and failed guards do nothing, then come the message about the data file and the
// refusals of RefusedBeforeLeaving, and the action runs last.
void DataWindowJobCommand(HWND window, DataWindowRecord* record, int command) {
    // The digits and the point are taken before the lookup because they have no rows in the table,
    // where they would be dropped as unknown.
    if (command >= IDDE_NUMBER0 && command <= IDDE_NUMBER0 + 9) {
        NumberPadCommand(window, record, command);
        return;
    }
    if (command == IDDE_NUMBERDOT) {
        NumberPadCommand(window, record, command);
        return;
    }
    // GuardNotView and GuardListed are not tested on this way. The actions see to those cases
    // themselves: EndingCommand beeps in view mode, and SerialEndOfListCommand returns when the
    // list is empty.
    const CommandRow* row = RowOf(command);
    if (row == nullptr || !GuardsPass(record, row->Guards, IsDataInputEdition()))
        return;
    // Asked after the silent guards, so the message comes up just for a command that could
    // otherwise run at this moment.
    if ((row->Guards & GuardNeedsData) && !record->DataFileOpen) {
        ShowMessage(window, MsgNeedDataFile, MB_OK | MB_ICONWARNING);
        return;
    }
    if (RefusedBeforeLeaving(window, record, command))
        return;
    row->Action(window, record, command);
}
