// The control stage of a VQ script: the lines from STARTCONTROL to
// FINISHCONTROL and the run control parameters (RCP) in them, filed into
// the run's parameter buffer and turned into run settings by the startup
// step (before the run steps are chosen) and the control step (after the
// run log is open).
#pragma once

#include <windows.h>

// One entry of the parameter buffer, indexed by keyword.
constexpr int RcpEntryCount = 81;
// Bytes of one value with its terminator, so at most 2003 characters of text fit. ItemKeep in the
// control-stage reader is matched to it; change both together.
constexpr int RcpValueSize = 2004;

// RcpNotGiven must stay 0, because the buffer is allocated zero-filled and gets no other initial
// values. Code that asks whether a keyword was given compares with RcpNotGiven, so the NO form
// passes that test as well.
enum RcpState : int {
    RcpNotGiven = 0,
    RcpGiven = 1,
    RcpGivenNo = -1, // given in its NO form
};

// Has to stay plain data: the buffer is one zero-filled block of these entries, for which no
// constructor runs. With a 4-byte int an entry takes 2008 bytes.
struct RcpEntry {
    // Holds one of the RcpState values. An entry that was not given has an empty value, so the
    // state alone tells it from a keyword given without text.
    int state;
    // Text from a UTF-8 script stays UTF-8 here until the whole control stage is read; it is then
    // converted to the active code page, unless RcpUniText is given.
    char value[RcpValueSize]; // keyword, or the text after "="
};

// Entry indexes of the parameter buffer, with the keywords that fill them.
//  name                index
#define TAVIR_RCP_ENTRIES(X)                                                                       \
    X(RcpAddwrt, 2)                                                                                \
    X(RcpDis, 3)                                                                                   \
    X(RcpRpt, 4)                                                                                   \
    X(RcpPpInDb, 5)                                                                                \
    X(RcpWrite, 6)                                                                                 \
    X(RcpCardsA, 7)                                                                                \
    X(RcpCardsB, 8)                                                                                \
    X(RcpFirstPage, 9)                                                                             \
    X(RcpUnicode, 10)                                                                              \
    X(RcpIdf, 11)                                                                                  \
    X(RcpItf, 12)                                                                                  \
    X(RcpCardCols, 13)                                                                             \
    X(RcpRunSteps, 14)                                                                             \
    X(RcpOutput, 15)                                                                               \
    X(RcpRunPlace, 16)                                                                             \
    X(RcpInteractive, 17)                                                                          \
    X(RcpNewTab, 18)                                                                               \
    X(RcpIntEd, 19)                                                                                \
    X(RcpLst, 20)                                                                                  \
    X(RcpXref, 21)                                                                                 \
    X(RcpIntPrt, 22)                                                                               \
    X(RcpUpc, 23)                                                                                  \
    X(RcpInx, 24)                                                                                  \
    X(RcpToc, 25)                                                                                  \
    X(RcpBig, 26)                                                                                  \
    X(RcpInfo, 27)                                                                                 \
    X(RcpBra, 28)                                                                                  \
    X(RcpStripRpt, 29)                                                                             \
    X(RcpAddTab, 30)                                                                               \
    X(RcpTerse, 31)                                                                                \
    X(RcpCc, 32)                                                                                   \
    X(RcpPpOnly, 33)                                                                               \
    X(RcpCsv, 34)                                                                                  \
    X(RcpTab, 35)                                                                                  \
    X(RcpMaxIdf, 36)                                                                               \
    X(RcpRptLpp, 37)                                                                               \
    X(RcpRptSpl, 38)                                                                               \
    X(RcpMaxPpOut, 39)                                                                             \
    X(RcpLsum, 40)                                                                                 \
    X(RcpLoop, 41)                                                                                 \
    X(RcpPrintItf, 42)                                                                             \
    X(RcpBrp, 43)                                                                                  \
    X(RcpMaxRec, 44)                                                                               \
    X(RcpIc, 45)                                                                                   \
    X(RcpCharSet, 46)                                                                              \
    X(RcpStripLst, 47)                                                                             \
    X(RcpFixedRead, 48)                                                                            \
    X(RcpUndefined, 49)                                                                            \
    X(RcpPpInCsv, 50)                                                                              \
    X(RcpPunchA, 51)                                                                               \
    X(RcpCardsC, 63)                                                                               \
    X(RcpCardsD, 64)                                                                               \
    X(RcpXNotTemp, 65)                                                                             \
    X(RcpShortCharTest, 66)                                                                        \
    X(RcpOldNames, 67)                                                                             \
    X(RcpMinShow, 68)                                                                              \
    X(RcpAddIni, 69)                                                                               \
    X(RcpTidy, 70)                                                                                 \
    X(RcpOldZr, 71)                                                                                \
    X(RcpExport, 72)                                                                               \
    X(RcpXtabml, 73)                                                                               \
    X(RcpCsvData, 74)                                                                              \
    X(RcpUniText, 75)                                                                              \
    X(RcpMarkerSep, 76)                                                                            \
    X(RcpBinaryData, 77)                                                                           \
    X(RcpRoundToEven, 78)

