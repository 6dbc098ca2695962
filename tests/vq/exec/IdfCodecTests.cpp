// The run encoding of intermediate data file records: exact words of the
// encoder for the shapes its rules single out, decoding of every format
// version, damaged stored records, and random records through both ways.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "vq/exec/IdfFile.h"

namespace {
using Words = std::vector<int16_t>;

Words Encode(const Words& record, const Words& previous) {
    Words out(static_cast<size_t>(IdfEncodedLimit(static_cast<int32_t>(record.size()))) + 1, 0x7777);
    const int32_t n = EncodeIdfWords(record.data(), previous.data(),
                                     static_cast<int32_t>(record.size()), out.data());
    out.resize(static_cast<size_t>(n));
    return out;
}

int16_t W(unsigned v) {
    return static_cast<int16_t>(v);
}

Words Repeat(int16_t v, size_t n) {
    return Words(n, v);
}

struct EncodeCase {
    const char* what;
    Words previous;
    Words record;
    Words expected;
};

std::vector<EncodeCase> EncodeCases() {
    Words tail = {W(0xE000 | 4), 99};
    return {
        {"equal to the previous record: one copy run", {5, 6, 7, 8, 9}, {5, 6, 7, 8, 9},
         {W(0x6000 | 5)}},
        {"the last word alone differs: a copy run carrying the tail", {5, 6, 7, 8, 9},
         {5, 6, 7, 8, 99}, tail},
        {"one differing word between equal words", {1, 2, 3, 4, 5}, {1, 2, 9, 4, 5},
         {W(0x6002), 1, 9, W(0x6002)}},
        {"first record against zeros: literal, zero run, tail", {0, 0, 0, 0, 0}, {5, 6, 0, 0, 7},
         {2, 5, 6, W(0xC002), 7}},
        {"a lone literal word is the whole tail", {0}, {3}, {W(0x8001), 3}},
        {"a single copied word before a zero", {4, 9, 0}, {4, 0, 0}, {W(0x6001), W(0x4002)}},
        {"a literal stops before two equal words", {0, 0, 7, 8}, {1, 2, 7, 8},
         {2, 1, 2, W(0x6002)}},
        {"an empty record encodes to nothing", {}, {}, {}},
    };
}

TEST(IdfCodec, EncodesTheShapesItsRulesSingleOut) {
    for (const auto& c : EncodeCases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Encode(c.record, c.previous), c.expected);
        Words back(c.record.size() + 1, 0x5555);
        ASSERT_EQ(DecodeIdfWords(c.expected.data(), static_cast<int32_t>(c.expected.size()),
                                 c.previous.data(), static_cast<int32_t>(c.record.size()),
                                 back.data(), 4),
                  0);
        back.resize(c.record.size());
        EXPECT_EQ(back, c.record);
    }
}

TEST(IdfCodec, LongRunsSplitAtTheRunLimit) {
    // Zeros after zeros: the zero run wins the tie with the copy run.
    const Words zeros = Repeat(0, 10000);
    EXPECT_EQ(Encode(zeros, zeros), (Words{W(0x4000 | 8191), W(0x4000 | 1809)}));

    // Distinct words against zeros: one full literal run, then the tail
    // carried by that run's control word.
    Words record(9000);
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<int16_t>(i % 30000 + 1);
    const Words out = Encode(record, Repeat(0, 9000));
    ASSERT_EQ(out.size(), 9001u);
    EXPECT_EQ(static_cast<uint16_t>(out[0]), 0x8000 | 8191);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[9000], record[8999]);

    // An equal record of the run limit's length plus one is two copy runs.
    const Words same = Repeat(3, 8192);
    EXPECT_EQ(Encode(same, same), (Words{W(0x6000 | 8191), W(0x6000 | 1)}));
}

