/*
 * Runs helpers for paths, output names, CSV fields, padded text, window titles, memory handles and
 * list columns over known inputs, and compares the text they write, the length they return and, in
 * places, the characters just beyond the room they were given. Small cases sit in tables inside
 * the tests, while larger sets come from fixture files that are split into lines and then into
 * fields. Fixture tests also require that something was checked, so a file with no matching lines
 * fails instead of passing. Tests that expect or rule out a message box read one shared record of
 * boxes, which has to be cleared with BoxesReset before the calls under test.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/TextHelpers.h"
#include "support/TestSupport.h"

namespace {
// Splits at tabs and keeps empty fields, so a field's index always matches its column. An empty
// line gives no parts at all, but FixtureLines drops empty lines, which is why callers can read
// parts[0] without a check.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, '\t'))
        parts.push_back(part);
    // getline reports no last field when the line ends with the separator. "a\tb\t" yields only
    // "a" and "b" from the loop, and the empty third field is added here; without it a case with
    // an empty last column would fail the size check.
    if (!line.empty() && line.back() == '\t')
        parts.emplace_back();
    return parts;
}

// The lines of a fixture that are not comments.
std::vector<std::string> FixtureLines(const std::string& name) {
    std::vector<std::string> lines;
    std::istringstream in(FileBytes(FixturePath("core/fixtures/" + name)));
    std::string line;
    // Empty lines are dropped along with those starting with '#'. A '#' further along a line is
    // data.
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    return lines;
}

// Builds a fixed-width field with no terminator. Text longer than the width is cut, not refused:
// "abcdef" at width 4 becomes "abcd".
std::string PaddedField(const std::string& text, size_t width) {
    std::string field = text;
    field.resize(width, ' ');
    return field;
}

// Takes exactly width characters, so the field needs no terminator. Only blanks are removed; a
// zero byte left inside the field would stay in the result and make the comparison fail.
std::string Trimmed(const char* field, size_t width) {
    std::string text(field, width);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// ---------------------------------------------------------------------------
// Paths

TEST(MakePathTest, JoinsAndFolds) {
    // A null and an empty extension both add no dot. When a folder folds away completely, as
    // "a\\.." does, no separator is left in front of the name, and a folder folded back to its
    // root keeps the root's backslash even when the name is empty.
    struct Case {
        const char* Folder;
        const char* Name;
        const char* Extension;
        const char* Expected;
    } cases[] = {
        {"C:\\Data\\", "Job", "txt", "C:\\Data\\Job.txt"},
        {"C:\\Data\\Sub\\..", "x", "", "C:\\Data\\x"},
        {"C:\\Data\\.\\Sub", "x", nullptr, "C:\\Data\\Sub\\x"},
        {"C:\\a\\b\\..\\c", "", "", "C:\\a\\c"},
        {"C:\\Data/", "Job", "kdf", "C:\\Data\\Job.kdf"},
        {"C:\\a\\b\\..\\..", "x", "", "C:\\x"},
        // Nothing to fold above a root or before a relative "..".
        {"C:\\..", "x", "", "C:\\x"},
        {"C:\\Data\\..", "", "", "C:\\"},
        {"..\\..", "x", "", "..\\..\\x"},
        {"a\\..", "x", "y", "x.y"},
        {"C:\\Data\\.", "", "", "C:\\Data"},
    };
    for (const Case& c : cases) {
        char out[261];
        MakePath(out, sizeof out, c.Folder, c.Name, c.Extension);
        EXPECT_STREQ(out, c.Expected) << c.Folder;
    }
}

TEST(MakePathTest, StaysWithinItsBuffers) {
    const std::string longFolder = "C:\\" + std::string(300, 'f');
    char out[261];
    MakePath(out, sizeof out, longFolder.c_str(), "name", "ext");
    // The folder alone has 303 characters. The limit asked for is 259, one less than the 260 that
    // would fit in front of the terminator.
    EXPECT_LE(std::string(out).size(), 259u);
    char small[8];
    MakePath(small, sizeof small, "C:\\Data", "Job", "txt");
    // Eight bytes hold seven characters and the terminator. "C:\\Data" is exactly seven, so the
    // separator, name and extension are all lost and the result is still terminated.
    EXPECT_STREQ(small, "C:\\Data");
}

// Expected results from Python's ntpath (fixtures/make_text_helper_cases.py).
TEST(PathSplitTest, AgreesWithNtpath) {
    int checked = 0;
    for (const std::string& line : FixtureLines("path_cases.txt")) {
        const std::vector<std::string> parts = SplitTabs(line);
        // The fixture also holds "place" lines, which the FolderFilePath test reads. A "split"
        // line carries the tag, the path and the expected folder, name and extension, five parts
        // in total.
        if (parts[0] != "split")
            continue;
        // Stops the test before parts[2] to parts[4] are read from a line that is too short.
        ASSERT_EQ(parts.size(), 5u) << line;
        char folder[261], name[261], extension[261];
        PathSplit(parts[1].c_str(), folder, sizeof folder, name, sizeof name, extension,
                  sizeof extension);
        EXPECT_EQ(folder, parts[2]) << parts[1];
        EXPECT_EQ(name, parts[3]) << parts[1];
        EXPECT_EQ(extension, parts[4]) << parts[1];
        ++checked;
    }
    // Without this, a fixture holding no "split" lines would pass with nothing compared.
    EXPECT_GT(checked, 0);
}

TEST(PathSplitTest, DriveAloneAndDotSteps) {
    // Only the last dot starts the extension, so "Job.tar.gz" splits into "Job.tar" and "gz". The
    // extension comes back without its dot.
    struct Case {
        const char* Path;
        const char* Folder;
        const char* Name;
        const char* Extension;
    } cases[] = {
        {"C:", "C:", "", ""},
        {"C:\\Work\\.\\Job.tar.gz", "C:\\Work", "Job.tar", "gz"},
    };
    for (const Case& c : cases) {
        char folder[261], name[261], extension[261];
        PathSplit(c.Path, folder, sizeof folder, name, sizeof name, extension, sizeof extension);
        EXPECT_STREQ(folder, c.Folder) << c.Path;
        EXPECT_STREQ(name, c.Name) << c.Path;
        EXPECT_STREQ(extension, c.Extension) << c.Path;
    }
    // The buffers start with text in them, so the empty results prove that a null path clears all
    // three outputs instead of leaving them as they were.
    char folder[4] = "xyz", name[4] = "xyz", extension[4] = "xyz";
    PathSplit(nullptr, folder, sizeof folder, name, sizeof name, extension, sizeof extension);
    EXPECT_STREQ(folder, "");
    EXPECT_STREQ(name, "");
    EXPECT_STREQ(extension, "");
    // Each output is cut to its own room of three characters and a terminator: "C:\\Work" becomes
    // "C:\\", "LongName" becomes "Lon", and "kdf" just fits. Cutting one does not shift text into
    // another.
    PathSplit("C:\\Work\\LongName.kdf", folder, sizeof folder, name, sizeof name, extension,
              sizeof extension);
    EXPECT_STREQ(folder, "C:\\");
    EXPECT_STREQ(name, "Lon");
    EXPECT_STREQ(extension, "kdf");
}

TEST(PathRelativeToFolderTest, InsideSameDriveOrWhole) {
    // There are three outcomes. A path inside the folder loses the folder, compared without regard
    // to case and with or without a trailing backslash; one elsewhere on the same drive loses only
    // the drive; a path on another drive, on a network share or without a drive comes back whole.
    struct Case {
        const char* Path;
        const char* Folder;
        const char* Expected;
    } cases[] = {
        {"C:\\Work\\Sub\\Job.kdf", "C:\\Work", "Sub\\Job.kdf"},
        {"C:\\Work\\Sub\\Job.kdf", "c:\\WORK\\", "Sub\\Job.kdf"},
        // A folder whose name only begins like the folder is not inside it.
        {"C:\\Workshop\\Job.kdf", "C:\\Work", "\\Workshop\\Job.kdf"},
        {"c:\\Other\\Job.kdf", "C:\\Work", "\\Other\\Job.kdf"},
        {"D:\\Other\\Job.kdf", "C:\\Work", "D:\\Other\\Job.kdf"},
        {"Job.kdf", "C:\\Work", "Job.kdf"},
        {"\\\\server\\share\\Job.kdf", "C:\\Work", "\\\\server\\share\\Job.kdf"},
    };
    for (const Case& c : cases) {
        char out[261];
        PathRelativeToFolder(out, sizeof out, c.Path, c.Folder);
        EXPECT_STREQ(out, c.Expected) << c.Path << " in " << c.Folder;
    }
}

TEST(FileNameCutTest, SecondDotAndExtension) {
    // CutSecondDot counts dots from the left of the file name and CutExtension cuts at the last
    // one. They agree on "Job.stp.bak", but "Job.stp.bak.1" gives "Job.stp" from the first and
    // "Job.stp.bak" from the second. With a single dot only CutExtension changes the text.
    struct Case {
        const char* Name;
        const char* SecondDotCut;
        const char* ExtensionCut;
    } cases[] = {
        {"Job.stp.bak", "Job.stp", "Job.stp"},
        {"C:\\a.b\\Job.stp.bak.1", "C:\\a.b\\Job.stp", "C:\\a.b\\Job.stp.bak"},
        {"Job.stp", "Job.stp", "Job"},
        {"Job", "Job", "Job"},
        // A dot in a folder name is not the file's extension.
        {"C:\\My.Data\\Job", "C:\\My.Data\\Job", "C:\\My.Data\\Job"},
    };
    for (const Case& c : cases) {
        char text[261];
        std::strcpy(text, c.Name);
        EXPECT_EQ(CutSecondDot(text), static_cast<int>(std::strlen(c.SecondDotCut)));
        EXPECT_STREQ(text, c.SecondDotCut);
        // The first cut was made in place, so the name has to be copied again before the second
        // one is tried.
        std::strcpy(text, c.Name);
        EXPECT_EQ(CutExtension(text), static_cast<int>(std::strlen(c.ExtensionCut)));
        EXPECT_STREQ(text, c.ExtensionCut);
    }
}

TEST(OutputNameTest, ShortAndWordForms) {
    using NameForm = int (*)(HWND, const char*, int, char*, int);
    // The name functions share one signature, so a single loop can call them through a pointer.
    // The log's short form is the exception among the short names: it adds ".log" after the
    // existing extension, where the others replace it. The questionnaire name is the same in both
    // forms.
    struct Case {
        NameForm Function;
        const char* Base;
        int ShortForm;
        const char* Expected;
    } cases[] = {
        {LogFileName, "Job.stp", 1, "Job.stp.log"},
        {LogFileName, "Job.stp", 0, "Job Log.txt"},
        {ContentsFileName, "C:\\W\\Job.stp", 1, "C:\\W\\Job.toc"},
        {ContentsFileName, "C:\\W\\Job.stp", 0, "C:\\W\\Job Contents.txt"},
        {IndexFileName, "Job.stp", 1, "Job.inx"},
        {IndexFileName, "Job.stp", 0, "Job Index.txt"},
        {ListingFileName, "Job.stp", 1, "Job.lst"},
        {ListingFileName, "Job.stp", 0, "Job Listing.txt"},
        {ReportFileName, "Job.stp", 1, "Job.rpt"},
        {ReportFileName, "Job.stp", 0, "Job Report.txt"},
        {ReportCsvFileName, "Job.stp", 1, "Job.csv"},
        {ReportCsvFileName, "Job.stp", 0, "Job Report.csv"},
        {TablesFileName, "Job.stp", 1, "Job.tab"},
        {TablesFileName, "Job.stp", 0, "Job Tables.txt"},
        {TablesCsvFileName, "Job.stp", 1, "Job.csv"},
        {TablesCsvFileName, "Job.stp", 0, "Job Tables.csv"},
        {TablesXmlFileName, "Job.stp", 1, "Job.xml"},
        {TablesXmlFileName, "Job.stp", 0, "Job Tables.xml"},
        {QuestionnaireFileName, "Job.kdf", 1, "Job Questionnaire.txt"},
        {QuestionnaireFileName, "Job.kdf", 0, "Job Questionnaire.txt"},
        {TablesFileName, "C:\\W\\Job", 0, "C:\\W\\Job Tables.txt"},
        {LogFileName, "Job", 1, "Job.log"},
        {TablesFileName, "C:\\My.Data\\Job", 1, "C:\\My.Data\\Job.tab"},
    };
    for (const Case& c : cases) {
        char out[261];
        const int length = c.Function(nullptr, c.Base, c.ShortForm, out, sizeof out);
        EXPECT_STREQ(out, c.Expected) << c.Base << " " << c.ShortForm;
        EXPECT_EQ(length, static_cast<int>(std::strlen(c.Expected)));
    }
    char small[8];
    // The full name "Job Tables.txt" has 14 characters and the room holds seven. The length
    // returned is that of the cut text, not the length that would have been needed.
    EXPECT_EQ(TablesFileName(nullptr, "Job.stp", 0, small, sizeof small), 7);
    EXPECT_STREQ(small, "Job Tab");
}

// ---------------------------------------------------------------------------
// Work-file paths

class WorkFileTest : public testing::Test {
  protected:
    // Runs before each test of this fixture, so the box counts below include nothing left over
    // from an earlier test.
    void SetUp() override { BoxesReset(); }
};

TEST_F(WorkFileTest, DiscomSplitsIntoPaddedFields) {
    // A root folder keeps its backslash, since "C:" and "C:\\" mean different places; other
    // folders come back without one. A forward slash also separates folders.
    struct Case {
        const char* Path;
        const char* Folder;
        const char* Name;
        const char* Extension;
    } cases[] = {
        {"C:\\Work\\Job.stp", "C:\\Work", "Job", "stp"},
        {"C:\\Job.stp", "C:\\", "Job", "stp"},
        {"C:Job", "C:", "Job", ""},
        {"Sub/Job.tar.gz", "Sub", "Job.tar", "gz"},
        {"\\\\server\\share\\Job.stp", "\\\\server\\share", "Job", "stp"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        const std::string path = PaddedField(c.Path, 40);
        char folder[260], name[256], extension[8];
        ASSERT_EQ(discom_(path.data(), 40, folder, sizeof folder, name, sizeof name, extension,
                          sizeof extension),
                  0)
            << c.Path;
        // The whole width is compared, not just the text, so the padding is checked too: "stp"
        // must be followed by five blanks in the eight-character extension field.
        EXPECT_EQ(std::string(folder, sizeof folder), PaddedField(c.Folder, sizeof folder));
        EXPECT_EQ(std::string(name, sizeof name), PaddedField(c.Name, sizeof name));
        EXPECT_EQ(std::string(extension, sizeof extension),
                  PaddedField(c.Extension, sizeof extension));
    }
    EXPECT_TRUE(BoxesShown().empty());
}

TEST_F(WorkFileTest, DiscomReportsWhatCannotBeSplit) {
    char folder[260], name[256], extension[8];
    // Each of the three paths overflows a different field: 300 characters for a name of 256, nine
    // for an extension of eight, and the 11 of "C:\\Work\\Sub" for a folder field of six.
    const std::string longName = "C:\\Work\\" + std::string(300, 'n') + ".stp";
    EXPECT_EQ(discom_(longName.data(), static_cast<int>(longName.size()), folder, sizeof folder,
                      name, sizeof name, extension, sizeof extension),
              -1);
    const std::string longExtension = "C:\\Work\\Job.stpstpstp";
    EXPECT_EQ(discom_(longExtension.data(), static_cast<int>(longExtension.size()), folder,
                      sizeof folder, name, sizeof name, extension, sizeof extension),
              -1);
    const std::string deep = "C:\\Work\\Sub\\Job.stp";
    char narrowFolder[6];
    EXPECT_EQ(discom_(deep.data(), static_cast<int>(deep.size()), narrowFolder, sizeof narrowFolder,
                      name, sizeof name, extension, sizeof extension),
              -1);
    // Each failed call shows one box whose text is the complete path. The count is asserted first
    // because the lines below index into the list.
    ASSERT_EQ(BoxesShown().size(), 3u);
    EXPECT_EQ(BoxesShown()[0].Text, longName);
    EXPECT_EQ(BoxesShown()[1].Text, longExtension);
    EXPECT_EQ(BoxesShown()[2].Text, deep);
    // The fields are left blank, never half filled.
    EXPECT_EQ(std::string(narrowFolder, sizeof narrowFolder), std::string(6, ' '));
}

// Where a name lands against a base folder, judged by Python's ntpath.
TEST_F(WorkFileTest, FolderFilePathPlacesNamesLikeNtpath) {
    int checked = 0;
    for (const std::string& line : FixtureLines("path_cases.txt")) {
        const std::vector<std::string> parts = SplitTabs(line);
        if (parts[0] != "place")
            continue;
        ASSERT_EQ(parts.size(), 4u) << line;
        const std::string base = PaddedField(parts[1], 260);
        const std::string name = PaddedField(parts[2], 260);
        char out[260];
        // The name goes in with its own extension and an empty extension argument, which leaves
        // that extension alone. The returned length counts the path without the blanks that fill
        // the field.
        const int length = FolderFilePath(base.data(), 260, name.data(), 260, "", out, 260);
        EXPECT_EQ(Trimmed(out, sizeof out), parts[3]) << parts[1] << " + " << parts[2];
        EXPECT_EQ(length, static_cast<int>(parts[3].size()));
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST_F(WorkFileTest, FolderFilePathExtensionsAndRoom) {
    // A given extension replaces the name's own, trailing blanks in it are ignored, and a blank
    // name becomes "unknown". At width 16, "C:\\Work\\" takes eight characters and ".stp" four,
    // which leaves four for "Long". At width 12 the extension would leave no room for any of the
    // name, so the path is simply cut after 12 characters.
    struct Case {
        const char* Name;
        const char* Extension;
        int Width;
        const char* Expected;
    } cases[] = {
        {"Job.stp", "kdf", 40, "C:\\Work\\Job.kdf"},
        {"Job.stp", "kdf ", 40, "C:\\Work\\Job.kdf"},
        {"Job", "", 40, "C:\\Work\\Job"},
        {"", "kdf", 40, "C:\\Work\\unknown.kdf"},
        // No room: the extension goes over the end of the name.
        {"LongJobName.stp", "", 16, "C:\\Work\\Long.stp"},
        // Never over the folder: a field too narrow for it is plainly cut.
        {"Job.stp", "", 12, "C:\\Work\\Job."},
    };
    const std::string base = PaddedField("C:\\Work", 20);
    for (const Case& c : cases) {
        const std::string name = PaddedField(c.Name, 20);
        // Four marker characters follow the field, so a terminator or padding written past the
        // width shows up in the second comparison.
        std::string out(static_cast<size_t>(c.Width) + 4, '#');
        FolderFilePath(base.data(), 20, name.data(), 20, c.Extension, out.data(), c.Width);
        EXPECT_EQ(out.substr(0, c.Width), PaddedField(c.Expected, c.Width)) << c.Name;
        EXPECT_EQ(out.substr(c.Width), "####") << "written past the field for " << c.Name;
    }
}

TEST_F(WorkFileTest, WorkFilePathGoesIntoKfile) {
    // The kfile folder goes directly above the file, after the name has been placed against the
    // base. So "..\\Job" under "C:\\Work\\Sub" lands in "C:\\Work\\kfile", a name with its own
    // drive ignores the base, and one starting with a backslash takes only the base's drive. A
    // blank extension keeps the name's own, cut to three characters: "stpx" becomes "stp".
    struct Case {
        const char* Base;
        const char* Name;
        const char* Extension;
        const char* Expected;
    } cases[] = {
        {"C:\\Work", "Job.stp", "icf", "C:\\Work\\kfile\\Job.icf"},
        {"C:\\Work\\", "Job.stp", "icf", "C:\\Work\\kfile\\Job.icf"},
        {"C:\\Work", "Job.stpx", "   ", "C:\\Work\\kfile\\Job.stp"},
        {"C:\\Work", "   ", "icf", "C:\\Work\\kfile\\unknown.icf"},
        {"C:\\Work\\Sub", "..\\Job", "ilf", "C:\\Work\\kfile\\Job.ilf"},
        {"C:\\Work", "D:\\Other\\Job.stp", "itf", "D:\\Other\\kfile\\Job.itf"},
        {"C:\\Work", "\\Top\\Job.stp", "idf", "C:\\Top\\kfile\\Job.idf"},
    };
    for (const Case& c : cases) {
        const std::string base = PaddedField(c.Base, 260);
        const std::string name = PaddedField(c.Name, 260);
        char out[260];
        WorkFilePath(base.data(), 260, name.data(), 260, c.Extension, out, sizeof out);
        EXPECT_EQ(Trimmed(out, sizeof out), c.Expected) << c.Base << " + " << c.Name;
    }
}

// ---------------------------------------------------------------------------
// CSV fields

struct CsvCase {
    std::string Line;
    std::vector<std::string> Fields;
};

// Expected fields from Python's csv reader with skipinitialspace
// (fixtures/make_text_helper_cases.py).
std::vector<CsvCase> CsvFixture() {
    std::vector<CsvCase> cases;
    // A "> " line opens a case and each "= " line after it adds one expected field to that case.
    // "= " with nothing behind it stands for an empty field, and a field before the first case is
    // ignored.
    for (const std::string& line : FixtureLines("csv_cases.txt")) {
        if (line.compare(0, 2, "> ") == 0)
            cases.push_back({line.substr(2), {}});
        else if (line.compare(0, 2, "= ") == 0 && !cases.empty())
            cases.back().Fields.push_back(line.substr(2));
    }
    return cases;
}

TEST(CsvFieldTest, AgreesWithPythonCsv) {
    const std::vector<CsvCase> cases = CsvFixture();
    ASSERT_FALSE(cases.empty());
    for (const CsvCase& c : cases) {
        // The position is the only thing carried from one call to the next. It must start at zero
        // for each line, and each call moves it past the field it read and the comma behind it.
        int position = 0;
        for (const std::string& expected : c.Fields) {
            char field[257];
            const int length =
                CsvFieldNext(nullptr, c.Line.c_str(), &position, field, sizeof field);
            EXPECT_EQ(field, expected) << c.Line;
            EXPECT_EQ(length, static_cast<int>(expected.size()));
        }
        // Fails if text is still unread after the last expected field, which comparing the fields
        // alone would not show.
        EXPECT_EQ(position, static_cast<int>(c.Line.size())) << c.Line;

        // The wide line and the wide expected fields are both made by converting one char at a
        // time, so they match each other without any code page conversion.
        const std::wstring wide(c.Line.begin(), c.Line.end());
        position = 0;
        for (const std::string& expected : c.Fields) {
            wchar_t field[257];
            CsvFieldNextW(nullptr, wide.c_str(), &position, static_cast<int>(wide.size()), field,
                          257);
            EXPECT_EQ(field, std::wstring(expected.begin(), expected.end())) << c.Line;
        }
    }
}

TEST(CsvFieldTest, PositionQuotesAndRoom) {
    const char* line = "\"a,\"\"b\"\"\",c";
    int position = 0;
    char field[64];
    EXPECT_EQ(CsvFieldNext(nullptr, line, &position, field, sizeof field), 5);
    EXPECT_STREQ(field, "a,\"b\"");
    // The quoted part fills indexes 0 to 8 with its doubled quotes, the comma is at 9, and the
    // position ends at 10. The field itself is five characters, as each doubled quote counts once.
    EXPECT_EQ(line[position], 'c');

    // Text after a closing quote goes on into the same field.
    position = 0;
    CsvFieldNext(nullptr, "\"ab\"cd ,e", &position, field, sizeof field);
    EXPECT_STREQ(field, "abcd");
    // An unclosed quote runs to the end of the line.
    position = 0;
    CsvFieldNext(nullptr, "\"ab,cd", &position, field, sizeof field);
    EXPECT_STREQ(field, "ab,cd");
    EXPECT_EQ(position, 6);
    // At the end the position stays on the terminator.
    EXPECT_EQ(CsvFieldNext(nullptr, "\"ab,cd", &position, field, sizeof field), 0);
    EXPECT_EQ(position, 6);

    // A field cut to the room still moves the position past its comma.
    char small[4];
    position = 0;
    EXPECT_EQ(CsvFieldNext(nullptr, "abcdefgh,x", &position, small, sizeof small), 3);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(position, 9);
}

TEST(CsvFieldTest, WideReadsNothingPastTheEnd) {
    const wchar_t* line = L"ab,cd,ef";
    int position = 0;
    wchar_t field[16];
    // The end is given as 4, so only "ab,c" may be read. The second field stops after 'c' although
    // 'd' follows in memory, and the position stays at that end.
    CsvFieldNextW(nullptr, line, &position, 4, field, 16);
    EXPECT_STREQ(field, L"ab");
    CsvFieldNextW(nullptr, line, &position, 4, field, 16);
    EXPECT_STREQ(field, L"c");
    EXPECT_EQ(position, 4);
}

// ---------------------------------------------------------------------------
// Texts

TEST(SqueezeTest, BlanksOutsideQuotes) {
    struct Case {
        const char* Text;
        const char* Expected;
    } cases[] = {
        {"a b\t c ", "abc"},
        {"x = 'a b' + \"c d\"", "x='a b'+\"c d\""},
        // A quote of the other kind inside a quoted part does not end it.
        {"'it\"s  x'  y", "'it\"s  x'y"},
        {"\"it's  x\"  y", "\"it's  x\"y"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char text[64];
        std::strcpy(text, c.Text);
        // The text is squeezed in place, and the value returned is its new length.
        EXPECT_EQ(SqueezeBlanks(text), static_cast<int>(std::strlen(c.Expected)));
        EXPECT_STREQ(text, c.Expected) << c.Text;
    }
}

TEST(SqueezeTest, UpperOutsideSingleQuotes) {
    char text[32] = "if q1 = 'a b' x";
    // The 11 counts the squeezed text "IFQ1='a b'X"; the rest of the 20 characters is filled with
    // blanks. The case and the blank inside the single quotes are kept.
    EXPECT_EQ(SqueezeUpper(text, 20), 11);
    EXPECT_EQ(std::string(text, 20), PaddedField("IFQ1='a b'X", 20));

    // Only the first width characters are looked at.
    char part[16] = "ab cd";
    // The first three characters, "ab ", become "AB" and one blank of padding. The "cd" beyond the
    // width stays in lower case.
    EXPECT_EQ(SqueezeUpper(part, 3), 2);
    EXPECT_STREQ(part, "AB cd");
}

TEST(TrimTest, BlanksNotTabs) {
    char text[16] = "ab \t  ";
    // Trimming stops at the tab, so the blank in front of it stays as well: of six characters,
    // four remain.
    EXPECT_EQ(TrimRight(text), 4);
    EXPECT_STREQ(text, "ab \t");
    wchar_t wide[16] = L"ab \t  ";
    EXPECT_EQ(TrimRightW(wide), 4);
    EXPECT_STREQ(wide, L"ab \t");
    char blanks[8] = "   ";
    EXPECT_EQ(TrimRight(blanks), 0);
}

TEST(CopyTest, KeepRightAndTrimRight) {
    char out[4];
    // Text that is too long loses its start, not its end: room for three characters keeps "def" of
    // "abcdef". CopyTrimRight below cuts at the other end.
    CopyKeepRight(out, sizeof out, "abcdef");
    EXPECT_STREQ(out, "def");
    CopyKeepRight(out, sizeof out, "ab");
    EXPECT_STREQ(out, "ab");
    CopyKeepRight(out, sizeof out, "abc");
    EXPECT_STREQ(out, "abc");

    char trimmed[5];
    EXPECT_EQ(CopyTrimRight(nullptr, "abc   ", trimmed, sizeof trimmed), 3);
    EXPECT_STREQ(trimmed, "abc");
    EXPECT_EQ(CopyTrimRight(nullptr, "abcdefg", trimmed, sizeof trimmed), 4);
    EXPECT_STREQ(trimmed, "abcd");
}

TEST(PaddedFieldTest, FieldsAndStrings) {
    const char field[] = {'A', 'B', ' ', ' ', '\0', 'X', 'Y'};
    char out[8];
    // The field ends at the zero byte although the width goes on, so "XY" is not copied, and the
    // blanks before the zero byte are dropped.
    EXPECT_EQ(FieldToString(out, field, 7), 2);
    EXPECT_STREQ(out, "AB");
    EXPECT_EQ(FieldToString(out, "ABCDEF", 3), 3);
    EXPECT_STREQ(out, "ABC");
    EXPECT_EQ(FieldToString(out, "    ", 4), 0);
    EXPECT_STREQ(out, "");

    const wchar_t wideField[] = {L'A', L'B', L' ', L'\0', L'X'};
    wchar_t wideOut[8];
    EXPECT_EQ(FieldToStringW(wideOut, wideField, 5), 2);
    EXPECT_STREQ(wideOut, L"AB");

    char padded[8];
    std::memset(padded, '#', sizeof padded);
    EXPECT_EQ(StringToField("abc", padded, 5), 3);
    EXPECT_EQ(std::string(padded, 8), "abc  ###");
    // Exactly four characters are written and no terminator. The blank at index 4 is padding left
    // by the previous call, and the markers behind it are still untouched.
    EXPECT_EQ(StringToField("abcdef", padded, 4), 4);
    EXPECT_EQ(std::string(padded, 8), "abcd ###");
}

TEST(WideningTest, CharactersAreSignExtended) {
    EXPECT_EQ(CharToInt('A'), 65);
    // The byte 0xE9 is 233 unsigned; sign extension makes it 233 - 256 = -23.
    EXPECT_EQ(CharToInt('\xE9'), -23);

    short units[6];
    std::fill(std::begin(units), std::end(units), static_cast<short>(0x7777));
    // The count decides where to stop, so the zero in the middle is copied like any other
    // character and 'b' after it still arrives. The fill value in units[4] shows that nothing more
    // is written.
    EXPECT_EQ(CharsToShorts("a\xE9\0b", 4, units), 4);
    EXPECT_EQ(units[0], 'a');
    EXPECT_EQ(units[1], -23);
    EXPECT_EQ(units[2], 0);
    EXPECT_EQ(units[3], 'b');
    EXPECT_EQ(units[4], 0x7777);

    std::fill(std::begin(units), std::end(units), static_cast<short>(0x7777));
    // A room of four shorts holds three characters and the closing zero, and the zero is not
    // counted in the result.
    EXPECT_EQ(StringToShorts("abcdef", units, 4), 3);
    EXPECT_EQ(units[2], 'c');
    EXPECT_EQ(units[3], 0);
    EXPECT_EQ(units[4], 0x7777);
}

TEST(QuoteVariableNameTest, PlainOrQuoted) {
    // A name goes without quotes when it starts with a letter and holds only letters and digits.
    // Trailing blanks are dropped first, but a name of blanks alone keeps one, quoted, and an
    // empty name gives an empty result without even the "$".
    struct Case {
        const char* Name;
        const char* Expected;
    } cases[] = {
        {"Q1", "$Q1"},   {"1Q", "$'1Q'"}, {"Q1  ", "$Q1"},   {"Q_1", "$'Q_1'"},
        {"   ", "$' '"}, {"", ""},        {"Q 1", "$'Q 1'"},
    };
    for (const Case& c : cases) {
        char out[64];
        EXPECT_EQ(QuoteVariableName(c.Name, out, sizeof out),
                  static_cast<int>(std::strlen(c.Expected)));
        EXPECT_STREQ(out, c.Expected) << "'" << c.Name << "'";
    }
}

// ---------------------------------------------------------------------------
// Windows and memory

TEST(TitleTagTest, AddsReplacesAndRemovesTheTag) {
    // The flag matters only when no tag text is given: 0 removes the tag and 1 shows "[?]". A
    // title that is nothing but a tag becomes empty.
    struct Case {
        const char* Title;
        const char* Tag;
        int Flag;
        const char* Expected;
    } cases[] = {
        {"Data", "Input", 0, "Data  [Input]"},
        {"Data  [Input]", "", 0, "Data"},
        {"Data  [Input]", "View", 0, "Data  [View]"},
        {"Data  [Input]", nullptr, 0, "Data"},
        {"Data", "", 0, "Data"},
        {"Data", "", 1, "Data  [?]"},
        {"Data  [Input]", "", 1, "Data  [?]"},
        {"[x]", "", 0, ""},
    };
    HWND window = TestWindowCreate("Data");
    for (const Case& c : cases) {
        SetWindowTextA(window, c.Title);
        EXPECT_EQ(TitleTag(window, c.Tag, c.Flag), 0);
        char title[256];
        GetWindowTextA(window, title, sizeof title);
        EXPECT_STREQ(title, c.Expected) << c.Title << " / " << (c.Tag ? c.Tag : "null");
    }
    SetWindowTextA(window, "Data");
    // A tag of 150 characters is cut to 100, and the closing bracket is still written after it, so
    // a later call can find the tag again.
    TitleTag(window, std::string(150, 't').c_str(), 0);
    char title[256];
    GetWindowTextA(window, title, sizeof title);
    EXPECT_EQ(std::string(title), "Data  [" + std::string(100, 't') + "]");
    DestroyWindow(window);
}

TEST(GlobalHandleFreeTest, FreesAndReportsALockedBlock) {
    BoxesReset();
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, 64);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(GlobalHandleFree(nullptr, &handle, "Unlocked block"), 0);
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(BoxesShown().empty());

    handle = GlobalAlloc(GMEM_MOVEABLE, 64);
    // The lock is what makes this block differ from the first one: freeing it must show a box, yet
    // the call still returns 0 and clears the handle.
    ASSERT_NE(GlobalLock(handle), nullptr);
    EXPECT_EQ(GlobalHandleFree(nullptr, &handle, "Locked block"), 0);
    EXPECT_EQ(handle, nullptr);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text,
              "Locked block\rPossible internal error, unable to free global object.");

    // The handle is already null from the call before. Freeing it again returns 0 and adds no box,
    // so the count stays at one.
    EXPECT_EQ(GlobalHandleFree(nullptr, &handle, "Freed"), 0);
    EXPECT_EQ(BoxesShown().size(), 1u);
}

TEST(ViewAddColumnTest, InsertsOrReports) {
    BoxesReset();
    // The list view class has to be registered before the control is created, or CreateWindowExA
    // returns null.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    HWND window = TestWindowCreate();
    HWND list = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | LVS_REPORT, 0, 0, 300, 200, window,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ViewAddColumn(window, list, 0, 120, 0, "Name"), 0);
    // The alignment argument is not the Win32 format value: 2 asks for right and 1 for centre,
    // while LVCFMT_RIGHT is 1 and LVCFMT_CENTER is 2. Passing it through unchanged would swap the
    // two.
    EXPECT_EQ(ViewAddColumn(window, list, 1, 60, 2, "Count"), 0);
    EXPECT_EQ(ViewAddColumn(window, list, 2, 40, 1, "Mid"), 0);

    char heading[32];
    LVCOLUMNA column{};
    // The mask selects which members the list view fills in. The heading is copied into the buffer
    // given here, so the pointer and its size must be set before the message is sent.
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.pszText = heading;
    column.cchTextMax = sizeof heading;
    ASSERT_TRUE(SendMessageA(list, LVM_GETCOLUMNA, 1, reinterpret_cast<LPARAM>(&column)));
    EXPECT_STREQ(heading, "Count");
    EXPECT_EQ(column.cx, 60);
    EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_RIGHT);
    ASSERT_TRUE(SendMessageA(list, LVM_GETCOLUMNA, 2, reinterpret_cast<LPARAM>(&column)));
    EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_CENTER);
    EXPECT_TRUE(BoxesShown().empty());

    EXPECT_EQ(ViewAddColumn(window, nullptr, 0, 50, 0, "Lost"), -1);
    ASSERT_EQ(BoxesShown().size(), 1u);
    // rfind with position 0 can match only at the start, so this checks how the text begins and
    // leaves the rest open.
    EXPECT_EQ(BoxesShown()[0].Text.rfind("ViewAddColumn\rOut of memory", 0), 0u);
    DestroyWindow(window);
}
} // namespace
