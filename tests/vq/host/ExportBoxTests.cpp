// EXPDATABOX and EXPDTVBOX driven by their commands: the options each type
// allows, what OK and Cancel leave in the job, and the DTV box's size modes.
// With TAVIR_HOLD_MS set, each box stays up that long in its main states
// before it is answered, for a screenshot.
#include <cstring>

#include "resources/Zrpa.h"
#include "vq/host/EngineFixture.h"
#include "vq/host/ExportJob.h"

namespace {
// Runs the two export dialogs without a user and checks what they write back into the job. The job
// lives in a movable global block whose handle goes to the box as its creation parameter, so a
// test changes the job, opens the box, clicks, and then reads a copy. The boxes are modeless and
// the messages are sent directly, so no message loop is needed. The fixture tracks one window at a
// time, and a test that opens another destroys the first itself.
class ExportBoxTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(ExportJob));
        Job()->editionCode = 10;
        Job()->requestedSizeMode = SizesMeasured;
        // Starts at 1 so that a 0 after OK shows that the box cleared it.
        Job()->measureFirst = 1;
        // No file of this name is created, which is what the DTV box has to warn about.
        std::strcpy(Job()->dtvPath, scratch.File("missing.dtv").c_str());
        GlobalUnlock(handle);
        // The DTV test expects exactly one message box, so boxes recorded earlier must not count.
        BoxesReset();
    }
    void TearDown() override {
        // The window goes before the memory, because the box was given the handle to that memory.
        if (box != nullptr)
            DestroyWindow(box);
        GlobalFree(handle);
        EngineTest::TearDown();
    }
    // The job, locked; each test unlocks it before the box reads it again.
    ExportJob* Job() { return static_cast<ExportJob*>(GlobalLock(handle)); }
    // Takes the job by value and gives up its lock, so the result stays as it was while the box
    // goes on changing the block.
    ExportJob Copy() {
        ExportJob copy = *Job();
        GlobalUnlock(handle);
        return copy;
    }
    void Open(const char* name, DLGPROC procedure) {
        box = CreateDialogParamA(GetModuleHandleA(nullptr), name, nullptr, procedure,
                                 reinterpret_cast<LPARAM>(handle));
        ASSERT_NE(box, nullptr);
    }
    void Click(int id) {
        const HWND control = GetDlgItem(box, id);
        // BM_CLICK makes a radio button move the check mark within its group and then notify the
        // box, as a mouse click would. When the style shares no bit with BS_AUTORADIOBUTTON, the
        // command is sent straight to the box procedure.
        if (GetWindowLongA(control, GWL_STYLE) & BS_AUTORADIOBUTTON)
            SendMessageA(control, BM_CLICK, 0, 0);
        else
            SendMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
    }
    // Sets the mark without a BN_CLICKED, so the box procedure is not told, and it works on a
    // disabled option too. The OK tests rely on both.
    void Tick(int id) { CheckDlgButton(box, id, BST_CHECKED); }
    bool Enabled(int id) { return IsWindowEnabled(GetDlgItem(box, id)) != FALSE; }

    HGLOBAL handle = nullptr;
    HWND box = nullptr;
};

TEST_F(ExportBoxTest, OpensOnTripleSAndOffersTheOptionsOfEachType) {
    Open("EXPDATABOX", ExportBoxProc);
    EXPECT_EQ(IsDlgButtonChecked(box, IDDE_XML20), BST_CHECKED);
    EXPECT_FALSE(Enabled(IDDE_BALWENT)); // edition 10
    EXPECT_TRUE(Enabled(IDDE_SPREAD));
    EXPECT_TRUE(Enabled(IDDE_MAXSIZES));
    EXPECT_FALSE(Enabled(IDDE_ONECOLUMN));
    EXPECT_EQ(GetFocus(), GetDlgItem(box, IDDE_XML20));
    WindowsHoldForLook();

    struct Case {
        int button, type, version;
        bool spread, oneColumn, maxSizes;
    } cases[] = {
        {IDDE_CSVHEAD, ExportCsv, 2, true, true, false},
        {IDDE_SPSS2, ExportSpss, 2, true, false, false},
        {IDDE_FIXED80, ExportFixed80, 1, true, false, true},
        {IDDE_SSS10, ExportSss, 1, false, false, true},
        {IDDE_TSXE, ExportTsxe, 1, true, false, true},
    };
    // All clicks go to the same open box, and the job has the new type and version right after
    // each click, before any OK.
    for (const Case& c : cases) {
        Click(c.button);
        const ExportJob job = Copy();
        EXPECT_EQ(job.requestedType, c.type) << c.button;
        EXPECT_EQ(job.requestedVersion, c.version) << c.button;
        EXPECT_EQ(Enabled(IDDE_SPREAD), c.spread) << c.button;
        EXPECT_EQ(Enabled(IDDE_ONECOLUMN), c.oneColumn) << c.button;
        EXPECT_EQ(Enabled(IDDE_MAXSIZES), c.maxSizes) << c.button;
    }
}

