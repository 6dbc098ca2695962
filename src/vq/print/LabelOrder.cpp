// The order of a part's label entries: ranked blocks of rows and columns
// sorted by their values, and comparison letters spread to the later
// columns a column is compared with.
#include <algorithm>
#include <cwchar>
#include <vector>

#include "vq/print/PrintRecord.h"

namespace {
int Digit(int code, int level) {
    for (int i = 1; i < level; ++i)
        code /= 10;
    return code % 10;
}

int Levels(int code) {
    int n = 0;
    for (; code > 0 && n < 8; code /= 10)
        ++n;
    return n;
}

// An item of a ranked block: its entries [begin, end] and its own entry.
struct Item {
    int begin, end, own;
};

// Sorts the ranked blocks of entries first..last, level by level.  `ends`
// tells the entries that end a scan and `before` whether an item's own
// entry goes before another's.
template <class Entry, class Ends, class Before>
void RankEntries(std::vector<Entry>& entries, int first, int last, Ends ends, Before before) {
    int levels = 0;
    for (int e = first; e <= last; ++e)
        if (!ends(entries[static_cast<size_t>(e)]))
            levels = std::max(levels, Levels(entries[static_cast<size_t>(e)].rankCode));
    auto digit = [&](int e, int level) {
        return Digit(entries[static_cast<size_t>(e)].rankCode, level);
    };
    auto member = [&](int e) { return e <= last && !ends(entries[static_cast<size_t>(e)]); };
    for (int level = 1; level <= levels; ++level) {
        int k = first;
        while (k <= last) {
            // A block starts at its first item, with the entries that
            // belong to it in front.
            int j = k;
            while (member(j) && digit(j, level) == 3)
                ++j;
            if (!member(j) || digit(j, level) != 1) {
                k = j > k ? j : k + 1;
                continue;
            }
            std::vector<Item> items;
            int at = k;
            bool closed = false;
            while (!closed && member(at)) {
                int own = at;
                while (member(own) && digit(own, level) == 3)
                    ++own;
                if (!member(own) || digit(own, level) > 2 || (own != j && digit(own, level) == 1))
                    break;
                int end = own;
                if (digit(own, level) == 2) {
                    while (member(end + 1) && digit(end + 1, level) == 4)
                        ++end;
                    closed = true;
                }
                items.push_back(Item{at, end, own});
                at = end + 1;
            }
            if (items.empty()) {
                k = j + 1;
                continue;
            }
            // Adjacent items change places until none has to, which a
            // stable sort does in one go.
            std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
                return before(entries[static_cast<size_t>(a.own)],
                              entries[static_cast<size_t>(b.own)]);
            });
            const int begin = k;
            const int end = items.back().end > at - 1 ? items.back().end : at - 1;
            std::vector<Entry> sorted;
            for (const Item& item : items)
                for (int e = item.begin; e <= item.end; ++e)
                    sorted.push_back(entries[static_cast<size_t>(e)]);
            std::copy(sorted.begin(), sorted.end(), entries.begin() + begin);
            k = std::max(end, begin + static_cast<int>(sorted.size()) - 1) + 1;
        }
    }
}

// Items with a value first, larger values first (smaller when ascending).
template <class Entry> bool ValueBefore(const Entry& a, const Entry& b, bool ascending) {
    const bool ha = a.rankValue != NoRankValue && a.rankValue != EmptyValue;
    const bool hb = b.rankValue != NoRankValue && b.rankValue != EmptyValue;
    if (ha != hb)
        return ha;
    if (!ha)
        return false;
    return ascending ? a.rankValue < b.rankValue : a.rankValue > b.rankValue;
}
} // namespace

int PR_GetRowLabelsRank(PrintTablePart& part) {
    COMPRI* p = Compri();
    if (Set(part, SetfmtRNK) == 0 || part.firstRow < 0)
        return 0;
    const bool ascending = Set(part, SetfmtRNA) == 1;
    // Rows of texts are ordered by their texts, unless RNK 2 ranks them by
    // their figures.
    const bool byText =
        part.entry.type > 16 && TextTableKind(part.entry.type) && Set(part, SetfmtRNK) != 2;
    RankEntries(
        p->rowLabels, part.firstRow, part.lastRow,
        [](const RowLabel& r) { return r.row == 1 || r.kind == 51 || r.kind == 52; },
        [&](const RowLabel& a, const RowLabel& b) {
            if (!byText || a.row < 2 || b.row < 2)
                return ValueBefore(a, b, ascending);
            const int order = CompareStoredTexts(part, a, b);
            return ascending ? order < 0 : order > 0;
        });
    return 0;
}

int PR_GetColLabelsRank(PrintTablePart& part) {
    COMPRI* p = Compri();
    if (!Set(part, SetfmtRNB) || part.firstColumn < 0)
        return 0;
    const bool ascending = Set(part, SetfmtRNA) == 1;
    RankEntries(
        p->columnLabels, part.firstColumn, part.lastColumn,
        [](const ColumnLabel& c) { return c.cell == 1 || c.cell == 2; },
        [&](const ColumnLabel& a, const ColumnLabel& b) { return ValueBefore(a, b, ascending); });
    return 0;
}

int SpreadOverlapLetters(PrintTablePart& part) {
    COMPRI* p = Compri();
    if (part.firstColumn < 0)
        return 0;
    for (int e = part.firstColumn; e <= part.lastColumn; ++e) {
        const ColumnLabel& from = p->columnLabels[static_cast<size_t>(e)];
        if (from.cell < 3 || from.letters[0] == 0 || from.letterList[0] == 0)
            continue;
        const std::wstring letters = from.letters;
        const std::wstring list = from.letterList;
        for (const wchar_t c : list) {
            for (int t = e + 1; t <= part.lastColumn; ++t) {
                ColumnLabel& to = p->columnLabels[static_cast<size_t>(t)];
                if (to.cell < 3 || to.letters[0] == 0)
                    continue;
                if (c == L'?') {
                    if (std::wcschr(to.letterList, L'?') != nullptr)
                        break;
                } else if (to.letters[0] != c) {
                    continue;
                }
                const size_t room = sizeof to.letterList / sizeof to.letterList[0] - 1;
                const size_t used = std::wcslen(to.letterList);
                if (used == 0) {
                    std::wcsncpy(to.letterList, letters.c_str(), room);
                    to.letterList[room] = 0;
                    continue;
                }
                bool holds = false;
                for (const wchar_t l : letters)
                    holds = holds || std::wcschr(to.letterList, l) != nullptr;
                if (!holds && used < 10 && used + letters.size() <= room) {
                    const std::wstring joined = letters + to.letterList;
                    std::wcsncpy(to.letterList, joined.c_str(), room);
                    to.letterList[room] = 0;
                }
            }
        }
    }
    return 0;
}
