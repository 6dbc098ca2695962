// The VQ compiler's record (COMRTI) and the services its Parts share: the
// emitter of code words, the compiled code and labels files, the table and
// variable directories, compile messages and the listing.  The record is
// one movable, zeroed block that lives for one compile phase; while the
// phase runs its locked address stands in the global record, and every
// compiler function reaches it through Comrti().
#pragma once

#include <windows.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/GlobalRecord.h"
#include "core/LittleEndian.h"
#include "vq/compiler/VariableRecord.h"

// Work units of the compile phase.
constexpr int UnitCode = 50;       // compiled code file (ICF)
constexpr int UnitLabels = 52;     // labels file (ILF)
constexpr int UnitCrossRef = 56;   // cross-reference records (XREF)
constexpr int UnitLabelSpill = 47; // user labels beyond the in-memory ones

constexpr int FileHeaderBytes = 2048;
constexpr int StageHeaderBytes = 192;
constexpr int MaxStages = 442;
constexpr int MaxTables = 32000;
constexpr int MaxVariables = 32000;
constexpr int TableEntryBytes = 80;
constexpr int VarEntryBytes = 120;
constexpr int VarRecordBytes = 80;
constexpr int StatementBufferSize = 6002;
constexpr int MaxCodeWords = 2000000000;

// The system variables a script may define to receive the run's counts
// and texts (IOBS is defined by the DATA stage itself).
constexpr int SystemVariableCount = 18;
constexpr const char* SystemVariableNames[SystemVariableCount] = {
    "XIERR",  "XRPTJH", "XRPTJF", "XRPTPG", "XRPTLN", "XERRMS", "XERRDZ", "XERRMK", "XERRET",
    "XERRNT", "XERRRI", "XCNTCA", "XCNTCB", "XCNTPA", "XCNTPB", "XCNTWA", "XCNTWR", "XCNTSD"};

// Bits of a 16-bit word counted from the most significant: bit k (0-based)
// alone, the k high bits and the k low bits.
constexpr uint16_t BitMask(int k) {
    return static_cast<uint16_t>(0x8000u >> k);
}
constexpr uint16_t HighBits(int k) {
    return static_cast<uint16_t>(~(0xFFFFu >> k));
}
constexpr uint16_t LowBits(int k) {
    return static_cast<uint16_t>((1u << k) - 1);
}
static_assert(BitMask(0) == 0x8000 && HighBits(3) == 0xE000 && LowBits(3) == 0x0007,
              "bits count from the most significant");

// Severities of compile messages, by their leading letter.
enum CompileSeverity : short {
    SeverityNone = 0,
    SeverityWarning = 1, // W
    SeverityFault = 2,   // F
    SeverityAbort = 3,   // A
    SeverityProgram = 4, // P
};

// A table directory entry, as the compiled code file stores it.
#pragma pack(push, 2)
struct TableEntry {
    char name[8]; // blank padded
    int16_t statisticsValues;
    int16_t pairColumns;
    int32_t spacePosition;
    int16_t rows;
    int16_t columns;
    int16_t type;
    int16_t cellKind;
    int16_t rowVariable;
    int16_t columnVariable;
    int16_t filterCode;
    int16_t stage;
    int32_t labelBase;
    int32_t texts[7]; // V, H, VT, HT, BT, FT, IT
    int32_t idText;
    int32_t formats;
    int32_t specials;
    int32_t columnVText;
};

// A var directory entry; its first 80 bytes are the variable record of the
// compiled code file.
struct VarEntry {
    TAVIR_VARIABLE_RECORD_FIELDS
    // Definition details.
    int32_t arrayFirst;
    int32_t arraySize;
    int32_t startColumn;
    int32_t columnCount;
    int16_t elementSize;
    int16_t dimensions;
    int16_t dimension[3];
    int16_t number;
    int16_t locationKind; // 0 variable, 1 data location, 2 current CSV field, 3 table cell
    int16_t repeat;
    int16_t arrayMark;
    int16_t storageClass; // 0 record, 1 temporary area, 2 array space
    int16_t defined;
    char spare[2];
};
#pragma pack(pop)
static_assert(sizeof(TableEntry) == TableEntryBytes, "a table entry is 80 bytes");
static_assert(offsetof(TableEntry, labelBase) == 32 && offsetof(TableEntry, columnVText) == 76,
              "table entry fields sit where the compiled code file has them");
