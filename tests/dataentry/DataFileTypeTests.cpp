/*
 * Checks that DataFileType turns a name's extension, in either letter case, into a type number,
 * and that IsColumnBinaryType accepts type 2 and types 5 to 19 in the range tried.
 */
#include <gtest/gtest.h>

#include "dataentry/DataFileType.h"

namespace {
struct TypeCase {
    const char* name;
    int type;
};

TEST(DataFileTypeTest, ExtensionsGiveTheirTypes) {
    // A missing dot or a trailing blank gives 0, while names ending in four dots give -1.
    const TypeCase cases[] = {
        {"a.cbu", 2},  {"a.asc", 3},       {"a.csv", 4},  {"a.cbi", 5},  {"a.cbj", 6},
        {"a.cba", 7},  {"a.dts", 7},       {"a.cbc", 8},  {"a.csi", 9},  {"a.csj", 10},
        {"a.csu", 11}, {"a.cbt", 12},      {"a.cst", 13}, {"a.csa", 14}, {"a.cbd", 15},
        {"a.cbr", 16}, {"a.cbe", 17},      {"a.cbg", 18}, {"a.csg", 19}, {"a.uni", 20},
        {"B.CBA", 7},  {"C:\\x.y\\D.Asc", 3}, {"....", -1}, {"x....", -1}, {".cb", 0},
        {"", 0},       {"a.txt", 0},       {"acba", 0},   {"a.cba ", 0},
    };
    for (const TypeCase& c : cases) EXPECT_EQ(DataFileType(c.name), c.type) << c.name;
    EXPECT_EQ(DataFileType(nullptr), 0);
}

TEST(DataFileTypeTest, ColumnBinaryKinds) {
    for (int type = -1; type <= 21; ++type)
        EXPECT_EQ(IsColumnBinaryType(type), type == 2 || (type >= 5 && type <= 19)) << type;
}
}  // namespace
