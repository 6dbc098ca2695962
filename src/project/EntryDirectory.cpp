/*
 * Keeps the headers of the loaded entries in one growable memory block and answers look-ups by
 * position or by name. Names are found through an upper-case index that is filled as entries are
 * appended and rebuilt from the headers after an edit inside the directory. Every function reaches
 * the directory through Directory(), which starts an empty one when the program state holds none.
 * The title and condition functions at the end find a header first, read that entry's full storage
 * from the master text at the header's TextPosition, build their text and free the storage again.
 */
#include "project/EntryDirectory.h"

#include <algorithm>
#include <cstring>
#include <cctype>
#include <string>
#include <unordered_map>
#include <vector>

#include "project/EntryStorage.h"
#include "project/MasterLines.h"
#include "project/MemoryBlock.h"
#include "project/MasterText.h"
#include "project/QuestionEntries.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"

namespace {
// The one directory of the program. TheState->Entries points here once Directory() has run, and
// the code below goes through that pointer.
EntryDirectory DirectoryStorage{};

// The name index: for each name (in capitals) the indices of the headers
// that carry it, in directory order, so that finding a name and the
// duplicate test of an insert cost no walk over the directory.  Appending
// keeps it up to date (a load only appends); an insert or delete inside the
// directory moves the indices after it, so the index is then built again
// at its next use.  Empty names (syntax blocks) are never indexed.
std::unordered_map<std::string, std::vector<int>> NameIndex;
// While this is true the numbers in NameIndex may be off, so readers go through Names(), which
// rebuilds first.
bool NameIndexStale = false;

// Stored and sought names both pass through here, which is what makes look-ups ignore case. The
// cast to unsigned char is needed because toupper is undefined for negative char values.
std::string NameKey(const char* name) {
    std::string key(name);
    for (char& c : key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

// Marking the empty index as up to date is right only for a directory without entries, so callers
// pair this with a count of 0.
void NameIndexForget() {
    NameIndex.clear();
    NameIndexStale = false;
}

// A null TheState->Entries is the signal to start over: the block of the earlier directory is
// freed before its handle is overwritten, and the index goes with it.
EntryDirectory* Directory() {
    if (!TheState->Entries) {
        BlockFree(&DirectoryStorage.Block, "hglbEntries");
        DirectoryStorage = EntryDirectory{};
        NameIndexForget();
        TheState->Entries = &DirectoryStorage;
    }
    return TheState->Entries;
}

// The index, built again from the headers when an edit made it stale.
const std::unordered_map<std::string, std::vector<int>>& Names() {
    if (!NameIndexStale)
        return NameIndex;
    NameIndex.clear();
    NameIndexStale = false;
    EntryDirectory* dir = Directory();
    BlockLock<EntryHeader> headers(dir->Block);
    if (!headers)
        return NameIndex;
    // Walking upwards leaves each list of indices in ascending order, so its front is the first
    // entry of that name.
    for (int i = 0; i < dir->Count; ++i) {
        const char* name = headers[static_cast<size_t>(i)].Name;
        if (name[0] != '\0')
            NameIndex[NameKey(name)].push_back(i);
    }
    return NameIndex;
}

// The indices of the headers named so (empty when there are none).
const std::vector<int>& NamedIndices(const std::string& key) {
    // Static, so that the reference returned for an unknown name stays valid after the return.
    static const std::vector<int> None;
    const auto& names = Names();
    const auto found = names.find(key);
    return found == names.end() ? None : found->second;
}

constexpr int DirectoryStep = 50;
// Growing by half the capacity once it is large keeps a load of many
// entries from copying the directory once per fifty of them.
int GrownCapacity(int capacity) {
    // Below 100 the step is 50, above it half the capacity: 50 becomes 100, 100 becomes 150, 200
    // becomes 300.
    return capacity + std::max(DirectoryStep, capacity / 2);
}
constexpr UINT WarningBox = MB_OK | MB_ICONWARNING;
} // namespace

int EntryCount() {
    return Directory()->Count;
}

// Returns the index itself, or -1 when it is out of range or the block cannot be locked. The
// header is blanked first, so it holds no old values after a failure; it may be null when only the
// range is to be tested.
int EntryGetByIndex(int index, EntryHeader* header) {
    if (header)
        *header = EntryHeader{};
    EntryDirectory* dir = Directory();
    if (index < 0 || index >= dir->Count)
        return -1;
    BlockLock<EntryHeader> headers(dir->Block);
    if (!headers)
        return -1;
    if (header)
        *header = headers[static_cast<size_t>(index)];
    return index;
}

// Returns the index of the entry, -1 for the serial number's pseudo-entry, which has a filled
// header but no place in the directory, and -2 when nothing is found. A caller that needs a real
// entry therefore tests for any negative result.
int EntryFindByName(const char* name, EntryHeader* header) {
    if (header)
        *header = EntryHeader{};
    const GlobalRecord* g = TheGlobal;
    if (g->ProjectSwitches[2] != 'M' && g->SerialStart >= 1 && _stricmp(name, "iobs") == 0) {
        if (header) {
            header->Kind = KindQuestion;
            header->ValueType = TypeInteger;
            header->Width = g->SerialWidth;
            // The header was blanked above and the copy stops at EntryNameMax, one less than the
            // array, so the name stays terminated.
            std::strncpy(header->Name, name, EntryNameMax);
        }
        return -1;
    }
    const size_t length = std::strlen(name);
    if (length == 0)
        return -2; // syntax blocks have no name and are never found by one
    int letter = 0;
    std::string gridName;
    // A name such as "Q5%c" means element 3 of grid "Q5": letter becomes 3 and gridName "Q5". The
    // length of at least 3 guarantees one character before the percent sign.
    if (length >= 3 && name[length - 2] == '%') {
        const char c =
            static_cast<char>(std::tolower(static_cast<unsigned char>(name[length - 1])));
        letter = c >= 'a' && c <= 'z' ? c - 'a' + 1 : 0;
        gridName.assign(name, length - 2);
    }
    EntryDirectory* dir = Directory();
    if (dir->Count == 0)
        return -2;
    BlockLock<EntryHeader> headers(dir->Block);
    if (!headers)
        return -2;
    // The first entry of the name, in any case.
    const std::vector<int>& named = NamedIndices(NameKey(name));
    // The full name is tried before it is split, so an entry really named "Q5%c" wins over an
    // element of grid "Q5".
    if (!named.empty()) {
        const int i = named.front();
        if (header)
            *header = headers[static_cast<size_t>(i)];
        return i;
    }
    if (letter > 0) {
        // Other kinds, such as markers, may carry the same name, so the walk goes on to the first
        // grid among them.
        for (const int i : NamedIndices(NameKey(gridName.c_str()))) {
            const EntryHeader& h = headers[static_cast<size_t>(i)];
            if (h.Kind == KindGrid) {
                if (header) {
                    *header = h;
                    // Set in the caller's copy alone; the header in the directory keeps its own
                    // value.
                    header->ElementLetter = letter;
                }
                return i;
            }
        }
    }
    return -2;
}

// Inserts a copy of the header before position index; an index equal to the count appends. Returns
// 0, or -1 after a message. The tests come before any change, so a refused header leaves the
// directory as it was. The storage handles in the header are copied as plain values, not
// duplicated.
int addent(HWND owner, int index, const EntryHeader* header) {
    EntryDirectory* dir = Directory();
    // Markers share their name between begin and end; syntax blocks have no
    // name at all, so neither takes part in the duplicate test.
    if (header->Kind != KindMarker && header->Name[0] != '\0' &&
        !NamedIndices(NameKey(header->Name)).empty()) {
        ShowMessageText(owner, MsgInternalError, "addent duplicate name", WarningBox);
        return -1;
    }
    if (dir->Count >= EntryMax) {
        ShowMessage(owner, MsgTooManyEntries, WarningBox);
        return -1;
    }
    if (index < 0 || index > dir->Count) {
        ShowMessageText(owner, MsgInternalError, "repent", WarningBox);
        return -1;
    }
    // After EntryDirectoryClear the block and its capacity are still there, so the next load fills
    // them without a resize.
    if (dir->Count >= dir->Capacity || !dir->Block) {
        const int capacity = dir->Block ? GrownCapacity(dir->Capacity) : DirectoryStep;
        for (;;) {
            if (BlockResize(&dir->Block, sizeof(EntryHeader) * static_cast<size_t>(capacity)))
                break;
            if (ShowMessageText(owner, MsgOutOfMemory, "addent", MB_RETRYCANCEL | MB_ICONWARNING) !=
                IDRETRY)
                return -1;
        }
        // Set only once the resize has succeeded; giving up in the loop above leaves the old
        // capacity in force.
        dir->Capacity = capacity;
    }
    BlockLock<EntryHeader> headers(dir->Block);
    if (!headers) {
        ShowMessageText(owner, MsgOutOfMemory, "addent", WarningBox);
        return -1;
    }
    EntryHeader* base = headers.Get();
    // The ranges overlap, hence memmove. With 5 entries and index 2, headers 2 to 4 move to 3 to 5
    // and slot 2 is free for the new one.
    std::memmove(base + index + 1, base + index,
                 sizeof(EntryHeader) * static_cast<size_t>(dir->Count - index));
    base[index] = *header;
    ++dir->Count;
    // The count has already grown, so index equals Count - 1 exactly when the header was appended.
    // An append to a stale index is not recorded, because the rebuild will pick it up from the
    // headers.
    if (index != dir->Count - 1)
        NameIndexStale = true;
    else if (!NameIndexStale && header->Name[0] != '\0')
        NameIndex[NameKey(header->Name)].push_back(index);
    return 0;
}

// Takes the header out and closes the gap. The storage blocks it may refer to are not released
// here.
int delent(HWND owner, int index) {
    EntryDirectory* dir = Directory();
    if (index < 0 || index >= dir->Count) {
        ShowMessageText(owner, MsgInternalError, "delent", WarningBox);
        return -1;
    }
    BlockLock<EntryHeader> headers(dir->Block);
    if (!headers) {
        ShowMessageText(owner, MsgOutOfMemory, "delent", WarningBox);
        return -1;
    }
    EntryHeader* base = headers.Get();
    // Every entry behind the removed one moves down by one, so the stored indices no longer fit.
    NameIndexStale = true;
    std::memmove(base + index, base + index + 1,
                 sizeof(EntryHeader) * static_cast<size_t>(dir->Count - index - 1));
    --dir->Count;
    // The last slot still holds a copy of the header that was moved down; blanking it leaves no
    // second set of its handles.
    base[dir->Count] = EntryHeader{};
    return 0;
}

// Overwrites the header in place; count and order stay the same. Returns 0, or -1 after a message.
int repent(HWND owner, int index, const EntryHeader* header) {
    EntryDirectory* dir = Directory();
    if (index < 0 || index >= dir->Count) {
        ShowMessageText(owner, MsgInternalError, "repent", WarningBox);
        return -1;
    }
    BlockLock<EntryHeader> headers(dir->Block);
    if (!headers) {
        ShowMessageText(owner, MsgOutOfMemory, "repent", WarningBox);
        return -1;
    }
    // A change of case alone gives the same upper-case key, so the index can stay.
    if (_stricmp(headers[static_cast<size_t>(index)].Name, header->Name) != 0)
        NameIndexStale = true;
    headers[static_cast<size_t>(index)] = *header;
    return 0;
}

int EntryHasVerbatim() {
    EntryDirectory* dir = Directory();
    if (dir->Count == 0)
        return 0;
    BlockLock<EntryHeader> headers(dir->Block);
    if (!headers)
        return 0;
    for (int i = 0; i < dir->Count; ++i)
        if (headers[static_cast<size_t>(i)].ValueType == TypeVerbatim)
            return 1;
    return 0;
}

// Releasing the block also resets the capacity, so that the next addent allocates afresh instead
// of trusting the old size.
void EntryDirectoryFree() {
    EntryDirectory* dir = Directory();
    BlockFree(&dir->Block, "hglbEntries");
    dir->Count = 0;
    dir->Capacity = 0;
    NameIndexForget();
}

// Headers beyond the count stay in the block but are out of reach, since every access is checked
// against Count.
void EntryDirectoryClear() {
    Directory()->Count = 0;
    NameIndexForget();
}

namespace {
void Append(std::string& out, const char* text) {
    out += text;
}
} // namespace

// Looks the name up and passes the header on. Returns -1 with an empty text when there is no such
// entry.
int EntryTitleText(HWND owner, int withName, const char* name, char* text, int capacity) {
    if (capacity > 0)
        text[0] = '\0';
    EntryHeader found{};
    if (EntryFindByName(name, &found) < 0) // not found, or the serial pseudo-entry
        return -1;
    return EntryTitleTextOf(owner, withName, name, found, text, capacity);
}

// Writes the entry's wording to text, preceded by the name and ".  " when withName is set. Returns
// 0, or -1 with an empty text when the entry cannot be read.
int EntryTitleTextOf(HWND owner, int withName, const char* name, const EntryHeader& found,
                     char* text, int capacity) {
    if (capacity > 0)
        text[0] = '\0';
    std::string out;
    if (withName) {
        out = name;
        out += ".  ";
    }
    // The entry is read into a header of its own, which owns the blocks until EntryStorageFree
    // below; found stays untouched.
    EntryHeader entry{};
    int position = found.TextPosition;
    if (EntryReadIn(owner, LineMft, nullptr, &position, &entry, &found, 0) != 0)
        return -1;
    if (entry.Kind == KindGrid) {
        const size_t length = std::strlen(name);
        // k is the zero-based element, so "%c" gives 2; -1 stands for the grid as a whole.
        int k = -1;
        if (length >= 3 && name[length - 2] == '%' && name[length - 1] >= 'a' &&
            name[length - 1] <= 'z')
            k = name[length - 1] - 'a';
        BlockLock<QuestionBlock> questions(entry.hQDS);
        BlockLock<GridBlock> grid(entry.hGDS);
        if (questions && grid) {
            // A grid of several questions is described by the grid's text. With a single question
            // that question's own text is shown, and its name replaces the one already put into
            // out.
            if (k < 0 && entry.QuestionBlocks > 1) {
                Append(out, grid->Text);
            } else if (k < 0) {
                out.clear();
                if (withName) {
                    out = questions[0].Name;
                    out += ".  ";
                }
                Append(out, questions[0].Text);
            } else {
                // The walk stops at the last grid question: a letter past the
                // grid's elements shows the grid's own text.
                int q = 0;
                // Elements are lettered on through the grid's questions. With 3 and 4 elements,
                // letter e starts as k = 4, passes the first question and ends as k = 1, the
                // second element of question 2.
                while (q < entry.QuestionBlocks &&
                       k >= questions[static_cast<size_t>(q)].ElementCount) {
                    k -= questions[static_cast<size_t>(q)].ElementCount;
                    ++q;
                }
                if (q >= entry.QuestionBlocks) {
                    Append(out, grid->Text);
                } else {
                    const QuestionBlock& question = questions[static_cast<size_t>(q)];
                    Append(out, question.Text);
                    // The separator is added only if its three characters and at least two of the
                    // element's text still fit before the terminator.
                    if (static_cast<int>(out.size()) + 5 <= capacity - 1)
                        out += " - ";
                    BlockLock<ElementText> elements(question.hGEDS);
                    if (elements)
                        Append(out, elements[static_cast<size_t>(k)].Text);
                }
            }
        }
    } else if (entry.Kind == KindQuestion || entry.Kind == KindVariable) {
        BlockLock<QuestionBlock> question(entry.hQDS);
        if (question)
            Append(out, question->Text);
    } else if (entry.Kind == KindFilter) {
        BlockLock<FilterBlock> filter(entry.hFDS);
        if (filter)
            Append(out, filter->Text);
    }
    EntryStorageFree(owner, &entry);
    if (capacity > 0) {
        // The text is cut to leave room for the terminator: with a capacity of 10, a text of 14
        // characters keeps its first 9.
        const size_t n = out.size() < static_cast<size_t>(capacity - 1)
                             ? out.size()
                             : static_cast<size_t>(capacity - 1);
        std::memcpy(text, out.data(), n);
        text[n] = '\0';
    }
    return 0;
}

// Builds a test expression from the question's filter list and a title to go with it. Both are
// empty, with a result of 0, when the entry has neither matching filters nor a DText; -1 means it
// was not found or not read.
int EntryConditionText(HWND owner, const char* name, char* test, int testCapacity, char* title,
                       int titleCapacity) {
    if (testCapacity > 0)
        test[0] = '\0';
    if (titleCapacity > 0)
        title[0] = '\0';
    EntryHeader found{};
    if (EntryFindByName(name, &found) < 0) // not found, or the serial pseudo-entry
        return -1;
    EntryHeader entry{};
    int position = found.TextPosition;
    if (EntryReadIn(owner, LineMft, nullptr, &position, &entry, &found, 0) != 0)
        return -1;
    int q = 0;
    if (entry.Kind == KindGrid && found.ElementLetter > 0) {
        BlockLock<QuestionBlock> questions(entry.hQDS);
        int k = found.ElementLetter - 1;
        // Unlike the walk for titles, this one stops on the last question, so q remains a valid
        // index even for a letter past the grid's elements.
        while (questions && q < entry.QuestionBlocks - 1 &&
               k >= questions[static_cast<size_t>(q)].ElementCount) {
            k -= questions[static_cast<size_t>(q)].ElementCount;
            ++q;
        }
    }
    std::string condition;
    std::string titleText;
    {
        BlockLock<QuestionBlock> questions(entry.hQDS);
        if (questions && q < entry.QuestionBlocks) {
            const QuestionBlock& question = questions[static_cast<size_t>(q)];
            const FilterListItem* last = nullptr;
            // Items whose kind starts with Q are joined by dots in one pair of brackets: A with
            // second letter F and B without it give "($A/n1.$B/1)".
            for (int i = 0; i < question.FilterCount; ++i) {
                const FilterListItem& item = question.FilterList[i];
                if (item.Kind[0] != 'Q')
                    continue;
                condition += condition.empty() ? "(" : ".";
                condition += "$";
                condition += item.Name;
                condition += item.Kind[1] == 'F' ? "/n1" : "/1";
                last = &item;
            }
            if (!condition.empty())
                condition += ")";
            // The question's DText takes precedence. Without it the title of the last item used
            // above serves, with "NOT " in front when that item is negated.
            if (question.DText[0] != '\0') {
                titleText = question.DText;
            } else if (last) {
                char lastTitle[1001];
                // The result need not be tested: on failure lastTitle is an empty string. The call
                // stays inside this block because last points into the locked questions.
                EntryTitleText(owner, 0, last->Name, lastTitle, sizeof lastTitle);
                titleText = last->Kind[1] == 'F' ? "NOT " : "";
                titleText += lastTitle;
            }
        }
    }
    EntryStorageFree(owner, &entry);
    CopyBounded(test, testCapacity, condition);
    CopyBounded(title, titleCapacity, titleText);
    return 0;
}
