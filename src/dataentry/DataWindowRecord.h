// The data window record: the whole state of one open data window, from the
// window's creation to its destruction.  It holds the window's controls, the
// files of the data-entry job, the tables built from the questionnaire, the
// current respondent record in its three forms (values, record image, text
// as read), the mode, the telephone state and the paths.
//
// The record is one zero-filled block (AllocateDataWindowRecord); only the
// tables whose size follows the questionnaire or the data file are blocks
// of their own.  The window keeps the record's address as its window data,
// and TheState->CurrentData always points at the record allocated last, so
// that code without a window at hand (the input activity log, the dialler
// link's timer) can reach it.
//
// Four small types live here because every data-entry and telephone file
// uses them: the entry record, the column map slot, the serial element and
// the user list item.  The values buffer's layout is described beside
// EntryValueRoom.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/GlobalRecord.h"
#include "core/RandomLists.h"
#include "project/InputFile.h"

struct EngineCache;

// ---- Entry record -----------------------------------------------------------
// One per questionnaire entry in data-entry terms: a grid gives one entry
// record per grid element, every other entry one.  `StatusAsQDF` holds them
// all in directory order; `pdsAll` holds them without the random-block
// markers, in presentation order once NameListCopy has run.
constexpr int EntryRecordNameSize = 32;

enum EntryRecordKind : int {
    RecordKindGridElement = 1,
    RecordKindQuestion = 2,
    RecordKindFilter = 3,
    RecordKindVariable = 4,
    RecordKindMarker = 5,
};

enum EntryState : int16_t {
    StateNotReached = 0,
    StateSkipped = 1,        // skipped by its filter
    StateSkippedHolding = 2, // skipped, holding an old value
    StateAnswered = 3,       // answered or set
    StateComputed = 4,
};

enum EntryRecordFlags : int16_t {
    FlagSamplePoint = 1, // sample-point entry (at most four in a questionnaire)
    FlagQuota = 2,       // quota check point
};

struct EntryRecord {
    int FirstSlot;        // first column map slot; -1 when the entry has no data location
    int TextPosition;     // the entry header's position in the master text
    int ValueOffset;      // byte offset of the value in the values buffer
    int DirectoryIndex;   // index in the entry directory (grid elements share the grid's)
    int LocatedResponses; // questions and grid elements: 1 + index of the last response with a
                          // located slot (0 for coded answers and digit fields); filters: 1 when
                          // the filter holds input; markers: 0 begin, 1 end
    int Kind;             // EntryRecordKind
    int ValueType;        // value type 1-9; filters carry 1
    int CodeWidth;        // columns of one coded answer (0 = punched, one slot per response),
                          // or the field width of a numeric, text, date or time entry
    int MaximumResponses; // codes per column: codes a multi-coded answer with a code width holds
    int ResponsesOrWidth; // types 1, 2: responses; 3, 4, 5, 8, 9: field width; 6: 0; 7: 9
    int Sequence;         // running number from 1 in directory order, grid elements one by one
    int LinkedEntry;      // 1-based index of a linked entry record, 0 for none: a marker's seed
                          // entry, or the entry that seeds a random response order
    int LinkedPosition;   // 1-based position in pdsAll of the record whose Sequence equals
                          // LinkedEntry; 0 for none
    int Seconds;          // seconds after the record's start when first shown; -1 until then
    int16_t Decimals;     // "S D" decimal places
    int16_t State;        // EntryState
    int16_t Flags;        // EntryRecordFlags (single-coded questions only)
    int16_t Required;     // answer-once marker: 1 option C set, 2 held by a resumed record
    char Name[EntryRecordNameSize]; // grid elements: the grid's name, "%" and "a", "b", ...
};

