#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "core/Messages.h"
#include "core/WindowSystem.h"

namespace {

// The program's own strings read without the window system are the strings
// LoadStringA gives, in every room from one byte up, including ids that
// have no string and ids in blocks that do not exist.
TEST(WindowSystem, ResourceTextsAreTheWindowSystemsTexts) {
    HINSTANCE module = GetModuleHandleA(nullptr);
    const unsigned bases[] = {UserMessageBase,
                              ListingTextBase,
                              EngineMessageBase,
                              VqErrorBase,
                              53000,
                              SetfmtTextBase,
                              1,
                              65000};
    const int rooms[] = {1, 2, 7, 64, 257, 4096};
    int found = 0;
    for (unsigned base : bases)
        for (unsigned id = base; id < base + 600; ++id)
            for (int room : rooms) {
                std::string expected(static_cast<size_t>(room) + 1, '#');
                std::string actual = expected;
                const int e = LoadStringA(module, id, expected.data(), room);
                const int a = LoadResourceText(module, id, actual.data(), room);
                ASSERT_EQ(a, e) << "id " << id << " room " << room;
                ASSERT_STREQ(actual.c_str(), expected.c_str()) << "id " << id << " room " << room;
                found += e > 0;
            }
    EXPECT_GT(found, 1000); // the ranges hold strings
}

// The case folding the statement readers build their tables from, byte by
// byte and over one buffer of every byte.
TEST(WindowSystem, CodePageCaseAndLettersAreTheWindowSystems) {
    char all[256];
    char allExpected[256];
    for (int c = 0; c < 256; ++c) {
        char one[2] = {static_cast<char>(c), 0};
        char mine[2] = {static_cast<char>(c), 0};
        CharUpperBuffA(one, 1);
        UpperInCodePage(mine, 1);
        EXPECT_EQ(mine[0], one[0]) << "byte " << c;
        EXPECT_EQ(AlphaInCodePage(static_cast<unsigned char>(c)),
                  IsCharAlphaA(static_cast<char>(c)) != 0)
            << "byte " << c;
        all[c] = allExpected[c] = static_cast<char>(c);
    }
    CharUpperBuffA(allExpected + 1, 255);
    UpperInCodePage(all + 1, 255);
    EXPECT_EQ(std::string(all, 256), std::string(allExpected, 256));
}

} // namespace
