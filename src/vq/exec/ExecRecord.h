// The execution record COMTXI: everything the execution phase keeps while
// it runs the compiled stages, reached through the global record's slot for
// the running phase's record.  The driver (ExecutionPhase.cpp) allocates it
// zero-filled, the stage preparation fills the stage's part, the
// interpreter (Interpreter.cpp) runs on it and the close-down frees it.
#pragma once

#include <windows.h>
#include <cfloat>
#include <cstdint>
#include <cstring>

#include "vq/compiler/VariableRecord.h"
#include "vq/exec/TablesStore.h"

struct GlobalRecord;
struct TablesPageStore;
struct ExecRawUnit;
struct IdfState;
struct RawInputState;
struct ListingState;

constexpr int TruthStackSize = 102;
constexpr int OperatorStackSize = 202;
constexpr int ValueStackSize = 102;
constexpr int CodeListLimit = 30010;
constexpr int TextRegisterSize = 2000;
// The run-log line of a stage that cannot start with the code it was given.
inline constexpr char CannotProceed[] = "Cannot proceed, see .LOG or .LST file for compile errors";
constexpr int CallStackDepth = 20;
constexpr int SystemVariableCount = 19;
constexpr int ListingBlockBytes = 24482;
constexpr int CardTypeEntries = 999;
constexpr int SettingsCount = 220;
constexpr int IcfHeaderBytes = 2048;
constexpr int StageHeaderBytes = 192;
constexpr int VariableRecordBytes = StoredVariableBytes;
constexpr int WriteBackNone = 19999;
constexpr int32_t JumpFinished = -999999;

constexpr int64_t MissingInteger = INT64_MIN;
constexpr int32_t MissingInteger32 = INT32_MIN;
constexpr double MissingReal = -DBL_MAX;

enum StageKind : int16_t {
    StageNone = 0,
    StageData = 1,
    StageTables = 2,
    StageManip = 3,
    StageSheets = 5, // SHEETS and DECK
};

// What an operation hands back to the interpreter: go on, or a state to
// dispatch.  The interpreter adds 95, 96 and 98 itself.
enum ContinuationState : int {
    StateGoOn = 0,
    StateNextBatch = 95,
    StateNextRecord = 96,
    StateStop = 97,
    StateSameBatch = 98,
    StateFaultyCode = 99,
};

// Raw record forms (COMTXI::rawForm).
enum RawRecordForm : int {
    RawPunch = 0,
    RawBytes = 1,
    RawChars = 2,
};

// Storage kinds of the current variable.
enum StorageKind : int {
    StoreNothing = 0,
    StoreInteger = 1,
    StoreSingleCode = 2,
    StoreColumnPunches = 3,
    StoreFieldText = 4,
    StoreReal = 5,
    StoreMultiCode = 6,
    StoreText = 7,
    StoreLong = 8,
};

// The system variables in their fixed order (1-based numbers).
#define TAVIR_SYSTEM_VARIABLES(X)                                                                  \
    X(IOBS)                                                                                        \
    X(XIERR) X(XRPTJH) X(XRPTJF) X(XRPTPG) X(XRPTLN) X(XERRMS) X(XERRDZ) X(XERRMK) X(XERRET)       \
        X(XERRNT) X(XERRRI) X(XCNTCA) X(XCNTCB) X(XCNTPA) X(XCNTPB) X(XCNTWA) X(XCNTWR) X(XCNTSD)

enum SystemVariable : int {
    SystemVariableNone = 0,
#define TAVIR_SYSTEM_VARIABLE_ENUM(name) Sys##name,
    TAVIR_SYSTEM_VARIABLES(TAVIR_SYSTEM_VARIABLE_ENUM)
#undef TAVIR_SYSTEM_VARIABLE_ENUM
};

// One variable record of the compiled code file (80 bytes, stored form),
// with the fields of the compiler's directory entry.
struct ExecVariable {
    TAVIR_VARIABLE_RECORD_FIELDS
};
static_assert(sizeof(ExecVariable) == VariableRecordBytes, "a variable record is 80 bytes");

// The 192-byte stage header as stored.
struct StageHeader {
    char name[8];
    char version[8];
    int32_t codeStart;
    int32_t variablePosition;
    int32_t tableDirectory;
    int32_t lastWord;
    int32_t tableSpaceStart;
    int32_t tableSpaceEnd;
    int32_t cardLetters;
    int32_t secondVariables;
    int32_t codeWordsPlus2;
    int32_t wordsPerRecord;
    int32_t statisticsWords;
    int32_t manipBytes;
    int32_t idfWords;
    int32_t recordLength;
    int32_t leadingTemporaries;
    int32_t arrayBytes;
    int32_t tableWindow;
    int32_t tablesIdfWords;
    int32_t longestStretch;
    char zero[8];
    int16_t severity;
    int16_t variables;
    int16_t tablesSoFar;
    int16_t tltChanged;
    int16_t tablesBefore;
    int16_t cardLetterCount;
    int16_t idfVariables;
    int16_t writeMarks;
    int16_t writeBack;
    int16_t preserveTemporary;
    int16_t recordForm;
    int16_t serialCount;
    int16_t cardColumnCount;
    int16_t serialColumns[26];
    int16_t cardColumns[7]; // a TABLES stage keeps its IDF variable count in [2]
};
static_assert(sizeof(StageHeader) == StageHeaderBytes, "a stage header is 192 bytes");

// What the load-time check of a stage's code knows per code position.
enum CodeMark : uint8_t {
    MarkInside = 255,         // an operand word, or past an instruction that cannot be read
    MarkFault = 201,          // faulty: the report when reached
    MarkNegative = 202,       // a negative opcode word
    MarkTextForm = 203,       // punch-only code in a character record form
    MarkFusedIncrement = 204, // a whole table increment of the usual shape, run as one
    MarkFusedChain = 205,     // fused increments one straight after another, run as one
    MarkFusedCodeTests = 209, // a run of field code tests (90, 6, 21 each), run as one
    MarkFusedArithmetic = 210, // a variable set to one operation on two operands, run as one
    MarkFusedCodeChain = 211,  // DEFINEs of codes one straight after another, run as one
    MarkFusedCsvIntegers = 212,  // whole-number variables set from their CSV fields, run as one
    MarkFusedVariableCodes = 213, // DEFINEs of codes over whole-number variables, run as one
    MarkFusedPunchCodes = 216,    // DEFINEs of codes over punch columns, run as one
    MarkPlainRead = 218,       // a DATA stage's plain READ, tried straight from the read block
    MarkPlainWrite = 219,      // a DATA stage's WRITE right before the record's end
    MarkFusedBranch = 222,     // a condition of plain tests and its branch, run as one
    MarkFusedStatistics = 223, // a statistics table's increment, run as one
    MarkFusedValues = 224,     // tables of values' increments one after another, run as one
    // the codes of a DEFINE from tests of variables, run as one
    MarkFusedConditionCodes = 230,
};

// Where a fused increment's weight comes from, as the instructions before
// its 194 or 195 put it into the real register: a real variable (133), a
// whole-number variable of 4 or 8 bytes (159: its missing value becomes the
// missing real, and 8 bytes are rounded to the nearest double), or a
// constant of the code (135).  None: the increment has no weight.
enum class WeightKind : int8_t { None, Real, Integer4, Integer8, Constant };
struct FusedWeight {
    WeightKind kind;
    int16_t target; // 1 for 194, 2 for 195
    int32_t word;   // a variable's first word in the record slot
    double constant;
};

// The weight of the record in the slot at `record`, 1.0 with none.
inline double WeightOf(const FusedWeight& w, const int16_t* record) {
    double v = 1.0;
    if (w.kind == WeightKind::Real) {
        std::memcpy(&v, record + w.word, sizeof v);
    } else if (w.kind == WeightKind::Integer4) {
        int32_t i;
        std::memcpy(&i, record + w.word, sizeof i);
        v = i == MissingInteger32 ? MissingReal : i;
    } else if (w.kind == WeightKind::Integer8) {
        int64_t i;
        std::memcpy(&i, record + w.word, sizeof i);
        v = i == MissingInteger ? MissingReal : static_cast<double>(i);
    } else if (w.kind == WeightKind::Constant) {
        v = w.constant;
    }
    return v;
}

// Whether two increments read the same weight into the same register.
inline bool SameWeight(const FusedWeight& a, const FusedWeight& b) {
    if (a.kind != b.kind)
        return false;
    if (a.kind == WeightKind::None)
        return true;
    if (a.target != b.target)
        return false;
    if (a.kind == WeightKind::Constant)
        return std::memcmp(&a.constant, &b.constant, sizeof a.constant) == 0;
    return a.word == b.word;
}

