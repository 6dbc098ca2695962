// The data window's commands on the data file as a whole and on the list of
// records: opening, inserting, sorting, CSV, moving along and changing the
// list, deleting records, listings, views of the project, tests and help.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ArchiveCopy.h"
#include "core/Edition.h"
#include "core/FileDialogs.h"
#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/HelpLink.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/Placeholders.h"
#include "core/Settings.h"
#include "core/Splash.h"
#include "core/TextHelpers.h"
#include "dataentry/AnswerTexts.h"
#include "dataentry/DataCommandSteps.h"
#include "dataentry/DataFileInsert.h"
#include "dataentry/DataFiles.h"
#include "dataentry/DataWindow.h"
#include "dataentry/DataWindowControls.h"
#include "dataentry/EntryDisplay.h"
#include "dataentry/PresentationOrder.h"
#include "dataentry/ProgressBox.h"
#include "dataentry/RecordFile.h"
#include "dataentry/RecordFlow.h"
#include "dataentry/RecordImage.h"
#include "dataentry/RecordListings.h"
#include "dataentry/RecordLocks.h"
#include "dataentry/SerialDialogs.h"
#include "dataentry/SerialIndex.h"
#include "dataentry/TelephoneServices.h"
#include "project/MemoryBlock.h"
#include "project/SelectEntryBox.h"
#include "resources/Zrpa.h"
#include "view/Listings.h"
#include "view/ViewFiles.h"

namespace {
constexpr int InsertNamesSize = 5000;
constexpr DWORD HelpWindowContext = 4005;

void SerialText(const DataWindowRecord* record, char* text, size_t size) {
    std::snprintf(text, size, "Serial number %lld",
                  static_cast<long long>(record->CurrentRecord.Serial));
}

// Yes, No, Cancel with a "do not ask again" flag: false for Cancel; No
// sets the flag.  The three-way questions carry no icon, so that a host's
// reply callback, which reads the box type modulo ten, sees Yes/No/Cancel.
bool AskUnlessSuppressed(HWND window, int* suppressed, unsigned message, const char* text) {
    if (*suppressed)
        return true;
    const int answer = text != nullptr ? ShowMessageText(window, message, text, MB_YESNOCANCEL)
                                       : ShowMessage(window, message, MB_YESNOCANCEL);
    if (answer == IDCANCEL)
        return false;
    if (answer == IDNO)
        *suppressed = 1;
    return true;
}

// Mode 5, then the first listed record opened.
void ViewFirstListed(HWND window, DataWindowRecord* record) {
    SetDataMode(record, ModeView);
    DataOpenListed(window, record, 1);
}

void RelayOut(HWND window, DataWindowRecord* record) {
    LayoutStatusBar(window, record);
    LayoutDataWindow(window, record);
    ShowRecordStatus(window, record);
}

// The record made current by the list commands opened afresh in the mode
// to restore.
void OpenInMode(HWND window, DataWindowRecord* record, int mode) {
    SetDataMode(record, mode);
    ResetRecordState(window, record);
    OpenCurrentRecord(window, record);
}

// The window as a command found it, kept before the record is ended.
struct WindowKept {
    int Mode;
    bool Open;
    bool Changed;
};

WindowKept KeepWindow(const DataWindowRecord* record) {
    return {record->Mode, record->RecordOpen != 0, record->RecordChanged != 0};
}

// A command that ended the record and then stopped (the operator cancelled
// it, or a lock could not be had) gives the window back in the mode it
// had.  A stored record that was not changed is still in hand and is shown
// again as it was (another station may hold it now, so it is not read
// again); one whose change was saved or dropped is read afresh.  In input
// or test the window goes on to the next record, as after any save.
void TakeUpMode(HWND window, DataWindowRecord* record, const WindowKept& kept) {
    const bool stored = kept.Mode == ModeView || kept.Mode == ModeUpdate || kept.Mode == ModeVerify;
    if (stored && kept.Open && !kept.Changed) {
        SetDataMode(record, kept.Mode);
        record->RecordOpen = 1;
        ShowRecordStatus(window, record);
        DataShowAgain(window, record);
        return;
    }
    if (stored && kept.Open && record->CurrentRecord.Serial > 0) {
        OpenInMode(window, record, kept.Mode);
        return;
    }
    SetDataMode(record, kept.Mode);
    ShowRecordStatus(window, record);
    if (kept.Open && (kept.Mode == ModeInput || kept.Mode == ModeTest))
        DataPost(window, IDME_ANOTHERSERIAL);
}

// After a command that ended the record and opened none: a record saved in
// input mode is followed by the next one, as the end of a record is.
void GoOnAfterSave(HWND window, DataWindowRecord* record, bool wasOpen) {
    if (wasOpen && !record->RecordOpen && (record->InputMode || record->TestMode))
        DataPost(window, IDME_ANOTHERSERIAL);
}

// The list is empty: the record goes and the serial dialog offers another.
bool ListEmptied(HWND window, DataWindowRecord* record) {
    ClearRecordValues(window, record);
    record->RecordOpen = 0;
    ShowEntry(window, record, 0);
    ShowRecordStatus(window, record);
    TelephoneServices& phone = Telephone();
    return phone.InterviewNext != nullptr && phone.InterviewNext(window, record) == 0;
}
} // namespace

