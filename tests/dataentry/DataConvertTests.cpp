#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/FileDialogs.h"
#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/HelpLink.h"
#include "core/MessageBox.h"
#include "dataentry/DataConvert.h"
#include "dataentry/DataFileType.h"
#include "dataentry/PunchCodes.h"
#include "dataentry/RawData.h"
#include "resources/Zrpa.h"
#include "dataentry/RawRecordFiles.h"
#include "support/TestSupport.h"

namespace {
using Codes = PunchRecord;
constexpr int Columns = 80;

// The types a copy can write.
const int WritableTypes[] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};

// Every punch pattern a type can hold: the character types only the
// patterns of characters, and ASCII lines not the line-end characters.
bool Holds(int type, uint16_t code) {
    if (type != 3 && type != 15)
        return true;
    for (int b = 0; b < 256; ++b)
        if (CharPunchCodes[b] == code)
            return type == 15 || (b != '\r' && b != '\n');
    return false;
}

// The patterns both types hold, in order, laid out in records of 80 columns.
std::vector<Codes> SharedPatternRecords(int a, int b) {
    Codes patterns;
    for (int k = 0; k < 4096; ++k) {
        const auto code = static_cast<uint16_t>(k << 4);
        if (Holds(a, code) && Holds(b, code))
            patterns.push_back(code);
    }
    std::vector<Codes> records;
    for (size_t at = 0; at < patterns.size(); at += Columns) {
        Codes record(Columns, 0);
        std::copy(patterns.begin() + at, patterns.begin() + std::min(at + Columns, patterns.size()),
                  record.begin());
        records.push_back(record);
    }
    return records;
}

// A file name of the type's extension ("a7.cba"); type 1 has none of its own.
std::string Name(char mark, int type) {
    std::string name(1, mark);
    name += std::to_string(type);
    name += type == 1 ? ".raw" : DataFileTypeExtension(type);
    return name;
}

// A modal dialog runs its own loop; a thread timer dispatched by that loop
// runs the test's steps once the dialog is up.
std::function<void(HWND)> PendingSteps;
UINT_PTR StepTimer = 0;

BOOL CALLBACK FindDialog(HWND window, LPARAM found) {
    char name[16];
    GetClassNameA(window, name, sizeof name);
    if (IsWindowVisible(window) && std::string(name) == "#32770") {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

void StepsStop() {
    if (StepTimer != 0)
        KillTimer(nullptr, StepTimer);
    StepTimer = 0;
}

void CALLBACK StepTimerProc(HWND, UINT, UINT_PTR, DWORD) {
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&dialog));
    if (dialog == nullptr)
        return;
    StepsStop();
    auto steps = std::move(PendingSteps);
    PendingSteps = nullptr;
    steps(dialog);
}

void DriveNextDialog(std::function<void(HWND)> steps) {
    PendingSteps = std::move(steps);
    StepTimer = SetTimer(nullptr, 0, 40, StepTimerProc);
}

class DataConvertTest : public testing::Test {
  protected:
    ScratchFolder Folder;
    void SetUp() override {
        GlobalRecordsZero();
        BuildPunchCharTable(TheGlobal);
        BoxesReset();
    }
    void TearDown() override {
        FileFailWriteAfter(-1, 0);
        SetFileDialogRunner(nullptr);
        StepsStop();
    }

    static DataConvertSettings Settings(const std::string& in, int inType, const std::string& out,
                                        int outType) {
        DataConvertSettings settings;
        lstrcpynA(settings.InputPath, in.c_str(), PathBufferSize);
        lstrcpynA(settings.OutputPath, out.c_str(), PathBufferSize);
        settings.InputType = inType;
        settings.OutputType = outType;
        return settings;
    }

    int Copy(const std::string& in, int inType, const std::string& out, int outType) {
        DataConvertSettings settings = Settings(in, inType, out, outType);
        return CopyData(nullptr, 1, &settings);
    }
};

