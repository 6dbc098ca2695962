/*
 * Stores the address of each listed telephone operation in the table that Telephone() hands out,
 * then gives the dialling code the function that receives its log lines. No operation runs here;
 * only addresses are set. A member of the table that is not in the list keeps the value it had
 * before.
 */
#include "dataentry/RecordBackup.h"
#include "dataentry/TelephoneServices.h"
#include "telephone/DialBoxes.h"
#include "telephone/DiallerCommon.h"
#include "telephone/TelephoneOperations.h"

void InstallTelephoneServices() {
    TelephoneServices& services = Telephone();
// Member and function share one name: TAVIR_INSTALL(TapiCall) becomes services.TapiCall =
// &TapiCall. A function whose signature does not fit its member fails to compile here, so a change
// to an operation's arguments has to be made in the table as well.
#define TAVIR_INSTALL(operation) services.operation = &operation;
    TAVIR_INSTALL(InterviewNext)
    TAVIR_INSTALL(RecordSaveCheck)
    TAVIR_INSTALL(SetStartSystemEntries)
    TAVIR_INSTALL(SerialScanMain)
    TAVIR_INSTALL(SerialScanRead)
    TAVIR_INSTALL(SerialScanPart)
    TAVIR_INSTALL(SerialRemovePart)
    TAVIR_INSTALL(PartialOpen)
    TAVIR_INSTALL(PartialClose)
    TAVIR_INSTALL(PartialLockRange)
    TAVIR_INSTALL(PartialUnlockRange)
    TAVIR_INSTALL(SampleStatusAreaLoad)
    TAVIR_INSTALL(SampleIndexLockRead)
    TAVIR_INSTALL(SampleIndexUnlock)
    TAVIR_INSTALL(SampleStatusWrite)
    TAVIR_INSTALL(SamplePositionWrite)
    TAVIR_INSTALL(SampleOutcomeSave)
    TAVIR_INSTALL(QuotaFileLock)
    TAVIR_INSTALL(QuotaFileRead)
    TAVIR_INSTALL(QuotaFileWrite)
    TAVIR_INSTALL(QuotaFileUnlock)
    TAVIR_INSTALL(QuotaViewShow)
    TAVIR_INSTALL(DialogFail)
    TAVIR_INSTALL(DialogAppointment)
    TAVIR_INSTALL(DialogHistory)
    TAVIR_INSTALL(DialogDialNumber)
    TAVIR_INSTALL(CallHistoryRotate)
    TAVIR_INSTALL(PhoneNumbersCollect)
    TAVIR_INSTALL(DialNumber)
    TAVIR_INSTALL(TapiCall)
    TAVIR_INSTALL(LinkStart)
    TAVIR_INSTALL(LinkGetExtension)
    TAVIR_INSTALL(LinkDial)
    TAVIR_INSTALL(LinkHangUp)
    TAVIR_INSTALL(LinkComplete)
    TAVIR_INSTALL(PdsStartup)
    TAVIR_INSTALL(PdsStart)
    TAVIR_INSTALL(PdsClose)
    TAVIR_INSTALL(PdsCleanup)
    TAVIR_INSTALL(PdsDial)
    TAVIR_INSTALL(PdsHangup)
#undef TAVIR_INSTALL
    // The dialling routes write their lines into the operator's activity log.
    SetDiallerLogSink(&InputLogLine);
}