static_assert(sizeof(VarEntry) == VarEntryBytes, "a var directory entry is 120 bytes");
static_assert(offsetof(VarEntry, wordPosition) == 60 && offsetof(VarEntry, type) == 64 &&
                  offsetof(VarEntry, used) == 76,
              "the first 80 bytes of a var entry are the stored variable record");

// Variable types.
enum VarType : int16_t {
    VarSingle = 1,
    VarMulti = 2,
    VarReal = 3,
    VarInteger = 4,
    VarPunch = 5,
    VarField = 6,
    VarText = 7,
    VarLong = 8,
};

// The run settings the compiler reads, taken from the run's control step
// when the phase starts.
struct CompileRunSettings {
    int noListing;      // NOLST
    int crossReference; // XREF
    int fullInfo;       // INFO
    int binaryData;     // BINARYDATA
    int csvData;        // CSVDATA
    int cardColumns;    // CARDCOLS=, default 80
    int idfCount;       // IDF= files named
    int itfNamed;       // an ITF= file is named
    char listingPath[PathBufferSize];
};

// A weight put in force by a WEIGHT statement: a variable of type W, I or J
// (type 0: none).
struct WeightInForce {
    int16_t type;
    int32_t wordPosition;
};

struct CompilerIndexes; // name indexes kept beside the directories

constexpr int LineSlots = 20;
constexpr int LineSlotText = 3001; // 3,000 characters and the terminator

// A preprocessed line waiting to join the statement buffer.
struct LineSlot {
    char source[40];   // the preprocessor's reading position before the line
    int length;        // characters from the first non-blank one, the blank added
    short firstColumn; // 1-based
    int filled;
    int lineNumber; // script line count of the line
    char text[LineSlotText + 1];
};

// Data stage declarations and record layout.
struct StageLayout {
    int highestCard;
    int cardColumnCount;
    int cardColumns[9];
    unsigned char cardTypes[1000]; // card n at n - 1: 0 not declared, 1 plain, 2 (n), 3 <n>, 4 /n/
    short serialCount;             // columns: positive serial, negative identifier
    short serialColumns[26];
    short rowPositions[12];
    short rowCodes[12];
    int orderGiven;
    int readUsed;
    int noRead;
    int temporarySize;
    int preserveTemporary;
    int recordLength;
    int recordForm; // 1 cards, 2 one record, 3 one binary record
    int intermediateWords;
    int writeUsed;
    int writeMark;
    int writeBack;
    int countWords;
    int manipulationBytes;
    int arrayBytes;
    int tableWindow;
    int tableSpaceAtStart;
    int missingTexts; // tables of the stage without the texts printing needs

    // Record selection in force (SELECT) and the text of the current FILTER
    // (its code is the record's filterCode), for the statements that follow
    // in the stage.
    int defaultCard;    // SELECT BUFFER: card of data locations below 101
    int levelMask;      // SELECT LEVEL: given to variables defined afterwards
    int stubVariable;   // SELECT STUB, 0 = none
    int bannerVariable; // SELECT BANNER, 0 = none
    int filterText;     // labels-file position of the filter's text, 0 = none
};

