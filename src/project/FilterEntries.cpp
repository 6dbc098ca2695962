/*
 * Turns filters, tables and syntax texts of a project into lines and back again. The readers take
 * tagged lines one at a time, fill the locked storage block of the entry and, when a line belongs
 * to the next entry, step back so that the caller meets it again. The writers put out the same
 * tags in a fixed order. The texts of a table share one pool behind its header, which TableText,
 * TableTextAdd and TableTextDel keep packed, and a table of the script type leaves its reader as a
 * syntax entry instead.
 */
#include "project/FilterEntries.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "project/MasterLines.h"
#include "project/MasterText.h"
#include "project/MemoryBlock.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"

namespace {
constexpr UINT WarningBox = MB_OK | MB_ICONWARNING;
// The most characters kept of one table text or one "K M" text; the terminating zero is not
// counted.
constexpr int TableTextMax = 2048;

// Cuts first and trims afterwards, so the result never ends in a space even when the cut falls
// just behind one.
std::string Bounded(const char* text, size_t most) {
    std::string out(text);
    if (out.size() > most)
        out.resize(most);
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}
} // namespace

// Fills the filter block from its lines up to "F E". Returns 0 when the filter may be kept and -1
// when it may not, which depends mostly on whether an "F [name]" line was read. A setting given
// twice is reported and the later line wins.
int ReadInFilter(HWND owner, int source, HGLOBAL block, char* name, int* position,
                 HGLOBAL filterBlock) {
    BlockLock<FilterBlock> filter(filterBlock);
    if (!filter) {
        ShowMessageText(owner, MsgOutOfMemory, "Filter lock", WarningBox);
        return -1;
    }
    LineReader reader(owner, source, block, position);
    OnceReporter unknown{owner};
    bool nameRead = false, seenHold = false, seenCondition = false;
    for (;;) {
        // Running out of lines fails the entry even when its name is known; meeting the start of
        // another entry does not.
        if (!reader.Next()) {
            ReportLine(owner, MsgEntryIncomplete, name);
            return -1;
        }
        const char* line = reader.Line;
        const char c = line[0];
        if (c == 'F' && line[1] == ' ' && line[2] == '[') {
            const char* rest = "";
            char newName[31];
            // A line whose name cannot be read leaves nameRead as it was, so a filter with no
            // other name line is refused at its end.
            if (!BracketName(line + 2, newName, sizeof newName, &rest)) {
                unknown.Line(line);
                continue;
            }
            if (nameRead)
                ReportLine(owner, MsgDuplicateSetting, line);
            nameRead = true;
            std::memcpy(filter->Name, newName, sizeof newName);
            CopyTrimmed(filter->Text, sizeof filter->Text, rest);
            // The caller's name is replaced as well, so later messages in this loop carry the name
            // just read.
            CopyTrimmed(name, EntryNameMax + 1, newName);
        } else if (TagIs(line, "T H")) {
            if (seenHold)
                ReportLine(owner, MsgDuplicateSetting, line);
            seenHold = true;
            filter->HoldInput = 1;
        } else if (c == 'L' && (line[1] == ' ' || !line[1])) {
            const char* p = TagText(line, "L");
            int column = 0;
            // A bare "L" still marks the filter as having a location; only a number above 0
            // changes the column.
            filter->HasLocation = 1;
            if (ReadInt(&p, &column) && column > 0)
                filter->LocationColumn = column;
        } else if (c == 'Y' && (line[1] == ' ' || !line[1])) {
            if (seenCondition)
                ReportLine(owner, MsgDuplicateSetting, line);
            seenCondition = true;
            CopyTrimmed(filter->Condition, sizeof filter->Condition, TagText(line, "Y"));
        } else if (TagIs(line, "S N")) {
            CopyTrimmed(filter->Note, sizeof filter->Note, TagText(line, "S N"));
        } else if (TagIs(line, "F E")) {
            if (!nameRead) {
                ReportLine(owner, MsgEntryIncomplete, name);
                return -1;
            }
            return 0;
        } else if (c == 'Z') {
            // The line is given back before returning, so the next reader starts on it rather than
            // after it.
            reader.Back();
            ReportLine(owner, MsgEntryIncomplete, name);
            if (!nameRead)
                ReportLine(owner, MsgEntryIncomplete, name);
            return nameRead ? 0 : -1;
        } else if (std::strchr("EFGKMPQRV", c)) {
            reader.Back();
            ReportLine(owner, MsgEntryIncomplete, name);
            return nameRead ? 0 : -1;
        } else {
            unknown.Line(line);
        }
    }
}

