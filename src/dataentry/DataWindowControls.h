// The data window's child controls: creating them with their fonts and
// brush, the input toolbar, the twelve status panes, placing everything from
// the fonts' text metrics, the number pad and paging buttons, the mode
// caption and the record status panes.  What the controls show for an entry
// lives in EntryDisplay.h and EntryKeys.h.
//
// Order of calls at the window's start-up:
//   CreateDataFonts, CreateDataControls, CreateInputToolbar, the twelve
//   CreateStatic panes (CreateStatusPanes does all twelve), then
//   LayoutStatusBar and LayoutDataWindow; on WM_SIZE LayoutStatusBar and
//   LayoutDataWindow again; DestroyDataControls before the record is freed.
#pragma once

#include <windows.h>

#include "dataentry/DataWindowRecord.h"

// The window class of the data window.
constexpr char DataWindowClassName[] = "TAVIR64DataWindow";

// A hidden child button with the given id and text, in the information
// font; null after message 102 "CreateButton".
HWND CreateButton(HWND window, DataWindowRecord* record, int id, const char* text);
// A visible, sunken, no-prefix child static with the extra style, in the
// information font; null after message 102 "CreateStatic".
HWND CreateStatic(HWND window, DataWindowRecord* record, DWORD style);
// The brush of the window colour, the four fonts from the system's
// non-client metrics, their text metrics and the screen's pixels per inch.
void CreateDataFonts(DataWindowRecord* record);
// The lists, edits, statics and buttons of the window, their tab stops and
// fonts, and their first visibility.
void CreateDataControls(HWND window, DataWindowRecord* record);
// The twelve status panes, created top row, middle row, bottom row.
void CreateStatusPanes(HWND window, DataWindowRecord* record);
// The input toolbar (hidden until LayoutDataWindow shows it).
void CreateInputToolbar(HWND window, DataWindowRecord* record);
// Gives every control its font; after creation and after a font changes.
void ApplyDataFonts(DataWindowRecord* record);
// Places the status rows; the height they take.
int LayoutStatusBar(HWND window, DataWindowRecord* record);
// Applies the menu and toolbar options and places every other control.
void LayoutDataWindow(HWND window, DataWindowRecord* record);
void ShowNumberPad(DataWindowRecord* record, int show);
void ShowPageButtons(DataWindowRecord* record, int show);
// Sets the mode (DataMode) and writes its caption into the bottom-left pane.
// The record on show is closed, bulk updating ends and the furthest
// answered entry is forgotten.
void SetDataMode(DataWindowRecord* record, int mode);
// Refills the middle status row and the serial pane.
void ShowRecordStatus(HWND window, DataWindowRecord* record);
// Destroys the entry controls (lists, texts, edits, picker and the Up,
// Down, Next and None buttons) and clears their handles.
void DestroyDataControls(DataWindowRecord* record);
// Takes the record's start time once per record and clears the counts of
// answers changed in verification.
void StampRecordStartTime(DataWindowRecord* record);
void ResetStampEntries(DataWindowRecord* record);
// Deletes the fonts and brushes that CreateDataFonts made.
void FreeDataFonts(DataWindowRecord* record);
// Makes one font again from its logical description and takes its metrics:
// 0 information, 1 response, 2 question font.
void RecreateDataFont(DataWindowRecord* record, int which);
// The toolbar's tooltip request (WM_NOTIFY): TRUE when handled.
BOOL DataToolbarTip(DataWindowRecord* record, NMHDR* header);
// Lays the status rows out again when the pane's text is wider than the
// pane (the last column of each row takes what is left anyway).
void StatusPaneFit(DataWindowRecord* record, int pane);
// Seconds since the record's start time (across midnight); 0 while none is taken.
int EntrySecondsNow(const DataWindowRecord* record);

// The response list for rows of their own heights (0) or for one-line
// rows only (1); record->hwndResponseList is whichever is in use.
HWND ResponseListOf(DataWindowRecord* record, int oneLine);

// Owner-drawn entries list and response list: the data window procedure
// passes WM_MEASUREITEM and WM_DRAWITEM of those two lists here; TRUE when
// handled.
BOOL MeasureDataListItem(DataWindowRecord* record, MEASUREITEMSTRUCT* measure);
BOOL DrawDataListItem(DataWindowRecord* record, const DRAWITEMSTRUCT* draw);