struct COMRTI {
    // Statement reader.
    LineSlot lineSlots[LineSlots];
    int readSlot;
    int fillSlot;
    int lookAheadPosition;
    short lineEnd;
    unsigned char pendingLines;
    unsigned char readerState; // 3 reset, 1 first character not taken, 0 running, 4 ended
    unsigned char currentChar;
    unsigned char currentLetter;
    unsigned char nextLetter;
    unsigned char lookAheadChar;
    unsigned char lookAheadLetter;
    int inaccessible;  // the last statement ended the flow
    int afterThen;     // the statement code THEN followed (for the block compilers)
    int heldLineCount; // lines read before the first stage, delivered first
    int heldLineNext;
    char** heldLines;
    char statementBuffer[StatementBufferSize];
    char currentSource[40];
    int scriptLineCount;
    int recentIndex;
    char recentChars[50];
    short statementLength;
    short position;
    short endOfInput;

    // Statement and stage state.
    short statementCode;
    short pendingError;
    short stageKind;
    short stageCount;
    short stageUncounted; // the stage keyword lacked its comma: no number, no header
    short stageSeverity;
    short compileSeverity;
    int errorCount;
    int warningCount;
    int errorTotal;
    int lastReportedLine;
    int inStatementTable; // a TABULATE or MANIPTABLE is being compiled

    // Output positions.
    unsigned char icfHeader[FileHeaderBytes];
    int icfPosition;
    int ilfPosition;
    int ilfUnit;
    int codeWords;
    int statementStart;
    int codeStart;
    int longestStatement;
    int blockStart;
    int openBlock;

    // Jump labels.
    unsigned char* originRegion;      // block-label origins: (position, destination) pairs
    unsigned char* destinationRegion; // block-label destinations: code positions
    int originsCommitted;
    int destinationsCommitted;
    int originCount;
    int destinationCount;
    int nextBranchSlot[101];
    int endOfBlockSlot[101];
    int namedSlot[7];
    int blockLevel;
    int labelCount;      // user labels of the stage
    int userOriginCount; // jumps to user labels of the stage
    int originLine;      // script line of the origin last read
    HGLOBAL labelNames;  // names of user labels 1..20,000
    int labelSpillOpen;  // unit 47 holds labels beyond the in-memory ones
    int labelDestinations[1000];
    int originLabels[1000];
    int originLines[1000];
    int originPositions[1000];

    // Directories.
    unsigned char* tableRegion;
    unsigned char* varRegion;
    int tablesCommitted;
    int varsCommitted;
    short tablesBefore;
    short tablesInStage;
    short dataVariables;
    short otherVariables;
    int currentTable;
    char lastTableName[8];
    int crossRefPosition;
    int crossRefOff; // recording is switched off while set
    CompilerIndexes* indexes;
    VarEntry definedVariable;

    // Record layout of a DATA stage.
    int temporaryWords;
    int recordWord;
    int temporaryWord;
    short recordBit;
    short temporaryBit;
    int idfSizeWarned;

    // Settings.
    short stageSettings[SetfmtCount];
    short statementSettings[SetfmtCount];
    short emittedSettings[SetfmtCount];
    short changedOptions[2 * SetfmtCount];
    int changedOptionWords;
    short emissionCount;
    unsigned char optionsChangedStage;
    unsigned char formatPending;
    short tltChanged;

    // Texts.
    char specialNames[50][4];
    int specialPositions[50];
    int specialsRecord;
    int settingsRecord;
    int orderRecord;

    // The stage being compiled.
    StageLayout stage;
    int tableSpacePosition;
    int tablesTakenOver;
    int tableDirectory; // ICF position of the table directory, 0 = none
    int stageHeaders[MaxStages];
    short stageSettingsChanged;

    // Text sets.
    unsigned char textKinds[13]; // the kinds of the text being read, by TextKind
    int textPositions[13];       // labels-file position of the set, by kind
    unsigned char setStarted;    // the caller has written the set's header
    char textLine[2001];
    int textLineLength;
    int textLines;    // lines written for the text so far
    int setItems;     // items of the set
    int runningItems; // items counted across sets (DEFINE)

