// The serial, gap and record listings and the answer lists of the
// interviewing dialogs.
#include <gtest/gtest.h>

#include <vector>

#include "core/GlobalRecord.h"
#include "dataentry/RecordListings.h"
#include "dataentry/SerialIndex.h"
#include "dataentry/EngineFixture.h"
#include "dataentry/EntryKeys.h"
#include "resources/Zrpa.h"

namespace {
// Checks the text that the listing functions make from a serial index and from a record's answers.
// The fixture builds this small project anew for each test and gives the record serial 7. The
// index tests then write serials through a builder and read them back as elements for the gap and
// byte listings, while the answer tests store replies in the record and compare the resulting
// lines. Two tests also fill real list boxes and read the text back from the control.
const std::string ListingMaster =
    Question("Q1", "T S\nL 10L0\nR Corner shop\nR Supermarket\nR Market\n") +
    Question("Q2", "T M\nL 11L1R3\nR Bread\nR Milk\nR Eggs\n") +
    Question("VISITS", "T I\nL 20L2\n") + Question("NAME", "T C\nL 30L10\n") +
    Question("TELNUM1", "T C\nL 40L12\n") +
    Question("ZZZSR0", "T S\nL 60L0\nR Answered\nR No reply\nR Busy line now\n") +
    Question("ZZZSEQ", "T I\nL 61L4\n") + Question("SAY", "T V\n");

class RecordListingsTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        Build(ListingMaster);
        // This serial appears in the heading of the record listing, "Serial number 7".
        record->CurrentRecord.Serial = 7;
        // The mode decides which system entries are listed: in input mode ZZZSEQ stays out even
        // when it has an answer.
        record->Mode = ModeInput;
    }
    // Records are laid end to end in argument order, not serial order, each taking 102 bytes with
    // an inclusive end. {3, 1} puts serial 3 at 0 to 101 and serial 1 at 102 to 203.
    void SerialsIndexed(std::initializer_list<int64_t> serials) {
        SerialIndexBuilder builder;
        int32_t start = 0;
        for (int64_t serial : serials) {
            SerialElement element{};
            element.Serial = serial;
            element.Start = start;
            element.End = start + 101;
            start += 102;
            builder.Add(element);
        }
        ASSERT_EQ(builder.Finish(nullptr, record, nullptr), 0);
    }
    // The records on file as the window lists them when the index is all
    // there is to go by (no scan installed).
    std::vector<SerialElement> OnFile() {
        std::vector<SerialElement> onFile;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and so can't be used
        // in a function that returns the list.
        EXPECT_EQ(RecordsOnFile(nullptr, record, &onFile), 0);
        return onFile;
    }
};

// A gap of one serial is worded without "through": {1, 3} gives "Missing serial 2", {1, 2, 5, 6,
// 9} gives "3 through 4". A lone serial still prints lowest and highest, with an empty gap section
// between; an empty index prints the count alone.
TEST_F(RecordListingsTest, GapListingsUseTheOneAndTheManySerialForms) {
    struct Case {
        std::initializer_list<int64_t> Serials;
        const char* Expected;
    } cases[] = {
        {{1, 2, 5, 6, 9},
         "Records on file 5\r\n\r\nLowest serial 1\r\n\r\nMissing serial 3 through 4\r\n"
         "Missing serial 7 through 8\r\n\r\nHighest serial 9"},
        {{1, 3}, "Records on file 2\r\n\r\nLowest serial 1\r\n\r\nMissing serial 2\r\n\r\n"
                 "Highest serial 3"},
        {{4}, "Records on file 1\r\n\r\nLowest serial 4\r\n\r\n\r\nHighest serial 4"},
        {{}, "Records on file 0\r\n\r\n"},
    };
    for (const Case& c : cases) {
        // The cases share one record, so each new index has to replace the last one: the counts go
        // 5, 2, 1, 0.
        SerialsIndexed(c.Serials);
        EXPECT_EQ(SerialGapsListing(OnFile()), c.Expected);
    }
}

// Serial 3 is added first, so the expected order shows that lines are sorted by serial while the
// byte positions stay those of the file.
TEST_F(RecordListingsTest, SerialIndexListingGivesEachRecordsBytes) {
    SerialsIndexed({3, 1});
    EXPECT_EQ(SerialIndexListing(OnFile()), "Records on file 2\r\n\r\n"
                                            "Serial 1 at bytes 102 to 203\r\n"
                                            "Serial 3 at bytes 0 to 101\r\n");
}

TEST_F(RecordListingsTest, RecordListingPadsNamesAndListsEachCodeOnItsLine) {
    EXPECT_EQ(RecordListingText(nullptr, record),
              "\r\nSerial number 7\r\n{no data for this serial}\r\n");

    // Codes count from 1, so 2 is Supermarket. Names are padded to 9 characters and codes to 5,
    // which puts response texts and plain values alike at offset 14.
    Code("Q1", 2);
    Codes("Q2", {1, 3});
    Whole("VISITS", 12);
    Text("NAME", "Ann");
    Code("ZZZSR0", 1);
    Whole("ZZZSEQ", 99);
    EXPECT_EQ(RecordListingText(nullptr, record), "\r\nSerial number 7\r\n"
                                                  "Q1       2    Supermarket\r\n"
                                                  "Q2       1    Bread\r\n"
                                                  "         3    Eggs\r\n"
                                                  "VISITS        12\r\n"
                                                  "NAME          Ann\r\n"
                                                  "ZZZSR0   1    Answered\r\n");
    // View mode lists every system entry.
    record->Mode = ModeView;
    // The answers are unchanged since the listing above; only the mode brings ZZZSEQ in.
    EXPECT_NE(RecordListingText(nullptr, record).find("ZZZSEQ        99\r\n"), std::string::npos);
}

