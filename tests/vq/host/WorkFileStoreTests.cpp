// The paged work-file store against plain file I/O, and its edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vq/host/EngineFixture.h"
#include "core/FileLayer.h"
#include "vq/host/WorkFileStore.h"

namespace {
// Drives the work-file store through its put and get calls and checks the bytes returned, the next
// position, the cache tables and the file left on disk. A test opens a unit by number and mode,
// transfers bytes at 1-based positions in pages of 4096, and closes the unit, which writes changed
// pages back. The tables in the global record are shared by all units, so SetUp starts them with
// flinit and TearDown closes open units before flfree. Fatal reports ask a key source for a key,
// and this counter replaces the keyboard.
int KeysRead = 0;
int CountKey() {
    ++KeysRead;
    return ' ';
}

class WorkFileTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(flinit(TheGlobal), 0);
        KeysRead = 0;
        SetWorkFileKeySource(CountKey);
    }
    void TearDown() override {
        // A test that stops at a failed assertion leaves its units open. A unit mode of 0 means
        // closed, and such units are skipped.
        for (int unit = 4; unit <= 64; ++unit)
            if (TheGlobal->WorkFiles.UnitMode[unit] != 0)
                flclose(TheGlobal, unit);
        flfree(TheGlobal);
        // Undoes the replacement made in SetUp, so that later tests do not read their keys from
        // CountKey.
        SetWorkFileKeySource(nullptr);
        EngineTest::TearDown();
    }
    int Open(int unit, const std::string& path, int mode) {
        return FLOPEN(TheGlobal, unit, path.c_str(), static_cast<int>(path.size()), mode);
    }
    GlobalRecord* g = TheGlobal;
};

// Plain file I/O doing what the store promises: bytes at 1-based positions,
// zeros beyond the end.
class PlainFile {
  public:
    explicit PlainFile(const std::string& path) {
        FileStatus status;
        // The share mode 0 keeps others from opening the file, so it must be closed before
        // FileBytes reads it.
        file_ = FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, &status);
    }
    ~PlainFile() { FileClose(&file_); }
    void Write(int position, const void* data, int count) {
        FileSeek(file_, position - 1, FILE_BEGIN);
        FileWriteAll(file_, data, static_cast<DWORD>(count));
    }
    void Read(int position, void* data, int count) {
        // A read at or beyond the end delivers fewer bytes than asked for; clearing the buffer
        // first leaves the rest as the zeros the store promises.
        std::memset(data, 0, count);
        FileSeek(file_, position - 1, FILE_BEGIN);
        DWORD got = 0;
        FileRead(file_, data, static_cast<DWORD>(count), &got);
    }

  private:
    HANDLE file_;
};

// Words start at odd positions, which are even offsets in the file: 4 becomes 5 and 5 stays.
int AlignWord(int position) {
    return position % 2 == 0 ? position + 1 : position;
}
// Integers start at positions of the form 4k + 1, reached by rounding up: 5 gives 7 / 4 = 1 and
// stays 5, while 6 gives 8 / 4 = 2 and becomes 9.
int AlignInt(int position) {
    return ((position + 2) / 4) * 4 + 1;
}
} // namespace

