// Start-up, the main window and the program's one message loop.
#pragma once

#include <windows.h>

#include "core/ModelessWindows.h"

// The body of WinMain, shared by every edition's entry file.
int TavirWinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

int CreateMainWindow(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
void SetInstanceHandle(HINSTANCE instance);

// Takes the command-line file from the command line: a leading double
// quote takes the text up to the next one; otherwise the whole line.
// Trailing blanks are cut; nothing is written past `size`.
void CommandLineFileTake(const char* commandLine, char* out, int size);

// The project folder from a current directory: a drive root loses its
// backslash ("C:\" becomes "C:").
void ProjectFolderFromCurrent(const char* current, char* out, int size);

// One step of the message loop: modeless dialogs first, then the data
// window's accelerators, then translation and dispatch.
void LoopDispatch(MSG* message);
int MessageLoopRun();

// Window class names.
constexpr const char* ProjectWindowClassMenus = "TAVIR64MenusWindow";
constexpr const char* ProjectWindowClassBalwent = "TAVIR64BalwentWindow";
constexpr const char* DataWindowClass = "TAVIR64DataWindow";
constexpr const char* TablesWindowClass = "TAVIR64TablesWindow";
