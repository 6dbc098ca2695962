// Time per table of compiling generated TABLES stage statements: 1,000,
// 4,000, 16,000 and 32,000 tables over 4,000 variables, each table with its
// texts (a V text on the table, a VT text, every 16th table a joined text and
// a PRINTTABLE-style FORMAT change before it), every 8th table under a new
// FILTER (every 64th the filter turned OFF), and every 4th table the target
// of a jump: a single-statement IF with a GOTO over the next few tables to a
// label ("@J<n>,") placed before a later one.  Jumps go forward only, as the
// TABLES stage allows.  The time includes fixing up the jumps' destinations
// after the last statement, as the stage end does.  Runs with and without
// cross reference recording.  The statements go through the statement reader
// and the statement compilers as a stage's statement loop runs them; the
// ratio of the time per table to the time at 1,000 should stay within 1.5.
// A plain baseline in the same run, reading the same statement text through
// the statement reader without compiling it, shows what the reader alone
// costs.  Best of five runs each.  Run by hand, not a test.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "vq/compiler/Compiler.h"
#include "vq/host/EngineHost.h"
#include "vq/host/EngineState.h"
#include "vq/host/WorkFileStore.h"
#include "vq/preproc/Preprocessor.h"
#include "support/BenchClock.h"

int GetEditionCode() {
    return 10;
}

