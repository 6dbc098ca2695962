// Archive copies: numbered copies of a file kept in an "Archive" folder
// beside it ("Job_0007.kdf"), made before the file is replaced or changed.
#pragma once

#include <windows.h>

// With an open handle the file's content is copied into a new archive file
// and the file stays as it is (its position too); with INVALID_HANDLE_VALUE
// the file itself is moved into the archive.  `newPath` (optional, of
// `newPathSize` bytes) gets the archive file's path.  0, or -1 after a
// message; a copy that could not be completed is removed.  An empty file
// gives 0 and no copy.
int CopyToArchive(HWND owner, const char* path, char* newPath, int newPathSize, HANDLE file);

// The number of an archive copy's name ("Job_0042.kdf" -> 42) when it is
// the copy of a file named `name` with `extension` (with its dot), else 0.
int ArchiveCopyNumber(const char* candidate, const char* name, const char* extension);