// Three units share the 64 page slots while random transfers of every kind
// run over some 200 pages each, so pages are evicted, written back in runs
// and read again.  Every read must match plain file I/O, and so must the
// files once closed (the store's file is whole pages, zeros after the data).
class WorkFileDifferential : public WorkFileTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(WorkFileDifferential, SameBytesAsPlainFileIo) {
    // The seed is the test parameter, so a failing sequence can be run again; the trace below
    // names the step and the operation.
    std::mt19937 random(GetParam());
    constexpr int Units = 3;
    constexpr int Span = 200 * 4096;
    std::vector<std::unique_ptr<PlainFile>> plain;
    for (int u = 0; u < Units; ++u) {
        ASSERT_EQ(Open(10 + u, scratch.File("store" + std::to_string(u)), u == 0 ? 2 : 3), 0);
        plain.push_back(std::make_unique<PlainFile>(scratch.File("plain" + std::to_string(u))));
    }
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    // The largest transfer below is 9 * 4096 + 4095 = 40,959 bytes, which these buffers hold. A
    // larger count in one of the cases needs larger buffers.
    std::vector<unsigned char> data(50000), got(50000), expected(50000);
    for (int step = 0; step < 6000; ++step) {
        const int u = pick(0, Units - 1);
        const int unit = 10 + u;
        int position = pick(1, Span);
        int next = 0;
        const int op = pick(0, 9);
        SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
        switch (op) {
        case 0: { // one byte
            const auto byte = static_cast<unsigned char>(pick(0, 255));
            ASSERT_EQ(flputc(g, unit, position, byte, &next), 0);
            plain[u]->Write(position, &byte, 1);
            EXPECT_EQ(next, position + 1);
            break;
        }
        case 1: { // a word
            const auto word = static_cast<int16_t>(pick(-32768, 32767));
            ASSERT_EQ(flputw(g, unit, position, word, &next), 0);
            // The store receives the raw position and the plain file the aligned one, so the
            // contents agree only if the store aligns the same way.
            plain[u]->Write(AlignWord(position), &word, 2);
            EXPECT_EQ(next, AlignWord(position) + 2);
            break;
        }
        case 2: { // an integer
            const int32_t value = pick(-2000000000, 2000000000);
            ASSERT_EQ(flputi(g, unit, position, value, &next), 0);
            plain[u]->Write(AlignInt(position), &value, 4);
            EXPECT_EQ(next, AlignInt(position) + 4);
            break;
        }
        case 3: { // a run of bytes, often across pages
            const int count = pick(1, 20000);
            for (int i = 0; i < count; ++i)
                data[i] = static_cast<unsigned char>(random());
            ASSERT_EQ(flputs(g, unit, position, data.data(), count, &next), 0);
            plain[u]->Write(position, data.data(), count);
            EXPECT_EQ(next, position + count);
            break;
        }
        case 4: { // word and integer arrays, zero words
            const int kind = pick(0, 2);
            const int count = pick(1, 3000);
            for (int i = 0; i < count * 4; ++i)
                data[i] = static_cast<unsigned char>(random());
            if (kind == 0) {
                ASSERT_EQ(flputwa(g, unit, position, reinterpret_cast<int16_t*>(data.data()), count,
                                  &next),
                          0);
                plain[u]->Write(AlignWord(position), data.data(), count * 2);
            } else if (kind == 1) {
                ASSERT_EQ(flputia(g, unit, position, reinterpret_cast<int32_t*>(data.data()), count,
                                  &next),
                          0);
                plain[u]->Write(AlignInt(position), data.data(), count * 4);
            } else {
                // The count is in words, so count * 2 bytes are cleared. The random bytes in data
                // are then overwritten with zeros to give the plain file the same content.
                ASSERT_EQ(flzero(g, unit, position, count, &next), 0);
                std::fill(data.begin(), data.begin() + count * 2, 0);
                plain[u]->Write(AlignWord(position), data.data(), count * 2);
            }
            break;
        }
        case 5: { // read bytes
            const int count = pick(1, 20000);
            ASSERT_EQ(flgets(g, unit, position, got.data(), count, &next), 0);
            plain[u]->Read(position, expected.data(), count);
            // Fatal, because the steps after a mismatch would only repeat it.
            ASSERT_EQ(0, std::memcmp(got.data(), expected.data(), count));
            EXPECT_EQ(next, position + count);
            break;
        }
        case 6: { // read scalars
            unsigned char byte;
            int16_t word;
            int32_t value;
            ASSERT_EQ(flgetc(g, unit, position, &byte, &next), 0);
            plain[u]->Read(position, expected.data(), 1);
            EXPECT_EQ(byte, expected[0]);
            // All three reads start from the same unaligned position; the word and the integer
            // each move up to their own boundary.
            ASSERT_EQ(flgetw(g, unit, position, &word, &next), 0);
            plain[u]->Read(AlignWord(position), expected.data(), 2);
            EXPECT_EQ(0, std::memcmp(&word, expected.data(), 2));
            ASSERT_EQ(flgeti(g, unit, position, &value, &next), 0);
            plain[u]->Read(AlignInt(position), expected.data(), 4);
            EXPECT_EQ(0, std::memcmp(&value, expected.data(), 4));
            break;
        }
        case 7: { // read arrays
            const int count = pick(1, 3000);
            if (pick(0, 1) == 0) {
                ASSERT_EQ(flgetwa(g, unit, position, reinterpret_cast<int16_t*>(got.data()), count,
                                  &next),
                          0);
                plain[u]->Read(AlignWord(position), expected.data(), count * 2);
                ASSERT_EQ(0, std::memcmp(got.data(), expected.data(), count * 2));
            } else {
                ASSERT_EQ(flgetia(g, unit, position, reinterpret_cast<int32_t*>(got.data()), count,
                                  &next),
                          0);
                plain[u]->Read(AlignInt(position), expected.data(), count * 4);
                ASSERT_EQ(0, std::memcmp(got.data(), expected.data(), count * 4));
            }
            break;
        }
        case 8: { // sequential stretches, the store's common case
            const int kind = pick(0, 2);
            if (kind == 0) {
                for (int i = 0; i < 500; ++i) {
                    const int32_t value = static_cast<int32_t>(random());
                    ASSERT_EQ(flputi(g, unit, position, value, &next), 0);
                    plain[u]->Write(AlignInt(position), &value, 4);
                    // From the second turn on the position is already aligned, so the integers lie
                    // back to back and 500 of them cover 2000 bytes.
                    position = next;
                    if (position > Span)
                        break;
                }
            } else if (kind == 1) {
                // Whole pages from the end of what the unit holds on.
                position = g->WorkFiles.UnitPages[unit] * 4096 + 1 - pick(0, 1) * 4096;
                // This stretch may start beyond Span, since it follows the pages the unit holds;
                // the bound keeps the file from growing without limit.
                for (int i = 0; i < 4 && position < Span + 100000; ++i) {
                    // One to nine whole pages, in about half of the draws with a part page behind
                    // them, so that both page-sized and ragged ends occur.
                    const int count = pick(1, 9) * 4096 + pick(0, 1) * pick(1, 4095);
                    for (int k = 0; k < count; ++k)
                        data[k] = static_cast<unsigned char>(random());
                    ASSERT_EQ(flputs(g, unit, position, data.data(), count, &next), 0);
                    plain[u]->Write(position, data.data(), count);
                    position = next;
                }
            } else {
                // Reading page after page from the start.
                position = 1;
                // At most 80 * 9000 = 720,000 bytes, so the stretch stays within Span.
                for (int i = 0; i < 80; ++i) {
                    const int count = pick(100, 9000);
                    ASSERT_EQ(flgets(g, unit, position, got.data(), count, &next), 0);
                    plain[u]->Read(position, expected.data(), count);
                    ASSERT_EQ(0, std::memcmp(got.data(), expected.data(), count));
                    position = next;
                }
            }
            break;
        }
        default: // close and reopen the unit on the same file, keeping its bytes
            // Drawn in about one of 21 cases. Closing sends the unit's changed pages to the file,
            // and later reads must find them there. Unit 10, opened with mode 2, is left out.
            if (pick(0, 20) == 0 && u != 0) {
                ASSERT_EQ(flclose(g, unit), 0);
                ASSERT_EQ(Open(unit, scratch.File("store" + std::to_string(u)), 3), 0);
            }
            break;
        }
    }
    for (int u = 0; u < Units; ++u) {
        ASSERT_EQ(flclose(g, 10 + u), 0);
        // Destroying the PlainFile closes its handle, without which the file could not be read
        // here.
        plain[u].reset();
        const std::string stored = FileBytes(scratch.File("store" + std::to_string(u)));
        std::string wanted = FileBytes(scratch.File("plain" + std::to_string(u)));
        EXPECT_EQ(stored.size() % 4096, 0u);
        ASSERT_GE(stored.size(), wanted.size());
        // The store writes whole pages, so the plain file is filled up with zeros to the same
        // length before the comparison.
        wanted.resize(stored.size(), '\0');
        // Compared as a bool, so that a mismatch prints the unit number and not two large files.
        EXPECT_TRUE(stored == wanted) << "unit " << 10 + u;
    }
    EXPECT_TRUE(PrintedLines().empty());
}