// ---- Column map --------------------------------------------------------------
// One slot per data location (block label "Locations").  Column is the
// position in the record image: the column itself for one long record, card
// number times 100 plus the column on the card for card records.  Row is a
// punch row 0-11 in the order of "VX0123456789" (0 = row 12, 1 = row 11,
// 2 = row 0, 3-11 = rows 1-9), or minus the width of a digit field that
// starts at the column.  (0, 0) stands for a response without a location; a
// filter's slot has row -1 (a one-column digit field).
struct ColumnSlot {
    int Column;
    int Row;
};
constexpr char PunchRowLetters[] = "VX0123456789";

// ---- Values buffer -------------------------------------------------------------
// `lpValues` is one block of `ValuesSize` bytes whose first 4 bytes belong to
// no entry.  Each entry record's value lies at its ValueOffset:
//   1 single code   4 bytes  int32 code 1..responses; empty 0
//   2 multi code    (n-1)/8+1 bytes for n responses, response i in bit i%8
//                   of byte i/8; empty: no bit set
//   3 real          8 bytes  double; empty MissingReal
//   4 integer       8 bytes  int64; empty MissingValueInt64
//   5 text          width+1  terminated text; empty ""
//   6 display only  0 bytes
//   7 verbatim      4 bytes  index into the verbatim pool; empty 0x80000000
//   8 date          4 bytes  yyyymmdd; empty 0x80000000
//   9 time          4 bytes  hhmmss; empty 0x80000000
//   filter          1 byte
// Grid elements take 4 bytes (single) or the bits of their responses
// (multi); a grid element of any other value type takes no room.
constexpr int ValuesBufferUnused = 4;
constexpr int32_t EmptyValue32 = INT32_MIN; // verbatim, date, time
constexpr int64_t EmptyValue64 = INT64_MIN; // integer

// ---- Serial element ------------------------------------------------------------
// One element of a serial index (one record of a data file) and, in the same
// layout, the data window's current record.
enum SerialFileKind : int32_t {
    FileKindMain = 1,
    FileKindPartial = 2,
    FileKindSample = 3,
    FileKindNone = 12,
};

struct SerialElement {
    int64_t Serial;   // -1 in CurrentRecord: any serial is accepted when a partial record is read
    char Spare[8];    // copied with the serial, not interpreted
    int32_t Start;    // byte offset of the record's first byte in its file
    int32_t End;      // offset of its last byte (the LF of its last line); 0 or less: no bytes yet
    int32_t OnList;   // 1 when the record belongs to the current list of records
    int32_t FileKind; // SerialFileKind
    int32_t Locked;   // 1 while this program holds the record's byte-range lock
    char Spare2[4];
};
static_assert(sizeof(SerialElement) == 40, "serial elements are 40 bytes");

// ---- User list item ------------------------------------------------------------
constexpr int UserNameMax = 100;
struct UserListItem {
    int Number;     // above 0
    char Name[104]; // at most UserNameMax characters
};

// ---- Reserved ("system") entries --------------------------------------------
// Indexes into pdsAll, -1 when the questionnaire has no such entry.  The
// lists give the order in which the indexes lie in the record; each name is
// also the six-letter prefix an entry's name must begin with to set it.
// clang-format off
#define TAVIR_RESERVED_ENTRIES_FIRST(X)                                                            \
    X(ZZZSEQ) X(ZZZUNS) X(ZZZCNS) X(ZZZDTS) X(ZZZTMS) X(ZZZRAN) X(ZZZGNS) X(ZZZGES)
#define TAVIR_RESERVED_ENTRIES_SECOND(X)                                                           \
    X(ZZZEND) X(ZZZKSN) X(ZZZKSC) X(ZZZVFC) X(ZZZQWA) X(ZZZSIT) X(ZZZQFE) X(ZZZQCC) X(ZZZQCP)     \
    X(ZZZQCF) X(ZZZSST) X(ZZZSTR) X(ZZZSTD) X(ZZZLQN) X(ZZZADT) X(ZZZATM) X(ZZZUSV) X(ZZZUSM)     \
    X(ZZZUSA) X(ZZZUNV) X(ZZZUNM) X(ZZZUNF) X(ZZZSTU) X(ZZZCEI) X(ZZZPRI)