// Every pair of types: records with every pattern both can hold go from
// the first type to the second and back to the same bytes, and the second
// file reads as the same records.
TEST_F(DataConvertTest, EveryPairOfTypesRoundTrips) {
    for (int a : WritableTypes) {
        for (int b : WritableTypes) {
            if (a == b)
                continue;
            SCOPED_TRACE("from " + std::to_string(a) + " to " + std::to_string(b));
            const auto records = SharedPatternRecords(a, b);
            // The records differ only with the character types; each set
            // is written once per type.
            const int shared = b == 3 || b == 15 ? b : 0;
            const std::string first = Folder.File(std::to_string(shared) + Name('a', a));
            const std::string second = Folder.File(Name('b', b));
            const std::string back = Folder.File(Name('c', a));
            if (GetFileAttributesA(first.c_str()) == INVALID_FILE_ATTRIBUTES)
                RawRecordsWrite(first, a, records);
            ASSERT_EQ(Copy(first, a, second, b), 0);
            ASSERT_EQ(Copy(second, b, back, a), 0);
            EXPECT_EQ(FileBytes(back), FileBytes(first));
            EXPECT_EQ(RawRecordsRead(second, b, Columns), records);
            BoxesReset();
        }
    }
}

// Character files are copied without punch codes in between; what they
// write must be what the same records give through their punch codes:
// short, blank, odd and overlong lines, trailing blanks, records split into
// pieces or cut to their first piece, blank records kept or dropped, and a
// short last fixed record.  The files hold enough records for the copy to
// go on past the preview a block of the input at a time, with records across
// the blocks' ends and a line longer than a block among them.
TEST_F(DataConvertTest, CharacterInputsWriteWhatTheirPunchCodesWrite) {
    const std::string lines[] = {"",   "   ", "AB", "ABC  ", "0123456789abcdefghijKLMNOPQRST",
                                 "Odd length 13", "A                    Z", "&-/*`|!~{}"};
    constexpr int Repeats = 2000;
    std::string asc, cbd;
    std::vector<bool> ascEmpty, cbdEmpty; // which records a copy may drop
    for (int r = 0; r < Repeats; ++r) {
        for (const std::string& line : lines) {
            asc += line + "\r\n";
            cbd += (line + std::string(24, ' ')).substr(0, 24);
            ascEmpty.push_back(line.empty());
            cbdEmpty.push_back(line.find_first_not_of(' ') == std::string::npos);
        }
        if (r == Repeats / 2) {
            asc += std::string(RawBlockSize + 1000, 'L') + "\r\n";
            ascEmpty.push_back(false);
        }
    }
    cbd += "short";
    cbdEmpty.push_back(false);
    const std::string ascPath = Folder.File("in.asc"), cbdPath = Folder.File("in.cbd");
    FileWriteBytes(ascPath, asc);
    FileWriteBytes(cbdPath, cbd);
    constexpr int In = 24, Out = 12;
    for (const int inType : {3, 15}) {
        const std::string& input = inType == 3 ? ascPath : cbdPath;
        const std::vector<bool>& empty = inType == 3 ? ascEmpty : cbdEmpty;
        const std::vector<Codes> records = RawRecordsRead(input, inType, In);
        ASSERT_EQ(records.size(), empty.size());
        for (const bool keepAll : {true, false}) {
            // The expected records: each input record read as punch codes and
            // cut into pieces of the output columns.
            std::vector<Codes> pieces;
            for (size_t r = 0; r < records.size(); ++r) {
                if (empty[r] && !keepAll)
                    continue;
                for (int start = 0; start < In; start += Out) {
                    pieces.emplace_back(records[r].begin() + start,
                                        records[r].begin() + start + Out);
                    if (!keepAll)
                        break;
                }
            }
            for (const int outType : WritableTypes) {
                SCOPED_TRACE("from " + std::to_string(inType) + " to " + std::to_string(outType) +
                             (keepAll ? ", all kept" : ", blanks dropped, first pieces"));
                const std::string expected = Folder.File(Name('e', outType));
                const std::string output = Folder.File(Name('o', outType));
                RawRecordsWrite(expected, outType, pieces);
                DataConvertSettings settings = Settings(input, inType, output, outType);
                settings.InputColumns = In;
                settings.OutputColumns = Out;
                settings.BlankLinesOk = keepAll;
                settings.MultiPerInput = keepAll;
                ASSERT_EQ(CopyData(nullptr, 1, &settings), 0);
                EXPECT_TRUE(FileBytes(output) == FileBytes(expected));
                EXPECT_EQ(settings.RecordsWritten, static_cast<int64_t>(pieces.size()));
                EXPECT_EQ(settings.RecordsRead, static_cast<int64_t>(records.size()));
                const auto dropped = std::count(empty.begin(), empty.end(), true);
                EXPECT_EQ(settings.RecordsDropped, keepAll ? 0 : dropped);
            }
        }
    }
}

