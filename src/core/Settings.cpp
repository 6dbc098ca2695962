#include "Settings.h"

char ProjectsFolderSetting[260];
char PrintStyleFolderSetting[260];

// Seam until the settings files are in: defaults only.
void IniWhereRead(char* folder, int size) { lstrcpynA(folder, "C:\\My Projects", size); }
void SettingsReadWrite(int) {}
void RecentListAdd(const char*) {}
int StationNumberGet(HWND) { return -1; }
INT_PTR CALLBACK DialogStation(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
int BrowseFolder(HWND, int) { return 0; }
int CALLBACK BrowseFolderCallback(HWND, UINT, LPARAM, LPARAM) { return 0; }
void ChooseProgramOrFolder(HWND, int) {}
void PrintStyleDialog(HWND) {}