// A table increment of the usual shape, decoded when the code is checked:
// 30, optionally the weight (133 var, 159 var size or 135 value) and 194 or
// 195, 45, 41 (the column code), 36 or 37, 41 (the row code), 19; either
// code may be the codes of a multi-coded variable's bits (1).  The
// interpreter runs it as one step with the same effects as the instructions
// one by one; a jump into it runs its instructions one by one.
struct FusedIncrement {
    FusedWeight weight;
    int32_t column; // record word positions of the two codes
    int32_t row;
    int16_t columnLeft, columnRight, columnCodes;
    int16_t rowLeft, rowRight, rowCodes;
    int16_t source;    // 37's variable, 0 for 36
    bool rowsFirst;       // the row code before 45 (no 36 or 37)
    int32_t increment; // position of the 19
    // Decoded once: the slot words of the two code variables, and the table.
    int32_t columnWord, rowWord;
    int32_t firstCell; // first word of the table's cells
    int32_t end;       // position after the 19
    int16_t rows, columns, kind, anc, anr, flags;
    // Where the table lies in the tables area: the words of all its planes,
    // the page of its first word and that word's place in it.
    int16_t planes;
    bool onePage; // the whole table lies in one page
    int32_t tableWords, firstPage, pageOffset;
    // The next instruction is another such increment, which sets every
    // register this one sets: this one's registers are only needed when
    // it goes on one by one.
    bool registersDead;
    TablesPageHint pages[2]; // where the table's first two pages were last found
    int32_t chain;           // the run of increments this one starts: its index + 1, 0 none
    int32_t run;             // the run of increments this one is a member of, the same way
    // A multi-coded axis: its codes are the set bits of a field (1 in place
    // of 41), code k for the k-th bit; the field starts `start` bits into
    // the variable's first word and has `codes` bits.
    bool columnFromBits, rowFromBits;
    int16_t columnStart, rowStart;
    // A lone increment that is a piece of a run across conditional tables
    // (see FusedChain): the run's index in chains + 1 (0 none) and which
    // piece.  An entry copied into such a run names its original (+ 1).
    int32_t superRun, superPiece;
    int32_t copyOf;
    // A table under a condition whose copy a run across conditional tables
    // walks: that run (+ 1), which may hold the table's cells outside the
    // pages while records walk it; 0 none.
    int32_t guardOf;
};

// A statistics table's increment, decoded when the code is checked: 30,
// optionally the weight and 194 or 195 (as a fused increment's), the value
// (82 var, size for a whole number, 133 var for a real), 143 (its row from
// the table's list of values), 42, 45, 41 (the column code), optionally 57,
// and 19.
// The interpreter runs it as one step, with the same effects as the
// instructions one by one; a jump into it runs them one by one.
struct FusedStatistics {
    int32_t search;    // position of the 143
    int32_t increment; // position of the 19
    int32_t end;       // position after the 19
    int32_t valueWord; // the value's slot word
    int16_t valueSize; // 4 or 8 for a whole number, 0 for a real
    int32_t columnWord;
    int16_t columnLeft, columnRight, columnCodes;
    // The weight and the 19's table: its cells' first word, rows, columns,
    // cell kind, ANC, ANR, flags and planes as a fused increment holds them.
    FusedIncrement cells;
    // The table's index of its values, found the first time it is asked for.
    void* values;
    // The pages of the list and the cells found held in the store.
    TablePages pages;
};

// A table of values' increment, decoded when the code is checked: 30,
// optionally the weight and 194 or 195 (as a fused increment's), the value
// (159 var, size for a whole number of 4 or 8 bytes, 133 var for a real),
// 161, 45, 41 (the column code) and optionally 57, or the codes of a
// multi-coded variable's bits (1) of at most FusedBitCodes codes, and 101,
// the table lying in
// one page of the tables area.  The interpreter runs the increments that
// follow one another straight as one step, from the one it reaches to the
// last, with the same effects as their instructions one by one; a jump into
// an increment after its 30 runs its instructions one by one.
struct FusedValues {
    FusedWeight weight;
    FusedWeight value; // read as a weight of the same kind is
    int32_t columnWord;
    int16_t columnLeft, columnRight, columnCodes;
    // A multi-coded column: code k for the k-th bit of the field that starts
    // `columnStart` bits into the variable's first word.
    bool columnFromBits;
    int16_t columnStart;
    // The 101's table: its width (columns and pair columns), cell kind,
    // ANC (its limit) and flags; the word of its first cell, its page and
    // that word's place in the page.
    int16_t width, kind, limit, flags;
    int32_t firstCell, page, pageOffset;
    int32_t start; // position of the 30
    int32_t end;   // position after the 101
    int32_t last; // the index after the last increment of its run
    // The increment before it in its run reads the same weight into the same
    // register and the same value.
    bool sameInputs;
    TablesPageHint hint;
};

// The most codes a multi-coded axis of a fused increment has (a field of
// more bits goes one instruction at a time).
constexpr int FusedBitCodes = 30;

// The pages a plain member of a run may span: three planes, each within a
// page or cut by one page end, or the planes of a table with many pair
// columns, each over several pages.
constexpr int MaxResidentPages = 16;

// What a run of fused increments needs of each member per record: where
// its codes lie and the table they raise.  Members that are not `direct`
// (a table larger than a page, a three-line total row) go one at a time
// unless the run raises them straight as plain members while resident; so
// does any member whose pages are not resident or whose code lies outside
// its table.
struct FusedLink {
    int32_t columnWord, rowWord;
    uint8_t columnLeft, columnRight, rowLeft, rowRight;
    int16_t columnCodes, rowCodes;
    int16_t rows, columns, kind, anc, anr, flags, planes;
    bool direct;
    bool twoPages; // the table runs over the end of its first page into the next
    bool registersDead;
    int32_t firstPage, pageOffset;
    TablesPageHint hint;
    // Its cells are floats or doubles (`floats`), none across a page end,
    // with both totals kept and no ANC or ANR: the shape a chain raises
    // straight while resident.
    bool floats;
    bool plain;
    // The pages its planes span from firstPage on (at most
    // MaxResidentPages), and while the chain is resident the slots of those
    // pages.  `widePlanes`: a plane is larger than a page.
    int8_t pages;
    bool widePlanes;
    // Of its pages, those that hold cells the codes can reach: the first
    // reachPages, each that reachMask has a bit for (bit i page i).  Pages
    // of only pair columns are never raised, nor looked for.
    int8_t reachPages;
    uint32_t reachMask;
    int32_t lastReach; // the bytes of the last plane up to the highest cell codes reach
    int32_t residentSlot[MaxResidentPages];
    // Its codes among the chain's code sources, and the bytes of a plane.
    int32_t columnSource, rowSource;
    int32_t planeBytes;
};

// A plain member of a resident chain as the chain raises it each record:
// where each plane's first cell lies in the store's slots and, for each
// plane that a page end cuts, where: its cells from `cut[p]` bytes on lie
// at the start of `next[p]`.  A plane larger than a page (`wide`) is cut
// by more page ends: its cells from `cut[p]` on lie in the page that
// `page` holds for their byte (`start` bytes before the table in its first
// page, each plane `planeBytes`).  Built when the chain is found resident;
// `planes` is 0 for a member that is not plain.
struct ResidentTable {
    unsigned char* plane[3];
    unsigned char* next[3];
    size_t cut[3];
    bool wide;
    size_t start, planeBytes;
    unsigned char* page[MaxResidentPages];
    int32_t columnSource, rowSource;
    int16_t columns, rows;
    int8_t planes;
    int8_t cutPlanes; // bit p: plane p is cut by a page end
    size_t lastReach; // the bytes of the last plane that codes can reach
    bool registersLive;
};

// A member of a run that keeps its totals and own cells, as each record
// raises its own cell: where its cells start in the run's keptOwn and where
// its codes come from.  The run keeps only the rows and columns its codes
// can reach (`rows`, `columns`: up to each source's highest code), so the
// pair columns of a table with significance tests stay in the pages.
struct KeptCell {
    unsigned char* own;
    int32_t columnSource, rowSource;
    int32_t rows, columns;
};

// Where a run of fused increments reads a code: a variable's word and the
// shifts that take the code out of it, and the highest code.  The members
// of a run share the sources they have alike, so that each code is read
// once per record.
struct FusedCodeSource {
    int32_t word;
    uint8_t left, right;
    int16_t codes;
    // The codes of a field of bits (a multi-coded variable): `left` is the
    // bits before the field in its first word, `codes` its bits.
    bool fromBits;
};

// A step between the first and the last piece of a run across conditional
// tables, as a record whose first piece the run takes walks them: a later
// piece (`a` its index), a condition with its branch (`a` its entry in
// branches), a jump (55), or tables under the conditions (`a` .. `b` - 1
// their copies among the run's guarded members), or the option settings a
// label names (40), which change nothing while they are those in force (see
// optionsId).  A false condition and a jump go on at step `next` (the step
// where they land).
constexpr int32_t FoldStepsMost = 512; // a run across with more steps never walks them
struct FoldStep {
    enum Kind : int8_t { Piece, Branch, Jump, Tables, Options } kind;
    int32_t a, b;
    int32_t next;
    int32_t target; // a jump's landing in the code
};