TEST_F(DataConvertTest, CopyReportsWhatItWroteAndPreviewsTheInput) {
    const std::string in = Folder.File("in.asc"), out = Folder.File("out.cba");
    FileWriteBytes(in, "ABC\r\n\r\nDEF\r\n\r\n");
    DataConvertSettings settings = Settings(in, 3, out, 7);
    ASSERT_EQ(CopyData(nullptr, 1, &settings), 0);
    EXPECT_EQ(settings.Preview, (std::vector<std::string>{"ABC", "DEF", "{end}"}));
    // Rows 12 and 1 ("A") are the upper six 0x24 and no lower rows: "D ".
    EXPECT_EQ(FileBytes(out), "D B A \r\n@@@0@(\r\n");
    const auto& boxes = BoxesShown();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].Text, "2\rBlank lines in the input file were ignored and not copied (the "
                             "number is shown above).");
    EXPECT_EQ(boxes[1].Text, "2\rRecords written to the output file (the number is shown above).");
    EXPECT_EQ(boxes[2].Text, out + "\rThe data has been copied to the file shown above.");

    // Kept blank lines are copied as empty records.
    BoxesReset();
    settings.BlankLinesOk = true;
    ASSERT_EQ(CopyData(nullptr, 1, &settings), 0);
    EXPECT_EQ(FileBytes(out), "D B A \r\n  \r\n@@@0@(\r\n  \r\n");
    EXPECT_EQ(BoxesShown().size(), 2u);
}

TEST_F(DataConvertTest, AFileOfEmptyLinesCopiesNothing) {
    const std::string in = Folder.File("in.asc"), out = Folder.File("out.asc");
    FileWriteBytes(in, "\r\n\r\n\r\n");
    ASSERT_EQ(Copy(in, 3, out, 3), 0);
    EXPECT_EQ(FileBytes(out), "");
    ASSERT_EQ(BoxesShown().size(), 3u);
    EXPECT_EQ(BoxesShown()[0].Text.rfind("3\rBlank lines", 0), 0u);
    EXPECT_EQ(BoxesShown()[1].Text.rfind("0\rRecords written", 0), 0u);
}

TEST_F(DataConvertTest, WideRecordsSplitIntoSeveralOrKeepTheFirstPiece) {
    const std::string in = Folder.File("in.asc"), out = Folder.File("out.cbd");
    const std::string line = std::string(80, 'a') + std::string(70, 'b');
    FileWriteBytes(in, line + "\r\n" + line + "\r\n");
    DataConvertSettings settings = Settings(in, 3, out, 15);
    settings.InputColumns = 160;
    ASSERT_EQ(CopyData(nullptr, 1, &settings), 0);
    // The second piece is padded to the fixed record's 80 columns.
    const std::string two = std::string(80, 'a') + std::string(70, 'b') + std::string(10, ' ');
    EXPECT_EQ(FileBytes(out), two + two);
    settings.MultiPerInput = false;
    ASSERT_EQ(CopyData(nullptr, 1, &settings), 0);
    EXPECT_EQ(FileBytes(out), std::string(80, 'a') + std::string(80, 'a'));
}

