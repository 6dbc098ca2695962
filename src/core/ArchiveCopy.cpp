#include "core/ArchiveCopy.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/TextHelpers.h"

namespace {
constexpr int HighestNumber = 9999;
constexpr int TriesPerRound = 5;
// Content is copied through a buffer of at most this size.
constexpr int64_t CopyChunk = 4 * 1024 * 1024;

// The file's folder, its name and its extension with the dot ("" when it
// has none).
struct ArchivedFile {
    std::string Folder;
    std::string Name;
    std::string Extension;
};

ArchivedFile ArchivedFileOf(const char* path) {
    char folder[PathBufferSize];
    char name[PathBufferSize];
    char extension[PathBufferSize];
    PathSplit(path, folder, sizeof folder, name, sizeof name, extension, sizeof extension);
    return {folder, name, extension[0] != '\0' ? std::string(".") + extension : ""};
}

// The name placed in the folder; a bare name stays bare (the current
// folder).  The path is kept whole: one too long for the system fails to be
// made and is reported, where a cut one would have made a copy under a
// name no later listing recognises.
std::string InFolder(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    return folder.back() == '\\' ? folder + name : folder + "\\" + name;
}

struct ArchiveListing {
    std::set<int> Numbers; // the numbers in use, 1..9999
    int Highest = 0;
};

std::string ArchiveName(const std::string& folder, const ArchivedFile& file, int number) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "_%04d", number);
    return InFolder(folder, file.Name + digits + file.Extension);
}