// Fused increments that follow one another straight, run as one step: the
// entries first .. first + count - 1 of fused (and of links).  A jump to a
// member after the first runs the members from there one at a time.
struct KeptLanes;
struct KeptWide;
struct FusedChain {
    int32_t first, count;
    int32_t start, end; // position of the first 30, position after the last 19
    // Every member reads the same weight into the same weight register
    // (`weight`, of kind None when no member has a weight).
    bool oneWeight;
    FusedWeight weight;
    // The members share the weight and some of them are plain.  `floats`:
    // every member's cells are floats, so its plain members, its resident
    // tables and its kept totals are all floats; otherwise they are all
    // doubles.
    bool plain;
    bool floats;
    // Its code sources: entries sourceFirst .. sourceFirst + sourceCount - 1
    // of codeSources (and of sourceCodes, their codes of the record).
    int32_t sourceFirst, sourceCount;
    // The store generation in which every plain member's page was found
    // resident, changed and stamped with the store's counter, 0 none.  While
    // the store keeps that generation nothing moves or writes a page, so
    // raising the members' cells changes no more of the store than the page
    // used last.
    uint64_t resident;
    // The members' grand, column and row totals kept once for the run while
    // every member takes every record straight: the totals of tables over
    // one variable are the same cells' worth, added the same values in the
    // same order.  `keepable`: 0 not yet looked at, 1 the run may keep them,
    // -1 never.  `kept`: the grand totals, then each source's totals by
    // code from keptAt[source] on (floats or doubles as the members' cells),
    // each with its planes side by side (three planes take four places, the
    // fourth always 0); a source's codes below keptLimit[source] lie in
    // every member's table.
    int8_t keepable;
    int8_t keptPlanes;
    uint64_t keptGeneration; // the store generation they are kept in, 0 none
    uint64_t keptRefused;    // the generation in which the totals were unequal
    // Records raised since the totals were last taken to be kept, and how
    // many records a run that put them back soon waits before it tries
    // again (the wait doubles while the stretches stay short).
    int32_t keptRecords, keptWait, keptPause;
    double* kept;
    int32_t* keptAt;
    int32_t* keptLimit;
    // With its totals the run keeps its members' own cells (rows and
    // columns from 1 on) outside the pages: the members one after another,
    // each as a whole table in row order (the totals' places stand for
    // nothing), each cell its planes side by side as a kept total's, so that a record raises a cell's planes together in one
    // cache line, not one in each plane's page.  While they are kept:
    // where each member's own cell lies (see KeptCell), and the members that
    // set their registers (keptLiveCount of them from keptLive on, in order).
    double* keptOwn;
    KeptCell* keptCells;
    // Each member's own cells as one word, read at once: the bytes of its
    // first cell from keptOwn (low 32 bits), its column source (bits 32-47)
    // and its row source (bits 48-63).  In the block of keptCells after
    // them; null while some member's cells lie too far for 32 bits.
    uint64_t* keptPlaces;
    // The same places as the processor's wide registers take them, 16
    // members a register (CellIncrements.cpp); null when the processor has
    // none or the run has too many sources.
    KeptWide* keptWide;
    int32_t keptColumns; // the columns of every member, 0 when they differ
    // The sources' fields as factors for reading all the codes of a record
    // side by side (CellIncrements.cpp), null when some field does not suit.
    KeptLanes* keptLanes;
    int32_t* keptLive;
    int32_t keptLiveCount;
    // The page used last after a kept record: the page of the last
    // member's last plane that holds the cells codes reach (keptLastSlot
    // and keptLastPage), or when a page end cuts those cells, that page for
    // a highest cell less than keptLastCut bytes into the plane and the
    // page of its byte for the others; keptLastCut is 0 when no page end
    // cuts them.  keptLastColumns and keptLastCell: the last member's
    // columns and the bytes of its cells.
    int32_t keptLastSlot, keptLastPage;
    int32_t keptLastCut, keptLastColumns, keptLastCell;
    int32_t keptLastStart; // the last plane's bytes from its first page's start
    // The sources of the members' rows, each once, the one a later member
    // reads first (listOrderRows of them from listOrder on), then those of
    // their columns likewise (listOrderColumns): the order in which the
    // members' lists, last member first, reach the places of the lists.
    int32_t* listOrder;
    int32_t listOrderRows, listOrderColumns;
    // Some member is multi-coded: the run goes its own way, with no totals
    // kept, each source's codes of the record read once as a mask (bit k
    // for code k) into sourceMasks.
    bool lists;
    uint64_t* sourceMasks;
    // A run of increments, or a lone one, that every record reaching the
    // first of such pieces reaches too, with only conditions and tables
    // under them between the pieces (an IF or FILTER over some tables
    // among others): superRun names the run across the pieces (its index
    // in chains + 1) and superPiece which piece this one is.
    int32_t superRun, superPiece;
    // The run across the pieces itself (after the chainCount runs of
    // chains): copies of every piece's members, its totals kept for all of
    // them.  A record that its first piece takes raises every member's
    // cells there; each later piece then only leaves the registers, lists
    // and page used last as its members leave them.  pieceEnds[i]: the
    // entry after piece i's last member.  gapPages: the pages of the
    // tables under the conditions between the pieces, which must all be
    // held so that nothing between the pieces moves a page.
    int32_t pieceCount;
    int32_t* pieceEnds;
    int32_t* gapPages;
    int32_t gapPageCount;
    // Some label between the pieces names option settings (40), each the
    // same ones, optionsId: a record whose settings in force are others
    // goes the pieces' way, as the settings would change on its way
    // between them; for any other nothing changes there.
    bool optionSteps;
    int32_t optionsId;
    uint64_t gapHeld, gapRefused; // the store generation found held, or not
    int32_t superNext;            // the piece whose record the run has raised, 0 none
    int32_t residentPause;
    double superWeight;
    // When every table under the conditions between the pieces is plain,
    // with the pieces' planes and weight: copies of them after the members
    // (guardCount of them; their totals never kept with the members'), the
    // code sources only they read after the run's (guardSourceCount), and
    // the steps from the first piece's end to the last piece (foldSteps,
    // foldStepCount).  A record the first piece takes then walks the steps
    // there, running each condition as its branch would and raising the
    // cells of the tables under the conditions that hold (in their pages,
    // or where the run keeps them, see guardKept), and goes on after the
    // last piece.  foldLimit: per source (the guarded
    // ones too), the codes below it lie in every member's and guarded
    // table; guardsResident: the store generation in which every guarded
    // table's pages were found changed and stamped with the counter.
    // The steps may go on past the last piece (foldStepCount - 1 -
    // lastPieceStep of them): conditions and tables under them after it, up
    // to walkEnd, where a record that walked them goes on (the last piece's
    // end when no step follows it).
    int32_t guardCount, guardSourceCount;
    FoldStep* foldSteps;
    int32_t foldStepCount;
    int32_t lastPieceStep, walkEnd;
    // The steps before the first piece from where a record may walk to it
    // (leadCount of them, a condition or tables under one first, whose
    // increment or branch names the run with piece -1), their jumps and
    // false conditions landing on one of them or on the first piece (step
    // leadCount); their tables are guarded members too.
    FoldStep* leadSteps;
    int32_t leadCount;
    int32_t* foldLimit;
    bool foldTighter; // some guarded table has fewer codes of a source than the members
    uint64_t guardsResident;
    int32_t guardPause;
    // While records walk the steps, the guarded tables' cells (their totals
    // too) may be kept outside the pages, each table as a whole in row
    // order, each cell its planes side by side as a kept total's, so that a
    // record raises a guarded table's cells in one or two cache lines, not
    // in each plane's page.  guardKeepable: 0 not yet looked at, 1 may, -1
    // never (a guarded table of other planes or cells, or one whose cells
    // another increment reaches).  guardKept: the cells, guardAt[g] the
    // bytes from its start to guarded table g's; guardKeptGeneration: the
    // store generation they are kept in, 0 none.  They go back into the
    // pages before anything else reaches the store and before a guarded
    // table's own increment runs (a record that does not walk); a run that
    // puts them back soon waits longer each time before it takes them again
    // (guardKeptRecords, guardKeptWait, guardKeptPause).
    int8_t guardKeepable;
    uint64_t guardKeptGeneration;
    int32_t guardKeptRecords, guardKeptWait, guardKeptPause;
    unsigned char* guardKept;
    int32_t* guardAt;
    // On a run of increments whose members are guarded tables of a run
    // across: that run (+ 1), as guardOf of a FusedIncrement.
    int32_t guardOf;
};

