// Operations of features that belong to other editions, or to a fuller
// program of the family.  Each returns at once without any effect.
#pragma once

#include <windows.h>

// Declaring the two records by name is enough, because they are passed only by pointer and the
// bodies never look inside them; a caller that fills one needs its full definition from elsewhere.
struct DataWindowRecord;
struct ReportRequest;

int SampleBuild(HWND dataWindow, DataWindowRecord* record);
void DataHandover(int zero, DataWindowRecord* record);
void DataUpdateFromCsv(HWND dataWindow, DataWindowRecord* record);
int FilterDefine(HWND dialog, int three, int lastEntry);
void GlobalReportSettings(HWND window, int which);
void GlobalProjectSettings();
void EasyTables();
void QuickTables();
void TablesFileOpen(HWND window, int create, const char* projectFolder);
void ImportCsvFile();
int ProjectExport(HWND window, int commandId);
int ApplyFilterToEntries(HWND window, int apply);
int EntryCopy();
int EntryDelete();
int EntryPaste(HWND window, int special);
int EntryCreate(HWND window, int kind);
int EntryUpdate();
void RenumberEntries();
int ProjectDefinitionsSave();
int RandomiseQuestions();
int EntryTextFromCsv();
int EntryTextToCsv();
void AppointmentsList();
void GenerateInputFiles(HWND window, int which);
void QuotaFacilities(HWND window, int which);
void SampleView(HWND window, int which);
void SerialHistory(HWND window, int which);
int ListData(HWND owner, int which, int reportEdition, const char* projectFile);
void ProduceDocument();
int MakeReportScript(HWND mainWindow, ReportRequest* request, int zero);
// The constant -1 also answers WM_CREATE, which tells Windows to destroy the window being made, so
// CreateWindowEx returns null for a class with this procedure. Code that opens such a window must
// be ready for a null handle.
LRESULT CALLBACK TablesWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
