// What the three importers share: the workspace of one import run, the
// cache through which every source file is read, the source-file dialog and
// the writers that put master-file lines on disk.  An importer never builds
// entries in memory; it writes the master text line by line and the project
// window then loads that file like any other.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct QuantumTables;

constexpr int ImportCacheLimit = 100;
constexpr int ImportLineLimit = 2000; // lines read from a source file
constexpr int ImportCardLimit = 999;

struct ImportCacheEntry {
    int Size = 0;         // bytes read; 0 for an empty or unreadable file
    int ReadPosition = 0; // offset of the next line
    int LineStart = 0;    // offset at which the last line read began
    std::vector<char> Data; // the bytes followed by two zero bytes
    std::string Name;     // the path as requested
};

// The importers' code numbers for the source-file dialog.
constexpr int ImporterCi3 = 1;
constexpr int ImporterTripleS = 2;
constexpr int ImporterQuantum = 3;

struct ImportWorkspace {
    std::vector<ImportCacheEntry> Cache;
    QuantumTables* Quantum = nullptr; // owned by the Quantum importer
    HANDLE MasterFile = INVALID_HANDLE_VALUE;
    int SerialStart = 0, SerialWidth = 0;
    int CardStart = 0, CardWidth = 0;
    int CardLength = 80;
    int Layout = 1; // 1 one record per respondent, 2 cards (the Quantum variant)
    int RecordLength = 0;
    std::vector<char> CardsUsed = std::vector<char>(ImportCardLimit + 1); // by card number
    std::string CodeOrder;
    std::string Switches;
    std::string Title;
    char ProjectFolder[MAX_PATH] = {};
    char ProjectName[256] = {};
    char SourceFolder[MAX_PATH] = {};
    char SourceFile[MAX_PATH] = {};
    char SourceTitle[30] = {};
    std::string MasterPath;
    std::string DataFileName;

    // Lines are gathered here and written through the file layer in large
    // pieces; the first failed write stops all further output.
    std::string Pending;
    bool WriteFailed = false;
    DWORD WriteError = 0;
    HCURSOR CursorBefore = nullptr;
    bool CursorShown = false;

    ~ImportWorkspace();
};

// Steps 1 and 4 of every run: a zeroed workspace for the project's master
// file (null after message 102), and its end (master file closed, cursor
// restored) when the pointer goes.
std::unique_ptr<ImportWorkspace> ImportBegin(HWND owner, const char* masterPath);
void ImportWaitCursor(ImportWorkspace* work);

int ImportSelectFile(HWND owner, ImportWorkspace* work, int importer);
int ImportCacheFile(HWND owner, ImportWorkspace* work, const char* path);
int ImportReadLine(HWND owner, ImportWorkspace* work, int index, char* buffer, int size);
int ImportReadSqueezedLine(HWND owner, ImportWorkspace* work, int index, char* buffer, int size);

// Creates the master file for writing, not shared, replacing any file:
// message 136 with Retry and Cancel until it opens.  0, or -1 on Cancel.
int ImportCreateMaster(HWND owner, ImportWorkspace* work);
// Writes what is gathered and closes the master file; -1 when any write
// of the run failed.
int ImportCloseMaster(ImportWorkspace* work);

// The writers: 0, or -1 once a write has failed (nothing more is written).
int ImportWriteLine(ImportWorkspace* work, const std::string& line);
int ImportWriteControl(HWND owner, ImportWorkspace* work);
int ImportWriteQuestionHead(HWND owner, ImportWorkspace* work, const char* name, const char* text,
                            const char* filterName, int kind, int column, int width, int value);
int ImportWriteVariableHead(HWND owner, ImportWorkspace* work, const char* name, const char* text,
                            const char* filterName, int kind);

struct ImportResponse {
    double Value = 0;  // for "O V"
    int Column = 0;    // 0: no location
    int CodeIndex = -1; // position of the code in the code order; -1 none
    int Rest = 0;      // "T U"
    int OptionB = 0, OptionR = 0, OptionE = 0;
    int OptionV = 0;
    int OptionZ = 0, OptionS = 0, OptionC = 0, OptionQ = 0, OptionX = 0;
    std::string Text; // at most 500 characters
    std::string YText;
};

int ImportWriteResponse(HWND owner, ImportWorkspace* work, const ImportResponse& response);
int ImportWriteResponseY(HWND owner, ImportWorkspace* work, const ImportResponse& response);
int ImportWriteQuestionEnd(HWND owner, ImportWorkspace* work);
int ImportWriteVariableEnd(HWND owner, ImportWorkspace* work);
int ImportWriteEnd(HWND owner, ImportWorkspace* work);

// Small text helpers of the importers.
std::string ImportFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string ImportUpper(std::string text);
// A name as an entry may carry it: blanks, control characters and the
// characters that the master text reserves ($ % / [ ] ( ) ' ") left out.
std::string ImportCleanName(const std::string& raw);

// The box shown when the output could not be written whole.
void ImportDiskErrorBox(HWND owner);
// The importers' refusals and left-out parts: message 501 with the text.
void ImportReportFaulty(HWND owner, const std::string& text);
// The same for a survey definition file, which holds no commands.
void ImportReportDefinitionFaulty(HWND owner, const std::string& text);

// Entry names made unique with "_2", "_3", ... (the suffix overwriting the
// name's end beyond the limit).  Each name remembers the next suffix to try,
// so that a run of equal names costs no more than distinct ones.
class ImportNameTable {
  public:
    std::string Unique(const std::string& name, size_t limit);
    // Takes the name as it is; false when it is taken already.
    bool Take(const std::string& name);
    bool Taken(const std::string& name) const { return used_.count(name) != 0; }

  private:
    std::unordered_set<std::string> used_;
    std::unordered_map<std::string, int> next_;
};

// The importers.  Each writes the project's master file at masterPath and
// returns 0 when it wrote a whole file, -1 otherwise.
int ImportCi3(HWND owner, const char* masterPath);
int ImportTripleS(HWND owner, const char* masterPath);
int ImportQuantum(HWND owner, const char* masterPath, int variant);