#define TAVIR_RESERVED_ENTRIES_THIRD(X) X(ZZZDEL) X(ZZZCOM) X(ZZZDET)
#define TAVIR_RESERVED_ENTRIES(X)                                                                  \
    TAVIR_RESERVED_ENTRIES_FIRST(X) TAVIR_RESERVED_ENTRIES_SECOND(X) TAVIR_RESERVED_ENTRIES_THIRD(X)
// clang-format on

// The call-history families: ten slots each, the slot being the digit after
// the five-letter prefix (ZZZSR0 .. ZZZSR9).
#define TAVIR_CALL_HISTORY_FAMILIES(X)                                                             \
    X(0, "ZZZSR") X(1, "ZZZLR") X(2, "ZZZDT") X(3, "ZZZTM") X(4, "ZZZUN") X(5, "ZZZUS")
constexpr int CallHistoryFamilyCount = 6;
constexpr int CallHistorySlots = 10;
constexpr int TelephoneSlotCount = 5;
constexpr int SamplePointMax = 4;

#define TAVIR_DECLARE_RESERVED_INDEX(name) int name;
struct SystemEntryIndexes {
    TAVIR_RESERVED_ENTRIES_FIRST(TAVIR_DECLARE_RESERVED_INDEX)
    int Telnum[TelephoneSlotCount]; // TELNUM slots 1-5 at 0-4
    int EncipherKey;                // the key entry of an enciphered sample file
    TAVIR_RESERVED_ENTRIES_SECOND(TAVIR_DECLARE_RESERVED_INDEX)
    int ZZZPRIWidth; // field width of ZZZPRI; kept when the indexes are cleared
    TAVIR_RESERVED_ENTRIES_THIRD(TAVIR_DECLARE_RESERVED_INDEX)
    int LastQuotaEntry;
    int CallHistory[CallHistoryFamilyCount][CallHistorySlots];
    int SamplePoints[SamplePointMax];
};
#undef TAVIR_DECLARE_RESERVED_INDEX

// ---- Sizes fixed by the record -----------------------------------------------------
constexpr int ResponseTableMax = 30000;      // responses of the current entry
constexpr int ResponseTextPoolSize = 500000; // hglbRespAllText
constexpr int VerbatimPoolBytes = 10240;     // hglbVerbatim, 5,120 wide characters
constexpr int DataReadSize = 350003;         // the read buffer
constexpr int SerialIndexStep = 512;         // serial index growth
constexpr int StatusPaneCount = 12;
constexpr int DialNumberSize = 41;
constexpr int QuotaCodeMax = 110; // completion codes of the dialler link

// The twelve status panes: bottom row, middle row, top row, each from left
// to right.
enum StatusPane : int {
    PaneMode = 0, // mode caption; in telephone work the dial pane
    PaneStation = 1,
    PaneUser = 2,
    PaneUserName = 3,
    PaneSerial = 4,
    PanePosition = 5,
    PaneRecords = 6,
    PaneDataPath = 7,
    PaneProgress = 8,
    PaneEntryInfo = 9,
    PaneLock = 10, // "Main locked" or "Partial locked"
    PaneKeyed = 11,
    PaneDial = PaneMode,
};

// Data window modes.
enum DataMode : int {
    ModeNone = 0,
    ModeTest = 1,
    ModeInput = 2,
    ModeVerify = 3,
    ModeUpdate = 4,
    ModeView = 5,
    ModeSaving = 6,
};

struct FullScreenPicture {
    HWND Owner;
    HDC Dc;
    HBITMAP Bitmap;
    int Width;
    int Height;
};