INSTANTIATE_TEST_SUITE_P(Seeds, WorkFileDifferential, ::testing::Values(1u, 2u, 3u, 4u));

TEST_F(WorkFileTest, WordsAndIntegersAreAlignedUpwards) {
    ASSERT_EQ(Open(4, scratch.File("a"), 2), 0);
    int next = 0;
    const unsigned char bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_EQ(flputs(g, 4, 1, bytes, 12, &next), 0);
    int16_t word = 0;
    // Position 4 moves up to 5, so the word is made of bytes 5 and 6, low byte first, and the next
    // position is 7.
    ASSERT_EQ(flgetw(g, 4, 4, &word, &next), 0);
    EXPECT_EQ(word, 5 | 6 << 8);
    EXPECT_EQ(next, 7);
    int32_t value = 0;
    // Position 6 moves up to 9; the integer takes bytes 9 to 12 and the next position is 13.
    ASSERT_EQ(flgeti(g, 4, 6, &value, &next), 0);
    EXPECT_EQ(value, 9 | 10 << 8 | 11 << 16 | 12 << 24);
    EXPECT_EQ(next, 13);
}

TEST_F(WorkFileTest, ReadingBeyondTheEndExtendsOnlyWritableUnits) {
    const std::string path = scratch.File("short");
    FileWriteBytes(path, std::string(100, 'x'));
    ASSERT_EQ(Open(5, path, 1), 0);
    unsigned char byte = 1;
    int next = 0;
    // Position 10000 lies on page 3, which covers 8193 to 12288. Mode 1 answers with a zero and
    // leaves the 100 bytes on disk as they are.
    ASSERT_EQ(flgetc(g, 5, 10000, &byte, &next), 0);
    EXPECT_EQ(byte, 0);
    ASSERT_EQ(flclose(g, 5), 0);
    EXPECT_EQ(FileBytes(path), std::string(100, 'x'));

    ASSERT_EQ(Open(5, path, 3), 0);
    // The same read in mode 3 leaves a file of three whole pages, with zeros from byte 101 on.
    ASSERT_EQ(flgetc(g, 5, 10000, &byte, &next), 0);
    ASSERT_EQ(flclose(g, 5), 0);
    EXPECT_TRUE(FileBytes(path) == std::string(100, 'x') + std::string(3 * 4096 - 100, '\0'));
}