// A run of code tests of the usual shape, decoded when the code is checked:
// each test is 90 (a field's whole-number value), 6 k (is it k?) or a range
// (16 packed, 17 lo, hi: is it within?) and 21 (the end of the code's
// condition), as a DEFINE of codes from fields compiles, with the list
// restart (36) before it and the store of the code (38) after it when they
// are there.  A code's condition may also be such tests joined by the
// logical operators (24 OR, 25 AND, 26 exclusive OR, 27 equality), as
// `$11/1+$12/1` compiles, which apply from left to right: each test is
// then one entry, `joined` on the code's first says how many entries after
// it belong to the same code, and `op` on each of those the operator that
// joins it to the truth of the tests before it.  The interpreter runs them
// as one step with the same effects as the instructions one by one; a jump
// into the tests runs them one by one.
struct FusedCodeTest {
    int32_t column, width; // the field that 90 reads
    int32_t low, high;     // the values that hold: k to k for 6, the range's bounds
    int32_t joined;        // on a code's first test: its further tests
    int32_t op;            // on a further test: 1 OR, 2 AND, 3 exclusive OR, 4 equality
};

// The truth of the tests before a further test of a code, `before`, joined
// with that test's own, as the operator stack applies the operator.
inline bool JoinTruths(int32_t op, bool before, bool truth) {
    return op == 1 ? before || truth : op == 2 ? before && truth : op == 3 ? before != truth
                                                                           : before == truth;
}
// The most tests a code's condition may join for its code to be run with
// the others.
constexpr int32_t FusedCodeJoins = 16;

// Whether a value holds a test.
inline bool TestHolds(const FusedCodeTest& t, int64_t value) {
    return t.low <= value && value <= t.high;
}
constexpr int FusedCodeSpan = 32;
struct FusedCodeTests {
    int32_t first; // index of its first test in codeTests
    int32_t count; // its codes
    // Its tests, `count` unless some code joins several (then `joins`;
    // `joinsOr` when each such code's are joined by OR alone).
    int32_t tests;
    bool joins, joinsOr;
    int32_t lastCode; // the last code's first test, from `first`
    int32_t lastTest; // position of the last test (6, 16 or 17)
    int32_t end;      // position after the last 21
    // Every test of one field, no value holding two of them, no code
    // joining several: a value finds at most one code, the test it holds.
    bool disjoint;
    // And their values from `low` on within FusedCodeSpan: the test of each
    // value (-1 none), so that a value finds its one code at once.
    bool direct;
    int32_t low;
    int8_t testOf[FusedCodeSpan];
    int32_t restart;   // position of a 36 just before the first 90, 0 none
    int32_t storeWord; // slot word of the variable of a 38 at end, 0 none
    // On the first of a chain of such DEFINEs one straight after another
    // (each a restart, one field looked up and a store that always fits):
    // how many runs from this one the chain holds; 0 otherwise.
    int32_t chainRuns;
    uint16_t storeShift, storeMask; // the 38's shift and mask, for a run in a chain
    // For a run in a chain whose field is one column: that column, where a
    // digit of a byte record is the field's value at once; 0 otherwise.
    int32_t digitColumn;
    // With a digit column: the code each digit finds (0 none).
    uint8_t digitCode[10];
    // On the first run of a chain that a digit block runs: its place in
    // digitBlocks + 1; 0 otherwise.
    int32_t digitBlock;
    // On the first of a chain of DEFINEs of multi-coded variables one
    // straight after another (each a restart, its tests and the store of
    // the list into the variable's field of bits, 14, which holds every
    // code the tests can list): how many runs the chain holds; 0 otherwise.
    int32_t listRuns;
    // For a run in such a chain: the field's first word in the slot, its
    // words, and the field's bits in those words read as one 64-bit number
    // from the first word's high bit on (code k at bit 64 - listStart - k).
    int32_t listWord;
    int32_t listWords;
    int32_t listStart;
    uint64_t listClear;
    // When each test reads one of at most ListFieldCount one-column fields:
    // their columns (listFields of them), and per field and digit the bits
    // of the codes that digit finds; listFields 0 otherwise.
    static constexpr int ListFieldCount = 8;
    int32_t listFields;
    int32_t listColumn[ListFieldCount];
    uint64_t listDigitBits[ListFieldCount][10];
    // The same codes as a mask of codes, bit k - 1 for code k.
    uint64_t listDigitCodes[ListFieldCount][10];
    // Each field's column less the chain's first digit column (see below).
    uint8_t listLane[ListFieldCount];
    // On the first run of such a chain whose every DEFINE reads one-column
    // fields only, all within 16 columns: the first of those columns, and
    // the columns from it that are read (bit i for column + i); 0 otherwise.
    // When each of those columns holds a digit, the digits of the whole
    // chain are read at once.
    int32_t listBlockColumn;
    uint32_t listBlockLanes;
    // On the first run of such a chain: no DEFINE of it lists more than
    // eight codes; listShort16: none has more than sixteen, so that its lists
    // stay in a register while none finds more than eight codes.
    bool listShort, listShort16;
};

// A chain of DEFINEs of codes whose fields are the columns of one row of
// up to 16 columns in order, each digit finding the same code in every
// DEFINE, and whose stores fill distinct bits of their words; or a chain
// of up to 16 such DEFINEs over the numbers a run of CSV fields has just
// stored, one lane each.  When every column (or number) holds a digit, the
// codes of the whole row are looked up at once and each word is stored
// once, with the same words, codes and state as the chain's DEFINEs one
// after another leave.
struct DigitBlock {
    int32_t column; // the first column (0 for numbers)
    int32_t lanes;  // the chain's runs, one a column
    uint32_t laneBits;
    uint8_t codeLanes[10][16]; // per digit: the code it finds (0 none) in each lane
    // When the digits low to high find the codes low + shift to high +
    // shift and the others none: those bounds and that shift, in every
    // lane; `ranged` false otherwise.
    bool ranged;
    uint8_t rangeLow[16], rangeHigh[16], rangeShift[16];
    uint16_t multiplier[16];     // per lane: 1 << the store's shift
    int32_t groups;              // words stored
    int32_t word[16];            // per group: its slot word
    uint16_t keep[16];           // per group: the bits no lane of it stores
    int16_t groupSelect[16][16]; // per group: 1 in its lanes, 0 in the others
    uint16_t tested[16];         // of a row of punch columns: per lane, the punches tested
};

// The code a field's value finds among a disjoint run's tests `t`: 1 up to
// its count, or 0 when no test has the value.
inline int CodeOfValue(const FusedCodeTests& r, const FusedCodeTest* t, int64_t value) {
    if (r.direct) {
        const uint64_t offset = static_cast<uint64_t>(value) - static_cast<uint64_t>(r.low);
        return offset < FusedCodeSpan && r.testOf[offset] >= 0 ? 1 + r.testOf[offset] : 0;
    }
    for (int32_t i = 0; i < r.count; ++i)
        if (TestHolds(t[i], value))
            return 1 + i;
    return 0;
}

// A whole-number variable set from its field of a CSV record, as
// `DEFINE I $I = $*` compiles: 199 (the field's whole number into acc), 132,
// 189, 181, 84 var (4 or 8 bytes).  Such assignments one straight after
// another run as one step from any of them to the last, while the stacks
// are as an expression starts and no abort is pending; a value too large
// for its variable goes on one by one from its 132, so that the 84 gives
// its message.
struct FusedCsvInteger {
    int32_t start;  // position of the 199
    int32_t target; // slot word of the 84's variable
    int16_t size;   // the 84's bytes, 4 or 8
    int32_t last;   // index in csvIntegers of the last assignment of its run
    // The field of the 199's variable in the current line's file (-1 none),
    // as the interpreter last looked it up for the assignments from this
    // one to the run's last: kept while the file's columns keep the stamp
    // held here (0 before the first look-up).
    int32_t column;
    uint32_t columnsStamp;
    // On the first assignment of a run followed at once by a run of DEFINEs
    // of codes, each over a variable the run sets last and none storing into
    // one it sets: that run's first entry in variableCodes + 1, so that the
    // codes are found from the digits the run stores; 0 otherwise.
    int32_t codes;
    // When those DEFINEs, 2 to 16, are over the run's first numbers in
    // order and make a digit block (see DigitBlock): its place in
    // csvDigitBlocks + 1, so that when each of those numbers is a digit the
    // codes of all of them are found at once; 0 otherwise.
    int32_t digitBlock;
};

// The most assignments a run may hold for the codes after it to be found
// from its digits.
constexpr int32_t CsvIntegerCodesRun = 64;

