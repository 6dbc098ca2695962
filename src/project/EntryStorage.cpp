/*
 * Builds, reads and releases the global memory blocks that hang on an entry header, and works out
 * the data locations, code texts and names of entries. EntryStorageInit empties a header and gives
 * it the block its kind needs; the grow and append functions enlarge blocks, and EntryStorageFree
 * releases them with the handles nested inside. EntryResponseText and LevelComboFill read an entry
 * into a local header, copy out what they need and free it again. Locations, code texts and name
 * rules also depend on the project switches in TheGlobal. Where memory cannot be had, the builders
 * show a message and return -1.
 */
#include "project/EntryStorage.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "project/MasterLines.h"
#include "project/MasterText.h"
#include "project/MemoryBlock.h"
#include "project/QuestionEntries.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"

namespace {
constexpr UINT WarningBox = MB_OK | MB_ICONWARNING;

// True means failure: the message has been shown and the caller only has to return -1.
bool AllocateFailed(HWND owner, HGLOBAL* block, size_t size, const char* label) {
    *block = BlockAllocate(size);
    if (*block)
        return false;
    ShowMessageText(owner, MsgOutOfMemory, label, WarningBox);
    return true;
}
} // namespace

// The header must be zeroed or hold real handles on entry, because whatever it holds is freed
// first. After a -1 it may already carry its kind and a block, which EntryStorageFree clears.
int EntryStorageInit(HWND owner, EntryHeader* header, int kind) {
    // Has to come first: it resets the whole header, so a kind or type set earlier would be lost.
    EntryStorageFree(owner, header);
    switch (kind) {
    case KindGrid: {
        header->Kind = KindGrid;
        header->ValueType = TypeMulti;
        header->SubType = 1;
        if (AllocateFailed(owner, &header->hGDS, sizeof(GridBlock), "Grid allocate"))
            return -1;
        BlockLock<GridBlock> grid(header->hGDS);
        if (!grid) {
            ShowMessageText(owner, MsgOutOfMemory, "Grid lock", WarningBox);
            return -1;
        }
        grid->Layout = 1;
        return 0;
    }
    case KindQuestion:
    case KindVariable: {
        header->Kind = kind;
        header->ValueType = TypeMulti;
        header->QuestionBlocks = 1;
        if (AllocateFailed(owner, &header->hQDS, sizeof(QuestionBlock),
                           kind == KindQuestion ? "Question allocate" : "Variable allocate"))
            return -1;
        BlockLock<QuestionBlock> question(header->hQDS);
        if (!question) {
            ShowMessageText(owner, MsgMemoryAccess,
                            kind == KindQuestion ? "Question lock" : "Variable lock", WarningBox);
            return -1;
        }
        question->ValueType = TypeMulti;
        if (kind == KindQuestion) {
            question->LowBound = MissingInt64;
            question->HighBound = MissingInt64;
        }
        return 0;
    }
    case KindFilter:
        header->Kind = KindFilter;
        // A filter counts one response but gets no hRDS block, so Responses above zero does not
        // prove that there are response blocks to lock.
        header->Responses = 1;
        return AllocateFailed(owner, &header->hFDS, sizeof(FilterBlock), "Filter allocate") ? -1
                                                                                            : 0;
    case KindMarker:
        header->Kind = KindMarker;
        return 0;
    case KindSyntax:
        header->Kind = KindSyntax;
        header->ValueType = TypeSyntaxText;
        return 0;
    case KindTable:
        header->Kind = KindTable;
        header->ValueType = TypeTableDefault;
        return AllocateFailed(owner, &header->hTDS, TableHeaderSize + 1, "Table allocate") ? -1 : 0;
    default:
        ShowMessageText(owner, MsgInternalError, "EntryStorageInit", WarningBox);
        return -1;
    }
}

// Frees the handles stored inside the question blocks before the block itself, since they can be
// reached only through it.
int EntryQuestionsFree(HWND owner, EntryHeader* header) {
    (void)owner;
    if (header->hQDS) {
        // The number of blocks comes from the size of the memory, not from QuestionBlocks, so the
        // loop does not depend on that count being up to date.
        const int count = static_cast<int>(BlockSize(header->hQDS) / sizeof(QuestionBlock));
        if (QuestionBlock* questions = static_cast<QuestionBlock*>(GlobalLock(header->hQDS))) {
            for (int i = 0; i < count; ++i) {
                BlockFree(&questions[i].hADD, "hglbADD");
                BlockFree(&questions[i].hGEDS, "hglbGEDS");
            }
            GlobalUnlock(header->hQDS);
        }
        BlockFree(&header->hQDS, "hglbQDS");
    }
    // The counts go to zero even when there was no block, so they agree with the missing handle.
    header->QuestionBlocks = 0;
    header->GridElements = 0;
    return 0;
}

