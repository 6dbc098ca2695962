/*
 * Wraps the Windows global heap calls for movable, zero-filled blocks: a handle passed by address
 * is replaced when its block is resized and cleared when it is freed.
 */
#include "project/MemoryBlock.h"

#include "core/MessageBox.h"

HGLOBAL BlockAllocate(size_t size) {
    return GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size ? size : 1);
}

bool BlockResize(HGLOBAL* block, size_t size) {
    if (!*block) {
        *block = BlockAllocate(size);
        return *block != nullptr;
    }
    HGLOBAL grown = GlobalReAlloc(*block, size ? size : 1, GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (!grown)
        return false;
    *block = grown;
    return true;
}

void BlockFree(HGLOBAL* block, const char* label) {
    if (!*block)
        return;
    if ((GlobalFlags(*block) & GMEM_LOCKCOUNT) != 0) {
        ShowMessageText(nullptr, MsgFreeLocked, label, MB_OK | MB_ICONWARNING);
        // GlobalUnlock returns zero once the last lock is gone, which ends the loop.
        while ((GlobalFlags(*block) & GMEM_LOCKCOUNT) != 0 && GlobalUnlock(*block)) {
        }
    }
    GlobalFree(*block);
    *block = nullptr;
}

size_t BlockSize(HGLOBAL block) {
    return block ? GlobalSize(block) : 0;
}
