// The global record and the project state block: the two program-wide
// records every subsystem reads and writes.  Both live in static storage,
// are zeroed by WinMain before anything reads them, and are reached through
// the pointers TheGlobal and TheState, which never change.
#pragma once

#include <windows.h>
#include <cstdint>

#include "core/EngineGroups.h"
#include "core/RunControl.h"

constexpr int PathBufferSize = 261;  // 260 characters and the terminator
constexpr int SetfmtCount = 220;      // rows of the SETFMT settings table
constexpr int CardTypeCount = 999;    // acceptable card types, card n at n-1
constexpr int ProjectSwitchCount = 20;

// Page settings of the control section ("C P").
struct PageSettings {
    int Width;        // W questionnaire page width
    int Length;       // L questionnaire page length
    int Columns;      // C columns
    int ReportWidth;  // S report and table page width
    int ReportLength; // R report and table page length
    int GridColumn;   // G grid column width
    int EmptyLines;   // N empty lines before an entry
};

struct GlobalRecord {
    void* EngineState;              // the vqvars engine state; null in editions 31, 32
    HWND hwndMain;                  // owner of boxes and dialogs
    HINSTANCE hInstance;            // the program's module
    HWND hwndReport;                // progress dialog of a data reports run
    EngineRunGroup Run;             // execution-phase ints, COMRTI/COMTXI/COMPRI, list files
    int CMValue;                    // control section "C M" value
    int StationNumber;              // input station; 0 until known
    int UserNumber;                 // interviewer chosen in the user dialog
    int LoginUserNumber;            // user number of the Windows user name
    EngineCountGroup Counts;        // counts of a table run
    int BrandCode;                  // edition code, or 70/72/73 when hosted
    uint16_t EmptyColumnPair;       // 0x2020: stored form of an empty column
    unsigned char PunchChar[4096];  // punch code / 16 -> character, '?' when none
    EngineWorkFileGroup WorkFiles;  // paged work-file store bookkeeping
    int JobNumberLocation;          // first column of the job number, 0 = none
    int SerialStart;                // first column of the serial number
    int SerialWidth;                // width of the serial number
    int CardStart;                  // first column of the card number
    int CardWidth;                  // width of the card number; 0 = no cards
    int MasterTextLength;           // length of the master text in the MFT buffer
    PageSettings Page;
    int CardTypes[CardTypeCount];   // 0 not used, 1 used, 2 optional
    int RecordLength;               // "C L": 1..350,000 single, 80..99 cards
    int EditionCode;                // copy of the build's edition code
    int RunOption;                  // one run option of the engine
    int CEValue;                    // control section "C E" value, 0..1000
    short ControlLineCodes[26];     // "C" line code by its second letter
    short KLineCodes[26];           // "K" line code by its second letter
    short LineStartCodes[26];       // line code by its first letter
    short RunSettings[SetfmtCount]; // SETFMT values copied when a run executes
    short SetfmtValues[SetfmtCount];
    short SetfmtKinds[SetfmtCount]; // 1 number, 2 character, 3 logical, 0 unused
    char UserName[257];             // Windows user name or "{unknown}"
    char ComputerName[16];          // computer name or "{unknown}"
    char SetfmtKeys[SetfmtCount][3];   // three-letter keys, no terminators
    char SetfmtPhases[SetfmtCount][3]; // phase letters C, E, P
    char ProjectSwitches[ProjectSwitchCount]; // "C U" letters or blanks
    char FullVersion[7];            // "25.1h"
    char ShortVersion[7];           // "25.1"
    char ProjectVersion[7];         // version that wrote the loaded master file
    char CodeOrder[13];             // punch row letters, default "1234567890"
    char UsersName[51];             // name chosen in the user dialog
    char ProgramFolder[PathBufferSize];
    char ProjectFolder[PathBufferSize];
    char ScriptPath[PathBufferSize];
    char DataFileName[PathBufferSize]; // control section "C D"
    char ScriptTitle[257];
    RunControl Rcp;                 // what the control stage decided for the run
};

// One entry of the modeless window table.
struct ModelessWindow {
    HWND hwnd;
    int Kind; // 100 and above: modeless dialogs given dialog-key handling
    int Flag; // 1: a definition dialog
};
constexpr int ModelessWindowMax = 110;

// User program settings of the settings file.
struct UserProgramSettings {
    char EditProgram[PathBufferSize];
    char ViewProgram[PathBufferSize];
    char CsvProgram[PathBufferSize];
    char BriselProgram[PathBufferSize];
    int DirectEdit;   // open in the edit program at once
    int TablesGlobal; // tables settings global
    int DirectCsv;    // open CSV files in the CSV program at once
};

struct MasterFileText;  // the MFT buffer (questionnaire project)
struct EntryDirectory;  // the entry directory (questionnaire project)
struct DataWindowRecord; // one open data window (data entry)

