// The print style dialog driven as a user would: commands refused until a
// printer and a font are chosen, the printer and font through the dialog
// runners, spacing checked in its own dialog, and the style saved.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/FileDialogs.h"
#include "core/MessageBox.h"
#include "resources/Zrpa.h"
#include "support/TestSupport.h"
#include "view/Print.h"
#include "view/PrintDevice.h"
#include "view/PrintStyle.h"
#include "view/StyleDialogs.h"
#include "view/PrintTestSupport.h"

namespace {
// A page of 2400 by 3150 pixels at 300 to the inch, thus 8 by 10.5 inches before the margins.
constexpr PrintMetrics Paper{300, 300, 2400, 3150};

BOOL SetupDialog(PRINTDLGA* dialog, DWORD* error) {
    *error = 0;
    TestPrinterBlocks(dialog);
    return TRUE;
}
// The chosen printer is ignored, so the sizes the dialog shows come from Paper and not from a
// printer installed on the machine.
PrintDevice* OpenRecording(const DEVNAMES*, const DEVMODEA*) {
    return new RecordingPrinter(Paper);
}
BOOL ChooseTwelvePoints(CHOOSEFONTA* font) {
    // Counted in tenths of a point: 120 is 12 points, the value the saved style must hold.
    font->iPointSize = 120;
    return TRUE;
}
std::string SavePath;
BOOL SaveAnswer(OPENFILENAMEA* dialog, bool, DWORD* error) {
    *error = 0;
    lstrcpynA(dialog->lpstrFile, SavePath.c_str(), static_cast<int>(dialog->nMaxFile));
    // The offset of the extension within the path, which holds for one of three letters: in
    // defined.prs, with 11 characters, 11 - 3 = 8 is the p.
    dialog->nFileExtension = static_cast<WORD>(SavePath.size() - 3);
    return TRUE;
}

std::string Text(HWND dialog, int id) {
    char text[100] = "";
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// What the driver saw, step by step.
struct Seen {
    std::vector<std::string> Before; // width, height, spaces, lines before a printer
    std::string Width, Device, Port, Orientation, Spaces, SpacingAfterBadValue;
    int Step = 0;
    bool Done = false;
} seen;

// Timer callback that works the dialogs from within their own message loops, as the test goes on
// only after StyleBoxOpen has returned. The spacing dialog is looked for first because the style
// window still exists while it is open.
void CALLBACK Drive(HWND, UINT, UINT_PTR, DWORD) {
    HWND style = FindWindowA(nullptr, "Print Style");
    HWND spacing = FindWindowA(nullptr, "TAVIR - print style spacing");
    if (spacing) {
        // The spacing dialog: a value out of range comes back as 1.000 and
        // the dialog stays; then 1.2 is taken.
        if (seen.SpacingAfterBadValue.empty()) {
            // An empty SpacingAfterBadValue marks the first tick in this dialog; the text read
            // back fills it, so the next tick enters 1.2.
            SetDlgItemTextA(spacing, IDD_PSLINESPACE, "0.005");
            SendMessageA(spacing, WM_COMMAND, IDOK, 0);
            seen.SpacingAfterBadValue = Text(spacing, IDD_PSLINESPACE);
        } else {
            SetDlgItemTextA(spacing, IDD_PSLINESPACE, "1.2");
            SendMessageA(spacing, WM_COMMAND, IDOK, 0);
        }
        return;
    }
    if (!style)
        return;
    // Advanced before a command is sent, so a tick that arrives while a command runs its own
    // message loop cannot repeat the step.
    switch (seen.Step++) {
    case 0:
        for (int id : {IDD_PSWIDTH, IDD_PSHEIGHT, IDD_PSCHARS, IDD_PSLINES})
            seen.Before.push_back(Text(style, id));
        // Without a printer both commands are refused, each with a Choose printer first box; the
        // Save after the printer is chosen then gives Choose font first.
        SendMessageA(style, WM_COMMAND, IDD_PSFONT, 0);
        SendMessageA(style, WM_COMMAND, IDD_PSSAVE, 0);
        SendMessageA(style, WM_COMMAND, IDD_PSPRINTER, 0);
        seen.Width = Text(style, IDD_PSWIDTH);
        seen.Device = Text(style, IDD_PSDEVICE);
        seen.Port = Text(style, IDD_PSPORT);
        seen.Orientation = Text(style, IDD_PSORIENT);
        SendMessageA(style, WM_COMMAND, IDD_PSSAVE, 0);
        SendMessageA(style, WM_COMMAND, IDD_PSFONT, 0);
        seen.Spaces = Text(style, IDD_PSCHARS);
        // Posted, not sent, so that this callback returns before the spacing dialog opens; a later
        // tick then finds that dialog and fills it in.
        PostMessageA(style, WM_COMMAND, IDD_PSSPACING, 0);
        break;
    case 1:
        SendMessageA(style, WM_COMMAND, IDD_PSSAVE, 0);
        SendMessageA(style, WM_COMMAND, IDCANCEL, 0);
        seen.Done = true;
        break;
    }
}

TEST(StyleDialogTest, AStyleIsDefinedAndSavedThroughTheDialog) {
    BoxesReset();
    PrintModuleInit(GetModuleHandleA(nullptr));
    ScratchFolder folder;
    SavePath = folder.File("defined.prs");
    SetPrintDialogRunner(SetupDialog);
    SetPrintDeviceOpener(OpenRecording);
    SetFontDialogRunner(ChooseTwelvePoints);
    SetFileDialogRunner(SaveAnswer);
    HWND owner = TestWindowCreate();
    seen = Seen{};
    const UINT_PTR timer = SetTimer(nullptr, 0, 30, Drive);
    StyleBoxOpen(owner, "", folder.Path().c_str(), folder.Path().c_str());
    KillTimer(nullptr, timer);
    DestroyWindow(owner);
    // The runners outlive this test, so they are taken out before an ASSERT can end it early.
    SetPrintDialogRunner(nullptr);
    SetPrintDeviceOpener(nullptr);
    SetFontDialogRunner(nullptr);
    SetFileDialogRunner(nullptr);

    ASSERT_TRUE(seen.Done);
    EXPECT_EQ(seen.Before, (std::vector<std::string>{"?", "?", "?", "?"}));
    std::vector<std::string> boxes;
    for (const RecordedBox& box : BoxesShown())
        boxes.push_back(box.Text);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Choose printer first", "Choose printer first",
                                               "Choose font first"}));
    EXPECT_EQ(seen.Width, "7.893"); // 2400 pixels less the margins, 300 to the inch
    EXPECT_EQ(seen.Device, "Test Printer");
    EXPECT_EQ(seen.Port, "FILE:");
    EXPECT_EQ(seen.Orientation, "Landscape");
    EXPECT_NE(seen.Spaces, "?");
    EXPECT_EQ(seen.SpacingAfterBadValue, "1.000");

    HGLOBAL block = PrintStyleAlloc();
    auto* style = static_cast<PrintStyle*>(GlobalLock(block));
    ASSERT_EQ(PrintStyleParse(FileBytes(SavePath), style, false), StyleRead);
    EXPECT_EQ(style->Settings.MainSize, 120);
    // Kept in thousandths: the 1.2 entered is 1200.
    EXPECT_EQ(style->Settings.LineSpacing, 1200);
    EXPECT_EQ(std::to_string(style->Settings.CharsPerLine), seen.Spaces);
    EXPECT_NE(style->DevNames, nullptr);
    EXPECT_NE(style->DevMode, nullptr);
    GlobalUnlock(block);
    PrintStyleFree(&block);
}
} // namespace
