// The sixteen-byte searches against a plain byte loop: hits before, on and
// after a sixteen-byte step, in the tail shorter than a step, and none.
#include <gtest/gtest.h>

#include <string>

#include "core/ByteFind.h"

namespace {
size_t PlainLineEnd(const std::string& text, size_t from) {
    const size_t at = text.find_first_of("\r\n", from);
    return at == std::string::npos ? text.size() : at;
}

TEST(ByteFind, LineEndFindAgreesWithAByteLoop) {
    const std::string cases[] = {
        "",
        "no line end at all, longer than one step of sixteen",
        "short",
        "\n",
        "abc\r\n",
        "fifteen bytes..\rafter",
        "sixteen bytes...\nafter",
        "seventeen bytes..\r",
        "thirty-one bytes of text here.\n",
        "a line\n\rand a CR after an LF",
        std::string(40, 'x') + "\r" + std::string(20, 'y') + "\n",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        // Every starting place, so that each hit falls at every place of a step.
        for (size_t from = 0; from <= text.size(); ++from) {
            const char* found = LineEndFind(text.data() + from, text.data() + text.size());
            ASSERT_EQ(static_cast<size_t>(found - text.data()), PlainLineEnd(text, from)) << from;
        }
    }
}

TEST(ByteFind, ByteFindAgreesWithAByteLoop) {
    const std::string text = std::string(20, 'a') + '\0' + std::string(15, 'b') + '\0' + "cc";
    for (size_t from = 0; from <= text.size(); ++from) {
        const char* found = ByteFind(text.data() + from, text.data() + text.size(), '\0');
        const size_t plain = text.find('\0', from);
        if (plain == std::string::npos) {
            EXPECT_EQ(found, nullptr) << from;
        } else {
            ASSERT_NE(found, nullptr) << from;
            EXPECT_EQ(static_cast<size_t>(found - text.data()), plain) << from;
        }
    }
}
} // namespace