// Writes the filter in the form ReadInFilter takes. Only the settings that are present get a line,
// apart from "F B", the name, the condition and "F E", which are written each time.
int WriteOutFilter(HWND owner, const EntryHeader* header, int destination, HGLOBAL* block,
                   int* position) {
    BlockLock<FilterBlock> filter(header->hFDS);
    if (!filter) {
        ShowMessageText(owner, MsgOutOfMemory, "WriteOutFilter lpfds", WarningBox);
        return -1;
    }
    LineWriter out{owner, destination, block, position};
    out.Put("F B");
    out.Put(std::string("F [") + filter->Name + "] " + filter->Text);
    if (filter->HoldInput)
        out.Put("T H");
    if (filter->HasLocation)
        out.Put(Format("L %i", filter->LocationColumn));
    // Written even when the condition is empty; the reader then stores an empty condition again.
    out.Put(std::string("Y ") + filter->Condition);
    if (filter->Note[0])
        out.Put(std::string("S N ") + filter->Note);
    out.Put("F E");
    return out.Result();
}

namespace {
// Replaces the syntax text of the header, freeing the old block before the new one is allocated.
// The header owns the new block. When there is no memory the handle stays null and the result is
// still 0, so callers cannot tell from the result whether the text was stored.
int SyntaxBlockSet(HWND owner, EntryHeader* header, const std::string& text) {
    BlockFree(&header->hSYN, "hglbSYN");
    // One byte more than the text, for the terminating zero that the copy below includes.
    header->hSYN = BlockAllocate(text.size() + 1);
    if (!header->hSYN) {
        ShowMessageText(owner, MsgOutOfMemory, "ReadInSyntax", WarningBox);
        return 0; // the entry stays, without its text
    }
    BlockLock<char> data(header->hSYN);
    if (data)
        std::memcpy(data.Get(), text.c_str(), text.size() + 1);
    return 0;
}
} // namespace

// A syntax entry is a single line: "M T" for a text or "M M" for a macro, with the content after
// one space. The header is not touched until the line has been accepted, so a failure leaves it as
// it was.
int ReadInSyntax(HWND owner, int source, HGLOBAL block, int* position, EntryHeader* header) {
    LineReader reader(owner, source, block, position);
    if (!reader.Next()) {
        ReportLine(owner, MsgEntryIncomplete, "VQ syntax");
        return -1;
    }
    const char* line = reader.Line;
    if (line[0] != 'M' || line[1] != ' ' || (line[2] != 'T' && line[2] != 'M') ||
        (line[3] != ' ' && line[3] != '\0')) {
        ReportLine(owner, MsgLineNotRecognised, line);
        return -1;
    }
    header->Kind = KindSyntax;
    header->ValueType = line[2] == 'T' ? TypeSyntaxText : TypeSyntaxMacro;
    // With "M T abc" the fourth character is the space and the text starts at the fifth, giving
    // "abc". With a bare "M T" the fourth is the terminating zero, and reading on from the fifth
    // would pass the end of the line.
    return SyntaxBlockSet(owner, header, Bounded(line[3] ? line + 4 : "", SyntaxTextMax));
}