TEST_F(WorkFileTest, PartPageIsCompletedWithZerosAtOnce) {
    const std::string path = scratch.File("part");
    const std::string content(5000, 'q');
    FileWriteBytes(path, content);
    ASSERT_EQ(Open(6, path, 3), 0);
    unsigned char byte = 0;
    int next = 0;
    // Position 4097 is the first byte of page 2, of which the file holds 5000 - 4096 = 904 bytes.
    // Reading it is enough for the file to end at 8192.
    ASSERT_EQ(flgetc(g, 6, 4097, &byte, &next), 0);
    EXPECT_EQ(byte, 'q');
    ASSERT_EQ(flclose(g, 6), 0);
    EXPECT_TRUE(FileBytes(path) == content + std::string(8192 - 5000, '\0'));
}

// Extending a file must never overwrite what it holds: reading page 3 of an
// existing 5,000-byte file first once zeroed pages 1 and 2.
TEST_F(WorkFileTest, ExtensionKeepsTheBytesOfAnExistingFile) {
    const std::string path = scratch.File("kept");
    const std::string content(5000, 'k');
    FileWriteBytes(path, content);
    ASSERT_EQ(Open(7, path, 3), 0);
    unsigned char byte = 1;
    int next = 0;
    // The first byte of page 3, although the file ends within page 2.
    ASSERT_EQ(flgetc(g, 7, 2 * 4096 + 1, &byte, &next), 0);
    EXPECT_EQ(byte, 0);
    // Position 4999 lies on page 2, among the last bytes the file held before it was extended.
    ASSERT_EQ(flgetc(g, 7, 4999, &byte, &next), 0);
    EXPECT_EQ(byte, 'k');
    ASSERT_EQ(flclose(g, 7), 0);
    EXPECT_TRUE(FileBytes(path) == content + std::string(3 * 4096 - 5000, '\0'));
}

// An attached read-only run file must be read like mode 1: completing its
// last part page would write to a handle that cannot be written.
TEST_F(WorkFileTest, AttachedReadUnitNeverWrites) {
    const std::string path = scratch.File("ro");
    const std::string content(5000, 'r');
    FileWriteBytes(path, content);
    FileStatus status;
    HANDLE file = FileOpen(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, &status);
    ASSERT_EQ(flattach(g, 8, path.c_str(), file, 21), 0);
    unsigned char bytes[1000];
    int next = 0;
    // Covers positions 4500 to 5499. The file ends at 5000, so the first 501 bytes are its own and
    // the rest are zeros; bytes[600] is position 5100.
    ASSERT_EQ(flgets(g, 8, 4500, bytes, 1000, &next), 0);
    EXPECT_EQ(bytes[0], 'r');
    EXPECT_EQ(bytes[600], 0);
    ASSERT_EQ(flclose(g, 8), 0);
    EXPECT_TRUE(BoxesShown().empty());
    EXPECT_TRUE(FileBytes(path) == content);
    FileClose(&file); // the store never closes an attached handle
}