// A DEFINE of codes over a whole-number variable, as `DEFINE S $V = $I/1:
// 'A', ...` or `$I/18..34: 'A', ...` compiles: 36, per code 82 var, a test
// (6 k, 16 w or 17 lo, hi) and 21, then 38 var, shift, mask; or over a
// single-coded variable's code (`$S/1..2: 'A', ...`), each load a 31 var,
// l, r.  Every load reads the same variable (4 or 8 bytes, or the code's
// word) and no value holds two tests, so
// the variable's value finds at most one code, and the store of that code
// (or 0) always fits.  Such DEFINEs one straight after another run as one
// step from any of them to the last, while the stacks are as 21 leaves
// them and no abort is pending.
struct FusedVariableCodes {
    int32_t restart; // position of the 36
    int32_t end;     // position of the 38
    int32_t source;  // slot word of the variable the 82s read
    int16_t size;    // its bytes, 4 or 8; 2 for a single-coded variable's word
    int16_t left, right; // for a single-coded variable: the 31's shifts
    int16_t count;   // its codes (at most FusedCodeSpan)
    // When its values lie within FusedCodeSpan from `low`: per value its
    // code, 0 none, so that a value finds its code at once; otherwise
    // `lookup` is false and the code's values are from lows[k] to highs[k].
    bool lookup;
    int32_t low;
    uint8_t codeOf[FusedCodeSpan];
    int32_t lows[FusedCodeSpan], highs[FusedCodeSpan];
    int32_t storeWord; // slot word of the 38's variable
    uint16_t storeShift, storeMask;
    int32_t last; // index in variableCodes of the last DEFINE of its run
    // In a run linked to the whole numbers before it (FusedCsvInteger::
    // codes): the place in their run of the assignment of its variable.
    int32_t integer;
};

// A DEFINE of codes over one column of a column-binary record, as `DEFINE
// S $V = $8/1: 'A', ...` compiles: 36, per code a column test (78 col,
// mask, or 73 mask on the column the last test named) and 21, then 38
// var, shift, mask.  A column whose punches meet at most one of the masks
// finds its one code (or none) at once; with two or more the DEFINE runs
// one by one, for the 38's message.  Such DEFINEs one straight after
// another run as one step from any of them to the last, while the stacks
// are as 21 leaves them and no abort is pending.
constexpr int FusedPunchTests = 32;
struct FusedPunchCodes {
    int32_t restart; // position of the 36
    int32_t end;     // position of the 38
    // The column every test reads; 0 when the first test is a 73, which
    // reads the column as the DEFINE finds it.
    int32_t column;
    int16_t count;                    // its codes
    uint16_t punched;                 // the union of the masks
    uint16_t masks[FusedPunchTests];  // per code: the punches that find it
    // When every mask is one punch and no two are the same: per punch row
    // (bit 15 - row) its code, 0 none, and at 16 a 0 for a column that
    // meets none of the masks; `singles` false otherwise.
    bool singles;
    uint8_t codeOfBit[17];
    int32_t storeWord;                // slot word of the 38's variable
    uint16_t storeShift, storeMask;
    int32_t last; // index in punchCodes of the last DEFINE of its run
    // When this DEFINE begins a row of its run's DEFINEs over the columns
    // that follow it, each finding its code by a digit punch: that row's
    // block in punchDigitBlocks + 1; 0 otherwise.
    int32_t digitBlock;
};

// A variable set to one plain operation on two operands, as `var = a op b`
// compiles: the first operand (75 col, n, 133 var, 159 var, size of a
// whole-number variable or 199 of a real CSV field), 189, the operator
// (184-187), the second operand (75, 133, 159, 135 v or 137 k), 189, 181,
// then 134 var for a real variable or 84 var, size for a whole-number one.
// The interpreter runs it as one step while the operation needs no
// message; otherwise it goes on one by one from where the step was.
struct FusedArithmetic {
    int16_t firstOp, secondOp; // the operands' opcodes
    int16_t op;                // 11-14: plus, minus, times, divide
    // Column and width of a field, or a variable's slot word (and its bytes
    // for a whole number).
    int32_t first[2], second[2];
    double constant;    // the second operand of a 135 or 137
    int32_t afterFirst; // position of the first 189
    int32_t secondPush; // position of the second 189
    int32_t target;     // slot word of the 134's or 84's variable
    int16_t targetSize; // 0 for a 134, the 84's bytes (4 or 8) otherwise
    int32_t end;        // position after the 134 or 84
    // For a CSV field: the field of the 199's variable in the current
    // line's file (-1 none), kept while the file's columns keep the stamp
    // held here (0 before the first look-up).
    int32_t csvColumn;
    uint32_t csvStamp;
};

// The codes of a DEFINE from tests of variables, as `DEFINE M $B = T:
// 'All', $V/1..2: 'A', $AGE/18..34: 'B'` compiles: 36, then per code its
// test and 21, up to the store of the list (14 or 38).  A store of the list
// into a field of bits (14) that has a bit for every code the tests can
// list, within 64 bits from its first word's start, is run with them: no
// code is ever dropped and the field is cleared and set at once.  Any other
// store runs as its own instruction.  A test is 33 (a code every record has), or 31 var, l, r (a
// single code) or 82 var, size (a whole number of 4 or 8 bytes) into acc and
// one compare of acc: 6 k, 7 k, 8 k, 16 w or 17 lo, hi.  Each compare is
// kept as the range of values that pass it.  The interpreter runs the codes
// as one step while the stacks are as 21 leaves them and no abort is
// pending; otherwise the instructions go one by one.
constexpr int32_t FusedConditionLongest = 64; // a DEFINE with more codes goes one by one
// A code's condition may also join such tests by the logical operators
// (24-27), as `$I1/1+$I2/1` compiles: they apply from left to right, each
// test after the code's first holding the operator that joins it.
struct FusedConditionTest {
    int32_t word;  // slot word of the variable; unused for a code every record has
    uint8_t kind;  // 33, 31 or 82 as the load that starts the test
    uint8_t left;  // 31: the shifts that take the code out of its word
    uint8_t right; //
    uint8_t bytes; // 82: 4 or 8
    uint8_t op;    // 0 on a code's first test, else 1 OR, 2 AND, 3 exclusive OR, 4 equality
    int64_t low, high;
};
struct FusedConditionCodes {
    int32_t end;   // position of the store after the last 21
    int32_t first; // its first test in conditionTests
    int32_t count; // its codes
    int32_t tests; // its tests: one a code, unless a code joins several
    // With the store run with the tests: the field's first word in the
    // slot, its words, and its bits in those words read as one 64-bit
    // number from the first word's high bit on (code k at bit 64 - listStart
    // - k); listWords 0 when the store runs on its own.
    int32_t listWord;
    int32_t listWords;
    int32_t listStart;
    uint64_t listClear;
};

// A condition of plain tests and the branch (56) that ends it, as IF,
// UNLESS, ELSE and FILTER compile: loads of a value into acc (31, 82, 90,
// 100, 83, 91) and acc kept in acc2 (87), tests that push a truth (5-11,
// 15-18, 33, 34, 73, 78), the logical
// operators and parentheses (22-28) and the negation of the whole (29).
// The load-time check follows the truth and operator stacks from their
// reset state through the steps and takes only a condition that meets no
// stack fault and leaves one truth for the branch.  The interpreter runs it
// as one step while the stacks are in their reset state and no abort is
// pending, with the same effects as the instructions one by one;
// otherwise, or on a jump into it, the instructions run one by one.
enum FusedBranchKind : uint8_t {
    BranchLoadCode,    // 31: acc := the code in a variable's word
    BranchLoadInteger, // 82: acc := a 4-byte integer (missing stays missing)
    BranchLoadLong,    // 82: acc := an 8-byte integer
    BranchLoadField,   // 90: acc := the whole number in a field
    BranchLoadPunch,   // 100: acc := a column's punches >> 4
    BranchLoadNumber,  // 83, 91: acc := the number
    BranchKeep,        // 87: acc2 := acc
    BranchEqual,       // 6
    BranchAbove,       // 7
    BranchBelow,       // 8
    BranchRange,       // 16, 17, 18: low <= acc <= high
    BranchMask,        // 5: some bit of the mask set in a variable's word
    BranchBits,        // 15: some bit of a field set
    BranchPunch,       // 78: the column becomes the current one; some punch of the mask
    BranchSameColumn,  // 73: some punch of the mask in the current column
    BranchKeptEqual,   // 9: acc2 = acc
    BranchKeptAbove,   // 10: acc2 > acc
    BranchKeptBelow,   // 11: acc2 < acc
    BranchConstant,    // 33, 34
    BranchOperator,    // 22-27: an operator onto the operator stack
    BranchClose,       // 28
    BranchNot,         // 29
};
struct FusedBranchStep {
    FusedBranchKind kind;
    int16_t a, b;      // shifts; first bit and bits; the operator; the constant truth
    int32_t word;      // slot word of the variable, or the column
    int32_t width;     // a field's columns
    int64_t low, high; // the tested value or range
    int32_t at;        // the instruction's position
};
// The usual condition, one test of one value (31, 82 or 5, and for 31 and
// 82 one of 6, 7, 8 or 16-18), runs straight from these fields: the value
// in [low, high] holds, and x->pc ends at the test as the test leaves it.
enum FusedBranchOne : uint8_t {
    BranchSteps, // not one test: the steps run
    BranchOneCode,
    BranchOneInteger,
    BranchOneLong,
    BranchOneMask,
};
struct FusedBranch {
    FusedBranchOne one;
    uint8_t left, right; // a code's shifts
    int16_t mask;
    int32_t word;        // slot word of the variable
    int64_t low, high;
    int32_t test;         // position of the test
    int32_t branch;       // position of the 56
    int32_t target;       // where a false condition lands
    int32_t first, count; // its steps in branchSteps
    // The run across conditional tables (its index in chains + 1) whose
    // steps before its first piece start here, 0 none.
    int32_t superRun;
    // The walk of conditions and tables under them that this condition is
    // a step of (its index in walks + 1; 0 none) and which step: a record
    // reaching it, first or after a landing here, walks from here on.
    int32_t walk, walkStep;
};

