// The one layer through which the program opens, reads, writes, flushes,
// locks and closes files.  Each call returns a FileStatus naming the Win32
// error and the call that failed; a short write is a failure, never hidden.
// The layer also leaves the failing call's error as the thread's last error,
// so that the message boxes can show the system's reason.
//
// Tests can tell the layer to fail the Nth write from now, or to report the
// next lock attempts as busy, to show that nothing is lost when a disk or a
// neighbouring station misbehaves.
#pragma once

#include <windows.h>
#include <cstdint>

struct FileStatus {
    DWORD Error = 0;          // Win32 error code, 0 when the call succeeded
    const char* Call = "";    // the failing call ("WriteFile", "LockFile", ...)
    bool Ok() const { return Error == 0; }
};

HANDLE FileOpen(const char* path, DWORD access, DWORD share, DWORD disposition,
                FileStatus* status);
// As FileOpen, with the flags and attributes of CreateFile (temporary
// files, the sequential-scan hint).
HANDLE FileOpenFlags(const char* path, DWORD access, DWORD share, DWORD disposition,
                     DWORD flagsAndAttributes, FileStatus* status);
// Positioned transfers: at the given byte offset (the file pointer moves).
// Reading at or beyond the end gives got = 0 and no failure.
FileStatus FileReadAt(HANDLE file, int64_t offset, void* buffer, DWORD size, DWORD* got);
FileStatus FileWriteAt(HANDLE file, int64_t offset, const void* data, DWORD size);
FileStatus FileRead(HANDLE file, void* buffer, DWORD size, DWORD* got);
// Reads exactly size bytes or fails (ERROR_HANDLE_EOF for a short read).
FileStatus FileReadExact(HANDLE file, void* buffer, DWORD size);
// The same at the given byte offset.
FileStatus FileReadExactAt(HANDLE file, int64_t offset, void* buffer, DWORD size);
FileStatus FileWriteAll(HANDLE file, const void* data, DWORD size);
FileStatus FileFlush(HANDLE file);
FileStatus FileSeek(HANDLE file, int64_t offset, DWORD origin, int64_t* position = nullptr);
FileStatus FileSize(HANDLE file, int64_t* size);
FileStatus FileTruncateHere(HANDLE file);
FileStatus FileLock(HANDLE file, int64_t offset, int64_t length);
FileStatus FileUnlock(HANDLE file, int64_t offset, int64_t length);
FileStatus FileClose(HANDLE* file); // closes and sets the handle invalid
// Puts the file `from` in the place of `to` in one step, replacing any file
// there; the two must be on the same volume.  A new file is written beside
// its target and moved over it this way, so that a failure never leaves a
// half-written file under the target's name.
FileStatus FileReplace(const char* from, const char* to);
FileStatus FileDelete(const char* path);

// Fault injection for tests.
void FileFailWriteAfter(int writesToPass, DWORD error); // -1 to switch off
void FileLockBusyNext(int attempts);