// A unit attached for writing on a file that holds data reads the pages it
// writes into: a byte written in the middle of the file changes only that
// byte, on a page the store had not counted yet as much as on the first.
TEST_F(WorkFileTest, AttachedWriteUnitKeepsTheBytesItDidNotWrite) {
    const std::string path = scratch.File("rw");
    std::string content(3 * 4096, 'w');
    FileWriteBytes(path, content);
    FileStatus status;
    HANDLE file = FileOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, &status);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_EQ(flattach(g, 9, path.c_str(), file, 22), 0);
    int next = 0;
    // Positions 10, 4116 and 8222, one on each of the three pages.
    for (int position : {10, 4096 + 20, 2 * 4096 + 30}) {
        ASSERT_EQ(flputc(g, 9, position, 'X', &next), 0);
        content[static_cast<size_t>(position - 1)] = 'X';
    }
    unsigned char byte = 0;
    // The neighbour of the last byte written must still have its old value, which shows that the
    // page was read before it was changed.
    ASSERT_EQ(flgetc(g, 9, 2 * 4096 + 31, &byte, &next), 0);
    EXPECT_EQ(byte, 'w');
    ASSERT_EQ(flclose(g, 9), 0);
    FileClose(&file);
    EXPECT_TRUE(FileBytes(path) == content);
}

// A page read beyond a file's end grows the file at once, so that a unit
// that is never closed has its size on disk; a read-only unit stays as it
// is.  (A page written there reaches the file with its write-back.)
TEST_F(WorkFileTest, APageReadBeyondTheEndGrowsTheFileAtTheLoad) {
    const struct {
        int Mode;
        size_t Size; // of the file after reading page 3
    } cases[] = {{3, 3 * 4096}, {2, 3 * 4096}, {1, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Mode);
        const std::string path = scratch.File("grow" + std::to_string(c.Mode));
        FileWriteBytes(path, std::string(100, 'g'));
        ASSERT_EQ(Open(11, path, c.Mode), 0);
        unsigned char byte = 0;
        int next = 0;
        ASSERT_EQ(flgetc(g, 11, 2 * 4096 + 1, &byte, &next), 0);
        WIN32_FILE_ATTRIBUTE_DATA data;
        // Asked by path while the unit is still open, so the size comes from the load and not from
        // flclose.
        ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data));
        EXPECT_EQ(data.nFileSizeLow, c.Size);
        ASSERT_EQ(flclose(g, 11), 0);
    }
}

TEST_F(WorkFileTest, SixtyFifthPageWritesBackTheUnitAndReusesSlotOne) {
    const std::string path = scratch.File("ladder");
    ASSERT_EQ(Open(9, path, 2), 0);
    int next = 0;
    for (int page = 1; page <= 64; ++page)
        ASSERT_EQ(flputc(g, 9, (page - 1) * 4096 + 1, static_cast<unsigned char>(page), &next), 0);
    const EngineWorkFileGroup& s = g->WorkFiles;
    // State 3 marks a page with changes not yet written; after the write-back below, state 1 marks
    // one that matches the file.
    for (int slot = 1; slot <= 64; ++slot)
        EXPECT_EQ(s.SlotState[slot], 3);
    // All 64 slots are taken, so page 65 needs the slot at the head of the ladder, which is slot 1
    // with the oldest page. It moves to the tail and slot 2 becomes the head.
    ASSERT_EQ(flputc(g, 9, 64 * 4096 + 1, 65, &next), 0);
    EXPECT_EQ(s.SlotPage[1], 65);
    EXPECT_EQ(s.SlotState[1], 3);
    EXPECT_EQ(s.LadderTail, 1);
    EXPECT_EQ(s.LadderHead, 2);
    // The write-back took all changed pages of the unit at once and not just the one that had to
    // go, so none of these slots is still in state 3.
    for (int slot = 2; slot <= 64; ++slot)
        EXPECT_EQ(s.SlotState[slot], 1);
    ASSERT_EQ(flclose(g, 9), 0);
    const std::string bytes = FileBytes(path);
    ASSERT_EQ(bytes.size(), 65u * 4096);
    for (int page = 1; page <= 64; ++page)
        EXPECT_EQ(static_cast<unsigned char>(bytes[(page - 1) * 4096]), page);
}

