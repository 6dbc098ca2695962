/*
 * Provides what the importers share: a workspace, source files cached in memory and read by line,
 * and writers for the lines of the master file. ImportBegin makes the workspace, and
 * ImportCacheFile returns the index under which ImportReadLine then reads a file. The writers all
 * go through ImportWriteLine, which gathers text in Pending until FlushPending writes a block, so
 * ImportCreateMaster has to come before them. The first write error stays in the workspace: later
 * writes fail at once, and ImportCloseMaster still reports it.
 */
#include "project/ImportFrame.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/FileDialogs.h"
#include "core/FileLayer.h"
#include "core/MessageBox.h"
#include "core/NumberTexts.h"
#include "core/TextHelpers.h"

namespace {
constexpr UINT WarningBox = MB_OK | MB_ICONWARNING;
// Pending is flushed once it has reached this size, so a block can be longer by part of a line.
constexpr size_t WriteChunk = 1 << 16;

// Returns 0 when everything pending is written or there was nothing to write. After one failure it
// returns -1 without touching the disk again.
int FlushPending(ImportWorkspace* work) {
    if (work->WriteFailed)
        return -1;
    if (work->Pending.empty())
        return 0;
    // Text without an open master file counts as a write failure, so a missing ImportCreateMaster
    // shows up in the return codes.
    if (work->MasterFile == INVALID_HANDLE_VALUE) {
        work->WriteFailed = true;
        work->WriteError = ERROR_INVALID_HANDLE;
        return -1;
    }
    const FileStatus status = FileWriteAll(work->MasterFile, work->Pending.data(),
                                           static_cast<DWORD>(work->Pending.size()));
    // Dropped even if the write failed; the failure is final, so the text is not tried again.
    work->Pending.clear();
    if (!status.Ok()) {
        work->WriteFailed = true;
        work->WriteError = status.Error;
        return -1;
    }
    return 0;
}

// The type line of a kind; empty for kinds that have none.
const char* TypeLine(int kind, bool question, int width) {
    switch (kind) {
    case 0:
        return "T S";
    case 1:
    case 6:
        return "T M";
    case 2:
        return "T W";
    case 3:
        // A number question of width 9 gets "T I", one of width 10 "T C". Variables get "T I" at
        // any width.
        return question && width > 9 ? "T C" : "T I";
    case 4:
        return question ? "T C" : "";
    default:
        return "";
    }
}

// For tag Q, name AGE and text "Your age" the lines are "Q B" and "Q [AGE] Your age". A filter
// name adds a B line with the same text; null or empty means no such line.
int WriteHeadLines(ImportWorkspace* work, char tag, const char* name, const char* text,
                   const char* filterName) {
    std::string line(1, tag);
    line += " B";
    if (ImportWriteLine(work, line) != 0)
        return -1;
    line = std::string(1, tag) + " [" + name + "] " + text;
    if (ImportWriteLine(work, line) != 0)
        return -1;
    if (filterName != nullptr && filterName[0] != '\0' &&
        ImportWriteLine(work, std::string("B [") + filterName + "] " + text) != 0)
        return -1;
    return 0;
}

// The options go out in a fixed order, B R E V Z S C Q X. V stands between the two tables because
// it alone carries a number.
int WriteOptions(ImportWorkspace* work, const ImportResponse& r) {
    const struct {
        int Flag;
        const char* Line;
    } before[] = {{r.OptionB, "O B"}, {r.OptionR, "O R"}, {r.OptionE, "O E"}};
    for (const auto& o : before)
        if (o.Flag && ImportWriteLine(work, o.Line) != 0)
            return -1;
    if (r.OptionV) {
        char number[NumberTextSize];
        DoubleToText(r.Value, number);
        if (ImportWriteLine(work, std::string("O V ") + number) != 0)
            return -1;
    }
    const struct {
        int Flag;
        const char* Line;
    } after[] = {{r.OptionZ, "O Z"}, {r.OptionS, "O S"}, {r.OptionC, "O C"},
                 {r.OptionQ, "O Q"}, {r.OptionX, "O X"}};
    for (const auto& o : after)
        if (o.Flag && ImportWriteLine(work, o.Line) != 0)
            return -1;
    return 0;
}

std::string Cut(const std::string& text, size_t limit) {
    return text.size() > limit ? text.substr(0, limit) : text;
}
} // namespace

// Covers importers that return early: pending text is still flushed and the file closed. The
// result is lost here, so an importer that wants to know of write errors calls ImportCloseMaster
// itself.
ImportWorkspace::~ImportWorkspace() {
    ImportCloseMaster(this);
    if (CursorShown)
        SetCursor(CursorBefore);
}

