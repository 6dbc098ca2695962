// The CSV scanners in byte and UTF-16 form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "vq/host/EngineFixture.h"
#include "core/Messages.h"
#include "vq/host/CsvReaders.h"

// Each call carries on from the position the last one left. Inside quotes a comma is plain text
// and a doubled quote gives one quote.
TEST(CsvReaders, QuotedPartsAndBlanks) {
    const char text[] = "a,\"b,\"\"c\"\"\",  d\r\n";
    int position = 0;
    char field[20];
    EXPECT_EQ(CsvField(nullptr, text, &position, field, 20), CsvFieldEnded);
    EXPECT_STREQ(field, "a");
    EXPECT_EQ(CsvField(nullptr, text, &position, field, 20), CsvFieldEnded);
    EXPECT_STREQ(field, "b,\"c\"");
    // Nothing follows the final line end, so this is CsvTextEnded; the wide text below goes on
    // after its break and gives CsvRecordEnded.
    EXPECT_EQ(CsvField(nullptr, text, &position, field, 20), CsvTextEnded);
    EXPECT_STREQ(field, "d");

    const wchar_t wide[] = L"a\t\"b\tc\"\t  d  \r\nnext";
    position = 0;
    wchar_t value[20];
    EXPECT_EQ(CsvFieldW(nullptr, wide, L'\t', &position, value, 20), CsvFieldEnded);
    EXPECT_EQ(CsvFieldW(nullptr, wide, L'\t', &position, value, 20), CsvFieldEnded);
    EXPECT_STREQ(value, L"b\tc");
    EXPECT_EQ(CsvFieldW(nullptr, wide, L'\t', &position, value, 20), CsvRecordEnded);
    EXPECT_STREQ(value, L"d");
    EXPECT_EQ(wide[position], L'n');
}

TEST(CsvReaders, LineBreakInQuotesIsABlank) {
    const char text[] = "\"one\ntwo\",x\nsecond";
    int position = 0;
    char field[20];
    EXPECT_EQ(CsvField(nullptr, text, &position, field, 20), CsvFieldEnded);
    EXPECT_STREQ(field, "one two");
    int count = 0;
    int* offsets = nullptr;
    position = 0;
    EXPECT_EQ(CsvLineFields(nullptr, nullptr, text, &position, &count, &offsets), CsvRecordEnded);
    EXPECT_EQ(count, 2);
    ASSERT_NE(offsets, nullptr);
    EXPECT_EQ(offsets[0], 0);
    // The quotes stand at 0 and 8, the seven characters between them at 1 to 7 and the comma at 9,
    // so x is at 10.
    EXPECT_EQ(offsets[1], 10);
    EXPECT_EQ(offsets[2], -1);
    std::free(offsets);
}

TEST(CsvReaders, LongFieldIsCutAndPassedOver) {
    const char text[] = "abcdefghij,k";
    int position = 0;
    // Room for three characters and the terminator. The other letters and the comma at 10 are
    // still passed over, so position ends at 11, with or without a buffer.
    char field[4];
    EXPECT_EQ(CsvField(nullptr, text, &position, field, 4), CsvFieldEnded);
    EXPECT_STREQ(field, "abc");
    EXPECT_EQ(position, 11);
    position = 0;
    EXPECT_EQ(CsvField(nullptr, text, &position, nullptr, 0), CsvFieldEnded);
    EXPECT_EQ(position, 11);
}

TEST(CsvReaders, FileRows) {
    int columns = 0, rows = 0;
    int* offsets = nullptr;
    ASSERT_EQ(CsvFileRows(nullptr, "a,b\r\n\"c\nd\",e\r\nf,g\r\n", &columns, &rows, &offsets), 0);
    EXPECT_EQ(columns, 2);
    EXPECT_EQ(rows, 3);
    // Row 2 starts after three characters and a two-character line end. The break inside quotes
    // starts no row, so -1 follows three offsets.
    EXPECT_EQ(offsets[1], 5);
    EXPECT_EQ(offsets[3], -1);
    std::free(offsets);

    GlobalRecordsZero();
    BoxesReset();
    BoxReplyPush("1");
    // The empty line counts as row 3 and lacks the two columns of row 1.
    EXPECT_EQ(CsvFileRows(nullptr, "a,b\r\nc,d\r\n\r\n", &columns, &rows, nullptr), -1);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_EQ(BoxesShown()[0].Text.substr(0, 6), "Row 3\r");
    EXPECT_NE(BoxesShown()[0].Text.find("wrong number of columns"), std::string::npos);

    BoxesReset();
    BoxReplyPush("1");
    EXPECT_EQ(CsvFileRowsW(nullptr, L"a\tb\nc", L'\t', &columns, &rows, nullptr), -1);
    EXPECT_EQ(BoxesShown()[0].Text.substr(0, 10), "Row 2 (W)\r");
}

TEST(CsvReaders, Separator) {
    // Two tabs outnumber one comma and give 9, the tab; a tie gives 44, the comma. Tabs inside
    // quotes are not counted.
    EXPECT_EQ(CsvSeparatorW(nullptr, L"a\tb\tc,d"), 9);
    EXPECT_EQ(CsvSeparatorW(nullptr, L"a\tb,c"), 44);
    EXPECT_EQ(CsvSeparator(nullptr, "\"a\tb\tc\",d"), 44);
}