TEST(IdfCodec, ReadsTheOldFormats) {
    const Words previous = {1, 2, 3};
    struct OldCase {
        const char* what;
        Words stored;
        int version;
        Words expected;
    };
    const std::vector<OldCase> cases = {
        {"plain words after a length word with bit 15", {W(0x8004), 7, 8, 9}, 1, {7, 8, 9}},
        {"control words after the length word", {5, W(0x6001), W(0x4001), 1, 5}, 0, {1, 0, 5}},
        {"version 3 starts with the control words", {W(0x6001), W(0x4001), 1, 5}, 3, {1, 0, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Words out(3, 0x5555);
        ASSERT_EQ(DecodeIdfWords(c.stored.data(), static_cast<int32_t>(c.stored.size()),
                                 previous.data(), 3, out.data(), c.version),
                  0);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(IdfCodec, RefusesDamagedRecords) {
    const Words previous = {1, 2, 3, 4};
    struct Damaged {
        const char* what;
        Words stored;
        int version;
    };
    const std::vector<Damaged> cases = {
        {"nothing stored for a record of words", {}, 4},
        {"a run past the record's end", {W(0x6005)}, 4},
        {"a literal run longer than what is stored", {3, 1, 2}, 4},
        {"a tail longer than what is stored", {W(0xE002), 1}, 4},
        {"words left over after the record", {W(0x6004), 0}, 4},
        {"a zero-length run loops to the end", {W(0x4000), W(0x4000)}, 4},
        {"an old length word that is not the stored length", {W(0x8003), 1, 2, 3, 4}, 1},
        {"old plain words of the wrong count", {W(0x8003), 1, 2}, 1},
        {"no old length word", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Words out(4, 0);
        EXPECT_EQ(DecodeIdfWords(c.stored.data(), static_cast<int32_t>(c.stored.size()),
                                 previous.data(), 4, out.data(), c.version),
                  -1);
    }
}

TEST(IdfCodec, RandomRecordsRoundTripInAChain) {
    std::mt19937 random(20261214);
    for (int trial = 0; trial < 40; ++trial) {
        const int32_t count = static_cast<int32_t>(random() % 20000) + 1;
        Words encoderPrevious(static_cast<size_t>(count), 0);
        Words decoderPrevious(static_cast<size_t>(count), 0);
        for (int k = 0; k < 6; ++k) {
            Words record = encoderPrevious;
            const unsigned changes = random() % 6;
            for (int32_t i = 0; i < count; ++i) {
                const unsigned roll = random() % 100;
                if (roll < changes * 4)
                    record[static_cast<size_t>(i)] = static_cast<int16_t>(random());
                else if (roll < changes * 4 + changes)
                    record[static_cast<size_t>(i)] = 0;
            }
            const Words stored = Encode(record, encoderPrevious);
            ASSERT_LE(static_cast<int32_t>(stored.size()), IdfEncodedLimit(count));
            Words back(static_cast<size_t>(count));
            ASSERT_EQ(DecodeIdfWords(stored.data(), static_cast<int32_t>(stored.size()),
                                     decoderPrevious.data(), count, back.data(), 4),
                      0);
            ASSERT_EQ(back, record) << "trial " << trial << " record " << k;
            encoderPrevious = record;
            decoderPrevious = back;
        }
    }
}

TEST(IdfCodec, ShortRecordsEncodeAsTheGeneralEncoderDoes) {
    // Records of 8 to 64 words take the mask encoder; words drawn from a few
    // values so zero runs, copy runs and literal stops meet in every order,
    // at every length around the vector and mask boundaries.
    std::mt19937 random(20261215);
    for (int round = 0; round < 20000; ++round) {
        const int32_t count = static_cast<int32_t>(random() % 67);
        Words previous(static_cast<size_t>(count)), record(static_cast<size_t>(count));
        const unsigned spread = random() % 4 + 1;
        for (int32_t i = 0; i < count; ++i) {
            previous[static_cast<size_t>(i)] = static_cast<int16_t>(random() % spread);
            const unsigned roll = random() % 3;
            record[static_cast<size_t>(i)] = roll == 0 ? previous[static_cast<size_t>(i)]
                                                       : static_cast<int16_t>(random() % spread);
        }
        Words general(static_cast<size_t>(IdfEncodedLimit(count)) + 1, 0x7777);
        general.resize(static_cast<size_t>(
            EncodeIdfWordsGeneral(record.data(), previous.data(), count, general.data())));
        ASSERT_EQ(Encode(record, previous), general)
            << "round " << round << ", " << count << " words";
    }
}

// Room for words laid so that the room a reader or writer keeps after
// them (`room` words) ends at a page no one may touch: a read or write past
// that room stops the test program.
class GuardedWords {
  public:
    explicit GuardedWords(size_t mostWords, size_t room = IdfDecodeSlack) : room_(room) {
        pages_ = (2 * (mostWords + room_) + Page - 1) / Page;
        base_ = static_cast<char*>(
            VirtualAlloc(nullptr, (pages_ + 1) * Page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        VirtualProtect(base_ + pages_ * Page, Page, PAGE_NOACCESS, &old);
    }
    ~GuardedWords() { VirtualFree(base_, 0, MEM_RELEASE); }
    GuardedWords(const GuardedWords&) = delete;
    GuardedWords& operator=(const GuardedWords&) = delete;
    // The place of `words` words and the room after them.
    int16_t* Ending(size_t words) {
        return reinterpret_cast<int16_t*>(base_ + pages_ * Page - 2 * (words + room_));
    }

  private:
    static constexpr size_t Page = 4096;
    size_t room_ = 0;
    size_t pages_ = 0;
    char* base_ = nullptr;
};

// The padded encoder's words for a record laid in guarded words with
// garbage in the room after it, the previous record ending at a guard and
// `out` with the room after its words ending at one: a word taken from the
// room after the record shows in the words, and a read past that room, or
// past the previous record, or a write past the room after `out`, stops
// the program.
class PaddedEncoder {
  public:
    Words Encode(const Words& record, const Words& previous, IdfEncodePlans& plans,
                 std::mt19937& random) {
        const auto count = static_cast<int32_t>(record.size());
        int16_t* const r = record_.Ending(record.size());
        std::copy(record.begin(), record.end(), r);
        for (int32_t i = 0; i < IdfEncodeSlack; ++i)
            r[count + i] = static_cast<int16_t>(random());
        int16_t* const before = previous_.Ending(previous.size());
        std::copy(previous.begin(), previous.end(), before);
        const auto limit = static_cast<size_t>(IdfEncodedLimit(count));
        int16_t* const out = out_.Ending(limit);
        std::fill(out, out + limit + IdfEncodeSlack, int16_t{0x7777});
        const int32_t n = EncodeIdfWordsPadded(r, before, count, out, plans);
        return n < 0 ? Words{} : Words(out, out + n);
    }

  private:
    static constexpr size_t Most = 80;
    GuardedWords record_{Most, IdfEncodeSlack}, previous_{Most, 0},
        out_{static_cast<size_t>(IdfEncodedLimit(Most)), IdfEncodeSlack};
};

// The padded encoder's way for a scope: through the processor's wide
// registers (where it has them) or without them.
class WideEncoding {
  public:
    explicit WideEncoding(bool on) { SetIdfWideEncoding(on); }
    ~WideEncoding() { SetIdfWideEncoding(true); }
    WideEncoding(const WideEncoding&) = delete;
    WideEncoding& operator=(const WideEncoding&) = delete;
};

// A table of kept layouts set aside, as records of layouts that seldom
// repeat leave it: the padded encoder then takes the wide registers, where
// the processor has them and they are not turned off.
IdfEncodePlans SetAside() {
    IdfEncodePlans plans;
    plans.resting = IdfEncodePlans::Rest;
    return plans;
}

TEST(IdfCodec, LiteralRunsOfEveryLengthEncodeAsTheGeneralEncoderDoes) {
    // A literal run of `literal` new words from `at`, between runs of words
    // as before and with a zero pair, a copied word and a tail after it: the
    // mask encoder moves a literal run's words a block at a time, so runs
    // shorter than, as long as and longer than a block, and runs reaching to
    // the record's last words, must come out whole.  Nothing may be written
    // past the stored words; the padded encoder writes the same words.
    struct Case {
        int32_t count, at, literal;
    };
    std::mt19937 random(20261219);
    PaddedEncoder padded;
    // The last three are tails: the record's last 31, 38 and 64 words.
    const Case cases[] = {{8, 0, 3},   {16, 2, 15},  {24, 1, 16}, {24, 3, 17},
                          {40, 2, 31}, {40, 4, 32},  {40, 1, 33}, {64, 0, 40},
                          {64, 1, 59}, {64, 0, 61},  {48, 17, 31}, {40, 2, 38},
                          {64, 0, 64}};
    for (const Case& c : cases) {
        Words previous(static_cast<size_t>(c.count));
        for (int32_t i = 0; i < c.count; ++i)
            previous[static_cast<size_t>(i)] = static_cast<int16_t>(1000 + i);
        Words record = previous;
        for (int32_t i = 0; i < c.literal; ++i)
            record[static_cast<size_t>(c.at + i)] = static_cast<int16_t>(i % 3 == 0 ? 0 : 7 + i);
        int32_t q = c.at + c.literal;
        for (const int16_t w : {int16_t{0}, int16_t{0}})
            if (q < c.count)
                record[static_cast<size_t>(q++)] = w;
        if (q + 1 < c.count)
            record[static_cast<size_t>(q + 1)] = 5; // one copied word, then a new one
        Words general(static_cast<size_t>(IdfEncodedLimit(c.count)) + 1, 0x7777);
        general.resize(static_cast<size_t>(
            EncodeIdfWordsGeneral(record.data(), previous.data(), c.count, general.data())));
        Words out(static_cast<size_t>(IdfEncodedLimit(c.count)) + 40, 0x7777);
        const int32_t n = EncodeIdfWords(record.data(), previous.data(), c.count, out.data());
        ASSERT_GE(n, 0);
        for (size_t i = static_cast<size_t>(n); i < out.size(); ++i)
            ASSERT_EQ(out[i], 0x7777) << "written past the record, literal " << c.literal;
        out.resize(static_cast<size_t>(n));
        EXPECT_EQ(out, general) << c.count << " words, literal of " << c.literal << " at " << c.at;
        for (const bool wide : {true, false}) {
            const WideEncoding way(wide);
            IdfEncodePlans plans = SetAside();
            EXPECT_EQ(padded.Encode(record, previous, plans, random), general)
                << (wide ? "wide, " : "narrow, ") << c.count << " words, literal of " << c.literal
                << " at " << c.at;
        }
    }
}

// Stretches of records that keep a layout (which words are zero, which as
// in the record before, which new), as survey records with a serial number
// do, broken by lone records of other layouts (`lonePercent` of them),
// records equal to the one before, a new length with the same masks, and
// lengths either side of 8 to 64; each record through `plans` must come
// out as the general encoder writes it, and nothing past its words.
void EncodeStretches(std::mt19937& random, IdfEncodePlans& plans, int stretches,
                     unsigned lonePercent, unsigned longestStretch,
                     PaddedEncoder* padded = nullptr) {
    const auto newWord = [&random](int16_t before) {
        int16_t w;
        do
            w = static_cast<int16_t>(random() % 5 == 0 ? random() % 3 : random());
        while (w == 0 || w == before);
        return w;
    };
    std::vector<int> layout; // 0: zero, 1: as before, 2: new
    for (int stretch = 0; stretch < stretches; ++stretch) {
        const unsigned pick = random() % 20;
        if (pick == 4 && !layout.empty() && layout.size() < 64) {
            // One new word more at the end: the masks stay as they were,
            // the length does not.
            layout.push_back(2);
        } else {
            const int32_t count = pick == 0 ? static_cast<int32_t>(random() % 8)
                                  : pick == 1 ? 65 + static_cast<int32_t>(random() % 3)
                                  : pick < 4 ? (random() % 2 == 0 ? 8 : 64)
                                             : 8 + static_cast<int32_t>(random() % 57);
            layout.assign(static_cast<size_t>(count), 0);
            for (size_t i = 0; i < layout.size();) {
                const int kind = static_cast<int>(random() % 3);
                for (size_t j = random() % 4 + 1; j > 0 && i < layout.size(); --j)
                    layout[i++] = kind;
            }
        }
        const int32_t count = static_cast<int32_t>(layout.size());
        Words previous(static_cast<size_t>(count));
        for (auto& w : previous)
            w = random() % 3 == 0 ? 0 : static_cast<int16_t>(random());
        const unsigned records = random() % longestStretch + 1;
        for (unsigned k = 0; k < records; ++k) {
            Words record(previous.size());
            const bool lone = random() % 100 < lonePercent;
            const bool equal = random() % 12 == 0;
            for (size_t i = 0; i < record.size(); ++i) {
                const int kind = lone ? static_cast<int>(random() % 3) : layout[i];
                record[i] = equal       ? previous[i]
                            : kind == 0 ? int16_t{0}
                            : kind == 1 ? previous[i]
                                        : newWord(previous[i]);
            }
            Words general(static_cast<size_t>(IdfEncodedLimit(count)) + 1, 0x7777);
            general.resize(static_cast<size_t>(
                EncodeIdfWordsGeneral(record.data(), previous.data(), count, general.data())));
            Words planned(static_cast<size_t>(IdfEncodedLimit(count)) + 8, 0x7777);
            if (padded != nullptr) {
                planned = padded->Encode(record, previous, plans, random);
            } else {
                const int32_t n =
                    EncodeIdfWords(record.data(), previous.data(), count, planned.data(), plans);
                ASSERT_GE(n, 0);
                for (size_t i = static_cast<size_t>(n); i < planned.size(); ++i)
                    ASSERT_EQ(planned[i], 0x7777) << "written past the record, stretch " << stretch;
                planned.resize(static_cast<size_t>(n));
            }
            ASSERT_EQ(planned, general)
                << "stretch " << stretch << " record " << k << ", " << count << " words";
            previous = record;
        }
    }
}

TEST(IdfCodec, RecordsOfAKeptLayoutEncodeAsTheGeneralEncoderDoes) {
    // Files of a few hundred records each, too few for the table to be set
    // aside whatever share of them misses it.
    std::mt19937 random(20261217);
    for (int file = 0; file < 30; ++file) {
        IdfEncodePlans plans;
        ASSERT_NO_FATAL_FAILURE(EncodeStretches(random, plans, 100, 20, 6)) << "file " << file;
    }
}

TEST(IdfCodec, AFileOfLayoutsThatSeldomRepeatEncodesAsTheGeneralEncoderDoes) {
    // Records of new layouts nearly all set the table aside; long stretches
    // of kept layouts after them are written without it and then through
    // it again.
    std::mt19937 random(20261218);
    IdfEncodePlans plans;
    ASSERT_NO_FATAL_FAILURE(EncodeStretches(random, plans, 600, 100, 6));
    ASSERT_NO_FATAL_FAILURE(EncodeStretches(random, plans, 5000, 2, 40));
}

TEST(IdfCodec, ThePaddedEncoderWritesAsTheGeneralEncoderDoes) {
    // Through the table of kept layouts and set aside, as above, with
    // garbage after each record and guards after the room; through the
    // wide registers, where the processor has them, and without them.
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide" : "narrow");
        const WideEncoding way(wide);
        std::mt19937 random(20261220);
        PaddedEncoder padded;
        for (int file = 0; file < 10; ++file) {
            IdfEncodePlans plans;
            ASSERT_NO_FATAL_FAILURE(EncodeStretches(random, plans, 100, 20, 6, &padded))
                << "file " << file;
        }
        IdfEncodePlans plans;
        ASSERT_NO_FATAL_FAILURE(EncodeStretches(random, plans, 600, 100, 6, &padded));
        ASSERT_NO_FATAL_FAILURE(EncodeStretches(random, plans, 3000, 2, 40, &padded));
    }
}

TEST(IdfCodec, EveryLayoutOfItsWordsEncodesAsTheGeneralEncoderDoes) {
    // A word is zero and as before, only as before, only zero, or neither;
    // where a record's runs start and what kind each is follows from the
    // sorts of its words alone.  Every layout of the sorts of `free` words
    // from `from`, the other words of a sort drawn at random: whole records
    // of the shortest lengths the mask encoder takes, and the first and last
    // words and the middle of longer ones, up to the 63 words the wide
    // registers take and the 64 they leave to the narrow way.  The padded
    // encoder both ways: through the wide registers, where the processor
    // has them, and without them.
    struct Case {
        int32_t count, from, free;
    };
    const Case cases[] = {{8, 0, 8}, {9, 0, 9}, {17, 0, 7}, {17, 10, 7},
                          {33, 26, 7}, {40, 16, 7}, {49, 42, 7}, {63, 0, 7},
                          {63, 56, 7}, {64, 57, 7}};
    std::mt19937 random(20261218);
    PaddedEncoder padded;
    for (const Case& c : cases) {
        std::vector<int> sorts(static_cast<size_t>(c.count));
        for (uint32_t layout = 0; layout < (1u << (2 * c.free)); ++layout) {
            for (int32_t i = 0; i < c.count; ++i) {
                const bool free = i >= c.from && i < c.from + c.free;
                sorts[static_cast<size_t>(i)] =
                    free ? static_cast<int>(layout >> (2 * (i - c.from)) & 3)
                         : static_cast<int>(random() % 4);
            }
            Words previous(sorts.size()), record(sorts.size());
            // 0: zero and as before, 1: only as before, 2: only zero, 3: neither.
            for (size_t i = 0; i < sorts.size(); ++i) {
                const auto w = static_cast<int16_t>(i + 1);
                previous[i] = sorts[i] == 0 ? int16_t{0} : w;
                record[i] = sorts[i] == 1 ? w : sorts[i] == 3 ? static_cast<int16_t>(-w) : int16_t{0};
            }
            Words general(static_cast<size_t>(IdfEncodedLimit(c.count)) + 1);
            general.resize(static_cast<size_t>(
                EncodeIdfWordsGeneral(record.data(), previous.data(), c.count, general.data())));
            ASSERT_EQ(Encode(record, previous), general)
                << c.count << " words, layout " << layout << " from " << c.from;
            for (const bool wide : {true, false}) {
                const WideEncoding way(wide);
                IdfEncodePlans plans = SetAside();
                ASSERT_EQ(padded.Encode(record, previous, plans, random), general)
                    << (wide ? "wide, " : "narrow, ") << c.count << " words, layout " << layout
                    << " from " << c.from;
            }
        }
    }
}

// Stored words as a damaged or foreign file might hold them: mostly control
// words of every kind with short lengths, some literal words.
Words RandomStored(std::mt19937& random, int32_t count) {
    Words stored(random() % 12);
    static const unsigned kinds[] = {0x0000, 0x2000, 0x4000, 0x6000, 0x8000, 0xA000, 0xC000, 0xE000};
    for (auto& w : stored) {
        const unsigned length = random() % 3 == 0 ? random() % 0x2000
                                                  : random() % (static_cast<unsigned>(count) + 3);
        w = random() % 4 == 0 ? static_cast<int16_t>(random()) : W(kinds[random() % 8] | length);
    }
    return stored;
}

// The record after `previous` in a chain: some words changed to small or
// large numbers, now and then a stretch of zeros.
Words NextRecord(std::mt19937& random, const Words& previous) {
    Words record = previous;
    const auto count = static_cast<int32_t>(record.size());
    const unsigned spread = random() % 3 + 1;
    const unsigned change = random() % 60 + 1;
    for (auto& w : record) {
        const unsigned roll = random() % 100;
        if (roll < change)
            w = static_cast<int16_t>(random() % spread == 0 ? random() % 4 : random() % 20000);
    }
    if (count > 0 && random() % 4 == 0) { // a stretch of zeros
        const size_t from = random() % static_cast<size_t>(count);
        const size_t to = from + random() % (static_cast<size_t>(count) - from + 1);
        std::fill(record.begin() + static_cast<ptrdiff_t>(from),
                  record.begin() + static_cast<ptrdiff_t>(to), int16_t{0});
    }
    return record;
}

// The stored words of a record of `count` words encoded as `encoded`, in
// form 0 to 5: whole, cut short, run on, with a bit or a word changed, or
// made up from nothing.
constexpr int StoredForms = 6;
Words StoredForm(std::mt19937& random, const Words& encoded, int form, int32_t count) {
    Words stored = encoded;
    switch (form) {
    case 1:
        stored.resize(stored.empty() ? 0 : random() % stored.size());
        break;
    case 2:
        stored.push_back(static_cast<int16_t>(random()));
        break;
    case 3:
        if (!stored.empty())
            stored[random() % stored.size()] ^= static_cast<int16_t>(1u << (random() % 16));
        break;
    case 4:
        stored = RandomStored(random, count);
        break;
    case 5:
        if (!stored.empty())
            stored[random() % stored.size()] = static_cast<int16_t>(random());
        break;
    default:
        break;
    }
    return stored;
}

// Chains of twelve records each, of count(chain) words, encoded and given
// in every stored form: check(previous, stored, where) for each, `where`
// naming the chain, record and form.
template <typename Count, typename Check>
void ForEachStoredForm(std::mt19937& random, int chains, Count count, Check check) {
    for (int chain = 0; chain < chains; ++chain) {
        const int32_t words = count(chain);
        Words previous(static_cast<size_t>(words), 0);
        for (int k = 0; k < 12; ++k) {
            const Words record = NextRecord(random, previous);
            const Words encoded = Encode(record, previous);
            for (int form = 0; form < StoredForms; ++form) {
                const Words stored = StoredForm(random, encoded, form, words);
                check(previous, stored,
                      "chain " + std::to_string(chain) + " record " + std::to_string(k) +
                          " form " + std::to_string(form) + ", " + std::to_string(words) +
                          " words, " + std::to_string(stored.size()) + " stored");
            }
            previous = record;
        }
    }
}

TEST(IdfCodec, ThePaddedDecoderReadsAndRefusesAsTheDecoderDoes) {
    // Chains of records (short ones of a few runs as CSV and card records
    // make, and long runs past one move and past the run limit) encoded and
    // then given in every stored form.  Both decoders must give the same
    // answer, and the same words when they take the record.  The padded
    // one reads its input, the previous record and the record it writes in
    // guarded words, with garbage in the room after each, so that a word it
    // takes from that room shows and a move past it stops the program.
    std::mt19937 random(20261217);
    GuardedWords inRoom(40000), beforeRoom(20000), outRoom(20000);
    auto countOf = [&random](int) {
        const unsigned size = random() % 10;
        return static_cast<int32_t>(size < 6   ? random() % 40
                                    : size < 9 ? random() % 300
                                               : random() % 9000 + 8000);
    };
    ForEachStoredForm(random, 400, countOf, [&](const Words& previous, const Words& stored,
                                                const std::string& where) {
        const auto count = static_cast<int32_t>(previous.size());
        const auto n = static_cast<int32_t>(stored.size());
        int16_t* in = inRoom.Ending(stored.size());
        int16_t* before = beforeRoom.Ending(previous.size());
        int16_t* out = outRoom.Ending(previous.size());
        for (int32_t i = 0; i < n + IdfDecodeSlack; ++i)
            in[i] = i < n ? stored[static_cast<size_t>(i)] : W(0x7A7A);
        for (int32_t i = 0; i < count + IdfDecodeSlack; ++i) {
            before[i] = i < count ? previous[static_cast<size_t>(i)] : W(0x6B6B);
            out[i] = W(0x5C5C);
        }
        Words usual = previous; // decoded over the record before, as the reader did
        const int expected =
            DecodeIdfWords(stored.data(), n, usual.data(), count, usual.data(), 4);
        int32_t runs = 0;
        const int got = DecodeIdfWordsPadded(in, n, before, count, out, runs);
        ASSERT_EQ(got, expected) << where;
        if (got == 0) {
            ASSERT_EQ(Words(out, out + count), usual) << where;
        }
        for (int32_t i = 0; i < count; ++i)
            ASSERT_EQ(before[i], previous[static_cast<size_t>(i)])
                << "the record before was changed";
    });
}

TEST(IdfCodec, TheWideDecoderReadsAndRefusesAsTheDecoderDoes) {
    // Chains of records of every length the wide decoder takes, in one
    // register and in two, encoded and given in every stored form, against
    // the usual decoder.  The stored words end at a guard with one word of
    // garbage after them, the only word past them the decoder may read;
    // the record's room ends at a guard, and the words of the room past
    // the record must come back as they were, whether the record is taken
    // or refused (when it must stay the record before).
    if (!IdfWideDecodeAvailable())
        GTEST_SKIP() << "the processor has no wide registers";
    std::mt19937 random(20261218);
    GuardedWords inRoom(200, 1), recordRoom(IdfWideWords, 0);
    auto countOf = [](int chain) { return chain % (IdfWideWords + 1); };
    ForEachStoredForm(random, 1300, countOf, [&](const Words& previous, const Words& stored,
                                                 const std::string& where) {
        const auto count = static_cast<int32_t>(previous.size());
        const auto n = static_cast<int32_t>(stored.size());
        int16_t* in = inRoom.Ending(stored.size());
        std::copy(stored.begin(), stored.end(), in);
        in[n] = static_cast<int16_t>(random() % 3 == 0 ? 0x2000 : random());
        int16_t* room = recordRoom.Ending(IdfWideWords);
        Words roomBefore(IdfWideWords);
        for (int32_t i = 0; i < IdfWideWords; ++i)
            roomBefore[static_cast<size_t>(i)] =
                i < count ? previous[static_cast<size_t>(i)] : static_cast<int16_t>(random());
        std::copy(roomBefore.begin(), roomBefore.end(), room);
        Words usual = previous;
        const int expected =
            DecodeIdfWords(stored.data(), n, usual.data(), count, usual.data(), 4);
        const int got = DecodeIdfWordsWide(in, n, room, count);
        ASSERT_EQ(got, expected) << where;
        Words roomAfter = roomBefore;
        if (got == 0)
            std::copy(usual.begin(), usual.end(), roomAfter.begin());
        ASSERT_EQ(Words(room, room + IdfWideWords), roomAfter) << where;
    });
}

TEST(IdfCodec, RecordsTheWideEncoderWritesTheWideDecoderReadsBack) {
    // Chains of records of many short runs, as a CSV stage writes them:
    // written by the padded encoder with its table set aside (through the
    // wide registers) and read back by the wide decoder over the record
    // before, each record as it was written.
    if (!IdfWideDecodeAvailable())
        GTEST_SKIP() << "the processor has no wide registers";
    std::mt19937 random(20261219);
    PaddedEncoder padded;
    for (int chain = 0; chain < 200; ++chain) {
        const auto count = static_cast<int32_t>(8 + random() % 57);
        IdfEncodePlans plans = SetAside();
        Words previous(static_cast<size_t>(count), 0);
        Words decoded(IdfWideWords, 0);
        for (int k = 0; k < 20; ++k) {
            Words record(previous.size());
            for (size_t i = 0; i < record.size(); ++i) {
                const unsigned roll = random() % 4;
                record[i] = roll == 0   ? int16_t{0}
                            : roll == 1 ? previous[i]
                                        : static_cast<int16_t>(random() % 7);
            }
            Words stored = padded.Encode(record, previous, plans, random);
            const auto n = static_cast<int32_t>(stored.size());
            stored.push_back(static_cast<int16_t>(random())); // the word the decoder may read
            ASSERT_EQ(DecodeIdfWordsWide(stored.data(), n, decoded.data(), count), 0)
                << "chain " << chain << " record " << k;
            ASSERT_EQ(Words(decoded.begin(), decoded.begin() + count), record)
                << "chain " << chain << " record " << k << ", " << count << " words";
            previous = record;
        }
    }
}

TEST(IdfCodec, VersionFieldCarriesTheCentury) {
    unsigned char field[10];
    IdfVersionField("25.1", field);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 10), std::string("2025.1..\0\0", 10));
    IdfVersionField("2026.2", field);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 10), std::string("2026.2..\0\0", 10));
}
} // namespace
