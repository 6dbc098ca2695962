// The clash search against the plain walk that compares every slot with
// the fixed fields and then with every slot of its own and every later
// entry: on random column maps both must name the same first clash.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "dataentry/LocationClashes.h"

namespace {
// Both ends belong to the range: 10 to 13 meets 13 to 15, but 10 to 12 does not.
bool Overlap(int a1, int b1, int a2, int b2) {
    return a1 <= b2 && a2 <= b1;
}
// A negative row is the width of a digit field, so column 10 with row -4 ends at 10 + 4 - 1 = 13.
// A punch fills just its own column.
int Last(const ClashSlot& s) {
    return s.Row < 0 ? s.Column - s.Row - 1 : s.Column;
}

// Two punches can clash only in the same column. There, responses of one single-coded entry may
// share it, even in the same row; otherwise the same row clashes, and with character data
// different rows do too. If either slot is a digit field, rows do not count and the column ranges
// decide.
bool Conflict(const ClashSlot& s, const ClashSlot& t, bool characterData) {
    if (s.Row >= 0 && t.Row >= 0) {
        if (s.Column != t.Column)
            return false;
        if (s.Entry == t.Entry && s.SingleCoded)
            return false;
        return s.Row == t.Row || characterData;
    }
    return Overlap(s.Column, Last(s), t.Column, Last(t));
}

// The walk as the record layout describes it, pair by pair.
LocationClash PairwiseWalk(const std::vector<ClashSlot>& slots, const ClashLayout& layout) {
    LocationClash clash;
    const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& p : pairs) {
        const int a = p[0], b = p[1];
        if (layout.FieldWidth[a] > 0 && layout.FieldWidth[b] > 0 &&
            Overlap(layout.FieldStart[a], layout.FieldStart[a] + layout.FieldWidth[a] - 1,
                    layout.FieldStart[b], layout.FieldStart[b] + layout.FieldWidth[b] - 1))
            return LocationClash{ClashFields, a, b};
    }
    const int n = static_cast<int>(slots.size());
    for (int s = 0; s < n; ++s) {
        const ClashSlot& slot = slots[s];
        if (slot.Column == 0 && slot.Row == 0)
            continue;
        int first = slot.Column, last = Last(slot);
        // With cards a column is the card times 100 plus the place on it, and the fixed fields are
        // compared by place alone. A field from 212 to 215 becomes 12 to 15. The end is shifted
        // first, because the shift is worked out from the unreduced start.
        if (layout.Cards) {
            last -= first - first % 100;
            first %= 100;
        }
        for (int f = 0; f < FixedFieldCount; ++f)
            if (layout.FieldWidth[f] > 0 &&
                Overlap(first, last, layout.FieldStart[f],
                        layout.FieldStart[f] + layout.FieldWidth[f] - 1))
                return LocationClash{ClashField, s, f};
        for (int t = 0; t < n; ++t) {
            // Slots of earlier entries were already compared with this one when the walk stood at
            // them. Slots of the same entry are compared in either direction.
            if (t == s || slots[t].Entry < slot.Entry)
                continue;
            if (slots[t].Column == 0 && slots[t].Row == 0)
                continue;
            if (Conflict(slot, slots[t], layout.CharacterData))
                return LocationClash{ClashSlots, s, t};
        }
    }
    return clash;
}

// Draws up to 12 entries within 30 columns, so that clashes are frequent. Entry numbers rise with
// the slot index, and the slots of one entry share the single-coded flag.
std::vector<ClashSlot> RandomMap(std::mt19937& random, bool cards) {
    std::vector<ClashSlot> slots;
    const int entries = 1 + static_cast<int>(random() % 12);
    for (int e = 0; e < entries; ++e) {
        const int kind = static_cast<int>(random() % 3);
        auto column = [&] {
            const int c = 1 + static_cast<int>(random() % 30);
            // Cards 1 and 2 give columns 101 to 130 and 201 to 230.
            return cards ? 100 * (1 + static_cast<int>(random() % 2)) + c : c;
        };
        if (kind == 0) { // a digit field
            slots.push_back({column(), -(1 + static_cast<int>(random() % 4)), e, false});
        } else { // punched responses, some without a location
            const bool single = kind == 1;
            const int responses = 1 + static_cast<int>(random() % 4);
            const int at = column();
            for (int r = 0; r < responses; ++r) {
                // About one response in six has no location. Of the others, about half take the
                // entry's common column, which exercises the rule for shared columns.
                if (random() % 6 == 0)
                    slots.push_back({0, 0, e, single});
                else
                    slots.push_back(
                        {random() % 2 ? at : column(), static_cast<int>(random() % 4), e, single});
            }
        }
    }
    return slots;
}

