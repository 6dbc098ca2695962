// Zeroed blocks taken straight from the system, for the large records of
// which a run uses a small part.  Such pages are zero already and are
// brought in one by one as they are first used; a zeroed heap block of the
// same size has every page cleared, and so brought in, when it is taken.
#pragma once

#include <windows.h>
#include <cstddef>

// A zeroed block of `bytes`, or nullptr.
inline void* TakeFreshPages(size_t bytes) {
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

// Gives back a block TakeFreshPages made (nullptr is let be); false when
// the system refuses it.
inline bool GiveBackFreshPages(void* block) {
    return block == nullptr || VirtualFree(block, 0, MEM_RELEASE) != 0;
}