// What the dialler link keeps.
constexpr int LinkCodeTextSize = 51;  // 50 characters and the terminator
constexpr int LinkFailureListMax = 100;
struct LinkCompletionCode {
    int32_t Number;
    char Text[LinkCodeTextSize];
    int32_t Kind; // 1 N, 2 O, 3 M, 0 any other letter
};
struct DiallerLinkState {
    HANDLE hProcess;
    HANDLE hPipe;
    PROCESS_INFORMATION Process;
    int Identifier;
    int LoggedOff;      // above 0: the input activity log writes nothing
    int StartTimeTaken; // the record's start time has been taken
    int CallInProgress;
    int CompletionSent; // 1 once Complete went out for the current call
    int CompletionCode; // the code Complete sends for the current call
    int CompletionCodes[QuotaCodeMax];
    int CompletionCodeCount;
    int Counters[6];   // Counters[0] is 10 at allocation
    char Extension[33];
    char Host[251];
    char Report[257];
    char LinkId[17];   // seconds since 1970 in lower-case hexadecimal
    char PipeName[64]; // "\\.\pipe\KelboRuvane" and the link id
    HWND hwndStartBox; // the start box while it is open
    HWND hwndDialBox;  // the dialling box while it is open
    int64_t SerialOffered; // serial of the last CallReady or CallPreview
    int CallKind;          // 1 after CallReady, 2 after CallPreview
    int ReadyWait, DialWait, ConnectWait; // seconds waited; 0 not waiting
    int ReadyWaitTotal;    // seconds of long Ready waits given notice of
    int LogoffCountdown;   // 0 not closing; 100 done
    int Connected;         // 1 after a Connected call state
    int FailureCount;      // consecutive pipe read failures
    int FailureBoxMode;    // which codes the failure box offers (set by its caller)
    int LoggedOn;          // Logon has been sent
    LinkCompletionCode Codes[QuotaCodeMax];
    int CodeCount;
    int FailureList[LinkFailureListMax];
    int FailureListCount;
};

// What TAPI dialling keeps.
constexpr int TapiLineReportMax = 1000;
struct TapiState {
    DWORD hLineApp; // 0: the interface is not initialised
    DWORD hLine;    // the open line; 0 none
    DWORD hCall;    // the current call; 0 none
    DWORD LineCount;
    DWORD ApiVersion;
    int32_t MakeCallRequest;
    int32_t DropRequest;
    int32_t ReplyError;
    int32_t DropState;  // 0 drop asked, 1 acknowledged, 2 call released and line closed
    int32_t ReplyState; // 0 waiting, 1 call request failed, 2 answered, ended or line closed
    int32_t CallEndMark;
    int32_t HungUp; // set by the dialling box's hang-up
    int32_t LineReason[TapiLineReportMax + 1]; // -1 ends the list
    int32_t LineError[TapiLineReportMax + 1];
    int32_t LineVersion[TapiLineReportMax];
};

// ---- The data window record ------------------------------------------------------------
struct DataWindowRecord {
    // 1. Times.
    SYSTEMTIME LastSecondsStamp; // last ZZZSEC stamp
    SYSTEMTIME RecordStart;      // start of the current record
    SYSTEMTIME BuildTime;        // when the window's start-up built the record
    SYSTEMTIME CallTime;         // kept by the dialler link

    // 2. Window.
    HINSTANCE hInstance;
    HWND hwndData;
    HWND hwndToolbar;
    HWND hwndNameList; // owner-drawn list of entries (IDDE_NAMELIST)

    // 3. Child controls, in the order of the layout code.
    HWND hwndMoveUp, hwndMoveDown, hwndMoveLast, hwndEmpty, hwndHangUp, hwndRedial;
    HWND hwndQuestion, hwndMultiFlag, hwndPuncher, hwndResponseList, hwndHistory;
    HWND hwndResponseEdit, hwndDateTime, hwndVerbatimEdit;
    HWND hwndStatus[StatusPaneCount];
    HWND hwndNumbers[10], hwndNumberDot, hwndNumberClear;
    HWND hwndPageUp, hwndPageDown, hwndHome, hwndEnd;
    HWND hwndMedia;
    HWND hwndPicture; // picture pane of a display entry's bitmap

    // 4. Menu (INPUTMENU or DATAMENU).
    HMENU hMenu;

    // 5. TAPI line state.
    TapiState Tapi;

