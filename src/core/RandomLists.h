// Seeded random lists: shuffled random blocks, shuffled response lists and
// random picks of sample records all draw from GetRandomList.  Records are
// shuffled with these draws and the orders are stored with the data, so the
// generator and the drawing rules are fixed: the same seeds and count give
// the same numbers on every machine and in every build.
#pragma once

#include <windows.h>

// The caller's random list; fields in this order.
struct RandomList {
    int* Items;    // the permutation, null when none
    int SeedA;     // the caller's own number
    int SeedB;     // usually StringSeed or StringTimeSeed of a name
    int Count;     // numbers drawn lie in 0..Count-1
    int Keep;      // above 0: build a permutation once and hand it out in order
    int NextPlace; // place in the permutation of the next number handed out
};

enum RandomListOperation : int {
    RandomListBuild = 1,  // seed and, with Keep, build the permutation (a
                          // permutation the list still holds is released)
    RandomListNext = 2,   // the next number, 0..Count-1
    RandomListFree = 3,   // release the permutation
    RandomListRewind = 4, // hand the permutation out again from the start
};

// Returns 0 (build, free, rewind), the number drawn (next), or -1.
int GetRandomList(HWND owner, int operation, RandomList* list);

// The text folded into 32 bits: byte k is combined by exclusive or into
// byte k modulo 4 of the result, lowest byte first.  An empty text gives 0.
int StringSeed(const char* text);
// StringSeed of the text combined by exclusive or with the tick count.
int StringTimeSeed(const char* text);

// Where StringTimeSeed takes the tick count from; null restores the
// system's GetTickCount.  Tests fix it so that seeds made from the user
// and computer names can be checked.
using TickCountSource = DWORD (*)();
void SetTickCountSource(TickCountSource source);

// The generator itself (one state per thread): state = state * 214013 +
// 2531011 modulo 2^32, each draw giving bits 16..30 of the new state.
void RandomSeed(unsigned seed);
int RandomDraw();
