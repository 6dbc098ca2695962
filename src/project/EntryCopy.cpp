/*
 * Makes deep copies of entries and tests two entries for equality by content. A copy takes each
 * record bytewise, drops the block handles that came along with it and then duplicates the blocks
 * behind them, so source and target never share storage. The comparison runs over the same tree
 * from the header down, with handles blanked and text fields tidied, so that a copy equals its
 * source although its handles differ. Copy functions return 0, or -1 after a message; comparisons
 * return 0 for equal, 1 for different and -1 when a block cannot be locked.
 */
#include "project/EntryCopy.h"

#include <cstring>

#include "core/MessageBox.h"
#include "core/Messages.h"
#include "project/MemoryBlock.h"

namespace {

// A new block holding `bytes` bytes copied from `source`.
int CopyBlock(HWND owner, HGLOBAL* target, HGLOBAL source, size_t bytes, const char* label) {
    *target = nullptr;
    // Nothing to copy counts as success and leaves the target handle null.
    if (source == nullptr || bytes == 0)
        return 0;
    HGLOBAL block = BlockAllocate(bytes);
    if (block == nullptr) {
        ShowMessageText(owner, MsgOutOfMemory, label, MB_ICONWARNING);
        return -1;
    }
    *target = block;
    // The new block is already in *target here, so after a failed lock it still belongs to the
    // target and goes when the target's storage is freed. The source must hold at least `bytes`
    // bytes, as its size is not checked.
    BlockLock<char> from(source);
    BlockLock<char> to(block);
    if (!from || !to) {
        ShowMessageText(owner, MsgMemoryAccess, label, MB_ICONWARNING);
        return -1;
    }
    std::memcpy(to.Get(), from.Get(), bytes);
    return 0;
}

// Equality of `bytes` bytes of two blocks: 0 equal, 1 different, -1 when
// a block cannot be locked.
int CompareBlocks(HGLOBAL first, HGLOBAL second, size_t bytes) {
    if (bytes == 0)
        return 0;
    // Two missing blocks are equal; one missing block makes a difference.
    if (first == nullptr || second == nullptr)
        return first == second ? 0 : 1;
    // A block too short for the range counts as different, which keeps memcmp within both blocks.
    if (BlockSize(first) < bytes || BlockSize(second) < bytes)
        return 1;
    BlockLock<char> a(first);
    BlockLock<char> b(second);
    if (!a || !b)
        return -1;
    return std::memcmp(a.Get(), b.Get(), bytes) == 0 ? 0 : 1;
}

// Text fields compare as texts: what lies after a field's terminator is
// left over from the reader's buffers and means nothing.
template <size_t N> void Tidy(char (&field)[N]) {
    // For example, a field of 8 bytes holding "AB" has length 2, and bytes 2 to 7 are zeroed. A
    // field filled to its last byte has no terminator; strnlen then gives N and the field stays as
    // it is.
    const size_t length = strnlen(field, N);
    if (length < N)
        std::memset(field + length, 0, N - length);
}

// The handles are blanked because each copy has its own blocks; their contents are compared
// separately. The counts AddCount and ElementCount stay in, so unequal counts already show up in
// the record comparison.
void TidyQuestion(QuestionBlock& q) {
    q.hADD = nullptr;
    q.hGEDS = nullptr;
    Tidy(q.SEXText);
    Tidy(q.Name);
    Tidy(q.XCText);
    Tidy(q.OptionText);
    Tidy(q.SERText);
    Tidy(q.RoutingName);
    Tidy(q.Text);
    Tidy(q.XIText);
    Tidy(q.Formula);
    for (FilterListItem& item : q.FilterList)
        Tidy(item.Name);
    Tidy(q.DText);
    Tidy(q.MediaFile);
    Tidy(q.Note);
}

void TidyResponse(ResponseBlock& r) {
    r.hADD = nullptr;
    Tidy(r.CodeText);
    Tidy(r.RoutingName);
    Tidy(r.Text);
    Tidy(r.CodeCondition);
    Tidy(r.LinkedEntry);
    Tidy(r.TNText);
}

void TidyFilter(FilterBlock& f) {
    Tidy(f.Name);
    Tidy(f.Text);
    Tidy(f.Condition);
    Tidy(f.Note);
}

void TidyGrid(GridBlock& g) {
    Tidy(g.Name);
    Tidy(g.Text);
}

// Equality of two arrays of `count` records held in blocks, each record
// tidied first: 0 equal, 1 different, -1 when a block cannot be locked.
template <typename T> int CompareRecords(HGLOBAL first, HGLOBAL second, int count, void (*tidy)(T&)) {
    if (count <= 0)
        return 0;
    if (first == nullptr || second == nullptr)
        return first == second ? 0 : 1;
    // Both blocks must hold `count` full records before any is read, as the loop indexes them
    // without further checks.
    const size_t bytes = sizeof(T) * static_cast<size_t>(count);
    if (BlockSize(first) < bytes || BlockSize(second) < bytes)
        return 1;
    BlockLock<T> a(first);
    BlockLock<T> b(second);
    if (!a || !b)
        return -1;
    for (int i = 0; i < count; ++i) {
        // Tidying works on local copies, so the compared entries stay unchanged. memcpy also
        // brings over any padding bytes, which memcmp then compares.
        T x;
        T y;
        std::memcpy(&x, &a[static_cast<size_t>(i)], sizeof(T));
        std::memcpy(&y, &b[static_cast<size_t>(i)], sizeof(T));
        tidy(x);
        tidy(y);
        if (std::memcmp(&x, &y, sizeof(T)) != 0)
            return 1;
    }
    return 0;
}

void TidyAdd(AddText& t) { Tidy(t.Text); }
void TidyElement(ElementText& t) { Tidy(t.Text); }

// Byte equality of two records once `clear` has blanked the fields that
// may differ (block handles, positions).
template <typename T> bool SameApart(const T& a, const T& b, void (*clear)(T&)) {
    T x;
    T y;
    std::memcpy(&x, &a, sizeof(T));
    std::memcpy(&y, &b, sizeof(T));
    clear(x);
    clear(y);
    return std::memcmp(&x, &y, sizeof(T)) == 0;
}

// The size in use of a table block: the header plus its text pool, or 0 when the block cannot be
// locked.
size_t TableBytes(HGLOBAL block) {
    BlockLock<TableBlock> table(block);
    return table ? TableHeaderSize + static_cast<size_t>(table->PoolLength) : 0;
}

} // namespace

