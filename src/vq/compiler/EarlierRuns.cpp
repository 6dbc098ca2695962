// Checks of an earlier run's compiled code and labels files before anything
// of them is taken over (IDF= and ITF= runs): the tag, the compile status,
// the format version, the stage count and every position and count the
// header gives must lie inside the file, so that no later read goes past
// its end.  A file that fails is engine message 228 with its path; one of
// a format version this program does not read, compile message 249 or 143.
#include <cstring>
#include <initializer_list>

#include "core/FileLayer.h"
#include "vq/compiler/Compiler.h"
#include "vq/host/RunMessages.h"

namespace {
constexpr int DiskFileError = 228;
constexpr int NewerFormatVersion = 249;
constexpr int OtherFormatVersion = 143;


// A 1-based position of a run of bytes that ends inside the file.
bool Inside(long long position, long long bytes, long long size) {
    return position >= 1 && bytes >= 0 && position + bytes - 1 <= size;
}

int Refuse(const char* path) {
    LogEngineMessageText(TheGlobal, DiskFileError, path, static_cast<int>(std::strlen(path)));
    if (COMRTI* c = Comrti())
        c->compileSeverity = SeverityProgram;
    return -1;
}

bool ReadHeader(const char* path, unsigned char header[FileHeaderBytes], int64_t* size) {
    FileStatus opened;
    HANDLE file = FileOpen(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, &opened);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = FileSize(file, size).Ok() && *size >= FileHeaderBytes &&
                    FileReadExact(file, header, FileHeaderBytes).Ok();
    FileClose(&file);
    return ok;
}
} // namespace

int CheckEarlierCodeFile(const char* path, unsigned char header[FileHeaderBytes]) {
    int64_t size = 0;
    if (!ReadHeader(path, header, &size) || std::memcmp(header + 8, "CODE....", 8) != 0)
        return Refuse(path);
    const int status = GetI16(header + 256);
    const int version = GetI16(header + 276);
    const int stages = GetI16(header + 278);
    const int tables = GetI16(header + 272);
    // A format version this program cannot read says so: a newer one, or
    // one written by a different build.
    if (version > 4 || version < 0) {
        ReportCompileMessage(version > 4 ? NewerFormatVersion : OtherFormatVersion);
        if (COMRTI* c = Comrti())
            c->compileSeverity = SeverityProgram;
        return -1;
    }
    if (status < 0 || status > 1 || stages < 1 || stages > MaxStages ||
        tables < 0 || GetI16(header + 274) < 0 || GetI16(header + 274) > tables)
        return Refuse(path);
    const int stageBytes = version >= 2 ? StageHeaderBytes : 512;
    for (int k = 0; k < stages; ++k)
        if (!Inside(GetI32(header + 280 + 4 * k), stageBytes, size))
            return Refuse(path);
    const int32_t directory = GetI32(header + 268);
    if (directory != 0 && !Inside(directory, static_cast<long long>(tables) * TableEntryBytes, size))
        return Refuse(path);
    if (directory == 0 && tables != 0)
        return Refuse(path);
    return 0;
}

int CheckEarlierLabelsFile(const char* path, unsigned char header[FileHeaderBytes]) {
    int64_t size = 0;
    if (!ReadHeader(path, header, &size) || std::memcmp(header + 8, "LABELS..", 8) != 0)
        return Refuse(path);
    const int status = GetI16(header + 256);
    const int32_t lastWord = GetI32(header + 260);
    if (status < 0 || status > 1 || lastWord < FileHeaderBytes + 1 || !Inside(lastWord, 2, size))
        return Refuse(path);
    // The settings, order and special texts records lie among the records.
    for (int offset : {264, 272, 276}) {
        const int32_t position = GetI32(header + offset);
        if (position != 0 && (position <= FileHeaderBytes || !Inside(position, 4, lastWord + 1)))
            return Refuse(path);
    }
    return 0;
}
