/*
 * Wraps the Win32 file calls so that a failure comes back as a FileStatus and also stays as the
 * thread's last error. A failed system call goes through FromLastError, which must run before
 * another call can overwrite the error. The positioned transfers are FileSeek followed by a plain
 * transfer, so they share the handle's one file pointer with the sequential calls. Two
 * program-wide counters let FileWriteAll and FileLock report injected failures without touching
 * the file.
 */
#include "core/FileLayer.h"

namespace {
// Writes still let through before one is failed; -1 injects nothing. With 2, two writes pass (2,
// 1, 0), the third fails, and the counter returns to -1.
int WritesBeforeFailure = -1;
DWORD InjectedWriteError = 0;
int BusyLockAttempts = 0;

// Sets the last error itself, because a short read or an injected fault has no failing system call
// behind it.
FileStatus Failed(const char* call, DWORD error) {
    SetLastError(error);
    return FileStatus{error, call};
}

FileStatus FromLastError(const char* call) {
    DWORD error = GetLastError();
    // Ok() tests for 0, so a failed call that left no code would otherwise pass for a success.
    if (error == 0)
        error = ERROR_GEN_FAILURE;
    return Failed(call, error);
}
} // namespace

HANDLE FileOpen(const char* path, DWORD access, DWORD share, DWORD disposition,
                FileStatus* status) {
    HANDLE file = CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (status != nullptr)
        *status = file == INVALID_HANDLE_VALUE ? FromLastError("CreateFile") : FileStatus{};
    return file;
}

HANDLE FileOpenFlags(const char* path, DWORD access, DWORD share, DWORD disposition,
                     DWORD flagsAndAttributes, FileStatus* status) {
    HANDLE file = CreateFileA(path, access, share, nullptr, disposition, flagsAndAttributes,
                              nullptr);
    if (status != nullptr)
        *status = file == INVALID_HANDLE_VALUE ? FromLastError("CreateFile") : FileStatus{};
    return file;
}

// Positioned transfers move the file pointer and then read or write: on
// Wine an explicit offset in an OVERLAPPED record takes a slow path through
// the server, some twenty times the cost of a seek and a plain call.
FileStatus FileReadAt(HANDLE file, int64_t offset, void* buffer, DWORD size, DWORD* got) {
    // Cleared first, so that a failed seek leaves a count of 0 and not the caller's old value.
    if (got != nullptr)
        *got = 0;
    FileStatus status = FileSeek(file, offset, FILE_BEGIN);
    if (!status.Ok())
        return status;
    return FileRead(file, buffer, size, got);
}

FileStatus FileWriteAt(HANDLE file, int64_t offset, const void* data, DWORD size) {
    FileStatus status = FileSeek(file, offset, FILE_BEGIN);
    if (!status.Ok())
        return status;
    return FileWriteAll(file, data, size);
}

FileStatus FileRead(HANDLE file, void* buffer, DWORD size, DWORD* got) {
    DWORD read = 0;
    if (!ReadFile(file, buffer, size, &read, nullptr)) {
        if (got != nullptr)
            *got = read;
        return FromLastError("ReadFile");
    }
    if (got != nullptr)
        *got = read;
    return {};
}

FileStatus FileReadExact(HANDLE file, void* buffer, DWORD size) {
    DWORD got = 0;
    FileStatus status = FileRead(file, buffer, size, &got);
    if (!status.Ok())
        return status;
    // ReadFile succeeds with fewer bytes at the end of the file: 100 asked and 60 there is a
    // failure here, though the 60 bytes are already in the buffer.
    if (got != size)
        return Failed("ReadFile", ERROR_HANDLE_EOF);
    return {};
}

FileStatus FileReadExactAt(HANDLE file, int64_t offset, void* buffer, DWORD size) {
    DWORD got = 0;
    FileStatus status = FileReadAt(file, offset, buffer, size, &got);
    if (!status.Ok())
        return status;
    if (got != size)
        return Failed("ReadFile", ERROR_HANDLE_EOF);
    return {};
}

FileStatus FileWriteAll(HANDLE file, const void* data, DWORD size) {
    if (WritesBeforeFailure == 0) {
        WritesBeforeFailure = -1;
        return Failed("WriteFile", InjectedWriteError);
    }
    if (WritesBeforeFailure > 0)
        --WritesBeforeFailure;
    DWORD written = 0;
    if (!WriteFile(file, data, size, &written, nullptr))
        return FromLastError("WriteFile");
    if (written != size)
        return Failed("WriteFile", ERROR_DISK_FULL);
    return {};
}

FileStatus FileFlush(HANDLE file) {
    if (!FlushFileBuffers(file))
        return FromLastError("FlushFileBuffers");
    return {};
}

FileStatus FileSeek(HANDLE file, int64_t offset, DWORD origin, int64_t* position) {
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER reached;
    if (!SetFilePointerEx(file, distance, &reached, origin))
        return FromLastError("SetFilePointer");
    if (position != nullptr)
        *position = reached.QuadPart;
    return {};
}

FileStatus FileSize(HANDLE file, int64_t* size) {
    LARGE_INTEGER value;
    if (!GetFileSizeEx(file, &value))
        return FromLastError("GetFileSize");
    *size = value.QuadPart;
    return {};
}

// Cuts or extends the file at the current pointer, so the caller seeks first.
FileStatus FileTruncateHere(HANDLE file) {
    if (!SetEndOfFile(file))
        return FromLastError("SetEndOfFile");
    return {};
}

FileStatus FileLock(HANDLE file, int64_t offset, int64_t length) {
    if (BusyLockAttempts > 0) {
        --BusyLockAttempts;
        return Failed("LockFile", ERROR_LOCK_VIOLATION);
    }
    // The system takes 32-bit halves: offset 0x100000010 goes in as low 0x10 and high 1. LockFile
    // does not wait for a range held elsewhere; it fails at once.
    if (!LockFile(file, static_cast<DWORD>(offset), static_cast<DWORD>(offset >> 32),
                  static_cast<DWORD>(length), static_cast<DWORD>(length >> 32)))
        return FromLastError("LockFile");
    return {};
}

FileStatus FileUnlock(HANDLE file, int64_t offset, int64_t length) {
    if (!UnlockFile(file, static_cast<DWORD>(offset), static_cast<DWORD>(offset >> 32),
                    static_cast<DWORD>(length), static_cast<DWORD>(length >> 32)))
        return FromLastError("UnlockFile");
    return {};
}

FileStatus FileClose(HANDLE* file) {
    if (*file == INVALID_HANDLE_VALUE || *file == nullptr)
        return {};
    // The handle is marked invalid even when closing fails, so a second FileClose does nothing
    // instead of closing a value the system may have reused.
    const BOOL closed = CloseHandle(*file);
    *file = INVALID_HANDLE_VALUE;
    if (!closed)
        return FromLastError("CloseHandle");
    return {};
}

FileStatus FileReplace(const char* from, const char* to) {
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of becoming a copy and
    // a delete.
    if (!MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING))
        return FromLastError("MoveFileEx");
    return {};
}

FileStatus FileDelete(const char* path) {
    if (!DeleteFileA(path))
        return FromLastError("DeleteFile");
    return {};
}

void FileFailWriteAfter(int writesToPass, DWORD error) {
    WritesBeforeFailure = writesToPass;
    // An error of 0 would make the injected status count as Ok, so a full disk is reported
    // instead.
    InjectedWriteError = error == 0 ? ERROR_DISK_FULL : error;
}

void FileLockBusyNext(int attempts) { BusyLockAttempts = attempts; }
