// The project listings written into view files: settings, entry summary in
// both modes, entry detail and the data location listing, compared line by
// line with the text a user reads.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "project/EntryDirectory.h"
#include "project/MasterText.h"
#include "project/MasterTextProject.h"
#include "project/MemoryBlock.h"
#include "support/TestSupport.h"
#include "view/DataLocationList.h"
#include "view/Listings.h"
#include "view/ViewFiles.h"
#include "view/ViewTestSupport.h"

namespace {
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// A card project: job, serial and card columns on cards 1 and 3 (optional),
// a punched question sharing a column with another, a clash with the serial
// number, a grid of two grid questions, entries out of questionnaire order,
// a location beyond the card and a multi-coded field.
constexpr const char* CardProject = R"(C Q [CARDS] Card survey
C J [J42] Card job title
C G 6L2
C S 1L4
C C 79L2
C R 1
C R 3 O
C O 1234567890XV
C U DL     B   M   W    
S X F A footnote
S P W 78
S P L 62
S P C 1
S P S 120
S P R 46
S P G 5
S P N 0
Q B
Q [Q1] First punched question
T S
L 110L0
R Yes
L 110/1
R No
L 110/2
Q E
Q B
Q [Q2] Second punched question
T S
L 110L0
R Maybe
L 110/2
R Never
L 110/3
Q E
Q B
Q [CLASH] Field on the serial number
T I
L 104L2
Q E
Q B
Q [LATE] A question placed after the next one
T I
L 130L2
Q E
Q B
Q [EARLY] A question placed before the last one
T I
L 120L3
Q E
Q B
Q [SAY] Text for the interviewer
T T
Q E
V B
V [WT] Weight
T W
L 0L8
V E
G B [BRANDS] Brands grid
T V
G Q
Q [BQ1] Awareness
T S
L 140L0
E Alpha
E Beta
Q [BQ2] Use
T S
L 150L1
E Gamma
E Delta
E Epsilon
G R
R Aware
L +0/1
R Not aware
L +0/4
R Refused
T U
G E
Q B
Q [FAR] Beyond the card
T I
L 198L4
Q E
)";

class ListingsTest : public testing::Test {
  protected:
    void SetUp() override {
        TestEditionCode = 31;
        GlobalRecordsZero();
        std::strcpy(TheGlobal->ShortVersion, "25.1");
        std::strcpy(TheGlobal->FullVersion, "25.1h");
        ProjectDefaultsSet(TheGlobal);
        BoxesReset();
        owner = TestWindowCreate();
        TheGlobal->hwndMain = owner;
        TheGlobal->hInstance = GetModuleHandleA(nullptr);
        lstrcpynA(TheGlobal->ProjectFolder, folder.Path().c_str(), PathBufferSize);
        std::strcpy(TheGlobal->ProgramFolder, "C:\\Tavir");
    }
    void TearDown() override {
        DestroyWindow(owner);
        MessagesPump();
        TheGlobal->hwndMain = nullptr;
    }
    void Load(const std::string& text) {
        GlobalRecordsZero();
        std::strcpy(TheGlobal->ShortVersion, "25.1");
        std::strcpy(TheGlobal->FullVersion, "25.1h");
        ProjectDefaultsSet(TheGlobal);
        TheGlobal->hwndMain = owner;
        TheGlobal->hInstance = GetModuleHandleA(nullptr);
        std::strcpy(TheGlobal->ProgramFolder, "C:\\Tavir");
        const std::string crlf = Crlf(text);
        MFTAllocate(static_cast<int>(crlf.size()));
        {
            BlockLock<char> data(MFTHandle());
            std::memcpy(data.Get(), crlf.data(), crlf.size());
        }
        ASSERT_EQ(MasterTextRead(nullptr), 0);
        std::strcpy(TheState->QuestionnaireName, "CARDS");
        lstrcpynA(TheGlobal->ProjectFolder, folder.Path().c_str(), PathBufferSize);
    }
    // The listing the call wrote; its view window is closed.
    template <typename Call> std::vector<std::string> Listing(Call call) {
        call();
        const std::string path = ViewReportPath();
        const std::string text = FileBytes(path);
        MessagesPump();
        const size_t slash = path.rfind('\\');
        if (HWND frame = ViewFrameFind(path.substr(slash + 1)))
            ViewCloseForTest(frame, 1001);
        DeleteFileA(path.c_str());
        return Lines(text);
    }
    ScratchFolder folder;
    HWND owner = nullptr;
};

