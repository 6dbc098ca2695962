/*
 * Runs the importers on fixtures and small handwritten sources, and compares the files written,
 * the messages shown and the outcome of loading the master file back. Most tests go through
 * RunImport, which scripts the file dialog. The line reader and the control section are tested by
 * calling the frame functions directly on an ImportWorkspace. Sources and results live in a
 * ScratchFolder, and the table-driven tests that build their own source make a new one for each
 * case.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/FileDialogs.h"
#include "core/FileLayer.h"
#include "project/ImportFixture.h"
#include "project/ImportFrame.h"

namespace {
// Replaces every occurrence, resuming the search behind the inserted text so that a replacement
// containing `from` is not matched again. `from` must not be empty, since an empty string is found
// at every position.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Keeps the order in which the messages were shown, so comparing with a list checks order and
// count as well as the numbers.
std::vector<unsigned> Numbers(const ImportOutcome& o) {
    std::vector<unsigned> numbers;
    for (const ShownMessage& m : o.Messages)
        numbers.push_back(m.Number);
    return numbers;
}

// Turns the three-argument importer into the two-argument form RunImport takes. The variant is
// captured by value because the lambda outlives this call, in the golden table for instance.
auto Quantum(int variant) {
    return [variant](HWND owner, const char* path) { return ImportQuantum(owner, path, variant); };
}

// Every importer's worked example, written byte for byte, and the reload of
// what it wrote shows nothing but the version notice.
struct GoldenCase {
    // Used in the trace of a failure only; the tests themselves are numbered by their index.
    const char* Name;
    std::function<int(HWND, const char*)> Importer;
    std::vector<const char*> Sources; // the first is the file chosen
    // Name of the expected master file, kept in the same fixture folder as the sources.
    const char* Golden;
    // Numbers shown by the import itself, in order; what the reload shows is checked separately.
    std::vector<unsigned> Messages;
};

// The parameter is an index into GoldenCases, so the range given at the instantiation has to
// follow the length of that table.
class ImportGoldenTest : public testing::TestWithParam<int> {};

// The table is built on the first call, which avoids depending on the order in which static
// objects are initialised.
const std::vector<GoldenCase>& GoldenCases() {
    static const std::vector<GoldenCase> cases = {
        {"TripleSXml", ImportTripleS, {"survey.xml"}, "survey-xml.kdf", {502}},
        {"TripleSKeywords", ImportTripleS, {"survey.sss"}, "survey-sss.kdf", {502}},
        {"QuantumAscii", Quantum(1), {"tables.qsp", "cols.qin"}, "tables.kdf", {}},
        {"QuantumCards", Quantum(2), {"cards.qsp"}, "cards.kdf", {}},
        {"QuantumEdges", Quantum(1), {"edges.qsp"}, "edges.kdf", {136}},
    };
    return cases;
}

TEST_P(ImportGoldenTest, WritesTheExpectedMasterFile) {
    const GoldenCase& c = GoldenCases()[static_cast<size_t>(GetParam())];
    SCOPED_TRACE(c.Name);
    ScratchFolder folder;
    // Only the first source is handed to the importer. The others, such as cols.qin for
    // tables.qsp, must lie beside it under their own names.
    for (const char* source : c.Sources)
        ImportFixtureCopy(folder, source, source);
    const ImportOutcome o = RunImport(c.Importer, folder.File(c.Sources[0]), folder.File("Cafe.kdf"));
    EXPECT_EQ(o.Result, 0);
    EXPECT_EQ(o.Master, Golden(c.Golden));
    // With this variable set the output becomes the new golden file. The comparison above has
    // already been made against the old one, so a run that changes the bytes still fails.
    if (std::getenv("TAVIR_WRITE_GOLDEN"))
        FileWriteBytes(FixturePath(std::string("project\\fixtures\\import\\") + c.Golden), o.Master);
    EXPECT_EQ(Numbers(o), c.Messages);
    EXPECT_EQ(o.LoadMessages, std::vector<unsigned>{153});
}
// The end of the range is excluded: 0 to 4 for five rows. A row added without raising it would not
// be run, and one removed without lowering it would index past the table.
INSTANTIATE_TEST_SUITE_P(Importers, ImportGoldenTest, testing::Range(0, 5));

TEST(ImportTripleS, LeftOutVariablesAreNamedInOneMessage) {
    ScratchFolder folder;
    const ImportOutcome xml =
        RunImport(ImportTripleS, ImportFixtureCopy(folder, "survey.xml", "survey.xml"), folder.File("Cafe.kdf"));
    ASSERT_EQ(xml.Messages.size(), 1u);
    EXPECT_EQ(xml.Messages[0].Inserted, "Variables left out: VISIT (type date)");
    // The project path can be used again because RunImport deletes the file before importing.
    const ImportOutcome sss =
        RunImport(ImportTripleS, ImportFixtureCopy(folder, "survey.sss", "survey.sss"), folder.File("Cafe.kdf"));
    ASSERT_EQ(sss.Messages.size(), 1u);
    EXPECT_EQ(sss.Messages[0].Inserted, "Variables left out: ODD (1.5 \"One and a half\")");
}

// Files refused whole: nothing is written and message 502 says why.
TEST(ImportTripleS, RefusedFilesWriteNothing) {
    const struct {
        const char* Text;
        const char* Said;
    } cases[] = {
        {"VARIABLE 1\r\nNAME \"Q1\"\r\n", "SSS"},
        {"\xEF\xBB\xBFSSS 1.1\r\n", "SSS: no variable"},
        {"<?xml version=\"1.0\"?>\r\n<sss version=\"2.0\"><survey><record ident=\"A\" format=\"csv\">"
         "<variable ident=\"1\" type=\"single\"><name>Q</name><label>L</label><position start=\"1\"/>"
         "</variable></record></survey></sss>\r\n",
         "record format=\"csv\""},
        {"<?xml version=\"1.0\"?>\r\n<sss><survey>\r\n<record ident=\"A\"></survey></sss>\r\n",
         "XML line 3: end tag does not match"},
        {"<?xml version=\"1.0\"?>\r\n<sss><survey name=\"a&nbsp;b\"/></sss>\r\n", "XML line 2: unknown entity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Said);
        ScratchFolder folder;
        // XML texts are stored as .sss too, yet get XML messages, so the form is recognised by
        // content and not by extension.
        FileWriteBytes(folder.File("in.sss"), c.Text);
        const ImportOutcome o = RunImport(ImportTripleS, folder.File("in.sss"), folder.File("Cafe.kdf"));
        EXPECT_EQ(o.Result, -1);
        EXPECT_FALSE(o.MasterWritten);
        // ASSERT rather than EXPECT, because the lines below index the first message.
        ASSERT_EQ(o.Messages.size(), 1u);
        EXPECT_EQ(o.Messages[0].Number, 502u);
        EXPECT_EQ(o.Messages[0].Inserted, c.Said);
    }
}

// Names are compared without regard to case. In file order, Q1 stays, q1 becomes Q1_2, the real
// Q1_2 then becomes Q1_2_2, and the last Q1 finds _2 taken and gets Q1_3. The second 29-letter
// name would reach 31 characters with its suffix, so it loses a letter first: 28 plus 2 makes 30.
TEST(ImportTripleS, EqualNamesGetTheNextFreeSuffix) {
    std::string text = "SSS\r\n";
    for (const char* name : {"Q1", "q1", "Q1_2", "Q1", "ABCDEFGHIJKLMNOPQRSTUVWXYZABC", "abcdefghijklmnopqrstuvwxyzabc"})
        text += std::string("VARIABLE\r\nNAME \"") + name + "\"\r\nTYPE CHARACTER\r\nSIZE 2\r\nENDVARIABLE\r\n";
    ScratchFolder folder;
    FileWriteBytes(folder.File("in.sss"), text);
    const ImportOutcome o = RunImport(ImportTripleS, folder.File("in.sss"), folder.File("Cafe.kdf"));
    for (const char* name : {"[Q1]", "[Q1_2]", "[Q1_2_2]", "[Q1_3]", "[ABCDEFGHIJKLMNOPQRSTUVWXYZABC]",
                             "[ABCDEFGHIJKLMNOPQRSTUVWXYZAB_2]"})
        EXPECT_NE(o.Master.find(std::string("Q ") + name), std::string::npos) << name;
    EXPECT_FALSE(LoadFaulty(o));
}

TEST(ImportCi3, WritesTheMasterAndDataFiles) {
    ScratchFolder folder;
    // The three files belong together by base name: visits.alp is the one chosen, and the importer
    // finds the other two from its path.
    for (const char* e : {"tab", "alp", "asc"})
        ImportFixtureCopy(folder, std::string("visits.") + e, std::string("visits.") + e);
    // A separate project folder shows that the data file goes beside the master file and takes its
    // name, Cafe.asc, rather than that of the source.
    CreateDirectoryA(folder.File("proj").c_str(), nullptr);
    const ImportOutcome o = RunImport(ImportCi3, folder.File("visits.alp"), folder.File("proj\\Cafe.kdf"));
    EXPECT_EQ(o.Result, 0);
    // The master file contains the path of the scratch project folder, which a stored golden file
    // cannot know, so it is swapped for a fixed mark before comparing.
    EXPECT_EQ(Replace(o.Master, folder.File("proj"), "{project}"), Golden("visits-master.kdf"));
    EXPECT_EQ(FileBytes(folder.File("proj\\Cafe.asc")), Golden("visits-data.asc"));
    EXPECT_TRUE(o.Messages.empty());
    EXPECT_EQ(o.LoadMessages, std::vector<unsigned>{153});
    EXPECT_EQ(ImportDialogLast().Title, "TAVIR - select Ci3 file for import");
    EXPECT_EQ(ImportDialogLast().Filter, "From Ci3 (.alp)|*.alp|");
}

TEST(ImportCi3, AnExistingDataFileIsReplacedOnlyWhenTheUserSaysSo) {
    ScratchFolder folder;
    for (const char* e : {"tab", "alp", "asc"})
        ImportFixtureCopy(folder, std::string("visits.") + e, std::string("visits.") + e);
    CreateDirectoryA(folder.File("proj").c_str(), nullptr);
    FileWriteBytes(folder.File("proj\\Cafe.asc"), "keep");
    // One reply for each of the two boxes expected, 758 and 759. They have to be in place before
    // RunImport because the boxes come up inside it.
    BoxReplyPush("");
    BoxReplyPush("N");
    ImportOutcome o = RunImport(ImportCi3, folder.File("visits.alp"), folder.File("proj\\Cafe.kdf"));
    EXPECT_EQ(Numbers(o), (std::vector<unsigned>{758, 759}));
    // Refusing must leave the old bytes alone, and the check below adds that no master file is
    // written that would go with them.
    EXPECT_EQ(FileBytes(folder.File("proj\\Cafe.asc")), "keep");
    EXPECT_FALSE(o.MasterWritten);
}

TEST(ImportCi3, FaultyVariableListsShowTheirBox) {
    // Each list breaks at a different point: BEGIN DATA comes before any variable, the file ends
    // with neither a closing "." nor BEGIN DATA, or the list is closed but a data line follows
    // where BEGIN DATA should be.
    const struct {
        const char* Tab;
        const char* Box;
    } cases[] = {
        {"DATA LIST\r\nBEGIN DATA\r\n", "No variables found in SPSS file"},
        {"DATA LIST\r\n A 1 B 2\r\n", "End of variable list not found in SPSS file"},
        {"DATA LIST\r\n A 1 .\r\n1\r\n", "Begin data not found in SPSS file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Box);
        ScratchFolder folder;
        FileWriteBytes(folder.File("x.tab"), c.Tab);
        // The companion files exist but are empty, so the box can only come from what x.tab holds.
        FileWriteBytes(folder.File("x.alp"), "");
        FileWriteBytes(folder.File("x.asc"), "");
        const ImportOutcome o = RunImport(ImportCi3, folder.File("x.alp"), folder.File("P.kdf"));
        EXPECT_EQ(o.Result, -1);
        ASSERT_EQ(o.Boxes.size(), 1u);
        EXPECT_EQ(o.Boxes[0].Text, c.Box);
        EXPECT_FALSE(o.MasterWritten);
        // A refused import must not leave a data file behind either.
        EXPECT_EQ(GetFileAttributesA(folder.File("P.asc").c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

TEST(ImportFrame, MissingSourceAndCancelledDialog) {
    ScratchFolder folder;
    FileWriteBytes(folder.File("x.alp"), "");
    // Only x.alp exists here, so the message has to name the missing companion x.tab, not the file
    // that was chosen.
    ImportOutcome o = RunImport(ImportCi3, folder.File("x.alp"), folder.File("P.kdf"));
    ASSERT_EQ(o.Messages.size(), 1u);
    EXPECT_EQ(o.Messages[0].Number, 107u);
    EXPECT_EQ(o.Messages[0].Inserted, folder.File("x.tab"));
    // A cancel gives the same result, -1, as a failure; the absence of any message is what tells
    // them apart.
    o = RunImport(ImportTripleS, "", folder.File("P.kdf"));
    EXPECT_EQ(o.Result, -1);
    EXPECT_TRUE(o.Messages.empty());
    EXPECT_EQ(ImportDialogLast().Filter, "From SSS (.sss)(.xml)|*.sss;*.xml|");
    EXPECT_EQ(ImportDialogLast().InitialFolder, folder.Path());
    EXPECT_TRUE(ImportDialogLast().Flags & OFN_FILEMUSTEXIST);
    // The digits after "!" are read as hex and the message prints them as hex again, so 3002
    // appears unchanged in the text.
    o = RunImport(Quantum(1), "!3002", folder.File("P.kdf"));
    EXPECT_EQ(o.Result, -1);
    ASSERT_EQ(o.Messages.size(), 1u);
    EXPECT_EQ(o.Messages[0].Number, 106u);
    EXPECT_EQ(o.Messages[0].Inserted, "Hex error number 3002");
    EXPECT_EQ(ImportDialogLast().Title, "TAVIR - select Quantum spec file for import");
}

// A write fault anywhere ends with the importer's message, never a file
// that looks whole.
TEST(ImportFrame, WriteFaultsAreReported) {
    ScratchFolder folder;
    for (const char* e : {"tab", "alp", "asc"})
        ImportFixtureCopy(folder, std::string("visits.") + e, std::string("visits.") + e);
    ImportFixtureCopy(folder, "survey.xml", "survey.xml");
    ImportFixtureCopy(folder, "tables.qsp", "tables.qsp");
    ImportFixtureCopy(folder, "cols.qin", "cols.qin");
    CreateDirectoryA(folder.File("proj").c_str(), nullptr);
    const struct {
        std::function<int(HWND, const char*)> Importer;
        const char* Source;
        unsigned Message; // 0: the disk-error box
    } cases[] = {{ImportTripleS, "survey.xml", 114}, {Quantum(1), "tables.qsp", 114}, {ImportCi3, "visits.alp", 0}};
    for (const auto& c : cases) {
        for (int pass : {0}) {
            SCOPED_TRACE(std::string(c.Source) + " write " + std::to_string(pass));
            // A data file left by an earlier case would make the Ci3 import ask about replacing it
            // instead of reaching the write that is to fail.
            DeleteFileA(folder.File("proj\\Cafe.asc").c_str());
            ProjectStart();
            FileFailWriteAfter(pass, ERROR_DISK_FULL);
            ImportOutcome o = RunImport(c.Importer, folder.File(c.Source), folder.File("proj\\Cafe.kdf"));
            // Switched off ahead of the ASSERT below, which would otherwise leave the test with
            // the fault still set for later ones.
            FileFailWriteAfter(-1, 0);
            EXPECT_EQ(o.Result, -1);
            ASSERT_FALSE(o.Messages.empty());
            EXPECT_EQ(o.Messages.back().Number, c.Message);
            // The disk-error box is recorded with number 0, so only its text can identify it.
            if (c.Message == 0) {
                EXPECT_EQ(o.Boxes.back().Text, "Disk errors, possible Disk Full");
            }
            // A complete master file ends with a "Z" line, so a partial one must not. The size
            // test comes first because subtracting 3 from a shorter length would wrap around.
            EXPECT_NE(o.Master.size() >= 3 ? o.Master.substr(o.Master.size() - 3) : "", "Z\r\n");
        }
    }
}

TEST(ImportFrame, ReadLineTakesEveryLineForm) {
    ScratchFolder folder;
    FileWriteBytes(folder.File("lines.txt"), "one\r\n\r\ntwo\nlong line here\nlast");
    ImportWorkspace work;
    const int index = ImportCacheFile(nullptr, &work, folder.File("lines.txt").c_str());
    // The same file under a name that differs only in case must give the cached entry, not a
    // second one.
    EXPECT_EQ(ImportCacheFile(nullptr, &work, folder.File("LINES.TXT").c_str()), index);
    // Room for five characters and the terminator: "long line here" is cut to "long " and its
    // remainder is dropped, so the next read gives "last".
    char buffer[6];
    std::vector<std::string> lines;
    // Only a negative result ends the file; the empty second line must come back as a line of its
    // own.
    while (ImportReadLine(nullptr, &work, index, buffer, sizeof buffer) >= 0)
        lines.push_back(buffer);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "", "two", "long ", "last"}));
}
} // namespace

namespace {
// The control section's optional lines for each layout.
TEST(ImportFrame, ControlSectionLinesFollowTheLayout) {
    // A serial or card width of 0 leaves out the C S or C C line, and start 1 with width 5 is
    // written as 1L5. Layout 1 writes the record length, 40, as C L. Layout 2 writes the card
    // length there, but not when it is 80.
    const struct {
        int Layout, CardLength, SerialWidth, CardWidth, CardUsed;
        const char* Lines; // the lines between "C Q" and "C V"
    } cases[] = {
        {1, 80, 5, 0, 0, "C S 1L5|C O 12|C U U|C L 40|C D d.asc|"},
        {1, 80, 0, 0, 0, "C O 12|C U U|C L 40|C D d.asc|"},
        {2, 80, 5, 2, 3, "C S 1L5|C C 6L2|C R 1 O|C R 2 O|C R 3 O|C O 12|C U U|C D d.asc|"},
        {2, 99, 0, 0, 0, "C R 1 O|C O 12|C U U|C L 99|C D d.asc|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Lines);
        ScratchFolder folder;
        ImportWorkspace work;
        work.MasterPath = folder.File("P.kdf");
        std::strcpy(work.ProjectName, "P");
        work.Title = "From test";
        work.Layout = c.Layout;
        work.CardLength = c.CardLength;
        work.SerialStart = 1;
        work.SerialWidth = c.SerialWidth;
        work.CardStart = 6;
        work.CardWidth = c.CardWidth;
        // Only the highest card is marked, yet C R lines are expected for 1 to 3, so the cards
        // below it are filled in. With none marked, a single line for card 1 remains.
        if (c.CardUsed)
            work.CardsUsed[static_cast<size_t>(c.CardUsed)] = 1;
        work.RecordLength = 40;
        work.CodeOrder = "12";
        work.Switches = "U";
        work.DataFileName = "d.asc";
        ASSERT_EQ(ImportCreateMaster(nullptr, &work), 0);
        ASSERT_EQ(ImportWriteControl(nullptr, &work), 0);
        // The file is closed before it is read back, so that everything written has reached it.
        ASSERT_EQ(ImportCloseMaster(&work), 0);
        std::string text = Replace(FileBytes(folder.File("P.kdf")), "\r\n", "|");
        // These 20 characters cover the whole title line and the start of the next. That line is
        // then cut off, and the rest up to the first "C V" line is compared with the table.
        EXPECT_EQ(text.substr(0, 20), "C Q [P] From test|C ");
        text = text.substr(text.find('|') + 1);
        EXPECT_EQ(text.substr(0, text.find("C V vIMPO")), c.Lines);
    }
}

// Definition texts reach the master file in the active code page, whatever
// form the definition was written in.
TEST(ImportTripleS, TextsBecomeTheActiveCodePage) {
    // LABEL is a placeholder that each case replaces with the same word in its own encoding.
    const std::string xmlTail =
        "<sss version=\"2.0\"><survey><record ident=\"A\"><variable ident=\"1\" type=\"character\">"
        "<name>Q</name><label>LABEL</label><position start=\"1\" finish=\"2\"/></variable></record>"
        "</survey></sss>\r\n";
    // All forms spell one character, U+00E9: C3 A9 in UTF-8, E9 in Latin-1, and 233 as a decimal
    // reference. XML that declares no encoding counts as UTF-8.
    const struct {
        const char* Form;
        std::string Bytes;
    } cases[] = {
        {"XML in UTF-8", Replace("<?xml version=\"1.0\"?>\r\n" + xmlTail, "LABEL", "Caf\xC3\xA9")},
        {"XML in Latin-1", Replace("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n" + xmlTail, "LABEL", "Caf\xE9")},
        {"XML with a reference", Replace("<?xml version=\"1.0\"?>\r\n" + xmlTail, "LABEL", "Caf&#233;")},
        {"XML with a mark", Replace("\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n" + xmlTail, "LABEL", "Caf\xC3\xA9")},
        {"keywords with a mark",
         "\xEF\xBB\xBFSSS\r\nVARIABLE\r\nNAME \"Q\"\r\nLABEL \"Caf\xC3\xA9\"\r\nTYPE CHARACTER\r\nSIZE 2\r\n"
         "ENDVARIABLE\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Form);
        ScratchFolder folder;
        FileWriteBytes(folder.File("in.sss"), c.Bytes);
        const ImportOutcome o = RunImport(ImportTripleS, folder.File("in.sss"), folder.File("P.kdf"));
        EXPECT_EQ(o.Result, 0);
        // Expects the single byte E9, which holds where the active code page is one like 1252 that
        // puts the character there.
        EXPECT_NE(o.Master.find("Q [Q] Caf\xE9\r\n"), std::string::npos) << o.Master;
    }
}
} // namespace

namespace {
// How the variable list reads its columns, seen in the data file written:
// "3" and "3-2" are one column at 3, "(A)" makes text of any width, more
// than 32 columns are text, and the list may begin with "/" or a name.
TEST(ImportCi3, VariableListColumns) {
    const struct {
        const char* List;
        const char* Data; // one respondent
        // Column 3 of "xx2" is read by both A and B, giving "22". In the third case T takes "ab "
        // and N takes " -5", which is written with the sign first and zero-filled to its width:
        // "-05".
        const char* Written;
    } cases[] = {
        {" A 3 B 3-2 .", "xx2", "22"},
        {"/ A 3 B 3-2 .", "xx2", "22"},
        {" T 1-3 (A) N 4-6 .", "ab  -5", "ab -05"},
        {" L 1-33 .", "123456789012345678901234567890123", "123456789012345678901234567890123"},
        {" Q 1", "7", "7"}, // the list ended by the line that opens the data
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.List);
        ScratchFolder folder;
        // The respondent's line sits in x.tab between BEGIN DATA and END DATA. With x.asc empty,
        // the bytes in P.asc can only come from here.
        std::string tab = std::string("DATA LIST\r\n") + c.List + "\r\nBEGIN DATA\r\n" + c.Data + "\r\nEND DATA.\r\n";
        FileWriteBytes(folder.File("x.tab"), tab);
        FileWriteBytes(folder.File("x.alp"), "");
        FileWriteBytes(folder.File("x.asc"), "");
        const ImportOutcome o = RunImport(ImportCi3, folder.File("x.alp"), folder.File("P.kdf"));
        EXPECT_FALSE(LoadFaulty(o)) << o.LoadTexts;
        EXPECT_EQ(FileBytes(folder.File("P.asc")), std::string(c.Written) + "\r\n") << o.Master;
    }
}
} // namespace
