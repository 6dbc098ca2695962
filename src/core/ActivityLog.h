// The program's own folders under the machine's program data folder
// ("%PROGRAMDATA%\Kelbo Ltd\..."), and the input activity log kept there:
// one file a day per user, one line per event, opened for each line so
// that other programs can read it at any time.
#pragma once

#include <windows.h>

#include <string>

#include "core/FileLayer.h"

// "%PROGRAMDATA%\Kelbo Ltd" and then each name inside the one before,
// every missing folder created.  0 with the path in out, or the step that
// failed: 1 no program data folder, 2 "Kelbo Ltd", 3 the first name, and
// so on.  A name that would lead outside its parent fails its step.
int ProgramDataFolder(const char* const* names, int count, char* out, int size);

// A name given by a project used as one folder name: "\", "/", ":", ".."
// and the other characters no file name may hold become "_", and a name
// left empty or "." becomes "_".
std::string FolderNameSafe(const char* name);

// The clock of the log and the backup lines; tests fix it (null restores
// the local time).
using LocalClock = void (*)(SYSTEMTIME* now);
void SetLocalClock(LocalClock clock);
void LocalNow(SYSTEMTIME* now);

// "yy/MM/dd HH:mm:ss [kind] text" and CR LF.
std::string ActivityLogLine(const SYSTEMTIME& now, const char* kind, const char* text);
// The day's log inside the InputLogs folder: "yyyy MM\yyyy MM dd user.log".
std::string ActivityLogName(const SYSTEMTIME& now, const char* user);

// Appends one line to the activity log.  The log's path is made the first
// time (folders created) and kept in `path`, so that a session running past
// midnight goes on in the same file.  0, or -1 after a box (caption
// "TAVIR", the window with the focus as owner).
int ActivityLogAppend(char* path, int size, const char* user, const char* kind, const char* text);

// Appends bytes at the end of a file, creating it when missing; an empty
// file first gets the header (when there is one).  Stations appending at
// once each land whole at the end.  `opened` tells whether the open
// succeeded, so that callers can tell an open failure from a write failure.
FileStatus FileAppendText(const char* path, const std::string& header, const std::string& bytes,
                          bool* opened);
