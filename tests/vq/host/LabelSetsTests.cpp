// Label sets read from byte-built labels files: items, kinds, texts,
// marker counts and values, pair lists, joining, and the streams that are
// refused with their messages.
#include <cstring>
#include <string>

#include "core/FileLayer.h"
#include "vq/host/EngineFixture.h"
#include "vq/host/EngineState.h"
#include "vq/host/LabelSets.h"

namespace {
std::string Word(int value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

std::string Text(char digit, const std::string& text) {
    std::string padded = text;
    if (padded.size() % 2 != 0)
        padded += 'x'; // the pad byte is skipped whatever it holds
    return std::string{digit, '*'} + Word(static_cast<int>(text.size())) + padded;
}

std::string Real(double value) {
    return std::string(reinterpret_cast<const char*>(&value), 8);
}

// A marker block of the given words.
std::string Markers(const std::string& words) {
    return "<>" + Word(static_cast<int>(words.size() / 2)) + words;
}

std::string Pair(const char* marker, int a, int b) {
    return std::string(marker) + Word(a) + Word(b);
}

class LabelSetsTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        vq->runMode = RunModeBackground; // messages go to the line output
        std::memset(&set, 0, sizeof set);
    }
    void TearDown() override {
        FreeLabelSet(nullptr, &set);
        FileClose(&file);
        EngineTest::TearDown();
    }
    // Reads the set at 1-based position `at` of a file of the bytes.
    int Read(const std::string& bytes, int64_t at = 1) {
        FileClose(&file);
        path = scratch.File("sets.ilf");
        FileWriteBytes(path, bytes);
        FileStatus status;
        file = FileOpen(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, &status);
        PrintedLines().clear();
        return ReadLabelSetVQ(nullptr, file, "sets.ilf", at, &set);
    }
    std::string Join(int index, int* kind = nullptr, int* sequence = nullptr, int size = 256) {
        char buffer[256];
        JoinLabelSet(nullptr, &set, index, buffer, size, kind, sequence);
        return buffer;
    }
    std::string Printed() {
        std::string all;
        for (const std::string& line : PrintedLines())
            all += line + "\n";
        return all;
    }
    std::vector<int> Pairs(const LabelSetItem& item) {
        return std::vector<int>(set.pairs + item.pairStart,
                                set.pairs + item.pairStart + 2 * item.pairCount);
    }
    LabelSet set{};
    HANDLE file = INVALID_HANDLE_VALUE;
    std::string path;
};

TEST_F(LabelSetsTest, ItemsTextsKindsAndJoining) {
    // Item 1: a continued line and its last line; item 2: a heading; item 3
    // a response whose markers stand before it.  The stream starts after
    // other bytes of the file and goes on after "%E" "%C".
    std::string bytes = std::string(10, '\0') + "%H";
    bytes += Text('1', "Age of  ") + Text('2', "respondent");
    bytes += Text('3', "Heading   ");
    bytes += "%E%C";
    bytes += Markers("<A<D" + Word(2) + "<G" + Word(5) + "<V" + Real(2.5)) + Text('2', "Young");
    bytes += Text('2', "Odd");
    bytes += "%E%H";
    ASSERT_EQ(Read(bytes, 11), 0) << Printed();
    ASSERT_EQ(set.itemCount, 4);

    int kind = -1, sequence = -1;
    EXPECT_EQ(Join(0, &kind, &sequence), "Age of * respondent"); // trailing blanks gone
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(sequence, 1);
    EXPECT_EQ(Join(1, &kind, &sequence), "Heading");
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(sequence, 0);
    EXPECT_EQ(Join(2, &kind, &sequence), "Young");
    EXPECT_EQ(sequence, 2);
    EXPECT_EQ(Join(3), "Odd"); // the pad byte of an odd length was skipped

    const LabelSetItem& young = set.items[2];
    EXPECT_EQ(young.markerCounts['A' - 'A'], 1);
    EXPECT_EQ(young.markerCounts['D' - 'A'], 3); // the marker and its operand
    EXPECT_EQ(young.markerCounts['G' - 'A'], 5);
    EXPECT_EQ(young.markerCounts['V' - 'A'], 1);
    EXPECT_EQ(young.valueV, 2.5);
    EXPECT_EQ(set.items[0].markerCounts['A' - 'A'], 0);

    // Out of range, and a buffer too small for the second text.
    EXPECT_EQ(Join(-1, &kind, &sequence), "??");
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(Join(4), "??");
    EXPECT_EQ(Join(0, nullptr, nullptr, 12), "Age of");

    // A second set is appended to the first; the kind-2 numbering goes on.
    ASSERT_EQ(Read("%H" + Text('2', "More") + "%E" + Word(0)), 0);
    EXPECT_EQ(set.itemCount, 5);
    EXPECT_EQ(Join(4, &kind, &sequence), "More");
    EXPECT_EQ(sequence, 4);
}

