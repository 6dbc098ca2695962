// DataLineStream: plain ASCII data files read line by line through one block.
#include "vq/host/DataLineStream.h"

#include <cstring>
#include <new>

#include "core/ByteFind.h"
#include "core/EngineCatalogues.h"
#include "core/FileLayer.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"

namespace {
// Each block is read in and then worked through line by line.  A block
// that stays in the processor's second-level cache meanwhile is quicker
// than a larger one, whose first lines have left the cache again by the
// time they are reached.
constexpr size_t UsualBlockBytes = size_t{256} << 10;
// The largest file the whole read takes; a larger one is refused there.
constexpr int64_t WholeReadLimit = 0x7FFFFFFD;
// The conversion the whole read logs for a plain ASCII text (UTF-8 to UTF-16).
constexpr int PlainAsciiConversion = 6;

size_t blockBytes = UsualBlockBytes;
} // namespace

void SetDataLineStreamBlock(size_t bytes) {
    blockBytes = bytes == 0 ? UsualBlockBytes : bytes;
}

DataLineStream::~DataLineStream() {
    Close();
}

void DataLineStream::Close() {
    if (file_ != INVALID_HANDLE_VALUE)
        FileClose(&file_);
    block_.clear();
    at_ = fill_ = 0;
    fileAt_ = dataEnd_ = 0;
}

DataLineStream::OpenResult DataLineStream::Open(vqvars* vq, const char* path) {
    Close();
    failed_ = false;
    if (EngineOpenRead(vq, path, &file_) != 0)
        return OpenFailed;
    int64_t size = 0;
    if (!FileSize(file_, &size).Ok() || size <= 0 || size > WholeReadLimit) {
        Close();
        return ReadWhole;
    }
    try {
        block_.resize(blockBytes);
    } catch (const std::bad_alloc&) {
        Close();
        return ReadWhole;
    }
    // One look through the file finds whether it is plain ASCII (a mark
    // has a byte above 0x7F too) and where its data ends: trailing Ctrl-Z
    // characters go first, then the NULs before them.
    int64_t read = 0;
    int64_t afterLastNotCtrlZ = 0; // 0: every byte so far is a Ctrl-Z
    int64_t dataEnd = 0;
    int64_t afterLastNotNul = 0;
    while (read < size) {
        const int64_t left = size - read;
        const DWORD want = static_cast<DWORD>(left < static_cast<int64_t>(block_.size())
                                                  ? left
                                                  : static_cast<int64_t>(block_.size()));
        DWORD got = 0;
        if (!FileRead(file_, block_.data(), want, &got).Ok() || got == 0) {
            EngineErrorBox(vq, VqUnableReadFollowingFileReason, path);
            Close();
            return OpenFailed;
        }
        const char* b = block_.data();
        if (!IsAsciiBytes(b, got)) {
            Close();
            return ReadWhole;
        }
        size_t i = got;
        while (i > 0 && b[i - 1] == 26)
            --i;
        if (i > 0) {
            afterLastNotCtrlZ = read + static_cast<int64_t>(i);
            size_t k = i;
            while (k > 0 && b[k - 1] == '\0')
                --k;
            dataEnd = k > 0 ? read + static_cast<int64_t>(k) : afterLastNotNul;
        }
        size_t n = got;
        while (n > 0 && b[n - 1] == '\0')
            --n;
        if (n > 0)
            afterLastNotNul = read + static_cast<int64_t>(n);
        read += got;
    }
    dataEnd_ = afterLastNotCtrlZ > 0 ? dataEnd : 0;
    if (!FileSeek(file_, 0, FILE_BEGIN).Ok()) {
        EngineErrorBox(vq, VqUnableReadFollowingFileReason, path);
        Close();
        return OpenFailed;
    }
    if (vq != nullptr && vq->flushLogOnError > 0)
        RunLogNumber(vq, LogDetail, "File conversion code", PlainAsciiConversion);
    return Streaming;
}

bool DataLineStream::Refill() {
    if (at_ > 0) {
        std::memmove(block_.data(), block_.data() + at_, fill_ - at_);
        fill_ -= at_;
        at_ = 0;
    }
    const int64_t left = dataEnd_ - fileAt_;
    if (left <= 0 || file_ == INVALID_HANDLE_VALUE)
        return false;
    if (fill_ == block_.size()) { // a line longer than the block
        try {
            block_.resize(block_.size() * 2);
        } catch (const std::bad_alloc&) {
            failed_ = true;
            return false;
        }
    }
    const size_t room = block_.size() - fill_;
    const DWORD want = static_cast<DWORD>(left < static_cast<int64_t>(room) ? left : room);
    DWORD got = 0;
    if (!FileRead(file_, block_.data() + fill_, want, &got).Ok() || got == 0) {
        failed_ = true;
        return false;
    }
    fill_ += got;
    fileAt_ += got;
    return true;
}

bool DataLineStream::NextLine(const char** line, size_t* length) {
    for (;;) {
        const char* b = block_.data();
        while (at_ < fill_ && (b[at_] == '\r' || b[at_] == '\n'))
            ++at_;
        if (at_ < fill_)
            break;
        if (!Refill())
            return false;
    }
    size_t from = at_; // where the search for the line's end goes on
    for (;;) {
        const char* b = block_.data();
        const char* end = LineEndFind(b + from, b + fill_);
        if (end < b + fill_ || fileAt_ >= dataEnd_) {
            *line = b + at_;
            *length = static_cast<size_t>(end - (b + at_));
            at_ = static_cast<size_t>(end - b);
            return true;
        }
        const size_t searched = fill_ - at_;
        if (!Refill())
            return false;
        from = at_ + searched;
    }
}

bool DataLineStream::Rewind() {
    if (file_ == INVALID_HANDLE_VALUE)
        return false;
    at_ = fill_ = 0;
    fileAt_ = 0;
    failed_ = false;
    return FileSeek(file_, 0, FILE_BEGIN).Ok();
}
