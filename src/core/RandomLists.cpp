#include "core/RandomLists.h"

#include <algorithm>
#include <memory>
#include <new>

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
// sorted order, and then steps past collisions, so its result is not always
// the j-th free number; it is kept exactly because stored orders depend on
// it.  It always yields a number below n that is not placed yet: every step
// of j past j0 = r mod (n - i) is caused by a different earlier place.
void BuildPermutation(int* items, unsigned char* placed, int n) {
    for (int i = 0; i < n; ++i) {
        int j = RandomDraw() % (n - i);
        for (int k = 0; k < i; ++k) {
            if (items[k] <= j)
                ++j;
        }
        while (placed[j] != 0)
            ++j;
        items[i] = j;
        placed[j] = 1;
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
