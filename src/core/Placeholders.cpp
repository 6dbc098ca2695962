/*
 * Bodies that let callers link and run where these features are absent. They read no argument,
 * touch no shared state and show no box, so null handles or records make no difference and calls
 * may come in any order. The functions with an int result give -1, except ProjectExport.
 */
#include "core/Placeholders.h"

int SampleBuild(HWND, DataWindowRecord*) { return -1; }
void DataHandover(int, DataWindowRecord*) {}
void DataUpdateFromCsv(HWND, DataWindowRecord*) {}
int FilterDefine(HWND, int, int) { return -1; }
void GlobalReportSettings(HWND, int) {}
void GlobalProjectSettings() {}
void EasyTables() {}
void QuickTables() {}
void TablesFileOpen(HWND, int, const char*) {}
void ImportCsvFile() {}
// Gives 0, not -1, so a caller that compares the result with -1 goes on as after a call that did
// not fail.
int ProjectExport(HWND, int) { return 0; }
int ApplyFilterToEntries(HWND, int) { return -1; }
int EntryCopy() { return -1; }
int EntryDelete() { return -1; }
int EntryPaste(HWND, int) { return -1; }
int EntryCreate(HWND, int) { return -1; }
int EntryUpdate() { return -1; }
void RenumberEntries() {}
int ProjectDefinitionsSave() { return -1; }
int RandomiseQuestions() { return -1; }
int EntryTextFromCsv() { return -1; }
int EntryTextToCsv() { return -1; }
void AppointmentsList() {}
void GenerateInputFiles(HWND, int) {}
void QuotaFacilities(HWND, int) {}
void SampleView(HWND, int) {}
void SerialHistory(HWND, int) {}
int ListData(HWND, int, int, const char*) { return -1; }
void ProduceDocument() {}
int MakeReportScript(HWND, ReportRequest*, int) { return -1; }

// The tables window belongs to a fuller program: it answers every message
// with -1 and never reaches the default procedure.
LRESULT CALLBACK TablesWindowProc(HWND, UINT, WPARAM, LPARAM) { return -1; }
