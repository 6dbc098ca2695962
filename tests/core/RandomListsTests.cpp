/*
 * Checks the random number generator and the lists built on it against three references: the C
 * runtime's own srand and rand, a stored text fixture, and a literal walk of the placing rule. A
 * list lives in a RandomList owned by the test and is worked through GetRandomList by command:
 * build, then next or rewind, then free. RandomSeed and RandomDraw share hidden state, so the
 * order of their calls decides every number. Message boxes are recorded, which lets a test check
 * that none appeared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/RandomLists.h"
#include "support/TestSupport.h"

namespace {
// One line of random_lists.txt, made by make_number_fixtures.py from the
// drawing rules with Python's own arithmetic.
struct ListCase {
    char Kind; // 'P' permutation, 'D' single draws
    int SeedA;
    int SeedB;
    int Count;
    // Its length sets how many numbers a test asks for; Count goes into the list itself.
    std::vector<int> Numbers;
};

struct SeedCase {
    std::string Text;
    int Seed;
};

// Returns nothing because the ASSERT macros need a void function. A failed ASSERT leaves this
// function but not the calling test.
void LoadFixture(std::vector<ListCase>& lists, std::vector<SeedCase>& seeds) {
    std::ifstream in(FixturePath("core/fixtures/random_lists.txt"));
    ASSERT_TRUE(in) << "random_lists.txt";
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // Skips the kind letter and its separator, so a line needs at least two characters.
        std::istringstream fields(line.substr(2));
        if (line[0] == 'S') {
            std::string hex;
            SeedCase c;
            fields >> hex >> c.Seed;
            // Two hex digits make one byte: "4142" gives "AB". In hex, a space in the text cannot
            // split the field.
            for (size_t k = 0; k + 1 < hex.size(); k += 2)
                c.Text += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
            seeds.push_back(c);
            continue;
        }
        ListCase c{line[0], 0, 0, 0, {}};
        fields >> c.SeedA >> c.SeedB >> c.Count;
        for (int number; fields >> number;)
            c.Numbers.push_back(number);
        lists.push_back(c);
    }
    ASSERT_FALSE(lists.empty());
}

class RandomListTest : public testing::Test {
  protected:
    void SetUp() override { BoxesReset(); }
};

TEST_F(RandomListTest, GeneratorDrawsWhatTheCRuntimeDraws) {
    HMODULE runtime = LoadLibraryA("msvcrt.dll");
    ASSERT_NE(runtime, nullptr);
    // Through the generic function type, which any entry point may be cast to.
    using Entry = void (*)();
    auto srandRuntime = reinterpret_cast<void (*)(unsigned)>(
        reinterpret_cast<Entry>(GetProcAddress(runtime, "srand")));
    auto randRuntime =
        reinterpret_cast<int (*)()>(reinterpret_cast<Entry>(GetProcAddress(runtime, "rand")));
    ASSERT_NE(srandRuntime, nullptr);
    ASSERT_NE(randRuntime, nullptr);
    // The seeds include both sides of the sign bit and all bits set.
    for (unsigned seed : {0u, 1u, 2u, 12345u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xDEADBEEFu}) {
        srandRuntime(seed);
        RandomSeed(seed);
        for (int k = 0; k < 100; ++k)
            ASSERT_EQ(RandomDraw(), randRuntime()) << "seed " << seed << " draw " << k;
    }
    FreeLibrary(runtime);
}

TEST_F(RandomListTest, FixedSeedsGiveTheStoredOrders) {
    std::vector<ListCase> lists;
    std::vector<SeedCase> seeds;
    LoadFixture(lists, seeds);
    for (const ListCase& c : lists) {
        // The fifth value picks the mode: 1 for a permutation, 0 for single draws.
        RandomList list{nullptr, c.SeedA, c.SeedB, c.Count, c.Kind == 'P' ? 1 : 0, 0};
        ASSERT_EQ(GetRandomList(nullptr, RandomListBuild, &list), 0);
        std::vector<int> drawn;
        for (size_t k = 0; k < c.Numbers.size(); ++k)
            drawn.push_back(GetRandomList(nullptr, RandomListNext, &list));
        EXPECT_EQ(drawn, c.Numbers) << c.Kind << " " << c.SeedA << " " << c.SeedB << " " << c.Count;
        if (c.Kind == 'P') {
            // After n numbers the list starts again; a rewind does the same.
            EXPECT_EQ(GetRandomList(nullptr, RandomListNext, &list), c.Numbers[0]);
            EXPECT_EQ(GetRandomList(nullptr, RandomListRewind, &list), 0);
            EXPECT_EQ(GetRandomList(nullptr, RandomListNext, &list), c.Numbers[0]);
        }
        EXPECT_EQ(GetRandomList(nullptr, RandomListFree, &list), 0);
        EXPECT_EQ(list.Items, nullptr);
    }
    EXPECT_TRUE(BoxesShown().empty());
}

TEST_F(RandomListTest, EveryBuildIsAPermutation) {
    // The placing rule steps past numbers already placed; it must never run
    // past n - 1 or place a number twice, whatever the seeds.
    for (int n = 1; n <= 260; n += (n < 40 ? 1 : 17)) {
        for (int seed : {0, 3, 77, 40000, -5}) {
            RandomList list{nullptr, seed, n * 31, n, 1, 0};
            ASSERT_EQ(GetRandomList(nullptr, RandomListBuild, &list), 0);
            std::vector<int> seen(static_cast<size_t>(n), 0);
            for (int k = 0; k < n; ++k) {
                const int number = GetRandomList(nullptr, RandomListNext, &list);
                // Must come before the count below, which uses the number as an index.
                ASSERT_TRUE(number >= 0 && number < n) << n << " " << seed;
                ++seen[static_cast<size_t>(number)];
            }
            EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), n) << n << " " << seed;
            GetRandomList(nullptr, RandomListFree, &list);
        }
    }
}

// The placing rule as it reads, walked literally for every place: earlier
// places in their order, then past collisions from the start again.
std::vector<int> PlacedByTheRule(int seedA, int seedB, int n) {
    // Added as unsigned, so a negative seed wraps instead of overflowing: -5 and 31 give 26.
    const unsigned sum = static_cast<unsigned>(seedA) + static_cast<unsigned>(seedB);
    RandomSeed(sum <= 1 ? 2 : sum);
    // Two draws are thrown away; dropping one fewer would shift every place after it.
    RandomDraw();
    RandomDraw();
    std::vector<int> items;
    std::vector<char> placed(static_cast<size_t>(n) + 1, 0);
    for (int i = 0; i < n; ++i) {
        int j = RandomDraw() % (n - i);
        // With n = 3 and 1, 0 placed, the last draw is j = 0. It is below 1, then equals 0 and
        // becomes 1; that is taken, so the loop below moves it to 2.
        for (int k = 0; k < i; ++k)
            if (items[static_cast<size_t>(k)] <= j)
                ++j;
        while (placed[static_cast<size_t>(j)] != 0)
            ++j;
        placed[static_cast<size_t>(j)] = 1;
        items.push_back(j);
    }
    return items;
}

// Example of the difference: with 2, 0, 1 placed out of 5 and j = 1, the walk passes 2 while j is
// still 1, then counts 0 and 1 and stops at 3. The free number at index 1 would be 4.
TEST_F(RandomListTest, BuildGivesTheOrderOfTheRuleWalkedPlaceByPlace) {
    // Stored orders depend on the exact rule, whose result is not always the
    // j-th free number; the build must give the same numbers in the same places.
    for (int n : {1, 2, 3, 5, 8, 13, 64, 100, 257, 1000, 3001}) {
        for (int seed : {0, 1, 77, 40000, -5}) {
            // The reference leaves the generator in a used state, so the build has to seed it
            // anew.
            const std::vector<int> expected = PlacedByTheRule(seed, n * 31, n);
            RandomList list{nullptr, seed, n * 31, n, 1, 0};
            ASSERT_EQ(GetRandomList(nullptr, RandomListBuild, &list), 0);
            ASSERT_EQ(std::vector<int>(list.Items, list.Items + n), expected) << n << " " << seed;
            GetRandomList(nullptr, RandomListFree, &list);
        }
    }
}

TEST_F(RandomListTest, ADrawOnAnotherThreadLeavesTheListAlone) {
    RandomList alone{nullptr, 7, 9, 1000, 0, 0};
    GetRandomList(nullptr, RandomListBuild, &alone);
    std::vector<int> expected;
    for (int k = 0; k < 5; ++k)
        expected.push_back(GetRandomList(nullptr, RandomListNext, &alone));

    // Same seeds and range as above, so both lists must agree number for number.
    RandomList list{nullptr, 7, 9, 1000, 0, 0};
    GetRandomList(nullptr, RandomListBuild, &list);
    std::vector<int> drawn;
    drawn.push_back(GetRandomList(nullptr, RandomListNext, &list));
    // Runs between the first and second draw and is joined before the third step, so the
    // interference falls at a fixed point.
    std::thread other([] {
        RandomSeed(99);
        for (int k = 0; k < 50; ++k)
            RandomDraw();
    });
    other.join();
    for (int k = 1; k < 5; ++k)
        drawn.push_back(GetRandomList(nullptr, RandomListNext, &list));
    EXPECT_EQ(drawn, expected);
}

TEST_F(RandomListTest, ListsOfNothingGiveMinusOneWithoutDividing) {
    // A remainder by 0 would stop the program; both modes must answer -1 without a box.
    for (int count : {0, -3}) {
        for (int keep : {0, 1}) {
            RandomList list{nullptr, 5, 5, count, keep, 0};
            EXPECT_EQ(GetRandomList(nullptr, RandomListBuild, &list), 0);
            EXPECT_EQ(GetRandomList(nullptr, RandomListNext, &list), -1) << count << " " << keep;
            GetRandomList(nullptr, RandomListFree, &list);
        }
    }
    // With one item, the second and third calls already wrap round.
    RandomList one{nullptr, 5, 5, 1, 1, 0};
    GetRandomList(nullptr, RandomListBuild, &one);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(GetRandomList(nullptr, RandomListNext, &one), 0);
    GetRandomList(nullptr, RandomListFree, &one);
    EXPECT_TRUE(BoxesShown().empty());
}

TEST_F(RandomListTest, FaultsShowTheirMessages) {
    RandomList list{nullptr, 1, 2, 10, 1, 0};
    EXPECT_EQ(GetRandomList(nullptr, 7, &list), -1);
    // Without a build there is no permutation to hand out.
    EXPECT_EQ(GetRandomList(nullptr, RandomListNext, &list), -1);
    ASSERT_EQ(BoxesShown().size(), 2u);
    // A search for the text at position 0 only, so whatever follows this beginning may vary.
    EXPECT_EQ(BoxesShown()[0].Text.rfind("GetRandomList\rInternal error.", 0), 0u);
    EXPECT_EQ(BoxesShown()[1].Text.rfind("GetRandomList (b)\rOut of memory (RAM)", 0), 0u);
}

DWORD FixedTicks() {
    return 0x01020304;
}

TEST_F(RandomListTest, SeedsFromNames) {
    std::vector<ListCase> lists;
    std::vector<SeedCase> seeds;
    LoadFixture(lists, seeds);
    ASSERT_FALSE(seeds.empty());
    // The tick source outlasts the test, hence the reset at the end.
    SetTickCountSource(FixedTicks);
    for (const SeedCase& c : seeds) {
        EXPECT_EQ(StringSeed(c.Text.c_str()), c.Seed) << c.Text;
        // The time seed is the plain seed XOR the ticks: 5 would give 0x01020301.
        EXPECT_EQ(StringTimeSeed(c.Text.c_str()), c.Seed ^ 0x01020304) << c.Text;
    }
    EXPECT_EQ(StringSeed(""), 0);
    EXPECT_EQ(StringTimeSeed(""), 0x01020304);
    SetTickCountSource(nullptr);
}
} // namespace