    // 6. Global memory blocks.
    HGLOBAL hglbSerialMain;  // serial index of the data file
    HGLOBAL hglbSerialPart;  // serial index of the partial file
    HGLOBAL hglbMyAppoints;  // the operator's appointments
    HGLOBAL hglbRespAllText; // texts of the current entry's responses
    HGLOBAL hglbVerbatim;    // verbatim text pool

    // 7. Files: INVALID_HANDLE_VALUE when closed (a null handle counts as
    // closed too).
    HANDLE hDataFile;
    HANDLE hVerbatimFile;
    HANDLE hHistoryFile;
    HANDLE hPartialFile;
    HANDLE hNewDataFile;
    HANDLE hReportFile; // the data file report (scan and insert listing)
    HANDLE hFurtherFile;
    UINT_PTR DiallerSocket; // connection to the dialling server; INVALID_SOCKET when none

    // 8. Fonts and colours.
    HFONT hCaptionFont, hQuestionFont, hResponseFont, hInfoFont;
    LOGFONTA CaptionLogFont, QuestionLogFont, ResponseLogFont, InfoLogFont;
    TEXTMETRICA QuestionMetrics, ResponseMetrics, InfoMetrics;
    LOGFONTA WorkQuestionLogFont, WorkResponseLogFont, WorkInfoLogFont; // view options copies
    COLORREF QuestionColour, WorkQuestionColour;
    COLORREF EntryBackgroundPlusOne; // the current entry's background colour + 1; 0 none
    HBRUSH hEntryBrush;              // of that background colour
    HBRUSH hWindowBrush;             // of the window colour

    // 9. Solid brushes.
    HBRUSH hDarkRedBrush; // RGB 128,0,0: the window's background in test mode
    HBRUSH hRedBrush, hGreenBrush, hYellowBrush; // dial pane colours

    // 10. Pictures.
    HBITMAP hEntryBitmap;
    FullScreenPicture FullScreen;

    // 11. The input settings of the job.
    InputSettingsRecord Input;

    // 12. Sample index working values: the header's length (where the
    // position records begin), its sample count n, its status and fixed
    // record lengths and version, and the header itself widened to the
    // 160-byte layout of version 3.
    int SampleFirstRecord, SampleRecordCount, SampleStatusSize, SampleFixedSize, SampleVersion;
    int SampleTelnumCount;     // telephone numbers a sample carries
    int SampleHideNumbers;     // non-zero: telephone numbers are not shown
    int SampleFixedAreaSize;   // bytes of SampleFixedArea (40 x n when loaded)
    int SampleHeaderEntries[SamplePointMax]; // directory indexes of the header's names
    unsigned char SampleHeader[160];

    // 13. The record on screen.
    SerialElement CurrentRecord;

    // 14. The current entry.
    EntryRecord CurrentEntryRecord;
    RandomList ResponseOrder; // random order of its responses (HoldsResponseOrder says held)

    // 15. Tables.
    EntryRecord* StatusAsQDF; // all entry records, EntryRecordCount of them
    EntryRecord* pdsAll;      // the entry table, EntryTableCount records, no markers
    ColumnSlot* Locations;    // the column map, SlotCount slots
    unsigned char* SampleStatusArea;
    unsigned char* SampleFixedArea;
    void* QuotaCells;
    unsigned char* lpValues;  // ValuesSize bytes
    char* lpOutside;          // the record image: ImageLength + 1 bytes (character data)
                              // or 2 x ImageLength + 2 (column-binary)
    UserListItem* lpUsers;    // UserCount items
    uint16_t* lpOutsideWords; // the same image, as 16-bit units of column-binary data
    unsigned char* lpVerify;  // stored values for verification, ValuesSize bytes
    char* lpOutput;           // output buffer: RecordTextLength + 1,000 bytes
    char* lpImageRead;        // the current record's image as its file holds it, the size
                              // of lpOutside: a rewrite keeps the columns no entry writes
    SerialElement ImageReadFrom; // the record lpImageRead holds (its range and file kind);
                                 // FileKind 0 when it holds none
    char* DataRead;           // read buffer, DataReadLength bytes

