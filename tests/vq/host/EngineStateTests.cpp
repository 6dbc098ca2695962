// The engine state's lifetime, the brand, the project defaults and the
// SETFMT table loading.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vq/host/EngineFixture.h"
#include "vq/host/EngineHost.h"

// Checks the engine state that hangs off the global record: its values after creation, the brand
// text picked by code, what a reset restores, and the tables and cache the host makes and frees.
// The tests read it through the fixture's vq pointer or through TheGlobal. Ending the engine
// clears TheGlobal->EngineState, so a test that makes a new state must take vq again from
// TheEngine().
TEST_F(EngineTest, InitialState) {
    EXPECT_EQ(vq->logFile, INVALID_HANDLE_VALUE);
    for (HANDLE file : vq->runFile)
        EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(vq->textForm, TextUtf8);
    EXPECT_EQ(vq->listSeparator, 44);
    EXPECT_STREQ(vq->version, "25.1");
    EXPECT_STREQ(vq->helpFile, "help.chm");
    EXPECT_STREQ(vq->brandName, "TAVIR VQ 64");
    EXPECT_EQ(vq->programInstance, GetModuleHandleA(nullptr));
}

TEST_F(EngineTest, BrandByCode) {
    const struct {
        int code;
        const char* brand;
    } cases[] = {{70, "Brisel VQ 64"}, {72, "DOVAL 64"}, {73, "AmbrelVQ 64"}, {21, "TAVIR VQ 64"}};
    for (const auto& c : cases) {
        // The new code is set between the exit and the init, so the state made by EngineInit has
        // to pick its brand from it. Code 21 expects the same text as InitialState.
        EngineExit("X");
        TheGlobal->BrandCode = c.code;
        ASSERT_EQ(EngineInit(TheGlobal, ""), 0);
        EXPECT_STREQ(TheEngine()->brandName, c.brand);
    }
    // The loop replaced the state that vq pointed at, so the pointer is taken again before
    // anything else uses it.
    vq = TheEngine();
}

TEST_F(EngineTest, ExitNeedsAText) {
    // An empty text is a successful call that ends nothing; the state is still the one the fixture
    // holds.
    EXPECT_EQ(EngineExit(""), 0);
    EXPECT_EQ(TheEngine(), vq);
    EXPECT_EQ(EngineExit("X"), 0);
    EXPECT_EQ(TheGlobal->EngineState, nullptr);
    // A second exit finds no state and still returns 0, so the return value does not tell whether
    // anything was ended.
    EXPECT_EQ(EngineExit("X"), 0);
}

TEST_F(EngineTest, RunDefaultsResetTheProjectFields) {
    // Values other than the defaults go in first, so the blanks and zeros expected below can only
    // come from RunDefaults.
    std::memset(TheGlobal->ProjectSwitches, 'Z', sizeof TheGlobal->ProjectSwitches);
    TheGlobal->SerialStart = 9;
    TheGlobal->CardTypes[5] = 2;
    RunDefaults();
    // The three letter tables, A to Z, as a hosting program gets them; the
    // engine's own table gives "P" no statement of its own (the project
    // defaults give it 109).
    const std::vector<short> control = {215, 0, 205, 211, 0,   208, 203, 0,   212, 202, 0, 0, 0,
                                        0,   207, 210, 201, 206, 204, 209, 213, 214, 0, 0, 216, 0};
    const std::vector<short> kLines = {313, 301, 0, 308, 312, 310, 0,   306, 0, 0,   0, 304, 314,
                                       302, 311, 0, 0,   0,   0,   303, 0,   305, 309, 0, 307, 0};
    const std::vector<short> lineStart = {-1, 102, 1, 101, 106, 5, 6,   0,   -1, 0, 7,   104, 0,
                                          0,  108, 0, 4,   105, 2, 103, 0,   8,  0, 3, 107, 99};
    // Each table has one entry per letter, A at index 0: P is index 15, which reads 210 here and 0
    // in the other two tables.
    EXPECT_EQ(std::vector<short>(TheGlobal->ControlLineCodes, TheGlobal->ControlLineCodes + 26),
              control);
    EXPECT_EQ(std::vector<short>(TheGlobal->KLineCodes, TheGlobal->KLineCodes + 26), kLines);
    EXPECT_EQ(std::vector<short>(TheGlobal->LineStartCodes, TheGlobal->LineStartCodes + 26),
              lineStart);
    EXPECT_STREQ(TheGlobal->CodeOrder, "1234567890");
    EXPECT_EQ(TheGlobal->Page.ReportWidth, 120);
    EXPECT_EQ(TheGlobal->SerialStart, 0);
    EXPECT_EQ(TheGlobal->CardTypes[5], 0);
    EXPECT_EQ(std::string(TheGlobal->ProjectSwitches, 20), std::string(20, ' '));
}

// The SETFMT rows come from the string tables: kinds, keys, phases and
// defaults as the rows give them, nothing logged.
TEST_F(EngineTest, FormatDefaultsComeFromTheSettingsTable) {
    OpenLog(RunModeBatch);
    EngineFormatDefaults();
    // Compares exactly three characters of each key, so it does not depend on a terminator in the
    // table; -1 means the key has no row.
    auto row = [](const char* key) {
        for (int i = 0; i < SetfmtCount; ++i)
            if (std::string(TheGlobal->SetfmtKeys[i], 3) == key)
                return i;
        return -1;
    };
    struct Case {
        const char* Key;
        short Kind;
        short Value;
    } cases[] = {{"AID", 3, 1}, {"ANC", 1, 0}, {"CDH", 2, '\\'}, {"EMU", 1, 10000},
                 {"IFF", 1, -12345}, {"LPP", 1, 57}, {"SLA", 1, 95}, {"SLB", 1, 99}};
    for (const Case& c : cases) {
        const int i = row(c.Key);
        // Stops the test before -1 could be used as an index into the tables below.
        ASSERT_GE(i, 0) << c.Key;
        EXPECT_EQ(TheGlobal->SetfmtKinds[i], c.Kind) << c.Key;
        EXPECT_EQ(TheGlobal->SetfmtValues[i], c.Value) << c.Key;
    }
    EXPECT_EQ(row("JUX"), -1); // not in use
    // The row can be used as an index unchecked because the loop above has already asserted that
    // LPP exists.
    EXPECT_EQ(std::string(TheGlobal->SetfmtPhases[row("LPP")], 3), " EP");
    // The three bytes are the UTF-8 byte order mark, so the log was opened but no line was written
    // to it.
    EXPECT_EQ(CloseLog(), "\xEF\xBB\xBF");
}

TEST_F(EngineTest, HostInitTablesByCodeText) {
    HostInitTables("CXYZ");
    EXPECT_NE(TheGlobal->WorkFiles.CacheAddress, nullptr);
    // The five-character text leaves the cache in place, while the seven-character one below
    // releases it.
    HostFreePages("short");
    EXPECT_NE(TheGlobal->WorkFiles.CacheAddress, nullptr);
    HostFreePages("1234567");
    EXPECT_EQ(TheGlobal->WorkFiles.CacheAddress, nullptr);
    // Makes the cache again after it was freed, with a different text starting with C.
    HostInitTables("CAB");
    EXPECT_NE(TheGlobal->WorkFiles.CacheAddress, nullptr);
    flfree(TheGlobal);
}
