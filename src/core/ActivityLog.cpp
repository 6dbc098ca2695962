/*
 * Appends time-stamped lines to a log file for each day and user, kept in month folders below the
 * PROGRAMDATA folder. ActivityLogAppend works out the path when the caller's buffer is empty and
 * stores it there, so later calls with that buffer go on in the same file, even past midnight.
 * ProgramDataFolder makes the folders one level at a time, and FileAppendText opens, writes and
 * closes the file on each call, so several stations can share it.
 */
#include "core/ActivityLog.h"

#include <cstdio>
#include <cstring>

#include "core/BoxTexts.h"
#include "core/MessageBox.h"

namespace {
// Null means the system's local time; SetLocalClock replaces it for the whole process.
LocalClock Clock = nullptr;

// The buffer starts empty, so a date the system rejects gives an empty string.
std::string DateText(const SYSTEMTIME& now, const char* picture) {
    char text[64] = "";
    GetDateFormatA(LOCALE_USER_DEFAULT, 0, &now, picture, text, sizeof text);
    return text;
}

std::string TimeText(const SYSTEMTIME& now, const char* picture) {
    char text[64] = "";
    GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &now, picture, text, sizeof text);
    return text;
}

bool FolderMake(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Another program may make the folder between the test above and this call, so finding it
    // there counts as success.
    return CreateDirectoryA(path.c_str(), nullptr) != 0 || GetLastError() == ERROR_ALREADY_EXISTS;
}

// True when the folder lies directly inside its parent.
bool Inside(const std::string& parent, const std::string& folder) {
    char full[MAX_PATH * 2];
    const DWORD n = GetFullPathNameA(folder.c_str(), sizeof full, full, nullptr);
    // A result of the buffer size or more is the size needed, and the buffer then holds no usable
    // path.
    if (n == 0 || n >= sizeof full)
        return false;
    std::string path = full;
    const std::string prefix = parent + "\\";
    // With parent C:\ProgramData the prefix has 15 characters. The name .. resolves to C:\, which
    // is too short, and a\b fails because a backslash follows the prefix.
    return path.size() > prefix.size() &&
           _strnicmp(path.c_str(), prefix.c_str(), prefix.size()) == 0 &&
           path.find('\\', prefix.size()) == std::string::npos;
}

void Box(const char* text) {
    HostMessageBox(GetFocus(), text, "TAVIR", MB_OK | MB_ICONWARNING);
}
} // namespace

// Returns 0 when done, 1 when the PROGRAMDATA folder cannot be used, and step + 2 for the folder
// that failed: 2 for the company folder, 3 for names[0], 4 for names[1]. A result too long for the
// buffer shares the number of the last folder. The output is written only on success.
int ProgramDataFolder(const char* const* names, int count, char* out, int size) {
    char root[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("PROGRAMDATA", root, sizeof root);
    if (n == 0 || n >= sizeof root)
        return 1;
    char full[MAX_PATH];
    const DWORD m = GetFullPathNameA(root, sizeof full, full, nullptr);
    if (m == 0 || m >= sizeof full)
        return 1;
    std::string path = full;
    while (path.size() > 3 && path.back() == '\\')
        path.pop_back();
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return 1;
    for (int step = 0; step <= count; ++step) {
        const char* name = step == 0 ? "Kelbo Ltd" : names[step - 1];
        const std::string folder = path + "\\" + name;
        // The order matters: an empty name would mean the parent itself, and nothing is created
        // before Inside has accepted the path. Folders made in earlier steps stay after a failure.
        if (name[0] == '\0' || !Inside(path, folder) || !FolderMake(folder))
            return step + 2;
        path = folder;
    }
    if (static_cast<int>(path.size()) >= size)
        return count + 2;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return 0;
}

// Turns a name into a single folder name: a/b..c becomes a_b_c, and an empty name or a lone dot
// becomes one underscore.
std::string FolderNameSafe(const char* name) {
    std::string safe;
    for (const char* c = name; *c != '\0'; ++c) {
        if (std::strchr("\\/:*?\"<>|", *c) != nullptr || static_cast<unsigned char>(*c) < 32) {
            safe += '_';
        } else if (c[0] == '.' && c[1] == '.') {
            safe += '_';
            // Skips the second dot, so that a pair gives one underscore.
            ++c;
        } else {
            safe += *c;
        }
    }
    if (safe.empty() || safe == ".")
        return std::string(1, '_');
    return safe;
}

void SetLocalClock(LocalClock clock) {
    Clock = clock;
}

void LocalNow(SYSTEMTIME* now) {
    if (Clock != nullptr)
        Clock(now);
    else
        GetLocalTime(now);
}

std::string ActivityLogLine(const SYSTEMTIME& now, const char* kind, const char* text) {
    return DateText(now, "yy'/'MM'/'dd") + " " + TimeText(now, "HH':'mm':'ss") + " [" + kind +
           "] " + text + "\r\n";
}

// ActivityLogAppend builds the same month and file names itself, so a change to the pattern must
// be made in both places.
std::string ActivityLogName(const SYSTEMTIME& now, const char* user) {
    return DateText(now, "yyyy MM") + "\\" + DateText(now, "yyyy MM dd") + " " + user + ".log";
}

// The header goes only into a file that is still empty. The opened flag lets the caller tell a
// failed open from a failed write, which the status alone does not separate here.
FileStatus FileAppendText(const char* path, const std::string& header, const std::string& bytes,
                          bool* opened) {
    FileStatus status;
    // Append access: every write goes to the end the file has at that
    // moment, whatever other stations wrote meanwhile.
    HANDLE file = FileOpen(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS, &status);
    *opened = file != INVALID_HANDLE_VALUE;
    if (!*opened)
        return status;
    int64_t size = 0;
    status = FileSize(file, &size);
    // Header and text are joined so that they go out in one call.
    std::string text = size == 0 ? header + bytes : bytes;
    if (status.Ok())
        status = FileWriteAll(file, text.data(), static_cast<DWORD>(text.size()));
    // The file is closed after a failure too, and the earlier error is the one returned; a close
    // error counts only when the write succeeded.
    FileStatus closed = FileClose(&file);
    return status.Ok() ? closed : status;
}

int ActivityLogAppend(char* path, int size, const char* user, const char* kind, const char* text) {
    SYSTEMTIME now;
    LocalNow(&now);
    if (path[0] == '\0') {
        const std::string month = DateText(now, "yyyy MM");
        const char* names[] = {"InputLogs", month.c_str()};
        char folder[MAX_PATH];
        static const char* const failures[] = {BoxNoProgramData, BoxLogCompanyFolder, BoxLogFolder,
                                               BoxLogMonthFolder};
        const int failed = ProgramDataFolder(names, 2, folder, sizeof folder);
        if (failed != 0) {
            // With two names the codes run from 1 to 4, one for each text in the table; a third
            // name would need a fifth text.
            Box(failures[failed - 1]);
            return -1;
        }
        const std::string file =
            std::string(folder) + "\\" + DateText(now, "yyyy MM dd") + " " + user + ".log";
        // The path stays empty on this return, so the next call works it out again.
        if (static_cast<int>(file.size()) >= size) {
            Box(BoxLogOpen);
            return -1;
        }
        std::memcpy(path, file.c_str(), file.size() + 1);
    }
    bool opened = false;
    // After a failure here the path is kept, and the next call tries the same file.
    const FileStatus status = FileAppendText(path, "", ActivityLogLine(now, kind, text), &opened);
    if (!status.Ok()) {
        Box(opened ? BoxLogWrite : BoxLogOpen);
        return -1;
    }
    return 0;
}