// Slots count from 1 while the array counts from 0. A position of 0 means that the slot has no
// text, which works because TableTextAdd never places one at the first byte of the pool. The
// pointer is good only until the pool is next changed or its block moves.
const char* TableText(const TableBlock* table, int slot) {
    if (slot < 1 || slot > 8 || table->Slot[slot - 1] <= 0)
        return "";
    return table->Pool + table->Slot[slot - 1];
}

// Removes the text of a slot and closes the gap. With "Total" at 1 and "Age" at 7, PoolLength is
// 10; deleting "Total" removes 6 bytes, moves the 4 bytes of "Age" and its zero to 1, and leaves
// PoolLength at 4. Returns the position of slot 8 afterwards, or -1 for a slot number out of
// range.
int TableTextDel(HWND owner, TableBlock* table, int slot) {
    if (slot < 1 || slot > 8) {
        ShowMessageText(owner, MsgInternalError, "TableTextDel", WarningBox);
        return -1;
    }
    const int at = table->Slot[slot - 1];
    table->Slot[slot - 1] = 0;
    if (at <= 0)
        return table->Slot[7];
    const int removed = static_cast<int>(std::strlen(table->Pool + at)) + 1;
    // PoolLength is the index of the last byte in use, so one more than it is the end of the used
    // bytes.
    const int tail = table->PoolLength + 1 - (at + removed);
    if (tail > 0)
        std::memmove(table->Pool + at, table->Pool + at + removed, static_cast<size_t>(tail));
    // Clears the bytes freed at the end; PoolLength must still hold the old length here.
    std::memset(table->Pool + table->PoolLength + 1 - removed, 0, static_cast<size_t>(removed));
    table->PoolLength -= removed;
    // Texts behind the gap have moved down, so their positions must follow, or they would point
    // into the middle of other texts.
    for (int& other : table->Slot)
        if (other > at)
            other -= removed;
    return table->Slot[7];
}

// Replaces the text of a slot; a null or empty text just clears it. The table must come in locked,
// and the block may move while it grows, so callers must go on with the returned pointer and drop
// their old one. The text must not point into the pool itself, since the deletion below shifts the
// pool before the text is copied.
TableBlock* TableTextAdd(HWND owner, EntryHeader* header, TableBlock* table, int slot,
                         const char* text) {
    if (!header) {
        ShowMessageText(owner, MsgOutOfMemory, "TableTextAdd (1)", WarningBox);
        return table;
    }
    if (!table || !header->hTDS) {
        ShowMessageText(owner, MsgOutOfMemory, "TableTextAdd (2)", WarningBox);
        return table;
    }
    if (slot < 1 || slot > 8) {
        ShowMessageText(owner, MsgInternalError, "TableTextAdd", WarningBox);
        return table;
    }
    TableTextDel(owner, table, slot);
    if (!text || !text[0])
        return table;
    const int length = static_cast<int>(std::strlen(text));
    // The new text needs PoolLength + length + 2 bytes of pool: the unused first byte, the texts
    // and the zeros. The remaining 159 bytes are slack, so that short texts added next often fit
    // without another resize.
    const size_t needed = TableHeaderSize + static_cast<size_t>(table->PoolLength + length) + 161;
    if (BlockSize(header->hTDS) < needed) {
        // Gives up the caller's lock so that the block can be moved. A lock count still above zero
        // means someone else holds it too, which is reported before the resize is tried.
        GlobalUnlock(header->hTDS);
        if ((GlobalFlags(header->hTDS) & GMEM_LOCKCOUNT) != 0)
            ShowMessageText(owner, MsgFreeLocked, "hglbTDS realloc", WarningBox);
        if (!BlockResize(&header->hTDS, needed)) {
            ShowMessageText(owner, MsgOutOfMemory, "TableTextAdd (3)", WarningBox);
            // Locks again, since the caller expects to hold a lock. The old text of the slot is
            // already gone, so the slot stays empty.
            return static_cast<TableBlock*>(GlobalLock(header->hTDS));
        }
        table = static_cast<TableBlock*>(GlobalLock(header->hTDS));
        if (!table) {
            ShowMessageText(owner, MsgOutOfMemory, "TableTextAdd (4)", WarningBox);
            return nullptr;
        }
    }
    // The first text of an empty pool goes to 1, which keeps 0 free to mean no text. "Total" then
    // fills 1 to 6 and the next text starts at 7.
    const int at = table->PoolLength + 1;
    std::memcpy(table->Pool + at, text, static_cast<size_t>(length) + 1);
    table->Slot[slot - 1] = at;
    table->PoolLength += length + 1;
    return table;
}

