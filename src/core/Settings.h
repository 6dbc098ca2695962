// The program's settings files: IniWhere beside the program, the edition's
// settings file, the recent list and the station number file.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <string>

// The projects and print-style folders (static storage; at most 259
// characters each).  The user's programs and flags live in
// TheState->Programs.
extern char ProjectsFolderSetting[260];
extern char PrintStyleFolderSetting[260];

// The settings folder named by IniWhere.txt in the program folder, or
// "C:\My Projects" when the file is missing or faulty.
void IniWhereRead(char* folder, int size);
// 1 reads the settings file (writing the defaults when the file does not
// exist); 2 writes it from the current values.
void SettingsReadWrite(int mode);
// The recent list file of the edition ("IniKDF.txt", "IniKIF.txt" or
// "IniKRFX.txt" in the settings folder).
std::string RecentListPath(int edition);
// Appends the path as the newest line of the recent list.
void RecentListAdd(const char* path);
// Reads IniStn.txt, or asks for the station number and writes the file.
// 0 when the number is known (or the user gave up writing the file), -1
// when the user cancelled the station dialog.
int StationNumberGet(HWND owner);
INT_PTR CALLBACK DialogStation(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
int BrowseFolder(HWND owner, int which); // 1 projects folder, 2 print-style folder
// The shell's folder browser that BrowseFolder shows (SHBrowseForFolderA);
// tests put a stand-in here that plays the dialog, callback and all.
using FolderBrowserShow = LPITEMIDLIST(WINAPI*)(LPBROWSEINFOA browse);
extern FolderBrowserShow BrowseFolderShow;
int CALLBACK BrowseFolderCallback(HWND window, UINT message, LPARAM lParam, LPARAM data);
void ChooseProgramOrFolder(HWND owner, int commandId);
void PrintStyleDialog(HWND owner);
// Printing lives above this layer: the program installs its print-style box
// (StyleBoxOpen) here at start-up.  Until then PrintStyleDialog does nothing.
using StyleBoxHook = void (*)(HWND owner, const char* helpFilePath, const char* styleFolder,
                              const char* projectFolder);
void SetStyleBoxHook(StyleBoxHook hook);

// What STATIONBOX passes in lParam: the depth of the dialog's own changes
// to the edit text, during which change notifications are ignored.
struct StationBoxState {
    int TextUpdateDepth;
};

// The station edit's typing rule: the text is cut to 32 characters and,
// unless it is the single letter U or u, at the first character that is not
// a leading blank, one '-' before the digits or a digit.  Returns true when
// a character broke the rule (the dialog then beeps).
bool StationTextFilter(std::string& text);