ArchiveListing ListCopies(const std::string& folder, const ArchivedFile& file) {
    ArchiveListing listing;
    WIN32_FIND_DATAA found;
    const std::string pattern = InFolder(folder, file.Name + "_*");
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return listing;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        const int number =
            ArchiveCopyNumber(found.cFileName, file.Name.c_str(), file.Extension.c_str());
        if (number > 0) {
            listing.Numbers.insert(number);
            if (number > listing.Highest)
                listing.Highest = number;
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return listing;
}

// The "Archive" folder beside the file, made when missing; the file's own
// folder when it cannot be made.
std::string ArchiveFolder(const ArchivedFile& file) {
    const std::string folder = InFolder(file.Folder, "Archive");
    if (CreateDirectoryA(folder.c_str(), nullptr))
        return folder;
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return folder;
    return file.Folder;
}

// A buffer for the copy; while memory is short the user may retry.
std::unique_ptr<char[]> CopyBuffer(HWND owner, size_t size) {
    for (;;) {
        std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
        if (buffer)
            return buffer;
        if (ShowMessageText(owner, MsgOutOfMemory, "CopyToArchive",
                            MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
            return nullptr;
    }
}

enum class CopyResult { Done, Failed };

// Copies the whole of `source` into the new archive file.  A failed write
// asks Retry or Cancel (message 137); a failed or short read shows message
// 107.  Either failure leaves the copy incomplete, and the caller removes it.
CopyResult CopyContent(HWND owner, const char* path, HANDLE source, int64_t size,
                       const std::string& archivePath, HANDLE archive, char* buffer,
                       size_t bufferSize) {
    if (!FileSeek(source, 0, FILE_BEGIN).Ok()) {
        ShowMessageText(owner, MsgFileNotOpened, path, MB_OK | MB_ICONWARNING);
        return CopyResult::Failed;
    }
    int64_t done = 0;
    while (done < size) {
        const DWORD piece = static_cast<DWORD>(
            size - done < static_cast<int64_t>(bufferSize) ? size - done : bufferSize);
        if (!FileReadExact(source, buffer, piece).Ok()) {
            ShowMessageText(owner, MsgFileNotOpened, path, MB_OK | MB_ICONWARNING);
            return CopyResult::Failed;
        }
        for (;;) {
            if (FileWriteAll(archive, buffer, piece).Ok())
                break;
            if (ShowMessageSystemError(owner, MsgFileWriteFailed, archivePath.c_str(),
                                       MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
                return CopyResult::Failed;
            FileSeek(archive, done, FILE_BEGIN);
        }
        done += piece;
    }
    return CopyResult::Done;
}

void StorePath(char* out, int size, const std::string& path) {
    if (out == nullptr || size <= 0)
        return;
    std::memset(out, 0, size);
    const size_t length = path.size() < static_cast<size_t>(size - 1) ? path.size() : size - 1;
    std::memcpy(out, path.data(), length);
}

// What one attempt at a number came to.
enum class Claim { Taken, Lost, Failed };

struct ArchiveJob {
    HWND Owner = nullptr;
    const char* Path = "";
    HANDLE Source = INVALID_HANDLE_VALUE; // INVALID_HANDLE_VALUE: move the file itself
    int64_t Size = 0;
    char* Buffer = nullptr;
    size_t BufferSize = 0;
    std::string Made; // the archive copy's path once made

    // Claims the number by creating its file only when it does not exist
    // yet (or by the atomic rename), so two stations never share a number.
    Claim Try(const std::string& archivePath) {
        if (Source == INVALID_HANDLE_VALUE) {
            if (!MoveFileA(Path, archivePath.c_str()))
                return Claim::Lost;
            Made = archivePath;
            return Claim::Taken;
        }
        HANDLE archive = FileOpen(archivePath.c_str(), GENERIC_WRITE, 0, CREATE_NEW, nullptr);
        if (archive == INVALID_HANDLE_VALUE)
            return Claim::Lost;
        const CopyResult copied =
            CopyContent(Owner, Path, Source, Size, archivePath, archive, Buffer, BufferSize);
        const bool closed = FileClose(&archive).Ok();
        if (copied != CopyResult::Done || !closed) {
            // Never leave a partial copy that looks like a good one.
            DeleteFileA(archivePath.c_str());
            return Claim::Failed;
        }
        Made = archivePath;
        return Claim::Taken;
    }
};
} // namespace

int ArchiveCopyNumber(const char* candidate, const char* name, const char* extension) {
    const size_t nameLength = std::strlen(name);
    const size_t extensionLength = std::strlen(extension);
    if (std::strlen(candidate) != nameLength + 5 + extensionLength)
        return 0;
    if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, candidate, static_cast<int>(nameLength),
                       name, static_cast<int>(nameLength)) != CSTR_EQUAL ||
        candidate[nameLength] != '_' || lstrcmpiA(candidate + nameLength + 5, extension) != 0)
        return 0;
    int number = 0;
    for (size_t i = nameLength + 1; i < nameLength + 5; ++i) {
        if (candidate[i] < '0' || candidate[i] > '9')
            return 0;
        number = number * 10 + (candidate[i] - '0');
    }
    return number;
}

int CopyToArchive(HWND owner, const char* path, char* newPath, int newPathSize, HANDLE file) {
    StorePath(newPath, newPathSize, "");
    ArchiveJob job;
    job.Owner = owner;
    job.Path = path;
    job.Source = file == nullptr ? INVALID_HANDLE_VALUE : file;
    std::unique_ptr<char[]> buffer;
    int64_t position = 0;
    if (job.Source != INVALID_HANDLE_VALUE) {
        if (!FileSize(job.Source, &job.Size).Ok()) {
            ShowMessageSystemError(owner, MsgFileReadFailed, path, MB_OK | MB_ICONWARNING);
            return -1;
        }
        if (job.Size == 0)
            return 0;
        job.BufferSize = static_cast<size_t>(job.Size < CopyChunk ? job.Size : CopyChunk);
        buffer = CopyBuffer(owner, job.BufferSize);
        if (!buffer)
            return -1;
        job.Buffer = buffer.get();
        FileSeek(job.Source, 0, FILE_CURRENT, &position);
    }
    const ArchivedFile archived = ArchivedFileOf(path);
    const std::string folder = ArchiveFolder(archived);
    const std::string pattern = InFolder(folder, archived.Name + "_????" + archived.Extension);
    const ArchiveListing listing = ListCopies(folder, archived);
    const int count = static_cast<int>(listing.Numbers.size());
    if (count >= 20 && count % 10 == 0)
        ShowMessageText(owner, MsgArchiveCopiesMany, pattern.c_str(), MB_OK | MB_ICONINFORMATION);

    auto finish = [&](int result) {
        if (job.Source != INVALID_HANDLE_VALUE)
            FileSeek(job.Source, position, FILE_BEGIN);
        if (result == 0)
            StorePath(newPath, newPathSize, job.Made);
        return result;
    };
    for (int number = listing.Highest + 1;
         number <= listing.Highest + TriesPerRound && number <= HighestNumber; ++number) {
        const Claim claim = job.Try(ArchiveName(folder, archived, number));
        if (claim == Claim::Taken)
            return finish(0);
        if (claim == Claim::Failed)
            return finish(-1);
    }
    ShowMessageText(owner, MsgArchiveFailed, pattern.c_str(), MB_OK | MB_ICONWARNING);
    int tried = 0;
    for (int number = 1; number <= HighestNumber && tried < TriesPerRound; ++number) {
        if (listing.Numbers.count(number) != 0)
            continue;
        ++tried;
        const Claim claim = job.Try(ArchiveName(folder, archived, number));
        if (claim == Claim::Taken)
            return finish(0);
        if (claim == Claim::Failed)
            return finish(-1);
    }
    ShowMessageText(owner, MsgArchiveFailed, pattern.c_str(), MB_OK | MB_ICONWARNING);
    return finish(-1);
}
