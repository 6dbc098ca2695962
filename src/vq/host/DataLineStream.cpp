// DataLineStream: plain ASCII data files read line by line through one block.
#include "vq/host/DataLineStream.h"

#include <algorithm>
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
    wholeRead_ = false;
    checkedTo_ = 0;
    path_ = path;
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
    auto readFailed = [&] {
        EngineErrorBox(vq, VqUnableReadFollowingFileReason, path);
        Close();
        return OpenFailed;
    };
    const bool fullInfo = vq != nullptr && vq->flushLogOnError > 0;
    // Where the data ends, as the whole read finds it.
    dataEnd_ = TextEnd(file_, 0, size, 1);
    if (dataEnd_ < 0)
        return readFailed();
    // A full-information run looks through the data at once, so that a
    // file with a mark is read whole from the start and its log shows that
    // read's conversion alone; otherwise each block is looked at as it
    // comes in (Refill).
    if (fullInfo) {
        for (int64_t from = 0; from < dataEnd_;) {
            const int64_t to =
                std::min<int64_t>(dataEnd_, from + static_cast<int64_t>(block_.size()));
            if (!FileReadExactAt(file_, from, block_.data(), static_cast<DWORD>(to - from)).Ok())
                return readFailed();
            if (!IsAsciiBytes(block_.data(), static_cast<size_t>(to - from))) {
                Close();
                return ReadWhole;
            }
            from = to;
        }
        checkedTo_ = dataEnd_;
    }
    if (!FileSeek(file_, 0, FILE_BEGIN).Ok())
        return readFailed();
    if (fullInfo)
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
    // Bytes not looked at yet must be plain ASCII; at the first mark the
    // stream stops before the line that holds it, and its reader reads
    // the file whole from there (WholeReadNeeded).
    if (fileAt_ + got > checkedTo_) {
        const int64_t known = std::max<int64_t>(checkedTo_ - fileAt_, 0);
        if (!IsAsciiBytes(block_.data() + fill_ + known, got - static_cast<size_t>(known))) {
            wholeRead_ = true;
            return false;
        }
        checkedTo_ = fileAt_ + got;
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
    wholeRead_ = false;
    return FileSeek(file_, 0, FILE_BEGIN).Ok();
}
