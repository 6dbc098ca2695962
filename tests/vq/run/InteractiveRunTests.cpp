// Interactive runs: the run-steps box RCPBOX driven by posting its
// commands, and the two ways a run is stopped while a phase pumps the
// message queue (Cancel in an engine error box, a host's stop).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/FileDialogs.h"
#include "resources/Zrpa.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunMessages.h"
#include "vq/run/RunFixture.h"

namespace {
constexpr char PpOnlyScript[] = "STARTCONTROL,\r\nPPONLY,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n";

constexpr UINT HostStop = WM_APP + 1;
constexpr UINT ErrorWithCancel = WM_APP + 2;

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == HostStop) {
        TheEngine()->abortFlag = AbortByUser;
        return 0;
    }
    if (message == ErrorWithCancel) {
        RunErrorBox(window, 1, "A phase met an error", "");
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND HostWindow() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSA kind{};
        kind.lpfnWndProc = HostWindowProc;
        kind.hInstance = GetModuleHandleA(nullptr);
        kind.lpszClassName = "TavirRunHost";
        RegisterClassA(&kind);
        registered = true;
    }
    return CreateWindowA("TavirRunHost", "host", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

std::string LastLine(const std::vector<std::string>& lines, size_t back) {
    return lines.size() > back ? lines[lines.size() - 1 - back] : "<none>";
}
} // namespace

TEST_F(RunTest, HostStopDuringPreprocessOnlyRunEndsStoppedByUser) {
    Write("s.stp", PpOnlyScript);
    HWND host = HostWindow();
    PostMessageA(host, HostStop, 0, 0);
    EXPECT_EQ(Run("s.stp"), -1);
    const auto lines = Lines();
    EXPECT_EQ(LastLine(lines, 2), ">>\tVQ run stopped by user");
    DestroyWindow(host);
}

TEST_F(RunTest, CancelInAnEngineErrorBoxEndsStoppedByUser) {
    Write("s.stp", PpOnlyScript);
    HWND host = HostWindow();
    BoxReplyPush("2"); // the Cancel button
    PostMessageA(host, ErrorWithCancel, 0, 0);
    // Run mode -1: the progress window is shown and the box asks.
    EXPECT_EQ(Run("s.stp", RunModeProgress), -1);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text, "A phase met an error");
    const auto log = LogFileLines("s.stp");
    EXPECT_EQ(LastLine(log, 2), ">>VQ run stopped by user");
    EXPECT_NE(std::find(log.begin(), log.end(), ">>A phase met an error"), log.end());
    DestroyWindow(host);
}

namespace {
// Drives RCPBOX from a timer of the box's own modal loop.  With
// TAVIR_HOLD_MS set, the box stays up that long first (for a screenshot).
struct BoxDriver {
    std::vector<int> clicks;  // control ids clicked in turn, then OK (or the last one)
    std::vector<int> initial; // checked state of 31, 32, 33, 34, 109, 111, 1003, 1015 when opened
    bool infoLinesEnabled = false;
    bool stayedOpenWithNoStep = false;
    DWORD firstSeen = 0;
};
BoxDriver Driver;

const int BoxIds[] = {IDD_RCPCOMPILE, IDD_RCPEXECUTE, IDD_RCPPRINT,       IDD_RCPEXPORT,
                      IDD_RCPINTPRT,  IDD_RCPINFO,    IDD_RCPSPREADSHEET, IDD_RCPINFOLINES};

void CALLBACK DriveBox(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND box = FindWindowA(nullptr, "TAVIR VQ - Run Control Parameters");
    if (box == nullptr)
        return;
    const char* hold = std::getenv("TAVIR_HOLD_MS");
    if (Driver.firstSeen == 0) {
        Driver.firstSeen = GetTickCount();
        for (int id : BoxIds)
            Driver.initial.push_back(IsDlgButtonChecked(box, id) == BST_CHECKED);
        Driver.infoLinesEnabled = IsWindowEnabled(GetDlgItem(box, IDD_RCPINFOLINES)) != FALSE;
    }
    if (hold != nullptr && GetTickCount() - Driver.firstSeen < static_cast<DWORD>(std::atoi(hold)))
        return;
    KillTimer(nullptr, timer);
    for (int id : Driver.clicks) {
        if (id == IDOK) {
            // With no run step the box only beeps and stays.
            SendMessageA(box, WM_COMMAND, IDOK, 0);
            if (IsWindow(box))
                Driver.stayedOpenWithNoStep = true;
            continue;
        }
        SendMessageA(GetDlgItem(box, id), BM_CLICK, 0, 0);
    }
}
} // namespace

