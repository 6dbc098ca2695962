// A read buffer whose new room is not cleared.  A reader fills its block
// before it looks at it, and clearing a block of a megabyte first touches
// every page of it, which costs a page fault each even where the file is
// only a few lines long.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

class ReadBlock {
  public:
    char* data() { return bytes_.get(); }
    const char* data() const { return bytes_.get(); }
    size_t size() const { return size_; }
    // Keeps the bytes the block already holds up to the new size; the rest
    // is left as it comes.  Throws std::bad_alloc as a vector would.
    void resize(size_t n) {
        if (n == size_)
            return;
        std::unique_ptr<char[]> other(n > 0 ? new char[n] : nullptr);
        if (size_ > 0 && n > 0)
            std::memcpy(other.get(), bytes_.get(), std::min(n, size_));
        bytes_ = std::move(other);
        size_ = n;
    }
    void clear() {
        bytes_.reset();
        size_ = 0;
    }

  private:
    std::unique_ptr<char[]> bytes_;
    size_t size_ = 0;
};
