// The data files C(A) to C(D), the output data files A-L and the setup
// scripts of a run: names the control stage gives are checked; names it
// leaves open are asked for with an open or save dialog (through
// RunFileDialog, which tests replace).  Batch and background runs never
// show a dialog: they stop with message 810 instead.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct RunControl;

// Setup script types of CheckSetupFileVQ and AskSetupFileName.
enum SetupFileType : int {
    SetupData = 1,   // the internal data file of a setup script
    SetupTables = 2, // its internal tables file
};

// Modes of AskPunchFileName.
enum PunchFileMode : int {
    PunchExisting = 0, // an existing file
    PunchCreate = 1,   // a file created anew
    PunchNew = 2,      // a file that must not exist yet
};

int CheckAsciiData(HWND owner, const char* folder, const char* name);
int CheckSetupFileVQ(HWND owner, int type, const char* name);
int AskSetupFileName(HWND owner, const char* title, int type, char* name, int size);
int AskPunchFileName(HWND owner, const char* title, int mode, char* name, int size);
int AskDataFileA(HWND owner, const char* value);
int AskDataFileB(HWND owner, const char* value);
int AskDataFileC(HWND owner, const char* value);
int AskDataFileD(HWND owner, const char* value);

// How a chosen data file is judged by its kind while CSV or binary data may
// already be decided: accepted, accepted after message 808 (an unknown
// extension read as fixed ASCII), accepted after the BINARYDATA stamp line
// (an ".asc" file in a binary run), or refused with message 111 or 119.
// Accepting may switch csvData or binaryData on.
enum class DataKindVerdict { Accept, AcceptAsAscii, AcceptWithStamp, RefuseSuffix, RefuseName };
// newFile: the name of a file to be made (modes 1 and 2 of AskPunchFileName).
DataKindVerdict JudgeDataKind(const char* name, bool newFile, int* csvData, int* binaryData);

// The name taken from the folder when it is relative; empty when the whole
// path would not fit a data file name.
bool DataPathInFolder(const char* folder, const char* name, char* path, int size);

// The names of a list separated by ";", empty ones left out.
std::vector<std::string> SplitNameList(const std::string& value);

// Frees the list data of C(A) and C(B) and clears their handles and start
// rows.
void FreeListData(RunControl& rc);
