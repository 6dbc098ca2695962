// The operations of the execution phase built in this folder: the
// intermediate data and tables files, the raw data readers and output
// units, and the report with its stage summaries.  The run installs them
// as its operations table; tests replace them.
#include "vq/exec/ExecOperations.h"
#include "vq/exec/ExecRecord.h"
#include "vq/exec/IdfFile.h"
#include "vq/exec/RawInput.h"
#include "vq/exec/RawUnits.h"
#include "vq/exec/RecordListing.h"
#include "vq/exec/ReportPages.h"
#include "vq/exec/TableFunctions.h"
#include "vq/exec/TablesStore.h"

namespace {
int RawDataSeam(COMTXI* x, int unit, int action) {
    return TX_RawData(x, unit, action, nullptr, nullptr, 0);
}
} // namespace

ExecOperations BuiltInExecOperations() {
    ExecOperations ops = {};
    ops.ReadIdfRecord = ReadIdfRecord;
    ops.ReadPassChunk = ReadPassChunk;
    ops.WriteIdfRecord = WriteIdfRecord;
    ops.CopyWritebackToIdf = CopyWritebackToIdf;
    ops.RewriteWriteback = RewriteWriteback;
    ops.OpenIdfForStage = OpenIdfForStage;
    ops.TXDIS = TXDIS;
    ops.TablesSpan = TablesSpan;
    ops.PrepareItfForStage = PrepareItfForStage;
    ops.ReadCardDataRecord = ReadCardDataRecord;
    ops.ReadCsvDataRecord = ReadCsvDataRecord;
    ops.RewindDataFile = RewindDataFile;
    ops.TX_RawData = RawDataSeam;
    ops.WriteOutputUnit = WriteOutputUnit;
    ops.ListSummary = ListSummary;
    ops.ListLineCounter = ListLineCounter;
    ops.ListPageBreak = ListPageBreak;
    ops.CloseStage = CloseStage;
    ops.CreateReportFile = CreateReportFile;
    ops.CloseReportFile = CloseReportFile;
    ops.EmitOutputRecord = EmitOutputRecord;
    ops.ListRecordVariables = ListRecordVariables;
    ops.ListSeveralCodes = ListSeveralCodes;
    ops.ListTableCells = ListTableCells;
    ops.BuildDelimitedLabelLine = BuildDelimitedLabelLine;
    ops.ListStatementEnd = ListStatementEnd;
    ops.ListDataColumns = ListDataColumns;
    ops.HoldAcceptPrompt = HoldAcceptPrompt;
    ops.DestroyDisplayWindow = DestroyDisplayWindow;
    // Table manipulation, search, CSV fields, rim weighting and the date
    // and proportion functions: every program that runs jobs has them.
    InstallTableFunctions(ops);
    return ops;
}

void FreeExecDataState(COMTXI* x) {
    FreeIdfBuffers(x);
    FreeHeldWindowNotes(x);
    FreeRawInput(x);
    CloseAllUnits(x);
    FreeListingState(x);
}