TEST_F(LabelSetsTest, PairListsOfItemsAndOfTheSet) {
    // F pairs run on from item to item and are copied once; T pairs are
    // the item's own; K pairs belong to the set.  The last item keeps its
    // pairs.
    std::string bytes = "%H";
    bytes += Markers(Pair("F=", 1, 2) + Pair("T=", 3, 4) + Pair("K=", 9, 9)) + Text('2', "a");
    bytes += Markers(Pair("T=", 5, 6)) + Text('2', "b");
    bytes += Text('2', "c");
    bytes += Markers(Pair("F=", 7, 8) + Pair("K=", 10, 11)) + Text('2', "d");
    bytes += "%E" + Word(0);
    ASSERT_EQ(Read(bytes), 0) << Printed();
    ASSERT_EQ(set.itemCount, 4);
    EXPECT_EQ(Pairs(set.items[0]), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Pairs(set.items[1]), (std::vector<int>{5, 6}));
    EXPECT_EQ(Pairs(set.items[2]), (std::vector<int>{1, 2})); // the F copy
    EXPECT_EQ(Pairs(set.items[3]), (std::vector<int>{1, 2, 7, 8}));
    EXPECT_EQ(set.setPairCount, 2);
    EXPECT_EQ(std::vector<int>(set.pairs + set.setPairStart, set.pairs + set.setPairStart + 4),
              (std::vector<int>{9, 9, 10, 11}));

    // Beyond 199 pairs in one list the rest are read and dropped.
    std::string many;
    for (int i = 0; i < 205; ++i)
        many += Pair("T=", i, i);
    FreeLabelSet(nullptr, &set);
    ASSERT_EQ(Read("%H" + Markers(many) + Text('2', "x") + "%E" + Word(0)), 0);
    EXPECT_EQ(set.items[0].pairCount, 199);
}

TEST_F(LabelSetsTest, RefusedStreamsAndTheirMessages) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
        int items; // items kept
    };
    const Case cases[] = {
        {"no header", Text('2', "a") + "%E" + Word(0), "M00815", 0},
        {"unknown token", "%H" + Text('2', "a") + "ZZ", "M00815", 1},
        {"unknown marker", "%H" + Markers("<[") + Text('2', "a") + "%E" + Word(0), "M00815", 1},
        {"text cut short", "%H" + Text('2', "a") + "2*" + Word(30) + "short", "M00141", 2},
        {"empty file", "", "M00141", 0},
    };
    for (const Case& c : cases) {
        FreeLabelSet(nullptr, &set);
        EXPECT_EQ(Read(c.bytes), -1) << c.what;
        EXPECT_NE(Printed().find(c.message), std::string::npos) << c.what << "\n" << Printed();
        EXPECT_EQ(set.itemCount, c.items) << c.what;
    }
    // A failed read after the header also names the file with 815.
    FreeLabelSet(nullptr, &set);
    Read("%H" + Text('2', "a"));
    EXPECT_NE(Printed().find("M00815"), std::string::npos) << Printed();

    // More texts than the text area holds: 816, and the items stay.
    FreeLabelSet(nullptr, &set);
    set.textCapacity = 10; // the record's capacities are taken as they stand
    set.itemCapacity = LabelSetItemCapacity;
    set.pairCapacity = LabelSetPairCapacity;
    EXPECT_EQ(Read("%H" + Text('2', "12345") + Text('2', "67890") + "%E" + Word(0)), -1);
    EXPECT_NE(Printed().find("M00816"), std::string::npos) << Printed();
    EXPECT_EQ(Join(0), "12345");
}

TEST_F(LabelSetsTest, FreeZeroesTheRecord) {
    ASSERT_EQ(Read("%H" + Text('2', "a") + "%E" + Word(0)), 0);
    FreeLabelSet(nullptr, &set);
    const LabelSet zero{};
    EXPECT_EQ(std::memcmp(&set, &zero, sizeof set), 0);
    EXPECT_EQ(Join(0), "??");
}
} // namespace