// A temporary unit that fits in the cache never makes a file; one that
// outgrows it makes its file when the first changed page must leave the
// cache, reads its pages back from it, and deletes it when closed.  Pages
// only read before the file existed still read as zeros.
TEST_F(WorkFileTest, TemporaryUnitMakesItsFileOnlyWhenAPageLeavesTheCache) {
    const EngineWorkFileGroup& s = g->WorkFiles;
    int next = 0;
    ASSERT_EQ(FLOPEN(g, 12, " ", 1, 13), 0);
    ASSERT_EQ(flputi(g, 12, 1, 42, &next), 0);
    int32_t value = 0;
    ASSERT_EQ(flgeti(g, 12, 1, &value, &next), 0);
    EXPECT_EQ(value, 42);
    // Neither a name nor a handle exists while the unit fits in the cache.
    EXPECT_EQ(s.UnitName[12], nullptr);
    EXPECT_EQ(s.UnitHandle[12], INVALID_HANDLE_VALUE);
    ASSERT_EQ(flclose(g, 12), 0);

    ASSERT_EQ(FLOPEN(g, 12, " ", 1, 13), 0);
    unsigned char byte = 1;
    // Reads page 100 before the unit has a file. It is not written at any time, and the second
    // read of it below must still give zero.
    ASSERT_EQ(flgetc(g, 12, 99 * 4096 + 1, &byte, &next), 0);
    EXPECT_EQ(byte, 0);
    // 80 changed pages do not fit in 64 slots, so some must leave the cache and the file has to be
    // made.
    for (int page = 1; page <= 80; ++page)
        ASSERT_EQ(flputi(g, 12, (page - 1) * 4096 + 1, page * 7, &next), 0);
    ASSERT_NE(s.UnitName[12], nullptr);
    // Copied, because the name is needed after flclose to see that the file is gone.
    const std::string name = s.UnitName[12];
    EXPECT_NE(name.find("tav"), std::string::npos);
    EXPECT_NE(GetFileAttributesA(name.c_str()), INVALID_FILE_ATTRIBUTES);
    for (int page = 1; page <= 80; ++page) {
        ASSERT_EQ(flgeti(g, 12, (page - 1) * 4096 + 1, &value, &next), 0);
        EXPECT_EQ(value, page * 7) << page;
    }
    ASSERT_EQ(flgetc(g, 12, 99 * 4096 + 1, &byte, &next), 0);
    EXPECT_EQ(byte, 0);
    ASSERT_EQ(flclose(g, 12), 0);
    EXPECT_EQ(GetFileAttributesA(name.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(WorkFileTest, NumberFields) {
    ASSERT_EQ(Open(13, scratch.File("num"), 2), 0);
    int next = 0;
    // The field is five wide and filled with zeros on the left, giving 00042.
    ASSERT_EQ(flputnum(g, 13, 1, 5, 42, &next), 0);
    char text[6] = {};
    ASSERT_EQ(flgets(g, 13, 1, text, 5, &next), 0);
    EXPECT_STREQ(text, "00042");
    uint32_t value = 0;
    ASSERT_EQ(flgetnum(g, 13, 1, 5, &value, &next), 0);
    EXPECT_EQ(value, 42u);
    EXPECT_EQ(next, 6);
    ASSERT_EQ(flputs(g, 13, 11, "  42 ", 5, &next), 0);
    // With a given width, the blank after the digits makes the field faulty.
    EXPECT_EQ(flgetnum(g, 13, 11, 5, &value, &next), -1);
    ASSERT_EQ(flputs(g, 13, 21, "  123x", 6, &next), 0);
    // With width 0 the number ends at the first character that is not a digit. Two blanks and 123
    // fill positions 21 to 25, so the next position is 26, that of the x.
    ASSERT_EQ(flgetnum(g, 13, 21, 0, &value, &next), 0);
    EXPECT_EQ(value, 123u);
    EXPECT_EQ(next, 26);
    ASSERT_EQ(flputnum(g, 13, 31, 5, -42, &next), 0);
    // Too many digits for the width: the last three, 456, are kept.
    ASSERT_EQ(flputnum(g, 13, 41, 3, 123456, &next), 0);
    char more[21] = {};
    ASSERT_EQ(flgets(g, 13, 31, more, 13, &next), 0);
    // The string has zeros inside, so its length 13 is given: five characters, five unwritten
    // zeros, three digits. The literal is split because \0456 in one piece would be read as the
    // octal escape \045 followed by a 6.
    EXPECT_EQ(std::string(more, 13), std::string("00-42\0\0\0\0\0"
                                                 "456",
                                                 13));
}

TEST_F(WorkFileTest, Lines) {
    ASSERT_EQ(Open(14, scratch.File("lines"), 2), 0);
    int next = 0;
    // Ten characters fill 4090 to 4099, across the page boundary after 4096, and CR LF fills 4100
    // and 4101, so the next line starts at 4102.
    ASSERT_EQ(flputline(g, 14, 4090, "abcdefghij", 10, &next), 0);
    EXPECT_EQ(next, 4102);
    char line[6];
    // Only six characters fit, yet the next position is still behind the whole line, so a short
    // buffer does not upset the reading of later lines.
    ASSERT_EQ(flgetline(g, 14, 4090, line, 6, &next), 0);
    EXPECT_EQ(std::string(line, 6), "abcdef");
    EXPECT_EQ(next, 4102);
    ASSERT_EQ(flputs(g, 14, 5000, "ab\r\n", 4, &next), 0);
    char wide[5];
    // A line shorter than the buffer is filled up with blanks and gets no terminating zero.
    ASSERT_EQ(flgetline(g, 14, 5000, wide, 5, &next), 0);
    EXPECT_EQ(std::string(wide, 5), "ab   ");
    EXPECT_EQ(flgetline(g, 14, 6000, wide, 5, &next), -1); // unwritten space
}

TEST_F(WorkFileTest, FaultyCallsAreReportedWithOneKey) {
    struct Case {
        int unit;
        int mode;
    };
    // Units run from 4 to 64, so 3 and 65 are refused. Mode 7 is refused as well, and so is 21,
    // which flattach takes but FLOPEN does not.
    for (const Case& c : {Case{3, 2}, Case{65, 2}, Case{20, 7}, Case{20, 21}}) {
        PrintedLines().clear();
        KeysRead = 0;
        EXPECT_EQ(Open(c.unit, scratch.File("x"), c.mode), -1);
        ASSERT_EQ(PrintedLines().size(), 2u);
        EXPECT_EQ(PrintedLines()[0], " ");
        const std::string expected = "Q235 Disk error, faulty call to FLOPEN";
        // The report is filled with blanks to 78 characters and follows a line holding one blank.
        EXPECT_EQ(PrintedLines()[1], expected + std::string(78 - expected.size(), ' '));
        EXPECT_EQ(KeysRead, 1);
    }
    // A unit that is open is left alone.
    ASSERT_EQ(Open(20, scratch.File("open"), 2), 0);
    int next = 0;
    ASSERT_EQ(flputc(g, 20, 1, 'z', &next), 0);
    EXPECT_EQ(Open(20, scratch.File("other"), 2), -1);
    unsigned char byte = 0;
    ASSERT_EQ(flgetc(g, 20, 1, &byte, &next), 0);
    EXPECT_EQ(byte, 'z');
    EXPECT_EQ(std::string(g->WorkFiles.UnitName[20]), scratch.File("open"));

    PrintedLines().clear();
    // Positions start at 1, so 0 and negative ones are refused. Two printed lines belong to each
    // report, which puts the texts at indexes 1 and 3.
    EXPECT_EQ(flgetc(g, 20, 0, &byte, &next), -1);
    EXPECT_EQ(flputc(g, 20, -5, 'a', &next), -1);
    ASSERT_EQ(PrintedLines().size(), 4u);
    EXPECT_EQ(PrintedLines()[1].substr(0, 37), "Q234 Disk error, faulty address (get)");
    EXPECT_EQ(PrintedLines()[3].substr(0, 37), "Q238 Disk error, faulty address (put)");

    PrintedLines().clear();
    // Closing a unit that is not open fails without any report.
    EXPECT_EQ(flclose(g, 30), -1);
    EXPECT_TRUE(PrintedLines().empty());
}

TEST_F(WorkFileTest, FailedOpenLeavesTheUnitClosed) {
    const std::string missing = scratch.File("no such folder\\file");
    BoxReplyPush("1");
    EXPECT_EQ(Open(15, missing, 1), -1);
    // Mode 0 leaves the unit number free, and TearDown passes over it.
    EXPECT_EQ(g->WorkFiles.UnitMode[15], 0);
    ASSERT_EQ(BoxesShown().size(), 1u);
    EXPECT_NE(BoxesShown()[0].Text.find(missing), std::string::npos);
    EXPECT_NE(BoxesShown()[0].Text.find("Unable to open the file shown above"), std::string::npos);
}

TEST_F(WorkFileTest, FailedWriteBackKeepsThePageChanged) {
    ASSERT_EQ(Open(16, scratch.File("full"), 2), 0);
    int next = 0;
    ASSERT_EQ(flputc(g, 16, 1, 'a', &next), 0);
    vq->runMode = RunModeBatch; // no box
    // Makes the next write fail as on a full disk; the second flclose below succeeds, so the
    // failure does not last.
    FileFailWriteAfter(0, ERROR_DISK_FULL);
    EXPECT_EQ(flclose(g, 16), -1);
    // The failed close leaves the unit open and its page marked as changed, so that closing again
    // can still write it. Clearing the mark before the write succeeds would lose the byte.
    EXPECT_EQ(g->WorkFiles.SlotState[g->WorkFiles.UnitLastSlot[16]], 3);
    ASSERT_EQ(flclose(g, 16), 0);
    EXPECT_EQ(FileBytes(scratch.File("full"))[0], 'a');
}

// A fatal report waits for a key only where there is a console to give one:
// a child test process whose standard input is a pipe that never delivers
// must end on its own.
TEST(WorkFileChild, FatalReportWithoutConsole) {
    char flag[8];
    // In an ordinary run the variable is not set and the test skips itself; it does its work only
    // in the child process started below.
    if (GetEnvironmentVariableA("TAVIR_WORKFILE_CHILD", flag, sizeof flag) == 0)
        GTEST_SKIP() << "run by WorkFileTest.FatalReportNeverWaitsWithoutConsole";
    SetWorkFileKeySource(nullptr);
    ASSERT_EQ(flinit(TheGlobal), 0);
    // Unit 2 is below the lowest unit, which brings on the fatal report with the default key
    // source in place.
    EXPECT_EQ(FLOPEN(TheGlobal, 2, "x", 1, 2), -1);
    flfree(TheGlobal);
}

TEST(WorkFileNoConsole, FatalReportNeverWaitsWithoutConsole) {
    char program[MAX_PATH + 1];
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    // The write end stays with the parent, which neither writes to it nor closes it before the
    // child has ended. A child that reads its standard input would therefore wait and not meet an
    // end of file.
    SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
    ScratchFolder scratch;
    const std::string outputPath = scratch.File("child.txt");
    HANDLE output =
        CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                    CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = readEnd;
    startup.hStdOutput = output;
    startup.hStdError = output;
    std::string command =
        std::string("\"") + program + "\" --gtest_filter=WorkFileChild.FatalReportWithoutConsole";
    // The child inherits the environment at its start, so the variable is set just before and
    // removed right after, whether or not the start succeeded.
    SetEnvironmentVariableA("TAVIR_WORKFILE_CHILD", "1");
    PROCESS_INFORMATION child{};
    const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &child);
    SetEnvironmentVariableA("TAVIR_WORKFILE_CHILD", nullptr);
    ASSERT_TRUE(started);
    // A child that waits for a key would not end by itself; after a minute it is stopped, so that
    // the test run goes on and reports the failure.
    const DWORD waited = WaitForSingleObject(child.hProcess, 60000);
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(child.hProcess, 9);
    EXPECT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "the fatal report waited for a key";
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
    CloseHandle(output);
    const std::string printed = FileBytes(outputPath);
    EXPECT_NE(printed.find("Q235 Disk error, faulty call to FLOPEN"), std::string::npos) << printed;
    // An exit code of 0 would also come from a skipped test. The count of one passed test shows
    // that the child really ran it.
    EXPECT_NE(printed.find("[  PASSED  ] 1 test"), std::string::npos) << printed;
}