// Being allowed and being preselected are separate: editions 71 and 72 open on Balwent, while
// edition 1 enables it but opens on Triple-S.
TEST_F(ExportBoxTest, OpensOnTheTypeOfTheEdition) {
    struct Case {
        int edition, selected;
        bool balwent, sizeOptions;
    } cases[] = {
        {71, IDDE_BALWENT, true, false},
        {72, IDDE_BALWENT, true, false},
        {1, IDDE_XML20, true, true},
    };
    for (const Case& c : cases) {
        Job()->editionCode = c.edition;
        GlobalUnlock(handle);
        Open("EXPDATABOX", ExportBoxProc);
        EXPECT_EQ(IsDlgButtonChecked(box, c.selected), BST_CHECKED) << c.edition;
        EXPECT_EQ(GetFocus(), GetDlgItem(box, c.selected)) << c.edition;
        EXPECT_EQ(Enabled(IDDE_BALWENT), c.balwent) << c.edition;
        EXPECT_EQ(Enabled(IDDE_SPREAD), c.sizeOptions) << c.edition;
        EXPECT_EQ(Enabled(IDDE_MAXSIZES), c.sizeOptions) << c.edition;
        EXPECT_FALSE(Enabled(IDDE_ONECOLUMN)) << c.edition;
        WindowsHoldForLook();
        // OK without a click on any type must still store the type the box opened on; for edition
        // 1 that is ExportSss with version 5.
        Click(IDOK);
        const ExportJob job = Copy();
        EXPECT_EQ(job.requestedType, c.selected == IDDE_BALWENT ? ExportBalwent : ExportSss);
        EXPECT_EQ(job.requestedVersion, c.selected == IDDE_BALWENT ? 1 : 5);
        DestroyWindow(box);
        // Cleared so that TearDown does not destroy the same window again after the last case.
        box = nullptr;
    }
}

TEST_F(ExportBoxTest, OkTakesOnlyTheOptionsTheTypeAllows) {
    Open("EXPDATABOX", ExportBoxProc);
    Click(IDDE_FIXED);
    Tick(IDDE_MAXSIZES);
    Tick(IDDE_SPREAD);
    Tick(IDDE_LOWERCASE);
    WindowsHoldForLook();
    // The tick lands although the option is disabled, so OK has to drop it by itself: oneColumn
    // stays 0 below.
    Tick(IDDE_ONECOLUMN); // not for type 2
    Click(IDOK);
    ExportJob job = Copy();
    EXPECT_EQ(job.requestedType, ExportFixed);
    EXPECT_EQ(job.oneColumn, 0);
    EXPECT_EQ(job.spread, 1);
    EXPECT_EQ(job.lowerCaseNames, 1);
    EXPECT_EQ(job.requestedSizeMode, SizesMaximum);
    // The fixture set this to 1; with maximum sizes chosen, OK turns it off.
    EXPECT_EQ(job.measureFirst, 0);

    DestroyWindow(box);
    Open("EXPDATABOX", ExportBoxProc);
    Click(IDDE_CSV);
    Tick(IDDE_ONECOLUMN);
    WindowsHoldForLook();
    Click(IDOK);
    job = Copy();
    EXPECT_EQ(job.requestedType, ExportCsv);
    EXPECT_EQ(job.requestedVersion, 1);
    EXPECT_EQ(job.oneColumn, 1);

    DestroyWindow(box);
    Open("EXPDATABOX", ExportBoxProc);
    Click(IDCANCEL);
    // The box before left ExportCsv here, so the 0 is not left over from that choice.
    EXPECT_EQ(Copy().requestedType, 0);
}

TEST_F(ExportBoxTest, ADtvChoiceTurnsTheSizeOptionsOff) {
    Job()->requestedSizeMode = SizesFromDtv;
    GlobalUnlock(handle);
    Open("EXPDATABOX", ExportBoxProc);
    EXPECT_TRUE(Enabled(IDDE_SPREAD)); // enabled at opening ...
    Click(IDDE_FIXED);
    EXPECT_FALSE(Enabled(IDDE_SPREAD)); // ... until a type is clicked
    EXPECT_FALSE(Enabled(IDDE_MAXSIZES));
    // Both ticks reach disabled options. OK must ignore them, or the mode would become
    // SizesMaximum and spread would become 1.
    Tick(IDDE_MAXSIZES);
    Tick(IDDE_SPREAD);
    Click(IDOK);
    const ExportJob job = Copy();
    EXPECT_EQ(job.requestedSizeMode, SizesFromDtv);
    EXPECT_EQ(job.spread, 0);
    EXPECT_EQ(job.measureFirst, 0);
}

TEST_F(ExportBoxTest, DtvBoxSetsTheSizeModeAndWarnsOfAMissingList) {
    Open("EXPDTVBOX", DtvBoxProc);
    char shown[300] = "";
    GetDlgItemTextA(box, IDDV_PATH, shown, sizeof shown);
    EXPECT_EQ(std::string(shown), scratch.File("missing.dtv"));
    EXPECT_EQ(IsDlgButtonChecked(box, IDDV_ORDER), BST_CHECKED);
    Click(IDDV_LOCATIONS);
    WindowsHoldForLook();
    Click(IDOK);
    // The mode is stored even though the list file is missing; the message box only warns.
    EXPECT_EQ(Copy().requestedSizeMode, ColumnsFromDtv);
    // Asserted, not just expected, because the next line reads the first entry.
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text, "Entry list file not available");

    DestroyWindow(box);
    Open("EXPDTVBOX", DtvBoxProc);
    Click(IDCANCEL);
    // The first box left ColumnsFromDtv in the job, so Cancel puts the mode back to SizesMeasured
    // instead of keeping the last choice.
    EXPECT_EQ(Copy().requestedSizeMode, SizesMeasured);
}
} // namespace