    // Operands, expressions and conditions of the statement being compiled.
    VarEntry currentOperand;
    VarEntry savedOperand;
    short parenthesisDepth;
    short functionCode;
    int argumentCount;   // arguments of a function that makes codes
    short truncating;    // integer assignment under TRU
    double lastValue;    // the last number read
    int literalLength;   // characters of the last string literal
    int inDefine;        // a DEFINE or ORDEFINE code list is being compiled
    int inCheck;         // a CHECK statement is being compiled
    unsigned char negation;
    short conditionState;
    short resultKind;
    short firstCode;
    short lastCode;
    short codeCount;
    int firstValue;
    int lastRangeValue;
    int codesSoFar;
    short countLoaded;
    short countTest;
    short elseSeen; // the code list has had its E element
    int lastPunchColumn;
    int textCacheKind; // 0 none, 1 text variable, 2 columns
    int textCachePosition;
    int textCacheFirst;
    int textCacheLast;
    unsigned char cardOrderDeclared;
    unsigned char cardOrder[12];        // position of each punch character
    unsigned char cardOrderInverse[12]; // punch character at each position

    // Statement state kept by the executable and logic statements.
    int checkItemCount;      // listing words collected while a CHECK condition is read
    int16_t checkItems[1000];
    int defineKindCount; // text kinds of the DEFINE target, in order
    unsigned char defineKinds[3];
    unsigned char arrayTemp; // the definition being read makes an array

    // Table and text statements.
    TableEntry tableWork;                  // the table of the statement being compiled
    short tableSettings[SetfmtCount];      // a table's settings (CopyFormats)
    short previousRowVariable;             // of the last TABULATE, for "*" axes
    short previousColumnVariable;
    short previousColumns;
    short previousPairColumns;
    short lastDefinedKind;                 // 1 variable, 2 table, 0 none
    short lastDefinedVariable;             // its number when a variable
    char lastDefinedTable[8];
    int globalVarTexts[8];                 // FL, V, H, VT, HT, BT, FT, IT
    int globalVarCounts[3];                // items of FL, V and H
    int globalTableTexts[8];
    int globalTableCounts[2];              // items of V and H
    short filterCode;                      // the FILTER in force, 0 none
    WeightInForce weightWR;                // WEIGHT ... the weights in force
    WeightInForce weightZR;
    short ignoreCount;                     // IGNORE keys, "%" and 3 letters or 3
    char ignoreKeys[100][4];
    int largestManipulation;               // bytes of the largest MANIPTABLE work area
    int stageFormatsRecord;                // "%F" record of the stage's settings
    int formatsChanged;                    // FORMAT= since that record
    int tableWindowBlock;                  // the code block of the table window (0 none)
    int tableWindowLow;                    // its first and last table space bytes
    int tableWindowHigh;

    // Listing.
    int listingOpen;

    CompileRunSettings run;
};


// True once the run is stopped (or there is no engine state).
bool CompileStopped();

// The record of the running compile, or null outside the phase.
inline COMRTI* Comrti() {
    return static_cast<COMRTI*>(TheGlobal->Run.Comrti);
}

// Record ------------------------------------------------------------------

// Allocates, locks and publishes the record ("Out of memory" / "VQ COMRTI"
// box on failure); 0 or -1.
int AllocateCompileRecord();
// Releases the directories' regions, the indexes, and the record itself.
void FreeCompileRecord(HWND owner);
// Reserves the four regions of the directories; 0, or -1 after user
// message 102.
int ReserveCompilerRegions();
// The run settings of the phase from the run's control step.
void LoadCompileRunSettings(CompileRunSettings* run);
// The settings in force (the run copy of SETFMT) by three-letter key; a
// key that is not in the table gives 0.
short SettingValue(const char* key);

// Emitter -----------------------------------------------------------------