// A lone plain table of a walk as a record raises it straight: the store
// generation in which its pages were found changed and stamped (0 none),
// and for that generation where its planes lie and what its increment
// reads, side by side, so that a record taking the step reaches none of
// the table's colder entries.  `columns` and `rows` bound its codes,
// `stride` is the columns of a plane's row; `straight`: no page end cuts a
// plane, so each plane's cells all lie after plane[p].
struct WalkLone {
    uint64_t generation;
    unsigned char* plane[3];
    int32_t columnWord, rowWord;
    uint8_t columnLeft, columnRight, rowLeft, rowRight;
    int16_t columnCodes, rowCodes;
    int16_t columns, rows, stride;
    int8_t planes;
    bool floats, registersDead, straight;
};

// Conditions, jumps, labels and the tables under the conditions, from a
// condition on, that every record walks as one step (an IF with ELSEIF and
// ELSE over tables, one IF after another), from the first or from any later
// condition where it comes (a jump from an earlier window of records lands
// inside a group as well): each condition run as its
// branch runs it, a false one and a jump going on where they land, each
// table's increment run as one step, and on at `end`.  The steps are those
// of a run across conditional tables; a Tables step is one run of
// increments or a lone increment: `a` its index in chains (or in fused for
// a lone one, `b` then 1), `target` its position.  Every landing of a
// condition or a jump lies on a step or at `end`.  A walk naming option
// settings at a label (40) is taken only while those are in force
// (optionsId); otherwise and whenever the stacks or the windows of records
// would send a step its own way, the instructions run one by one.  A lone
// plain table's cells are raised straight in its planes while its pages sit
// changed and stamped in the store: lone[i], for step i, holds what that
// takes (see WalkLone).
struct BranchWalk {
    int32_t start, end;
    FoldStep* steps;
    WalkLone* lone;
    int32_t count;
    bool optionSteps;
    int32_t optionsId;
};

// The table operand of the manipulation opcodes: a stored table (128) or
// the real accumulator as a scalar (180), and the selectors that narrow it.
struct TableOperandState {
    int32_t position; // the table's position in the tables area
    int16_t d1, d2;   // its dimensions, d1 varying fastest
    int16_t kind;     // cell kind 1..5
    bool scalar;
    int32_t scalarCount;
    int16_t scalarKind;
    bool hasPlane, hasRanges, hasCells;
    int16_t plane;          // selector 1 (123)
    int32_t first1, first2; // selector 2 (124); a negative first names a variable
    int16_t last1, last2;
    int32_t first, last; // selector 3 (125)
};

struct COMTXI {
    // Movable blocks and their locked addresses.
    HGLOBAL rawBlock, dataBlock, arrayBlock, statsBlock, manipBlock, codeBlock, listBlock;
    wchar_t* listLine; // COMTXL
    int16_t* data;     // data area, word 1 at data[1]
    unsigned char* arrays;
    double* stats;
    double* manip;
    int16_t* code;         // code buffer, word 1 at code[1]
    uint8_t* codeMarks;    // per position: the opcode of a checked instruction start, or a CodeMark
    uint8_t* blockClasses; // per block start (opcode 105): its window class
    int32_t* fusedIndex;   // per position marked MarkFusedIncrement: its entry in fused
    FusedIncrement* fused;
    int32_t fusedCount;
    FusedLink* links; // per entry of fused, when it belongs to a chain
    FusedChain* chains;
    int32_t chainCount;
    int32_t superCount; // runs across conditional tables, in chains after the chainCount
    FusedCodeSource* codeSources; // of the chains, two per entry of fused at most
    int32_t* sourceCodes;         // the record's code of each source, 0 none
    ResidentTable* residentTables; // per entry of fused, with links
    int32_t* codeTestIndex; // per position marked MarkFusedCodeTests: its run in codeTestRuns
    FusedCodeTests* codeTestRuns;
    FusedCodeTest* codeTests;
    int32_t codeTestRunCount;
    DigitBlock* digitBlocks; // of the chains of codeTestRuns that run as one row
    int32_t digitBlockCount;
    int32_t* arithmeticIndex; // per position marked MarkFusedArithmetic: its entry in arithmetic
    FusedArithmetic* arithmetic;
    int32_t* csvIntegerIndex; // per position marked MarkFusedCsvIntegers: its entry in csvIntegers
    FusedCsvInteger* csvIntegers;
    DigitBlock* csvDigitBlocks; // of the runs of csvIntegers whose codes run as one row
    int32_t csvDigitBlockCount;
    int32_t* variableCodeIndex; // per position marked MarkFusedVariableCodes: its entry
    FusedVariableCodes* variableCodes;
    int32_t* punchCodeIndex; // per position marked MarkFusedPunchCodes: its entry
    FusedPunchCodes* punchCodes;
    DigitBlock* punchDigitBlocks; // of the rows of punchCodes that run as one
    int32_t* branchIndex; // per position marked MarkFusedBranch: its entry in branches
    int32_t* statisticsIndex; // per position marked MarkFusedStatistics: its entry
    FusedStatistics* statistics;
    int32_t statisticsCount;
    int32_t* valuesIndex; // per position marked MarkFusedValues: its entry in values
    FusedValues* values;
    int32_t valuesCount;
    FusedBranch* branches;
    FusedBranchStep* branchSteps;
    BranchWalk* walks; // walkCount of them, named by the branches they start at
    int32_t walkCount;
    int32_t* conditionCodeIndex; // per position marked MarkFusedConditionCodes: its entry
    FusedConditionCodes* conditionCodes;
    FusedConditionTest* conditionTests;
    int16_t* fetchBuffer; // instructions read from the compiled code file
    int32_t fetchCapacity;
    int32_t fetchFill;
    int32_t fetchScan;
    int32_t fetchByte;
    bool fetchStreamed;
    uint16_t* rawPunch; // the three views of the raw record block, position 1 at [1]
    wchar_t* rawChars;
    unsigned char* rawBytes;
    HWND displayWindow;

    // The current variable.
    ExecVariable current;
    int storageKind;
    int firstWord;
    int lastWord;

    // CSV column maps of data files A and B: the variable each field of a
    // line sets (0 none; the first field is never mapped) and the line's
    // values.
    int16_t* csvMap[2];
    int64_t* csvValues[2];
    int32_t csvFields[2];
    // The IC= prefix of data lines in the three record forms.
    int32_t icLength;
    wchar_t icChars[101];
    char icBytes[101];
    uint16_t icPunches[101];

    // Stage layout.
    ExecVariable* variables; // 1-based: variables[1] is the first
    int32_t* dataIndex;      // r + 2 entries
    int16_t* preserveSave;
    int preserveWords[64];
    int32_t preservePositions[64];
    int preserveCount;
    int systemBinding[SystemVariableCount + 1]; // preserve index, 0 none
    char systemNames[SystemVariableCount][31];

    // Registers.
    int64_t acc;
    int64_t acc2;
    double real;
    double real2;
    double tval;
    double weight1;
    double weight2;
    double scratch;
    float floatMissing;
    // Operand fields of the tables page store.
    union {
        float f;
        int32_t i;
    } txFour;
    double txDouble;
    int32_t cellPosition; // word of the tables area TableCellValue reads; 0 the scratch cell
    int64_t txLong;
    int16_t txShort;
    int16_t truth;
    int truthDepth;
    int operatorDepth;
    int valueDepth;
    int16_t truthStack[TruthStackSize + 1];
    int16_t operatorStack[OperatorStackSize + 1];
    double valueStack[ValueStackSize + 1];
    wchar_t text[TextRegisterSize + 1];
    wchar_t text2[TextRegisterSize + 1];
    int textLength;
    int text2Length;