int EntryResponsesFree(HWND owner, EntryHeader* header) {
    (void)owner;
    if (header->hRDS) {
        // Covers every slot the block has room for, not just the Responses in use, so add text
        // hanging on a spare slot is released too.
        const int count = static_cast<int>(BlockSize(header->hRDS) / sizeof(ResponseBlock));
        if (ResponseBlock* responses = static_cast<ResponseBlock*>(GlobalLock(header->hRDS))) {
            for (int i = 0; i < count; ++i)
                BlockFree(&responses[i].hADD, "hglbADD");
            GlobalUnlock(header->hRDS);
        }
        BlockFree(&header->hRDS, "hglbRDS");
    }
    header->Responses = 0;
    header->ResponseCapacity = 0;
    return 0;
}

// Leaves the header as a fresh one: name, kind and text position go as well as the blocks. A copy
// of the header made earlier still has the old handles and must not be used afterwards.
int EntryStorageFree(HWND owner, EntryHeader* header) {
    EntryQuestionsFree(owner, header);
    EntryResponsesFree(owner, header);
    BlockFree(&header->hGDS, "hglbGDS");
    BlockFree(&header->hFDS, "hglbFDS");
    BlockFree(&header->hTDS, "hglbTDS (1)");
    BlockFree(&header->hSYN, "hglbSYN");
    *header = EntryHeader{};
    return 0;
}

// Capacity is a number of responses, not bytes, and becomes the exact size of the block. Responses
// is left alone; ResponseCapacity changes only on success.
int EntryResponsesGrow(HWND owner, EntryHeader* header, int capacity) {
    const size_t size = sizeof(ResponseBlock) * static_cast<size_t>(capacity);
    if (!header->hRDS) {
        header->hRDS = BlockAllocate(size);
        if (!header->hRDS) {
            ShowMessageText(owner, MsgOutOfMemory, "Response allocate", WarningBox);
            return -1;
        }
    } else if (!BlockResize(&header->hRDS, size)) {
        ShowMessageText(owner, MsgOutOfMemory, "Response reallocate", WarningBox);
        return -1;
    }
    header->ResponseCapacity = capacity;
    return 0;
}

// Makes the block one item longer and fills the new last slot. With a count of 2 the block is
// sized for 3 items, index 2 is written and the count becomes 3.
int AddTextAppend(HWND owner, HGLOBAL* block, int* count, int kind, const char* text) {
    const size_t size = sizeof(AddText) * static_cast<size_t>(*count + 1);
    if (!*block) {
        *block = BlockAllocate(size);
        if (!*block) {
            ShowMessageText(owner, MsgOutOfMemory, "New add text allocate", WarningBox);
            return -1;
        }
    } else if (!BlockResize(block, size)) {
        ShowMessageText(owner, MsgOutOfMemory, "New add text reallocate", WarningBox);
        return -1;
    }
    BlockLock<AddText> items(*block);
    if (!items) {
        ShowMessageText(owner, MsgOutOfMemory, "Add lock", WarningBox);
        return -1;
    }
    items[static_cast<size_t>(*count)].Kind = kind;
    CopyTrimmed(items[static_cast<size_t>(*count)].Text, 501, text);
    // Counted only once the item is written, so after a failure the count still covers finished
    // items only.
    ++*count;
    return 0;
}

