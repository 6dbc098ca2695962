// Headers of the compiled code and labels files and the records of the
// labels file.
#include <cstring>

#include "vq/compiler/CompilerFixture.h"
#include "vq/host/WorkFileStore.h"

TEST(VersionFieldTest, TheYearIsAddedUnlessGiven) {
    struct Case {
        const char* version;
        char filler;
        const char* field;
    } cases[] = {
        {"25.1", '.', "2025.1.."},
        {"2025.1", '.', "2025.1.."},
        {"25.1", 0, "2025.1\0"},
    };
    for (const Case& k : cases) {
        char field[8];
        VersionField(k.version, k.filler, field);
        EXPECT_EQ(std::memcmp(field, k.field, 8), 0) << k.version;
    }
}

TEST_F(CompilerTest, TheCodeFileHeaderIsBuiltWithStatusThree) {
    BuildCodeFileHeader(c, "25.1", "Survey");
    const unsigned char* h = c->icfHeader;
    EXPECT_EQ(std::memcmp(h, "TAV.....CODE....2025.1..0256....", 32), 0);
    EXPECT_EQ(std::memcmp(h + 144, "Survey  ", 8), 0);
    EXPECT_EQ(h[223], ' ');
    EXPECT_EQ(h[256], 3);
    EXPECT_EQ(h[276], 4);
}

TEST_F(CompilerTest, LabelRecordsHaveTheirWords) {
    const std::string start = LabelBytes();
    ASSERT_EQ(start.size(), 2048u);
    EXPECT_EQ(start.substr(0, 16), "TAV.....LABELS..");
    EXPECT_EQ(start.substr(32, 96), std::string(96, ' '));
    EXPECT_EQ(start[256], 3);

    WriteLabelText("ABCDE", 5, 2); // kind, length and three words
    WriteLabelText("", 0, 1);      // no text bytes
    int position = 0;
    WriteLabelRecord(7, nullptr, &position);
    EXPECT_EQ(position, 2049 + 10 + 4);
    WriteLabelRecord(2, nullptr, nullptr);
    WriteLabelRecord(9, nullptr, nullptr);
    EXPECT_EQ(PrintedWith(">>P 363 Faulty call to subroutine KATEXT"), 1);
    const std::string bytes = LabelBytes();
    EXPECT_EQ(bytes.substr(2048), std::string("2*\x05\x00" "ABCDE " "1*\x00\x00" "%H" "%E", 18));
}

TEST_F(CompilerTest, ClosingTheLabelsFileWritesItsEndRecordAndPositions) {
    WriteLabelText("AB", 2, 3);
    c->compileSeverity = 1;
    c->specialsRecord = 2049;
    CloseLabelsFile();
    const std::string bytes = LabelBytes();
    ASSERT_EQ(bytes.size(), 2048u + 6 + 10);
    EXPECT_EQ(bytes[256], 1);
    // -5 and a copy of the header's bytes 2 to 9.
    EXPECT_EQ(bytes.substr(2054), std::string("\xFB\xFF" "V.....LA", 10));
    int32_t last = 0, specials = 0;
    std::memcpy(&last, bytes.data() + 260, 4);
    std::memcpy(&specials, bytes.data() + 276, 4);
    EXPECT_EQ(last, 2049 + 6 + 8);
    EXPECT_EQ(specials, 2049);
}

TEST_F(CompilerTest, SpecialTextsAreNamedAndWrittenAsTextSets) {
    ASSERT_EQ(LoadSpecialTexts(), 0);
    EXPECT_STREQ(c->specialNames[0], "PTR");
    EXPECT_STREQ(c->specialNames[19], "JH ");
    EXPECT_STREQ(c->specialNames[49], "UND");
    const std::string bytes = LabelBytes();
    // The first set: header, the item "Total" and the end.
    EXPECT_EQ(bytes.substr(2048, 14), std::string("%H" "2*\x05\x00" "Total " "%E", 14));
    EXPECT_EQ(c->specialPositions[0], 2049);
    EXPECT_EQ(c->specialPositions[1], 2049 + 14);
    // An empty text is an item of length 0.
    const size_t jh = static_cast<size_t>(c->specialPositions[19] - 1);
    EXPECT_EQ(bytes.substr(jh, 8), std::string("%H" "2*\0\0" "%E", 8));
    // The positions record: "%D", 100 and the 50 positions.
    const size_t d = static_cast<size_t>(c->specialsRecord - 1);
    ASSERT_EQ(bytes.size(), d + 4 + 200);
    EXPECT_EQ(bytes.substr(d, 4), std::string("%D\x64\x00", 4));
    int32_t first = 0;
    std::memcpy(&first, bytes.data() + d + 4, 4);
    EXPECT_EQ(first, 2049);

    // Texts taken over from an earlier run: names only, nothing written.
    const int before = c->ilfPosition;
    c->run.idfCount = 1;
    ASSERT_EQ(LoadSpecialTexts(), 0);
    EXPECT_EQ(c->ilfPosition, before);
}