// Overwrites the target without freeing anything, so it must not own blocks when it comes in. Each
// count is set again after its block has been copied, so a failure leaves the count of that block
// at 0.
int CopyQuestionDetails(HWND owner, QuestionBlock* target, const QuestionBlock* source) {
    std::memcpy(target, source, sizeof *target);
    // After the memcpy these handles are still the source's. Left in place, freeing the target
    // would release blocks that the source goes on using.
    target->hGEDS = nullptr;
    target->hADD = nullptr;
    target->ElementCount = 0;
    target->AddCount = 0;
    if (source->ElementCount > 0) {
        if (CopyBlock(owner, &target->hGEDS, source->hGEDS,
                      sizeof(ElementText) * static_cast<size_t>(source->ElementCount),
                      "CopyQuestionDetails") != 0)
            return -1;
        target->ElementCount = source->ElementCount;
    }
    if (source->AddCount > 0) {
        if (CopyBlock(owner, &target->hADD, source->hADD,
                      sizeof(AddText) * static_cast<size_t>(source->AddCount),
                      "CopyQuestionDetails") != 0)
            return -1;
        target->AddCount = source->AddCount;
    }
    return 0;
}

int CopyResponseDetails(HWND owner, ResponseBlock* target, const ResponseBlock* source) {
    std::memcpy(target, source, sizeof *target);
    target->hADD = nullptr;
    target->AddCount = 0;
    if (source->AddCount > 0) {
        if (CopyBlock(owner, &target->hADD, source->hADD,
                      sizeof(AddText) * static_cast<size_t>(source->AddCount),
                      "CopyResponseDetails") != 0)
            return -1;
        target->AddCount = source->AddCount;
    }
    return 0;
}

// Replaces the target's questions, which are freed first; source and target must therefore be
// different entries. On failure the target keeps the questions finished so far.
int CopyAllQuestions(HWND owner, EntryHeader* target, const EntryHeader* source) {
    EntryQuestionsFree(owner, target);
    target->QuestionBlocks = 0;
    target->GridElements = 0;
    // An entry can carry question counts without holding the question blocks; the copy takes over
    // the bare counts so that it compares equal.
    if (source->hQDS == nullptr) {
        target->QuestionBlocks = source->QuestionBlocks;
        target->GridElements = source->GridElements;
        return 0;
    }
    if (source->QuestionBlocks <= 0)
        return 0;
    const size_t count = static_cast<size_t>(source->QuestionBlocks);
    target->hQDS = BlockAllocate(sizeof(QuestionBlock) * count);
    if (target->hQDS == nullptr) {
        ShowMessageText(owner, MsgOutOfMemory, "CopyAllQuestions", MB_ICONWARNING);
        return -1;
    }
    BlockLock<QuestionBlock> from(source->hQDS);
    BlockLock<QuestionBlock> to(target->hQDS);
    if (!from || !to) {
        ShowMessageText(owner, MsgMemoryAccess, "CopyAllQuestions", MB_ICONWARNING);
        return -1;
    }
    for (size_t i = 0; i < count; ++i) {
        if (CopyQuestionDetails(owner, &to[i], &from[i]) != 0)
            return -1;
        // Counted one by one, so that QuestionBlocks covers just the completed records if a later
        // one fails. GridElements is summed up anew: three questions with 2, 0 and 5 elements give
        // 7.
        ++target->QuestionBlocks;
        target->GridElements += to[i].ElementCount;
    }
    return 0;
}