// Returns 0 with an empty output when the response number is out of range or the entry has no
// coded responses; -1 means the entry could not be read.
int EntryResponseText(HWND owner, const EntryHeader* header, int response, int withCode,
                      char* output, int capacity) {
    if (capacity > 0)
        output[0] = '\0';
    EntryHeader entry{};
    // A local copy, so the caller's header keeps its text position whatever the read does to this
    // one.
    int position = header->TextPosition;
    if (EntryReadIn(owner, LineMft, nullptr, &position, &entry, header, 1) != 0)
        return -1;
    std::string out;
    const bool coded = entry.ValueType == TypeSingle || entry.ValueType == TypeMulti;
    if ((entry.Kind == KindGrid || entry.Kind == KindQuestion || entry.Kind == KindVariable) &&
        coded && response >= 1 && response <= entry.Responses) {
        BlockLock<ResponseBlock> responses(entry.hRDS);
        if (responses) {
            const ResponseBlock& r = responses[static_cast<size_t>(response - 1)];
            if (withCode) {
                out = entry.Kind == KindVariable ? std::to_string(response + 1) : r.CodeText;
                // Pads the code to five characters so that the texts line up: "12" becomes "12"
                // and three blanks.
                while (out.size() < 5)
                    out += ' ';
            }
            const char* text = r.Text;
            // Keeps only what follows the last backslash-caret mark: "a\^b\^c" gives "c", and a
            // text without the mark stays whole.
            for (const char* p = std::strstr(text, "\\^"); p; p = std::strstr(p + 2, "\\^"))
                text = p + 2;
            out += text;
        }
    } else if (entry.Kind == KindFilter) {
        BlockLock<FilterBlock> filter(entry.hFDS);
        if (filter)
            out = filter->Text;
    }
    // The text is already copied into `out`, so the blocks can go before the output is filled.
    EntryStorageFree(owner, &entry);
    CopyBounded(output, capacity, out);
    return 0;
}

// Moves column and row on to the next place. A row of 0 means nothing is placed yet, so the first
// call gives row 1 of the starting column.
int NextDataLocation(HWND owner, int mode, int valueType, int* column, int* row) {
    (void)owner;
    const GlobalRecord* g = TheGlobal;
    // In this case each step takes a new column and the row stays at 1.
    if ((mode == 1 || mode == 2) && g->ProjectSwitches[6] == 'A' && valueType == TypeMulti) {
        if (*row != 0)
            ++*column;
        *row = 1;
    } else {
        ++*row;
        // CodeOrder has one character per row of a column. With 12 characters, row 12 is followed
        // by row 1 of the next column.
        if (*row > static_cast<int>(std::strlen(g->CodeOrder))) {
            ++*column;
            *row = 1;
        }
    }
    if (mode == 2 && g->ProjectSwitches[11] == 'M') {
        const int jobWidth = static_cast<int>(std::strlen(TheState->Control.JobNumber));
        // A field whose start or width is zero takes up no columns and is not skipped.
        auto inside = [](int c, int start, int width) {
            return start > 0 && width > 0 && c >= start && c < start + width;
        };
        // The last two digits of the column are the place within a record and the rest counts
        // hundreds. With a record length of 80, column 181 gives place 81 and moves to 201. The
        // loop repeats because a move can land in another reserved field.
        while (*column < 99899) {
            const int c = *column % 100;
            if (c > g->RecordLength) {
                *column = (*column / 100 + 1) * 100 + 1;
                continue;
            }
            if (c == 0 || inside(c, g->JobNumberLocation, jobWidth) ||
                inside(c, g->SerialStart, g->SerialWidth) ||
                inside(c, g->CardStart, g->CardWidth)) {
                ++*column;
                continue;
            }
            break;
        }
    }
    return 0;
}

// Writes the code text of every response, padded with zeros to one common width; the result is 0
// in every case and is not the width.
int ResponseCodeWidth(HWND owner, EntryHeader* header) {
    (void)owner;
    if (header->Responses <= 0)
        return 0;
    BlockLock<ResponseBlock> responses(header->hRDS);
    BlockLock<QuestionBlock> question(header->hQDS);
    if (!responses || !question)
        return 0;
    // Codes count from 0 with option O and from 1 without it.
    const int first = question->Options[LetterIndex(OptionLetters, 'O')] ? 0 : 1;
    // Responses with special U or P get an empty code but still use up their number, so the codes
    // after them do not shift.
    auto silent = [](const ResponseBlock& r) {
        return r.Special[LetterIndex(SpecialLetters, 'U')] ||
               r.Special[LetterIndex(SpecialLetters, 'P')];
    };
    // Ends as the highest code that will be shown. Ten responses counted from 1 need width 2, but
    // only width 1 if the tenth is silent, as the highest is then 9.
    int largest = 0;
    for (int i = 0; i < header->Responses; ++i)
        if (!silent(responses[static_cast<size_t>(i)]))
            largest = first + i;
    int width = largest < 10 ? 1 : largest < 100 ? 2 : largest < 1000 ? 3 : largest < 10000 ? 4 : 5;
    // The entry's own width can only widen the codes, never cut them.
    if (TheGlobal->ProjectSwitches[15] == 'W' && header->Width > width)
        width = header->Width;
    // The code text has room for five digits.
    if (width > 5)
        width = 5;
    for (int i = 0; i < header->Responses; ++i) {
        ResponseBlock& r = responses[static_cast<size_t>(i)];
        if (silent(r))
            r.CodeText[0] = '\0';
        else
            std::snprintf(r.CodeText, sizeof r.CodeText, "%0*d", width, (first + i) % 100000);
    }
    return 0;
}

