// The tables page store: the slot plan, the order in which changed pages
// reach the file, cells that run over a page's end, and random cell
// accesses against a plain model of the table area, with the file's bytes
// compared at the end.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/FileLayer.h"
#include "support/TestSupport.h"
#include "vq/exec/ExecRecord.h"
#include "vq/exec/TablesStore.h"

namespace {
class PageStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FileStatus status;
        file = FileOpen(scratch.File("tables.itf").c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE,
                        CREATE_ALWAYS, &status);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
    }
    void TearDown() override { FileClose(&file); }

    // A file holding the header and pages 0 .. pages - 1, page p filled
    // with the byte p + 1.
    void Pages(int pages) {
        std::vector<unsigned char> bytes(ItfHeaderBytes, 0);
        for (int p = 0; p < pages; ++p)
            bytes.insert(bytes.end(), ItfPageBytes, static_cast<unsigned char>(p + 1));
        ASSERT_TRUE(FileWriteAt(file, 0, bytes.data(), static_cast<DWORD>(bytes.size())).Ok());
        top = pages - 1;
    }

    ScratchFolder scratch;
    HANDLE file = INVALID_HANDLE_VALUE;
    int32_t top = -1;
    TablesPageStore store;
};

TEST(PageStorePlan, SlotsFollowTheTableArea) {
    const struct {
        int32_t blocks, slots;
    } cases[] = {{1, 200}, {100, 200}, {1601, 204}, {100000, 2000}, {16000, 2000}};
    for (const auto& c : cases)
        EXPECT_EQ(PageStoreSlots(c.blocks), c.slots) << c.blocks << " blocks";
}

TEST_F(PageStoreTest, AnEvictedPageReachesTheFileInPageOrder) {
    Pages(4);
    std::vector<int32_t> log;
    ASSERT_EQ(PageStoreOpen(&store, &file, 100, &top), 0);
    store.writeLog = &log;
    auto touch = [&](int32_t page) {
        unsigned char* at = PageStoreWord(&store, page * ItfPageWords + 1, true);
        ASSERT_NE(at, nullptr);
        at[0] = static_cast<unsigned char>(0xA0 + page % 16);
    };
    touch(10);
    touch(5);
    touch(7);
    // Fill the rest of page 10's set (pages 2 mod 4) with later pages:
    // the next one evicts page 10, the least recently used.
    for (int k = 1; k <= store.sets; ++k)
        touch(10 + 4 * k);
    // Zero page 4, page 5, zero page 6, page 7, zero pages 8 and 9, page 10.
    EXPECT_EQ(log, (std::vector<int32_t>{-5, 5, -7, 7, -9, -10, 10}));
    EXPECT_EQ(top, 10);
    const std::string bytes = FileBytes(scratch.File("tables.itf"));
    ASSERT_EQ(bytes.size(), size_t{ItfHeaderBytes} + 11 * ItfPageBytes);
    EXPECT_EQ(static_cast<unsigned char>(bytes[ItfHeaderBytes + 4 * ItfPageBytes]), 0);
    EXPECT_EQ(static_cast<unsigned char>(bytes[ItfHeaderBytes + 5 * ItfPageBytes]), 0xA5);
    EXPECT_EQ(static_cast<unsigned char>(bytes[ItfHeaderBytes + 10 * ItfPageBytes]), 0xAA);
    EXPECT_EQ(static_cast<unsigned char>(bytes[ItfHeaderBytes + 3 * ItfPageBytes]), 4);
}