void EmitInstruction(int opcode, const void* operands, int byteCount);
void EmitOpWords(int opcode, const int* operands, int count);
template <typename... T> void EmitOp(int opcode, T... operands) {
    const int words[] = {0, static_cast<int>(operands)...};
    EmitOpWords(opcode, words + 1, static_cast<int>(sizeof...(operands)));
}
void EmitRawWords(const int16_t* words, int count);
void EmitNumber6(int64_t value);
void EmitNumber7(int64_t value);
void EmitNumber8(int64_t value);
void EmitNumber83(int64_t value);
void EmitCodeBlock(int kind);
void EmitChangedOptions();
// The low and high halves of a 32-bit operand, for EmitOp.
inline int Low16(int32_t value) {
    return static_cast<int16_t>(static_cast<uint32_t>(value) & 0xFFFF);
}
inline int High16(int32_t value) {
    return static_cast<int16_t>(static_cast<uint32_t>(value) >> 16);
}
// "$$", the codes a DEFINE's list has given so far: a multi-coded operand of
// no variable, word 0, whose code n is read from the list being built (the
// interpreter's forms for variable 0), so its code 1 sits at bit offset 1.
inline bool IsCodesSoFar(const VarEntry& v) {
    return v.type == VarMulti && v.number == 0 && v.locationKind == 0 && v.wordPosition == 0 &&
           v.arrayMark == 0;
}

// Compiled code and labels files ------------------------------------------

// The version field of both files' headers: "20" and the version text,
// padded with the filler to 8 bytes.
void VersionField(const char* version, char filler, char out[8]);
void BuildCodeFileHeader(COMRTI* c, const char* version, const char* title);
void BuildLabelsFileHeader(unsigned char header[256], const char* version, const char* title);
int WriteLabelsFileStart();
void WriteLabelText(const char* text, int length, int kind);
void WriteLabelRecord(int kind, const int16_t* words, int* position);
void CloseLabelsFile();
// An earlier run's files, checked before anything is taken over; 0 with
// the file header, or -1 after engine message 228 with the path (the
// compile severity is then 4).
int CheckEarlierCodeFile(const char* path, unsigned char header[FileHeaderBytes]);
int CheckEarlierLabelsFile(const char* path, unsigned char header[FileHeaderBytes]);
// Keeps the names of the special texts and writes their text sets and
// their positions record; 0, or -1 when a text is faulty (the run stops).
int LoadSpecialTexts();

// Directories -------------------------------------------------------------

int rttabf(int type, TableEntry* entry, int a);
int FindVariable(const char* name, VarEntry* entry);
int rtvarf(VarEntry* entry, int a);
// Takes the variable entered last out of the directory again (a statement
// that entered it before failing); any other number is left alone.
void DropNewestVariable(int number);
void AllocateDataSpace(int type, int n);
int TableCount();
int VariableCount();
TableEntry* TableAt(int number);
VarEntry* VariableAt(int number);
void ClearVariableDirectory();
// Installs the directories' look-ups for the preprocessor's ITEMS, ROWS and
// COLS.
void InstallCompilerDirectory();

// Jump labels -------------------------------------------------------------

int RTPOSD(int type, int* n, int* value, char name[8]);
void rtposi(int opcode, int mode, int label);
// Empties the stage's jump labels (both kinds).
void ResetJumpLabels();
// Writes the destinations into the jumps of the stage: user labels, then
// block labels.
void FixUserLabelJumps();
void FixBlockLabelJumps();

// Statement reader -------------------------------------------------------

enum ReadType : int { ReadNext = 0, ReadNonBlank = 1, LookAheadStart = 2, LookAheadNext = 3 };
void ReadStatementChar(int type);
int MatchKeyword(const char* keyword);
// Releases the lines held for the statement reader.
void FreeHeldLines(COMRTI* c);
// Characters of script text after the current one that the reader has
// joined, blanks and comments left out.
int TextLeftToRead();
// True when no more than slack characters of script text (blanks and
// comments left out) follow the current one; reads ahead to find out.
bool ScriptEndsHere(int slack);
void ReadStatementKeyword();
// Upper case in the active code page, as names and keywords are compared.
unsigned char FoldLetter(unsigned char c);
// The end-of-input character the reader delivers once the script is read.
constexpr unsigned char EndOfInputLetter = 0x1A;

