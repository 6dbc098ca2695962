// Movable, zero-initialised global memory blocks of the questionnaire
// project: the MFT buffer, the entry directory and every storage block of a
// loaded entry.  Blocks are locked only around each use; a block that is
// still locked when it is freed is reported (message 98) and freed anyway.
#pragma once

#include <windows.h>

#include <cstddef>

// A new block of size bytes (at least one), zero-filled; null on failure.
HGLOBAL BlockAllocate(size_t size);
// Grows or shrinks a block, zero-filling what is added.  On failure the old
// block stays as it was and false is returned.
bool BlockResize(HGLOBAL* block, size_t size);
// Frees a block when there is one and clears the handle; a block that is
// still locked shows message 98 with the label first.
void BlockFree(HGLOBAL* block, const char* label);
size_t BlockSize(HGLOBAL block);

// Holds a block locked for the lifetime of the object.
template <typename T> class BlockLock {
  public:
    explicit BlockLock(HGLOBAL block)
        : block_(block), data_(block ? static_cast<T*>(GlobalLock(block)) : nullptr) {}
    ~BlockLock() {
        if (data_)
            GlobalUnlock(block_);
    }
    BlockLock(const BlockLock&) = delete;
    BlockLock& operator=(const BlockLock&) = delete;
    explicit operator bool() const { return data_ != nullptr; }
    T* Get() const { return data_; }
    T* operator->() const { return data_; }
    T& operator[](size_t index) const { return data_[index]; }

  private:
    HGLOBAL block_;
    T* data_;
};