// Control-section values kept outside the global record.  The first group
// belongs to the project and is cleared for every load; the telephone and
// dialler group keeps its values between loads within one run.
struct ControlSettings {
    char ProjectPath1[PathBufferSize]; // "C F" path, stored as written
    char ProjectPath2[PathBufferSize]; // "C W T" path, absolute
    char Title1[501];                  // "C Q" questionnaire title
    char Title2[501];                  // "C J" job title
    char Title3[501];                  // "S X F" footnote
    char JobNumber[PathBufferSize];    // "C J" job number (at most 12 characters)
    char InfoS[151];                   // "C I S"
    char InfoU[601];                   // "C I U"
    char NoteText[1001];               // "C N", stored as written
    char DocumentQuestionnaire[261];   // "C Y Q"
    char DocumentReports[261];         // "C Y R"
    char DocumentT[261];               // "C Y T"

    // Telephone and dialler settings.
    int AppointFirst, AppointLast; // "C T A": failure reasons leading to an appointment
    int RecordBackup;              // "C T B"
    int DeadFirst, DeadLast;       // "C T D": failure reasons leading to "Dead (no)"
    int PdsEndReport;              // "C T E"
    int HiddenNumbers;             // "C T H"
    char BriselAdvice[251];        // "C T K"
    int SharedHours;               // "C T M" hours, stored plus one
    int PdsWait;                   // "C T P" seconds
    int DiallerMode;               // "C T S": 2 dialler link, 1 PDS, 0 none
    char QuotaPath[PathBufferSize - 1]; // "C W Q", absolute
    int NoAddSerial;               // "C X B A"
    int NoNotTried;                // "C X B N"
    int NoPdsButton;               // "C X B P"
    int NoSampleButton;            // "C X B S"
    char ActionA[1001];            // "C X E A": what the per-record action "A" opens
    char XNText[101];              // "C X N"
    char DiallerPort[51];          // "C X P"
    char DiallerHost[251];         // "C X Q"
    char StudyName[101];           // "C X S"
    char XTText[101];              // "C X T"
};

struct ProjectStateBlock {
    FILETIME MasterLoadTime;      // when the master file was loaded
    HWND hwndPleaseWait;          // REBUILDBOX of a master-file load or save
    HWND hwndDataWindow;          // the data window while one exists
    HINSTANCE hProgramInstance;   // dialogs, menus, bitmaps, window classes
    HANDLE hProjectLock;          // master file held open while unsaved
    ModelessWindow Modeless[ModelessWindowMax];
    int ModelessCount;
    MasterFileText* Mft;          // loaded master text
    EntryDirectory* Entries;      // entry directory
    DataWindowRecord* CurrentData; // current data window record
    int DataWindowCount;
    int ModalDialogDepth;
    int MasterTextForm;           // text form of the loaded master file
    int ProjectChanged;           // 1 while the open project has unsaved changes
    int ReferenceCheckState;      // highest fault of the last reference check; 4 not checked
    UserProgramSettings Programs;
    ControlSettings Control;
    char HelpFilePath[PathBufferSize];
    char QuestionnaireName[PathBufferSize];
    char ProjectFilePath[PathBufferSize];
    char CommandLineFile[PathBufferSize];
};

extern GlobalRecord* const TheGlobal;
extern ProjectStateBlock* const TheState;

// Program-wide values kept beside the two records.
struct ProgramHandles {
    HINSTANCE hStringInstance;  // string resources: catalogues, SETFMT table
    HINSTANCE hConvertInstance; // instance of the data conversion dialog
    UINT WheelMessage;          // RegisterWindowMessage("MSWHEEL_ROLLMSG")
    HBITMAP hSmallBitmap;       // "SMALLTAV"
    HICON Icons[5];             // 128, 129, 130, 131, 153
    HACCEL hAccelInput;         // "ACCELINPUT"; null when missing
    HFONT hDialogFont;
    HBRUSH hRedBrush;
    HMENU hMainMenu;            // destroyed at the end of WinMain
    int ShowCommand;
    MSG LoopMessage;
};
extern ProgramHandles TheHandles;

// The three letter tables of master-file lines ("C" lines, "K" lines and
// line starts).
void LineCodeTablesSet(GlobalRecord* global);

// The defaults of the master file's layout that the project defaults and the
// engine's run defaults share: the letter tables, the punch-row order, the
// page settings, the job-number, serial and card columns, the master text
// length and the acceptable card types.
void MasterLayoutDefaultsSet(GlobalRecord* global);

// Puts the project defaults into the record; returns the edition code.
int ProjectDefaultsSet(GlobalRecord* global);

// Zeroes both records (start-up, and the fixtures of the tests).
void GlobalRecordsZero();
