// The master file on disk: loading it into the MFT buffer and the entry
// directory, saving the entries back (the previous file kept as an archive
// copy), and holding it open without sharing while the project has changes
// that are not saved.
#pragma once

#include <windows.h>

int MasterFileLoad(HWND owner, int codePageChoice);
// exportPath null: the project's master file is rewritten; otherwise a
// Balwent file is written there.  Variables with an index up to
// variablesAsQuestions (when 0 or more) are written as questions.
int MasterFileSave(HWND owner, const char* exportPath, int variablesAsQuestions);
// Before the project's master file is written afresh by anything but a save
// (an import): when its load left something out, the user is asked as a
// save asks (message 397), and on Yes the file as it is now is kept as its
// archive copy.  0 to go on, -1 when the user said No or no copy was made.
int MasterFileReplaceAsk(HWND owner);
// 0 held (or held already), 1 held on a file that did not exist, -1 the file
// changed since it was loaded, -2 it cannot be opened.
int MasterFileLock(HWND owner, int report);
// Closes the master file held open by MasterFileLock (the changed flag is
// left alone: callers that take the lock around a dialog let it go here).
void MasterFileRelease();
// Holds the master file for a while when the project is unchanged (take
// 1; -1 when it cannot be held) and lets it go again (take 0).  A changed
// project holds it already: then nothing is done and the result is 0.
int ProjectTempLock(HWND window, int take);
int MasterFileExists();
int ProjectMarkChanged(HWND window, int set, int report);
// Turns the data-files-exist switch on by saving and loading again: 0 when it
// was on already, 1 when it is on now, -1 when the project cannot be locked
// or saved (its changes then stay in memory).
int ProjectSave(HWND owner);
int ProjectFree();
