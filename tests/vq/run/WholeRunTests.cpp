// Whole runs in background run mode: every line the run prints, and the
// run log file, against the lines the run must write, for pre-process-only
// runs, the phases not in this build, and each way the startup and control
// steps refuse a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "vq/run/RunDriver.h"
#include "vq/run/RunFixture.h"

namespace {
using LineList = std::vector<std::string>;

// The lines of the run's header once the log is open.
LineList Head(const std::string& script = "s.stp") {
    // This first line is the marker InFileForm looks for: expected lines before it are printed
    // only, those after it are also in the log. The script is named without its folder, since
    // Lines() has already put "<dir>" in its place.
    return {"\t(background run)",
            " \t",
            "=\t<stamp>",
            "=\tRunning in background mode",
            "=\tTAVIR VQ 64 version 25.1h startup",
            "=\t<dir>\\" + script};
}

// Stands after the control stage's own lines once startup is through. Most refused runs fail
// before it; "no run step is left" is refused just after it.
const LineList Completed = {"=\tTAVIR VQ 64 version 25.1h startup completed"};
// Closes the expected lines of each table row with a nonzero status. A run that succeeds has "VQ
// run completed" before the same blank and stamp lines.
const LineList Failed = {">>\tVQ run failed and aborted", " \t", "=\t<stamp>"};

// Joins pieces of expected output. The left side is taken by value, so shared constants such as
// Completed are not changed. At least one side must already be a LineList, which is why the table
// spells out LineList{...}.
LineList operator+(LineList a, const LineList& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A compile that stops at once: the script ends without FINISH.
const LineList CompileStopped = {" \t",
                                 "=\t<stamp>",
                                 "=\tTAVIR VQ 64 version 25.1h compilation phase startup",
                                 " \tStarting compilation",
                                 "=\tTAVIR VQ 64 version 25.1h compilation phase completed",
                                 "=\t<seconds>"};

// A file to write before the run. The name is relative to the scratch folder and may hold one
// folder, as in "kfile\s.icf", which Write makes.
struct File {
    const char* name;
    const char* bytes;
};

// One run and all it must produce. The status is checked both as the return value and in
// vq->runStatus. The lines are the complete masked output in order; the expected log is derived
// from them by InFileForm, so it is not listed a second time.
struct WholeRun {
    const char* what;
    const char* script; // the control stage of s.stp
    std::vector<File> files;
    int status;
    LineList lines;
};

// One card, for the rows that need a data file to exist.
constexpr char Data[] = "0001 1\r\n";

// The status tells where a run ended: 0 completed, 1 refused by the startup or control step, 2
// compile, 3 execution, 4 print, 5 export. Some messages come before the log is open: the faulty
// items are printed once before Head() and again after it, so that the log has them too. Rows
// without Head() expect no log file at all. The table is built at program start from Completed,
// Failed and CompileStopped, so these must stay defined above it in this file.
const WholeRun WholeRuns[] = {
    {"pre-process-only run completes",
     "STARTCONTROL,\r\n* Title\r\nPPONLY,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n",
     {},
     0,
     LineList{" \tRCP PPONLY is deprecated. Please use Brisel [VQ] [Preprocessor run] instead"} +
         Head() +
         LineList{" \tRCP PPONLY is deprecated. Please use Brisel [VQ] [Preprocessor run] instead",
                  " \tC", " \tPPONLY"} +
         Completed +
         LineList{" \t", "=\t<stamp>", "=\tTAVIR VQ 64 version 25.1h compilation phase startup",
                  "=\tPre-process only startup", "=\tPre-process finished",
                  "=\tTAVIR VQ 64 version 25.1h compilation phase completed", "=\t<seconds>",
                  "=\tVQ run completed", " \t", "=\t<stamp>"}},
    {"a script that ends without FINISH fails its compile",
     "STARTCONTROL,\r\nC,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n",
     {},
     2,
     Head() + LineList{" \tC"} + Completed + CompileStopped + Failed},
    {"execution refuses a compiled code file that is not one",
     "STARTCONTROL,\r\nE,C(A)=DATA.ASC,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n",
     {{"kfile\\s.icf", "code"}, {"DATA.ASC", Data}},
     3,
     Head() + LineList{" \tE", " \tC(A)=<dir>\\DATA.ASC"} + Completed +
         LineList{" \t", "=\t<stamp>", "=\tTAVIR VQ 64 version 25.1h execution phase startup",
                  ">>\t<dir>\\kfile\\s.icf", ">>\tF 228 Disk file error",
                  "=\tTAVIR VQ 64 version 25.1h execution phase completed", "=\t<seconds>"} +
         Failed},
    {"printing without a compiled code file fails at the print phase's start",
     "STARTCONTROL,\r\nP,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n",
     {{"kfile\\s.itf", "tables"}},
     4,
     Head() + LineList{" \tP"} + Completed +
         LineList{" \t", "=\t<stamp>", "=\tTAVIR VQ 64 version 25.1h print phase startup",
                  ">>\t<dir>\\kfile\\s.icf", ">>\tFile not found.",
                  ">>\tM00136 Unable to open the file shown above.  The system message that "
                  "follows the file name gives the reason.  Please retry when ready.",
                  ">>\tErrors 1", "=\tTAVIR VQ 64 version 25.1h print phase completed",
                  "=\t<seconds>"} +
         Failed},
    {"an export without the run's files fails",
     "STARTCONTROL,\r\nX,EXPORT=SPSS,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n",
     {},
     5,
     Head() + LineList{" \tX", " \tEXPORT=SPSS"} + Completed +
         LineList{" \t", "=\t<stamp>", "=\tTAVIR VQ 64 version 25.1h export phase startup",
                  ">>\t<dir>\\kfile\\s.icf", ">>\tFile not found.",
                  ">>\tM00136 Unable to open the file shown above.  The system message that "
                  "follows the file name gives the reason.  Please retry when ready.",
                  "=\tTAVIR VQ 64 version 25.1h export phase completed", "=\t<seconds>"} +
         Failed},
    {"a control stage without STARTCONTROL",
     "DIS,\r\nFINISHCONTROL,\r\n",
     {},
     1,
     LineList{">>\tA 136 Missing START CONTROL"} + Failed},
    {"a control stage without FINISHCONTROL",
     "STARTCONTROL,\r\nDIS,\r\n",
     {},
     1,
     LineList{">>\tA 139 Missing FINISH CONTROL"} + Failed},
    {"a second title line",
     "STARTCONTROL,\r\n* One\r\n* Two\r\nFINISHCONTROL,\r\n",
     {},
     1,
     LineList{">>\tA 137 Duplicate header ignored"} + Failed},
    {"faulty items are logged and the reading goes on",
     "STARTCONTROL,\r\nNOINFO,P(M)=X,C,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n",
     {},
     2,
     LineList{">>\tNOINFO", ">>\tA 150 Faulty RCP", ">>\tP(M)=X", ">>\tA 150 Faulty RCP"} + Head() +
         LineList{">>\tNOINFO", ">>\tA 150 Faulty RCP", ">>\tP(M)=X", ">>\tA 150 Faulty RCP",
                  " \tC"} +
         Completed + CompileStopped + Failed},
    {"no run step is left",
     "STARTCONTROL,\r\nE,ITF=SETUP,\r\nFINISHCONTROL,\r\nSTARTPRINT,\r\n",
     {{"SETUP.icf", "code"}, {"SETUP.ilf", "labels"}},
     1,
     Head() + LineList{" \t"} + Completed + LineList{">>\tA 141 Faulty run steps"} + Failed},
    {"executing a script that was never compiled",
     "STARTCONTROL,\r\nE,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n",
     {},
     1,
     Head() +
         LineList{" \tE", ">>\t<dir>\\kfile\\s.icf",
                  ">>\tA 142 Cannot proceed, compilation failed"} +
         Failed},
    {"printing tables that were never made",
     "STARTCONTROL,\r\nP,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n",
     {},
     1,
     Head() +
         LineList{" \tP", ">>\t<dir>\\kfile\\s.itf", ">>\tA 143 Cannot proceed, execution failed"} +
         Failed},
    {"an output data file that is also an input",
     "STARTCONTROL,\r\nC(A)='data.asc',P(A)=DATA.ASC,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n",
     {{"DATA.ASC", Data}},
     1,
     Head() +
         LineList{" \tCEP", " \tC(A)=<dir>\\data.asc", ">>\tDATA.ASC",
                  ">>\tM00152 Using the same one twice (duplicate usage) not allowed."} +
         Failed},
    {"a new output data file that exists",
     "STARTCONTROL,\r\nC(A)=DATA.ASC,P(B)=OUT.DAT(NEW),\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n",
     {{"DATA.ASC", Data}, {"OUT.DAT", "x"}},
     1,
     Head() +
         LineList{" \tCEP", " \tC(A)=<dir>\\DATA.ASC", ">>\t<dir>\\OUT.DAT",
                  ">>\tW 180 File name already in use"} +
         Failed},
    {"NEWTAB with a tables file that exists",
     "STARTCONTROL,\r\nP,NEWTAB,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n",
     {{"kfile\\s.itf", "tables"}, {"s Tables.txt", "old"}},
     1,
     Head() +
         LineList{" \tP", " \tNEWTAB", ">>\t<dir>\\s Tables.txt",
                  ">>\tW 180 File name already in use"} +
         Failed},
    {"a data file dialog in a background run",
     "STARTCONTROL,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n",
     {},
     1,
     Head() +
         LineList{" \tCEP", ">>\tVQ - data file name - C(A)",
                  ">>\tM00810 An attempt was made to request the above information from the "
                  "screen when running in background mode."} +
         Failed},
    {"a repeated export type",
     "STARTCONTROL,\r\nC,EXPORT=SPSS;SPSS,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n",
     {},
     1,
     Head() +
         LineList{" \tC", " \tEXPORT=SPSS;SPSS", ">>\tTAVIR VQ 64 25.1 Error number 0602",
                  ">>\tDuplicate keyword in Run Control Parameter (RCP).", ">>\tEXPORT"} +
         Failed},
    {"an unknown export word",
     "STARTCONTROL,\r\nC,EXPORT=SPSS;XLS,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n",
     {},
     1,
     Head() +
         LineList{" \tC", " \tEXPORT=SPSS;XLS", ">>\tTAVIR VQ 64 25.1 Error number 0601",
                  ">>\tFaulty keyword in Run Control Parameter (RCP).", ">>\tEXPORT"} +
         Failed},
    {"a missing entry list of an export",
     "STARTCONTROL,\r\nC,EXPORT=CSV(DTV=NOPE),\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n",
     {},
     1,
     Head() +
         LineList{" \tC", " \tEXPORT=CSV(DTV=NOPE)", ">>\tTAVIR VQ 64 25.1 Error number 0604",
                  ">>\tThe DTV file to be used for export does not exist.", ">>\t<dir>\\NOPE.dtv"} +
         Failed},
    {"a card width out of range",
     "STARTCONTROL,\r\nC,CARDCOLS=100,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n",
     {},
     1,
     Head() + LineList{" \tC", " \tCARDCOLS=100", ">>\tCARDCOLS", ">>\tA 150 Faulty RCP"} + Failed},
};

// The run log file holds what was printed once it was open, with the
// file's prefixes.
LineList InFileForm(const LineList& printed) {
    LineList file;
    bool open = false;
    for (const std::string& line : printed) {
        // The marker itself is printed but not logged. If it never comes, the result stays empty,
        // which the test below takes to mean that no log file may exist.
        if (line == "\t(background run)") {
            open = true;
            continue;
        }
        if (!open)
            continue;
        // Splits the line at its first tab. A line without a tab would give the whole line as both
        // prefix and text, because npos + 1 wraps to 0.
        const size_t tab = line.find('\t');
        const std::string prefix = line.substr(0, tab);
        const std::string text = line.substr(tab + 1);
        // Each prefix becomes two characters with no tab: "=\t<stamp>" turns into "= <stamp>",
        // ">>\tNOINFO" into ">>NOINFO" and " \tC" into "  C". These are the forms LogFileLines
        // gives back after masking.
        file.push_back((prefix == ">>" ? ">>" : prefix == "=" ? "= " : "  ") + text);
    }
    return file;
}
} // namespace

// All rows share one scratch folder and one script name, so each pass must remove what could
// change the outcome of the next.
TEST_F(RunTest, WholeRunsPrintAndLogTheirLines) {
    for (const WholeRun& run : WholeRuns) {
        SCOPED_TRACE(run.what);
        for (const File& file : run.files)
            Write(file.name, file.bytes);
        Write("s.stp", run.script);
        EXPECT_EQ(Run("s.stp"), run.status);
        EXPECT_EQ(vq->runStatus, run.status);
        // Whatever the outcome, the phases leave nothing of theirs behind.
        EXPECT_EQ(TheGlobal->Run.Comrti, nullptr);
        EXPECT_EQ(vq->ppState, nullptr);
        const LineList printed = Lines();
        EXPECT_EQ(printed, run.lines);
        // Made from the expected lines, not the printed ones, so a wrong printed line cannot
        // become the standard for the log.
        const LineList file = InFileForm(run.lines);
        if (!file.empty())
            EXPECT_EQ(LogFileLines("s.stp"), file);
        else
            EXPECT_EQ(GetFileAttributesA(scratch.File("s Log.txt").c_str()),
                      INVALID_FILE_ATTRIBUTES);
        // Rows depend on files being absent: a kfile\s.itf left over from the failed print row
        // would get "printing tables that were never made" past the check it is there to test.
        for (const File& added : run.files)
            DeleteFileA(scratch.File(added.name).c_str());
        // Removes what a compile may have left; with an old s.icf in place, "executing a script
        // that was never compiled" would not be refused with A 142. Deleting a file that does not
        // exist just fails, and the result is ignored.
        for (const char* compiled : {"kfile\\s.icf", "kfile\\s.ilf"})
            DeleteFileA(scratch.File(compiled).c_str());
        // A log left behind would fail the rows that expect none.
        DeleteFileA(scratch.File("s Log.txt").c_str());
    }
}

TEST_F(RunTest, MissingScriptFailsInItsStartupStep) {
    EXPECT_EQ(Run("missing.stp"), 1);
    // There is no Head() here: the run fails before its log is open, so the message is looked for
    // in the printed lines.
    EXPECT_EQ(Lines(),
              (LineList{">>\tFile not found.",
                        ">>\tUnable to read the following file for the reason given.  "
                        "Please retry when ready.",
                        ">>\t<dir>\\missing.stp", ">>\tTAVIR VQ 64 25.1 File error number 0112"} +
               Failed));
}

TEST_F(RunTest, LogNameFollowsThisRunsOldNames) {
    Write("s.stp", "STARTCONTROL,\r\nC,OLDNAMES,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n");
    // Status 2 comes from the script ending without FINISH, as in the table; only the log's name
    // matters here.
    EXPECT_EQ(Run("s.stp"), 2);
    // The old name adds ".log" to the whole script name, giving "s.stp.log", where the usual one
    // replaces the suffix, giving "s Log.txt". Checking that the second is absent shows that the
    // log was not written under both names.
    EXPECT_NE(GetFileAttributesA(scratch.File("s.stp.log").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA(scratch.File("s Log.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(RunTest, NamesOfAUtf8ControlStageAreTakenInTheRunsTextForm) {
    // The script is UTF-8 and the run's engine text is not (no UNITEXT): the
    // data file name must reach the file system in the active code page.
    Write("Caf\xE9.asc", "0001 1\r\n");
    // With a file of this name present the run gets past error A 142. As it holds no compiled
    // code, execution then stops with status 3, like the same file in the table.
    Write("kfile\\s.icf", "code");
    Write("s.stp",
          "STARTCONTROL,\r\nE,C(A)='Caf\xC3\xA9.asc',\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n");
    EXPECT_EQ(Run("s.stp"), 3); // execution stops: its report is not in this build
    const auto lines = Lines();
    // The script's two bytes C3 A9 are one UTF-8 character, which must come out as the single byte
    // E9. That holds where the active code page has this character at E9, as Windows-1252 does.
    EXPECT_NE(std::find(lines.begin(), lines.end(), " \tC(A)=<dir>\\Caf\xE9.asc"), lines.end());
}

TEST_F(RunTest, UnitextLineBeforeTheControlStageMakesTheRunUtf8) {
    // The word is in lower case and follows a comment line, so the test also covers both of these
    // ahead of STARTCONTROL.
    Write("s.stp",
          "! a comment\r\nunitext\r\nSTARTCONTROL,\r\nC,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n");
    EXPECT_EQ(Run("s.stp"), 2); // compiling is not in this build
    EXPECT_EQ(vq->unicodeText, 1);
}

TEST_F(RunTest, PpOnlyFromTheHostSkipsTheControlStage) {
    // A script with no control stage at all: the host's PPONLY makes the
    // run a pre-process-only run without reading it.
    Write("s.stp", "TITLE 'no control stage'\r\n");
    // The last argument reaches RunVQ as its `extra` text, the way a host hands over its own
    // items.
    EXPECT_EQ(Run("s.stp", RunModeBackground, "PPONLY"), 0);
    EXPECT_EQ(vq->ppOnly, 1);
    // Pre-processing is done inside the compilation phase, so the compile step has to be on though
    // nothing is compiled, and execution has to be off.
    EXPECT_EQ(TheGlobal->Rcp.stepCompile, 1);
    EXPECT_EQ(TheGlobal->Rcp.stepExecute, 0);
}

TEST_F(RunTest, ExportOnlyRunAsksForOneExport) {
    Write("s.stp", "STARTCONTROL,\r\nC,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n");
    std::strcpy(TheGlobal->ScriptPath, scratch.File("s.stp").c_str());
    // Called directly because Run always passes RunNormal; the script path that Run would fill in
    // is therefore set by hand above. Status 5 is that of a failed export phase.
    EXPECT_EQ(RunVQ(TheGlobal, RunModeBackground, nullptr, RunExportOnly, nullptr), 5);
    // The script asks for a compile and names no EXPORT, so this one request comes from the kind
    // of run.
    EXPECT_EQ(vq->exportCount, 1);
    EXPECT_EQ(vq->exportRequests[0].type, 0);
    const auto lines = Lines();
    // Without run files the one export fails and the run with it.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "=\tTAVIR VQ 64 version 25.1h export phase startup"),
              lines.end());
}

TEST_F(RunTest, ProgressRunsAppendToTheLogAndOthersReplaceIt) {
    Write("s.stp", "STARTCONTROL,\r\nPPONLY,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n");
    EXPECT_EQ(Run("s.stp", RunModeBackground), 0);
    // The length of one run's log, used below both as a count and as the index of the first line
    // added by a second run.
    const size_t one = LogFileLines("s.stp").size();
    EXPECT_EQ(Run("s.stp", RunModeProgress), 0);
    const auto twice = LogFileLines("s.stp");
    // Shows that the second run added several lines, not just a stamp.
    EXPECT_GT(twice.size(), one + 3);
    // The two spaces are the log form of " \t", the blank line that Head() has before its stamp.
    EXPECT_EQ(twice[one], "  "); // the second run's first stamp follows the first run
    EXPECT_EQ(Run("s.stp", RunModeBackground), 0);
    // The same script in the same mode writes the same number of lines, so a count back at `one`
    // means that both earlier runs are gone from the log.
    EXPECT_EQ(LogFileLines("s.stp").size(), one);
}

TEST_F(RunTest, PreprocessOnlyRunWritesTheExpandedScript) {
    // PPONLY(STRIP) leaves the control stage out; the older "PPname=value"
    // item of the control stage sets a preprocessor name.
    Write("s.stp", "STARTCONTROL,\r\nPPONLY(STRIP),PPN=7,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n"
                   "X=[N]\r\n");
    EXPECT_EQ(Run("s.stp"), 0);
    // The output begins with the UTF-8 mark and then STARTDATA, as STRIP dropped the lines up to
    // FINISHCONTROL. The name set is the item without its "PP": PPN=7 gives N the value 7, so
    // "X=[N]" is written as "X=7".
    EXPECT_EQ(FileBytes(scratch.File("s Output.txt")), "\xEF\xBB\xBFSTARTDATA,\r\nX=7\r\n");
    const auto lines = Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        " \tRCP PP index=value is deprecated. Please use PP command [*SET] after "
                        "control stage instead"),
              lines.end());
}

// A preprocessor loop inside one line would expand it without end, the
// compile listing (or the pre-processed script) growing by gigabytes while
// the run cannot be stopped: the expansion of one line is held to its
// limit, and the run ends at once with error 121 naming it.
TEST_F(RunTest, ALoopInsideOneLineEndsTheRunAtTheLineLimit) {
    HostInitTables("CXX"); // the tables a compile needs, as a host sets them up
    // Two runs, because the expanded line goes to a different file in each: the listing of a
    // compile, or the output of a pre-process-only run.
    struct Case {
        const char* control;
        const char* written; // the file the expanded lines go to
    } cases[] = {{"C,", "s Listing.txt"}, {"PPONLY,", "s Output.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        // Written for its folder: Write makes "kfile" along with the file.
        Write("kfile\\keep", "");
        // The loop asks for 2147483647 passes of three characters each, so without a limit the one
        // line would reach over 6 gigabytes.
        Write("s.stp", std::string("STARTCONTROL,\r\n") + c.control +
                           "\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n"
                           "[*DO i=1:2147483647]one[*END i]\r\nFINISHDATA,\r\n");
        const DWORD start = GetTickCount();
        EXPECT_NE(Run("s.stp"), 0);
        // The difference of two unsigned tick counts stays right even if the counter wraps to 0
        // during the run. A run that stops at the limit is expected to take well under these 20
        // seconds.
        EXPECT_LT(GetTickCount() - start, 20000u);
        const LineList lines = Lines();
        EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                               [](const std::string& l) {
                                   // Looks for the limit's name only, so the test does not depend
                                   // on the rest of the message.
                                   return l.find("VQPPMAXLINE") != std::string::npos;
                               }),
                  lines.end());
        WIN32_FILE_ATTRIBUTE_DATA data{};
        // The run may end before this file is made; its size is then not judged.
        if (GetFileAttributesExA(scratch.File(c.written).c_str(), GetFileExInfoStandard, &data)) {
            // The size comes in two 32-bit halves. With the high half 0 the low half is the whole
            // size, and only then does the bound of 2,000,000 bytes below mean anything.
            EXPECT_EQ(data.nFileSizeHigh, 0u);
            EXPECT_LT(data.nFileSizeLow, 2u * 1000 * 1000) << c.written;
        }
        DeleteFileA(scratch.File(c.written).c_str());
    }
}