int NextListedElement(const SerialElement* elements, int count, int from, int step) {
    for (int i = from + step; i >= 0 && i < count; i += step)
        if (elements[i].OnList == 1)
            return i;
    return -1;
}

int ExitDataQuestion(const char* path) {
    const size_t n = std::strlen(path);
    if (n > 11 && std::strncmp(path + n - 11, "Partial.", 8) == 0)
        return MsgCompactPartial;
    if (n >= 10 && std::strncmp(path + n - 10, "Sample.", 7) == 0)
        return MsgBuildSampleIndex;
    return 0;
}

// ---- The data file ------------------------------------------------------------------

void OpenFileCommand(HWND window, DataWindowRecord* record) {
    if (!DataEndRecord(window, record, 0))
        return;
    SetDataMode(record, ModeNone);
    if (record->DataFileOpen) {
        SerialIndexClear(window, record);
        CloseDataFiles(window, record, 0);
        DataTitleTag(window, record);
        ShowRecordStatus(window, record);
        ShowEntry(window, record, 0);
    }
    const int numbers = DataOperatorNumbers(window, record);
    if (numbers == -1) {
        DestroyWindow(window);
        return;
    }
    if (numbers != 0)
        return;
    OpenDataFile(window, record);
    DataTitleTag(window, record);
    RelayOut(window, record);
    DataPost(window, IDM_DATASCAN);
}

void DataScanCommand(HWND window, DataWindowRecord* record) {
    if (record->ReportPath[0] != '\0')
        ShowDataFile(window, record->ReportPath);
}