// Works like CopyAllQuestions: the old responses are freed first, and Responses grows with each
// completed record.
int CopyAllResponses(HWND owner, EntryHeader* target, const EntryHeader* source) {
    EntryResponsesFree(owner, target);
    target->Responses = 0;
    target->ResponseCapacity = 0;
    if (source->hRDS == nullptr) {
        target->Responses = source->Responses; // counted, but nothing held
        return 0;
    }
    if (source->Responses <= 0)
        return 0;
    const size_t count = static_cast<size_t>(source->Responses);
    target->hRDS = BlockAllocate(sizeof(ResponseBlock) * count);
    if (target->hRDS == nullptr) {
        ShowMessageText(owner, MsgOutOfMemory, "CopyAllResponses", MB_ICONWARNING);
        return -1;
    }
    // The new block is sized for the responses present, not for the source's capacity. A source
    // with 3 responses and room for 10 gives a copy with a capacity of 3, which is why
    // CompareWholeEntry leaves the capacity out.
    target->ResponseCapacity = source->Responses;
    BlockLock<ResponseBlock> from(source->hRDS);
    BlockLock<ResponseBlock> to(target->hRDS);
    if (!from || !to) {
        ShowMessageText(owner, MsgMemoryAccess, "CopyAllResponses", MB_ICONWARNING);
        return -1;
    }
    for (size_t i = 0; i < count; ++i) {
        if (CopyResponseDetails(owner, &to[i], &from[i]) != 0)
            return -1;
        ++target->Responses;
    }
    return 0;
}

// Frees what the target holds before overwriting it, so the target must be a valid header and must
// not be the source itself. After -1 the target owns the parts copied up to then and still has to
// be freed.
int CopyWholeEntry(HWND owner, EntryHeader* target, const EntryHeader* source) {
    EntryStorageFree(owner, target);
    std::memcpy(target, source, sizeof *target);
    // This must come before CopyAllQuestions and CopyAllResponses: both start by freeing the
    // target's blocks, and would otherwise be working on the source's handles.
    target->hFDS = target->hGDS = target->hQDS = target->hRDS = target->hTDS = target->hSYN =
        nullptr;
    target->QuestionBlocks = 0;
    target->GridElements = 0;
    target->Responses = 0;
    target->ResponseCapacity = 0;
    if (CopyAllQuestions(owner, target, source) != 0)
        return -1;
    if (CopyAllResponses(owner, target, source) != 0)
        return -1;
    if (CopyBlock(owner, &target->hFDS, source->hFDS, sizeof(FilterBlock), "CopyWholeEntry") != 0 ||
        CopyBlock(owner, &target->hGDS, source->hGDS, sizeof(GridBlock), "CopyWholeEntry") != 0)
        return -1;
    if (source->hTDS != nullptr) {
        const size_t bytes = TableBytes(source->hTDS);
        // TableBytes gives 0 when the lock fails, so this is the error path and not an empty
        // table.
        if (bytes == 0) {
            ShowMessageText(owner, MsgMemoryAccess, "CopyWholeEntry", MB_ICONWARNING);
            return -1;
        }
        // One byte beyond the pool is copied too: a PoolLength of 100 copies the header and 101
        // bytes. CompareWholeEntry leaves that extra byte out.
        if (CopyBlock(owner, &target->hTDS, source->hTDS, bytes + 1, "CopyWholeEntry") != 0)
            return -1;
    }
    if (CopyBlock(owner, &target->hSYN, source->hSYN, BlockSize(source->hSYN), "CopyWholeEntry") != 0)
        return -1;
    return 0;
}

int CompareQuestionDetails(HWND, const QuestionBlock* first, const QuestionBlock* second) {
    if (!SameApart<QuestionBlock>(*first, *second, TidyQuestion))
        return 1;
    // The records have just compared equal, counts included, so the second question's counts hold
    // for both.
    const int same = CompareRecords<AddText>(first->hADD, second->hADD, second->AddCount, TidyAdd);
    if (same != 0)
        return same;
    return CompareRecords<ElementText>(first->hGEDS, second->hGEDS, second->ElementCount, TidyElement);
}