    // Code lists.
    int16_t rows[CodeListLimit];
    int16_t columns[CodeListLimit];
    int16_t rowsSave[CodeListLimit];
    int32_t cellRows[CodeListLimit + 2]; // the selected rows and columns of one increment
    int32_t cellColumns[CodeListLimit + 1];
    int32_t rowsBuilding; // 32-bit count while the rows list is built
    int32_t columnsBuilding;
    int16_t rowsCount;
    int16_t columnsCount;
    int16_t listSelector; // 1 rows, 2 columns
    int32_t codeNumber;
    int32_t savedCode;
    int16_t singleSource;
    int32_t rowsSaveCount;
    int32_t codeNumberSave;
    int32_t savedCodeSave;
    int16_t singleSourceSave;
    int16_t incrementSkip;
    int16_t listingFlag;

    // Control.
    int32_t pc;
    int32_t codeBase;
    int32_t readerPosition;
    int32_t lastInstruction;
    int16_t instructionLength;
    int32_t codeWords;
    int32_t state;
    int32_t callStack[CallStackDepth];
    int callDepth;
    int32_t statementStart;
    int32_t escapeTarget;
    int32_t windowStart;
    int32_t windowEnd;
    int16_t windowClass;
    int32_t recordCounter;
    int32_t batchCount;
    int32_t recordStride;
    int16_t passNumber;
    int32_t passesNeeded;
    bool windowHeld;
    bool codeInMemory;
    bool noLoop;
    bool returnSlots;
    bool rerun;         // this pass runs the same batch again
    bool targetReached; // a record picked up its pending target in this pass
    bool beepFlag;
    int32_t lastOptionsId;
    int32_t recordsProcessed;
    int32_t executionErrors;
    int32_t totalErrors;
    int32_t faultCount;
    int16_t stageStatus;
    int16_t stageSeverity;
    int32_t replyCount; // errors of the record when XIERR is not bound
    int32_t dataLinesRead;
    int32_t recordsAccepted;

    // The record areas.
    int32_t recordBase;
    int32_t wordsPerSlot;
    int32_t recordsPerPass;
    // A pass streamed a chunk of records at a time (see StreamablePass):
    // whether the stage's code allows it, the records of a chunk at most,
    // the records of the current pass (0 when the pass is held whole) and
    // the place in the pass of the chunk in the slots.  With `streamJumps`
    // a jump of the code leaves a window for a later one, and each record's
    // jump register is kept aside while its chunk is out of the slots.
    bool streamPass;
    bool streamJumps;
    // With `windowsInTurn` (see WindowsTakeChunksInTurn) the windows of a
    // streamed pass may take each chunk in turn: every window runs over the
    // chunk's records, the last one (its 106 at `lastWindowEnd`) reads the
    // next chunk and goes back to the first window (its 105 the code's first
    // word) until the pass ends, so that the pass is read once rather than
    // once a window.  `tablePages`
    // is the pages of the tables area the windows' increments reach;
    // `chunkInTurn` says the pass in progress runs so, and `heldNotes` holds
    // the messages of data errors each window met in the pass (so, or with
    // `windowsJoined`), given window by window at its end.
    bool windowsInTurn;
    // With `windowsJoined` one run of tables goes on over the ends of the
    // stage's windows (see JoinableWindows): the first window raises a
    // record's cells of every window, the later windows run nothing, and a
    // window's end before `lastWindowEnd`, reached when the run goes on one
    // increment at a time, goes on into the next window's increments.
    bool windowsJoined;
    bool chunkInTurn;
    int32_t lastWindowEnd;
    int32_t tablePages;
    struct HeldWindowNotes* heldNotes;
    int32_t chunkRecords;
    int32_t passRecords;
    int32_t chunkFirst;
    int32_t firstRecordWord;
    int32_t lastRecordWord;
    int32_t lastTemporaryWord; // last word of the temporary area a variable can hold
    int32_t wordsPerRecord; // r of the stage header
    int32_t dataWords;
    int32_t recordLength; // raw record length in columns
    int32_t rawLength;    // positions the raw block holds
    // The record start left the raw record to be blanked by the plain READ
    // that is the record's first instruction: around its card once the card
    // is placed, or all of it first when the READ goes the usual way.
    bool rawBlankPending;
    int rawForm;
    int16_t recordForm;
    int16_t cardsPerRecord;
    int16_t preserveTemporary;
    int32_t leadingTemporaries;
    int32_t idfRecordWords;
    int32_t recordsToRead;
    int32_t arrayBytes;
    int32_t statisticsWords;
    int32_t manipCells;
    TableOperandState tableOperand;
    bool rowsQuestionOff; // the user declined the question of a full value list
    int32_t tablesBlocks;
    int16_t writeMarks;
    int16_t writeBack;
    int16_t serialCount;
    int16_t serialColumns[26];
    int16_t cardColumnCount;
    int16_t cardColumns[7];
    int16_t cardKinds[CardTypeEntries];
    int16_t cardsRead[CardTypeEntries];
    // No card type above this one has a count other than 0: a record start
    // clears the counts up to it, not all of them.
    int16_t cardsCountedTo;
    int16_t entries;
    int16_t entriesFromIdf;
    int16_t stageNumber;
    int16_t stageKind;
    int16_t tltChanged;
    int32_t codeStart;
    int32_t topPage;
    bool idfList;
    bool pageStoreReady;
    TablesPageStore* pageStore; // the tables page store while it is open
    int idfVersion;
    int32_t reportLineCount;
    int16_t reportWidth;
    int16_t listingKind;
    int32_t listingLength;
    int16_t statementRunning;
    int16_t repeatsLeft;
    int16_t repeats2Left;
    int16_t minShowShown;
    int16_t currentDataFile;
    int16_t currentCard;
    int32_t currentColumn; // a record position: column-binary records run past 32,767
    bool randSeeded;
    int16_t settingsCopy[SettingsCount];
    unsigned char icfHeader[IcfHeaderBytes];
    StageHeader header;
    int32_t tablesInIcf;
    int32_t stagesInIcf;

    // The report file and its page layout.
    HANDLE reportFile; // null or INVALID_HANDLE_VALUE when none
    int16_t rulerCounter;
    bool summaryListing; // the record listing lists items in its summary form
    // Counts of a DATA stage for its summary.
    int32_t blankLinesNotRead;
    int32_t recordsCounted;
    int32_t linesPunched;
    int32_t blankLinesNotPunched;
    int32_t finishDataReached;
    int32_t writesRejected;
    // Raw data units 1..64, the output units' state, the intermediate data
    // file and the raw data readers.
    ExecRawUnit* units[65];
    bool outputOpen[13];
    bool outputFailed[13];
    IdfState* idf;
    RawInputState* input;
    ListingState* listing; // the record listing, the display ring and the prompts
    int32_t windowEntry;   // where a record of no jump target starts in the held window
};

// The execution record of the running phase, or null outside it.
COMTXI* TheExec();
void SetTheExec(COMTXI* x);