// Mends the name in place, which fits because the result is never longer than the input. Returns 0
// or the first message; a second, different one goes to `also` if given. "xa b$1" becomes "AB1",
// with MsgNameStartsX returned and MsgNameCharacters in `also`.
unsigned EntryNameMend(char* name, unsigned* also) {
    if (also)
        *also = 0;
    // Upper case, blanks removed outside quotes, at most 30 characters.
    std::string mended;
    // Either quote character toggles this. Blanks kept here count towards the length limit but do
    // not last: the quotes are refused below, and that removes every blank.
    bool quoted = false;
    for (const char* p = name; *p; ++p) {
        if (*p == '"' || *p == '\'')
            quoted = !quoted;
        if (*p == ' ' && !quoted)
            continue;
        mended += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    if (mended.size() > EntryNameMax)
        mended.resize(EntryNameMax);
    unsigned message = 0;
    if (mended.empty()) {
        std::strcpy(name, "");
        return MsgNameLength;
    }
    // The test runs after the upper-casing, so a small x counts too. The blank put here is taken
    // out by the packing step.
    if (mended[0] == 'X') {
        mended[0] = ' ';
        message = MsgNameStartsX;
    }
    const bool balwent = TheGlobal->ProjectSwitches[2] == 'M';
    for (char& c : mended) {
        // The percent sign is allowed only when project switch 2 is 'M'.
        if (std::strchr("$/[]()'\"", c) || (c == '%' && !balwent)) {
            c = ' ';
            if (!message)
                message = MsgNameCharacters;
            else if (message != MsgNameCharacters && also)
                *also = MsgNameCharacters;
        }
    }
    if (message) {
        std::string packed;
        for (char c : mended)
            if (c != ' ')
                packed += c;
        mended = packed;
    }
    std::memcpy(name, mended.c_str(), mended.size() + 1);
    return message;
}

// Returns -1 even when the name could be mended, so the caller stops and the user sees the new
// name in the edit box. An accepted name may also have changed in `name`, by case and blanks,
// without the box being updated.
int EntryNameCheck(HWND owner, HWND edit, char* name) {
    unsigned also = 0;
    const unsigned message = EntryNameMend(name, &also);
    if (message == 0)
        return 0;
    ShowMessage(owner, message, WarningBox);
    if (also != 0)
        ShowMessage(owner, also, WarningBox);
    // An empty name has no mended text to show, so the box and the focus stay as they are.
    if (message != MsgNameLength && edit) {
        SetWindowTextA(edit, name);
        SetFocus(edit);
    }
    return -1;
}

// Fills the combo from the responses of the entry named LEVEL. It is emptied first, so it stays
// empty if that entry is missing, cannot be read or is not coded.
int LevelComboFill(HWND owner, HWND combo) {
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    EntryHeader found{};
    if (EntryFindByName("LEVEL", &found) < 0)
        return -1;
    EntryHeader entry{};
    int position = found.TextPosition;
    if (EntryReadIn(owner, LineMft, nullptr, &position, &entry, &found, 1) != 0)
        return -1;
    if ((entry.Kind == KindGrid || entry.Kind == KindQuestion || entry.Kind == KindVariable) &&
        (entry.ValueType == TypeSingle || entry.ValueType == TypeMulti)) {
        BlockLock<ResponseBlock> responses(entry.hRDS);
        for (int k = 1; responses && k <= entry.Responses; ++k) {
            const char* text = responses[static_cast<size_t>(k - 1)].Text;
            for (const char* p = std::strstr(text, "\\^"); p; p = std::strstr(p + 2, "\\^"))
                text = p + 2;
            // Items show the response number from 1 and at most 100 characters of the text after
            // its last mark, such as "/2  Young".
            std::string item = "/";
            item += std::to_string(k);
            item += "  ";
            item.append(text, strnlen(text, 100));
            SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
        }
    }
    EntryStorageFree(owner, &entry);
    return 0;
}
