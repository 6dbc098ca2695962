// The program's settings files: IniWhere beside the program, the edition's
// settings file, the recent list and the station number file.
#pragma once

#include <windows.h>

// The projects and print-style folders (static storage).
extern char ProjectsFolderSetting[260];
extern char PrintStyleFolderSetting[260];

void IniWhereRead(char* folder, int size);
void SettingsReadWrite(int mode); // 1 read (creating a missing file), 2 write
void RecentListAdd(const char* path);
int StationNumberGet(HWND owner);
INT_PTR CALLBACK DialogStation(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
int BrowseFolder(HWND owner, int which);
int CALLBACK BrowseFolderCallback(HWND window, UINT message, LPARAM lParam, LPARAM data);
void ChooseProgramOrFolder(HWND owner, int commandId);
void PrintStyleDialog(HWND owner);