void InsertCommand(HWND window, DataWindowRecord* record) {
    // The question comes before the record is left: No leaves the record
    // on screen as it is.
    if (!record->NoInsertWarning && ShowMessageText(window, MsgInsertConfirm, record->DataPath,
                                                    MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    const WindowKept kept = KeepWindow(record);
    if (!DataEndRecord(window, record))
        return;
    record->NoInsertWarning = 1;
    SetDataMode(record, ModeNone);
    std::vector<char> names(InsertNamesSize + 2, '\0');
    const std::vector<std::string> files =
        DataFilesOpenDialog(window, TheGlobal->ProjectFolder, record->DataPath, names.data(),
                            static_cast<int>(names.size())) > 0
            ? FileDialogListPaths(names.data())
            : std::vector<std::string>();
    if (files.empty()) {
        TakeUpMode(window, record, kept);
        return;
    }
    const bool several = files.size() > 1;
    if (several) {
        char path[PathBufferSize] = "";
        record->hReportFile = ViewFileCreate(window, TheGlobal->ProjectFolder, 1, path);
        if (!FileHandleOpen(record->hReportFile))
            return;
        CopyBounded(record->ReportPath, sizeof record->ReportPath, path);
    }
    record->BulkUpdate = 1;
    for (const std::string& file : files) {
        CopyBounded(record->InsertPath, sizeof record->InsertPath, file.c_str());
        if (!several)
            record->ReportPath[0] = '\0';
        if (InsertDataFile(window, record, InsertScanPass) < 0)
            continue;
        record->RenumberDuplicates = 0;
        if (record->InsertDuplicates > 0) {
            const std::string text =
                std::to_string(record->InsertDuplicates) + " duplicates in " + record->InsertPath;
            const int answer =
                ShowMessageText(window, MsgInsertDuplicates, text.c_str(), MB_YESNOCANCEL);
            if (answer == IDCANCEL) {
                if (!several && record->ReportPath[0] != '\0') {
                    ShowDataFile(window, record->ReportPath);
                    record->ReportPath[0] = '\0';
                }
                continue;
            }
            if (answer == IDYES)
                record->RenumberDuplicates = 1;
        }
        if (!several && record->ReportPath[0] != '\0') {
            DeleteFileA(record->ReportPath);
            record->ReportPath[0] = '\0';
        }
        InsertDataFile(window, record, InsertCopyPass);
    }
    record->BulkUpdate = 0;
    if (several && FileHandleOpen(record->hReportFile)) {
        FileFlush(record->hReportFile);
        FileClose(&record->hReportFile);
        record->hReportFile = INVALID_HANDLE_VALUE;
    }
    if (record->ReportPath[0] != '\0')
        ShowDataFile(window, record->ReportPath);
    ViewFirstListed(window, record);
    ShowRecordStatus(window, record);
}

// CSV out (258) and in (185): the work itself belongs to the editions that
// have it.
void CsvCommand(HWND window, DataWindowRecord* record, bool in) {
    const WindowKept kept = KeepWindow(record);
    if (!DataEndRecord(window, record))
        return;
    if (in) {
        if (ShowMessageText(window, MsgCsvUpdateArchive, record->DataPath,
                            MB_YESNO | MB_ICONQUESTION) == IDYES &&
            CopyToArchive(window, record->DataPath, nullptr, 0, record->hDataFile) != 0) {
            TakeUpMode(window, record, kept);
            return;
        }
        DataUpdateFromCsv(window, record);
    }
    SetDataMode(record, ModeUpdate);
    DataHandover(0, record);
    ViewFirstListed(window, record);
}

// Sort and compact (kind 0) or clean, sort and compact (kind 1): the new
// file replaces the data file, which is opened and scanned again.
void SortCompactCommand(HWND window, DataWindowRecord* record, int kind) {
    const WindowKept kept = KeepWindow(record);
    if (!DataEndRecord(window, record))
        return;
    SetDataMode(record, ModeSaving);
    if (WriteNewDataFile(window, record, kind) == 0) {
        SerialIndexClear(window, record);
        record->DataFileOpen = 0;
        SetDataMode(record, ModeNone);
        DataTitleTag(window, record);
        ShowRecordStatus(window, record);
        ShowEntry(window, record, 0);
        if (OpenDataFiles(window, record) != 0)
            return;
        record->ReportPath[0] = '\0';
        TelephoneServices& phone = Telephone();
        if (phone.SerialScanMain == nullptr || phone.SerialScanMain(window, record, 1) < 0) {
            SerialIndexClear(window, record);
            CloseDataFiles(window, record, 0);
            return;
        }
    } else if (!record->DataFileOpen) {
        // The failed write left the data files closed: no record of the
        // index can be read now.
        SerialIndexClear(window, record);
        ShowEntry(window, record, 0);
    }
    DataTitleTag(window, record);
    if (record->SerialCount > 0)
        ViewFirstListed(window, record);
    else if (record->Mode == ModeSaving)
        // Nothing was written (cancelled, or refused) and there is no record
        // to view: the window is given back as it was.
        TakeUpMode(window, record,
                   record->DataFileOpen ? kept : WindowKept{ModeNone, false, false});
    RelayOut(window, record);
    SetFocus(window);
    DataPost(window, IDM_DATASCAN);
}

void SampleBuildCommand(HWND window, DataWindowRecord* record) {
    const bool wasOpen = record->RecordOpen != 0;
    if (!DataEndRecord(window, record))
        return;
    SampleBuild(window, record);
    GoOnAfterSave(window, record, wasOpen);
}

// The questions of the exit after records were written: compacting a
// partial file or building a sample index.  True when the window stays.
bool ExitQuestions(HWND window, DataWindowRecord* record) {
    if (!record->DataWritten)
        return false;
    const int question = ExitDataQuestion(record->DataPath);
    if (question == MsgCompactPartial) {
        if (ShowMessageText(window, MsgCompactPartial, record->DataPath,
                            MB_YESNO | MB_ICONQUESTION) != IDYES)
            return false;
        record->DataWritten = 0;
        SortCompactCommand(window, record, NewDataCompress);
        return true;
    }
    if (question != MsgBuildSampleIndex)
        return false;
    if (TheState->Control.BriselAdvice[0] != '\0') {
        // An enciphered sample is rebuilt by the design program only.
        HostMessageBox(window, TheState->Control.BriselAdvice, record->DataPath,
                       MB_OK | MB_ICONINFORMATION);
        return false;
    }
    if (ShowMessageText(window, MsgBuildSampleIndex, record->DataPath,
                        MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    record->DataWritten = 0;
    SampleBuildCommand(window, record);
    return true;
}

// ---- The list of records ------------------------------------------------------------

// F6 and F7: the next or previous listed record.
void MoveAlongList(HWND window, DataWindowRecord* record, bool forward) {
    if (!DataLeaveRecord(window, record))
        return;
    const int mode = DataListMode(record);
    SetDataMode(record, ModeNone);
    int found = -1;
    {
        BlockLock<SerialElement> elements(record->hglbSerialMain);
        if (elements)
            found = NextListedElement(elements.Get(), record->SerialCount, record->CurrentElement,
                                      forward ? 1 : -1);
    }
    if (found >= 0) {
        record->ListPosition += forward ? 1 : -1;
        record->CurrentElement = found;
    } else {
        ResetRecordState(window, record);
        ErrorBeep();
        if (record->ListCount <= 0) {
            if (!ListEmptied(window, record))
                return;
            OpenInMode(window, record, mode);
            return;
        }
    }
    if (SerialSelectMain(record, record->CurrentElement) != 0)
        std::memset(&record->CurrentRecord, 0, sizeof record->CurrentRecord);
    OpenInMode(window, record, mode);
}

// Takes the current record off the list; the next listed one (else the one
// before) is shown.
void RemoveFromListCommand(HWND window, DataWindowRecord* record) {
    // Whether the record is listed, and the question, come before the
    // record is left: a record off the list or Cancel leaves it as it is.
    const int current = record->CurrentElement;
    {
        BlockLock<SerialElement> elements(record->hglbSerialMain);
        if (!elements || current < 0 || current >= record->SerialCount ||
            elements[current].OnList != 1)
            return;
    }
    char text[48];
    SerialText(record, text, sizeof text);
    if (!AskUnlessSuppressed(window, &record->NoListRemovalWarning, MsgRemoveFromList, text))
        return;
    const WindowKept kept = KeepWindow(record);
    if (!DataEndRecord(window, record))
        return;
    const int mode = DataListMode(record);
    SetDataMode(record, ModeNone);
    int next = -1;
    {
        BlockLock<SerialElement> elements(record->hglbSerialMain);
        if (!elements || current >= record->SerialCount || elements[current].OnList != 1) {
            TakeUpMode(window, record, kept);
            return;
        }
        elements[current].OnList = 0;
        --record->ListCount;
        next = NextListedElement(elements.Get(), record->SerialCount, current, 1);
        if (next < 0) {
            next = NextListedElement(elements.Get(), record->SerialCount, current, -1);
            if (next >= 0)
                --record->ListPosition;
        }
    }
    ResetRecordState(window, record);
    if (next < 0) {
        ErrorBeep();
        if (record->ListCount <= 0 && ListEmptied(window, record))
            OpenInMode(window, record, mode);
        return;
    }
    record->CurrentElement = next;
    SerialSelectMain(record, next);
    OpenInMode(window, record, mode);
}

// Puts the whole file on the list.  The record on screen stays the current
// one, now at its own place on the list: a change saved after this must go
// to the record shown, not to the first one of the file.
void ListWholeCommand(HWND window, DataWindowRecord* record) {
    const bool wasOpen = record->RecordOpen != 0;
    if (!DataEndRecord(window, record))
        return;
    GoOnAfterSave(window, record, wasOpen);
    ListEveryRecord(record);
    const int index =
        record->CurrentRecord.Serial > 0
            ? SerialFindMain(window, record, record->CurrentRecord.Serial, FindQuietly)
            : -1;
    if (index >= 0)
        record->CurrentElement = index;
    record->ListPosition = index >= 0 ? index + 1 : 0;
    ShowRecordStatus(window, record);
}

void MakeListCommand(HWND window, DataWindowRecord* record) {
    if (!DataEndRecord(window, record))
        return;
    SetDataMode(record, ModeView);
    record->MoveReason = 6;
    DataFilterBox(window, record);
    SetDataMode(record, ModeView);
    DataOpenChosen(window, record);
}

void OutputListCommand(HWND window, DataWindowRecord* record) {
    WriteNewDataFile(window, record, NewDataListed);
}

// Deletes every listed record.  The list is walked once: a record whose
// lock cannot be taken (another station holds it) stays listed and is
// counted, and the count is reported at the end.
int DeleteListedRecords(HWND window, DataWindowRecord* record) {
    int notDeleted = 0;
    ProgressBox progress(window, "Deleting records on list", "startup");
    int index = 0;
    for (;;) {
        int found = -1;
        {
            BlockLock<SerialElement> elements(record->hglbSerialMain);
            if (!elements)
                break;
            found = NextListedElement(elements.Get(), record->SerialCount, index - 1, 1);
        }
        if (found < 0)
            break;
        record->CurrentElement = found;
        SerialSelectMain(record, found);
        char text[48];
        SerialText(record, text, sizeof text);
        progress.Step(text);
        if (LockCurrentRecord(window, record) != 0) {
            ++notDeleted;
            index = found + 1;
            continue;
        }
        WipeRecord(window, record, &record->CurrentRecord);
        UnlockDataRecord(window, record, &record->CurrentRecord);
        SerialRemoveMain(window, record);
        index = found; // the elements after it moved down by one
    }
    return notDeleted;
}

void DeleteListCommand(HWND window, DataWindowRecord* record) {
    // The question comes before the record is left: No (the default) leaves
    // the record on screen as it is.
    const std::string count = "Questionnaires to be deleted " + std::to_string(record->ListCount);
    if (ShowMessageText(window, MsgDeleteList, count.c_str(),
                        MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) != IDYES)
        return;
    if (!DataEndRecord(window, record))
        return;
    SetDataMode(record, ModeNone);
    const int notDeleted = DeleteListedRecords(window, record);
    DataRecordClosed(window, record);
    if (notDeleted > 0)
        ShowMessageNumber(window, MsgListNotAllDeleted, notDeleted, MB_OK | MB_ICONWARNING);
    SetDataMode(record, ModeView);
    DataOpenChosen(window, record);
}

// ---- Records --------------------------------------------------------------------------

void ChangeSerialCommand(HWND window, DataWindowRecord* record) {
    if (!AskUnlessSuppressed(window, &record->NoSerialChangeWarning, MsgChangeSerialConfirm,
                             nullptr))
        return;
    if (!record->InputMode && !DataEndRecord(window, record))
        return;
    if (DataChangeBox(window, record) == 0) {
        ResetRecordState(window, record);
        OpenCurrentRecord(window, record);
        return;
    }
    record->MoveReason = 3;
    DataShowAgain(window, record);
}

void DeleteRecordCommand(HWND window, DataWindowRecord* record) {
    // Only a record of the data file is deleted.  An interview in hand that
    // is not on it (a new record, an appointment, a sample) stays in hand:
    // ending it first would save it elsewhere and then wipe what was saved.
    if (record->InputMode && record->RecordOpen && record->CurrentRecord.FileKind != FileKindMain) {
        ErrorBeep();
        return;
    }
    // The question comes before the record is left: Cancel leaves it on
    // screen as it is, changes and all.
    char text[48];
    SerialText(record, text, sizeof text);
    if (!AskUnlessSuppressed(window, &record->NoDeletionWarning, MsgDeleteRecord, text))
        return;
    const WindowKept kept = KeepWindow(record);
    if (!DataEndRecord(window, record))
        return;
    SetDataMode(record, ModeNone);
    if (LockCurrentRecord(window, record) != 0) {
        // Another station holds it: the record stays, shown again.
        TakeUpMode(window, record, kept);
        return;
    }
    WipeRecord(window, record, &record->CurrentRecord);
    UnlockDataRecord(window, record, &record->CurrentRecord);
    SerialRemoveMain(window, record);
    DataRecordClosed(window, record);
    SetDataMode(record, ModeView);
    DataOpenChosen(window, record);
}

// ---- Listings and views -----------------------------------------------------------------

// Listings are made in view mode only; the command table refuses them in
// the other modes before the record is left (message 431).
void ListRecordsCommand(HWND window, DataWindowRecord* record, int which) {
    if (!DataLeaveRecord(window, record))
        return;
    const int position = record->ListPosition;
    ListRecords(window, record, which);
    // The view window that shows the listing is the active one now; opening
    // the record again gives the focus back to this window, which would
    // cover the listing just asked for.
    HWND listing = GetActiveWindow();
    if (record->ListCount > 0)
        DataOpenListed(window, record, position > 0 ? position : 1);
    if (listing != nullptr && listing != window && IsWindow(listing)) {
        SetWindowPos(listing, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetForegroundWindow(listing);
    }
}

void SingleEntryCommand(HWND window) {
    const int index = SelectEntryBox(window, "Select entry to view", "gqfv", nullptr);
    if (index >= 0)
        ViewEntriesDetail(index, nullptr);
}

void ProjectsFolderCommand(HWND window) {
    if (ShowMessage(window, MsgProjectsFolderWarning, MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) ==
        IDYES)
        ChooseProgramOrFolder(window, 1098);
}

void HelpCommand(HWND window, bool contents) {
    if (contents)
        HelpShow(window, TheState->HelpFilePath, HelpDisplayToc, 0);
    else
        HelpShow(window, TheState->HelpFilePath, HelpDisplayContext, HelpWindowContext);
}

void AboutCommand(HWND window) {
    AboutWindowCreate(window, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE);
}

// ---- Test input -------------------------------------------------------------------------

// CAPI and telephone tests (265, 310) set the input type and post the test.
void TestCaiKindCommand(HWND window, DataWindowRecord* record, int type) {
    if (!DataLeaveRecord(window, record))
        return;
    record->Input.InputType = type;
    DataPost(window, IDME_TESTCAI);
}

// The test steps after the layout was chosen (paper or CAPI): the window
// laid out, the record open from the first line.
void TestInputOpen(HWND window, DataWindowRecord* record) {
    LayoutStatusBar(window, record);
    LayoutDataWindow(window, record);
    StampRecordStartTime(record);
    DataTitleTag(window, record);
    record->RecordOpen = 1;
    record->Seed = 0;
    ShowRecordStatus(window, record);
    NameListCopy(window, record);
    ShowEntry(window, record, record->CurrentListItem < 0 ? 0 : record->CurrentListItem);
    ShowEntryAnswer(window, record);
    SetFocus(window);
}

// Before a test: outside the data-input editions an open data file is
// closed, since a test writes nothing.
void TestInputLeave(HWND window, DataWindowRecord* record) {
    if (!IsDataInputEdition() && record->DataFileOpen) {
        SerialIndexClear(window, record);
        CloseDataFiles(window, record, 0);
        DataTitleTag(window, record);
        ShowRecordStatus(window, record);
        ShowEntry(window, record, 0);
    }
    ResetRecordState(window, record);
}

void TestPaperCommand(HWND window, DataWindowRecord* record) {
    if (!DataLeaveRecord(window, record))
        return;
    TestInputLeave(window, record);
    if (!record->PaperLayout) {
        record->PaperLayout = 1;
        DataLayoutViewOptions(record, true, true);
    }
    record->CapiLayout = 0;
    SetDataMode(record, ModeTest);
    NameListCopy(window, record);
    TestInputOpen(window, record);
}

// A telephone test of the data-input editions, after its first record: the
// next-serial box asks for the next test serial, and its Cancel leaves the
// test for the start box.  True when a test record is to follow.
bool TelephoneTestGoesOn(HWND window, DataWindowRecord* record, int64_t previous) {
    TelephoneServices& phone = Telephone();
    if (phone.InterviewNext == nullptr)
        return true;
    record->CurrentRecord.Serial = previous + 1;
    if (phone.InterviewNext(window, record) == 0)
        return true;
    record->CapiLayout = 0;
    DataPost(window, IDME_ADDCAI);
    return false;
}

void TestCaiCommand(HWND window, DataWindowRecord* record) {
    if (!DataLeaveRecord(window, record))
        return;
    const bool testGoesOn = record->Mode == ModeTest;
    TestInputLeave(window, record);
    const bool switched = !record->CapiLayout;
    if (switched) {
        record->CapiLayout = 1;
        DataLayoutViewOptions(record, false, true);
    }
    record->PaperLayout = 0;
    SetDataMode(record, ModeTest);
    const int64_t previous = record->CurrentRecord.Serial;
    std::memset(&record->CurrentRecord, 0, sizeof record->CurrentRecord);
    if (!IsDataInputEdition()) {
        record->CurrentRecord.Serial = 1;
        TelephoneServices& phone = Telephone();
        if (phone.InterviewNext == nullptr || phone.InterviewNext(window, record) != 0) {
            record->CapiLayout = 0;
            return;
        }
    } else if (testGoesOn && record->Input.InputType == InputTypeTelephone) {
        if (!TelephoneTestGoesOn(window, record, previous))
            return;
    } else {
        record->CurrentRecord.Serial = previous + 1;
    }
    TestInputOpen(window, record);
}