namespace {
constexpr int VariableTotal = 4000;

// Faults and warnings are shown, the rest of the run's lines dropped.
void Quiet(const char* line) {
    static int shown = 0;
    if ((std::strstr(line, "F ") != nullptr || std::strstr(line, "A ") != nullptr ||
         std::strstr(line, "W ") != nullptr) &&
        std::strstr(line, ">>") != nullptr && shown < 10) {
        ++shown;
        std::printf("%s\n", line);
    }
}

std::string Folder() {
    char temporary[MAX_PATH];
    GetTempPathA(sizeof temporary, temporary);
    std::string folder = std::string(temporary) + "tavir-table-bench";
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

void Define(const char* name, int type, int n) {
    COMRTI* c = Comrti();
    VarEntry& v = c->definedVariable;
    std::memset(&v, 0, sizeof v);
    std::strcpy(v.name, name);
    v.type = static_cast<int16_t>(type);
    AllocateDataSpace(type, n);
    std::memset(&v, 0, sizeof v);
}

// The generated statement lines of n tables.
std::vector<std::string> Script(int tables) {
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(tables) * 3 + 2);
    char line[300];
    for (int i = 0; i < tables; ++i) {
        const int row = i % (VariableTotal / 2), column = (i * 7 + 3) % (VariableTotal / 2);
        if (i % 16 == 0)
            lines.emplace_back(i % 32 == 0 ? "FORMAT=LPP 60/NPRC," : "FORMAT=LPP 57/PRC,");
        // A jump from table i - 3 lands here, every 4th table.
        if (i % 4 == 1 && i >= 4) {
            std::snprintf(line, sizeof line, "@J%d,", i - 3);
            lines.emplace_back(line);
        }
        if (i % 64 == 56)
            lines.emplace_back("FILTER OFF,");
        else if (i % 8 == 0) {
            std::snprintf(line, sizeof line, "FILTER $S%d/%d,", (row * 3 + 1) % (VariableTotal / 2),
                          1 + i / 8 % 5);
            lines.emplace_back(line);
        }
        if (i % 4 == 2 && i + 3 < tables) {
            std::snprintf(line, sizeof line, "IF $S%d/%d, GOTO J%d,", column, 1 + i % 5, i);
            lines.emplace_back(line);
        }
        std::snprintf(line, sizeof line,
                      "TABULATE #T%d (F=RTV) = $S%d * $M%d + $W%d, VT='Table %d of the run',", i,
                      row, column, row, i);
        lines.emplace_back(line);
        if (i % 16 == 5)
            std::snprintf(line, sizeof line, "H='a;b;c;d;e'+$S%d, V=$S%d,", row, row);
        else
            std::snprintf(line, sizeof line, "V='One;Two;Three;Four;Five', HT='Banner %d',", i);
        lines.emplace_back(line);
    }
    lines.emplace_back("FILTER OFF,");
    lines.emplace_back("FINISH TABLES,");
    return lines;
}

struct Run {
    std::string folder;
    bool crossReference;
};

// A compile record over scratch files, its variables defined with texts.
bool StartRecord(const Run& run, const std::vector<std::string>& lines) {
    if (AllocateCompileRecord() != 0 || ReserveCompilerRegions() != 0)
        return false;
    COMRTI* c = Comrti();
    std::memcpy(TheGlobal->RunSettings, TheGlobal->SetfmtValues, sizeof TheGlobal->RunSettings);
    for (int unit : {UnitCode, UnitLabels}) {
        const std::string path = run.folder + (unit == UnitCode ? "\\b.icf" : "\\b.ilf");
        DeleteFileA(path.c_str());
        if (FLOPEN(TheGlobal, unit, path.c_str(), static_cast<int>(path.size()), 2) != 0)
            return false;
    }
    c->run.crossReference = run.crossReference;
    if (run.crossReference && FLOPEN(TheGlobal, UnitCrossRef, " ", 1, UnitTemporary) != 0)
        return false;
    c->icfPosition = 2049;
    c->codeStart = 2049;
    std::memcpy(c->emittedSettings, TheGlobal->SetfmtValues, sizeof c->emittedSettings);
    WriteLabelsFileStart();
    LoadSpecialTexts();
    c->stageKind = 1;
    c->stageCount = 1;
    c->stage.recordForm = 2;
    c->stage.recordLength = 500;
    c->recordWord = 1;
    c->tableSpacePosition = 1;
    char name[32];
    for (int i = 0; i < VariableTotal / 2; ++i) {
        std::snprintf(name, sizeof name, "S%d", i);
        Define(name, VarSingle, 5);
        std::snprintf(name, sizeof name, "M%d", i);
        Define(name, VarMulti, 10);
        std::snprintf(name, sizeof name, "W%d", i);
        VarEntry& w = c->definedVariable;
        std::strcpy(w.name, name);
        w.type = VarReal;
        AllocateDataSpace(VarReal, 1);
        rtvarf(&w, 1);
    }
    // The variables' texts, as DATA stage statements give them.
    for (int i = 0; i < VariableTotal / 2; ++i) {
        VarEntry v{};
        std::snprintf(name, sizeof name, "S%d", i);
        FindVariable(name, &v);
        v.texts[0] = v.texts[1] = v.texts[6] = 2049; // the first text set of the file
        rtvarf(&v, 0);
        std::snprintf(name, sizeof name, "M%d", i);
        FindVariable(name, &v);
        v.texts[0] = v.texts[1] = 2049;
        rtvarf(&v, 0);
    }
    // A TABLES stage of one code block.
    c->stageKind = 2;
    EmitCodeBlock(1);
    c->heldLines = static_cast<char**>(std::malloc(sizeof(char*) * lines.size()));
    for (const std::string& line : lines) {
        PPPOSITION source{};
        source.line = c->heldLineCount + 1;
        source.script = 1;
        char* held = static_cast<char*>(std::malloc(sizeof source + line.size() + 1));
        std::memcpy(held, &source, sizeof source);
        std::memcpy(held + sizeof source, line.c_str(), line.size() + 1);
        c->heldLines[c->heldLineCount++] = held;
    }
    c->readerState = 3;
    ReadStatementChar(ReadNonBlank);
    return true;
}

void EndRecord() {
    COMRTI* c = Comrti();
    FreeHeldLines(c);
    flclose(TheGlobal, UnitCode);
    flclose(TheGlobal, UnitLabels);
    if (c->run.crossReference)
        flclose(TheGlobal, UnitCrossRef);
    int n = 0, value = 0;
    RTPOSD(-1, &n, &value, nullptr);
    FreeCompileRecord(nullptr);
}

// Seconds per table of compiling the statements, or of only reading them.
double Compile(const Run& run, const std::vector<std::string>& lines, int tables, bool readOnly) {
    if (!StartRecord(run, lines))
        return -1;
    COMRTI* c = Comrti();
    const double start = bench::Now();
    if (readOnly) {
        // Each statement's keyword and its characters up to its comma.
        ReadStatementKeyword();
        while (c->statementCode != 401 && !CompileStopped() && c->readerState != 4) {
            while (c->currentChar != ',' && c->readerState != 4)
                ReadStatementChar(ReadNonBlank);
            ReadStatementChar(ReadNonBlank);
            ReadStatementKeyword();
        }
    } else {
        ReadStatementKeyword();
        while (c->statementCode != 401 && !CompileStopped() && c->readerState != 4) {
            const int code = c->statementCode;
            if (code >= 1 && code <= 99)
                CompileExecutable();
            else if (code >= 101 && code <= 199)
                CompileLogic();
            else if (code >= 201 && code <= 299)
                CompileTextDefinition(0);
            else
                break;
        }
    }
    if (!readOnly) {
        // The jumps' destinations, as the stage end fixes them.
        FixUserLabelJumps();
        FixBlockLabelJumps();
    }
    const double seconds = bench::Now() - start;
    const bool complete = readOnly || (c->statementCode == 401 && TableCount() == tables &&
                                       c->errorCount == 0 && c->warningCount == 0);
    if (!complete) {
        std::printf("the compile of %d tables did not complete (%d tables, %d errors, %d "
                    "warnings, code %d)\n",
                    tables, TableCount(), c->errorCount, c->warningCount, c->statementCode);
        EndRecord();
        return -1;
    }
    EndRecord();
    return seconds / tables;
}

double Best(const Run& run, int tables, bool readOnly) {
    const std::vector<std::string> lines = Script(tables);
    double best = 1e9;
    for (int k = 0; k < 5; ++k) {
        const double t = Compile(run, lines, tables, readOnly);
        if (t < 0)
            return -1;
        if (t < best)
            best = t;
    }
    return best;
}
} // namespace

int main() {
    GlobalRecordsZero();
    TheGlobal->hInstance = GetModuleHandleA(nullptr);
    TheGlobal->BrandCode = 10;
    TheGlobal->EditionCode = 10;
    std::strcpy(TheGlobal->ShortVersion, "25.1");
    if (EngineInit(TheGlobal, "help.chm") != 0 || flinit(TheGlobal) != 0)
        return 1;
    SetHostCallbacks(Quiet, nullptr);
    TheEngine()->runMode = 3;
    EngineFormatDefaults();
    const std::string folder = Folder();
    const int sizes[] = {1000, 4000, 16000, 32000};
    for (bool xref : {false, true}) {
        const Run run{folder, xref};
        std::printf("%s cross reference\n", xref ? "with" : "without");
        std::printf("%8s %14s %14s %8s %10s\n", "tables", "us/table", "read us/table", "ratio",
                    "to reading");
        double first = 0;
        for (int n : sizes) {
            const double t = Best(run, n, false);
            const double r = Best(run, n, true);
            if (t < 0 || r < 0)
                return 1;
            if (n == sizes[0])
                first = t;
            std::printf("%8d %14.2f %14.2f %8.2f %10.2f\n", n, t * 1e6, r * 1e6, t / first, t / r);
        }
    }
    return 0;
}
