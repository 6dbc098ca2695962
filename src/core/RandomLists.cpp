#include "core/RandomLists.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "core/MessageBox.h"

namespace {
// One generator state per thread, as the C runtime keeps it, so that a
// list built on one thread is not disturbed by draws on another.
thread_local unsigned GeneratorState = 1;

TickCountSource TickSource = nullptr;

DWORD TickCountNow() {
    return TickSource != nullptr ? TickSource() : GetTickCount();
}

// Step 5 of a build: place i takes the j-th number not yet placed, found by
// the stored rule.  The rule walks the earlier places in their order, not in
// sorted order, adding 1 to j for each number not greater than j, and then
// steps past collisions, so its result is not always the j-th free number; it
// is kept exactly because stored orders depend on it.  It always yields a
// number below n that is not placed yet: every step of j past j0 = r mod
// (n - i) is caused by a different earlier place.
//
// The walk is not repeated per place.  Walking the places 0..i-1 from a start
// x is a strictly increasing function F_i(x) = x + h_i(x), and appending place
// i with number a adds 1 to h for exactly the starts x at or above the least x
// with F_i(x) >= a.  So h_i(x) counts such thresholds at or below x: a
// Fenwick tree over the starts gives F_i(x), and a descent over it the next
// threshold, each in log n.  Collisions are stepped past through a "next
// free number" chain with path halving.  Same permutation, n log n work.
struct PermutationBuilder {
    explicit PermutationBuilder(int n)
        : Size(n), Counts(static_cast<size_t>(n) + 1, 0), NextFree(static_cast<size_t>(n) + 1) {
        for (int v = 0; v <= n; ++v)
            NextFree[static_cast<size_t>(v)] = v;
        Top = 1;
        while (Top * 2 <= n)
            Top *= 2;
    }

    // Thresholds at or below start x.
    int ThresholdsUpTo(int x) const {
        int sum = 0;
        for (int p = x + 1; p > 0; p -= p & -p)
            sum += Counts[static_cast<size_t>(p)];
        return sum;
    }

    void AddThreshold(int x) {
        for (int p = x + 1; p <= Size; p += p & -p)
            ++Counts[static_cast<size_t>(p)];
    }

    // The least start x with F(x) = x + thresholds up to x >= a.
    int LeastStartReaching(int a) const {
        int position = 0;
        int sum = 0;
        for (int step = Top; step > 0; step /= 2) {
            const int next = position + step;
            if (next <= Size && (next - 1) + sum + Counts[static_cast<size_t>(next)] < a) {
                position = next;
                sum += Counts[static_cast<size_t>(next)];
            }
        }
        return position;
    }

    int FirstFreeFrom(int j) {
        while (NextFree[static_cast<size_t>(j)] != j) {
            const int up = NextFree[static_cast<size_t>(j)];
            NextFree[static_cast<size_t>(j)] = NextFree[static_cast<size_t>(up)];
            j = up;
        }
        return j;
    }

    void Take(int j) { NextFree[static_cast<size_t>(j)] = j + 1; }

    int Size;
    int Top;
    std::vector<int> Counts;
    std::vector<int> NextFree;
};

void BuildPermutation(int* items, unsigned char* placed, int n) {
    if (n <= 0)
        return;
    PermutationBuilder builder(n);
    for (int i = 0; i < n; ++i) {
        const int start = RandomDraw() % (n - i);
        const int j = builder.FirstFreeFrom(start + builder.ThresholdsUpTo(start));
        items[i] = j;
        placed[j] = 1;
        builder.Take(j);
        builder.AddThreshold(builder.LeastStartReaching(j));
    }
}

int Build(HWND owner, RandomList* list) {
    list->NextPlace = 0;
    const unsigned sum = static_cast<unsigned>(list->SeedA) + static_cast<unsigned>(list->SeedB);
    RandomSeed(sum <= 1 ? 2 : sum);
    RandomDraw();
    RandomDraw();
    if (list->Keep <= 0)
        return 0;

    delete[] list->Items;
    list->Items = nullptr;
    const int n = std::max(list->Count, 0);
    // At least 32 bytes, so that a list of nothing still has its block.
    const size_t itemCount = std::max<size_t>(static_cast<size_t>(n), 8);
    int* items = new (std::nothrow) int[itemCount]();
    std::unique_ptr<unsigned char[]> placed(new (std::nothrow) unsigned char[itemCount]());
    if (items == nullptr || placed == nullptr) {
        delete[] items;
        ShowMessageText(owner, MsgOutOfMemory, "GetRandomList (a)", MB_OK | MB_ICONWARNING);
        return -1;
    }
    BuildPermutation(items, placed.get(), n);
    list->Items = items;
    return 0;
}

int Next(HWND owner, RandomList* list) {
    // A list of nothing has no number to give (and must not divide by 0).
    if (list->Count <= 0)
        return -1;
    if (list->Keep <= 0) {
        const int high = RandomDraw();
        const int low = RandomDraw();
        return (high * 8192 + low % 8192) % list->Count;
    }
    if (list->Items == nullptr) {
        ShowMessageText(owner, MsgOutOfMemory, "GetRandomList (b)", MB_OK | MB_ICONWARNING);
        return -1;
    }
    if (list->NextPlace >= list->Count || list->NextPlace < 0)
        list->NextPlace = 0;
    return list->Items[list->NextPlace++];
}
} // namespace

void RandomSeed(unsigned seed) {
    GeneratorState = seed;
}

int RandomDraw() {
    GeneratorState = GeneratorState * 214013u + 2531011u;
    return static_cast<int>((GeneratorState >> 16) & 0x7FFF);
}

int GetRandomList(HWND owner, int operation, RandomList* list) {
    if (list == nullptr)
        operation = 0; // nothing to work on: reported as an unknown request
    switch (operation) {
    case RandomListBuild:
        return Build(owner, list);
    case RandomListNext:
        return Next(owner, list);
    case RandomListFree:
        if (list->Keep > 0)
            delete[] list->Items;
        list->Items = nullptr;
        return 0;
    case RandomListRewind:
        list->NextPlace = 0;
        return 0;
    default:
        ShowMessageText(owner, MsgInternalError, "GetRandomList", MB_OK | MB_ICONWARNING);
        return -1;
    }
}

int StringSeed(const char* text) {
    unsigned seed = 0;
    if (text == nullptr)
        return 0;
    for (size_t k = 0; text[k] != '\0'; ++k)
        seed ^= static_cast<unsigned>(static_cast<unsigned char>(text[k])) << (8 * (k % 4));
    return static_cast<int>(seed);
}

int StringTimeSeed(const char* text) {
    return static_cast<int>(static_cast<unsigned>(StringSeed(text)) ^ TickCountNow());
}

void SetTickCountSource(TickCountSource source) {
    TickSource = source;
}