// Stages ------------------------------------------------------------------

void CompileStageHeader();
void CompileStageEnd();
// Start of compile: constants, listing, code and labels files, regions,
// special texts, the preprocessor and the control stage.
void rtmn0();

// Text sets ---------------------------------------------------------------

// The kinds of text a statement reads; the caller sets the ones that apply
// in textKinds before CompileTextSet.
enum TextKind : int {
    TextFL = 0,
    TextV,
    TextH,
    TextVT,
    TextHT,
    TextBT,
    TextFT,
    TextIT,
    TextItems, // every piece is an item
    TextPrompt,
    TextCount,
    TextManip,
    TextSpecial,
    TextKindCount
};
// Reads the quoted text at the current character into a text set; 0, or
// -1 with a pending error.
int CompileTextSet();
void StartTextSet();
void BreakTextLine();

// Statement compilers, by statement code ----------------------------------

void CompileExecutable();
void CompileLogic();
void CompileTextDefinition(int inDeclarations);
void CompilePrintTable();
void CompileDeck();
// The state after the option keyword at the current letter of a deck
// statement, or 0 after pending error 6.
int ReadSlideOption(int counter);
// FORMAT=: puts the settings in force and marks them for the code;
// returns on the statement's comma, which the caller takes.
void CompileFormatSettings();
void CompileUnsupportedStatement();
// Reads a list of format settings at the current character into (setting,
// value) pairs without applying them; the number of words, or -1 after the
// fault is reported.
int ReadFormatSettingList(int16_t* pairs, int room);
// The format-setting reader of statements: mode 1 puts each setting in
// force, mode 0 appends its pair to the changed-options list.  Returns 0 at
// ")", "," or ">", or -1 with a pending error.
int ReadFormatSettings(int mode);
// TABULATE, +TABULATE and MANIPTABLE; returns on the statement's comma.
void CompileTabulate();
// Places the table being compiled in the table space; the new table space
// position.
int CheckTableSpace();
// The settings in force with the table's formats record applied, into
// tableSettings; a damaged record fails the compile.
void CopyFormats(const TableEntry* table);
// A setting of tableSettings by its three-letter key.
short TableSetting(const char* key);
// A record area: "$" and a field variable, a card number or nothing; 0 or
// -1 with a pending error.
int ReadRecordArea(int32_t* start, int32_t* length);
// Gives the stage's new tables the texts printing needs from their
// variables and lists the ones still missing; the number listed.
int ListMissingTexts();

// Numbers, names and operands -------------------------------------------

// Signed integers at the current character (blanks inside skipped); U is
// the missing value for the 32 and 64-bit forms.  Pending error 18 without
// digits, 36 when too long or, for 16 bits, out of range; 0 then.
int16_t ReadNumber16();
int32_t ReadNumber32();
int64_t ReadNumber64();
constexpr int32_t MissingInteger32 = INT32_MIN;
constexpr int64_t MissingInteger64 = INT64_MIN;
constexpr double MissingReal = -1.7976931348623157e308;
// A decimal constant: sign, digits, at most one "." followed by a digit,
// or U for the missing real.  The advance function moves the reader on.
enum class DecimalResult { Ok, NoDigits, TooLong };
DecimalResult ReadDecimal(void (*advance)(), double* value, bool allowMissing);
// ReadDecimal on the statement reader; pending error 18 or 48 on a fault.
double ReadRealNumber();