TEST_F(RunTest, RunStepsBoxShowsTheControlStageAndTakesTheChoice) {
    Write("s.stp", "STARTCONTROL,\r\nCP,INFO,CSV2I,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n");
    TheGlobal->hwndMain = nullptr;
    Driver = BoxDriver{};
    // Print off (interactive print follows), spreadsheet off; then with no
    // step OK only beeps; compile back on and OK.
    Driver.clicks = {IDD_RCPPRINT, IDD_RCPSPREADSHEET, IDD_RCPCOMPILE, IDOK, IDD_RCPCOMPILE, IDOK};
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, DriveBox);
    const int status = Run("s.stp", RunModeInteractive);
    KillTimer(nullptr, timer);
    EXPECT_EQ(Driver.initial, (std::vector<int>{1, 0, 1, 0, 0, 1, 1, 1}));
    EXPECT_TRUE(Driver.infoLinesEnabled);
    EXPECT_TRUE(Driver.stayedOpenWithNoStep);
    const RunControl& rc = TheGlobal->Rcp;
    EXPECT_EQ(rc.stepCompile, 1);
    EXPECT_EQ(rc.stepPrint, 0);
    EXPECT_EQ(rc.spreadsheetFormat, 0);
    EXPECT_EQ(rc.csvInformationLines, 0);
    EXPECT_EQ(rc.fullInfo, 1);
    EXPECT_EQ(status, 2); // compiling is not in this build
    EXPECT_NE(GetFileAttributesA(scratch.File("s Log.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(RunTest, CancelInTheRunStepsBoxWritesNoLog) {
    Write("s.stp", "STARTCONTROL,\r\nC,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n");
    Driver = BoxDriver{};
    Driver.clicks = {IDCANCEL};
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, DriveBox);
    EXPECT_EQ(Run("s.stp", RunModeInteractive), 1);
    KillTimer(nullptr, timer);
    EXPECT_EQ(TheGlobal->Rcp.stepCompile, 0);
    EXPECT_EQ(GetFileAttributesA(scratch.File("s Log.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

namespace {
struct DialogSeen {
    std::string title, filter, folder, extension;
    DWORD flags = 0;
};
DialogSeen Seen;
std::string ChosenFile;

BOOL ChooseDataFile(OPENFILENAMEA* dialog, bool, DWORD* error) {
    *error = 0;
    Seen.title = dialog->lpstrTitle;
    Seen.filter = dialog->lpstrFilter;
    Seen.folder = dialog->lpstrInitialDir;
    Seen.extension = dialog->lpstrDefExt;
    Seen.flags = dialog->Flags;
    lstrcpynA(dialog->lpstrFile, ChosenFile.c_str(), static_cast<int>(dialog->nMaxFile));
    return TRUE;
}

// With TAVIR_HOLD_MS set the system's own dialog is shown that long (for a
// screenshot) and then cancelled.
void CALLBACK CancelDataDialog(HWND, UINT, UINT_PTR timer, DWORD) {
    static DWORD firstSeen = 0;
    HWND dialog = FindWindowA(nullptr, "VQ - data file name - C(A)");
    if (dialog == nullptr)
        return;
    if (firstSeen == 0) {
        firstSeen = GetTickCount();
        // Out of the way of the progress window, so that both can be seen.
        SetWindowPos(dialog, nullptr, 420, 260, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    if (GetTickCount() - firstSeen < static_cast<DWORD>(std::atoi(std::getenv("TAVIR_HOLD_MS"))))
        return;
    KillTimer(nullptr, timer);
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
}
} // namespace

TEST_F(RunTest, DataFileDialogOfAnInteractiveRun) {
    Write("s.stp", "STARTCONTROL,\r\nC(A)=<>,\r\nFINISHCONTROL,\r\nSTARTDATA,\r\n");
    ChosenFile = Write("SURVEY.CBA", "data\r\n");
    if (std::getenv("TAVIR_HOLD_MS") != nullptr) {
        const UINT_PTR timer = SetTimer(nullptr, 0, 100, CancelDataDialog);
        EXPECT_EQ(Run("s.stp", RunModeProgress), 1);
        KillTimer(nullptr, timer);
        return;
    }
    SetFileDialogRunner(ChooseDataFile);
    BoxReplyPush("No"); // another input data file?
    // The script has no stages, so the run ends in the compile phase, after
    // the control step has taken the file.
    EXPECT_EQ(Run("s.stp", RunModeProgress), 2);
    EXPECT_EQ(Seen.title, "VQ - data file name - C(A)");
    EXPECT_EQ(Seen.filter, "Data file (csv,uni,asc,cba,csi)");
    EXPECT_EQ(Seen.folder, scratch.Path());
    EXPECT_EQ(Seen.extension, "cba");
    EXPECT_NE(Seen.flags & OFN_FILEMUSTEXIST, 0u);
    EXPECT_EQ(std::string(TheGlobal->Rcp.dataFilesA[0]), ChosenFile);
    EXPECT_EQ(TheGlobal->Rcp.binaryData, 1);
    const auto log = LogFileLines("s.stp");
    EXPECT_NE(std::find(log.begin(), log.end(), "  C(A)=<dir>\\SURVEY.CBA"), log.end());
}
