// Label sets read from a labels file: items with their texts, kinds,
// marker counts, marker values and lists of number pairs.  The stream is
// read through a buffer; the three areas are reserved once and committed
// as they fill.
#include "vq/host/LabelSets.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/FileLayer.h"
#include "core/Messages.h"
#include "vq/host/RunMessages.h"

namespace {
// A list holds this many pairs as 398 ints; AddPair reads further pairs but drops them.
constexpr int MaxPairsPerList = 199;

// The first character goes into the low byte, matching the order in which Stream::Word assembles
// two file bytes: Token('%', 'H') is 0x4825.
constexpr uint16_t Token(char a, char b) {
    return static_cast<uint16_t>(static_cast<unsigned char>(a) |
                                 (static_cast<unsigned char>(b) << 8));
}

// A forward reader over a window of the file: buffer holds the bytes from start up to start +
// length. The length of zero at first makes the first read fill the buffer.
struct Stream {
    HANDLE file = INVALID_HANDLE_VALUE;
    int64_t at = 0;    // 0-based offset of the next byte
    int64_t start = 0; // offset of buffer[0]
    int length = 0;
    unsigned char buffer[4096];

    // Copies n bytes, refilling as often as needed. With one byte left in the window, a request
    // for two takes that byte, reads the next block at the new offset and takes the other. After a
    // failure, out may be partly filled and at already moved on.
    bool Bytes(void* out, int n) {
        auto* o = static_cast<unsigned char*>(out);
        while (n > 0) {
            if (at < start || at >= start + length) {
                DWORD got = 0;
                // A read that succeeds with no bytes is the file's end. It need not leave an error
                // code, which is why the callers put one in when the last error is zero.
                if (!FileReadAt(file, at, buffer, sizeof buffer, &got).Ok() || got == 0)
                    return false;
                start = at;
                length = static_cast<int>(got);
            }
            const int from = static_cast<int>(at - start);
            const int take = std::min(n, length - from);
            std::memcpy(o, buffer + from, static_cast<size_t>(take));
            o += take;
            at += take;
            n -= take;
        }
        return true;
    }
    bool Word(uint16_t* w) {
        unsigned char b[2];
        if (!Bytes(b, 2))
            return false;
        *w = static_cast<uint16_t>(b[0] | (b[1] << 8));
        return true;
    }
    bool Number(int16_t* v) {
        uint16_t w = 0;
        if (!Word(&w))
            return false;
        *v = static_cast<int16_t>(w);
        return true;
    }
};

// Reserves an area on first use; false when the address space is not there.
template <typename T> bool Reserve(T** area, size_t bytes) {
    // An area kept from an earlier read stays where it is, so that a later set is appended to it.
    if (*area != nullptr)
        return true;
    *area = static_cast<T*>(VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_READWRITE));
    return *area != nullptr;
}

// Commits the area up to `bytes`, a page run at a time.
bool Commit(void* area, size_t* committed, size_t bytes, size_t capacity) {
    // Callers check the capacity before they come here; the cut to capacity below relies on bytes
    // never being above it.
    if (bytes <= *committed)
        return true;
    constexpr size_t Step = 64 * 1024;
    // Rounded up to whole steps: 65537 bytes ask for 131072. With a text capacity of 1000000, a
    // need of 990000 rounds to 1048576 and is cut back to 1000000.
    size_t want = (bytes + Step - 1) / Step * Step;
    if (want > capacity)
        want = capacity;
    if (VirtualAlloc(static_cast<char*>(area) + *committed, want - *committed, MEM_COMMIT,
                     PAGE_READWRITE) == nullptr)
        return false;
    *committed = want;
    return true;
}

// The state of one ReadLabelSetVQ call. Run takes the tokens in turn and hands them to Text and
// Markers, which fill the current item; BeginItem and FinishItem mark its bounds. The methods
// return 0, or -1 once a message has been shown.
struct Reader {
    HWND owner = nullptr;
    const char* fileName = nullptr;
    LabelSet* set = nullptr;
    Stream stream;
    // Points into the item area, which grows by committing in place and never moves, so the
    // pointer stays good as items are added.
    LabelSetItem* item = nullptr;
    int tPairs[2 * MaxPairsPerList];
    int tCount = 0; // values of the item's T list
    int fPairs[2 * MaxPairsPerList];
    // BeginItem does not reset this count: F pairs pile up over all the items of the set.
    int fCount = 0;      // values of the running F list
    bool fNew = false;   // F pairs came since the last finished item
    int fCopyStart = -1; // where the F list was last copied
    int fCopyPairs = 0;
    // K pairs belong to the whole set and are stored once, by Run, after the last item is
    // finished.
    int kPairs[2 * MaxPairsPerList];
    int kCount = 0;