void ExpectLines(const std::vector<std::string>& got, const std::vector<std::string>& want,
                 const std::string& name) {
    const size_t n = std::max(got.size(), want.size());
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(i < got.size() ? got[i] : "<none>", i < want.size() ? want[i] : "<none>")
            << name << " line " << i + 1;
}

// The scratch project folder reads "<project>" in the expected texts.
std::vector<std::string> Expected(const std::string& name, const std::string& projectFolder) {
    std::string text = FileBytes(FixturePath("view\\fixtures\\listing-" + name + ".txt"));
    for (size_t at; (at = text.find("<project>")) != std::string::npos;)
        text.replace(at, 9, projectFolder);
    return Lines(text);
}

// Every listing of two projects: the demonstration project (one long record,
// locations hidden while no data exists) and a card project with clashes,
// faulty and out-of-order locations, a punched grid and optional cards.
TEST_F(ListingsTest, ListingsOfTheDemonstrationAndACardProject) {
    // The demonstration job as it was before data files existed for it.
    std::string demo = FileBytes(FixturePath("..\\demo\\Demo.kdf"));
    if (const size_t at = demo.find("\r\nC U D"); at != std::string::npos)
        demo[at + 6] = ' ';
    struct Project {
        std::string Prefix, Name, Text;
    } projects[] = {
        {"demo", "DEMO", demo},
        {"cards", "CARDS", CardProject},
    };
    for (const Project& project : projects) {
        Load(project.Text);
        std::strcpy(TheState->QuestionnaireName, project.Name.c_str());
        BoxesReset();
        const std::string root = folder.Path();
        ExpectLines(Listing([] { ViewProjectSettings(TheGlobal); }),
                    Expected(project.Prefix + "-settings", root), project.Prefix + " settings");
        ExpectLines(Listing([&] { ViewEntriesSummary(owner, 0); }),
                    Expected(project.Prefix + "-summary", root), project.Prefix + " summary");
        ExpectLines(Listing([&] { ViewEntriesSummary(owner, 1); }),
                    Expected(project.Prefix + "-summary-locations", root),
                    project.Prefix + " summary of locations");
        ExpectLines(Listing([&] { ViewEntriesDetail(-1, nullptr); }),
                    Expected(project.Prefix + "-detail", root), project.Prefix + " detail");
        ExpectLines(Listing([&] { ViewDataLocations(owner); }),
                    Expected(project.Prefix + "-locations", root), project.Prefix + " locations");
    }
    // Card 2 is not acceptable: the user is asked whether to add it, and the
    // unanswered question leaves its locations faulty.
    ASSERT_FALSE(BoxesShown().empty());
    for (const RecordedBox& box : BoxesShown())
        EXPECT_NE(box.Text.find("optional card"), std::string::npos) << box.Text;
}

TEST_F(ListingsTest, DetailOfASelectionAndOfOneEntry) {
    Load(CardProject);
    const std::vector<std::string> all = Listing([] { ViewEntriesDetail(-1, nullptr); });
    const int picked[] = {2, 0};
    const EntrySelection selection{2, picked};
    const std::vector<std::string> chosen = Listing([&] { ViewEntriesDetail(-2, &selection); });
    // CLASH (entry 2), an empty line, then Q1 (entry 0).
    ASSERT_GE(chosen.size(), 7u);
    EXPECT_EQ(chosen[0], "Question name: CLASH");
    EXPECT_EQ(chosen[5], "");
    EXPECT_EQ(chosen[6], "Question name: Q1");
    EXPECT_EQ(chosen[chosen.size() - 1], all[9]); // Q1's last line
    const std::vector<std::string> one = Listing([] { ViewEntriesDetail(2, nullptr); });
    EXPECT_EQ(one, std::vector<std::string>(chosen.begin(), chosen.begin() + 5));
}

