// The VQ preprocessor: expands a script for the compiler line by line.
// Every bracketed command met on the way is interpreted: directives act on
// the preprocessor's names, loops, data sets and subroutines, and
// substitutions put texts into the line.  All of its state is one record,
// VQPPVARS, reached through the engine state's ppState field; it lives from
// PPAllocateState to PPCloseDown.
#pragma once

#include <windows.h>

#include <cstdint>

#include "vq/host/EngineState.h"

// Limits; passing one is VQ error 121 with the limit's name.
#define PP_LIMITS(X)                                                                               \
    X(VQPPMAXSCRIPTS, 1000)                                                                        \
    X(VQPPMAXALLNAMES, 20000)                                                                      \
    X(VQPPMAXINDEXES, 10000)                                                                       \
    X(VQPPMAXINSLEVEL, 20)                                                                         \
    X(VQPPMAXLOOPLEVEL, 20)                                                                        \
    X(VQPPMAXSTACKLEVEL, 20)                                                                       \
    X(VQPPMAXFORLIST, 5000)                                                                        \
    X(VQPPMAXDSITEMS, 2000000)                                                                     \
    X(VQPPMAXPARENLEVEL, 10)                                                                       \
    X(VQPPMAXDBCOLS, 256)                                                                          \
    X(VQPPMAXCMDLEVEL, 100)                                                                        \
    X(VQPPMAXLINE, 1000000)
#define PP_LIMIT_CONSTANT(name, value) constexpr int name = value;
PP_LIMITS(PP_LIMIT_CONSTANT)
#undef PP_LIMIT_CONSTANT

constexpr int PPNameRoom = 31;      // 30 characters and the terminator
constexpr int PPTextRoom = 3001;    // 3,000 characters and the terminator
constexpr int PPShortTextRoom = 24; // a name's text kept inside its entry
constexpr int PPLineRoom = 3002;    // a line from PPNextLine and its terminator
constexpr int PPLineCut = 2996;     // a line ends when it reaches this length
constexpr int PPMaxParameters = 100;

// Kinds of names.
enum PPKind : int {
    PPKindAny = -1,
    PPKindPlain = 0,
    PPKindDataSet = 1,
    PPKindDbFile = 2,
    PPKindDbTable = 3,
    PPKindSubroutine = 4,
    PPKindParameter = 5,
};

// Kinds of loop levels.
enum PPLoopKind : int {
    PPLoopDo = 1,
    PPLoopFor = 2,
    PPLoopDb = 3,
};

struct PPSCRIPT {
    char* text; // the whole text, owned
    int length;
    int nameOffset; // where its name starts in scriptNames
};

struct PPNAME {
    uint64_t handle; // ODBC handle of a database name
    void* columns;   // column table of a table loop
    PPPOSITION body; // text span of a subroutine body
    int value;       // integer value; first item of a data set; subroutine of a parameter
    int count;       // items of a data set, parameters of a subroutine, columns of a loop
    int state;       // 1 set, 0 not set
    int textLength;  // length of text with its terminator: 0 NULL, 1 empty
    // A parameter: the index + 1 of the name it stands for, 0 none (so that
    // the first name of the table can be an argument too).
    int link;
    int kind; // PPKind
    char name[PPNameRoom];
    // The value as text, up to PPTextRoom with its terminator.  It lives in
    // shortText while it fits there (numbers always do) and otherwise in a
    // room of its own, so that a table of many numbered names stays small.
    char* text;
    char shortText[PPShortTextRoom];
};

struct PPLOOP {
    PPPOSITION start; // where every round begins
    int* values;      // *FOR values, owned
    int step;         // *DO step; *FOR index of the current value
    int end;          // *DO end value; *FOR number of values
    int name;         // index of the loop's name
    int kind;         // PPLoopKind
    int pushLevel;    // *PUSH level when the loop began
    int round;        // from 1
    int last;         // 1: the loop ends at its next end command
};

// The hashed index of the names table: slot values are name index + 1.
struct PPNameIndex {
    int* slots;
    int size;           // a power of two, 0 before the first name
    char (*folded)[32]; // the folded form of each name, by index
};

// A name read once at a place of a text: reading the same bytes at the same
// place again finds the same entry (names are never taken out of the table).
constexpr int PPNameMemoSlots = 512;
constexpr int PPNameMemoLongest = 15;
struct PPNameMemo {
    const char* at;                    // the name's first character in its text
    int length;                        // its characters; 0: the slot is free
    int found;                         // the first entry holding the name
    char bytes[PPNameMemoLongest + 2]; // the name and the character that ended it
};

struct VQPPVARS {
    HGLOBAL namesHandle; // unused: the names table is reserved room, see names
    PPLOOP loopStack[VQPPMAXLOOPLEVEL];
    PPNAME* names; // room for VQPPMAXINDEXES entries, committed in blocks
    PPPOSITION* itemArea;
    PPPOSITION insertStack[VQPPMAXINSLEVEL + 1];
    PPPOSITION outerCommandStart;
    PPPOSITION commandStart;
    PPSCRIPT scripts[VQPPMAXSCRIPTS + 1];
    int* pushStack[VQPPMAXSTACKLEVEL];
    int skipLabel;
    int itemCount;
    int forValues[VQPPMAXFORLIST];
    int nameCount;
    int loopLevel;
    int insertLevel;
    int pushLevel;
    int escapeState;
    int commandDepth;
    int commandNesting; // commands open inside one another, each a call deeper
    int scriptCount;
    int lineBreaks;
    int endOfInput;
    int lineCarry;
    int skipActive;
    int sleLoopName;
    int sleActive;
    int scriptNamesLength;
    int recentIndex;
    int askName;
    int askMode;
    int askDataSet;
    int askResultSet;
    int pushCounts[VQPPMAXSTACKLEVEL];
    char dataSetSeparator;
    char choiceDigits[3];
    char recentChars[301];
    char heldText[6002];
    char scriptNames[VQPPMAXALLNAMES + 1];