std::unique_ptr<ImportWorkspace> ImportBegin(HWND owner, const char* masterPath) {
    // With nothrow a failed allocation of the workspace gives null and leads to the box below
    // instead of an exception.
    std::unique_ptr<ImportWorkspace> work(new (std::nothrow) ImportWorkspace);
    if (!work) {
        ShowMessage(owner, MsgOutOfMemory, WarningBox);
        return nullptr;
    }
    work->MasterPath = masterPath != nullptr ? masterPath : "";
    char extension[MAX_PATH];
    // The folder is where the file dialog starts, and the name goes into the first control line.
    PathSplit(work->MasterPath.c_str(), work->ProjectFolder, sizeof work->ProjectFolder,
              work->ProjectName, sizeof work->ProjectName, extension, sizeof extension);
    return work;
}

void ImportWaitCursor(ImportWorkspace* work) {
    // A second call would save the wait cursor as the one to restore.
    if (work->CursorShown)
        return;
    work->CursorBefore = SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514))); // wait
    work->CursorShown = true;
}

int ImportSelectFile(HWND owner, ImportWorkspace* work, int importer) {
    static const struct {
        const char* Title;
        const char* Kind;
        const char* Pattern;
    } kinds[] = {
        {"TAVIR - select Ci3 file for import", "From Ci3 (.alp)", "*.alp"},
        {"TAVIR - select SSS file for import", "From SSS (.sss)(.xml)", "*.sss;*.xml"},
        {"TAVIR - select Quantum spec file for import", "Quantum spec file", "*.*"},
    };
    // The importer number counts from 1 and picks the row of the table; another number fails
    // without a box.
    if (importer < 1 || importer > 3)
        return -1;
    const auto& kind = kinds[importer - 1];
    // The dialog expects pairs of zero-terminated texts with one more zero after the last, here
    // "From Ci3 (.alp)", zero, "*.alp", zero, zero. The zeros are appended as single characters
    // because appending them as a C string would add nothing.
    std::string filter = kind.Kind;
    filter += '\0';
    filter += kind.Pattern;
    filter += '\0';
    filter += '\0';
    char file[MAX_PATH] = {};
    char title[30] = {};
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file;
    dialog.nMaxFile = sizeof file;
    dialog.lpstrFileTitle = title;
    dialog.nMaxFileTitle = sizeof title;
    dialog.lpstrInitialDir = work->ProjectFolder;
    dialog.lpstrTitle = kind.Title;
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST |
                   OFN_NOCHANGEDIR;
    DWORD error = 0;
    if (!RunFileDialog(&dialog, false, &error)) {
        // Without an error number, as when the user cancels, there is no box; the result is -1
        // either way.
        if (error != 0)
            ShowMessageText(owner, MsgFileNotOpenedShort,
                            ImportFormat("Hex error number %lx", static_cast<unsigned long>(error)).c_str(),
                            WarningBox);
        return -1;
    }
    file[sizeof file - 1] = '\0';
    title[sizeof title - 1] = '\0';
    char extension[MAX_PATH];
    char name[MAX_PATH];
    PathSplit(file, work->SourceFolder, sizeof work->SourceFolder, name, sizeof name, extension,
              sizeof extension);
    lstrcpynA(work->SourceFile, file, sizeof work->SourceFile);
    lstrcpynA(work->SourceTitle, title, sizeof work->SourceTitle);
    return 0;
}