    int Fail(unsigned message, const char* text) {
        RunMessageText(owner, message, text, MB_OK | MB_ICONWARNING);
        return -1;
    }
    int ReadFailure() {
        // ReadLabelSetVQ clears the last error before its first read, so a zero here means that no
        // call reported a failure and the file simply ended.
        if (GetLastError() == 0)
            SetLastError(ERROR_HANDLE_EOF);
        RunMessageSystemError(owner, MsgFileReadFailed, "ILF", MB_OK | MB_ICONWARNING);
        return Fail(MsgLabelTextNotRetrieved, fileName);
    }

    int BeginItem() {
        if (set->itemCount >= set->itemCapacity)
            return Fail(MsgTooMuchLabelText, fileName);
        // The size with the new item counted in, so that its memory is committed before it is
        // touched.
        const size_t bytes = sizeof(LabelSetItem) * (static_cast<size_t>(set->itemCount) + 1);
        if (!Commit(set->items, &set->itemsCommitted, bytes,
                    sizeof(LabelSetItem) * static_cast<size_t>(set->itemCapacity)))
            return Fail(MsgOutOfMemory, "ReadLabelSetVQ (Ci)");
        // Counted before anything is read into it, so an item whose reading fails part way stays
        // in the set.
        item = &set->items[set->itemCount++];
        std::memset(item, 0, sizeof *item);
        // Texts are stored back to back, so this start and the text count are enough to find them
        // all again.
        item->textStart = set->textUsed;
        tCount = 0;
        return 0;
    }

    // Values into the pair area; -1 after a message when they do not fit.
    int StorePairs(const int* values, int count) {
        if (count == 0)
            return 0;
        // Both pairUsed and count are in ints, two to a pair.
        if (set->pairUsed + count > set->pairCapacity)
            return Fail(MsgTooMuchLabelText, fileName);
        if (!Commit(set->pairs, &set->pairsCommitted,
                    sizeof(int) * (static_cast<size_t>(set->pairUsed) + count),
                    sizeof(int) * static_cast<size_t>(set->pairCapacity)))
            return Fail(MsgOutOfMemory, "ReadLabelSetVQ (Cf)");
        std::memcpy(set->pairs + set->pairUsed, values, sizeof(int) * static_cast<size_t>(count));
        set->pairUsed += count;
        return 0;
    }

    // Gives the item its stretch of the pair area, F pairs first and T pairs after them. With
    // pairUsed at 10, two new F pairs and one T pair, the F values go to 10-13 and the T values to
    // 14-15, and the item gets start 10 and count 3. A following item without new pairs shares
    // start 10 with count 2, the F part alone.
    int FinishItem() {
        const int values = (fNew ? fCount : 0) + tCount;
        if (values == 0) {
            // Until an F list has been copied the start is -1, and the item keeps its zeroed start
            // and count.
            if (fCopyStart >= 0) {
                item->pairStart = fCopyStart;
                item->pairCount = fCopyPairs;
            }
            return 0;
        }
        // Checked for both lists together, so that a full area is found before the F list is
        // stored without its T list.
        if (set->pairUsed + values > set->pairCapacity)
            return Fail(MsgTooMuchLabelText, fileName);
        item->pairStart = set->pairUsed;
        if (fNew) {
            fCopyStart = set->pairUsed;
            fCopyPairs = fCount / 2;
            if (StorePairs(fPairs, fCount) != 0)
                return -1;
            // The list itself is kept: the next F pair makes a later item store the whole longer
            // list anew.
            fNew = false;
        }
        if (StorePairs(tPairs, tCount) != 0)
            return -1;
        item->pairCount = values / 2;
        return 0;
    }

    int Text(char digit) {
        int16_t length = 0;
        if (!stream.Number(&length))
            return ReadFailure();
        if (length < 0)
            return Fail(MsgLabelTextNotRetrieved, fileName);
        // Texts fill whole 16-bit words in the file: one of 5 characters takes 6 bytes. The filler
        // byte must be read to stay in step with the tokens, and the resize below drops it.
        std::string text(static_cast<size_t>(length) + (length % 2), '\0');
        if (!stream.Bytes(text.data(), static_cast<int>(text.size())))
            return ReadFailure();
        text.resize(static_cast<size_t>(length));
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        // Digits 0 and 1 add a text and leave the kind alone. From 2 on the digit becomes the
        // kind, which tells Run that the next text or marker block opens a new item.
        if (digit >= '2') {
            item->kind = digit - '0';
            // Numbers start at 1 and run on through later reads into the same set.
            if (item->kind == 2)
                item->sequence = ++set->kind2Count;
        }
        const int need = static_cast<int>(text.size()) + 1;
        if (set->textUsed + need > set->textCapacity)
            return Fail(MsgTooMuchLabelText, fileName);
        if (!Commit(set->texts, &set->textsCommitted, static_cast<size_t>(set->textUsed + need),
                    static_cast<size_t>(set->textCapacity)))
            return Fail(MsgOutOfMemory, "ReadLabelSetVQ (Ct)");
        std::memcpy(set->texts + set->textUsed, text.c_str(), static_cast<size_t>(need));
        set->textUsed += need;
        ++item->textCount;
        return 0;
    }