TEST_F(ListingsTest, TypeCodes) {
    struct Case {
        int Kind, ValueType, Responses, Width;
        const char* Code;
    } cases[] = {
        {KindQuestion, TypeSingle, 5, 0, "Q S 5"},
        {KindVariable, TypeInteger, 0, 3, "V I "},
        {KindFilter, 0, 0, 0, "F"},
        {KindQuestion, TypeText, 0, 20, "Q C 20"},
        {KindGrid, TypeMulti, 3, 1, "G M 3"},
        {KindQuestion, TypeVerbatim, 0, 0, "Q V "},
        {KindMarker, 0, 0, 0, "P"},
        {9, 0, 0, 0, "?"},
        {KindQuestion, 12, 0, 4, "Q ? "},
    };
    for (const Case& c : cases) {
        char code[32];
        EntryTypeCode(c.Kind, c.ValueType, c.Responses, c.Width, code, sizeof code);
        EXPECT_STREQ(code, c.Code);
    }
}

// Punch codes of one column merge per entry; entries clash when they share
// a row or when either uses the whole column.
TEST_F(ListingsTest, LocationRecordsMergeAndClash) {
    LocationTable table;
    ASSERT_TRUE(LocationTableReserve(&table));
    auto punch = [&](const char* name, int entry, int row) {
        LocationRecord r{};
        r.Location = 10;
        r.EntryIndex = entry;
        r.Rows[row - 1] = 1;
        lstrcpynA(r.Name, name, LocationNameSize);
        return ViewDataLocationsAdd(owner, &table, r);
    };
    EXPECT_EQ(punch("A", 0, 1), 0);
    EXPECT_EQ(punch("a", 0, 3), 0); // same entry, any case: merged
    EXPECT_EQ(punch("B", 1, 2), 0);
    EXPECT_EQ(table.Count, 2);
    std::vector<std::string> seen;
    LocationTableWalk(table, [&](const LocationRecord& r) {
        seen.push_back(std::string(r.Name) + (r.Duplicate ? "*" : "") + std::to_string(r.Rows[0]) +
                       std::to_string(r.Rows[1]) + std::to_string(r.Rows[2]));
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"A101", "B010"}));
    EXPECT_EQ(punch("C", 2, 2), 0); // row 2 again: C and B clash
    EXPECT_EQ(ViewDataLocationsAddRange(owner, &table, 3, "W", 9, 3), 0);
    seen.clear();
    LocationTableWalk(table, [&](const LocationRecord& r) {
        seen.push_back(std::to_string(r.Location) + r.Name + (r.Duplicate ? "*" : ""));
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"9W", "10A*", "10B*", "10C*", "10W*", "11W"}));
    EXPECT_TRUE(LocationTableRelease(&table));
}

// The table holds at most 350,000 records; the next one is refused with
// message 102 and nothing moves.
TEST_F(ListingsTest, TheTableRefusesRecordsBeyondItsLimit) {
    LocationTable table;
    ASSERT_TRUE(LocationTableReserve(&table));
    EXPECT_EQ(ViewDataLocationsAddRange(owner, &table, 0, "BIG", 1, LocationRecordMax), 0);
    EXPECT_EQ(table.Count, LocationRecordMax);
    BoxesReset();
    // Merging into a record of the same name needs no room; a new record does.
    EXPECT_EQ(ViewDataLocationsAddRange(owner, &table, 0, "big", 7, 1), 0);
    EXPECT_TRUE(BoxesShown().empty());
    EXPECT_EQ(ViewDataLocationsAddRange(owner, &table, 1, "MORE", 5, 2), -1);
    EXPECT_EQ(table.Count, LocationRecordMax);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text.rfind("ViewDataLocationsAdd\r", 0), 0u) << BoxesShown()[0].Text;
    EXPECT_TRUE(LocationTableRelease(&table));
}
} // namespace