// Returns the file's index in the cache, or -1 when the cache is full. A file that cannot be read
// still gets an index, with an empty entry, so a caller sees it as a file without lines.
int ImportCacheFile(HWND owner, ImportWorkspace* work, const char* path) {
    // Paths are compared without regard to case. A cached file is not read again and its read
    // position is not reset: a second reader goes on where the first stopped unless it sets the
    // position itself. This also holds for an entry left empty by a failed open.
    for (size_t i = 0; i < work->Cache.size(); ++i)
        if (lstrcmpiA(work->Cache[i].Name.c_str(), path) == 0)
            return static_cast<int>(i);
    if (work->Cache.size() >= ImportCacheLimit) {
        ShowMessageText(owner, MsgTooManyFiles, path, WarningBox);
        return -1;
    }
    work->Cache.emplace_back();
    const int index = static_cast<int>(work->Cache.size() - 1);
    ImportCacheEntry& entry = work->Cache.back();
    entry.Name = path;
    // Two zeros follow the text in each case, even when nothing could be read.
    entry.Data.assign(2, '\0');
    HANDLE file = INVALID_HANDLE_VALUE;
    for (;;) {
        FileStatus status;
        file = FileOpen(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, &status);
        if (file != INVALID_HANDLE_VALUE)
            break;
        if (ShowMessageSystemError(owner, MsgFileOpenFailed, path,
                                   MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
            return index;
    }
    int64_t size = 0;
    FileSize(file, &size);
    // Positions and sizes are ints and two bytes are added for the zeros, so a larger file is
    // refused and its entry stays empty.
    if (size > INT32_MAX - 2) {
        ShowMessageText(owner, MsgFileNotOpened, path, WarningBox);
    } else if (size > 0) {
        try {
            entry.Data.assign(static_cast<size_t>(size) + 2, '\0');
        } catch (const std::bad_alloc&) {
            ShowMessageText(owner, MsgOutOfMemory, path, WarningBox);
            entry.Data.assign(2, '\0');
            FileClose(&file);
            return index;
        }
        DWORD got = 0;
        const FileStatus read = FileReadAt(file, 0, entry.Data.data(), static_cast<DWORD>(size), &got);
        // A short read is reported, but what did arrive is kept and can be read.
        if (!read.Ok() || got < size)
            ShowMessageText(owner, MsgFileNotOpened, path, WarningBox);
        entry.Size = static_cast<int>(got);
        entry.Data.resize(static_cast<size_t>(got) + 2);
        entry.Data[got] = entry.Data[got + 1] = '\0';
    }
    FileClose(&file);
    return index;
}

// Returns the length of the line, 0 for an empty one, and -1 at the end of the file or for a bad
// index. Callers therefore have to test for less than 0, not for 0.
int ImportReadLine(HWND, ImportWorkspace* work, int index, char* buffer, int size) {
    if (size > 0)
        buffer[0] = '\0';
    if (index < 0 || index >= static_cast<int>(work->Cache.size()))
        return -1;
    ImportCacheEntry& entry = work->Cache[static_cast<size_t>(index)];
    entry.LineStart = entry.ReadPosition;
    if (entry.ReadPosition >= entry.Size)
        return -1;
    const char* data = entry.Data.data();
    const char* start = data + entry.ReadPosition;
    const char* feed =
        static_cast<const char*>(std::memchr(start, '\n', static_cast<size_t>(entry.Size - entry.ReadPosition)));
    const char* end = feed != nullptr ? feed : data + entry.Size;
    // Set before the line is cut to the buffer: the part of a long line that does not fit is
    // skipped, not returned as the next line.
    entry.ReadPosition = static_cast<int>((feed != nullptr ? feed + 1 : end) - data);
    // The carriage return goes only together with a line feed; on a last line without one it stays
    // in the text.
    if (feed != nullptr && end > start && end[-1] == '\r')
        --end;
    int length = static_cast<int>(end - start);
    // Room is kept for the closing zero, and the cut length is what the caller gets back.
    if (length > size - 1)
        length = size > 0 ? size - 1 : 0;
    if (size > 0) {
        std::memcpy(buffer, start, static_cast<size_t>(length));
        buffer[length] = '\0';
    }
    return length;
}

// The line passes through a buffer of ImportLineLimit characters first, so anything beyond that is
// lost before the blanks are squeezed, however large the caller's buffer is.
int ImportReadSqueezedLine(HWND owner, ImportWorkspace* work, int index, char* buffer, int size) {
    char line[ImportLineLimit + 1];
    if (ImportReadLine(owner, work, index, line, sizeof line) < 0) {
        if (size > 0)
            buffer[0] = '\0';
        return -1;
    }
    SqueezeBlanks(line);
    return CopyBounded(buffer, size, line);
}

// Tries again as long as the user asks for it. Opening empties an existing master file, so an
// importer should have read and checked its source by then.
int ImportCreateMaster(HWND owner, ImportWorkspace* work) {
    for (;;) {
        FileStatus status;
        work->MasterFile = FileOpen(work->MasterPath.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, &status);
        if (work->MasterFile != INVALID_HANDLE_VALUE)
            return 0;
        if (ShowMessageSystemError(owner, MsgFileOpenFailed, work->MasterPath.c_str(),
                                   MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
            return -1;
    }
}

int ImportCloseMaster(ImportWorkspace* work) {
    // With no file open only the earlier verdict is repeated, so the destructor may call this
    // after an importer has done so.
    if (work->MasterFile == INVALID_HANDLE_VALUE)
        return work->WriteFailed ? -1 : 0;
    // Has to come before the close, since the last lines are usually still in Pending.
    FlushPending(work);
    FileClose(&work->MasterFile);
    return work->WriteFailed ? -1 : 0;
}

int ImportWriteLine(ImportWorkspace* work, const std::string& line) {
    if (work->WriteFailed)
        return -1;
    // A control character would break the line apart when the master file is
    // read back, so each becomes a blank.
    const size_t from = work->Pending.size();
    work->Pending += line;
    for (size_t i = from; i < work->Pending.size(); ++i)
        if (static_cast<unsigned char>(work->Pending[i]) < 0x20)
            work->Pending[i] = ' ';
    work->Pending += "\r\n";
    // Most calls only add to the buffer and return 0; a disk error shows up at the call that
    // happens to fill it, or at the last flush.
    if (work->Pending.size() >= WriteChunk)
        return FlushPending(work);
    return 0;
}

// Reads title, serial field, layout, lengths and code order from the workspace, so the importer
// has to set them all first, including a record length it works out itself.
int ImportWriteControl(HWND, ImportWorkspace* work) {
    std::vector<std::string> lines;
    lines.push_back(std::string("C Q [") + work->ProjectName + "] " + work->Title);
    // Start 1 and width 9 give "C S 1L9"; a width of 0 leaves the line out.
    if (work->SerialWidth > 0)
        lines.push_back(ImportFormat("C S %dL%d", work->SerialStart, work->SerialWidth));
    if (work->Layout == 2) {
        if (work->CardWidth > 0)
            lines.push_back(ImportFormat("C C %dL%d", work->CardStart, work->CardWidth));
        // Cards 1 up to the highest one used each get a line, also unused ones between them: cards
        // 1 and 4 give four lines. If no card is marked, card 1 is still written.
        int highest = 1;
        for (int card = 1; card <= ImportCardLimit; ++card)
            if (work->CardsUsed[static_cast<size_t>(card)])
                highest = card;
        for (int card = 1; card <= highest; ++card)
            lines.push_back(ImportFormat("C R %d O", card));
    }
    lines.push_back("C O " + work->CodeOrder);
    lines.push_back("C U " + work->Switches);
    // Layout 2 states its card length, and only when it differs from 80; the other layouts always
    // state the record length.
    if (work->Layout != 2)
        lines.push_back(ImportFormat("C L %d", work->RecordLength));
    else if (work->CardLength != 80)
        lines.push_back(ImportFormat("C L %d", work->CardLength));
    if (!work->DataFileName.empty())
        lines.push_back("C D " + work->DataFileName);
    for (const char* fixed : {"C V vIMPO", "S P W 78", "S P L 62", "S P C 1", "S P S 120", "S P R 46",
                              "S P G 5", "S P N 0"})
        lines.push_back(fixed);
    for (const std::string& line : lines)
        if (ImportWriteLine(work, line) != 0)
            return -1;
    return 0;
}

int ImportWriteQuestionHead(HWND, ImportWorkspace* work, const char* name, const char* text,
                            const char* filterName, int kind, int column, int width, int value) {
    if (WriteHeadLines(work, 'Q', name, text, filterName) != 0)
        return -1;
    const char* type = TypeLine(kind, true, width);
    if (type[0] != '\0' && ImportWriteLine(work, type) != 0)
        return -1;
    // Only kind 1 with a width uses value: column 12, width 3 and value 2 give "L 12L3R2".
    // Otherwise value is ignored.
    const std::string location = kind == 1 && width > 0
                                     ? ImportFormat("L %dL%dR%d", column, width, value)
                                     : ImportFormat("L %dL%d", column, width);
    return ImportWriteLine(work, location);
}

int ImportWriteVariableHead(HWND, ImportWorkspace* work, const char* name, const char* text,
                            const char* filterName, int kind) {
    if (WriteHeadLines(work, 'V', name, text, filterName) != 0)
        return -1;
    // Kind 4 is turned into a kind without a type line. The width of 0 has no effect, since
    // TypeLine looks at it only for questions.
    const char* type = TypeLine(kind == 4 ? -1 : kind, false, 0);
    if (type[0] != '\0' && ImportWriteLine(work, type) != 0)
        return -1;
    return 0;
}

int ImportWriteResponse(HWND owner, ImportWorkspace* work, const ImportResponse& response) {
    if (ImportWriteLine(work, "R " + Cut(response.Text, 500)) != 0)
        return -1;
    // Rest takes the place of a location even if a column is set. A response with neither, having
    // column 0 or a negative code index, gets only its text and options.
    if (response.Rest) {
        if (ImportWriteLine(work, "T U") != 0)
            return -1;
    } else if (response.Column > 0 && response.CodeIndex >= 0) {
        // A row past the code order has no character to be written with.
        if (response.CodeIndex < static_cast<int>(work->CodeOrder.size())) {
            // The code index counts from 0: column 22 and index 0 with the order "1234567890" give
            // "L 22/1".
            if (ImportWriteLine(work, ImportFormat("L %d/", response.Column) +
                                          work->CodeOrder[static_cast<size_t>(response.CodeIndex)]) != 0)
                return -1;
        } else {
            // The import goes on after the box, and the response is left without a location line.
            ShowMessageText(owner, MsgLineNotRecognised,
                            ImportFormat("L %d/ row %d", response.Column, response.CodeIndex + 1).c_str(),
                            WarningBox);
        }
    }
    return WriteOptions(work, response);
}

// Writes YText on a Y line where ImportWriteResponse would write a location; column, code index
// and Rest are not looked at.
int ImportWriteResponseY(HWND, ImportWorkspace* work, const ImportResponse& response) {
    if (ImportWriteLine(work, "R " + Cut(response.Text, 500)) != 0 ||
        ImportWriteLine(work, "Y " + response.YText) != 0)
        return -1;
    return WriteOptions(work, response);
}

int ImportWriteQuestionEnd(HWND, ImportWorkspace* work) { return ImportWriteLine(work, "Q E"); }
int ImportWriteVariableEnd(HWND, ImportWorkspace* work) { return ImportWriteLine(work, "V E"); }
// The flush makes the disk errors of the last block show in this return value, before the file is
// closed.
int ImportWriteEnd(HWND, ImportWorkspace* work) {
    if (ImportWriteLine(work, "Z") != 0)
        return -1;
    return FlushPending(work);
}

void ImportDiskErrorBox(HWND owner) {
    HostMessageBox(owner, "Disk errors, possible Disk Full", "TAVIR", WarningBox);
}

void ImportReportFaulty(HWND owner, const std::string& text) {
    ShowMessageText(owner, MsgCommandFaulty, text.c_str(), WarningBox);
}

void ImportReportDefinitionFaulty(HWND owner, const std::string& text) {
    ShowMessageText(owner, MsgSurveyDefinitionFaulty, text.c_str(), WarningBox);
}

// Claims a name and returns false if it was claimed before; Unique steers clear of names claimed
// here.
bool ImportNameTable::Take(const std::string& name) { return used_.insert(name).second; }

// The first AGE stays AGE, later ones become AGE_2 and AGE_3. With a limit of 30, a second name of
// 30 characters is cut to 28 to make room for "_2".
std::string ImportNameTable::Unique(const std::string& whole, size_t limit) {
    const std::string name = whole.size() > limit ? whole.substr(0, limit) : whole;
    if (used_.insert(name).second)
        return name;
    // Remembers for each name where to go on, so many duplicates do not try every number from 2
    // again. A new entry starts at 0 and is raised to 2.
    int& next = next_[name];
    if (next < 2)
        next = 2;
    for (;; ++next) {
        std::string suffix(1, '_');
        suffix += std::to_string(next);
        std::string candidate = name;
        if (candidate.size() + suffix.size() > limit)
            candidate.resize(limit > suffix.size() ? limit - suffix.size() : 0);
        candidate += suffix;
        // The candidate can be taken too, say by a source name that really was AGE_2; the loop
        // then tries the next number.
        if (used_.insert(candidate).second) {
            // The return skips the loop's own increment, so the number just used is passed here.
            ++next;
            return candidate;
        }
    }
}

std::string ImportFormat(const char* format, ...) {
    // Results are cut at 255 characters. It suits short numeric lines; the writers join names and
    // texts as strings instead.
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

std::string ImportUpper(std::string text) {
    CharUpperBuffA(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

// Takes out blanks, control characters and the listed signs, among them the square brackets that
// enclose names in the master file: "Q5 [a]" becomes "Q5a". The cast keeps characters above 127,
// which would be negative as a signed char. The result can be empty, and the caller has to provide
// for that.
std::string ImportCleanName(const std::string& raw) {
    std::string name;
    for (char c : raw)
        if (static_cast<unsigned char>(c) > ' ' && std::strchr("$%/[]()'\"", c) == nullptr)
            name += c;
    return name;
}
