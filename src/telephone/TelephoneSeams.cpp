// Telephone operations that this build does not carry yet: each answers as
// a feature that is not present (-1, or nothing done), so that data entry
// goes on without telephone work.  A real operation takes the place of its
// seam here.
#include "telephone/TelephoneOperations.h"

#include <cstring>

#include "dataentry/DataWindowRecord.h"
#include "project/InputFile.h"

// Until the interview flow is built: the next paper record is a new record
// with the next serial, taken from the serial number file under its lock
// when the job issues serials, else the data file's highest serial plus one.
int InterviewNext(HWND window, DataWindowRecord* record) {
    if (record == nullptr || !record->InputMode)
        return -1;
    int64_t serial = record->HighestSerial + 1;
    InputSettingsRecord* input = &record->Input;
    if (input->SerialMethod == SerialMethodIssue) {
        if (SerialFileLock(window, input) != 0)
            return -1;
        const int64_t last = SerialFileRead(window, input);
        serial = last < 0 ? -1 : SerialFileWrite(window, input, last + 1);
        SerialFileUnlock(window, input);
        if (serial < 0)
            return -1;
    }
    std::memset(&record->CurrentRecord, 0, sizeof record->CurrentRecord);
    record->CurrentRecord.Serial = serial;
    record->CurrentRecord.FileKind = FileKindMain;
    record->CurrentRecord.OnList = 1;
    record->NextSerial = serial;
    return 0;
}

INT_PTR CALLBACK DialogFail(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}
INT_PTR CALLBACK DialogAppointment(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

void PhoneNumbersCollect(HWND, DataWindowRecord*) {}
int DialNumber(HWND, DataWindowRecord*) {
    return -1;
}