namespace {
// "(#0012) text" or "(00012) text": the number and the text after it; a
// text that does not begin so is kept whole.
const char* TableNumberPrefix(const char* text, bool hash, int* number) {
    // The number is written only once the closing bracket is found. So "(#0012) Men" gives 12 and
    // "Men", while "(5 cases)" is returned whole and leaves the number alone.
    const char* p = text;
    if (*p != '(')
        return text;
    ++p;
    if (hash) {
        if (*p != '#')
            return text;
        ++p;
    }
    if (*p < '0' || *p > '9')
        return text;
    long long value = 0;
    while (*p >= '0' && *p <= '9') {
        // Further digits are skipped once the value has nine, so it stays at 999999999 or below
        // and fits an int.
        if (value < 100000000)
            value = value * 10 + (*p - '0');
        ++p;
    }
    if (*p != ')')
        return text;
    *number = static_cast<int>(value);
    ++p;
    return *p == ' ' ? p + 1 : p;
}

// Compares without regard to case. Both the "K M" lines and the end of ReadInTable ask this, and
// they must agree on which tables are averages.
bool StartsAvg(const char* name) {
    return _strnicmp(name, "AVG", 3) == 0;
}

// Rows and columns of a table, from the entries on its axes.
void TableCounts(TableBlock* table) {
    // The columns come first because the grid case below depends on them. An axis whose entry is
    // not found leaves its count at 0.
    EntryHeader axis{};
    int columns = 0;
    if (std::strcmp(table->KHName, "{grid}") != 0 && EntryFindByName(table->KHName, &axis) >= 0) {
        if (axis.Kind == KindFilter)
            columns = 1;
        else if (axis.ValueType == TypeSingle || axis.ValueType == TypeMulti)
            columns = axis.Responses;
    }
    int rows = 0;
    if (EntryFindByName(table->KVName, &axis) >= 0) {
        if (axis.Kind == KindGrid && axis.ElementLetter == 0) {
            // A whole grid on the vertical axis with no usable horizontal axis is shown against
            // its own elements. A stored name of "{grid}" is not looked up above, so it arrives
            // here with 0 columns and is counted again from the grid.
            if (columns == 0) {
                std::strcpy(table->KHName, "{grid}");
                columns = axis.GridElements;
            }
            rows = axis.Responses;
        } else if (axis.Kind == KindFilter) {
            rows = 1;
        } else if (axis.ValueType == TypeSingle || axis.ValueType == TypeMulti) {
            rows = axis.Responses;
        } else if (axis.ValueType == TypeReal || axis.ValueType == TypeInteger) {
            // Negative rows mark axes without a list of responses: -1 for a number without
            // KVNumber, -2 with one. Texts, dates and times get -2 in either case, with 100 as
            // KVNumber when none was given.
            rows = table->KVNumber > 0 ? -2 : -1;
        } else if (axis.ValueType == TypeText || axis.ValueType == TypeDate ||
                   axis.ValueType == TypeTime) {
            rows = -2;
            if (table->KVNumber <= 0)
                table->KVNumber = 100;
        }
    }
    table->ColumnCount = columns;
    table->RowCount = rows;
}
} // namespace