int ReadQuotedName(char* name, int limit);
int ReadLabelName(char* name);
int ReadCode3(char* name);
int ReadTableName(char* name);
int ReadVariableName(char* name);
void CompileVariableReference(int mode);
int ReadDataLocation(int repeatsAllowed, VarEntry* record);
// Reads [type letter][text kinds]$name[(n)], or a data location, into the
// target record (definedVariable); text kinds only when allowed, a repeat
// *n only in a data location when allowed.
void CompileVariableDefinition(int repeatsAllowed, int textKindsAllowed);
// Makes the variable (or data location) the object a text statement's bare
// "=" gives its texts to.
void NoteLastDefined(const VarEntry* t);
// A jump to a user label (mode 1; opcode -1 emits the label pair alone) or
// the label's placement (mode 2); read 0 means the label FINISH.
void CompileJumpLabel(int opcode, int mode, int read);
void CompileSubscript(int* first, int* last, int* count);
// The part of a table an operand selects.
// The location kind of a table cell read as an operand: its value stands in
// the real accumulator already.
constexpr int16_t TableCellLocation = 3;
struct TablePart {
    int32_t position; // the table's place in the table space
    int columns;      // with the pairs of its significance-test groups
    int rows;
    int cellKind;
    int cells;    // cells selected; 0 when a bound is a variable
    int selector; // 0 none, 1 WU, 2 WW
    int form;     // 1 columns and rows, 2 elements
    int firstColumn, lastColumn; // or the first and last element
    int firstRow, lastRow;
    bool variableBounds;
};
// "#" and a table name: the table's entry becomes tableWork; 0 or -1.
int CompileTableReference();
// The optional part in parentheses after a table reference; 0 or -1.
int ReadTablePart(TablePart* part);
// The part's selection in code: 128, 123 with a weight selector, then 124
// or 125.
void EmitTablePart(const TablePart& part);
// A table reference and part selecting one cell, loaded as a real.
int CompileTableOperand();
// A quoted literal from the current quote: case, blanks and a doubled
// quote kept; emitted as opcode 170 outside PRINT stages. Its bytes go to
// text when given; the result is their count, or -1 with pending error 37.
int CompileStringLiteral(std::string* text = nullptr);
uint16_t ReadPunchCodes(int16_t flags[12]);
int CompileFieldList();
// The punch character (V X 0-9) index 0 to 11 of an upper-case letter, or -1.
int PunchIndex(unsigned char letter);
// True in a DATA stage; elsewhere pending error 47 and false.
bool DataStageOnly();
// One of the system variables a script may define on first use.
bool IsSystemVariable(const char* name);
// Sets the statement's pending error unless one is set; always -1.
int SetPending(int error);

// Expressions and conditions -----------------------------------------------

int CompileArithmetic(int count);
// The first `count` arguments of a list: the comma or ")" after the last is
// left unread for the arguments of another kind that follow.
int CompileArithmeticArguments(int count);
// A "(" list of real constants separated by "," up to ")"; false with a
// pending error.
bool ReadRealList(std::vector<double>* values);
int LookupFunctionName();
void CompileCondition();
// Forgets the punch column tested last and the text loaded last: code
// reached from elsewhere (a jump, a prompt that moves the data location)
// cannot rely on what the run-time registers hold.
void ForgetConditionCarry();

// Messages and listing ----------------------------------------------------

// Reports compile message n at once; returns its severity.
int ReportCompileMessage(int n);
// Called for each compile message of the fault kinds (F, A and P) with the
// script and line of the statement being compiled (an empty name and line
// 0 when not known) and the message line, for a host that shows the errors
// elsewhere too; none is set by default.
using CompileFaultHook = void (*)(const char* script, long line, const char* message);
void SetCompileFaultHook(CompileFaultHook hook);
enum ListingType : int { ListingWrite = 0, ListingOpen = 1, ListingClose = 2 };
void WriteListing(int type, const char* text, int length);
// Lists the stage's labels, variables and tables with the script lines
// that refer to them (XREF).
void ListCrossReference();
// Raises the compile severity to 4 and stops the run.
void FailCompile();
