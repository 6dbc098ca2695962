#include "project/MasterTextProject.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "project/ControlSection.h"
#include "project/EntryDirectory.h"
#include "project/EntryStorage.h"
#include "project/MasterLines.h"
#include "project/MasterText.h"
#include "project/MemoryBlock.h"
#include "project/QuestionEntries.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/ModelessWindows.h"

namespace {
// After an entry that cannot be read, reading goes on at the next line that
// begins a question, filter, grid, variable or random-block marker, after
// the place where the failed entry began: a reader that gives its begin line
// back (a grid does) would otherwise be tried on that same line for ever.
bool NextEntryLine(int* position, int failedAt) {
    const int size = MFTBufferSize();
    BlockLock<char> text(MFTHandle());
    if (!text)
        return false;
    int p = *position;
    while (p < size && text[static_cast<size_t>(p)] != '\0') {
        const char* line = text.Get() + p;
        const int left = size - p;
        if (p > failedAt && left >= 3 &&
            ((std::strchr("QFGV", line[0]) && line[1] == ' ' && line[2] == 'B') ||
             (line[0] == 'P' && line[1] == ' ' && line[2] == 'R'))) {
            *position = p;
            return true;
        }
        while (p < size && text[static_cast<size_t>(p)] != '\0' &&
               text[static_cast<size_t>(p)] != '\r' && text[static_cast<size_t>(p)] != '\n')
            ++p;
        while (p < size &&
               (text[static_cast<size_t>(p)] == '\r' || text[static_cast<size_t>(p)] == '\n'))
            ++p;
    }
    return false;
}
// Whether the line at the position is the end line "Z" (blanks may follow).
bool EndLineAt(int position) {
    const int size = MFTBufferSize();
    BlockLock<char> text(MFTHandle());
    if (!text || position < 0 || position >= size || text[static_cast<size_t>(position)] != 'Z')
        return false;
    for (int p = position + 1; p < size; ++p) {
        const char c = text[static_cast<size_t>(p)];
        if (c == '\r' || c == '\n' || c == '\0')
            return true;
        if (c != ' ')
            return false;
    }
    return true;
}

MasterTextGaps Gaps;
constexpr size_t GapsShownMax = 8;
constexpr size_t GapLineShown = 60;

std::string Shortened(const std::string& line) {
    return line.size() > GapLineShown ? line.substr(0, GapLineShown) + "..." : line;
}

// Notes the text from one position up to another (or to the end line "Z" or
// the end of the text) as left out of the directory: each line that begins
// an entry counts as an entry, the lines before the first of them as stray
// lines; the lines after a begin line belong to its entry.  A bare begin
// line ("Q B", "K B B") is shown with the line after it, which names the
// entry.
void NoteLeftOut(int from, int to) {
    const int size = MFTBufferSize();
    BlockLock<char> text(MFTHandle());
    if (!text)
        return;
    if (to < 0 || to > size)
        to = size;
    bool inEntry = false;
    size_t naming = SIZE_MAX; // the shown begin line still waiting for its name line
    int p = from;
    while (p < to && text[static_cast<size_t>(p)] != '\0') {
        const int start = p;
        while (p < to && text[static_cast<size_t>(p)] != '\0' &&
               text[static_cast<size_t>(p)] != '\r' && text[static_cast<size_t>(p)] != '\n')
            ++p;
        const std::string line(text.Get() + start, static_cast<size_t>(p - start));
        while (p < to &&
               (text[static_cast<size_t>(p)] == '\r' || text[static_cast<size_t>(p)] == '\n'))
            ++p;
        if (line.find_first_not_of(' ') == std::string::npos)
            continue;
        if (line[0] == 'Z' && (line.size() == 1 || line[1] == ' '))
            break;
        if (IsBeginLine(line.c_str())) {
            ++Gaps.Entries;
            inEntry = true;
            naming = SIZE_MAX;
            if (Gaps.Shown.size() < GapsShownMax) {
                if (line.size() <= 5)
                    naming = Gaps.Shown.size();
                Gaps.Shown.push_back(Shortened(line));
            }
        } else if (!inEntry) {
            ++Gaps.Lines;
            if (Gaps.Shown.size() < GapsShownMax)
                Gaps.Shown.push_back(Shortened(line));
        } else if (naming != SIZE_MAX) {
            Gaps.Shown[naming] = Shortened(Gaps.Shown[naming] + " / " + line);
            naming = SIZE_MAX;
        }
    }
}
// Notes every line of the text that is not blank as left out: the text as a
// whole is not a project's.
void NoteAllLeftOut() {
    const int size = MFTBufferSize();
    BlockLock<char> text(MFTHandle());
    if (!text)
        return;
    int p = 0;
    while (p < size && text[static_cast<size_t>(p)] != '\0') {
        const int start = p;
        while (p < size && text[static_cast<size_t>(p)] != '\0' &&
               text[static_cast<size_t>(p)] != '\r' && text[static_cast<size_t>(p)] != '\n')
            ++p;
        const std::string line(text.Get() + start, static_cast<size_t>(p - start));
        while (p < size &&
               (text[static_cast<size_t>(p)] == '\r' || text[static_cast<size_t>(p)] == '\n'))
            ++p;
        if (line.find_first_not_of(' ') == std::string::npos)
            continue;
        ++Gaps.Lines;
        if (Gaps.Shown.size() < GapsShownMax)
            Gaps.Shown.push_back(Shortened(line));
    }
}
} // namespace

