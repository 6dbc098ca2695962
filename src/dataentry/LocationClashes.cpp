/*
 * Looks for the first clash in three stages. Overlapping fixed fields are reported before any slot
 * is looked at. Then two tables are built that give each slot its least later partner, one for
 * clashes through a digit field and one for punches against punches, with INT_MAX for none. A last
 * pass in slot order tests each slot against the fixed fields and then takes the smaller of its
 * two partners. As partners are later slots, a pair is found at its earlier member.
 */
#include "dataentry/LocationClashes.h"

#include <algorithm>
#include <climits>
#include <tuple>

namespace {
// Both must be zero: row 0 in a real column is a valid punch. Such slots take no part in the
// comparisons.
bool Unlocated(const ClashSlot& slot) {
    return slot.Column == 0 && slot.Row == 0;
}
bool IsDigitField(const ClashSlot& slot) {
    return slot.Row < 0;
}
// Row is minus the width, so column 10 with row -3 ends at 10 + 3 - 1 = 12.
int LastColumn(const ClashSlot& slot) {
    return IsDigitField(slot) ? slot.Column - slot.Row - 1 : slot.Column;
}
// Both ends are inclusive: 1-5 and 5-8 overlap, 1-5 and 6-8 do not.
bool Overlap(int a1, int b1, int a2, int b2) {
    return a1 <= b2 && a2 <= b1;
}

// Range "keep the smaller" updates and range minimum queries over the
// compressed columns.  A node's Tag applies to its whole range; its Best is
// the least value anywhere below it.
class MinTree {
  public:
    // At least one column is kept so that the root exists for an empty map. Four nodes per column
    // are enough for the recursive halving.
    explicit MinTree(int size)
        : size_(std::max(size, 1)), tag_(4 * size_, INT_MAX), best_(4 * size_, INT_MAX) {}
    void Lower(int from, int to, int value) { Lower(1, 0, size_ - 1, from, to, value); }
    int Least(int from, int to) const { return Least(1, 0, size_ - 1, from, to); }