// The list is expanded with a macro that turns each pair into an enumerator, so X(RcpIdf, 11)
// becomes RcpIdf = 11. The compiler accepts two names with one index, so a new keyword needs an
// index that no other uses, or both would share an entry.
enum RcpIndex : int {
#define TAVIR_RCP_INDEX(name, index) name = index,
    TAVIR_RCP_ENTRIES(TAVIR_RCP_INDEX)
#undef TAVIR_RCP_INDEX
};
// Checks the highest index of the list, 78 against 81 entries. A keyword added with a higher index
// has to take the place of RcpRoundToEven here, or the bound is no longer checked.
static_assert(RcpRoundToEven < RcpEntryCount);
// PUNCH(A ... PUNCH(L fill 51 ... 62.
constexpr int RcpPunchL = RcpPunchA + 11;
// The twelve punch entries are consecutive and reached as RcpPunchA + i, and only the first is in
// the list. 51 + 11 gives 62, one below RcpCardsC at 63. A keyword given an index from 52 to 62
// would share its entry with a punch file and still compile.
static_assert(RcpPunchL < RcpCardsC);

// RunStartup steps.
enum RunStartupStep : int {
    // Reads the control stage like the other steps, but then only copies fields such as minShow
    // and oldNames to the engine state; no parameter checks follow. It resolves the script path
    // and clears the abort flag, as StartupStep does.
    StartupFieldsOnly = 0,
    // Besides what the fields-only step prepares, it keeps the resolved script path in the engine
    // state as scriptPathAtStart.
    StartupStep = 1, // ends with CheckStartupRcps
    // Relies on an earlier step for the script path: it neither resolves it nor clears an abort
    // already raised. It uses the script text still held in the engine state, if any, and writes
    // to the run log from its start.
    ControlStep = 2, // ends with ApplyControlRcps
};

// 0 or -1.
int RunStartup(HWND owner, int step, const char* extraControl);
// 0 filed or passed over, 1 faulty (logged).
int ParseRcp(HWND owner, int step, RcpEntry* buffer, const char* item);
// The entry's state; a given entry is logged as label, "NO" and value.
int EchoRcp(HWND owner, const RcpEntry* buffer, const char* label, int index);
// 1 after logging the label and the name; 0 for an empty name.
int EchoFileName(HWND owner, const char* label, const char* name);

// Called once the buffer is filled and its text converted. Its result becomes that of RunStartup,
// except that a raised abort flag gives -1 in any case.
int CheckStartupRcps(HWND owner, RcpEntry* buffer);
// Called under the same conditions as CheckStartupRcps. A result of 0 without an abort lets the
// "startup completed" line go to the log, so a failure must be returned, not only logged.
int ApplyControlRcps(HWND owner, RcpEntry* buffer);
// The file names and checks at the end of the control step.
int ApplyControlFiles(HWND owner, RcpEntry* buffer);
