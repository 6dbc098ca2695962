// The inline word copies and clears against plain loops, for every length
// from none to past the point where the library takes over, at an odd and
// an even start: exactly the words asked for change, and none beside them.
// The byte copy and fill the card reader uses likewise, for odd lengths too.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/WordCopy.h"

namespace {
constexpr size_t Guard = 24;

TEST(WordCopy, CopiesAndClearsExactlyTheWordsAsked) {
    for (size_t start = 0; start < 2; ++start) {
        for (size_t n = 0; n <= word_copy::LibraryWords + 9; ++n) {
            SCOPED_TRACE(testing::Message() << "start " << start << ", words " << n);
            std::vector<int16_t> from(n + 2 * Guard), to(n + 2 * Guard, -7);
            for (size_t i = 0; i < from.size(); ++i)
                from[i] = static_cast<int16_t>(1000 + 37 * i);
            std::vector<int16_t> want = to;
            for (size_t i = 0; i < n; ++i)
                want[Guard + start + i] = from[Guard + i];
            CopyWords(to.data() + Guard + start, from.data() + Guard, n);
            ASSERT_EQ(to, want);

            for (size_t i = 0; i < n; ++i)
                want[Guard + start + i] = 0;
            ClearWords(to.data() + Guard + start, n);
            ASSERT_EQ(to, want);
        }
    }
}
TEST(WordCopy, ByteCopiesAndFillsTouchExactlyTheBytesAsked) {
    for (size_t start = 0; start < 3; ++start) {
        for (size_t n = 0; n <= 140; ++n) {
            SCOPED_TRACE(testing::Message() << "start " << start << ", bytes " << n);
            std::vector<unsigned char> from(n + 2 * Guard), to(n + 2 * Guard, 0xEE);
            for (size_t i = 0; i < from.size(); ++i)
                from[i] = static_cast<unsigned char>(3 + 11 * i);
            std::vector<unsigned char> want = to;
            for (size_t i = 0; i < n; ++i)
                want[Guard + start + i] = from[Guard + i];
            word_copy::CopyShort(to.data() + Guard + start, from.data() + Guard, n);
            ASSERT_EQ(to, want);

            for (size_t i = 0; i < n; ++i)
                want[Guard + start + i] = ' ';
            word_copy::FillShort(to.data() + Guard + start, n, _mm_set1_epi8(' '));
            ASSERT_EQ(to, want);
        }
    }
}
} // namespace