// Reads a table up to "K E". The table block must already be allocated in the header and is kept
// locked throughout; it is unlocked on every way out. On -1 the block is not freed here but stays
// with the header. On success the header holds either a table with its counts or, for the script
// type, a syntax entry without a table block.
int ReadInTable(HWND owner, int source, HGLOBAL block, char* name, int* position,
                EntryHeader* header) {
    LineReader reader(owner, source, block, position);
    OnceReporter unknown{owner};
    TableBlock* table = static_cast<TableBlock*>(GlobalLock(header->hTDS));
    if (!table) {
        ShowMessageText(owner, MsgOutOfMemory, "Table allocate", WarningBox);
        return -1;
    }
    bool nameRead = false, seenKH = false, seenKV = false, seenKW = false, seenType = false;
    bool seenSlot[8] = {};
    std::string script;
    int result = 0;
    // Takes over the pointer TableTextAdd returns, because the block may have moved. Code after a
    // call must therefore go through the variable table and keep no other pointer into the block.
    auto setSlot = [&](int slot, const char* text, const char* line) {
        if (seenSlot[slot - 1])
            ReportLine(owner, MsgDuplicateSetting, line);
        seenSlot[slot - 1] = true;
        const std::string bounded = Bounded(text, TableTextMax);
        if (TableBlock* moved = TableTextAdd(owner, header, table, slot, bounded.c_str()))
            table = moved;
    };
    // The data items of a script table with the "K M" line each came from:
    // they are joined at the end, after room is kept for the insert command.
    std::vector<std::pair<std::string, std::string>> dataItems;
    auto scriptAppend = [&](const std::string& piece) {
        script += piece;
        if (script.size() > SyntaxTextMax)
            script.resize(SyntaxTextMax);
    };
    for (;;) {
        if (!reader.Next()) {
            ReportLine(owner, MsgEntryIncomplete, name);
            result = -1;
            break;
        }
        const char* line = reader.Line;
        const char c = line[0];
        if (c == 'K' && line[1] == ' ') {
            if (TagIs(line, "K E")) {
                if (!nameRead) {
                    ReportLine(owner, MsgEntryIncomplete, name);
                    result = -1;
                }
                break;
            }
            // A "K" line may also begin the next table; it is given back, and the current table is
            // kept if it has its name.
            if (IsBeginLine(line)) {
                reader.Back();
                ReportLine(owner, MsgEntryIncomplete, name);
                result = nameRead ? 0 : -1;
                break;
            }
            const char tag = line[2];
            const char* text = line[3] == ' ' ? line + 4 : line + 3;
            if (tag == 'N' && line[3] == ' ') {
                const char* rest = "";
                char newName[31];
                if (!BracketName(text, newName, sizeof newName, &rest)) {
                    unknown.Line(line);
                    continue;
                }
                if (nameRead)
                    ReportLine(owner, MsgDuplicateSetting, line);
                nameRead = true;
                std::memcpy(header->Name, newName, sizeof newName);
                CopyTrimmed(name, EntryNameMax + 1, newName);
                // A second "K N" was already reported through nameRead; clearing the mark keeps
                // setSlot from reporting the same line again. The "H" and "V" lines do likewise.
                seenSlot[6] = false;
                setSlot(7, rest, line);
            } else if ((tag == 'H' || tag == 'V' || tag == 'W') && line[3] == ' ') {
                char axis[31];
                const char* rest = "";
                if (!BracketName(text, axis, sizeof axis, &rest)) {
                    unknown.Line(line);
                    continue;
                }
                bool* seen = tag == 'H' ? &seenKH : tag == 'V' ? &seenKV : &seenKW;
                if (*seen)
                    ReportLine(owner, MsgDuplicateSetting, line);
                *seen = true;
                if (tag == 'W') {
                    std::memcpy(table->KWName, axis, sizeof axis);
                } else if (tag == 'H') {
                    std::memcpy(table->KHName, axis, sizeof axis);
                    // Cuts the number off before the rest is stored, so the slot holds only the
                    // text proper.
                    rest = TableNumberPrefix(rest, true, &table->KHNumber);
                    seenSlot[0] = false;
                    setSlot(1, rest, line);
                } else {
                    std::memcpy(table->KVName, axis, sizeof axis);
                    rest = TableNumberPrefix(rest, false, &table->KVNumber);
                    seenSlot[1] = false;
                    setSlot(2, rest, line);
                }
            } else if (std::strchr("AOYDF", tag) && tag && (line[3] == ' ' || !line[3])) {
                const int slot = tag == 'A'   ? 3
                                 : tag == 'O' ? 4
                                 : tag == 'Y' ? 5
                                 : tag == 'D' ? 6
                                              : 8;
                setSlot(slot, line[3] ? line + 4 : "", line);
            } else if (tag == 'L' && line[3] == ' ') {
                const char* p = text;
                int value = 0;
                // Stored one lower than written: "K L 03" is kept as 2, and WriteOutTable adds the
                // 1 again. A value of 1 becomes 0, which is not written back.
                if (ReadInt(&p, &value) && value >= 1)
                    table->KLValue = value - 1;
                else
                    unknown.Line(line);
            } else if (tag == 'T' && line[3] == ' ' && line[4]) {
                if (seenType)
                    ReportLine(owner, MsgDuplicateSetting, line);
                seenType = true;
                header->SubType = 0;
                switch (line[4]) {
                case 'S':
                    header->ValueType = TypeTableDefault;
                    header->SubType = 1;
                    break;
                case 'G':
                    header->ValueType = TypeTableDefault;
                    header->SubType = 2;
                    break;
                case 'M':
                    header->ValueType = TypeTableMean;
                    break;
                case 'T':
                    header->ValueType = TypeTableScript;
                    // Script lines met before "K T T" are dropped, so the type line has to come
                    // ahead of the "K M" lines that belong to it.
                    script.clear();
                    dataItems.clear();
                    break;
                default:
                    header->ValueType = TypeTableDefault;
                    break;
                }
            } else if (tag == 'U' && line[3] == ' ' && line[4] == 'F' && line[5] == ' ' &&
                       (line[6] == 'C' || line[6] == 'R')) {
                // "K U F C" gives 1 and "K U F C S" gives 2; other endings give 0, which is
                // reported and leaves the stored value alone.
                const int value = line[7] == '\0'                                  ? 1
                                  : (line[7] == ' ' && line[8] == 'S' && !line[9]) ? 2
                                                                                   : 0;
                if (value == 0) {
                    ReportLine(owner, MsgDuplicateSetting, line);
                    continue;
                }
                (line[6] == 'C' ? table->UFC : table->UFR) = value;
            } else if (tag == 'U' && TagIs(line, "K U F")) {
                ReportLine(owner, MsgDuplicateSetting, line);
            } else if (tag == 'M' && (line[3] == ' ' || !line[3])) {
                // "K M" script lines: the data item in the fifth and sixth
                // characters and the text from the tenth.  Short lines keep
                // what they have.
                const size_t length = std::strlen(line);
                if (length < 10)
                    ReportLine(owner, MsgLineNotRecognised, line);
                // "K M 01 = Sex" gives the item "01" and the text "Sex", which become "[*data 01 =
                // Sex] ". The lengths are tested so that a short line is not read past its end.
                const std::string item(line + (length > 4 ? 4 : length), length > 6   ? 2
                                                                         : length > 4 ? length - 4
                                                                                      : 0);
                const std::string itemText = length > 9 ? Bounded(line + 9, TableTextMax) : "";
                // Relies on the name, so "K N" should come first; until then the name passed in by
                // the caller decides. An average keeps only its last "K M" line, since each one
                // clears what was gathered.
                if (StartsAvg(header->Name[0] ? header->Name : name)) {
                    script.clear();
                    dataItems.clear();
                    scriptAppend("%avg = '" + itemText + "',");
                } else {
                    dataItems.emplace_back("[*data " + item + " = " + itemText + "] ", line);
                }
            } else {
                unknown.Line(line);
            }
            continue;
        }
        if (c == 'Z') {
            reader.Back();
            ReportLine(owner, MsgEntryIncomplete, name);
            if (!nameRead)
                ReportLine(owner, MsgEntryIncomplete, name);
            result = nameRead ? 0 : -1;
            break;
        }
        // "K" is not among these letters because its lines are dealt with above.
        if (std::strchr("EFGMPQRV", c)) {
            reader.Back();
            ReportLine(owner, MsgEntryIncomplete, name);
            result = nameRead ? 0 : -1;
            break;
        }
        unknown.Line(line);
    }
    if (result != 0) {
        GlobalUnlock(header->hTDS);
        return -1;
    }
    // A script table is stored as a syntax text, built from its data items and a closing insert
    // command.
    if (header->ValueType == TypeTableScript) {
        const std::string tableName = header->Name;
        if (!StartsAvg(tableName.c_str())) {
            // The table's number is its name's last two characters.
            if (tableName.size() < 3)
                ReportLine(owner, MsgLineNotRecognised, tableName.c_str());
            // "AGE07" is cut at 3 and gives " [*set n = 07] [*insert mt-AGE.stp]". A name of one
            // character is used whole as the number and leaves the part before it empty.
            const size_t cut = tableName.size() >= 2 ? tableName.size() - 2 : 0;
            const std::string command = " [*set n = " + tableName.substr(cut) + "] [*insert mt-" +
                                        tableName.substr(0, cut) + ".stp]";
            // The insert command is the point of the block and is kept whole:
            // data items that would not leave room for it within the bound
            // of a syntax text are left out, the first of them reported.
            for (const auto& [piece, from] : dataItems) {
                if (script.size() + piece.size() + command.size() > SyntaxTextMax) {
                    ReportLine(owner, MsgLineNotRecognised, from.c_str());
                    // Stops at the first item that does not fit, even if a later one would, so the
                    // script holds an unbroken run from the start.
                    break;
                }
                script += piece;
            }
            script += command;
        }
        // The order matters: the block is unlocked before it is freed, and freed before the header
        // is reset, since the reset drops the only handle to it here. The reset also clears the
        // table's name from the header; the caller's name keeps it.
        GlobalUnlock(header->hTDS);
        BlockFree(&header->hTDS, "hglbTDS (2)");
        *header = EntryHeader{};
        header->Kind = KindSyntax;
        header->ValueType = TypeSyntaxText;
        return SyntaxBlockSet(owner, header, script);
    }
    TableCounts(table);
    GlobalUnlock(header->hTDS);
    return 0;
}

