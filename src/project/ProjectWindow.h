// The project window: main window of the project editions, with the entry
// list under a toolbar and five status panes along the bottom.
#pragma once

#include <windows.h>

LRESULT CALLBACK ProjectWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int ProjectToolbarCreate(HWND window);
void ProjectStatusLayout(HWND window);
void ProjectStatusUpdate();
// Opens the project named by the command-line file; namesOnly 1 takes its
// names, title and recent-list entry only.  0, or -1 when loading fails.
int ProjectOpen(HWND window, int namesOnly);

// The toolbar's buttons: command id, image (-1 for a separator), the menu
// command it stands for, and whether edition 21 leaves it out.
struct ToolbarButtonSpec {
    int Command;
    int Image;
    int MenuCommand;
    bool NotBalwent;
};
int ToolbarButtons(int edition, const ToolbarButtonSpec** buttons);
// The menu command a toolbar id stands for (0 when it is none).
int ToolbarMenuCommand(int command);
// Pane texts from the global record and the project state.
void ProjectPaneTexts(int selected, int entries, char kind[16], char selection[64]);

int DefinitionWindowsCheck(HWND window);
int DefinitionDialogsClose(HWND window);
int DataWindowOpenCheck(HWND window);
int DataListOpenCheck(HWND window);
int QuickTableOpenCheck(HWND window);
int TablesWindowOpenCheck(HWND window);