    // 16. Serial numbers and counts.
    int64_t HighestSerial;
    int64_t ScannedDataSize; // the data file's size when the serial scan last read it whole
    int64_t NextSerial; // 1 at allocation
    int64_t InsertedCount, InsertDuplicates;
    int OpeningTick; // tick count when "Data open" was written
    int OrderSeed;   // seed of pdsAll's presentation order; 0 directory order
    int SerialCount;    // elements in hglbSerialMain
    int SerialCapacity; // 512 after the first allocation
    int PartSerialCount, PartSerialCapacity, PartCurrentElement;
    int PartSlotsScanned; // slots of the partial file that its index covers
    int PartPlaceholders; // elements of slots that could not be read yet (serial -1)
    int CurrentElement;   // index of CurrentRecord in the serial index
    int RecordStatus;
    int CurrentSample;
    int SampleStatusAreaSize;
    int Seed; // the record's random seed
    int CurrentTextPosition;
    int ListPosition; // 1-based position of the current record on the list
    int ListCount;    // records on the list
    int ValuesSize;
    int SlotCount;
    int SerialEndColumn; // last byte of the serial field in a record line; 0 no serial
    int VerbatimUsed, VerbatimCapacity; // wide characters of the verbatim pool
    int64_t LowLimit, HighLimit;        // numeric limits of the current entry
    int64_t FurtherAllowed[3];
    int HistoryLockPosition; // where the history end lock was taken; -1 after a failure
    int DataReadLength;      // bytes of DataRead: DataReadSize, or one record's text and three
                             // bytes more when a record is longer
    int SavedInput, SavedUpdate, SavedVerify, CallsMade, CallCounters[2];

    // 17. Response tables of the current entry.
    int ResponseTextOffsets[ResponseTableMax];
    int FurtherAllowedCount;

    // 18. Record layout.
    int ImageLength;      // highest record image position used, at least the record length
    int RecordTextLength; // bytes of one record as written, line ends included
    int LaunchKind;       // 0 data-input edition, 1 paper test, 2 CAPI test, 3 telephone test,
                          // 4 started from the project window
    int AsciiData;        // 1 character data, 0 column-binary

    // 19. Layout flags.
    int CapiLayout;
    int PaperLayout;

    // 20. Mode.
    int Mode;     // DataMode
    int KeptMode; // the mode when the entry table was last built
    int TestMode, ViewMode, UpdateMode, InputMode, VerifyMode;
    int BulkUpdate;
    int RecordChanged; // 0 unchanged, 1 changed, 2 locked for change
    int DataWritten;

    // 21. Walk state of the entry engine.
    int QuotaClaim; // 0 none, 1 in progress, 2 finished
    int MoveReason;
    int EndStatus;
    int CurrentListItem;
    int LineBeforeEnd, TerminatingEntry, PendingQuotaCheck; // -1 when none
    int CallHistoryValue;
    int AppointmentMade;
    SYSTEMTIME AppointmentChosen; // date and time chosen in the appointment box

    // 22. The call state (PDS state): 0 idle, 1 waiting or dialling, 2 live
    // or connected, 3 disconnected, -2 line closed; the dial pane is
    // yellow while 1, green while 2 and red while 3.
    int DialState;
    // 1 normal end, 2 no answer, 3 busy, 4 rejected or unavailable, or the
    // code chosen in the failure box.
    int CallResultCode;

    // 23. Sample points and reserved entries.
    int SamplePointCount;
    SystemEntryIndexes Sys;

    // 24. Entry display state.
    int CurrentEntry; // walk target: index in pdsAll
    int WalkPosition;
    int FurthestEntry;
    int FurthestAnswered; // -1 when none
    int ShowFilters, ShowVariables, ShowDisplayOnly;
    int ListedWith; // ListingKey when the entries list was last filled

    // 25. View options, 1 at allocation.
    int ShowEntryList, ShowButtons, ShowHistory;