// Writes the lines that ReadInTable takes. Settings that do not apply to the type of the table are
// left out even when the block holds them.
int WriteOutTable(HWND owner, const EntryHeader* header, int destination, HGLOBAL* block,
                  int* position) {
    const char* typeLine = nullptr;
    if (header->ValueType == TypeTableDefault)
        typeLine = header->SubType == 0   ? "K T D"
                   : header->SubType == 1 ? "K T S"
                   : header->SubType == 2 ? "K T G"
                                          : nullptr;
    else if (header->ValueType == TypeTableMean)
        typeLine = "K T M";
    else if (header->ValueType == TypeTableCount)
        typeLine = "K T C";
    // Refuses types without a type line, such as the script type, before the first line is put
    // out, so no half-written table results.
    if (!typeLine) {
        ShowMessageText(owner, MsgInternalError, "EntryWriteTo", WarningBox);
        return -1;
    }
    BlockLock<TableBlock> table(header->hTDS);
    if (!table) {
        ShowMessageText(owner, MsgOutOfMemory, "WriteOutTable lptds", WarningBox);
        return -1;
    }
    const TableBlock* t = table.Get();
    const bool standard = header->ValueType == TypeTableDefault;
    LineWriter out{owner, destination, block, position};
    out.Put("K B B");
    out.Put(std::string("K N [") + header->Name + "] " + TableText(t, 7));
    out.Put(typeLine);
    if (t->KLValue > 0)
        out.Put(Format("K L %02d", t->KLValue + 1));
    if (t->UFC == 1 || t->UFC == 2)
        out.Put(t->UFC == 2 ? "K U F C S" : "K U F C");
    if (t->UFR == 1 || t->UFR == 2)
        out.Put(t->UFR == 2 ? "K U F R S" : "K U F R");
    std::string line = std::string("K H [") + t->KHName + "] ";
    // A number of 12 is written as "(#0012) " here and as "(00012) " on the "K V" line, the two
    // forms that TableNumberPrefix takes apart.
    if (header->SubType <= 1 && t->KHNumber > 0)
        line += Format("(#%04d) ", t->KHNumber);
    out.Put(line + TableText(t, 1));
    line = std::string("K V [") + t->KVName + "] ";
    if (header->SubType == 1 && t->KVNumber > 0)
        line += Format("(%05ld) ", static_cast<long>(t->KVNumber));
    out.Put(line + TableText(t, 2));
    // The array index is one below the slot number, so index 2 is tested for slot 3, and so on
    // down to "K F".
    if (header->ValueType == TypeTableMean && t->Slot[2] > 0)
        out.Put(std::string("K A ") + TableText(t, 3));
    if (t->Slot[3] > 0)
        out.Put(std::string("K O ") + TableText(t, 4));
    if (standard && t->Slot[4] > 0)
        out.Put(std::string("K Y ") + TableText(t, 5));
    if (standard && t->Slot[5] > 0)
        out.Put(std::string("K D ") + TableText(t, 6));
    if (standard && t->KWName[0])
        out.Put(std::string("K W [") + t->KWName + "]");
    if (t->Slot[7] > 0)
        out.Put(std::string("K F ") + TableText(t, 8));
    out.Put("K E E");
    return out.Result();
}