const MasterTextGaps& MasterTextLoadGaps() {
    return Gaps;
}

bool MasterTextHasGaps() {
    return Gaps.Entries > 0 || Gaps.Lines > 0;
}

void MasterTextGapsClear() {
    Gaps = MasterTextGaps{};
}

std::string MasterTextGapsNotice() {
    std::string notice = "Left out at loading: " + std::to_string(Gaps.Entries) +
                         (Gaps.Entries == 1 ? " entry" : " entries");
    if (Gaps.Lines > 0)
        notice += " and " + std::to_string(Gaps.Lines) + (Gaps.Lines == 1 ? " line" : " lines");
    for (const std::string& line : Gaps.Shown)
        notice += "\r\n" + line;
    if (static_cast<int>(Gaps.Shown.size()) < Gaps.Entries + Gaps.Lines)
        notice += "\r\n...";
    return notice;
}

int MasterTextRead(HWND owner) {
    GlobalRecord* g = TheGlobal;
    EntryDirectoryClear();
    MasterTextGapsClear();
    const int size = MFTBufferSize();
    bool empty = size <= 0;
    if (!empty) {
        BlockLock<char> text(MFTHandle());
        empty = !text || text[0] == '\0';
    }
    if (empty)
        return 0;
    std::strcpy(g->ProjectVersion, g->ShortVersion);
    g->SerialStart = g->SerialWidth = 0;
    g->CardStart = g->CardWidth = 0;
    g->CardTypes[0] = 0;
    int position = 0;
    int settings = 0;
    const int control = ReadInControl(owner, LineMft, nullptr, &position, &settings);
    // Whether any line of the text was read as part of a project: a setting,
    // an entry (read or left out) or the end line.
    bool projectLine = settings > 0 || (control != 0 && EndLineAt(position));
    if (g->ProjectSwitches[2] == 'M' && g->CardWidth == 0)
        g->CardTypes[0] = 1;
    if (g->ProjectSwitches[11] == 'S') {
        g->CardStart = 0;
        g->CardWidth = 0;
    }
    if (control == 0) {
        RebuildBoxStep("Entries");
        while (position < size) {
            EntryHeader header{};
            const int start = position;
            const int result = EntryReadIn(owner, LineMft, nullptr, &position, &header, nullptr, 1);
            if (result == 0 || (result == -2 && EndLineAt(position)))
                projectLine = true;
            if (result == -2) {
                NoteLeftOut(start, position); // stray lines before the end
                break;
            }
            if (result == -1) {
                const bool more = NextEntryLine(&position, start);
                NoteLeftOut(start, more ? position : size);
                if (!more)
                    break;
                continue;
            }
            // Stray lines before the entry were passed over by the reader.
            NoteLeftOut(start, header.TextPosition);
            RebuildBoxStep(header.Name);
            EntryHeader copy = header;
            copy.hFDS = copy.hGDS = copy.hQDS = copy.hRDS = copy.hTDS = copy.hSYN = nullptr;
            EntryStorageFree(owner, &header);
            // An entry the directory refuses (a second entry of one name) is
            // left out; the rest of the file still loads.
            if (addent(owner, EntryCount(), &copy) != 0) {
                NoteLeftOut(copy.TextPosition, position);
                if (EntryCount() >= EntryMax) {
                    NoteLeftOut(position, size);
                    break;
                }
            }
        }
    }
    g->MasterTextLength = position;
    if (projectLine || Gaps.Entries > 0)
        return 0;
    // Not one line of a project (a picture, some other text): nothing of it
    // is taken, and all of it counts as left out, so that nothing is
    // written over it without a question.
    EntryDirectoryClear();
    MasterTextGapsClear();
    NoteAllLeftOut();
    return MasterTextHasGaps() ? -1 : 0;
}