    // 26. Counts.
    int DirectoryCount;
    int VerifyChangesRunning, VerifyChanges;
    int ListItemCount;
    int EntryRecordCount;
    int EntryTableCount;
    int WalkCount;
    int UserCount;
    int TextUpdateDepth;

    // 27. Current entry values.
    int CurrentValueType, CurrentDisplayKind, CurrentResponsesOrWidth, CurrentDecimals;
    int CurrentResponseCount, RestFlag, MultiKeying, KeyMode, TypedCount, WidestLabel;
    int StatesChanged, LineToShow;

    // 28. Record and file state.
    int RecordOpen;
    int NoListRemovalWarning, NoDeletionWarning, NoInsertWarning, NoSerialChangeWarning;
    int RenumberDuplicates, InsertBoxUp;
    int DataFileOpen;
    int PartialData;

    // 29. Screen, options and entry settings.
    int PixelsPerInchY;
    int GapX, GapY, MainLeft, MainWidth, ResponseWidth, ResponseTop, ResponseHeight;
    int ButtonHeight, ButtonWidth, LineHeight, StatusHeight, ResponseIndent, PadsShown;
    int CurrentDirectoryIndex;
    int ShowEntryName; // 1 at allocation
    int NeedsPaging;
    int ShowToolbar; // 1 at allocation
    int ShowMenu;    // 1 at allocation
    int ShowInvalid; // 1 at allocation
    int HoldQuestions;
    int ShowDialStatus;
    int NoneForAll; // 1 at allocation
    int NoAnswerAllowed, NoAnswerResponse, HoldsResponseOrder, TextCase, LimitsPresent;
    int AssumeNone;
    int WindowState;
    int VerifyFound;
    int VerbatimInUse;
    int StationEntry; // an entry whose name begins ZZZSTA exists
    int UserEntry;    // an entry whose name begins ZZZUSA exists
    int ResponseCount;
    int OutputSize;
    int PictureWidth, PictureHeight;
    int VerbatimUtf8;
    int LinkValues[2];

    // 30. Dialler link.
    DiallerLinkState Link;

    // 31. Telephone state.
    int DialerOn;
    int CallInProgress;
    int CallValues[4];
    int AppointmentCount; // entries of hglbMyAppoints
    int64_t ChosenAppointment; // serial of the row last clicked in the appointment list
    int TelnumHeld;       // TelnumCopy holds a number
    int TelephoneCount;   // highest TELNUM slot among 1-3 found
    int QuotaCellCount;
    int16_t CurrentRequired;
    int16_t Padding31;
    int SampleQuotaCells[SamplePointMax];
    int SampleTiedToQuotas[SamplePointMax];
    int SampleLinkValue[SamplePointMax];
    int SampleRequiredCode[SamplePointMax];
    // The start box's choices for the operator's appointment list, and the
    // list's counts: [0] every appointment past the sample-point filter,
    // [p] those of priority p.
    int AppointSamplePoints[SamplePointMax]; // codes chosen; 0 or below any
    int AppointPriorityLimit;                // 0 none
    int AppointLookAhead;                    // index of the look-ahead list
    int AppointListAny, AppointListOthers;
    int AppointCounters[100];
    // The dialling box: how many dial slots hold a number, the slot being
    // dialled (1-5, 0 none) and how it was asked (10 dial, 30 dial and wait).
    int NumberCount, CurrentNumber, DialKind;
    int HoldPosition;      // the next serial stays on the current element
    int StartRefreshState; // start box: 0 never opened, 1 opened once, 2 refresh, 3 never
    int SerialEditGuard;   // start box: the serial edit is being rewritten
    // The start box's "to do" and "current" totals of each sample point
    // under its chosen code (the cells are in QuotaCells).
    int PointToDo[SamplePointMax], PointCurrent[SamplePointMax];

    // 32. Response list tables of the current entry.
    int SelectedRows[ResponseTableMax + 1];
    int RowHeights[ResponseTableMax + 1];
    int ExclusiveFlags[ResponseTableMax + 1];
    int FixedFlags[ResponseTableMax + 1];
    int RowToResponse[ResponseTableMax + 1];

