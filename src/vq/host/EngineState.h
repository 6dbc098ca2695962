// The engine state of the VQ table-scripting engine (vqvars): one heap
// record per program, reached through the first word of the global record,
// created by EngineInit in the editions that run scripts and freed by
// EngineExit.  Every part of a table run reads and writes it.
#pragma once

#include <windows.h>

#include "core/GlobalRecord.h"
#include "core/WindowSystem.h"

// How a run is driven (vqvars::runMode).  Below 0: interactive with the
// progress window RUNVQBOX, the log file is appended to.  0: interactive,
// boxes shown.  1 and 2: batch, messages logged only.  3: background, like
// batch with the log going to the host's line output.  4: batch with the
// progress window.
enum RunMode : int {
    RunModeProgress = -1,
    RunModeInteractive = 0,
    RunModeBatch = 1,
    RunModeBatch2 = 2,
    RunModeBackground = 3,
    RunModeBatchProgress = 4,
};

// Outcome of the current or last run (vqvars::runStatus).
enum RunStatus : int {
    RunStopped = -1,
    RunCompleted = 0,
    RunFailedStartup = 1,
    RunFailedCompile = 2,
    RunFailedExecute = 3,
    RunFailedPrint = 4,
    RunFailedExport = 5,
};

// Stop request (vqvars::abortFlag), polled by every phase.
enum AbortFlag : int {
    AbortNone = 0,
    AbortByUser = 1,
    AbortByError = 2,
};

// The text forms of engine files and texts.
enum TextForm : int {
    TextAnsi = 1,  // the active code page
    TextUtf16 = 2, // UTF-16 little-endian
    TextUtf8 = 3,
};

// Internal run file types (index 1..4 of the run file fields).
enum RunFileType : int {
    RunFileIcf = 1, // compiled code
    RunFileIlf = 2, // labels
    RunFileIdf = 3, // internal data
    RunFileItf = 4, // internal tables
};

constexpr int ExportRequestMax = 10;

// A reading position of the preprocessor: the live one in the engine state
// and every saved copy (insert levels, loop starts, data set items,
// subroutine bodies).  The compiler keeps copies of it for its error
// locations, so its size is fixed.
struct PPPOSITION {
    char* text;     // the text being read
    int line;       // line number in that text, from 1
    int lineStart;  // index just after the last line end read
    int next;       // index of the next character to read
    int last;       // index of the last character; exhausted when next > last
    int script;     // script number 1..1,000, -1 for an inserted text
    int ppOn;       // 1: bracketed commands are interpreted; 0: copied as they stand
    int keepBlanks; // 1: blanks inside a command are kept
    char current;   // the current character
};
static_assert(sizeof(PPPOSITION) == 40, "the reading position is a 40-byte record");

struct ExportRequest {
    int type;          // 0 ask the user (EXPDATABOX); 3 CSV, 4 SPSS, 5 SAS, 6 Quantum, ...
    int version;       // format version of the type, 0 when the user is asked
    char dtvPath[264]; // DTV entry list, empty when none
};

struct vqvars {
    HINSTANCE programInstance; // VQ error and question texts (50000+n)
    HINSTANCE stringInstance;  // engine messages (34000+n), RCPBOX, VQASKPPBOX
    HWND ownerWindow;          // owner of engine boxes; none: the focus window
    HWND logList;              // list box of the run log
    HWND phaseWindow;          // shows the phase name
    HWND statusWindow1;
    HWND titleWindow; // shows the script title (UTF-16)
    HWND statusWindow0;
    HWND statusWindow2;
    HWND progressText;         // status text of RUNVQBOX while shown
    HANDLE logFile;            // INVALID_HANDLE_VALUE when closed
    HANDLE runFile[4];         // ICF, ILF, IDF, ITF by type - 1
    void* odbcEnvironment;     // the preprocessor's ODBC environment
    void* ppState;             // VQPPVARS, made on first use
    PPPOSITION ppReadPosition; // the preprocessor's live reading position
    char* scriptText;          // whole script text (std::malloc), startup to end of control
    int runStart[9];           // broken-down local time of the control step
    int scriptTextLength;      // 0 or less: the script could not be read
    int minShow;
    int runStatus;
    int runFileTemporary[4]; // by type - 1: deleted when closed
    int tidy;                // TIDY: run files are temporary, no kfile folder
    int runMode;
    int flushLogOnError; // copy of INFO for the run
    int firstPage;
    int textForm;    // text form of the run's text outputs
    int unicodeText; // 1: engine text is UTF-8 (UNITEXT)
    int abortFlag;
    int ppOnly; // 0 normal, 1 PPONLY, 2 PPONLY(STRIP)
    int noPpDatabase;
    int noPpCsv;
    int ppInfo;
    int oldNames;
    int oldZr;
    int notTemporary;
    int xtabml;
    int shortCharTest;
    int xtabmlRounded;
    int charSet; // 1 single-byte, 2 double-byte
    int odbcEnvironmentReady;
    int ppPendingScripts[2];
    int logLineCounts[4]; // list lines of the four line types
    int seeLogPending;
    int visibleLogLines;
    int exportCount;
    int stageWork;
    short listSeparator; // 44 (","), 9 (TAB) with UNICODE16
    char scriptFolder[PathBufferSize];
    char scriptName[PathBufferSize];
    char helpFile[PathBufferSize];
    char scriptPathAtStart[PathBufferSize];
    char logPath[PathBufferSize];
    char runFilePath[4][PathBufferSize];
    char version[21];
    char brandName[22];
    ExportRequest exportRequests[ExportRequestMax];
};

// The engine state of the program, or null where none exists (editions 31
// and 32, before EngineInit and after EngineExit).
inline vqvars* TheEngine() {
    return static_cast<vqvars*>(TheGlobal->EngineState);
}

// The owner of the engine's boxes: the run's owner window, else the window
// with the focus.
inline HWND EngineOwner(const vqvars* vq) {
    return vq != nullptr && vq->ownerWindow != nullptr ? vq->ownerWindow : FocusWindow();
}