// Checks and decodes a stage's code once, before it runs: every
// instruction's length, that it lies inside the code, that its operands
// address the record, the data index and the code, and that the opcode is
// allowed in the stage kind and record form.  Fills codeMarks.  0, or the
// position of the first instruction that cannot be read at all (0 when all
// could be read; faulty instructions further on are only marked).
int CheckStageCode(COMTXI* x);
// Whether the check fuses the assignments of CSV fields and the DEFINEs of
// codes over whole-number variables into steps (the usual setting); tests
// turn it off to run those instructions one by one.
void SetCsvFieldSteps(bool on);
// Whether a stage takes its fast ways (the usual setting): fused
// instructions and their runs and chains, plain READs and WRITEs straight
// from and to the blocks, cards and serials taken from the read block,
// decimal fields read in place, and the intermediate data file's encoder
// plans, decoder by moves and slot plan.  Tests turn it off to run every
// instruction and record the ordinary way, and compare what the two write.
// Its state is read when a stage's code is checked, when a record is read
// or written and when a real field with a decimal point is read.
void SetFastWays(bool on);
// The switch's state, read inline: a record reads it a few times.
extern bool fastWaysInForce;
inline bool FastWays() {
    return fastWaysInForce;
}
// The most bytes of records a streamed pass of several windows keeps for
// its later windows (the usual 16 MB); tests set less to make the later
// windows read some of a pass from memory and the rest from the file.
void SetPassKeptBytes(size_t bytes);
// The fewest loop windows of a TABLES stage whose records are kept in
// memory; tests set 1 to keep the records of every stage that may take
// them back, and 0 (the usual) keeps them only where that pays.
void SetKeptRecordsWindows(int32_t windows);
// Whether the windows of a streamed pass take its chunks in turn where
// they may (the usual); tests turn it off to have each window run over the
// whole pass and read its records again, or take them kept.
void SetChunksInTurn(bool on);
// Whether records of the intermediate data file are decoded in the wide
// registers where the processor has them (the usual); tests turn it off to
// read them by moves or over the record before, as other processors do.
// It is read when a stage opens its file.
void SetIdfWideDecode(bool on);
// The passes whose windows took their chunks in turn, counted since the
// program started, for tests.
int64_t PassesTakenInTurn();
// Frees a run's kept totals or own cells (FusedChain's kept, keptOwn).
void FreeKeptCells(double* cells);
// Frees the runs of code tests that the check found.
void FreeFusedCodeTests(COMTXI* x);
void FreeFusedArithmetic(COMTXI* x);
void FreeFusedWholeNumbers(COMTXI* x);
void FreeFusedPunchCodes(COMTXI* x);
void FreeFusedBranches(COMTXI* x);
void FreeFusedConditionCodes(COMTXI* x);
void FreeFusedIncrements(COMTXI* x);
void FreeFusedStatistics(COMTXI* x);
void FreeFusedValues(COMTXI* x);
// Frees every kind of fused step above, as a stage that fuses nothing and
// the end of the execution phase leave them.
void FreeFusedSteps(COMTXI* x);
// The whole length of the instruction at `at`, or -1 when it is none or
// its count words lie beyond the `available` words.
int InstructionWords(const int16_t* at, int32_t available);
// The record words (positions `first` to `last`, 0 and 0 for none) that
// the instructions of a TABLES stage's code (code[1] to code[n]) read from
// its record slot, when every instruction is one that reads the slot only
// through its variable operands or not at all: table increments, code
// lists, conditions, weights, values and the loop windows and jumps a
// streamed pass allows.  False when some instruction may read the slot
// otherwise (a listing, an assignment, a subscript or a call, say): then
// any word may be read.
bool RecordWordsRead(const int16_t* code, int32_t n, int32_t* first, int32_t* last);
// Where the increments of the window after a joined window's end (106 at
// `end`) start: past that window's 105 and the option changes it starts
// with, which are those in force (see JoinableWindows).
inline int32_t JoinedWindowStart(const int16_t* code, int32_t end) {
    int32_t q = end + 1 + 3;
    while (code[q] == 40)
        q += 2 + (code[q + 1] > 0 ? code[q + 1] : 0);
    return q;
}
// Whether the loop windows of a TABLES stage's code (code[1] to code[n]),
// as a streamed pass reads them, may take each chunk of records in turn:
// the code is windows one after another and the closing 110; each window
// holds only what a streamed pass allows, with no statistics table (whose
// list of values takes them window by window) and no jump back out of the
// window; and no table's cells are raised from two windows, whose sums
// would otherwise take their additions in another order.  `*pages` is set
// to the pages of the tables area the increments reach.
bool WindowsTakeChunksInTurn(const int16_t* code, int32_t n, int32_t* pages);
// The messages of data errors a pass whose windows take its chunks in
// turn held back, given in the order the windows one after another would
// have given them; and freed.
void GiveHeldWindowNotes(COMTXI* x);
void FreeHeldWindowNotes(COMTXI* x);

// The interpreter of one stage and its code reader.
void RunStage();
int FetchCodeWord(int mode);
void ReportCodeError(unsigned n);
// Runs the code from the current program counter and state until the stage
// ends; RunStage starts it by stage kind.  For tests that set up registers
// and records themselves.
void RunStageFrom(COMTXI* x, int state);

// Values, variables and operands.
void LoadVariableEntry(int v);
void TXSTV();
void TextVariableSubstring(int mode, int position, int length, int from, int to);
int ApplyArithOperator();
void TableCellValue(int operation, double* value);
// An element-wise function (codes 1 to 15) of a value that is not missing,
// in place; a state other than 0 ends the stage.
int ApplyElementFunction(COMTXI* x, int f, double* value);
// The 32-bit value of variable v, as the bounds named by a variable read it.
int32_t VariableInt(COMTXI* x, int v);
void BumpSystemVariable(int n);
void PreserveVariables(int mode);
bool VariableFitsSlot(COMTXI* x, const ExecVariable& v);
int BytesFromCells(GlobalRecord* global, const uint16_t* cells, int n, char* bytes);
void BytesToCells(GlobalRecord* global, const char* bytes, int n, uint16_t* cells);

// Conditions and code lists.
int PushTruth(COMTXI* x, bool value);
int ApplyTruthOperators(COMTXI* x);
// Empties the truth, operator and value stacks (inline: every code test
// of a record ends with it).
inline void ResetStacks(COMTXI* x) {
    x->truthDepth = 0;
    x->operatorDepth = 1;
    x->operatorStack[1] = 0;
    x->valueDepth = 0;
}
int CloseCurrentList(COMTXI* x);
int OneCodeFromList(COMTXI* x, bool* several);

// Table cell increments.
int IncrementTableCells(const int16_t* operands);
void AppendPairCodes(const int16_t* operands);
int SetPunchCodes(const int16_t* operands);

// A data error: the message with the code position, the stage's error
// count and, when bound, the system variable.
void DataError(COMTXI* x, unsigned message, int systemVariable);
// A program error: engine message 433 after its tag; the caller ends in the
// faulty-code report.
int ProgramError(const char* tag);
// The faulty-code report: message, stage status 3 and the fault count.
void FaultyCodeReport(COMTXI* x);
// Value of the setting with this key in force (0 when unknown).
int SettingInForce(const char* key);

// Record words through the data index.
inline int16_t* RecordWord(COMTXI* x, int32_t position) {
    return x->data + x->dataIndex[position] + x->recordBase;
}

// The bound system variables' words saved into the preserve area (mode 1)
// or put back from it (mode 2).  Inline: a record start of a stage that
// binds any does both for every record.
inline void PreservedWords(COMTXI* x, int mode) {
    if (x->preserveSave == nullptr)
        return;
    int at = 0;
    for (int j = 0; j < x->preserveCount; ++j) {
        int16_t* w = RecordWord(x, x->preservePositions[j]);
        for (int k = 0; k < x->preserveWords[j]; ++k, ++at) {
            if (mode == 1)
                x->preserveSave[at] = w[k];
            else
                w[k] = x->preserveSave[at];
        }
    }
}

// A whole number of two words, low word first.  Inline: the interpreter
// and the readers take operands with it for every instruction and record.
inline int32_t WordsToInt32(const int16_t* w) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(w[0])) |
                                (static_cast<uint32_t>(static_cast<uint16_t>(w[1])) << 16));
}
inline int64_t WordsToInt64(const int16_t* w) {
    int64_t v;
    std::memcpy(&v, w, 8);
    return v;
}

// A fused condition of several steps run from the stacks' reset state
// (defined with the interpreter); its truth, the stacks left for the
// branch to reset.
bool RunFusedCondition(COMTXI* x, const FusedBranch& b);

// The truth of a fused condition run from the stacks' reset state, with
// every effect its instructions have up to the branch (which then resets
// the stacks): the usual one test of one value straight, as its two
// instructions and the push, any other through its steps.
[[gnu::always_inline]] inline bool FusedBranchTruth(COMTXI* x, const FusedBranch& b) {
    if (b.one == BranchSteps)
        return RunFusedCondition(x, b);
    const int16_t* w = x->data + x->recordBase + b.word;
    int64_t acc = x->acc;
    if (b.one == BranchOneCode) {
        acc = static_cast<uint16_t>(static_cast<uint16_t>(*w) << b.left) >> b.right;
    } else if (b.one == BranchOneInteger) {
        const int32_t v = WordsToInt32(w);
        acc = v == MissingInteger32 ? MissingInteger : v;
    } else if (b.one == BranchOneLong) {
        acc = WordsToInt64(w);
    }
    const bool truth = b.one == BranchOneMask ? (*w & b.mask) != 0 : b.low <= acc && acc <= b.high;
    x->acc = acc;
    x->truth = truth ? 1 : 0;
    x->truthStack[1] = x->truth;
    x->pc = b.test;
    return truth;
}
// Values in and out of record words, inline like WordsToInt32: a DATA
// stage stores its arithmetic's results with them once a record.
inline double WordsToReal(const int16_t* w) {
    double v;
    std::memcpy(&v, w, 8);
    return v;
}
inline void Int32ToWords(int32_t v, int16_t* w) {
    std::memcpy(w, &v, 4);
}
inline void Int64ToWords(int64_t v, int16_t* w) {
    std::memcpy(w, &v, 8);
}
inline void RealToWords(double v, int16_t* w) {
    std::memcpy(w, &v, 8);
}

// Appends a code to the current list; past the limit the count still rises
// (the overflow is reported when the list is closed) but nothing is stored.
inline void AppendCode(COMTXI* x, int code) {
    if (x->listSelector == 2) {
        if (x->columnsBuilding < CodeListLimit)
            x->columns[x->columnsBuilding] = static_cast<int16_t>(code);
        ++x->columnsBuilding;
    } else {
        if (x->rowsBuilding < CodeListLimit)
            x->rows[x->rowsBuilding] = static_cast<int16_t>(code);
        ++x->rowsBuilding;
    }
}

inline bool CurrentListFull(const COMTXI* x) {
    return (x->listSelector == 2 ? x->columnsBuilding : x->rowsBuilding) >= CodeListLimit;
}