    static void AddPair(int* list, int* count, int16_t a, int16_t b) {
        // The count grows by two, so it reaches the limit exactly: the 199th pair brings it to 398
        // and the 200th is dropped.
        if (*count >= 2 * MaxPairsPerList)
            return; // read and dropped
        list[(*count)++] = a;
        list[(*count)++] = b;
    }

    // Reads one marker block. Its leading number is the block's length in 16-bit words, operands
    // included, so every branch must add what it reads to used; otherwise the loop would run on
    // into the next token or stop short. A length of zero or less reads nothing more.
    int Markers() {
        int16_t words = 0;
        if (!stream.Number(&words))
            return ReadFailure();
        for (int used = 0; used < words;) {
            uint16_t marker = 0;
            if (!stream.Word(&marker))
                return ReadFailure();
            ++used;
            const char first = static_cast<char>(marker & 0xFF);
            const char second = static_cast<char>(marker >> 8);
            if (first == '<' && second >= 'A' && second <= 'Z') {
                int& count = item->markerCounts[second - 'A'];
                if (second == 'D' || second == 'G' || second == 'I' || second == 'O') {
                    int16_t n = 0;
                    if (!stream.Number(&n))
                        return ReadFailure();
                    ++used;
                    // D counts one more than its number, so an operand of 2 adds 3; the other
                    // three letters add the number as it is.
                    count += second == 'D' ? n + 1 : n;
                } else if (second == 'H' || second == 'L' || second == 'V') {
                    double value = 0;
                    if (!stream.Bytes(&value, 8))
                        return ReadFailure();
                    // The 8-byte value is four words, five with its marker. A repeated letter
                    // raises the count but overwrites the earlier value.
                    used += 4;
                    ++count;
                    (second == 'H'   ? item->valueH
                     : second == 'L' ? item->valueL
                                     : item->valueV) = value;
                } else {
                    ++count;
                }
            } else if (first == '2' && second == 'G') {
                // A rank too large for one word: its 32-bit form.
                int32_t n = 0;
                if (!stream.Bytes(&n, 4))
                    return ReadFailure();
                used += 2;
                item->markerCounts['G' - 'A'] += n;
            } else if ((first == 'K' || first == 'T' || first == 'F') && second == '=') {
                int16_t a = 0, b = 0;
                if (!stream.Number(&a) || !stream.Number(&b))
                    return ReadFailure();
                used += 2;
                if (first == 'K') {
                    AddPair(kPairs, &kCount, a, b);
                } else if (first == 'T') {
                    AddPair(tPairs, &tCount, a, b);
                } else {
                    const int before = fCount;
                    AddPair(fPairs, &fCount, a, b);
                    // A pair dropped from a full list does not count as new, which spares
                    // FinishItem a second copy of an unchanged list.
                    fNew = fNew || fCount != before;
                }
            } else {
                // The number of operand words after an unknown marker cannot be told, so it cannot
                // be skipped.
                return Fail(MsgLabelTextNotRetrieved, fileName);
            }
        }
        return 0;
    }

    // Reads tokens until the set ends. For a marker block, a "0*" text, a "2*" text and another
    // marker block, the first three fill one item; the second block finds its kind set and begins
    // the next.
    int Run() {
        for (;;) {
            uint16_t token = 0;
            if (!stream.Word(&token))
                return ReadFailure();
            const char first = static_cast<char>(token & 0xFF);
            const char second = static_cast<char>(token >> 8);
            const bool text = second == '*' && first >= '0' && first <= '5';
            // Texts and marker blocks after an item with its kind begin the
            // next item (an item's markers stand before its text).
            if ((text || token == Token('<', '>')) && item->kind != 0) {
                if (FinishItem() != 0 || BeginItem() != 0)
                    return -1;
            }
            if (text) {
                if (Text(first) != 0)
                    return -1;
            } else if (token == Token('<', '>')) {
                if (Markers() != 0)
                    return -1;
            } else if (token == Token('%', 'E')) {
                uint16_t next = 0;
                // An end mark followed directly by "%C" continues the set, with the current item
                // and lists left open. A failed read here is no error, since the set may be the
                // last thing in the file.
                if (stream.Word(&next) && next == Token('%', 'C'))
                    continue;
                if (FinishItem() != 0)
                    return -1;
                // Taken after FinishItem, which may itself add to the pair area. A later read into
                // the same set replaces this start and count.
                set->setPairStart = set->pairUsed;
                set->setPairCount = kCount / 2;
                return StorePairs(kPairs, kCount);
            } else {
                return Fail(MsgLabelTextNotRetrieved, fileName);
            }
        }
    }
};
} // namespace