TEST_F(DataConvertTest, PaddingIsSkippedAfterEachRecord) {
    const std::string in = Folder.File("in.cbd"), out = Folder.File("out.asc");
    FileWriteBytes(in, "ABCD\r\nEFGH\r\n");
    DataConvertSettings settings = Settings(in, 15, out, 3);
    settings.InputColumns = 4; // taken as 80: ten columns or fewer are not a record
    EXPECT_EQ(CopyData(nullptr, 0, &settings), 0);
    EXPECT_EQ(settings.InputColumns, 80);
    FileWriteBytes(in, "ABCDEFGHIJKL\r\nMNOPQRSTUVWX\r\n");
    settings.InputColumns = 12;
    settings.Padding = 2;
    ASSERT_EQ(CopyData(nullptr, 1, &settings), 0);
    EXPECT_EQ(FileBytes(out), "ABCDEFGHIJKL\r\nMNOPQRSTUVWX\r\n");
}

TEST_F(DataConvertTest, PreviewStopsAfterAThousandRecordsACopyGoesOn) {
    const std::string in = Folder.File("in.asc"), out = Folder.File("out.cba");
    std::string text;
    for (int i = 1; i <= 1500; ++i)
        text += std::to_string(i) + "\r\n";
    FileWriteBytes(in, text);
    DataConvertSettings settings = Settings(in, 3, out, 7);
    ASSERT_EQ(CopyData(nullptr, 0, &settings), 0);
    ASSERT_EQ(settings.Preview.size(), 1001u);
    EXPECT_EQ(settings.Preview[999], "1000");
    EXPECT_EQ(settings.Preview.back(), "{...}");
    EXPECT_EQ(GetFileAttributesA(out.c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_EQ(CopyData(nullptr, 1, &settings), 0);
    EXPECT_EQ(settings.Preview.back(), "{end}");
    EXPECT_EQ(settings.RecordsWritten, 1500);
    EXPECT_EQ(RawRecordsRead(out, 7, 4).size(), 1500u);
}

// A copy that fails leaves the target as it was and nothing beside it.
TEST_F(DataConvertTest, AFailedCopyLeavesTheTargetAsItWas) {
    const std::string in = Folder.File("in.cbc"), out = Folder.File("out.asc");
    FileWriteBytes(out, "old\r\n");
    FileWriteBytes(in, "12\r\n/1X/\r\n34\r\n");
    BoxReplyPush("2"); // Cancel at the faulty record
    EXPECT_EQ(Copy(in, 8, out, 3), -1);
    EXPECT_EQ(FileBytes(out), "old\r\n");
    EXPECT_EQ(GetFileAttributesA((out + "~").c_str()), INVALID_FILE_ATTRIBUTES);

    BoxesReset();
    FileWriteBytes(in, "12\r\n34\r\n");
    FileFailWriteAfter(0, ERROR_DISK_FULL);
    BoxReplyPush("2"); // Cancel the write
    EXPECT_EQ(Copy(in, 8, out, 3), -1);
    EXPECT_EQ(FileBytes(out), "old\r\n");
    EXPECT_EQ(GetFileAttributesA((out + "~").c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_NE(BoxesShown()[0].Text.find("Unable to write"), std::string::npos);

    // With OK at the faulty record the copy goes on and replaces the target.
    BoxesReset();
    FileWriteBytes(in, "12\r\n/1X/\r\n34\r\n");
    EXPECT_EQ(Copy(in, 8, out, 3), 0);
    EXPECT_EQ(FileBytes(out), "12\r\n1\r\n34\r\n");
}

// A write that fails in the middle of a long copy is asked about with the
// new file's path, the system's reason, Retry and Cancel.  Cancel leaves
// the target as it was; Retry writes the failed part again and the copy
// completes.
TEST_F(DataConvertTest, AWriteFailingMidCopyIsAskedAbout) {
    const std::string in = Folder.File("in.asc"), out = Folder.File("out.cba");
    std::string text;
    for (int i = 0; i < 6000; ++i)
        text += "Record " + std::to_string(i) + std::string(60, 'x') + "\r\n";
    FileWriteBytes(in, text);
    const std::string clean = Folder.File("clean.cba");
    ASSERT_EQ(Copy(in, 3, clean, 7), 0);
    ASSERT_GT(FileBytes(clean).size(), 3u << 18); // several writes of the output
    const struct {
        const char* Answer;
        int Result;
    } cases[] = {{"2", -1}, {"4", 0}}; // Cancel, Retry
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Answer);
        BoxesReset();
        FileWriteBytes(out, "old\r\n");
        FileFailWriteAfter(1, ERROR_DISK_FULL); // the output's second write
        BoxReplyPush(c.Answer);
        EXPECT_EQ(Copy(in, 3, out, 7), c.Result);
        EXPECT_EQ(GetFileAttributesA((out + "~").c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_TRUE(FileBytes(out) == (c.Result == 0 ? FileBytes(clean) : "old\r\n"));
        ASSERT_GE(BoxesShown().size(), 1u);
        const RecordedBox& asked = BoxesShown()[0];
        EXPECT_EQ(asked.Type, static_cast<UINT>(MB_RETRYCANCEL | MB_ICONWARNING));
        EXPECT_EQ(asked.Text.rfind(out + "~\r", 0), 0u) << asked.Text;
        EXPECT_NE(asked.Text.find("Unable to write to the file shown above."), std::string::npos);
        EXPECT_NE(asked.Text.find(SystemErrorText(ERROR_DISK_FULL)), std::string::npos);
        // A Cancel ends the copy with no further box.
        EXPECT_EQ(BoxesShown().size(), c.Result == 0 ? 3u : 1u);
    }
}

TEST_F(DataConvertTest, MissingInputIsRefused) {
    DataConvertSettings settings;
    EXPECT_EQ(CopyData(nullptr, 0, &settings), -1);
    settings = Settings(Folder.File("none.cba"), 7, Folder.File("o.asc"), 3);
    BoxReplyPush("2");
    EXPECT_EQ(CopyData(nullptr, 1, &settings), -1);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_NE(BoxesShown()[0].Text.find("Unable to open the file"), std::string::npos);
    EXPECT_EQ(GetFileAttributesA(Folder.File("o.asc").c_str()), INVALID_FILE_ATTRIBUTES);
}

// CSV lines carry no columns: neither a preview nor a copy makes records
// of them.
TEST_F(DataConvertTest, CsvInputIsRefused) {
    const std::string in = Folder.File("in.csv"), out = Folder.File("out.cba");
    FileWriteBytes(in, "1,2,3\r\nred,green\r\n");
    for (const int copy : {0, 1}) {
        BoxesReset();
        DataConvertSettings settings = Settings(in, 4, out, 7);
        EXPECT_EQ(CopyData(nullptr, copy, &settings), -1);
        EXPECT_TRUE(settings.Preview.empty());
        ASSERT_EQ(BoxesShown().size(), 1u);
        EXPECT_EQ(BoxesShown()[0].Text.rfind("CopyData\rInternal error", 0), 0u);
        EXPECT_EQ(GetFileAttributesA(out.c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

TEST_F(DataConvertTest, OutputPathChecksAndProposal) {
    DataConvertSettings settings = Settings("C:\\d\\in.cba", 7, "", 3);
    EXPECT_EQ(ConvertOutputPathCheck(settings, "c:\\D\\IN.CBA"),
              static_cast<unsigned>(MsgFileInUse));
    EXPECT_EQ(ConvertOutputPathCheck(settings, "C:\\d\\out.cba"),
              static_cast<unsigned>(MsgWrongSuffix));
    EXPECT_EQ(ConvertOutputPathCheck(settings, "C:\\d\\out.ASC"), 0u);
    EXPECT_EQ(ConvertProposedOutput(settings), "C:\\d\\in");
    settings.OutputType = 7;
    EXPECT_EQ(ConvertProposedOutput(settings), "");
    EXPECT_EQ(ConvertColumnsLimited(10), 80);
    EXPECT_EQ(ConvertColumnsLimited(11), 11);
    EXPECT_EQ(ConvertColumnsLimited(350001), 350000);
    EXPECT_EQ(ConvertTypeAt(0), 7);
    EXPECT_EQ(ConvertTypePosition(20), 17);
    EXPECT_EQ(ConvertTypePosition(1), -1);
}

// ---- The dialog -----------------------------------------------------------------
std::vector<std::string> FileChoices;
std::vector<std::string> FiltersOffered;
std::vector<std::string> NamesProposed;
BOOL ChooseFile(OPENFILENAMEA* request, bool, DWORD* error) {
    std::string filter;
    for (const char* p = request->lpstrFilter; *p != '\0'; p += std::strlen(p) + 1)
        filter += std::string(p) + "|";
    FiltersOffered.push_back(filter);
    NamesProposed.push_back(request->lpstrFile);
    if (FileChoices.empty()) {
        *error = 0;
        return FALSE;
    }
    lstrcpynA(request->lpstrFile, FileChoices.front().c_str(), request->nMaxFile);
    FileChoices.erase(FileChoices.begin());
    return TRUE;
}

int Beeps = 0;
void CountBeep() {
    ++Beeps;
}

void Command(HWND dialog, int id, int code = BN_CLICKED) {
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, code),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

std::vector<std::string> ListLines(HWND list) {
    std::vector<std::string> lines;
    const int count = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        char text[256];
        SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
        lines.push_back(text);
    }
    return lines;
}

std::string ComboText(HWND combo) {
    char text[128] = "";
    GetWindowTextA(combo, text, sizeof text);
    return text;
}

TEST_F(DataConvertTest, DialogGuardsPreviewsAndCopies) {
    const std::string in = Folder.File("cards.cbc"), out = Folder.File("cards.asc");
    FileWriteBytes(in, "12/-1/\r\n\r\nAB\r\n");
    FileChoices = {in, in, Folder.File("cards.txt"), out};
    FiltersOffered.clear();
    NamesProposed.clear();
    SetFileDialogRunner(ChooseFile);
    Beeps = 0;
    SetErrorBeepHook(CountBeep);
    struct Seen {
        std::string Caption, InputType, OutputType;
        bool OutputOn = true, InputTypeOn = true, MultiOn = true;
        int BeepsBeforeInput = 0;
        std::vector<std::string> Preview, PreviewWide, Copied;
        std::string OutputName;
        bool MultiAfterNarrowing = false;
    } seen;
    BoxReplyPush("2"); // Cancel the warning on ASCII output
    DriveNextDialog([&](HWND dialog) {
        char caption[64];
        GetWindowTextA(dialog, caption, sizeof caption);
        seen.Caption = caption;
        seen.OutputOn = IsWindowEnabled(GetDlgItem(dialog, IDDX_CONVOUTPUT));
        seen.InputTypeOn = IsWindowEnabled(GetDlgItem(dialog, IDDX_FILETYPEIN));
        seen.MultiOn = IsWindowEnabled(GetDlgItem(dialog, IDDX_MULTI));
        // Output before any input, and an input type before an input file: refused.
        Command(dialog, IDDX_CONVOUTPUT);
        Command(dialog, IDDX_FILETYPEIN, CBN_SELCHANGE);
        seen.BeepsBeforeInput = Beeps;

        Command(dialog, IDDX_CONVINPUT);
        seen.InputType = ComboText(GetDlgItem(dialog, IDDX_FILETYPEIN));
        seen.Preview = ListLines(GetDlgItem(dialog, IDDX_DATALOOK));
        CheckDlgButton(dialog, IDDX_BLANKS, BST_CHECKED);
        Command(dialog, IDDX_BLANKS);
        seen.PreviewWide = ListLines(GetDlgItem(dialog, IDDX_DATALOOK));

        SetDlgItemTextA(dialog, IDDX_COLUMNS, "160");
        Command(dialog, IDDX_COLUMNS, EN_KILLFOCUS);
        seen.MultiAfterNarrowing = IsWindowEnabled(GetDlgItem(dialog, IDDX_MULTI));
        SetDlgItemTextA(dialog, IDDX_COLUMNS, "80");
        Command(dialog, IDDX_COLUMNS, EN_KILLFOCUS);

        SendDlgItemMessageA(dialog, IDDX_FILETYPEOUT, CB_SETCURSEL, ConvertTypePosition(3), 0);
        Command(dialog, IDDX_FILETYPEOUT, CBN_SELCHANGE);
        seen.OutputType = ComboText(GetDlgItem(dialog, IDDX_FILETYPEOUT));
        Command(dialog, IDDX_CONVOUTPUT); // the warning is cancelled
        Command(dialog, IDDX_CONVOUTPUT); // the input file itself
        Command(dialog, IDDX_CONVOUTPUT); // the wrong extension
        Command(dialog, IDDX_CONVOUTPUT); // copied
        seen.Copied = ListLines(GetDlgItem(dialog, IDDX_DATALOOK));
        char name[PathBufferSize] = "";
        GetDlgItemTextA(dialog, IDDX_FILENAMEOUT, name, sizeof name);
        seen.OutputName = name;
        Command(dialog, IDDX_HELP);
        PostMessageA(dialog, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(DataConvert(nullptr, "Z:\\help\\tavir.chm", Folder.Path().c_str()), 0);
    SetErrorBeepHook(nullptr);

    EXPECT_EQ(seen.Caption, "Data copy and convert");
    EXPECT_FALSE(seen.OutputOn);
    EXPECT_FALSE(seen.InputTypeOn);
    EXPECT_FALSE(seen.MultiOn);
    EXPECT_EQ(seen.BeepsBeforeInput, 2);
    EXPECT_EQ(seen.InputType, "8  .cbc Column expanded (cbc)");
    EXPECT_EQ(seen.Preview, (std::vector<std::string>{"12J", "AB", "{end}"}));
    EXPECT_EQ(seen.PreviewWide, (std::vector<std::string>{"12J", "", "AB", "{end}"}));
    EXPECT_TRUE(seen.MultiAfterNarrowing);
    EXPECT_EQ(seen.OutputType, "3  .asc ASCII character (asc)");
    EXPECT_EQ(seen.Copied, (std::vector<std::string>{"12J", "", "AB", "{end}"}));
    EXPECT_EQ(seen.OutputName, out);
    EXPECT_EQ(FileBytes(out), "12J\r\n\r\nAB\r\n");
    EXPECT_EQ(HelpLastRequest().Command, HelpDisplayContext);
    EXPECT_EQ(HelpLastRequest().Data, 2153u);

    ASSERT_EQ(FiltersOffered.size(), 4u);
    EXPECT_EQ(FiltersOffered[0], "Column binary (cba)|*.cba|ASCII 80 (asc)|*.asc|Column binary "
                                 "(other)|*.cbi;*.cbe;*.cbu;*.cbj;*.cbt;*.cbc;*.cbd;*.cbr;*.cbg;"
                                 "*.csi;*.csu;*.csj;*.csa;*.cst;*.csg|Unknown type (*)|*.*|");
    EXPECT_EQ(FiltersOffered[1], "3  .asc ASCII character (asc)|*.asc|");
    EXPECT_EQ(NamesProposed[1], Folder.File("cards"));
    // The warning on ASCII output comes before every output choice.
    std::vector<std::string> boxes;
    int warnings = 0;
    for (const RecordedBox& box : BoxesShown()) {
        if (box.Text.find("ASCII character output keeps one character") == 0)
            ++warnings;
        else
            boxes.push_back(box.Text);
    }
    EXPECT_EQ(warnings, 4);
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0], in + "\rYou cannot overwrite the above file, it is being used.");
    EXPECT_EQ(boxes[1].rfind(
                  Folder.File("cards.txt") + "\rThe file shown above has an incorrect suffix", 0),
              0u);
    EXPECT_EQ(boxes[2].rfind("3\rRecords written", 0), 0u);
    EXPECT_EQ(boxes[3], out + "\rThe data has been copied to the file shown above.");
}
} // namespace
