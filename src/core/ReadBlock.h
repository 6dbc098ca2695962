// A read or write buffer whose new room is not cleared.  A reader fills its
// block before it looks at it, and a writer writes only what it has put in;
// clearing a block of a megabyte first touches every page of it, which
// costs a page fault each even where the file is only a few lines long.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

template <typename T> class ReadBlockOf {
    static_assert(std::is_trivial_v<T>);

  public:
    T* data() { return items_.get(); }
    const T* data() const { return items_.get(); }
    size_t size() const { return size_; }
    T& operator[](size_t i) { return items_[i]; }
    const T& operator[](size_t i) const { return items_[i]; }
    // Keeps the items the block already holds up to the new size; the rest
    // is left as it comes.  Throws std::bad_alloc as a vector would.
    void resize(size_t n) {
        if (n == size_)
            return;
        std::unique_ptr<T[]> other(n > 0 ? new T[n] : nullptr);
        if (size_ > 0 && n > 0)
            std::memcpy(other.get(), items_.get(), std::min(n, size_) * sizeof(T));
        items_ = std::move(other);
        size_ = n;
    }
    void clear() {
        items_.reset();
        size_ = 0;
    }
    void swap(ReadBlockOf& other) {
        items_.swap(other.items_);
        std::swap(size_, other.size_);
    }

  private:
    std::unique_ptr<T[]> items_;
    size_t size_ = 0;
};

using ReadBlock = ReadBlockOf<char>;