    // 33. Text buffers.
    wchar_t AnswerWide[5001];
    char TypedText[5001];
    char LastAnswerText[5001];
    char LastStoredName[EntryRecordNameSize];
    char CurrentEntryName[EntryRecordNameSize];
    char StartAtEntry[33];

    // 34. Paths and texts.
    char DataPath[PathBufferSize];
    char VerbatimPath[PathBufferSize];
    char HistoryPath[PathBufferSize];
    char PartialPath[PathBufferSize];
    char PartialVerbatimPath[PathBufferSize];
    char InsertPath[PathBufferSize];
    char FurtherPaths[2][PathBufferSize];
    char NewDataPath[PathBufferSize];
    char ProjectFolder[PathBufferSize];
    char InputLogPath[PathBufferSize];
    char BackupFolder[PathBufferSize];
    char DisplayText[5001];
    char LastCondition[2049];
    char FilterCondition[2049];
    char FilterReadable[501];
    char ReportPath[257];
    char WindowTitle[257];
    char TelnumCopy[33];
    char DialNumbers[TelephoneSlotCount][DialNumberSize];

    // 35. The entry engine's cache of names, definitions and parsed
    // conditions (EntryEngine.h); made on first use, freed with the record.
    EngineCache* Engine;
};

// A file handle of the record that is open (neither none nor null).
inline bool FileHandleOpen(HANDLE handle) {
    return handle != INVALID_HANDLE_VALUE && handle != nullptr;
}

// ---- Building and freeing ----------------------------------------------------------

// Purposes of SetUpDataWindowRecord.
constexpr int SetUpDataEntry = 2;
constexpr int SetUpWithSerials = 4;

// A zeroed record with its defaults (file handles none, reserved indexes
// -1, the view options 1, NextSerial 1, the dialler counter 10), which
// becomes the current data window; null after message 102 "Data structure".
DataWindowRecord* AllocateDataWindowRecord(HWND window);
// Builds the tables of the record from the loaded questionnaire: entry
// records, values buffer, read buffer, column map (checked), entry table,
// reserved entries, record image and, for purposes 2 and 4, the serial
// index block.  0, or -1 after a message; what was made stays in the
// record for FreeDataWindowRecord.
int SetUpDataWindowRecord(HWND window, DataWindowRecord* record, int purpose);
// Fills StatusAsQDF from the entry directory and sets ValuesSize; 0.
int BuildEntryRecords(HWND window, DataWindowRecord* record);
// Fills the column map, ImageLength and RecordTextLength and refuses faulty
// and clashing data locations: 0, or -1 after message 438, 429 or 99.
int ScanDataLocations(HWND window, DataWindowRecord* record);
// pdsAll := StatusAsQDF without the markers, directory order.
int CompactEntryTable(HWND window, DataWindowRecord* record);
int FindSystemEntries(HWND window, DataWindowRecord* record);
void ClearSystemEntryIndexes(HWND window, DataWindowRecord* record);
// 1-based index of the first record of StatusAsQDF named so (any case); 0
// for an empty name or none.
int FindEntryRecord(HWND window, const DataWindowRecord* record, const char* name);
// Saves the telephone-number entries' texts in the dial slots, as held.
void CopyTelephoneNumbers(HWND window, DataWindowRecord* record);
int64_t TelephoneNumberKey(HWND window, const DataWindowRecord* record, const char* text);
int64_t TelephoneEntryKey(HWND window, const DataWindowRecord* record, int slot);
// Frees everything the record owns and the record itself; 0.
int FreeDataWindowRecord(HWND window, DataWindowRecord* record);

// The bytes an entry record's value takes in the values buffer.
int EntryValueRoom(const EntryRecord& entry);
// Shows a text in one of the status panes, when the window has them.
void StatusPaneSet(DataWindowRecord* record, int pane, const char* text);