// Moves the position forward to the next line of a family: 1 for questions, filters and the like,
// 2 for tables and syntax texts, 3 for responses, 4 for elements and related lines. The line at
// the starting position counts too. Returns -1 when no line is left, which is also the outcome for
// an unknown family.
int EntryTextSkipTo(HWND owner, HGLOBAL block, int* position, int family) {
    char line[EntryLineCapacity];
    for (;;) {
        const int start = *position;
        if (EntryLineIn(owner, LineMemory, block, position, line, sizeof line) != 0)
            return -1;
        bool found = false;
        switch (family) {
        case 1:
            found = TagIs(line, "Q B") || TagIs(line, "F B") || TagIs(line, "G B") ||
                    TagIs(line, "V B") || std::strncmp(line, "P R", 3) == 0;
            break;
        case 2:
            // Compares only the beginning, so the "K B B" that WriteOutTable puts out is found as
            // well.
            found = std::strncmp(line, "K B", 3) == 0 || TagIs(line, "M T") || TagIs(line, "M M");
            break;
        case 3:
            found = std::strncmp(line, "R ", 2) == 0;
            break;
        case 4:
            found = std::strncmp(line, "E ", 2) == 0 || std::strncmp(line, "S E", 3) == 0 ||
                    std::strncmp(line, "X ", 2) == 0 || std::strncmp(line, "Q [", 3) == 0;
            break;
        default:
            break;
        }
        if (found) {
            *position = start;
            return 0;
        }
    }
}

// Writes one element text as an "E " line, one of the forms EntryTextSkipTo stops at for family 4,
// and passes on the result of the line writer.
int WriteOutElementLine(HWND owner, const char* text, int destination, HGLOBAL* block,
                        int* position) {
    return EntryLineOut(owner, destination, block, position, (std::string("E ") + text).c_str());
}