TEST_F(PageStoreTest, ClosingWritesChangedPagesAndCoversEveryTable) {
    Pages(2);
    std::vector<int32_t> log;
    ASSERT_EQ(PageStoreOpen(&store, &file, 1000, &top), 0);
    store.writeLog = &log;
    // A page on file read without change stays clean; one changed is
    // written in place.
    unsigned char* clean = PageStoreWord(&store, ItfPageWords + 1, false);
    ASSERT_NE(clean, nullptr);
    EXPECT_EQ(clean[0], 2);
    unsigned char* changed = PageStoreWord(&store, 1, true);
    changed[0] = 0x77;
    PageStoreWord(&store, 3 * ItfPageWords + 1, true)[1] = 0x33;
    ASSERT_EQ(PageStoreClose(&store, 1000), 0);
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], 0);
    EXPECT_EQ(log[1], -3); // zero page 2 before page 3
    EXPECT_EQ(log[2], 3);
    const std::string bytes = FileBytes(scratch.File("tables.itf"));
    EXPECT_EQ(bytes.size(), size_t{ItfHeaderBytes} + 126 * ItfPageBytes);
    EXPECT_EQ(static_cast<unsigned char>(bytes[ItfHeaderBytes]), 0x77);
    EXPECT_EQ(static_cast<unsigned char>(bytes[ItfHeaderBytes + 1]), 1);
    EXPECT_EQ(static_cast<unsigned char>(bytes[ItfHeaderBytes + ItfPageBytes]), 2);
    EXPECT_EQ(static_cast<unsigned char>(bytes[ItfHeaderBytes + 3 * ItfPageBytes + 1]), 0x33);
}

TEST_F(PageStoreTest, CellsMatchAPlainModelAndTheFileBytes) {
    const int32_t pages = 1200; // several times the cache, so pages are evicted and read again
    std::vector<unsigned char> model(size_t{ItfPageBytes} * pages, 0);
    COMTXI* x = static_cast<COMTXI*>(std::calloc(1, sizeof(COMTXI)));
    ASSERT_NE(x, nullptr);
    x->topPage = -1;
    x->pageStore = new TablesPageStore;
    const int32_t blocks = pages * 8;
    x->tablesBlocks = blocks;
    ASSERT_EQ(PageStoreOpen(x->pageStore, &file, blocks, &x->topPage), 0);
    std::mt19937 random(7);
    for (int k = 0; k < 60000; ++k) {
        // Near a page's end now and then, so that cells run over it.
        int32_t b = static_cast<int32_t>(random() % (ItfPageWords * pages - 8)) + 1;
        if (k % 7 == 0)
            b = static_cast<int32_t>(random() % (pages - 1) + 1) * ItfPageWords - 2;
        unsigned char* m = model.data() + 2 * (b - 1);
        switch (random() % 5) {
        case 0: {
            x->txDouble = static_cast<double>(random() % 1000) / 8;
            TXDIS(x, '*', b);
            double d;
            std::memcpy(&d, m, 8);
            d += x->txDouble;
            std::memcpy(m, &d, 8);
            break;
        }
        case 1: {
            x->txFour.f = static_cast<float>(random() % 100);
            TXDIS(x, ')', b);
            float f;
            std::memcpy(&f, m, 4);
            f += x->txFour.f;
            std::memcpy(m, &f, 4);
            break;
        }
        case 2:
            x->txFour.i = static_cast<int32_t>(random());
            TXDIS(x, '4', b);
            std::memcpy(m, &x->txFour.i, 4);
            break;
        case 3: {
            TXDIS(x, '5', b);
            double d;
            std::memcpy(&d, m, 8);
            ASSERT_EQ(std::memcmp(&d, &x->txDouble, 8), 0) << "word " << b;
            break;
        }
        default:
            TXDIS(x, '9', b);
            int16_t s;
            std::memcpy(&s, m, 2);
            ASSERT_EQ(s, x->txShort) << "word " << b;
            break;
        }
    }
    // Never-written cells read as zero; 32-bit missing widens to 64-bit.
    x->txFour.i = INT32_MIN;
    TXDIS(x, '4', 3);
    std::memcpy(model.data() + 4, &x->txFour.i, 4);
    TXDIS(x, '7', 3);
    EXPECT_EQ(x->txLong, INT64_MIN);

    ASSERT_EQ(TXDIS(x, -2, 0), StateGoOn);
    EXPECT_EQ(x->pageStore, nullptr);
    std::free(x);
    const std::string bytes = FileBytes(scratch.File("tables.itf"));
    ASSERT_EQ(bytes.size(), size_t{ItfHeaderBytes} + model.size() + ItfPageBytes);
    EXPECT_EQ(std::memcmp(bytes.data() + ItfHeaderBytes, model.data(), model.size()), 0);
}
} // namespace