int CompareAllQuestions(HWND owner, const EntryHeader* first, const EntryHeader* second) {
    if (first->QuestionBlocks != second->QuestionBlocks ||
        first->GridElements != second->GridElements)
        return 1;
    if (second->QuestionBlocks <= 0 || (first->hQDS == nullptr && second->hQDS == nullptr))
        return 0;
    BlockLock<QuestionBlock> a(first->hQDS);
    BlockLock<QuestionBlock> b(second->hQDS);
    if (!a || !b) {
        ShowMessageText(owner, MsgMemoryAccess, "CompareAllQuestions", MB_ICONWARNING);
        return -1;
    }
    // Any result other than 0 becomes 1 here, so -1 comes back just for the question arrays
    // themselves.
    for (int i = 0; i < second->QuestionBlocks; ++i)
        if (CompareQuestionDetails(owner, &a[static_cast<size_t>(i)], &b[static_cast<size_t>(i)]) != 0)
            return 1;
    return 0;
}

int CompareAllResponses(HWND owner, const EntryHeader* first, const EntryHeader* second) {
    if (first->Responses != second->Responses)
        return 1;
    if (second->Responses <= 0 || (first->hRDS == nullptr && second->hRDS == nullptr))
        return 0;
    BlockLock<ResponseBlock> a(first->hRDS);
    BlockLock<ResponseBlock> b(second->hRDS);
    if (!a || !b) {
        ShowMessageText(owner, MsgMemoryAccess, "CompareAllResponses", MB_ICONWARNING);
        return -1;
    }
    for (int i = 0; i < second->Responses; ++i) {
        const ResponseBlock& x = a[static_cast<size_t>(i)];
        const ResponseBlock& y = b[static_cast<size_t>(i)];
        if (!SameApart<ResponseBlock>(x, y, TidyResponse))
            return 1;
        if (y.AddCount > 0) {
            const int same = CompareRecords<AddText>(x.hADD, y.hADD, y.AddCount, TidyAdd);
            if (same < 0)
                ShowMessageText(owner, MsgMemoryAccess, "CompareResponseDetails", MB_ICONWARNING);
            // An additional text block that cannot be locked is reported by message, but the
            // result is still 1.
            if (same != 0)
                return 1;
        }
    }
    return 0;
}

int CompareWholeEntry(HWND owner, const EntryHeader* first, const EntryHeader* second) {
    // Left out are the handles, the text position, the response capacity and the element letter;
    // all other header fields must match. The template argument has to be written out, since T
    // cannot be deduced from a lambda.
    if (!SameApart<EntryHeader>(*first, *second, [](EntryHeader& h) {
            h.hFDS = h.hGDS = h.hQDS = h.hRDS = h.hTDS = h.hSYN = nullptr;
            h.TextPosition = 0;
            h.ResponseCapacity = 0;
            h.ElementLetter = 0;
            Tidy(h.Name);
            Tidy(h.SeedName);
        }))
        return 1;
    int same = CompareAllQuestions(owner, first, second);
    if (same != 0)
        return same;
    same = CompareAllResponses(owner, first, second);
    if (same != 0)
        return same;
    if ((same = CompareRecords<FilterBlock>(first->hFDS, second->hFDS, 1, TidyFilter)) != 0 ||
        (same = CompareRecords<GridBlock>(first->hGDS, second->hGDS, 1, TidyGrid)) != 0)
        return same;
    if ((first->hTDS == nullptr) != (second->hTDS == nullptr))
        return 1;
    if (first->hTDS != nullptr) {
        // The header is compared on its own before the full length is taken from the first table.
        // If the second block is shorter than that length, CompareBlocks reports a difference.
        if ((same = CompareBlocks(first->hTDS, second->hTDS, TableHeaderSize)) != 0)
            return same;
        if ((same = CompareBlocks(first->hTDS, second->hTDS, TableBytes(first->hTDS))) != 0)
            return same;
    }
    if ((first->hSYN == nullptr) != (second->hSYN == nullptr))
        return 1;
    if (first->hSYN != nullptr) {
        BlockLock<char> a(first->hSYN);
        BlockLock<char> b(second->hSYN);
        if (!a || !b) {
            ShowMessageText(owner, MsgMemoryAccess, "CompareWholeEntry", MB_ICONWARNING);
            return -1;
        }
        // Compared as text up to the terminator, so bytes after it and differing block sizes do
        // not count. Both blocks must hold terminated strings.
        return std::strcmp(a.Get(), b.Get()) == 0 ? 0 : 1;
    }
    return 0;
}