int ReadLabelSetVQ(HWND owner, HANDLE file, const char* fileName, int64_t position, LabelSet* set) {
    Reader r;
    r.owner = owner;
    r.fileName = fileName;
    r.set = set;
    r.stream.file = file;
    // The position is 1-based and the stream's offset 0-based; zero or a negative position reads
    // from the file's start.
    r.stream.at = position > 0 ? position - 1 : 0;
    uint16_t token = 0;
    SetLastError(0);
    if (!r.stream.Word(&token)) {
        if (GetLastError() == 0)
            SetLastError(ERROR_HANDLE_EOF);
        RunMessageSystemError(owner, MsgFileReadFailed, "ILF", MB_OK | MB_ICONWARNING);
        return -1;
    }
    if (token != Token('%', 'H'))
        return r.Fail(MsgLabelTextNotRetrieved, fileName);
    // Capacities the caller has set are kept. The reservation is made once from them, so they must
    // not be raised while the areas exist.
    if (set->itemCapacity == 0)
        set->itemCapacity = LabelSetItemCapacity;
    if (set->textCapacity == 0)
        set->textCapacity = LabelSetTextCapacity;
    if (set->pairCapacity == 0)
        set->pairCapacity = LabelSetPairCapacity;
    if (!Reserve(&set->items, sizeof(LabelSetItem) * static_cast<size_t>(set->itemCapacity)))
        return r.Fail(MsgOutOfMemory, "ReadLabelSetVQ (Ai)");
    if (!Reserve(&set->texts, static_cast<size_t>(set->textCapacity)))
        return r.Fail(MsgOutOfMemory, "ReadLabelSetVQ (At)");
    if (!Reserve(&set->pairs, sizeof(int) * static_cast<size_t>(set->pairCapacity)))
        return r.Fail(MsgOutOfMemory, "ReadLabelSetVQ (Af)");
    // Run and its helpers use the item without a null check, so one must exist before the first
    // token; a set without texts therefore still adds an empty item.
    if (r.BeginItem() != 0)
        return -1;
    return r.Run();
}

void JoinLabelSet(HWND, const LabelSet* set, int index, char* buffer, int size, int* kind,
                  int* sequence) {
    // The outputs are set before any early return, so they are defined even for a null buffer or
    // an index outside the set.
    if (kind != nullptr)
        *kind = 0;
    if (sequence != nullptr)
        *sequence = 0;
    if (buffer == nullptr || size <= 0)
        return;
    std::strncpy(buffer, "??", static_cast<size_t>(size) - 1);
    buffer[size - 1] = '\0';
    if (set == nullptr || set->itemCount == 0 || set->textUsed == 0 || index < 0 ||
        index >= set->itemCount)
        return;
    const LabelSetItem& item = set->items[index];
    if (kind != nullptr)
        *kind = item.kind;
    if (sequence != nullptr)
        *sequence = item.sequence;
    int used = 0;
    buffer[0] = '\0';
    const char* text = set->texts + item.textStart;
    for (int t = 0; t < item.textCount; ++t) {
        const int length = static_cast<int>(std::strlen(text));
        const int separator = t > 0 ? 3 : 0;
        // The extra 1 is for the terminator. In a buffer of 10, "abc" fits, but adding "defg"
        // needs 3 + 3 + 4 + 1 = 11, so the result stays "abc".
        if (used + separator + length + 1 > size)
            break;
        std::memcpy(buffer + used, " * ", static_cast<size_t>(separator));
        used += separator;
        std::memcpy(buffer + used, text, static_cast<size_t>(length));
        used += length;
        text += length + 1;
    }
    buffer[used] = '\0';
}

// Releasing needs each area's base address and a size of zero.
void FreeLabelSet(HWND, LabelSet* set) {
    if (set->items != nullptr)
        VirtualFree(set->items, 0, MEM_RELEASE);
    if (set->texts != nullptr)
        VirtualFree(set->texts, 0, MEM_RELEASE);
    if (set->pairs != nullptr)
        VirtualFree(set->pairs, 0, MEM_RELEASE);
    // Clears the committed sizes along with the pointers; if they stayed, Commit would take a new
    // reservation's pages as already committed. The zeroed set can be read into again.
    std::memset(set, 0, sizeof *set);
}