  private:
    void Lower(int node, int low, int high, int from, int to, int value) {
        if (to < low || high < from)
            return;
        // Also done for partly covered nodes, since the value lands somewhere below them.
        best_[node] = std::min(best_[node], value);
        if (from <= low && high <= to) {
            tag_[node] = std::min(tag_[node], value);
            return;
        }
        const int middle = (low + high) / 2;
        Lower(2 * node, low, middle, from, to, value);
        Lower(2 * node + 1, middle + 1, high, from, to, value);
    }
    int Least(int node, int low, int high, int from, int to) const {
        if (to < low || high < from)
            return INT_MAX;
        if (from <= low && high <= to)
            return best_[node];
        const int middle = (low + high) / 2;
        // Tags are not pushed down, so a partly covered node must add its own. Its Best cannot be
        // used, as it may come from columns outside the query.
        return std::min({tag_[node], Least(2 * node, low, middle, from, to),
                         Least(2 * node + 1, middle + 1, high, from, to)});
    }
    // Must stay declared before the vectors, whose sizes are initialised from it.
    int size_;
    std::vector<int> tag_;
    std::vector<int> best_;
};

// The first fixed field that the slot overlaps, or -1.
int FieldOverlapped(const ClashSlot& slot, const ClashLayout& layout) {
    int first = slot.Column;
    int last = LastColumn(slot);
    if (layout.Cards) {
        // Takes the hundreds off both ends before first is reduced: 1198-1202 becomes 98-102.
        // Reducing last on its own would give 2, below first.
        last -= first - first % 100;
        first %= 100;
    }
    for (int field = 0; field < FixedFieldCount; ++field) {
        const int width = layout.FieldWidth[field];
        if (width > 0 &&
            Overlap(first, last, layout.FieldStart[field], layout.FieldStart[field] + width - 1))
            return field;
    }
    return -1;
}

// For every slot, the least later slot that clashes with it through a digit
// field (either of the two being one).
std::vector<int> DigitPartners(const std::vector<ClashSlot>& slots) {
    const int count = static_cast<int>(slots.size());
    std::vector<int> columns;
    columns.reserve(2 * slots.size());
    for (const ClashSlot& slot : slots) {
        if (Unlocated(slot))
            continue;
        // The end columns suffice: when two ranges overlap, the start of one lies within the
        // other. Columns 5-7 and 20 become places 0-1 and 2.
        columns.push_back(slot.Column);
        columns.push_back(LastColumn(slot));
    }
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    auto place = [&](int column) {
        return static_cast<int>(std::lower_bound(columns.begin(), columns.end(), column) -
                                columns.begin());
    };
    MinTree all(static_cast<int>(columns.size()));
    MinTree digits(static_cast<int>(columns.size()));
    std::vector<int> partner(slots.size(), INT_MAX);
    // Going backwards, the trees hold later slots only. The query comes before the insertion, so a
    // slot does not find itself.
    for (int s = count - 1; s >= 0; --s) {
        const ClashSlot& slot = slots[s];
        if (Unlocated(slot))
            continue;
        const int from = place(slot.Column);
        const int to = place(LastColumn(slot));
        // A digit field clashes with any slot, a punch only with digit fields here; punch against
        // punch is left to PunchPartners.
        partner[s] = IsDigitField(slot) ? all.Least(from, to) : digits.Least(from, to);
        all.Lower(from, to, s);
        if (IsDigitField(slot))
            digits.Lower(from, to, s);
    }
    return partner;
}

// For every punched slot, the least later punched slot of the same column
// (and row, for column-binary data) that is not a response of the same
// single-coded entry.
std::vector<int> PunchPartners(const std::vector<ClashSlot>& slots, bool characterData) {
    std::vector<int> order;
    for (int s = 0; s < static_cast<int>(slots.size()); ++s)
        if (!Unlocated(slots[s]) && !IsDigitField(slots[s]))
            order.push_back(s);
    auto key = [&](int s) {
        // Character data puts all rows of a column in one group. The slot number comes last, so
        // each group runs in walk order.
        return std::make_tuple(slots[s].Column, characterData ? 0 : slots[s].Row, s);
    };
    std::sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
    std::vector<int> partner(slots.size(), INT_MAX);
    // Walking each group backwards: the next slot, and the next slot that
    // belongs to another entry.
    int nextAny = INT_MAX;
    int nextOther = INT_MAX;
    for (int i = static_cast<int>(order.size()) - 1; i >= 0; --i) {
        const int s = order[i];
        const bool groupEnds = i + 1 == static_cast<int>(order.size()) ||
                               std::get<0>(key(order[i + 1])) != slots[s].Column ||
                               std::get<1>(key(order[i + 1])) != std::get<1>(key(s));
        if (groupEnds) {
            nextAny = INT_MAX;
            nextOther = INT_MAX;
        }
        // Slots of one entry are consecutive, so when the entry changes, nextAny is the least
        // later slot of another entry.
        if (nextAny != INT_MAX && slots[nextAny].Entry != slots[s].Entry)
            nextOther = nextAny;
        // Take slots 4 and 5 of one entry and 9 of another in one group. Slot 4 gets 9 if
        // single-coded, otherwise 5.
        partner[s] = slots[s].SingleCoded ? nextOther : nextAny;
        nextAny = s;
    }
    return partner;
}
} // namespace

LocationClash FirstLocationClash(const std::vector<ClashSlot>& slots, const ClashLayout& layout,
                                 ClashProgress progress, void* context) {
    LocationClash clash;
    static constexpr int FieldPairs[3][2] = {
        {FieldJob, FieldSerial}, {FieldJob, FieldCard}, {FieldSerial, FieldCard}};
    for (const auto& pair : FieldPairs) {
        const int a = pair[0];
        const int b = pair[1];
        if (layout.FieldWidth[a] > 0 && layout.FieldWidth[b] > 0 &&
            Overlap(layout.FieldStart[a], layout.FieldStart[a] + layout.FieldWidth[a] - 1,
                    layout.FieldStart[b], layout.FieldStart[b] + layout.FieldWidth[b] - 1)) {
            clash.Kind = ClashFields;
            clash.First = a;
            clash.Second = b;
            return clash;
        }
    }
    const std::vector<int> digit = DigitPartners(slots);
    const std::vector<int> punch = PunchPartners(slots, layout.CharacterData);
    for (int s = 0; s < static_cast<int>(slots.size()); ++s) {
        // Comes before the location test, so an entry whose slots are all unlocated is reported
        // too.
        if (progress != nullptr && (s == 0 || slots[s].Entry != slots[s - 1].Entry))
            progress(context, slots[s].Entry);
        if (Unlocated(slots[s]))
            continue;
        const int field = FieldOverlapped(slots[s], layout);
        if (field >= 0) {
            clash.Kind = ClashField;
            clash.First = s;
            clash.Second = field;
            return clash;
        }
        const int t = std::min(digit[s], punch[s]);
        if (t != INT_MAX) {
            clash.Kind = ClashSlots;
            clash.First = s;
            clash.Second = t;
            return clash;
        }
    }
    return clash;
}
