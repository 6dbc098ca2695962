/*
 * Ties type numbers to file name endings through one table indexed by type number, so both lookups
 * read the same strings. The lookup by name adds two endings that have no table slot.
 */
#include "dataentry/DataFileType.h"

#include <cstring>

namespace {
// Index = type code; an empty slot is not a type of its own extension.
constexpr const char* TypeExtensions[] = {
    "",     "",     ".cbu", ".asc", ".csv", ".cbi", ".cbj", ".cba", ".cbc", ".csi", ".csj",
    ".csu", ".cbt", ".cst", ".csa", ".cbd", ".cbr", ".cbe", ".cbg", ".csg", ".uni",
};

// Lowers only the first argument, so the second must already be lower case, as the table is.
bool SameFour(const char* a, const char* b) {
    for (int i = 0; i < 4; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}
}  // namespace

int DataFileType(const char* fileName) {
    if (!fileName) return 0;
    size_t length = std::strlen(fileName);
    if (length < 4) return 0;
    const char* tail = fileName + length - 4;
    if (std::memcmp(tail, "....", 4) == 0) return -1;
    // Tested apart because slot 7 holds ".cba", which stays the extension given back for type 7.
    if (SameFour(tail, ".dts")) return 7;
    for (int type = 2; type <= 20; ++type)
        if (SameFour(tail, TypeExtensions[type])) return type;
    return 0;
}

const char* DataFileTypeExtension(int type) {
    constexpr int count = static_cast<int>(sizeof TypeExtensions / sizeof TypeExtensions[0]);
    return type >= 0 && type < count ? TypeExtensions[type] : "";
}

bool IsColumnBinaryType(int type) {
    return type == 2 || (type >= 5 && type <= 19);
}