int MasterTextCompose(HWND owner, int exportForm, int variablesAsQuestions, HGLOBAL* block,
                      int* length) {
    *block = nullptr;
    *length = 0;
    HGLOBAL text = nullptr;
    while (!(text = BlockAllocate(static_cast<size_t>(EntryCount()) * 20 + 8192))) {
        if (ShowMessageText(owner, MsgOutOfMemory, "zrnezr", MB_RETRYCANCEL | MB_ICONWARNING) !=
            IDRETRY)
            return -1;
    }
    int position = 0;
    bool failed = WriteOutControl(owner, LineMemory, &text, &position) != 0;
    const GlobalRecord* g = TheGlobal;
    if (!failed && exportForm && g->SerialStart >= 1) {
        RebuildBoxStep("IOBS");
        EntryHeader serial{};
        if (EntryStorageInit(owner, &serial, KindQuestion) == 0) {
            serial.ValueType = TypeInteger;
            serial.Width = g->SerialWidth;
            std::strcpy(serial.Name, "IOBS");
            {
                BlockLock<QuestionBlock> question(serial.hQDS);
                if (question) {
                    std::strcpy(question->Name, "IOBS");
                    std::strcpy(question->Text, "Serial number");
                    question->ValueType = TypeInteger;
                    question->HasLocation = 1;
                    question->LocationColumn = g->SerialStart;
                    question->Width = g->SerialWidth;
                }
            }
            failed = EntryWriteTo(owner, &serial, LineMemory, &text, &position) != 0;
        } else {
            failed = true;
        }
        EntryStorageFree(owner, &serial);
    }
    for (int index = 0; !failed && index < EntryCount(); ++index) {
        EntryHeader expected{};
        if (EntryGetByIndex(index, &expected) < 0) {
            failed = true;
            break;
        }
        if (exportForm && expected.Kind > KindVariable)
            continue;
        RebuildBoxStep(expected.Name);
        EntryHeader entry{};
        int at = expected.TextPosition;
        if (EntryReadIn(owner, LineMft, nullptr, &at, &entry, &expected, 1) != 0) {
            failed = true;
            break;
        }
        if (entry.Kind == KindVariable && variablesAsQuestions >= 0 &&
            index <= variablesAsQuestions)
            entry.Kind = KindQuestion;
        failed = EntryWriteTo(owner, &entry, LineMemory, &text, &position) != 0;
        EntryStorageFree(owner, &entry);
    }
    if (!failed)
        failed = EntryLineOut(owner, LineMemory, &text, &position, "Z ") != 0;
    if (failed) {
        BlockFree(&text, "zrnezr");
        return -1;
    }
    // The block is zero-filled beyond the text: it is terminated already
    // whenever there is room, and given room otherwise.
    if (BlockSize(text) <= static_cast<size_t>(position) &&
        !BlockResize(&text, static_cast<size_t>(position) + 1)) {
        ShowMessageText(owner, MsgMemoryAccess, "zrnezr (end)", MB_OK | MB_ICONWARNING);
        BlockFree(&text, "zrnezr");
        return -1;
    }
    *block = text;
    *length = position;
    return 0;
}