    // Storage kept beside the record's own fields.
    int nameCapacity;                       // entries the names block has room for
    int itemsCommitted;                     // items of itemArea backed by memory
    PPNameIndex nameIndex;                  // folded names to indexes
    char* insertOwned[VQPPMAXINSLEVEL + 1]; // the copy each insert level reads
    int insertOwnedRoom[VQPPMAXINSLEVEL + 1];
    // A room each level keeps after its copy is done with, for the next
    // insert at that level (inserts come and go once per substitution).
    char* insertSpare[VQPPMAXINSLEVEL + 1];
    int insertSpareRoom[VQPPMAXINSLEVEL + 1];
    char** keptTexts; // inserted texts that definitions point into
    int keptCount;
    int keptRoom;
    // Characters of the line being expanded delivered so far in pieces cut
    // at the line length, held to VQPPMAXLINE: a loop inside one line must
    // not expand without end.
    int64_t cutRun;
    unsigned long long lastPump;          // tick of the last emptying of the message queue
    int pumpCountdown;                    // characters until the clock is looked at again
    PPNameMemo nameMemo[PPNameMemoSlots]; // names read in loop and subroutine bodies
    struct PPCommandPlan* commandPlans;   // commands read in loop and subroutine bodies
};

// The engine state's preprocessor record and live reading position.
inline VQPPVARS* PPState() {
    vqvars* vq = TheEngine();
    return vq != nullptr ? static_cast<VQPPVARS*>(vq->ppState) : nullptr;
}

// State and names --------------------------------------------------------

int PPAllocateState(); // 0 or -1
void PPCloseDown();    // safe when no state exists
int PPFindName(const char* name, int kind);
int PPAddName(const char* name, int kind);
int PPFindOrAddName(int kind);
inline PPNAME* PPNameEntry(int index) {
    VQPPVARS* pp = PPState();
    if (pp == nullptr || index < 0 || index >= pp->nameCount)
        return nullptr;
    return &pp->names[index];
}
int PPGetNameState(int index);
int PPGetNameValue(int index);
int PPSetNameValue(int index, int state, int value);
int PPSetNameText(int index, const char* text);

// Input and line supply --------------------------------------------------

int PPNextChar(int level);
// 0 a line was delivered, 1 the input has ended or failed; the buffer holds
// at least PPLineRoom characters.
int PPNextLine(PPPOSITION* positionCopy, char* line);
// Enters the pending scripts (ppPendingScripts) at once, as though the line
// PPNextLine returned last had just ended: they are read before the next
// line.
void PPEnterPendingScriptsNow();
int PPReadText(char* buffer, int room, const char* terminator);
int PPMatchChar(const char* letter);
int PPMatchWord(const char* word);
int PPAddScript(int load, const char* fileName);
int PPInclude(int enter, const char* fileName); // 0, -1 failure, -2 empty file
int PPPushInsert(const char* text, int ppOn, int keepBlanks);
void PPMarkLevelChange(int change);

// Commands, substitution and arithmetic ------------------------------------

void PPCommand(char* result, int* resultLength);
int PPNestedCommand(int keepBlanks, int level);
int PPCheckLoopIndex(int name, int mode);
void PPFreeForList();
int PPDataSetReference(int dataSet, int number, char* buffer, int room);
int PPDbColumnValue(int table, const char* terminator, char* buffer, int room);
int PPParseInteger(const char* text, int* value);
int PPEvaluateArithmetic(int firstName);
int PPDefineSubroutine();
int PPCallSubroutine();
int PPDataSetItem(int dataSet, int number, char* buffer, int room);

// Diagnostics --------------------------------------------------------------

void PPRaiseError(unsigned n, const char* text);
void PPError(unsigned n);
void PPReportDiagnostics(int dump, long dumpNumber);
// A failed ODBC call (handle type 1 environment, 2 connection, 3
// statement): stops the run.  A call that succeeded with information: the
// run goes on.
void PPOdbcError(int handleType, void* handle, const char* label);
void PPOdbcInfo(int handleType, void* handle, const char* label);

// Databases ------------------------------------------------------------------

// Connects database files through the SQLite ODBC driver (set by tests and
// by runs without the workbook drivers) instead of the workbook and
// database drivers.
void PPDbUseSqlite(bool on);
// The connection string for a database file path in engine text; its
// length, or -1 when the path cannot be named in one.
int PPDbConnectionString(const char* path, char* out, int room);
// Disconnects and frees every file handle still open (the close-down).
void PPDbCloseAll();
// Frees the run's ODBC environment when it was made.
void PPOdbcEnvironmentFree();

// Runs -----------------------------------------------------------------------

// Whether simple commands read again at the same place (loop rounds,
// subroutine calls) are replayed from what their first reading found
// rather than read character by character; on unless turned off.  The
// output is the same either way.
void PPUseCommandCache(bool on);

// The pre-process-only run of the engine state's script; 0 when it
// completed, nonzero otherwise.
int PPRunOnly();

// The operator question's dialog procedure (VQASKPPBOX).
INT_PTR CALLBACK AskPreprocessorValue(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// What the preprocessor's functions ITEMS, ROWS and COLS ask of the
// compiler's directories.  The compiler installs it; without it the
// directories count as empty.  Each look-up gives -1 when its directory is
// empty, 1 when the name is not in it, 0 with the count.
struct PPCompilerDirectory {
    int (*variableItems)(const char* name, int* items);
    int (*tableSize)(const char* field8, int columns, int* count);
};
void PPSetCompilerDirectory(const PPCompilerDirectory* directory);