TEST(LocationClashesTest, SameFirstClashAsThePairwiseWalk) {
    // The seed is fixed and the numbers are reduced with % rather than a library distribution, so
    // each build draws the same maps and a failing round can be repeated.
    std::mt19937 random(20251214);
    int clashes = 0;
    for (int round = 0; round < 4000; ++round) {
        ClashLayout layout{};
        layout.CharacterData = random() % 2 == 0;
        layout.Cards = random() % 3 == 0;
        for (int f = 0; f < FixedFieldCount; ++f) {
            // A width of 0 takes the field out of the search, which leaves more rounds to the
            // slots.
            layout.FieldWidth[f] = random() % 3 == 0 ? 0 : static_cast<int>(random() % 3);
            layout.FieldStart[f] = 1 + static_cast<int>(random() % 40);
        }
        const std::vector<ClashSlot> slots = RandomMap(random, layout.Cards);
        const LocationClash expected = PairwiseWalk(slots, layout);
        const LocationClash found = FirstLocationClash(slots, layout);
        ASSERT_EQ(found.Kind, expected.Kind) << "round " << round;
        ASSERT_EQ(found.First, expected.First) << "round " << round;
        ASSERT_EQ(found.Second, expected.Second) << "round " << round;
        clashes += expected.Kind == ClashSlots ? 1 : 0;
    }
    // The maps are dense enough that many rounds end in a clash of slots.
    EXPECT_GT(clashes, 500);
}

// The fixed fields have width 0 in both layouts, so the slots alone decide. In the digit field
// case, column 10 with row -4 covers 10 to 13 and so hits the punch in 12, while the field at 20
// and 21 misses it; the clash is therefore 0 and 2.
TEST(LocationClashesTest, ExamplesOfTheRules) {
    ClashLayout character{};
    character.CharacterData = true;
    ClashLayout binary{};
    struct Case {
        const char* title;
        std::vector<ClashSlot> slots;
        bool characterData;
        LocationClash expected;
    };
    const Case cases[] = {
        {"responses of one single-coded entry share a column",
         {{10, 3, 0, true}, {10, 4, 0, true}},
         true,
         {}},
        {"two entries, one column, other rows, character data",
         {{10, 3, 0, true}, {10, 4, 1, true}},
         true,
         {ClashSlots, 0, 1}},
        {"two entries, one column, other rows, column-binary",
         {{10, 3, 0, true}, {10, 4, 1, true}},
         false,
         {}},
        {"a clash inside a multi-coded entry names it twice",
         {{10, 3, 0, false}, {10, 3, 0, false}},
         false,
         {ClashSlots, 0, 1}},
        {"a later digit field covers an earlier punch",
         {{12, 3, 0, true}, {20, -2, 1, false}, {10, -4, 2, false}},
         false,
         {ClashSlots, 0, 2}},
        {"unlocated slots take no part", {{0, 0, 0, false}, {0, 0, 1, false}}, true, {}},
    };
    for (const Case& c : cases) {
        const LocationClash found =
            FirstLocationClash(c.slots, c.characterData ? character : binary);
        // An empty expectation is a default LocationClash, the value the pairwise walk also
        // returns when it finds nothing.
        EXPECT_EQ(found.Kind, c.expected.Kind) << c.title;
        EXPECT_EQ(found.First, c.expected.First) << c.title;
        EXPECT_EQ(found.Second, c.expected.Second) << c.title;
    }
}
} // namespace
