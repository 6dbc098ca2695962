// Print style files: the fixtures are built from the file layout by
// fixtures/styles/make-styles.py; styles are read, converted from the older
// versions, refused when damaged, and written back byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/FileDialogs.h"
#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "support/TestSupport.h"
#include "view/Print.h"
#include "view/PrintStyle.h"
#include "view/StyleDialogs.h"

namespace {
// Hands back the fixture's raw bytes, so a test can parse them directly without a dialog, or
// compare them with what is written back.
std::string Style(const std::string& name) {
    return FileBytes(FixturePath("view\\fixtures\\styles\\" + name));
}

// Looks the wording up by number, so the expected box texts follow the message table and are not
// copied into the tests.
std::string MessageText(unsigned n) {
    char text[1001];
    LoadMessageText(n, text, sizeof text);
    return text;
}

// A style record on its own block, freed at the end.
struct StyleBlock {
    // Block has to stay declared before Style: members are initialised in order of declaration,
    // and Style is the locked address of Block.
    HGLOBAL Block = PrintStyleAlloc();
    PrintStyle* Style = static_cast<PrintStyle*>(GlobalLock(Block));
    // The destructor gives back the one lock taken for Style. A test that unlocks Block itself
    // must lock it again before leaving, or the locks no longer balance.
    ~StyleBlock() {
        GlobalUnlock(Block);
        PrintStyleFree(&Block);
    }
};

// The offset counts bytes from the start of the block, and the text there must end in a null. It
// is copied into a string before the unlock, as the pointer is only good while the block is
// locked.
std::string BlockText(HGLOBAL block, size_t offset) {
    const char* data = static_cast<const char*>(GlobalLock(block));
    std::string text = data + offset;
    GlobalUnlock(block);
    return text;
}

// The file dialogs answer with a chosen path (or cancel with an error).
std::string DialogAnswer;
// Passed on with every answer; left at 0 beside an empty DialogAnswer it stands for a plain
// cancel.
DWORD DialogError = 0;
// Takes the place of the common file dialog and fills in the fields a real one would: path,
// extension offset and title.
BOOL AnswerDialog(OPENFILENAMEA* dialog, bool, DWORD* error) {
    *error = DialogError;
    if (DialogAnswer.empty())
        return FALSE;
    lstrcpynA(dialog->lpstrFile, DialogAnswer.c_str(), static_cast<int>(dialog->nMaxFile));
    // nFileExtension is the offset of the first character after the last dot, or 0 without one:
    // for "C:\saved.prs" the dot is at 8 and the offset is 9.
    const size_t dot = DialogAnswer.rfind('.');
    dialog->nFileExtension = static_cast<WORD>(dot == std::string::npos ? 0 : dot + 1);
    // With no backslash rfind gives npos, and npos + 1 wraps to 0, so a bare name becomes its own
    // title.
    const size_t slash = DialogAnswer.rfind('\\');
    if (dialog->lpstrFileTitle)
        lstrcpynA(dialog->lpstrFileTitle, DialogAnswer.c_str() + slash + 1,
                  static_cast<int>(dialog->nMaxFileTitle));
    return TRUE;
}

class PrintStyleTest : public testing::Test {
  protected:
    // Boxes, dialog answer and runner are shared by the whole program, so each test starts them
    // afresh. With DialogAnswer empty, a dialog opened before a test sets it counts as cancelled.
    void SetUp() override {
        BoxesReset();
        SetFileDialogRunner(AnswerDialog);
        DialogAnswer.clear();
        DialogError = 0;
        PrintModuleInit(GetModuleHandleA(nullptr));
    }
    void TearDown() override {
        SetFileDialogRunner(nullptr);
        // Switches the write failure off again, so that it cannot leak into the next test.
        FileFailWriteAfter(-1, 0);
    }
    ScratchFolder folder;
};

TEST_F(PrintStyleTest, AnA4StyleIsReadFieldByFieldAndWrittenBackByteForByte) {
    StyleBlock b;
    const std::string bytes = Style("style-a4.prs");
    ASSERT_EQ(PrintStyleParse(bytes, b.Style, false), StyleRead);
    const StyleSettings& s = b.Style->Settings;
    EXPECT_EQ(s.CharsPerLine, 90);
    EXPECT_EQ(s.LinesPerPage, 60);
    EXPECT_EQ(s.TopMargin, 40);
    EXPECT_EQ(s.RightMargin, 80);
    EXPECT_EQ(s.BorderWidth, 12);
    EXPECT_EQ(s.RoundHeight, 95);
    EXPECT_EQ(s.DashWidth, 4);
    EXPECT_EQ(s.LogoHeight, 200);
    EXPECT_EQ(s.MainSize, 120);
    EXPECT_STREQ(s.LogoFile, "C:\\Logos\\mark.bmp");
    EXPECT_EQ(s.LineSpacing, 1250);
    EXPECT_EQ(s.CharSpacing, 900);
    // DEVNAMES opens with four WORDs, 8 bytes; in this fixture the printer name starts 9 bytes
    // after them.
    EXPECT_EQ(BlockText(b.Style->DevNames, 8 + 9), "Test Printer");
    // The lock taken inside this check is given back on the next line; 2 is landscape.
    EXPECT_EQ(static_cast<const DEVMODEA*>(GlobalLock(b.Style->DevMode))->dmOrientation, 2);
    GlobalUnlock(b.Style->DevMode);
    EXPECT_STREQ(b.Style->MainFont.lfFaceName, "Courier New");
    // Slots 2 and 7 in that order, each record then its font.
    EXPECT_EQ(s.ExtraLengths[1], 60);
    // Slots count from 1 and the arrays from 0, so slots 2 and 7 are indices 1 and 6. The length
    // 60 is the size of a LOGFONTA.
    EXPECT_EQ(s.ExtraLengths[6], 60);
    EXPECT_EQ(b.Style->Extra[1].Size, 140);
    EXPECT_EQ(b.Style->Extra[1].Alignment, -1);
    EXPECT_STREQ(b.Style->ExtraFonts[1].lfFaceName, "Arial");
    EXPECT_EQ(b.Style->Extra[6].FinishLine, 60);
    EXPECT_STREQ(b.Style->ExtraFonts[6].lfFaceName, "Times New Roman");

    // Comparing the whole file also covers the fields not checked above: one lost, moved or
    // changed in the round trip makes the bytes differ.
    EXPECT_EQ(PrintStyleBytes(b.Style), bytes);
}

TEST_F(PrintStyleTest, OlderVersionsOpenOnlyForEditing) {
    struct Case {
        const char* File;
        // Extra2 is the font length expected in slot 2: 60 when the file carries that font, 0 when
        // it has none.
        int16_t LineSpacing, CharSpacing, Extra2;
    } cases[] = {
        {"style-a3.prs", 1250, 900, 60}, // the last 24 bytes moved up by one
        {"style-a2.prs", 1000, 1000, 0}, // new-style spacing, no extra fonts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        const std::string bytes = Style(c.File);
        // The refused read and the editing read get separate blocks, so nothing the first might
        // leave behind can make the second look right.
        StyleBlock reader;
        EXPECT_EQ(PrintStyleParse(bytes, reader.Style, false), StyleOldVersion);
        StyleBlock editor;
        ASSERT_EQ(PrintStyleParse(bytes, editor.Style, true), StyleRead);
        const StyleSettings& s = editor.Style->Settings;
        EXPECT_EQ(s.LineSpacing, c.LineSpacing);
        EXPECT_EQ(s.CharSpacing, c.CharSpacing);
        EXPECT_EQ(s.ExtraLengths[1], c.Extra2);
        EXPECT_EQ(s.MainSize, 120);
        EXPECT_EQ(BlockText(editor.Style->DevNames, 8 + 9), "Test Printer");
        EXPECT_STREQ(editor.Style->MainFont.lfFaceName, "Courier New");
        // Saved again it is an ordinary A4 style.
        const std::string saved = PrintStyleBytes(editor.Style);
        // The version text fills 16 bytes: 12 characters and four spaces.
        EXPECT_EQ(saved.compare(0, 16, "TAV Style A4    "), 0);
        StyleBlock again;
        // Read with conversion off, the very mode that refused the old file, so the saved copy
        // must be in the current layout.
        EXPECT_EQ(PrintStyleParse(saved, again.Style, false), StyleRead);
        EXPECT_EQ(again.Style->Settings.LineSpacing, c.LineSpacing);
    }
}

TEST_F(PrintStyleTest, DamagedFilesAreRefusedOrReadSafely) {
    {
        StyleBlock b;
        EXPECT_EQ(PrintStyleParse(Style("style-not.prs"), b.Style, true), StyleNotAStyle);
        // This version is refused even with conversion allowed, unlike A2 and A3.
        EXPECT_EQ(PrintStyleParse(Style("style-a1.prs"), b.Style, true), StyleOldVersion);
        // Three bytes are shorter than the version text, so the length has to be checked before
        // the comparison.
        EXPECT_EQ(PrintStyleParse("TAV", b.Style, true), StyleNotAStyle);
    }
    {
        // Cut inside the settings: what was there is read, the rest stays.
        StyleBlock b;
        // 777 and 555 are marks set beforehand: finding them after the read proves that the fields
        // past the cut were not touched.
        b.Style->Settings.LineSpacing = 777;
        b.Style->MainFont.lfWeight = 555;
        ASSERT_EQ(PrintStyleParse(Style("style-short.prs"), b.Style, false), StyleRead);
        EXPECT_EQ(b.Style->Settings.TopMargin, 40);
        EXPECT_EQ(b.Style->Settings.LineSpacing, 777);
        EXPECT_EQ(b.Style->MainFont.lfWeight, 555);
        EXPECT_EQ(b.Style->DevNames, nullptr);
    }
    {
        // Printer names pointing outside their block are dropped; the
        // blocks after them are still read in place.
        StyleBlock b;
        ASSERT_EQ(PrintStyleParse(Style("style-badnames.prs"), b.Style, false), StyleRead);
        EXPECT_EQ(b.Style->DevNames, nullptr);
        // The length is cleared together with the handle, so the record does not claim a block it
        // no longer has.
        EXPECT_EQ(b.Style->Settings.DevNamesLength, 0);
        EXPECT_NE(b.Style->DevMode, nullptr);
        EXPECT_STREQ(b.Style->MainFont.lfFaceName, "Courier New");
    }
    {
        // A font description of 30 bytes is passed over whole.
        StyleBlock b;
        std::strcpy(b.Style->MainFont.lfFaceName, "Kept");
        ASSERT_EQ(PrintStyleParse(Style("style-font30.prs"), b.Style, false), StyleRead);
        EXPECT_STREQ(b.Style->MainFont.lfFaceName, "Kept");
        // The extra font is found only if the reader moved on by the 30 bytes exactly; any other
        // step would misplace everything after them.
        EXPECT_EQ(b.Style->Extra[0].Size, 140);
        EXPECT_STREQ(b.Style->ExtraFonts[0].lfFaceName, "Arial");
    }
    {
        StyleBlock b;
        ASSERT_EQ(PrintStyleParse(Style("style-a4-nonames.prs"), b.Style, false), StyleRead);
        EXPECT_EQ(b.Style->Settings.DevNamesLength, 0);
        ASSERT_NE(b.Style->DevMode, nullptr);
        // A DEVMODEA begins with its device name, so the start of the block can be read as text.
        EXPECT_STREQ(reinterpret_cast<const char*>(GlobalLock(b.Style->DevMode)), "Test Printer");
        GlobalUnlock(b.Style->DevMode);
    }
}

TEST_F(PrintStyleTest, ReadPrintStyleTellsWhyAFileIsNotTaken) {
    struct Case {
        const char* File;
        int Result;
        unsigned Message; // 0: no box
    } cases[] = {
        {"style-a4.prs", 0, 0},
        {"style-a3.prs", 1, MsgOldPrsFile},
        {"style-not.prs", 1, MsgNotPrsFile},
        {"missing.prs", 1, MsgFileNotOpened},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        BoxesReset();
        StyleBlock b;
        // ReadPrintStyle is given the handle, not the pointer, so the lock held by the StyleBlock
        // is released for the call and taken again after it for the destructor.
        GlobalUnlock(b.Block);
        char path[StylePathSize];
        lstrcpynA(path, FixturePath(std::string("view\\fixtures\\styles\\") + c.File).c_str(),
                  sizeof path);
        // Starting from -1 shows that the 90 and 60 were really stored by the call.
        int chars = -1, lines = -1;
        EXPECT_EQ(ReadPrintStyle(nullptr, b.Block, path, &chars, &lines), c.Result);
        GlobalLock(b.Block);
        if (c.Message == 0) {
            EXPECT_TRUE(BoxesShown().empty());
            EXPECT_EQ(chars, 90);
            EXPECT_EQ(lines, 60);
            continue;
        }
        ASSERT_EQ(BoxesShown().size(), 1u);
        EXPECT_EQ(BoxesShown()[0].Text, std::string(path) + "\r" + MessageText(c.Message));
    }
    // With an empty path the user chooses; a cancel reads nothing.
    StyleBlock b;
    GlobalUnlock(b.Block);
    char empty[StylePathSize] = "";
    // DialogAnswer is still empty here, so the dialog is cancelled and the result is 1. Both
    // counts may be null when the caller does not want them.
    EXPECT_EQ(ReadPrintStyle(nullptr, b.Block, empty, nullptr, nullptr), 1);
    DialogAnswer = FixturePath("view\\fixtures\\styles\\style-a4.prs");
    EXPECT_EQ(ReadPrintStyle(nullptr, b.Block, empty, nullptr, nullptr), 0);
    // The chosen path is written back into the caller's buffer, which must therefore be writable
    // and StylePathSize long.
    EXPECT_EQ(std::string(empty), DialogAnswer);
    GlobalLock(b.Block);
}

TEST_F(PrintStyleTest, SaveWritesTheFileAndRefusesAWrongSuffixOrAFailedWrite) {
    StyleBlock b;
    ASSERT_EQ(PrintStyleParse(Style("style-a4.prs"), b.Style, false), StyleRead);
    DialogAnswer = folder.File("saved.prs");
    EXPECT_EQ(PrintStyleSave(nullptr, b.Style), 0);
    EXPECT_EQ(FileBytes(DialogAnswer), Style("style-a4.prs"));
    EXPECT_TRUE(BoxesShown().empty());

    DialogAnswer = folder.File("saved.txt");
    EXPECT_EQ(PrintStyleSave(nullptr, b.Style), 1);
    // The suffix is refused before a file is created, so nothing may exist under that name.
    EXPECT_EQ(GetFileAttributesA(DialogAnswer.c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text,
              "You must use the correct suffix for print style files (*.prs)");

    // A failed write leaves no short style behind.
    BoxesReset();
    DialogAnswer = folder.File("full.prs");
    // Makes the save's write fail with a full disk; it is switched off straight after the call, as
    // the later save has to succeed.
    FileFailWriteAfter(0, ERROR_DISK_FULL);
    EXPECT_EQ(PrintStyleSave(nullptr, b.Style), 1);
    FileFailWriteAfter(-1, 0);
    EXPECT_EQ(GetFileAttributesA(DialogAnswer.c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_EQ(BoxesShown().size(), 1u);

    // Without printer blocks the user is told, and the file still holds the
    // settings and fonts.
    BoxesReset();
    // A fresh block with defaults only has neither device names nor a device mode. Each gives its
    // own box, yet the save still returns 0.
    StyleBlock bare;
    PrintStyleDefaults(bare.Style, 96);
    DialogAnswer = folder.File("bare.prs");
    EXPECT_EQ(PrintStyleSave(nullptr, bare.Style), 0);
    ASSERT_EQ(BoxesShown().size(), 2u);
    EXPECT_EQ(BoxesShown()[0].Text, "No device names");
    EXPECT_EQ(BoxesShown()[1].Text, "No device mode");
    // The sum is 452 bytes, 16 of them the version text and the last 60 the main font; the absent
    // printer blocks and extra fonts add nothing.
    EXPECT_EQ(FileBytes(DialogAnswer).size(), 16u + 2 + 374 + 60);
}

TEST_F(PrintStyleTest, OpenForEditingConvertsAndNamesBadFiles) {
    struct Case {
        const char* File;
        int Result;
        const char* Box;
    } cases[] = {
        {"style-a3.prs", 0, nullptr},
        {"style-a2.prs", 0, nullptr},
        {"style-not.prs", 1, "Not a valid .PRS File"},
        {"style-a1.prs", 1, "Old .PRS file cannot be loaded"},
        {"make-styles.py", 1, "You must use the correct suffix for print style files (*.prs)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        BoxesReset();
        StyleBlock b;
        DialogAnswer = FixturePath(std::string("view\\fixtures\\styles\\") + c.File);
        // Unlike ReadPrintStyle this always gets its path from the dialog, here the fixture named
        // in the case. The script sits in the same folder and is refused for its suffix.
        EXPECT_EQ(PrintStyleLoadForEditing(nullptr, b.Style), c.Result);
        if (!c.Box) {
            EXPECT_TRUE(BoxesShown().empty());
            continue;
        }
        ASSERT_EQ(BoxesShown().size(), 1u);
        EXPECT_EQ(BoxesShown()[0].Text, c.Box);
    }
}

TEST_F(PrintStyleTest, ANewStyleHasTheDocumentedDefaults) {
    StyleBlock b;
    PrintStyleDefaults(b.Style, 96);
    const StyleSettings& s = b.Style->Settings;
    EXPECT_EQ(s.TopMargin, 50);
    EXPECT_EQ(s.BorderRounded, 1);
    EXPECT_EQ(s.BorderWidth, 10);
    EXPECT_EQ(s.RoundWidth, 100);
    EXPECT_EQ(s.DashWidth, 3);
    EXPECT_EQ(s.UnderlineFont, 1);
    EXPECT_EQ(s.LogoWidth, 200);
    EXPECT_EQ(s.MainSize, 100);
    EXPECT_EQ(s.LineSpacing, 1000);
    EXPECT_EQ(s.CharSpacing, 1000);
    // MainSize is in tenths of a point, so 100 is 10 points: 10 * 96 / 72 = 13.3, rounded to 13.
    // The minus sign asks for character height instead of cell height.
    EXPECT_EQ(b.Style->MainFont.lfHeight, -13); // 10 points at 96 dots per inch
    EXPECT_STREQ(b.Style->MainFont.lfFaceName, "Courier New");
    EXPECT_EQ(b.Style->MainFont.lfOutPrecision, OUT_TT_PRECIS);
    EXPECT_EQ(b.Style->MainFont.lfQuality, PROOF_QUALITY);
}

// Leading blanks, a sign and one decimal point are accepted, and reading stops at the first
// character that does not fit: "1.2.3" gives 1.2 and "2-1" gives 2. Text without a number at its
// start gives 0.
TEST(DecimalTextValueTest, ReadsTheNumberAtTheStart) {
    struct Case {
        const char* Text;
        double Value;
    } cases[] = {
        {" -1.25x", -1.25}, {"1.2.3", 1.2}, {"abc", 0},  {"", 0},
        {"+3", 3},          {"  42 7", 42}, {".5", 0.5}, {"2-1", 2},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(DecimalTextValue(c.Text), c.Value) << c.Text;
}
} // namespace
