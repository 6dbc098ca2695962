#include "dataentry/DataWindowCommands.h"

#include <cstring>

#include "core/TextHelpers.h"
#include "dataentry/DataWindowControls.h"
#include "dataentry/PresentationOrder.h"
#include "dataentry/RecordFlow.h"
#include "dataentry/TelephoneServices.h"
#include "resources/Zrpa.h"

namespace {
// Leaves the job: the record on screen is left (a refusal keeps the window),
// then the window goes with no mode and no record.
void ExitCommand(HWND window, DataWindowRecord* record) {
    if (record->Mode == ModeTest) {
        record->TypedCount = 0;
        record->TypedText[0] = '\0';
        record->RecordChanged = 0;
    } else if (record->RecordOpen && LeaveRecordCheck(window, record, 0) > 0) {
        return;
    }
    SetDataMode(record, ModeNone);
    record->DataFileOpen = 0;
    record->SerialCount = 0;
    std::memset(&record->CurrentRecord, 0, sizeof record->CurrentRecord);
    NameListCopy(window, record);
    TitleTag(window, "", 0);
    DestroyWindow(window);
}

// A new paper questionnaire: input mode, then the next record as the
// interview flow chooses it.
void AddSerialCommand(HWND window, DataWindowRecord* record) {
    const int type = record->Input.InputType;
    if (type == InputTypeCapi || type == InputTypeTelephone)
        return;
    SetDataMode(record, ModeInput);
    record->PaperLayout = 1;
    record->CapiLayout = 0;
    TelephoneServices& phone = Telephone();
    if (phone.InterviewNext == nullptr || phone.InterviewNext(window, record) != 0)
        return;
    ResetRecordState(window, record);
    OpenCurrentRecord(window, record);
}
} // namespace

void DataWindowJobCommand(HWND window, DataWindowRecord* record, int command) {
    switch (command) {
    case IDM_EXIT:
        ExitCommand(window, record);
        break;
    case IDM_ADDSERIAL:
        AddSerialCommand(window, record);
        break;
    default:
        break;
    }
}