// Telephone numbers never reach a listing or the dialogs while the
// project hides them.
TEST_F(RecordListingsTest, HiddenTelephoneNumbersAreMasked) {
    Text("TELNUM1", "0123 456");
    TheState->Control.HiddenNumbers = 1;
    EXPECT_NE(RecordListingText(nullptr, record).find("TELNUM1       NOT SHOWN\r\n"),
              std::string::npos);
    int selected = -1;
    const auto lines = RetrievedSerialLines(nullptr, record, &selected);
    // ASSERT stops the test here, as lines[0] must not be read from an empty vector.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], L"TELNUM1 \tNOT SHOWN");
    EXPECT_EQ(selected, 0);
    TheState->Control.HiddenNumbers = 0;
    // With both switches off the number shows, so the masking that follows comes from the sample's
    // switch alone.
    EXPECT_EQ(RetrievedSerialLines(nullptr, record, &selected)[0], L"TELNUM1 \t0123 456");
    // A sample that hides its numbers hides them in the dialogs and the
    // listings too.
    record->SampleHideNumbers = 1;
    EXPECT_EQ(RetrievedSerialLines(nullptr, record, &selected)[0], L"TELNUM1 \tNOT SHOWN");
    EXPECT_NE(RecordListingText(nullptr, record).find("TELNUM1       NOT SHOWN\r\n"),
              std::string::npos);
    record->SampleHideNumbers = 0;
}

// Regression: verbatim answers went through the code page, so a Polish or
// Cyrillic answer showed as "?" in the dialogs' answer lists.
TEST_F(RecordListingsTest, RetrievedSerialLinesShowVerbatimsAsKeyed) {
    // The text mixes Polish and Cyrillic letters, which no single-byte Windows code page holds
    // together, so any detour through one would lose characters.
    const std::wstring said = L"Dzi\u0119kuj\u0119, \u0441\u043f\u0430\u0441\u0438\u0431\u043e";
    StoreVerbatimText(nullptr, record, &E("SAY"), said.c_str());
    int selected = -1;
    EXPECT_EQ(RetrievedSerialLines(nullptr, record, &selected),
              std::vector<std::wstring>{L"SAY \t" + said});

    HWND owner = TestWindowCreate();
    // The list box needs this control ID because ShowRetrievedSerialInfo is handed only the owner
    // window.
    HWND list = CreateWindowA("LISTBOX", "", WS_CHILD | LBS_USETABSTOPS, 0, 0, 100, 100, owner,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDD_RETRIEVEDLIST)),
                              nullptr, nullptr);
    ShowRetrievedSerialInfo(owner, record);
    wchar_t shown[200] = L"";
    // Read with the wide call; the ANSI one would convert the text to the code page and spoil the
    // comparison.
    SendMessageW(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(shown));
    EXPECT_EQ(std::wstring(shown), L"SAY \t" + said);
    DestroyWindow(owner);
}

// ZZZSR0 is left out here even though the record listing shows it in the same mode. A further code
// of a multiple answer gets a line of its own, with dots in place of the name.
TEST_F(RecordListingsTest, RetrievedSerialLinesLeaveOutSystemEntries) {
    int selected = -1;
    EXPECT_EQ(RetrievedSerialLines(nullptr, record, &selected),
              std::vector<std::wstring>{L"{no data so far for this serial}"});
    Code("Q1", 3);
    Codes("Q2", {2, 3});
    Code("ZZZSR0", 2);
    Text("TELNUM1", "555");
    EXPECT_EQ(RetrievedSerialLines(nullptr, record, &selected),
              (std::vector<std::wstring>{L"Q1 \tMarket", L"Q2 \tMilk", L"..... \tEggs",
                                         L"TELNUM1 \t555"}));
    // The selection is the zero-based index of the last line, here TELNUM1, the fourth.
    EXPECT_EQ(selected, 3);
}

TEST_F(RecordListingsTest, ResponseListsAndCallResultTexts) {
    HWND owner = TestWindowCreate();
    HWND list = CreateWindowA("LISTBOX", "", WS_CHILD, 0, 0, 100, 100, owner, nullptr, nullptr,
                              nullptr);
    // Q1 has three responses; with 1 passed, the list starts at the second, Supermarket, and 2 is
    // returned.
    EXPECT_EQ(FillResponseList(owner, record, Index("Q1"), 1, list), 2);
    char text[64] = "";
    SendMessageA(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, "Supermarket");
    // An index with no question behind it must also clear what the previous call put in the list.
    EXPECT_EQ(FillResponseList(owner, record, 999, 0, list), 0);
    EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 0);
    DestroyWindow(owner);

    char result[31];
    // The code picks a ZZZSR0 response counting from 1, and the record needs no answer to it.
    // Codes 0 and 4 fall outside the three responses, return 0 and leave an empty text instead of
    // the earlier "Busy line now".
    EXPECT_EQ(CallResultText(nullptr, record, 3, result), 1);
    EXPECT_STREQ(result, "Busy line now");
    EXPECT_EQ(CallResultText(nullptr, record, 0, result), 0);
    EXPECT_EQ(CallResultText(nullptr, record, 4, result), 0);
    EXPECT_STREQ(result, "");
}
} // namespace
